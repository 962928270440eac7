/*
 * Puts a menu bar, a desktop and a status line on the screen and feeds them events. execView is
 * the loop for the program itself and for modal views; runs may nest, and modal_ and endState_
 * hold one entry per run and must change together. getEvent serves queued events before terminal
 * input and lets the status line turn keys and clicks into commands. An open menu reads from the
 * same source in a loop of its own, and its chosen command is queued with putEvent. When input
 * ends, the nested loops finish one after another.
 */
#include "tui/program.h"

#include <algorithm>

#include "platform/ascii_text.h"

namespace qtoss::tui {

namespace {

// Key::None marks an entry without a key and matches nothing. Alt combinations share one key code,
// so for them the letter must agree as well.
bool matchesKey(const Event& event, Key key, char keyChar) {
  if (event.type != EventType::KeyDown || key == Key::None || event.key != key) return false;
  return key != Key::Alt || event.ch == keyChar;
}

// A plain letter typed while a menu is open picks by hot letter, as its Alt form does.
char typedLetter(const Event& event) {
  if (event.type != EventType::KeyDown) return 0;
  if (event.key == Key::Alt) return event.ch;
  if (event.key == Key::Char) return upperChar(event.ch);
  return 0;
}

}  // namespace

// ---- Desktop -------------------------------------------------------------

void Desktop::drawBackground(Canvas& canvas) {
  canvas.fill(extent(), colors::desktopPattern, colors::desktop);
}

// ---- MenuBar -------------------------------------------------------------

MenuBar::MenuBar(Rect bounds, std::vector<Menu> menus) : View(bounds), menus_(std::move(menus)) {
  preProcess = true;
}

// A title takes its text plus a blank on either side, so titles of 4 and 6 characters start at
// columns 1 and 7. Drawing, hit testing and the drop-down box all use this, which keeps them in
// agreement.
int MenuBar::titleColumn(std::size_t index) const {
  int x = 1;
  for (std::size_t i = 0; i < index; ++i) x += hotTextLength(menus_[i].title) + 2;
  return x;
}

Rect MenuBar::dropDownRect(std::size_t index) const {
  int text = 0;
  int keys = 0;
  for (const MenuItem& item : menus_[index].items) {
    text = std::max(text, hotTextLength(item.text));
    keys = std::max(keys, static_cast<int>(item.keyText.size()));
  }
  // The 4 is the frame and one blank inside it on both sides; key texts add their widest plus a
  // gap of 2. Items up to 8 wide with keys up to 3 wide give 8 + 5 + 4 = 17.
  int w = text + (keys > 0 ? keys + 2 : 0) + 4;
  // Starting one column to the left puts the item texts right below the title text.
  int x = titleColumn(index) - 1;
  int h = static_cast<int>(menus_[index].items.size()) + 2;
  return {x, 1, x + w, 1 + h};
}

std::optional<std::size_t> MenuBar::menuAt(Point screen) const {
  Point p = toLocal(screen);
  if (p.y != 0) return std::nullopt;
  for (std::size_t i = 0; i < menus_.size(); ++i) {
    int x = titleColumn(i);
    if (p.x >= x && p.x < x + hotTextLength(menus_[i].title) + 2) return i;
  }
  return std::nullopt;
}

bool MenuBar::itemEnabled(const MenuItem& item) const {
  if (item.isSeparator()) return false;
  const Program* p = program();
  // A bar that belongs to no program treats its items as enabled.
  return p == nullptr || p->commandEnabled(item.command);
}

void MenuBar::draw(Canvas& canvas) {
  canvas.fill(extent(), ' ', colors::menu);
  for (std::size_t i = 0; i < menus_.size(); ++i) {
    bool open = open_ == i;
    int x = titleColumn(i);
    std::uint8_t attr = open ? colors::menuSelected : colors::menu;
    canvas.put(x, 0, ' ', attr);
    int n = canvas.hotText(x + 1, 0, menus_[i].title, attr,
                           open ? colors::menuSelectedHot : colors::menuHot);
    canvas.put(x + 1 + n, 0, ' ', attr);
  }
}

// Takes the canvas of the whole screen, because the box lies below the bar's own single row.
// redraw calls it after the views are drawn so that the box covers them.
void MenuBar::drawDropDown(Canvas& screen) {
  if (!open_) return;
  const Menu& menu = menus_[*open_];
  Rect box = dropDownRect(*open_).moved(toScreen({0, 0}));
  screen.fill(box, ' ', colors::menu);
  screen.frame(box, false, colors::menu);
  int w = box.width();
  for (std::size_t k = 0; k < menu.items.size(); ++k) {
    const MenuItem& item = menu.items[k];
    int y = box.a.y + 1 + static_cast<int>(k);
    if (item.isSeparator()) {
      // The ends replace the frame's sides with tee pieces, so the separator line joins the frame.
      screen.put(box.a.x, y, 0xC3, colors::menu);
      for (int x = 1; x < w - 1; ++x) screen.put(box.a.x + x, y, 0xC4, colors::menu);
      screen.put(box.b.x - 1, y, 0xB4, colors::menu);
      continue;
    }
    bool selected = k == item_;
    bool enabled = itemEnabled(item);
    // Disabled comes before selected, since item_ can rest on a disabled item when the menu has
    // nothing to choose.
    std::uint8_t attr = !enabled ? colors::menuDisabled
                        : selected ? colors::menuSelected
                                   : colors::menu;
    std::uint8_t hot = !enabled ? colors::menuDisabled
                       : selected ? colors::menuSelectedHot
                                  : colors::menuHot;
    screen.fill({box.a.x + 1, y, box.b.x - 1, y + 1}, ' ', attr);
    screen.hotText(box.a.x + 2, y, item.text, attr, hot);
    if (!item.keyText.empty())
      screen.text(box.b.x - 2 - static_cast<int>(item.keyText.size()), y, item.keyText, attr);
  }
}

// Moves item_ to the next item that can be chosen, wrapping at both ends. It needs an open menu.
// At most n items are tried, so a menu with none to choose leaves item_ as it was instead of
// looping for ever.
void MenuBar::moveItem(int step) {
  const auto& items = menus_[*open_].items;
  if (items.empty()) return;
  auto n = static_cast<int>(items.size());
  int i = static_cast<int>(item_);
  for (int tries = 0; tries < n; ++tries) {
    // In C++ -1 % 5 is -1, so n is added and the remainder taken again: going up from item 0 of 5
    // gives 4.
    i = ((i + step) % n + n) % n;
    if (itemEnabled(items[static_cast<std::size_t>(i)])) {
      item_ = static_cast<std::size_t>(i);
      return;
    }
  }
}

// Searches all menus, open or not. A disabled item does not end the search, so a later enabled
// item with the same key can still answer.
std::optional<Command> MenuBar::shortcut(const Event& event) const {
  for (const Menu& menu : menus_)
    for (const MenuItem& item : menu.items)
      if (!item.isSeparator() && matchesKey(event, item.key, item.keyChar) && itemEnabled(item))
        return item.command;
  return std::nullopt;
}

void MenuBar::handleEvent(Event& event) {
  Program* p = program();
  if (p == nullptr) return;
  if (event.type == EventType::KeyDown) {
    // Shortcuts are tried before titles, so an item's Alt key wins over a menu with the same hot
    // letter.
    if (auto c = shortcut(event)) {
      event.clear();
      p->putEvent(Event::commandEvent(*c, this));
      return;
    }
    if (event.key == Key::Alt) {
      for (std::size_t i = 0; i < menus_.size(); ++i) {
        if (hotLetter(menus_[i].title) != event.ch) continue;
        event.clear();
        if (Command c = execMenu(i); c != cmNone) p->putEvent(Event::commandEvent(c, this));
        return;
      }
    }
  } else if (event.type == EventType::MouseDown) {
    if (auto i = menuAt(event.where)) {
      event.clear();
      if (Command c = execMenu(*i); c != cmNone) p->putEvent(Event::commandEvent(c, this));
    }
  }
}

// Runs the menu in a loop inside the caller's event handling and returns the chosen command, or
// cmNone when it was closed without a choice. Events read here are used up and do not reach the
// other views. The caller has to post the command.
Command MenuBar::execMenu(std::size_t index) {
  Program* p = program();
  if (p == nullptr || index >= menus_.size()) return cmNone;
  auto openAt = [&](std::size_t i) {
    open_ = i;
    // From the last item one step on wraps to the first one that can be chosen.
    item_ = menus_[i].items.empty() ? 0 : menus_[i].items.size() - 1;
    moveItem(1);
  };
  openAt(index);
  Command chosen = cmNone;
  bool done = false;
  while (!done) {
    // Moves change only open_ and item_, so the screen is brought up to date before each wait.
    p->redraw();
    auto next = p->getEvent();
    // When input ends the menu closes with no choice, and the loop in execView then finds the end
    // for itself.
    if (!next) break;
    Event& e = *next;
    const auto& items = menus_[*open_].items;
    if (e.type == EventType::CommandEvent) {
      // A status-line command: F10 closes the menu, any other is carried out.
      if (e.command != cmMenu) chosen = e.command;
      break;
    }
    if (e.type == EventType::KeyDown) {
      if (auto c = shortcut(e)) {
        chosen = *c;
        break;
      }
      switch (e.key) {
        case Key::Esc: done = true; continue;
        // Adding the size before taking 1 away keeps the unsigned index from wrapping: with 3
        // menus, 0 goes to 2.
        case Key::Left: openAt((*open_ + menus_.size() - 1) % menus_.size()); continue;
        case Key::Right: openAt((*open_ + 1) % menus_.size()); continue;
        case Key::Up: moveItem(-1); continue;
        case Key::Down: moveItem(1); continue;
        case Key::Enter:
          // Enter on an item that cannot be chosen leaves the menu open.
          if (item_ < items.size() && itemEnabled(items[item_])) {
            chosen = items[item_].command;
            done = true;
          }
          continue;
        default: break;
      }
      char letter = typedLetter(e);
      if (letter == 0) continue;
      // An Alt letter looks for a menu title first and falls back to the items of the open menu; a
      // plain letter goes straight to the items.
      if (e.key == Key::Alt) {
        auto other = std::find_if(menus_.begin(), menus_.end(),
                                  [&](const Menu& m) { return hotLetter(m.title) == letter; });
        if (other != menus_.end()) {
          openAt(static_cast<std::size_t>(other - menus_.begin()));
          continue;
        }
      }
      for (const MenuItem& item : items)
        if (!item.isSeparator() && hotLetter(item.text) == letter && itemEnabled(item)) {
          chosen = item.command;
          done = true;
          break;
        }
      continue;
    }
    if (e.type == EventType::MouseDown) {
      if (auto i = menuAt(e.where)) {
        // A click on the title of the open menu closes it.
        if (*i == *open_) break;
        openAt(*i);
        continue;
      }
      Rect box = dropDownRect(*open_).moved(toScreen({0, 0}));
      // Row 0 is the first item, below the top of the frame. The top and bottom frame rows give -1
      // and the item count, both out of range, so a click there closes the menu.
      int row = e.where.y - box.a.y - 1;
      if (box.contains(e.where) && row >= 0 && row < static_cast<int>(items.size())) {
        const MenuItem& item = items[static_cast<std::size_t>(row)];
        if (itemEnabled(item)) {
          chosen = item.command;
          break;
        }
        // A click on a separator or a disabled item is ignored and the menu stays open.
        continue;
      }
      break;  // a click anywhere else closes the menu
    }
  }
  // All ways out of the loop must pass here: while open_ is set, redraw paints the box and hides
  // the cursor.
  open_.reset();
  return chosen;
}

// ---- StatusLine ----------------------------------------------------------

StatusLine::StatusLine(Rect bounds, std::vector<StatusItem> items)
    : View(bounds), items_(std::move(items)) {}

void StatusLine::draw(Canvas& canvas) {
  canvas.fill(extent(), ' ', colors::menu);
  int x = 1;
  for (const StatusItem& item : items_) {
    // The gap of 2 must match the one in handleEvent, or clicks would hit the wrong item.
    x += canvas.hotText(x, 0, item.text, colors::menu, colors::menuHot) + 2;
  }
}

void StatusLine::handleEvent(Event& event) {
  if (event.type == EventType::KeyDown) {
    for (const StatusItem& item : items_)
      if (matchesKey(event, item.key, item.keyChar)) {
        // The event is overwritten in place, so getEvent hands its caller the command instead of
        // the key.
        event = Event::commandEvent(item.command, this);
        return;
      }
    return;
  }
  if (event.type != EventType::MouseDown) return;
  Point p = toLocal(event.where);
  int x = 1;
  for (const StatusItem& item : items_) {
    int w = hotTextLength(item.text);
    if (p.x >= x && p.x < x + w) {
      event = Event::commandEvent(item.command, this);
      return;
    }
    x += w + 2;
  }
  // A click beside the items is used up here.
  event.clear();
}

// ---- Program -------------------------------------------------------------

Program::Program(Terminal& terminal, std::vector<Menu> menus, std::vector<StatusItem> status)
    : Group({0, 0, screenColumns, screenRows}), terminal_(terminal) {
  // The group owns the three views; the members are plain pointers kept for direct calls.
  menuBar_ = insert(std::make_unique<MenuBar>(Rect{0, 0, screenColumns, 1}, std::move(menus)));
  desktop_ = insert(std::make_unique<Desktop>(Rect{0, 1, screenColumns, screenRows - 1}));
  desktop_->selectable = true;
  setCurrent(desktop_);
  statusLine_ = insert(std::make_unique<StatusLine>(
      Rect{0, screenRows - 1, screenColumns, screenRows}, std::move(status)));
}

// Paints in layers: first the views, then the open menu over them. The cursor is that of the
// innermost modal view, or of the program when no run is active.
void Program::redraw() {
  Canvas canvas(grid_);
  draw(canvas);
  menuBar_->drawDropDown(canvas);
  std::optional<Point> at;
  if (!menuBar_->isOpen()) {
    Group* top = modal_.empty() ? this : modal_.back();
    if (auto c = top->cursor()) at = top->toScreen(*c);
  }
  terminal_.present(grid_, at);
}

std::optional<Event> Program::getEvent() {
  std::optional<Event> event;
  // Queued events skip the status line and come before new input, so a posted command is carried
  // out before the next key is read.
  if (!pending_.empty()) {
    event = pending_.front();
    pending_.pop_front();
    return event;
  }
  // The terminal is not asked again after its end, so the outer loops see the end as well.
  if (inputEnded_) return std::nullopt;
  event = terminal_.nextEvent();
  if (!event) {
    inputEnded_ = true;
    return std::nullopt;
  }
  // The status line gets keys ahead of the views, even in a modal run, but mouse presses only when
  // they fall on it.
  if (event->type == EventType::KeyDown ||
      (event->type == EventType::MouseDown && statusLine_->mouseInView(event->where)))
    statusLine_->handleEvent(*event);
  return event;
}

// Runs view until a command passed to endModal is accepted, and returns that command, or cmCancel
// when input ends. A view without an owner is lent to the desktop for the run and stays the
// caller's property; one that has an owner stays where it is.
Command Program::execView(Group& view) {
  if (inputEnded_) return cmCancel;
  bool inserted = false;
  // Noted before the view is inserted and focused, so that the former current view can be restored
  // at the end.
  View* before = desktop_->current();
  if (&view != this && view.owner() == nullptr) {
    desktop_->insertBorrowed(view);
    inserted = true;
  }
  if (&view != this) view.focus();
  modal_.push_back(&view);
  // cmNone means the run goes on; endModal overwrites this entry.
  endState_.push_back(cmNone);
  Command result = cmCancel;
  for (;;) {
    redraw();
    auto next = getEvent();
    if (!next) break;
    Event& event = *next;
    // A view that has captured the mouse gets its events wherever they fall. Otherwise mouse
    // events outside a modal view are dropped, which keeps the views behind it out of reach.
    if (event.isMouse() && mouseCapture_ != nullptr) {
      mouseCapture_->handleEvent(event);
    } else if (&view == this || !event.isMouse() || view.mouseInView(event.where)) {
      view.handleEvent(event);
    }
    // Looked up after the handler returns, when nested runs have removed their entries and the
    // last one is this run's again.
    Command& end = endState_.back();
    if (end != cmNone) {
      if (view.valid(end)) {
        result = end;
        break;
      }
      // A refused command is wiped, or the next pass would take it for a new request.
      endState_.back() = cmNone;
    }
  }
  modal_.pop_back();
  endState_.pop_back();
  // Input that ended ends every run inside this one; a later run may have
  // input again (a test's next script).
  if (modal_.empty()) inputEnded_ = false;
  if (inserted) {
    // The view has to go before the return, because it may be a local object of the caller, as in
    // messageBox.
    desktop_->remove(view);
    if (before != nullptr) desktop_->setCurrent(before);
  }
  return result;
}

// Marks the innermost run only; its loop notices when the handler now at work returns. With no run
// active the call does nothing.
void Program::endModal(Command command) {
  if (!endState_.empty()) endState_.back() = command;
}

// The program is its own outermost modal view, so the same loop serves it and cmQuit ends it.
void Program::run() { execView(*this); }

void Program::enableCommand(Command c, bool enabled) {
  if (enabled)
    disabled_.erase(c);
  else
    disabled_.insert(c);
}

void Program::handleEvent(Event& event) {
  // The views come first; the program acts only on commands they have left uncleared.
  Group::handleEvent(event);
  if (event.type != EventType::CommandEvent) return;
  if (event.command == cmQuit) {
    event.clear();
    endModal(cmQuit);
  } else if (event.command == cmMenu) {
    event.clear();
    if (Command c = menuBar_->execMenu(0); c != cmNone) putEvent(Event::commandEvent(c, this));
  }
}

}  // namespace qtoss::tui
