/*
 * Runs the text screen on ncurses: present() turns a cell grid into curses cells, and nextEvent()
 * turns input into Events or reports its end. nextEvent() loops over readEvent(), whose waits are
 * short, so that the flag set by the signal handler is looked at between them. Mouse reports pass
 * through a queue, and the last grid and cursor are kept so that a resize can draw them again. The
 * constructor starts curses and the destructor ends it.
 */
#include "tui/curses_terminal.h"

#include <csignal>
#include <curses.h>

#include <string>

#include "platform/cp437.h"

namespace qtoss::tui {

namespace {

// A signal handler may write a volatile sig_atomic_t, so storing the number is all it does. The
// flag is shared by the whole process and is not reset here.
volatile std::sig_atomic_t stopSignalSeen = 0;

extern "C" void onStopSignal(int sig) { stopSignalSeen = sig; }

constexpr int pollMs = 100;         // how often a wait for a key looks at the stop flag
constexpr int escapeDelayMs = 25;   // Esc alone, or the start of Alt and a key
constexpr int altFollowMs = 30;

// DOS colour numbers (blue = 1, red = 4, ...) as curses colours.
constexpr short cursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Relies on F1 to F12 standing in a row in Key: 3 gives F1 + 2, which is F3.
Key functionKey(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }

}  // namespace

CursesTerminal::CursesTerminal() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Set before initscr(), because ncurses installs its own SIGINT and SIGTERM handlers where the
  // default action is still in place, and those would end the program directly.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);

  initscr();
  cbreak();
  noecho();
  // Without newline translation Enter arrives as '\r'; readEvent() accepts '\n' as well.
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(escapeDelayMs);
  // Makes get_wch() return ERR after this time without input, which lets nextEvent() look at the
  // stop flag.
  timeout(pollMs);
  mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_DOUBLE_CLICKED | BUTTON4_PRESSED |
                BUTTON5_PRESSED | REPORT_MOUSE_POSITION,
            nullptr);
  // With no click interval, ncurses reports a press and a release as they happen instead of
  // holding them back to make a click of them.
  mouseinterval(0);
  if (has_colors()) {
    start_color();
    // Sixteen by sixteen colours take pairs 1 to 256, so COLOR_PAIRS has to be greater than 256.
    wideColours_ = COLORS >= 16 && COLOR_PAIRS > 256;
    int shades = wideColours_ ? 16 : 8;
    for (int bg = 0; bg < shades; ++bg)
      for (int fg = 0; fg < shades; ++fg) {
        // Bright colours are the plain ones plus 8: DOS 9, bright blue, becomes COLOR_BLUE + 8.
        auto colour = [](int c) {
          return static_cast<short>(cursesColour[c % 8] + (c >= 8 ? 8 : 0));
        };
        // The 1 is added because pair 0 is the terminal's default and is not ours to define.
        // present() must number the pairs in the same way.
        init_pair(static_cast<short>(bg * shades + fg + 1), colour(fg), colour(bg));
      }
  }
}

CursesTerminal::~CursesTerminal() {
  // present() may have left the cursor hidden.
  curs_set(1);
  endwin();
}

int CursesTerminal::stopSignal() { return stopSignalSeen; }

bool CursesTerminal::tooSmall() const { return COLS < screenColumns || LINES < screenRows; }

void CursesTerminal::drawTooSmall() {
  erase();
  std::string line1 = "qtosscfg needs a terminal of at least 80 columns and 25 rows;";
  std::string line2 = "this one has " + std::to_string(COLS) + " columns and " +
                      std::to_string(LINES) + " rows. Make it larger, or press Alt-X to leave.";
  mvaddnstr(0, 0, line1.c_str(), COLS);
  mvaddnstr(1, 0, line2.c_str(), COLS);
  curs_set(0);
  refresh();
}

void CursesTerminal::present(const CellGrid& grid, std::optional<Point> cursor) {
  // Kept before the size test, so that a terminal enlarged later can be given the screen it could
  // not show.
  last_ = grid;
  lastCursor_ = cursor;
  if (tooSmall()) {
    drawTooSmall();
    return;
  }
  for (int y = 0; y < grid.rows(); ++y) {
    for (int x = 0; x < grid.columns(); ++x) {
      const Cell& cell = grid.at(x, y);
      wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), L'\0'};
      // The low four bits are the foreground, the high four the background: 0x1E is 14 on 1, so
      // pair 31 with sixteen colours.
      int fg = cell.attr & 0x0F;
      int bg = (cell.attr >> 4) & 0x0F;
      attr_t attrs = A_NORMAL;
      short pair = 0;
      if (has_colors()) {
        if (wideColours_) {
          pair = static_cast<short>(bg * 16 + fg + 1);
        } else {
          // With eight colours, bold stands in for a bright foreground and a bright background
          // loses its brightness: 0x1E becomes pair 15 in bold.
          pair = static_cast<short>((bg % 8) * 8 + fg % 8 + 1);
          if (fg >= 8) attrs |= A_BOLD;
        }
      }
      cchar_t cc;
      setcchar(&cc, text, attrs, pair, nullptr);
      mvadd_wch(y, x, &cc);
    }
  }
  if (cursor) {
    curs_set(1);
    move(cursor->y, cursor->x);
  } else {
    curs_set(0);
  }
  refresh();
}

void CursesTerminal::readMouse() {
  MEVENT me;
  if (getmouse(&me) != OK) return;
  Point at{me.x, me.y};
  if ((me.bstate & BUTTON1_DOUBLE_CLICKED) != 0) {
    // One report stands for the whole double click, so the release that completes it is queued
    // too.
    queued_.push_back(Event::mouse(EventType::MouseDown, at, true));
    queued_.push_back(Event::mouse(EventType::MouseUp, at));
  } else if ((me.bstate & BUTTON1_PRESSED) != 0) {
    queued_.push_back(Event::mouse(EventType::MouseDown, at));
  } else if ((me.bstate & BUTTON1_RELEASED) != 0) {
    queued_.push_back(Event::mouse(EventType::MouseUp, at));
  } else if ((me.bstate & BUTTON4_PRESSED) != 0) {
    queued_.push_back(Event::mouse(EventType::WheelUp, at));
  } else if ((me.bstate & BUTTON5_PRESSED) != 0) {
    queued_.push_back(Event::mouse(EventType::WheelDown, at));
  } else if ((me.bstate & REPORT_MOUSE_POSITION) != 0) {
    queued_.push_back(Event::mouse(EventType::MouseMove, at));
  }
}

std::optional<Event> CursesTerminal::readEvent() {
  wint_t ch = 0;
  int rc = get_wch(&ch);
  // No value means only that this call has no event to hand over, be it a timeout, a mouse report
  // now queued or a key without a meaning here. It does not mean the end of input.
  if (rc == ERR) return std::nullopt;
  if (rc == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP: return Event::keyDown(Key::Up);
      case KEY_DOWN: return Event::keyDown(Key::Down);
      case KEY_LEFT: return Event::keyDown(Key::Left);
      case KEY_RIGHT: return Event::keyDown(Key::Right);
      case KEY_HOME: return Event::keyDown(Key::Home);
      case KEY_END: return Event::keyDown(Key::End);
      case KEY_SLEFT: return Event::keyDown(Key::ShiftLeft);
      case KEY_SRIGHT: return Event::keyDown(Key::ShiftRight);
      case KEY_SHOME: return Event::keyDown(Key::ShiftHome);
      case KEY_SEND: return Event::keyDown(Key::ShiftEnd);
      case KEY_PPAGE: return Event::keyDown(Key::PgUp);
      case KEY_NPAGE: return Event::keyDown(Key::PgDn);
      case KEY_DC: return Event::keyDown(Key::Del);
      case KEY_IC: return Event::keyDown(Key::Ins);
      case KEY_BACKSPACE: return Event::keyDown(Key::Backspace);
      case KEY_BTAB: return Event::keyDown(Key::ShiftTab);
      case KEY_ENTER: return Event::keyDown(Key::Enter);
      case KEY_MOUSE:
        readMouse();
        return std::nullopt;
      case KEY_RESIZE:
        // Before the first present() there is nothing to draw again.
        if (last_) present(*last_, lastCursor_);
        return std::nullopt;
      default:
        for (int n = 1; n <= 12; ++n)
          if (ch == static_cast<wint_t>(KEY_F(n))) return Event::keyDown(functionKey(n));
        return std::nullopt;
    }
  }
  switch (ch) {
    case 27: {
      // Esc alone, or Alt and the key that follows at once.
      timeout(altFollowMs);
      wint_t next = 0;
      int nrc = get_wch(&next);
      timeout(pollMs);
      // Esc and 'x' close together give Alt-X, since Event::alt makes letters upper case. A space,
      // a control character or anything from 127 up does not count as an Alt key.
      if (nrc == OK && next > ' ' && next < 127) return Event::alt(static_cast<char>(next));
      // Anything else that followed is a key of its own.
      if (nrc == OK) unget_wch(static_cast<wchar_t>(next));
      // Key codes and characters go back by different calls, so that the next read sees the same
      // kind of input again.
      if (nrc == KEY_CODE_YES) ungetch(static_cast<int>(next));
      return Event::keyDown(Key::Esc);
    }
    case '\t': return Event::keyDown(Key::Tab);
    case '\r':
    case '\n': return Event::keyDown(Key::Enter);
    case 127:
    case 8: return Event::keyDown(Key::Backspace);
    default: break;
  }
  // Tab, Enter, Backspace and Esc were taken above; the other control characters go on as their
  // own codes.
  if (ch < ' ') return Event::character(static_cast<char>(ch));
  std::uint8_t byte = 0;
  // A character that code page 437 does not have is dropped, as a cell could not hold it.
  if (!unicodeToCp437(static_cast<char32_t>(ch), byte)) return std::nullopt;
  return Event::character(static_cast<char>(byte));
}

std::optional<Event> CursesTerminal::nextEvent() {
  for (;;) {
    // Both conditions last: once input has ended, later calls return nothing at once, even with
    // mouse events still queued.
    if (stopSignalSeen != 0 || left_) return std::nullopt;
    if (!queued_.empty()) {
      Event e = queued_.front();
      queued_.pop_front();
      return e;
    }
    auto e = readEvent();
    // Go round again, which looks at the stop flag and then at the queue that readMouse() may have
    // filled.
    if (!e) continue;
    if (tooSmall()) {
      // While the screen does not fit nothing is shown to act on: Alt-X
      // leaves (input ends, as with a signal), every other key waits.
      if (e->key == Key::Alt && e->ch == 'X') {
        left_ = true;
        return std::nullopt;
      }
      continue;
    }
    return e;
  }
}

}  // namespace qtoss::tui
