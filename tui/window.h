// Windows and dialogs. A Window is a group with a frame and a title on its
// top row; its children are placed relative to its top-left corner, frame
// included. A Dialog is the modal kind: Tab and Shift-Tab move the focus,
// Enter presses the default button, Esc (or the close control) cancels, and
// OK, Cancel, Yes and No end its modal run.
#pragma once

#include <string>

#include "tui/view.h"

namespace qtoss::tui {

namespace windowFlags {
inline constexpr unsigned move = 0x01;   // the title row drags the window
inline constexpr unsigned close = 0x02;  // a close control on the frame
}  // namespace windowFlags

class Window : public Group {
 public:
  Window(Rect bounds, std::string title, unsigned flags);

  const std::string& title() const { return title_; }
  unsigned flags() const { return flags_; }
  void handleEvent(Event& event) override;

 protected:
  void drawBackground(Canvas& canvas) override;
  virtual std::uint8_t backgroundAttr() const { return colors::window; }

 private:
  std::string title_;
  unsigned flags_;
  std::optional<Point> dragFrom_;  // where the title row was grabbed
};

class Dialog : public Window {
 public:
  Dialog(Rect bounds, std::string title,
         unsigned flags = windowFlags::move | windowFlags::close);
  void handleEvent(Event& event) override;

 protected:
  std::uint8_t backgroundAttr() const override { return colors::dialog; }
};

}  // namespace qtoss::tui
