/*
 * Draws characters and colour attributes into a shared CellGrid through an origin and a clip
 * rectangle. Text, fills and frames all end in Canvas::put, which shifts to screen coordinates and
 * tests the clip. The free functions at the end skip the same "~" marks as hotText, so a measured
 * width agrees with the drawn one.
 */
#include "tui/canvas.h"

#include "platform/ascii_text.h"

namespace qtoss::tui {

namespace {
// Box-drawing characters of code page 437: corners, then the lines.
struct BoxChars {
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr BoxChars singleBox{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxChars doubleBox{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
}  // namespace

// Cutting the clip to the grid here means that a cell which passes the test in put() also lies
// inside the grid.
Canvas::Canvas(CellGrid& grid, Point origin, Rect clip)
    : grid_(&grid), origin_(origin), clip_(clip.intersected({0, 0, grid.columns(), grid.rows()})) {}

Canvas::Canvas(CellGrid& grid) : Canvas(grid, {0, 0}, {0, 0, grid.columns(), grid.rows()}) {}

Canvas Canvas::sub(Rect r) const {
  Rect screen = r.moved(origin_);
  // The origin is the unclipped corner, so a part hanging over an edge keeps its own coordinates.
  // With origin (10, 5), r {2, 1, 8, 4} becomes {12, 6, 18, 9} on the screen.
  return Canvas(*grid_, screen.a, screen.intersected(clip_));
}

void Canvas::put(int x, int y, std::uint8_t ch, std::uint8_t attr) {
  Point p = Point{x, y} + origin_;
  if (clip_.contains(p)) grid_->put(p.x, p.y, Cell{ch, attr});
}

void Canvas::text(int x, int y, std::string_view s, std::uint8_t attr) {
  for (char c : s) put(x++, y, static_cast<std::uint8_t>(c), attr);
}

int Canvas::hotText(int x, int y, std::string_view s, std::uint8_t attr, std::uint8_t hotAttr) {
  int start = x;
  bool hot = false;
  for (char c : s) {
    if (c == '~') {
      hot = !hot;
      continue;
    }
    put(x++, y, static_cast<std::uint8_t>(c), hot ? hotAttr : attr);
  }
  // Characters that were clipped away count too: "~O~K" gives 2 wherever it is drawn.
  return x - start;
}

void Canvas::fill(Rect r, std::uint8_t ch, std::uint8_t attr) {
  for (int y = r.a.y; y < r.b.y; ++y)
    for (int x = r.a.x; x < r.b.x; ++x) put(x, y, ch, attr);
}

void Canvas::frame(Rect r, bool doubleLine, std::uint8_t attr) {
  const BoxChars& box = doubleLine ? doubleBox : singleBox;
  int right = r.b.x - 1;
  int bottom = r.b.y - 1;
  for (int x = r.a.x + 1; x < right; ++x) {
    put(x, r.a.y, box.horizontal, attr);
    put(x, bottom, box.horizontal, attr);
  }
  for (int y = r.a.y + 1; y < bottom; ++y) {
    put(r.a.x, y, box.vertical, attr);
    put(right, y, box.vertical, attr);
  }
  put(r.a.x, r.a.y, box.topLeft, attr);
  put(right, r.a.y, box.topRight, attr);
  put(r.a.x, bottom, box.bottomLeft, attr);
  put(right, bottom, box.bottomRight, attr);
}

int hotTextLength(std::string_view s) {
  int n = 0;
  for (char c : s)
    if (c != '~') ++n;
  return n;
}

char hotLetter(std::string_view s) {
  auto p = s.find('~');
  // A "~" at the very end has no letter after it. "E~x~it" gives 'X'.
  if (p == std::string_view::npos || p + 1 >= s.size()) return 0;
  return upperChar(s[p + 1]);
}

std::string plainText(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '~') out += c;
  return out;
}

}  // namespace qtoss::tui
