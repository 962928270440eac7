/*
 * Shows fixed text and captions. StaticText wraps its text anew on each draw, so the lines fit the
 * present width, and a line to be centred keeps its mark through wrapping until draw strips it.
 * Label holds a plain pointer to the view it names, takes its colours from that view's focus and
 * hands focus on to it, so the linked view must live as long as the label is used.
 */
#include "tui/label.h"

#include "platform/ascii_text.h"

namespace qtoss::tui {

namespace {
constexpr char centreMark = '\x03';
}

std::vector<std::string> wrapText(std::string_view text, int width) {
  std::vector<std::string> lines;
  auto w = static_cast<std::size_t>(width > 0 ? width : 1);
  std::size_t start = 0;
  // The test includes the size itself, so empty text gives one empty line and text ending in a
  // line break gives a last empty one.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view para = text.substr(start, end == std::string_view::npos ? end : end - start);
    std::string line(para);
    std::erase(line, '\r');
    bool centred = !line.empty() && line[0] == centreMark;
    while (line.size() > w + (centred ? 1 : 0)) {
      // The mark takes a byte but no column, so a centred line may be one byte longer.
      std::size_t limit = w + (centred ? 1 : 0);
      // The search includes index limit, so a word that just fills the width stays whole: with a
      // width of 5, "hello world" is cut at 5 into "hello" and "world". With no usable blank the
      // line is cut at the full width.
      std::size_t cut = line.rfind(' ', limit);
      if (cut == std::string::npos || cut == 0) cut = limit;
      lines.push_back(line.substr(0, cut));
      std::size_t rest = cut;
      while (rest < line.size() && line[rest] == ' ') ++rest;
      // The mark is put back so that the remaining pieces are centred too.
      line = (centred ? std::string(1, centreMark) : std::string()) + line.substr(rest);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

StaticText::StaticText(Rect bounds, std::string text) : View(bounds), text_(std::move(text)) {}

void StaticText::draw(Canvas& canvas) {
  canvas.fill(extent(), ' ', colors::dialog);
  int y = 0;
  for (const std::string& line : wrapText(text_, width())) {
    if (y >= height()) break;
    if (!line.empty() && line[0] == centreMark) {
      std::string_view body = std::string_view(line).substr(1);
      canvas.text((width() - static_cast<int>(body.size())) / 2, y, body, colors::dialog);
    } else {
      canvas.text(0, y, line, colors::dialog);
    }
    ++y;
  }
}

Label::Label(Rect bounds, std::string text, View* link)
    : View(bounds), text_(std::move(text)), link_(link) {
  // The bare hot letter depends on this, as handleEvent takes it only in the PostProcess phase.
  postProcess = true;
}

void Label::draw(Canvas& canvas) {
  bool lit = link_ != nullptr && link_->focused();
  std::uint8_t attr = lit ? colors::labelFocused : colors::label;
  canvas.fill(extent(), ' ', attr);
  canvas.hotText(1, 0, text_, attr, colors::labelHot);
}

void Label::handleEvent(Event& event) {
  if (link_ == nullptr) return;
  if (event.type == EventType::MouseDown) {
    event.clear();
    // A click counts as keyboard focus too, which is what makes an InputLine select its whole
    // text.
    link_->focus(FocusBy::Keyboard);
    return;
  }
  if (event.type != EventType::KeyDown) return;
  char hot = hotLetter(text_);
  if (hot == 0) return;
  if ((event.key == Key::Alt && event.ch == hot) ||
      (event.key == Key::Char && upperChar(event.ch) == hot &&
       ownerPhase() == Phase::PostProcess)) {
    event.clear();
    link_->focus(FocusBy::Keyboard);
  }
}

}  // namespace qtoss::tui
