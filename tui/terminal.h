// Where the program's screen is shown and its input comes from: a real
// terminal, or a script for tests.
#pragma once

#include <optional>

#include "platform/cell_grid.h"
#include "tui/event.h"

namespace qtoss::tui {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the grid, with the text cursor at cursor (hidden when nullopt).
  virtual void present(const CellGrid& grid, std::optional<Point> cursor) = 0;
  // Waits for the next input event. nullopt: input has ended (the script is
  // done, or the program was asked to stop by a signal); every modal run then
  // ends as if cancelled and the program leaves.
  virtual std::optional<Event> nextEvent() = 0;
};

}  // namespace qtoss::tui
