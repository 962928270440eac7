/*
 * Edits one line of text in a view that may be narrower than the text. handleEvent turns keys and
 * clicks into cursor moves and edits, then calls keepCursorShown so that the scroll offset follows
 * the cursor. The selection runs from selStart_ up to but not including selEnd_ and is empty when
 * they are equal; anchor_ is the end that stays put while Shift moves the other. Positions run
 * from 0 to the text size, the last being the place after the final character.
 */
#include "tui/input_line.h"

#include <algorithm>

namespace qtoss::tui {

namespace {
constexpr std::uint8_t leftArrow = 0x11;
constexpr std::uint8_t rightArrow = 0x10;
}  // namespace

InputLine::InputLine(Rect bounds, std::size_t maxLength) : View(bounds), maxLength_(maxLength) {
  selectable = true;
}

void InputLine::setText(std::string_view text) {
  text_ = std::string(text.substr(0, std::min(text.size(), maxLength_)));
  cursor_ = text_.size();
  selStart_ = selEnd_ = anchor_ = cursor_;
  first_ = 0;
  keepCursorShown();
  // A field that has the focus shows new text selected, as focusing it does.
  if (owner() != nullptr && owner()->current() == this) selectAll();
}

void InputLine::selectAll() {
  selStart_ = 0;
  selEnd_ = text_.size();
  anchor_ = 0;
  cursor_ = text_.size();
  keepCursorShown();
}

void InputLine::keepCursorShown() {
  auto w = static_cast<std::size_t>(shownWidth());
  if (first_ > cursor_) first_ = cursor_;
  // The cursor may stand on the right arrow's column, so a distance of w from first_ is still
  // allowed. With w = 8 and the cursor at 10, first_ becomes 2. Testing cursor_ >= w first keeps
  // the unsigned subtraction from wrapping.
  if (cursor_ >= w && first_ < cursor_ - w) first_ = cursor_ - w;
}

void InputLine::draw(Canvas& canvas) {
  canvas.fill(extent(), ' ', colors::input);
  auto w = static_cast<std::size_t>(shownWidth());
  for (std::size_t i = 0; i < w && first_ + i < text_.size(); ++i) {
    std::size_t at = first_ + i;
    bool selected = focused() && at >= selStart_ && at < selEnd_;
    canvas.put(1 + static_cast<int>(i), 0, static_cast<std::uint8_t>(text_[at]),
               selected ? colors::inputSelected : colors::input);
  }
  if (first_ > 0) canvas.put(0, 0, leftArrow, colors::inputArrow);
  if (text_.size() > first_ + w) canvas.put(width() - 1, 0, rightArrow, colors::inputArrow);
}

std::optional<Point> InputLine::cursor() const {
  return Point{1 + static_cast<int>(cursor_ - first_), 0};
}

void InputLine::focusChanged(bool focused, FocusBy by) {
  // Focus gained in another way leaves the selection alone, so a click can place the cursor.
  if (focused && by == FocusBy::Keyboard) selectAll();
  if (!focused) selStart_ = selEnd_ = cursor_;
}

void InputLine::deleteSelection() {
  if (!hasSelection()) return;
  text_.erase(selStart_, selEnd_ - selStart_);
  cursor_ = selStart_;
  // Without this the old end could lie beyond the shortened text.
  selEnd_ = selStart_;
  anchor_ = cursor_;
}

void InputLine::moveTo(std::size_t pos, bool extend) {
  // The limit lets callers pass cursor_ + 1 at the end of the text.
  pos = std::min(pos, text_.size());
  if (extend) {
    // A new selection starts where the cursor stood; an existing one keeps its anchor and can
    // shrink or turn over. With the anchor at 5 and pos 3 the range is 3 to 5.
    if (!hasSelection()) anchor_ = cursor_;
    selStart_ = std::min(anchor_, pos);
    selEnd_ = std::max(anchor_, pos);
  } else {
    selStart_ = selEnd_ = anchor_ = pos;
  }
  cursor_ = pos;
}

void InputLine::handleEvent(Event& event) {
  if (event.type == EventType::MouseDown) {
    int x = toLocal(event.where).x;
    // Column 1 shows the character at first_, hence x - 1. A click past the text is cut to its end
    // by moveTo.
    std::size_t pos = first_ + static_cast<std::size_t>(std::max(0, x - 1));
    // A click on the left arrow goes to the character just out of sight, which makes
    // keepCursorShown scroll by one.
    if (x == 0 && first_ > 0) pos = first_ - 1;
    moveTo(pos, false);
    keepCursorShown();
    event.clear();
    return;
  }
  if (event.type != EventType::KeyDown) return;
  switch (event.key) {
    case Key::Left: moveTo(cursor_ > 0 ? cursor_ - 1 : 0, false); break;
    case Key::Right: moveTo(cursor_ + 1, false); break;
    case Key::Home: moveTo(0, false); break;
    case Key::End: moveTo(text_.size(), false); break;
    case Key::ShiftLeft: moveTo(cursor_ > 0 ? cursor_ - 1 : 0, true); break;
    case Key::ShiftRight: moveTo(cursor_ + 1, true); break;
    case Key::ShiftHome: moveTo(0, true); break;
    case Key::ShiftEnd: moveTo(text_.size(), true); break;
    case Key::Backspace:
      if (hasSelection()) {
        deleteSelection();
      } else if (cursor_ > 0) {
        text_.erase(cursor_ - 1, 1);
        moveTo(cursor_ - 1, false);
      }
      break;
    case Key::Del:
      if (hasSelection())
        deleteSelection();
      else if (cursor_ < text_.size())
        text_.erase(cursor_, 1);
      break;
    case Key::Char:
      // Control characters go on to the dialog; refused printable ones stop here.
      if (static_cast<unsigned char>(event.ch) < ' ') return;
      if (!acceptsChar(event.ch)) break;
      // Deleting first makes room, so typing over a selection works even when the text is full.
      deleteSelection();
      if (text_.size() < maxLength_) {
        text_.insert(cursor_, 1, event.ch);
        moveTo(cursor_ + 1, false);
      }
      break;
    default: return;
  }
  keepCursorShown();
  event.clear();
}

}  // namespace qtoss::tui
