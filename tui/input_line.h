// A one-line text field holding at most maxLength characters. The text
// scrolls sideways when it is wider than the field: the first and last
// columns show arrows when there is more text on that side, the columns
// between show the text. Keys: typed characters insert (replacing the
// selection), Left/Right/Home/End move, with Shift they extend the
// selection, Del and Backspace delete. Focusing it by keyboard selects the
// whole text; a click puts the cursor where it was clicked.
#pragma once

#include <cstddef>
#include <string>

#include "tui/view.h"

namespace qtoss::tui {

class InputLine : public View {
 public:
  InputLine(Rect bounds, std::size_t maxLength);

  const std::string& text() const { return text_; }
  // Stores text cut to maxLength, with the cursor at its end (and all of it
  // selected when the line is its group's current view).
  void setText(std::string_view text);
  std::size_t maxLength() const { return maxLength_; }
  void selectAll();
  std::size_t cursorPos() const { return cursor_; }
  std::size_t firstShown() const { return first_; }
  bool hasSelection() const { return selStart_ != selEnd_; }

  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;
  std::optional<Point> cursor() const override;
  void focusChanged(bool focused, FocusBy by) override;

 protected:
  // Whether c may be typed; the numeric field narrows this.
  virtual bool acceptsChar(char c) const { return static_cast<unsigned char>(c) >= ' '; }

 private:
  int shownWidth() const { return width() > 2 ? width() - 2 : 1; }
  void deleteSelection();
  void moveTo(std::size_t pos, bool extend);
  void keepCursorShown();

  std::string text_;
  std::size_t maxLength_;
  std::size_t cursor_ = 0;
  std::size_t first_ = 0;  // first character shown
  std::size_t selStart_ = 0, selEnd_ = 0;
  std::size_t anchor_ = 0;  // where a Shift selection started
};

}  // namespace qtoss::tui
