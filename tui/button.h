// A push button: a hot title on a face one row high with a shadow below and
// to the right (so a button is two rows high). Pressing it (Space or Enter
// while focused, a click, Alt and its letter, or the letter alone when the
// focused control does not take it) sends its command; a dialog's Enter
// presses the default button.
#pragma once

#include <string>

#include "tui/view.h"

namespace qtoss::tui {

namespace buttonFlags {
inline constexpr unsigned normal = 0x00;
inline constexpr unsigned isDefault = 0x01;
}  // namespace buttonFlags

class Button final : public View {
 public:
  Button(Rect bounds, std::string title, Command command, unsigned flags = buttonFlags::normal);

  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;
  void press();

  bool isDefault() const { return (flags_ & buttonFlags::isDefault) != 0; }
  Command command() const { return command_; }
  const std::string& title() const { return title_; }

 private:
  bool enabled() const;

  std::string title_;
  Command command_;
  unsigned flags_;
};

}  // namespace qtoss::tui
