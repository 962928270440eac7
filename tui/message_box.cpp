/*
 * Builds a dialog from a text and a flag word, runs it through Program::execView and returns the
 * command that ended it. The low byte of the flags chooses the title, and higher bits choose the
 * buttons. The box is a local object: execView lends it to the desktop and takes it out again
 * before it returns.
 */
#include "tui/message_box.h"

#include <algorithm>
#include <array>
#include <string>

#include "tui/button.h"
#include "tui/label.h"
#include "tui/program.h"
#include "tui/window.h"

namespace qtoss::tui {

namespace {
constexpr int boxWidth = 40;  // at least; wider for a long line, up to widestBox
constexpr int widestBox = 76;
constexpr int textMargin = 3;
constexpr int boxHeight = 9;
constexpr int buttonWidth = 10;
constexpr int buttonGap = 2;

struct ButtonKind {
  unsigned flag;
  const char* title;
  Command command;
};
// The order here is the order on screen, and the first kind asked for becomes the default button.
constexpr std::array<ButtonKind, 4> buttonKinds{{
    {messageFlags::yesButton, "~Y~es", cmYes},
    {messageFlags::noButton, "~N~o", cmNo},
    {messageFlags::okButton, "O~K~", cmOk},
    {messageFlags::cancelButton, "Cancel", cmCancel},
}};

const char* titleOf(unsigned flags) {
  // The title kinds are numbers, not separate bits, so the low byte is compared as a whole.
  // Warning is 0 and is reached through the default case.
  switch (flags & 0x00FFU) {
    case messageFlags::error: return "Error";
    case messageFlags::information: return "Information";
    case messageFlags::confirmation: return "Confirm";
    default: return "Warning";
  }
}
}  // namespace

Command messageBox(Program& program, std::string_view text, unsigned flags) {
  int longest = 0;
  for (const std::string& line : wrapText(text, widestBox)) {
    longest = std::max(longest, static_cast<int>(line.size()));
  }
  // A longest line of 50 gives a width of 56, one of 10 the minimum of 40. One of 74 is held to
  // 76, and StaticText then wraps it again to the 70 columns left.
  const int width = std::clamp(longest + 2 * textMargin, boxWidth, widestBox);
  Rect desk = program.desktop().extent();
  int x = (desk.width() - width) / 2;
  int y = (desk.height() - boxHeight) / 2;
  Dialog box({x, y, x + width, y + boxHeight}, titleOf(flags));
  // The text gets four rows, 2 to 5; StaticText leaves out lines beyond them.
  box.insert(std::make_unique<StaticText>(Rect{textMargin, 2, width - textMargin, boxHeight - 3},
                                          std::string(text)));
  int count = 0;
  for (const ButtonKind& kind : buttonKinds)
    if ((flags & kind.flag) != 0) ++count;
  // Centres the buttons as one block: two need 22 columns, so in a width of 40 the first starts at
  // 9.
  int bx = (width - count * buttonWidth - (count - 1) * buttonGap) / 2;
  bool first = true;
  for (const ButtonKind& kind : buttonKinds) {
    if ((flags & kind.flag) == 0) continue;
    box.insert(std::make_unique<Button>(Rect{bx, boxHeight - 3, bx + buttonWidth, boxHeight - 1},
                                        kind.title, kind.command,
                                        first ? buttonFlags::isDefault : buttonFlags::normal));
    first = false;
    bx += buttonWidth + buttonGap;
  }
  return program.execView(box);
}

}  // namespace qtoss::tui
