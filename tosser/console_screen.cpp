/*
 * Draws the tosser's status window into a character grid and passes the grid, or a one-line
 * summary, to a Console. The show methods write through windowWrite, which marks the grid as
 * dirty, and then call changed or flush. changed limits how often the console is updated, while
 * flush shows a waiting change at once. With no console, or after finish, writes still reach the
 * grid but nothing is shown.
 */
#include "tosser/console_screen.h"

#include <string>

namespace qtoss {

namespace {

// The window in 0-based grid coordinates.
constexpr int windowLeft = 1, windowTop = 4, windowRight = 77, windowBottom = 14;
constexpr int windowWidth = windowRight - windowLeft + 1;

constexpr std::uint8_t cornerTopLeft = 0xDA, cornerTopRight = 0xBF;
constexpr std::uint8_t cornerBottomLeft = 0xC0, cornerBottomRight = 0xD9;
constexpr std::uint8_t lineHorizontal = 0xC4, lineVertical = 0xB3;

constexpr std::uint8_t onGrey(Color fg) { return makeAttr(fg, Color::LightGray); }

constexpr char spinnerChars[] = {'-', '\\', '|', '/'};
// Rows and columns from here on count from 1 inside the window; row 4 is grid row 7.
constexpr int statusLineRow = 4;
constexpr int statusLineColumn = 20;
constexpr int countersRow = 8;
constexpr int totalColumn = 20, duplicatesColumn = 45;

}  // namespace

StatusScreen::StatusScreen(Console* console, Clock clock)
    : console_(console), clock_(std::move(clock)), textAttr_(onGrey(Color::White)) {}

// finish does its work only once, so an earlier call by the owner is fine. Unless that has
// happened, the console must still exist here.
StatusScreen::~StatusScreen() { finish(); }

// Takes 1-based window coordinates. A start outside the window drops the text, and text running
// past the right edge is cut: at x = 76 two of the 77 columns are left.
void StatusScreen::windowWrite(int x, int y, std::string_view text, std::uint8_t attr) {
  if (y < 1 || y > windowBottom - windowTop + 1 || x < 1) return;
  int room = windowWidth - x + 1;
  if (room <= 0) return;
  grid_.write(windowLeft + x - 1, windowTop + y - 1, text.substr(0, static_cast<std::size_t>(room)),
              attr);
  dirty_ = true;
}

// right is one past the last column, so (7, 5, 14) covers columns 7 to 13 and leaves 8 to 12 for
// text. The swapped light and dark edges make a box look raised or sunken.
void StatusScreen::drawBox(int x, int y, int right, bool raised) {
  const std::uint8_t light = onGrey(Color::White), dark = onGrey(Color::DarkGray);
  const std::uint8_t topLeft = raised ? light : dark, bottomRight = raised ? dark : light;
  std::string top(1, static_cast<char>(cornerTopLeft));
  // right must be at least x + 2; a negative length would become a huge unsigned one.
  top.append(static_cast<std::size_t>(right - x - 2), static_cast<char>(lineHorizontal));
  top.push_back(static_cast<char>(cornerTopRight));
  std::string bottom = top;
  bottom.front() = static_cast<char>(cornerBottomLeft);
  bottom.back() = static_cast<char>(cornerBottomRight);
  const std::string bar(1, static_cast<char>(lineVertical));
  windowWrite(x, y, top, topLeft);
  windowWrite(x, y + 1, bar, topLeft);
  windowWrite(right - 1, y + 1, bar, bottomRight);
  windowWrite(x, y + 2, bottom, bottomRight);
}

void StatusScreen::centre(int y, std::string_view text) {
  // Window column x is also 0-based grid column x, so this centres on a width of 80, not on the
  // window: ten characters start at 35.
  windowWrite((80 - static_cast<int>(text.size())) / 2, y, text, onGrey(Color::Black));
}

void StatusScreen::drawStatusScreen() {
  grid_.fill(0, 0, grid_.columns(), grid_.rows(), Cell{});
  grid_.fill(windowLeft, windowTop, windowWidth, windowBottom - windowTop + 1,
             Cell{' ', onGrey(Color::White)});
  drawBox(2, 1, 77, true);    // title bar
  drawBox(23, 5, 74, false);  // subject field
  drawBox(7, 5, 14, false);   // conference field
  drawBox(2, 9, 77, true);    // bottom bar
  windowWrite(2, 6, "Conf:", onGrey(Color::Black));
  windowWrite(15, 6, "Subject:", onGrey(Color::Black));
  centre(2, statusTitle);
  centre(10, statusNotice);
  textAttr_ = onGrey(Color::Black);
  // Filling the grid does not set dirty_; the window writes above do, and without them this call
  // would show nothing.
  changed();
}

void StatusScreen::put(int x, int y, std::string_view text) {
  textAttr_ = onGrey(Color::Black);
  windowWrite(x, y, text, textAttr_);
}

void StatusScreen::showAt(int x, int y, std::string_view text) {
  put(x, y, text);
  // The status line changes a few times a run and often just before a long
  // wait (an archiver): it is shown at once. Everything else may wait.
  if (y == statusLineRow) {
    flush();
  } else {
    changed();
  }
}

void StatusScreen::showStatusLine(int x, int y, std::string_view text) {
  std::string line(text.substr(0, statusLineWidth));
  line.resize(statusLineWidth, ' ');
  showAt(x, y, line);
}

void StatusScreen::showConference(std::uint16_t conference) {
  // Five blanks cover the longest number, 65535, so no digits of an earlier one remain.
  put(8, 6, "     ");
  put(8, 6, std::to_string(conference));
  changed();
}

void StatusScreen::showSubject(std::string_view subject) {
  // Columns 24 to 72 are the inside of the subject box; clearing them removes the rest of a longer
  // subject.
  put(24, 6, std::string(72 - 24 + 1, ' '));
  put(24, 6, subject.substr(0, subjectWidth));
  changed();
}

void StatusScreen::spinner() {
  // Runs 1, 2, 3, 4 and back to 1, hence the minus one when indexing the characters.
  spinnerState_ = spinnerState_ % 4 + 1;
  windowWrite(76, 6, std::string(1, spinnerChars[spinnerState_ - 1]), textAttr_);
  changed();
}

void StatusScreen::showStatus(std::string_view text) {
  showStatusLine(statusLineColumn, statusLineRow, text);
}

// Padded like every status text, so nothing of a longer text before it stays.
void StatusScreen::showProcessing(std::string_view packetName) {
  showStatus("Processing " + std::string(packetName));
}

void StatusScreen::showImported(std::uint32_t total) {
  showAt(totalColumn, countersRow, "Imported:" + std::to_string(total));
}

void StatusScreen::showExported(std::uint32_t total) {
  showAt(totalColumn, countersRow, "Exported:" + std::to_string(total));
}

void StatusScreen::showDuplicates(std::uint32_t count) {
  showAt(duplicatesColumn, countersRow, "Duplicates:" + std::to_string(count));
}

// The status line and the counters, for a console that shows one line.
std::string StatusScreen::progressLine() const {
  // A field of blanks comes back empty, so it adds nothing to the line.
  const auto trimmed = [](std::string text) {
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    const std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
  };
  const int row = windowTop + statusLineRow - 1;
  std::string line = trimmed(grid_.text(row, windowLeft + statusLineColumn - 1,
                                        static_cast<int>(statusLineWidth)));
  const int counters = windowTop + countersRow - 1;
  for (int column : {totalColumn, duplicatesColumn}) {
    // The total's field ends where the duplicates begin, 25 columns on, so neither reads the
    // other's text.
    const int width = column == totalColumn ? duplicatesColumn - totalColumn : 20;
    std::string field = trimmed(grid_.text(counters, windowLeft + column - 1, width));
    if (!field.empty()) line += (line.empty() ? "" : "  ") + field;
  }
  return line;
}

// Does not check console_; both callers do so first.
void StatusScreen::show() {
  if (console_->showsLine()) {
    console_->presentLine(progressLine());
  } else {
    console_->present(grid_);
  }
}

void StatusScreen::changed() {
  if (console_ == nullptr || !dirty_) return;
  std::uint64_t now = clock_();
  // Returning here leaves dirty_ set, so a later changed or flush still shows this change. The
  // first update never waits, as there is no earlier time to measure from.
  if (shownOnce_ && now - lastShown_ < screenRefreshMs) return;
  show();
  shownOnce_ = true;
  lastShown_ = now;
  dirty_ = false;
}

void StatusScreen::flush() {
  if (console_ == nullptr || !dirty_) return;
  show();
  shownOnce_ = true;
  // Restarts the interval, so a changed call soon after a flush waits its turn.
  lastShown_ = clock_();
  dirty_ = false;
}

void StatusScreen::finish() {
  if (console_ == nullptr) return;
  // Must come before the console is finished, or changes held back by the refresh interval would
  // be lost.
  flush();
  console_->finish();
  // Marks the screen as finished: later calls find no console and return early.
  console_ = nullptr;
}

}  // namespace qtoss
