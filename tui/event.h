// Input and messages as the toolkit passes them to its views: keys, mouse
// actions, commands and broadcasts.
#pragma once

#include <cstdint>

#include "tui/commands.h"
#include "tui/geometry.h"

namespace qtoss::tui {

enum class Key : std::uint8_t {
  None,
  Char,  // a typed character (Event::ch); control characters arrive as their codes 1-31
  Enter, Esc, Tab, ShiftTab, Backspace, Del, Ins,
  Home, End, PgUp, PgDn, Up, Down, Left, Right,
  ShiftHome, ShiftEnd, ShiftLeft, ShiftRight,
  Alt,   // Alt and a letter or digit (Event::ch, upper case)
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

enum class EventType : std::uint8_t {
  Nothing,    // handled, or no event
  KeyDown,
  MouseDown,  // left button pressed
  MouseUp,
  MouseMove,  // moved with the left button held
  WheelUp,
  WheelDown,
  CommandEvent,  // a command: goes to the focused view, like a key
  Broadcast,  // goes to every view of a group
};

class View;

struct Event {
  EventType type = EventType::Nothing;
  Key key = Key::None;
  char ch = 0;               // Key::Char and Key::Alt
  Point where;               // mouse events, screen coordinates
  bool doubleClick = false;  // MouseDown
  Command command = cmNone;  // Command and Broadcast
  View* source = nullptr;    // the view that sent a command or broadcast

  bool isMouse() const {
    return type == EventType::MouseDown || type == EventType::MouseUp ||
           type == EventType::MouseMove || type == EventType::WheelUp ||
           type == EventType::WheelDown;
  }
  bool isKey(Key k) const { return type == EventType::KeyDown && key == k; }
  bool isCommand(Command c) const { return type == EventType::CommandEvent && command == c; }
  void clear() { type = EventType::Nothing; }

  static Event keyDown(Key k, char c = 0) {
    Event e;
    e.type = EventType::KeyDown;
    e.key = k;
    e.ch = c;
    return e;
  }
  static Event character(char c) { return keyDown(Key::Char, c); }
  static Event alt(char letter);
  static Event mouse(EventType type, Point where, bool doubleClick = false) {
    Event e;
    e.type = type;
    e.where = where;
    e.doubleClick = doubleClick;
    return e;
  }
  static Event commandEvent(Command c, View* source = nullptr) {
    Event e;
    e.type = EventType::CommandEvent;
    e.command = c;
    e.source = source;
    return e;
  }
  static Event broadcast(Command c, View* source = nullptr) {
    Event e = commandEvent(c, source);
    e.type = EventType::Broadcast;
    return e;
  }
};

inline Event Event::alt(char letter) {
  return keyDown(Key::Alt, (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A')
                                                              : letter);
}

}  // namespace qtoss::tui
