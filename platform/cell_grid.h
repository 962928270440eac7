// A text screen as a grid of cells: a code page 437 byte and a colour
// attribute (foreground in bits 0-3, background in bits 4-7) per cell, and
// the Console that shows such a grid somewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qtoss {

// The 16 text colours.
enum class Color : std::uint8_t {
  Black = 0, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
  DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White
};

constexpr std::uint8_t makeAttr(Color fg, Color bg) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(bg) << 4 | static_cast<unsigned>(fg));
}
constexpr Color foreground(std::uint8_t attr) { return static_cast<Color>(attr & 0x0F); }
constexpr Color background(std::uint8_t attr) { return static_cast<Color>(attr >> 4); }

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = makeAttr(Color::LightGray, Color::Black);
  bool operator==(const Cell&) const = default;
};

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;

// Columns and rows count from 0 here; writes outside the grid are dropped.
class CellGrid {
 public:
  CellGrid(int columns = screenColumns, int rows = screenRows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool contains(int col, int row) const;

  const Cell& at(int col, int row) const;
  void put(int col, int row, Cell cell);
  // Writes text from (col, row) onwards on one row, cut at the grid's edge.
  void write(int col, int row, std::string_view text, std::uint8_t attr);
  // Fills the rectangle of w by h cells.
  void fill(int col, int row, int w, int h, Cell cell);

  // The characters of a row, or of part of it, as CP437 bytes.
  std::string text(int row, int col = 0, int count = -1) const;

  bool operator==(const CellGrid&) const = default;

 private:
  // REQUIRES: contains(col, row).
  std::size_t index(int col, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(col);
  }

  int columns_, rows_;
  std::vector<Cell> cells_;
};

// Something that shows a grid: a terminal, or a fake that keeps it for tests.
class Console {
 public:
  virtual ~Console() = default;
  // Shows the grid as it is now.
  virtual void present(const CellGrid& grid) = 0;
  // A console that cannot show the grid (a small or dumb terminal) shows a
  // line of progress instead: presentLine replaces the one shown before.
  virtual bool showsLine() const { return false; }
  virtual void presentLine(std::string_view /*line*/) {}
  // The program is done with the screen: leave the terminal usable.
  virtual void finish() {}
};

// True when standard output is a terminal.
bool standardOutputIsTerminal();

struct TerminalSize {
  int columns = screenColumns;
  int rows = screenRows;
};
// The size of the terminal on standard output; nullopt when it cannot be told.
std::optional<TerminalSize> standardOutputSize();

}  // namespace qtoss
