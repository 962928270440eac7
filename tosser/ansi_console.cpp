/*
 * Turns a grid of character cells, or a single progress line, into terminal output, and decides
 * which of the two a terminal can take. Both consoles remember what they last showed: one to skip
 * unchanged rows, the other to blank out leftovers. Output is gathered in a string and flushed in
 * one go, and finish() writes nothing if nothing was shown.
 */
#include "tosser/ansi_console.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"

namespace qtoss {

namespace {

// DOS orders blue, green, cyan, red ...; ANSI orders red, green, yellow, blue ...
constexpr int ansiFromDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string ansiColours(std::uint8_t attr) {
  int fg = static_cast<int>(foreground(attr)), bg = static_cast<int>(background(attr));
  // The low three bits pick the hue, 8 and up the bright range: fg 12 gives 90 + 1 = 91, bg 1
  // gives 40 + 4 = 44.
  int fgCode = (fg >= 8 ? 90 : 30) + ansiFromDos[fg & 7];
  int bgCode = (bg >= 8 ? 100 : 40) + ansiFromDos[bg & 7];
  return "\x1b[" + std::to_string(fgCode) + ";" + std::to_string(bgCode) + "m";
}

void AnsiConsole::present(const CellGrid& grid) {
  std::string out;
  // Sizes are compared first, since the cell comparison below indexes both grids with the same
  // positions.
  bool fresh = !shown_ || shown_->columns() != grid.columns() || shown_->rows() != grid.rows();
  if (fresh) out += "\x1b[?25l\x1b[0m\x1b[2J";
  for (int row = 0; row < grid.rows(); ++row) {
    bool same = !fresh;
    for (int col = 0; same && col < grid.columns(); ++col) same = grid.at(col, row) == shown_->at(col, row);
    if (same) continue;
    out += "\x1b[" + std::to_string(row + 1) + ";1H";
    // No attribute equals -1, so a rewritten row starts by setting its colours.
    int attr = -1;
    for (int col = 0; col < grid.columns(); ++col) {
      const Cell& c = grid.at(col, row);
      if (c.attr != attr) {
        out += ansiColours(c.attr);
        attr = c.attr;
      }
      appendUtf8(out, cp437ToUnicode(c.ch));
    }
  }
  out_ << out << std::flush;
  shown_ = grid;
}

void LineConsole::presentLine(std::string_view line) {
  // The last column stays free: a terminal may wrap when it is written.
  const auto width = static_cast<std::size_t>(std::max(columns_ - 1, 1));
  std::string text(line.substr(0, width));
  const std::size_t length = text.size();
  // A line of 5 after one of 12 gets 7 blanks; shownLength_ then keeps 5, not the padded 12.
  if (length < shownLength_) text.append(shownLength_ - length, ' ');
  std::string out = "\r";
  for (char c : text) appendUtf8(out, cp437ToUnicode(static_cast<std::uint8_t>(c)));
  out_ << out << std::flush;
  shownLength_ = length;
  shown_ = true;
}

void LineConsole::finish() {
  if (shown_) out_ << "\n" << std::flush;
  shown_ = false;
}

TerminalKind terminalKindFor(bool isTerminal, std::string_view term,
                             std::optional<TerminalSize> size) {
  if (!isTerminal) return TerminalKind::None;
  if (term.empty() || term == "dumb") return TerminalKind::Line;
  // An unknown size does not rule out the full screen.
  if (size && (size->columns < screenColumns || size->rows < screenRows)) {
    return TerminalKind::Line;
  }
  return TerminalKind::Full;
}

void AnsiConsole::finish() {
  if (!shown_) return;
  const int rows = shown_->rows();
  out_ << "\x1b[0m\x1b[?25h\x1b[" << rows << ";1H\n" << std::flush;
}

}  // namespace qtoss
