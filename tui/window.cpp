/*
 * Draws framed windows and turns mouse and key input into window moves, focus changes and
 * commands. Window tries the top row and a running drag first, then passes the event to Group, and
 * acts on Tab last. Dialog runs Window's handler before its own, so it sees just what is left in
 * the event. Closing goes by way of posted commands: cmClose becomes cmCancel, which ends the
 * modal run.
 */
#include "tui/window.h"

#include "tui/button.h"
#include "tui/program.h"

namespace qtoss::tui {

namespace {
constexpr int closeControlColumn = 2;  // "[■]" at columns 2 to 4 of the top row
constexpr std::uint8_t closeMark = 0xFE;
}  // namespace

Window::Window(Rect bounds, std::string title, unsigned flags)
    : Group(bounds), title_(std::move(title)), flags_(flags) {
  selectable = true;
}

void Window::drawBackground(Canvas& canvas) {
  std::uint8_t attr = backgroundAttr();
  std::uint8_t frameAttr = attr == colors::dialog ? colors::dialogFrame : attr;
  canvas.fill(extent(), ' ', attr);
  canvas.frame(extent(), focused(), frameAttr);
  if (!title_.empty()) {
    int len = static_cast<int>(title_.size()) + 2;
    // Centres the title with a space on each side: width 20 and a 4-byte title give len 6 and x 7.
    // A title longer than the row makes x negative.
    int x = (width() - len) / 2;
    canvas.text(x, 0, " " + title_ + " ", frameAttr);
  }
  if ((flags_ & windowFlags::close) != 0 && focused()) {
    canvas.put(closeControlColumn, 0, '[', frameAttr);
    canvas.put(closeControlColumn + 1, 0, closeMark, colors::dialogFrameIcon);
    canvas.put(closeControlColumn + 2, 0, ']', frameAttr);
  }
}

void Window::handleEvent(Event& event) {
  Program* p = program();
  if (event.type == EventType::MouseDown && toLocal(event.where).y == 0) {
    Point at = toLocal(event.where);
    if ((flags_ & windowFlags::close) != 0 && at.x >= closeControlColumn &&
        at.x <= closeControlColumn + 2) {
      event.clear();
      if (p != nullptr) p->putEvent(Event::commandEvent(cmClose, this));
      return;
    }
    // A drag needs a program to capture the mouse; without one, the press goes on to Group.
    if ((flags_ & windowFlags::move) != 0 && p != nullptr) {
      dragFrom_ = event.where;
      p->captureMouse(this);
      event.clear();
      return;
    }
  }
  if (dragFrom_ && (event.type == EventType::MouseMove || event.type == EventType::MouseUp)) {
    Point d = event.where - *dragFrom_;
    setBounds(bounds().moved(d));
    // The next delta counts from here: grabbed at x 10, moves to 13 and 14 shift the window by 3,
    // then 1.
    dragFrom_ = event.where;
    if (event.type == EventType::MouseUp) {
      dragFrom_.reset();
      if (p != nullptr) p->captureMouse(nullptr);
    }
    event.clear();
    return;
  }
  Group::handleEvent(event);
  if (event.type == EventType::KeyDown && (event.key == Key::Tab || event.key == Key::ShiftTab)) {
    focusNext(event.key == Key::Tab);
    event.clear();
  }
}

Dialog::Dialog(Rect bounds, std::string title, unsigned flags)
    : Window(bounds, std::move(title), flags) {}

void Dialog::handleEvent(Event& event) {
  Window::handleEvent(event);
  Program* p = program();
  if (p == nullptr) return;
  if (event.type == EventType::KeyDown) {
    if (event.key == Key::Esc) {
      event.clear();
      p->putEvent(Event::commandEvent(cmCancel, this));
    } else if (event.key == Key::Enter) {
      // The first default button in child order wins; with none, Enter stays uncleared.
      for (View* child : children()) {
        auto* b = dynamic_cast<Button*>(child);
        if (b != nullptr && b->isDefault()) {
          event.clear();
          b->press();
          return;
        }
      }
    }
    return;
  }
  if (event.type != EventType::CommandEvent) return;
  switch (event.command) {
    case cmClose:
      event.clear();
      p->putEvent(Event::commandEvent(cmCancel, this));
      break;
    case cmOk:
    case cmCancel:
    case cmYes:
    case cmNo: {
      // Saved first, so endModal gets the command whatever clear() does to the event.
      Command c = event.command;
      event.clear();
      p->endModal(c);
      break;
    }
    default: break;
  }
}

}  // namespace qtoss::tui
