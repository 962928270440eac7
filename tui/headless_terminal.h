// A terminal for tests: it replays a script of input events and keeps the
// last screen shown. Steps may also be actions, run when the program reaches
// them (with the screen as it is then), so a test can look at a dialog while
// it is open. When the script is done, input ends.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "tui/terminal.h"

namespace qtoss::tui {

class HeadlessTerminal final : public Terminal {
 public:
  void present(const CellGrid& grid, std::optional<Point> cursor) override;
  std::optional<Event> nextEvent() override;

  // Script steps, in order.
  HeadlessTerminal& key(Key k);
  HeadlessTerminal& alt(char letter);
  HeadlessTerminal& type(std::string_view text);  // one Key::Char per character
  HeadlessTerminal& click(int x, int y, bool doubleClick = false);  // down and up
  HeadlessTerminal& mouseDown(int x, int y);
  HeadlessTerminal& mouseMove(int x, int y);
  HeadlessTerminal& mouseUp(int x, int y);
  HeadlessTerminal& wheel(int x, int y, bool down);
  HeadlessTerminal& event(const Event& e);
  HeadlessTerminal& then(std::function<void()> action);

  bool scriptDone() const { return steps_.empty(); }
  const CellGrid& screen() const { return screen_; }
  std::optional<Point> cursorAt() const { return cursor_; }
  // One row as UTF-8 text; the whole screen as rows joined by "\n".
  std::string row(int y) const;
  std::string text() const;
  // Whether some row holds needle (UTF-8).
  bool shows(std::string_view needle) const;

 private:
  std::deque<std::variant<Event, std::function<void()>>> steps_;
  CellGrid screen_;
  std::optional<Point> cursor_;
};

}  // namespace qtoss::tui
