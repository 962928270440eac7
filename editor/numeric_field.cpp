/*
 * An input line for whole numbers within a range, in decimal or, with hexEntry, also as $ digits.
 * acceptsChar limits what can be typed, while check decides whether the finished text is a number
 * in range. Both ways out of the field, Tab in handleEvent and the dialog's valid call, go through
 * check and end in refuse when it fails.
 */
#include "editor/numeric_field.h"

#include <algorithm>
#include <cstdio>

#include "platform/ascii_text.h"
#include "tui/label.h"
#include "tui/message_box.h"
#include "tui/program.h"

namespace qtoss::editor {

namespace {

// Largest magnitude the parser accepts, and the mask value uses to keep 32 bits.
constexpr std::int64_t widest = 0xFFFFFFFFLL;
constexpr char lastControlChar = 27;

// With hex on, 255 gives 255($FF) and -1 gives -1($FFFFFFFF).
std::string boundText(std::int32_t v, bool hex) {
  std::string out = std::to_string(v);
  if (hex) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", static_cast<std::uint32_t>(v));
    out += "($" + std::string(digits) + ")";
  }
  return out;
}

}  // namespace

// The sign comes before the $, so "-$10" with hex on gives -16. A lone "-" or "$" has no digits
// and yields nullopt.
std::optional<std::int64_t> parseRangeNumber(std::string_view text, bool hex) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  if (hex && !text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && upperChar(c) >= 'A' && upperChar(c) <= 'F') d = upperChar(c) - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * base + d;
    // Testing after each digit keeps v small enough that the next multiplication cannot overflow
    // 64 bits.
    if (v > widest) return std::nullopt;
  }
  return negative ? -v : v;
}

RangeInputField::RangeInputField(tui::Rect bounds, std::size_t maxLength, std::int32_t minimum,
                                 std::int32_t maximum, std::uint16_t options)
    : InputLine(bounds, maxLength), min_(minimum), max_(maximum), options_(options) {
  if ((options_ & rangeOptions::emptyIsZero) != 0) setText("0");
}

void RangeInputField::setValue(std::int32_t value) {
  setText(std::to_string(std::clamp(value, min_, max_)));
}

// Text that does not parse yields the minimum. The range is not tested here; that is check's work.
std::int32_t RangeInputField::value() const {
  std::string_view t = text();
  if (t.empty() && (options_ & rangeOptions::emptyIsZero) != 0) return 0;
  auto v = parseRangeNumber(t, (options_ & rangeOptions::hexEntry) != 0);
  if (!v) return min_;
  // A hexadecimal text names the 32 bits themselves ($FFFFFFFF is -1).
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v & widest));
}

// Not a pure test: an empty field with emptyIsZero is rewritten to "0" before it is judged.
bool RangeInputField::check() {
  if (text().empty() && (options_ & rangeOptions::emptyIsZero) != 0) setText("0");
  auto v = parseRangeNumber(text(), (options_ & rangeOptions::hexEntry) != 0);
  return v && *v >= min_ && *v <= max_;
}

std::string RangeInputField::rangeMessage() const {
  std::string message;
  if (tui::Group* g = owner()) {
    // The field does not know its caption, so it looks among its siblings for the label linked to
    // it. Without one, the message starts at the line break.
    for (tui::View* v : g->children()) {
      auto* label = dynamic_cast<tui::Label*>(v);
      if (label != nullptr && label->link() == this) {
        message = "\"" + tui::plainText(label->text()) + "\"";
        break;
      }
    }
  }
  bool hex = (options_ & rangeOptions::hexEntry) != 0;
  return message + "\r\nValue not within range " + boundText(min_, hex) + " to " +
         boundText(max_, hex);
}

void RangeInputField::refuse() {
  if (tui::Program* p = program())
    tui::messageBox(*p, rangeMessage(), tui::messageFlags::error | tui::messageFlags::okButton);
  focus();
  selectAll();
}

bool RangeInputField::acceptsChar(char c) const {
  if (c >= '0' && c <= '9') return true;
  if (c >= 1 && c <= lastControlChar) return true;
  if (c == '-') return min_ < 0 && cursorPos() == 0;
  if (c == '$') return (options_ & rangeOptions::hexEntry) != 0;
  // Letters pass only once the text has a $, and only as capitals; handleEvent has raised them
  // before.
  if (c >= 'A' && c <= 'F') return text().find('$') != std::string::npos;
  return false;
}

void RangeInputField::handleEvent(tui::Event& event) {
  if (event.type == tui::EventType::KeyDown) {
    if (event.key == tui::Key::Tab || event.key == tui::Key::ShiftTab) {
      if (!check()) {
        // Clearing the event stops Tab from moving the focus off the bad value. After a good check
        // it is left uncleared for the owner.
        event.clear();
        refuse();
      }
      return;
    }
    if (event.key == tui::Key::Char) event.ch = upperChar(event.ch);
  }
  InputLine::handleEvent(event);
}

bool RangeInputField::valid(tui::Command command) {
  // Cancel must pass even with a bad value, or the dialog could not be abandoned.
  if (command == tui::cmCancel || command == tui::cmValid) return true;
  if (check()) return true;
  refuse();
  return false;
}

}  // namespace qtoss::editor
