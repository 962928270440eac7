// Consoles for a terminal. AnsiConsole: ANSI escape sequences for position and colour,
// the code page 437 characters written as UTF-8. Only rows that changed since
// the last picture are written again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <ostream>

#include "platform/cell_grid.h"

namespace qtoss {

class AnsiConsole final : public Console {
 public:
  explicit AnsiConsole(std::ostream& out) : out_(out) {}
  void present(const CellGrid& grid) override;
  // Resets the colours, shows the cursor again and leaves it below the screen.
  void finish() override;

 private:
  std::ostream& out_;
  std::optional<CellGrid> shown_;
};

// One line of progress for a terminal that cannot show the status screen:
// carriage returns and blanks only, never an escape sequence. Each line is
// cut to the terminal's width and overwrites the one before it whole.
class LineConsole final : public Console {
 public:
  LineConsole(std::ostream& out, int columns) : out_(out), columns_(columns) {}
  void present(const CellGrid&) override {}
  bool showsLine() const override { return true; }
  void presentLine(std::string_view line) override;
  // Ends the line, so the shell's prompt starts on a fresh one.
  void finish() override;

 private:
  std::ostream& out_;
  int columns_;
  std::size_t shownLength_ = 0;
  bool shown_ = false;
};

enum class TerminalKind : std::uint8_t {
  None,  // not a terminal (cron, a pipe): nothing is drawn
  Line,  // a dumb terminal, or one smaller than 80x25: LineConsole
  Full,  // the whole status screen: AnsiConsole
};

// What to draw on standard output: term is TERM's value (empty when unset),
// size the terminal's size when it can be told.
TerminalKind terminalKindFor(bool isTerminal, std::string_view term,
                             std::optional<TerminalSize> size);

// The escape sequence that selects attr's colours (DOS colour numbers mapped
// onto the ANSI ones, bright colours as 90-97 and 100-107).
std::string ansiColours(std::uint8_t attr);

}  // namespace qtoss
