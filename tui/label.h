// Static texts and labels. A StaticText shows lines of text (a line break
// starts a new line, long lines wrap at blanks; a line starting with "\x03"
// is centred). A Label is a caption bound to a control: it lights up while
// the control is focused, and a click on it, or its hot letter (with Alt, or
// alone when the focused control does not take it), focuses the control.
#pragma once

#include <string>

#include "tui/view.h"

namespace qtoss::tui {

class StaticText : public View {
 public:
  StaticText(Rect bounds, std::string text);
  void draw(Canvas& canvas) override;
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

class Label final : public View {
 public:
  Label(Rect bounds, std::string text, View* link);
  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;

  const std::string& text() const { return text_; }
  View* link() const { return link_; }

 private:
  std::string text_;
  View* link_;
};

// The lines a StaticText shows for text in a given width.
std::vector<std::string> wrapText(std::string_view text, int width);

}  // namespace qtoss::tui
