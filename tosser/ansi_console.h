// A Console for a terminal: ANSI escape sequences for position and colour,
// the code page 437 characters written as UTF-8. Only rows that changed since
// the last picture are written again.
#pragma once

#include <optional>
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

// The escape sequence that selects attr's colours (DOS colour numbers mapped
// onto the ANSI ones, bright colours as 90-97 and 100-107).
std::string ansiColours(std::uint8_t attr);

}  // namespace qtoss
