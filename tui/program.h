// The application object: a menu bar on the first row, the desktop that holds
// the windows, and a status line on the last row, over a terminal. It owns
// the event loop: run() goes until cmQuit; execView() runs a window modally
// until it ends with a command its views accept.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "tui/terminal.h"
#include "tui/view.h"

namespace qtoss::tui {

struct MenuItem {
  std::string text;      // hot text; empty: a separator
  Command command = cmNone;
  Key key = Key::None;   // shortcut, working with the menu closed too
  char keyChar = 0;      // for Key::Alt
  std::string keyText;   // shown right-aligned ("F2", "Alt-X")

  static MenuItem separator() { return {}; }
  bool isSeparator() const { return text.empty(); }
};

struct Menu {
  std::string title;  // hot text; Alt and its letter open the menu
  std::vector<MenuItem> items;
};

struct StatusItem {
  std::string text;  // hot text, "~F4~ Confs"
  Key key = Key::None;
  char keyChar = 0;
  Command command = cmNone;
};

class Desktop final : public Group {
 public:
  explicit Desktop(Rect bounds) : Group(bounds) {}

 protected:
  void drawBackground(Canvas& canvas) override;
};

class MenuBar final : public View {
 public:
  MenuBar(Rect bounds, std::vector<Menu> menus);
  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;
  // The drop-down of the open menu, drawn over everything else.
  void drawDropDown(Canvas& screen);
  // Opens menu index and lets the user choose; the chosen command, or cmNone.
  Command execMenu(std::size_t index);
  bool isOpen() const { return open_.has_value(); }

 private:
  int titleColumn(std::size_t index) const;
  Rect dropDownRect(std::size_t index) const;
  std::optional<std::size_t> menuAt(Point screen) const;
  bool itemEnabled(const MenuItem& item) const;
  void moveItem(int step);
  std::optional<Command> shortcut(const Event& event) const;

  std::vector<Menu> menus_;
  std::optional<std::size_t> open_;
  std::size_t item_ = 0;
};

class StatusLine final : public View {
 public:
  StatusLine(Rect bounds, std::vector<StatusItem> items);
  void draw(Canvas& canvas) override;
  // Turns its keys and clicks into their commands.
  void handleEvent(Event& event) override;

 private:
  std::vector<StatusItem> items_;
};

class Program : public Group {
 public:
  // The screen is screenColumns x screenRows; a larger terminal shows it in
  // its top-left corner.
  Program(Terminal& terminal, std::vector<Menu> menus, std::vector<StatusItem> status);

  // The main loop; returns after cmQuit, or when input has ended.
  void run();
  // Runs view modally on the desktop (inserting it for the time of the run
  // when it is not there yet) and returns the command it ended with; cmCancel
  // when input ended (and then every run it is nested in ends too).
  Command execView(Group& view);
  // Ends the innermost modal run with command (checked with valid() first).
  void endModal(Command command);

  // Queues an event for the next round of the loop.
  void putEvent(const Event& event) { pending_.push_back(event); }
  // Draws everything and shows it at once (the busy window uses this).
  void redraw();

  void enableCommand(Command c, bool enabled);
  bool commandEnabled(Command c) const { return disabled_.count(c) == 0; }

  // Mouse events go only to this view until released (a scroll bar's drag).
  void captureMouse(View* view) { mouseCapture_ = view; }

  bool inputEnded() const { return inputEnded_; }
  Desktop& desktop() { return *desktop_; }
  MenuBar& menuBar() { return *menuBar_; }
  const CellGrid& screen() const { return grid_; }

  void handleEvent(Event& event) override;
  // The next event, queued ones first, status-line keys already turned into
  // their commands; nullopt when input has ended.
  std::optional<Event> getEvent();

 private:
  Terminal& terminal_;
  CellGrid grid_;
  MenuBar* menuBar_;
  Desktop* desktop_;
  StatusLine* statusLine_;
  std::deque<Event> pending_;
  std::set<Command> disabled_;
  std::vector<Group*> modal_;  // innermost last
  std::vector<Command> endState_;
  View* mouseCapture_ = nullptr;
  bool inputEnded_ = false;
};

}  // namespace qtoss::tui
