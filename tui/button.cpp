/*
 * Draws a push button and turns clicks and keys into its command. Each way of pressing ends in
 * press(), which queues an event with the program instead of acting itself, so a disabled command
 * is stopped in one place.
 */
#include "tui/button.h"

#include "platform/ascii_text.h"
#include "tui/program.h"

namespace qtoss::tui {

namespace {
constexpr std::uint8_t shadowRight = 0xDC;   // lower half block
constexpr std::uint8_t shadowBottom = 0xDF;  // upper half block
}  // namespace

Button::Button(Rect bounds, std::string title, Command command, unsigned flags)
    : View(bounds), title_(std::move(title)), command_(command), flags_(flags) {
  selectable = true;
  postProcess = true;
}

bool Button::enabled() const {
  const Program* p = program();
  // A button that belongs to no program yet counts as enabled.
  return p == nullptr || p->commandEnabled(command_);
}

void Button::draw(Canvas& canvas) {
  // The last column is left to the shadow. With width 12 the face is 11 wide, and a title of 4
  // starts at (11 - 4) / 2 = 3.
  int faceWidth = width() - 1;
  std::uint8_t attr = !enabled()  ? colors::buttonDisabled
                      : focused() ? colors::buttonFocused
                      : isDefault() ? colors::buttonDefault
                                    : colors::button;
  canvas.fill({0, 0, faceWidth, 1}, ' ', attr);
  int len = hotTextLength(title_);
  canvas.hotText((faceWidth - len) / 2, 0, title_, attr,
                 enabled() ? colors::buttonHot : colors::buttonDisabled);
  canvas.put(faceWidth, 0, shadowRight, colors::buttonShadow);
  // Starts at column 1, so the shadow looks shifted to the right of the face.
  for (int x = 1; x <= faceWidth; ++x) canvas.put(x, 1, shadowBottom, colors::buttonShadow);
}

void Button::press() {
  Program* p = program();
  if (p == nullptr || !enabled()) return;
  p->putEvent(Event::commandEvent(command_, this));
}

void Button::handleEvent(Event& event) {
  if (event.type == EventType::MouseDown) {
    // Cleared before press(), so a click on a disabled button is used up too.
    event.clear();
    press();
    return;
  }
  if (event.type != EventType::KeyDown) return;
  char hot = hotLetter(title_);
  // The letter without Alt counts only in the post-process phase, after the focused control has
  // had its chance to take it.
  bool byLetter = hot != 0 && ((event.key == Key::Alt && event.ch == hot) ||
                               (event.key == Key::Char && upperChar(event.ch) == hot &&
                                ownerPhase() == Phase::PostProcess));
  bool byKey = focused() && ownerPhase() == Phase::Focused &&
               (event.key == Key::Enter || (event.key == Key::Char && event.ch == ' '));
  if (byLetter || byKey) {
    event.clear();
    if (byLetter) focus();
    press();
  }
}

}  // namespace qtoss::tui
