// The terminal back end on ncurses: the cell grid drawn with wide
// characters (code page 437 shown as Unicode) in the 16 text colours (8
// with bold for bright ones when the terminal has no more), keys through the
// keypad (function keys, arrows; Alt as Esc and a key), the mouse (press,
// release, drag, wheel). The screen is drawn in the terminal's top-left
// corner; a terminal smaller than the screen gets a message saying so
// instead, and there Alt-X ends input. The terminal is given back as it was when the object goes, and
// SIGINT, SIGTERM and SIGHUP end input so that the program leaves through
// its normal way out.
#pragma once

#include <deque>
#include <optional>

#include "tui/terminal.h"

namespace qtoss::tui {

class CursesTerminal final : public Terminal {
 public:
  CursesTerminal();
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;
  ~CursesTerminal() override;

  void present(const CellGrid& grid, std::optional<Point> cursor) override;
  std::optional<Event> nextEvent() override;

  // The signal that ended input; 0 when none did.
  static int stopSignal();

 private:
  bool tooSmall() const;
  void drawTooSmall();
  std::optional<Event> readEvent();
  void readMouse();

  std::deque<Event> queued_;
  std::optional<CellGrid> last_;
  std::optional<Point> lastCursor_;
  bool wideColours_ = false;
  bool left_ = false;  // Alt-X on a terminal too small for the screen
};

}  // namespace qtoss::tui
