#include "platform/cell_grid.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace qtoss {

CellGrid::CellGrid(int columns, int rows)
    : columns_(columns), rows_(rows),
      cells_(static_cast<std::size_t>(std::max(columns, 0) * std::max(rows, 0))) {}

bool CellGrid::contains(int col, int row) const {
  return col >= 0 && row >= 0 && col < columns_ && row < rows_;
}

const Cell& CellGrid::at(int col, int row) const {
  static const Cell outside;
  if (!contains(col, row)) return outside;
  return cells_[index(col, row)];
}

void CellGrid::put(int col, int row, Cell cell) {
  if (contains(col, row)) cells_[index(col, row)] = cell;
}

void CellGrid::write(int col, int row, std::string_view text, std::uint8_t attr) {
  for (char ch : text) put(col++, row, Cell{static_cast<std::uint8_t>(ch), attr});
}

void CellGrid::fill(int col, int row, int w, int h, Cell cell) {
  for (int r = row; r < row + h; ++r) {
    for (int c = col; c < col + w; ++c) put(c, r, cell);
  }
}

std::string CellGrid::text(int row, int col, int count) const {
  if (count < 0) count = columns_ - col;
  std::string out;
  for (int c = col; c < col + count; ++c) out.push_back(static_cast<char>(at(c, row).ch));
  return out;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::optional<TerminalSize> standardOutputSize() {
  winsize w{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0 || w.ws_row == 0) {
    return std::nullopt;
  }
  return TerminalSize{w.ws_col, w.ws_row};
}

}  // namespace qtoss
