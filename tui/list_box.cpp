/*
 * Keeps a list of texts and a scroll bar in step, in both directions. The bar's value is the index
 * of the focused item, not of the top row. User actions on the bar go through userSet, whose
 * callback calls focusItem, and focusItem writes the index back with setParams. As setParams makes
 * no callback, the exchange ends there. The list points to the bar and the bar's callback points
 * to the list, so neither may be used after the other is gone; a null bar is allowed.
 */
#include "tui/list_box.h"

#include <algorithm>

#include "tui/program.h"

namespace qtoss::tui {

namespace {
constexpr std::uint8_t arrowUp = 0x1E;
constexpr std::uint8_t arrowDown = 0x1F;
constexpr std::uint8_t track = 0xB1;
constexpr std::uint8_t thumb = 0xFE;
constexpr int wheelStep = 3;
}  // namespace

// ---- ScrollBar -------------------------------------------------------------

ScrollBar::ScrollBar(Rect bounds) : View(bounds) {}

void ScrollBar::setParams(int value, int minimum, int maximum, int pageStep) {
  min_ = minimum;
  // std::clamp needs its lower bound to be no greater than the upper one.
  max_ = std::max(minimum, maximum);
  page_ = std::max(1, pageStep);
  value_ = std::clamp(value, min_, max_);
}

void ScrollBar::setValue(int value) { value_ = std::clamp(value, min_, max_); }

// Compares after clamping, so an arrow pressed at the end of the range causes no callback. The
// value is stored before the call because the callback may set this bar's parameters again.
void ScrollBar::userSet(int value) {
  int v = std::clamp(value, min_, max_);
  if (v == value_) return;
  value_ = v;
  if (onChange) onChange(value_);
}

// Maps the value to a row between the two arrows, rounding down. With height 10 and range 0 to 14
// there are 8 track rows, and value 7 gives 1 + 7 * 7 / 14 = 4. The early return also avoids a
// division by zero when the range holds one value.
int ScrollBar::thumbRow() const {
  int trackRows = height() - 2;
  if (trackRows <= 1 || max_ == min_) return 1;
  return 1 + (value_ - min_) * (trackRows - 1) / (max_ - min_);
}

// Maps a row back to a value, adding half the divisor to round to the nearest. With height 10 and
// range 0 to 14, row 2 gives r = 1 and (14 + 3) / 7 = 2. Rows outside the track count as its ends,
// so a drag may leave the bar.
int ScrollBar::valueAtRow(int row) const {
  int trackRows = height() - 2;
  if (trackRows <= 1) return min_;
  int r = std::clamp(row - 1, 0, trackRows - 1);
  return min_ + (r * (max_ - min_) + (trackRows - 1) / 2) / (trackRows - 1);
}

void ScrollBar::draw(Canvas& canvas) {
  canvas.fill(extent(), track, colors::scrollBar);
  canvas.put(0, 0, arrowUp, colors::scrollBar);
  canvas.put(0, height() - 1, arrowDown, colors::scrollBar);
  canvas.put(0, thumbRow(), thumb, colors::scrollBar);
}

void ScrollBar::handleEvent(Event& event) {
  Program* p = program();
  switch (event.type) {
    case EventType::MouseDown: {
      int row = toLocal(event.where).y;
      if (row <= 0)
        userSet(value_ - 1);
      else if (row >= height() - 1)
        userSet(value_ + 1);
      else if (row < thumbRow())
        userSet(value_ - page_);
      else if (row > thumbRow())
        userSet(value_ + page_);
      else if (p != nullptr) {
        dragging_ = true;
        // Capture brings later mouse events here even when they fall outside the bar. Without a
        // program there is none, so no drag starts.
        p->captureMouse(this);
      }
      break;
    }
    case EventType::MouseMove:
      if (dragging_) userSet(valueAtRow(toLocal(event.where).y));
      break;
    case EventType::MouseUp:
      if (dragging_) {
        userSet(valueAtRow(toLocal(event.where).y));
        dragging_ = false;
        if (p != nullptr) p->captureMouse(nullptr);
      }
      break;
    case EventType::WheelUp: userSet(value_ - wheelStep); break;
    case EventType::WheelDown: userSet(value_ + wheelStep); break;
    default: return;
  }
  event.clear();
}

// ---- ListBox ---------------------------------------------------------------

ListBox::ListBox(Rect bounds, ScrollBar* scrollBar) : View(bounds), scrollBar_(scrollBar) {
  selectable = true;
  if (scrollBar_ != nullptr) scrollBar_->onChange = [this](int v) {
    focusItem(static_cast<std::size_t>(std::max(0, v)));
  };
  updateScrollBar();
}

void ListBox::setItems(std::vector<std::string> items) {
  items_ = std::move(items);
  focused_ = 0;
  top_ = 0;
  updateScrollBar();
}

void ListBox::updateScrollBar() {
  if (scrollBar_ == nullptr) return;
  int last = items_.empty() ? 0 : static_cast<int>(items_.size()) - 1;
  scrollBar_->setParams(static_cast<int>(focused_), 0, last, std::max(1, height() - 1));
}

// Accepts an index past the end and takes the last item instead. The list scrolls just far enough
// to show the item: with 5 rows and top_ at 0, item 7 sets top_ to 3 and stands in the last row.
// The empty case must return first, or size() - 1 would wrap.
void ListBox::focusItem(std::size_t item) {
  if (items_.empty()) return;
  focused_ = std::min(item, items_.size() - 1);
  auto rows = static_cast<std::size_t>(std::max(1, height()));
  if (focused_ < top_) top_ = focused_;
  if (focused_ >= top_ + rows) top_ = focused_ - rows + 1;
  updateScrollBar();
}

void ListBox::draw(Canvas& canvas) {
  canvas.fill(extent(), ' ', colors::list);
  bool isFocused = focused();
  for (int y = 0; y < height(); ++y) {
    std::size_t i = top_ + static_cast<std::size_t>(y);
    if (i >= items_.size()) break;
    std::uint8_t attr = colors::list;
    // Without focus the item keeps a colour of its own, so the choice stays visible.
    if (i == focused_) attr = isFocused ? colors::listFocused : colors::listSelected;
    canvas.fill({0, y, width(), y + 1}, ' ', attr);
    canvas.text(1, y, std::string_view(items_[i]).substr(
                          0, static_cast<std::size_t>(std::max(0, width() - 1))), attr);
  }
}

std::optional<Point> ListBox::cursor() const {
  if (items_.empty()) return Point{1, 0};
  return Point{1, static_cast<int>(focused_ - top_)};
}

void ListBox::handleEvent(Event& event) {
  // An empty list leaves events uncleared, and the computation of last relies on there being an
  // item.
  if (items_.empty()) return;
  auto rows = static_cast<std::size_t>(std::max(1, height()));
  std::size_t last = items_.size() - 1;
  switch (event.type) {
    case EventType::MouseDown: {
      std::size_t i = top_ + static_cast<std::size_t>(std::max(0, toLocal(event.where).y));
      if (i <= last) {
        // The item is focused before the broadcast is posted, so a receiver that asks for
        // focusedItem gets the one clicked.
        focusItem(i);
        if (event.doubleClick)
          if (Program* p = program()) p->putEvent(Event::broadcast(cmListItemSelected, this));
      }
      event.clear();
      return;
    }
    case EventType::WheelUp:
      // The comparison guards the unsigned subtraction: from item 2 a step of 3 goes to 0.
      focusItem(focused_ >= static_cast<std::size_t>(wheelStep) ? focused_ - wheelStep : 0);
      event.clear();
      return;
    case EventType::WheelDown:
      focusItem(focused_ + wheelStep);
      event.clear();
      return;
    case EventType::KeyDown: break;
    default: return;
  }
  // Mouse events were dealt with above whether or not the list has the focus; keys count only for
  // the focused list in its own phase.
  if (!focused() || ownerPhase() != Phase::Focused) return;
  switch (event.key) {
    case Key::Up: focusItem(focused_ > 0 ? focused_ - 1 : 0); break;
    case Key::Down: focusItem(focused_ + 1); break;
    case Key::PgUp: focusItem(focused_ >= rows - 1 ? focused_ - (rows - 1) : 0); break;
    case Key::PgDn: focusItem(focused_ + rows - 1); break;
    case Key::Home: focusItem(0); break;
    case Key::End: focusItem(last); break;
    default: return;
  }
  event.clear();
}

}  // namespace qtoss::tui
