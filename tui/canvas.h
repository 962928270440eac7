// Drawing into the cell grid: a Canvas is one view's window onto the grid,
// with the view's origin and a clip rectangle, so a view draws in its own
// coordinates and never outside what its owners show. Texts are CP437; in a
// "hot" text a "~" switches between the normal and the highlighted colour
// ("~O~K" shows OK with the O highlighted).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cell_grid.h"
#include "tui/geometry.h"

namespace qtoss::tui {

class Canvas {
 public:
  // clip is in screen coordinates; origin is where the view's (0, 0) is.
  Canvas(CellGrid& grid, Point origin, Rect clip);
  explicit Canvas(CellGrid& grid);

  // The canvas of a part r (in this canvas's coordinates).
  Canvas sub(Rect r) const;

  void put(int x, int y, std::uint8_t ch, std::uint8_t attr);
  void text(int x, int y, std::string_view s, std::uint8_t attr);
  // Draws a hot text; returns the columns it took.
  int hotText(int x, int y, std::string_view s, std::uint8_t attr, std::uint8_t hotAttr);
  void fill(Rect r, std::uint8_t ch, std::uint8_t attr);
  // A box of single or double lines around r's edge.
  void frame(Rect r, bool doubleLine, std::uint8_t attr);

  Point origin() const { return origin_; }

 private:
  CellGrid* grid_;
  Point origin_;
  Rect clip_;
};

// The visible length of a hot text and its highlighted letter, upper-cased
// (0 when it has none).
int hotTextLength(std::string_view s);
char hotLetter(std::string_view s);
// The text without its "~" marks.
std::string plainText(std::string_view s);

// The colours of every part of the toolkit.
namespace colors {
inline constexpr std::uint8_t desktop = makeAttr(Color::LightGray, Color::Blue);
inline constexpr std::uint8_t desktopPattern = 0xB1;
inline constexpr std::uint8_t menu = makeAttr(Color::Black, Color::LightGray);
inline constexpr std::uint8_t menuHot = makeAttr(Color::Red, Color::LightGray);
inline constexpr std::uint8_t menuSelected = makeAttr(Color::Black, Color::Green);
inline constexpr std::uint8_t menuSelectedHot = makeAttr(Color::Red, Color::Green);
inline constexpr std::uint8_t menuDisabled = makeAttr(Color::DarkGray, Color::LightGray);
inline constexpr std::uint8_t dialog = makeAttr(Color::Black, Color::LightGray);
inline constexpr std::uint8_t dialogFrame = makeAttr(Color::White, Color::LightGray);
inline constexpr std::uint8_t dialogFrameIcon = makeAttr(Color::LightGreen, Color::LightGray);
inline constexpr std::uint8_t label = makeAttr(Color::Black, Color::LightGray);
inline constexpr std::uint8_t labelHot = makeAttr(Color::Yellow, Color::LightGray);
inline constexpr std::uint8_t labelFocused = makeAttr(Color::White, Color::LightGray);
inline constexpr std::uint8_t input = makeAttr(Color::White, Color::Blue);
inline constexpr std::uint8_t inputSelected = makeAttr(Color::White, Color::Green);
inline constexpr std::uint8_t inputArrow = makeAttr(Color::LightGreen, Color::Blue);
inline constexpr std::uint8_t button = makeAttr(Color::Black, Color::Green);
inline constexpr std::uint8_t buttonDefault = makeAttr(Color::LightGreen, Color::Green);
inline constexpr std::uint8_t buttonFocused = makeAttr(Color::White, Color::Green);
inline constexpr std::uint8_t buttonHot = makeAttr(Color::Yellow, Color::Green);
inline constexpr std::uint8_t buttonDisabled = makeAttr(Color::DarkGray, Color::Green);
inline constexpr std::uint8_t buttonShadow = makeAttr(Color::Black, Color::LightGray);
inline constexpr std::uint8_t cluster = makeAttr(Color::Black, Color::Cyan);
inline constexpr std::uint8_t clusterFocused = makeAttr(Color::White, Color::Cyan);
inline constexpr std::uint8_t clusterHot = makeAttr(Color::Yellow, Color::Cyan);
inline constexpr std::uint8_t list = makeAttr(Color::Black, Color::Cyan);
inline constexpr std::uint8_t listFocused = makeAttr(Color::White, Color::Green);
inline constexpr std::uint8_t listSelected = makeAttr(Color::Yellow, Color::Cyan);
inline constexpr std::uint8_t scrollBar = makeAttr(Color::Blue, Color::Cyan);
inline constexpr std::uint8_t window = makeAttr(Color::Yellow, Color::Blue);
}  // namespace colors

}  // namespace qtoss::tui
