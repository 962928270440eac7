/*
 * Plays a queue of steps, each an input event or a function to call, in place of a real keyboard
 * and screen. The script methods append to the back of the queue and return the object, so calls
 * can be chained. nextEvent takes steps from the front and runs the functions it passes until it
 * meets an event. present copies the grid and cursor, and row, text and shows read that copy, so
 * they answer for the latest screen presented.
 */
#include "tui/headless_terminal.h"

#include "platform/cp437.h"

namespace qtoss::tui {

void HeadlessTerminal::present(const CellGrid& grid, std::optional<Point> cursor) {
  screen_ = grid;
  cursor_ = cursor;
}

std::optional<Event> HeadlessTerminal::nextEvent() {
  while (!steps_.empty()) {
    // The step leaves the queue before it runs, so an action may append steps or ask for events
    // itself without meeting its own step again.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    if (auto* e = std::get_if<Event>(&step)) return *e;
    std::get<std::function<void()>>(step)();
  }
  return std::nullopt;
}

HeadlessTerminal& HeadlessTerminal::event(const Event& e) {
  steps_.emplace_back(e);
  return *this;
}
HeadlessTerminal& HeadlessTerminal::key(Key k) { return event(Event::keyDown(k)); }
HeadlessTerminal& HeadlessTerminal::alt(char letter) { return event(Event::alt(letter)); }
HeadlessTerminal& HeadlessTerminal::type(std::string_view text) {
  for (char c : text) event(Event::character(c));
  return *this;
}
HeadlessTerminal& HeadlessTerminal::mouseDown(int x, int y) {
  return event(Event::mouse(EventType::MouseDown, {x, y}));
}
HeadlessTerminal& HeadlessTerminal::mouseMove(int x, int y) {
  return event(Event::mouse(EventType::MouseMove, {x, y}));
}
HeadlessTerminal& HeadlessTerminal::mouseUp(int x, int y) {
  return event(Event::mouse(EventType::MouseUp, {x, y}));
}
HeadlessTerminal& HeadlessTerminal::click(int x, int y, bool doubleClick) {
  // Only the press carries the double-click mark; the release is a plain one.
  event(Event::mouse(EventType::MouseDown, {x, y}, doubleClick));
  return mouseUp(x, y);
}
HeadlessTerminal& HeadlessTerminal::wheel(int x, int y, bool down) {
  return event(Event::mouse(down ? EventType::WheelDown : EventType::WheelUp, {x, y}));
}
HeadlessTerminal& HeadlessTerminal::then(std::function<void()> action) {
  steps_.emplace_back(std::move(action));
  return *this;
}

std::string HeadlessTerminal::row(int y) const { return cp437ToUtf8(screen_.text(y)); }

std::string HeadlessTerminal::text() const {
  std::string out;
  for (int y = 0; y < screen_.rows(); ++y) {
    if (y > 0) out += '\n';
    out += row(y);
  }
  return out;
}

bool HeadlessTerminal::shows(std::string_view needle) const {
  // Rows are searched one at a time, so a needle running over a row end is not found.
  for (int y = 0; y < screen_.rows(); ++y)
    if (row(y).find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace qtoss::tui
