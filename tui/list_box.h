// A vertical scroll bar and a one-column list of texts that it scrolls.
// ScrollBar: arrows at both ends, a track with a thumb between them; a click
// on an arrow steps by one, on the track by a page, and dragging the thumb
// sets the value; the wheel steps too. ListBox: Up/Down/PgUp/PgDn/Home/End
// move the focused item, a click focuses the item clicked (a double click
// also broadcasts cmListItemSelected), the wheel moves by three items; the
// scroll bar follows the focused item and moves it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tui/view.h"

namespace qtoss::tui {

class ScrollBar final : public View {
 public:
  explicit ScrollBar(Rect bounds);

  // REQUIRES: minimum <= maximum.
  void setParams(int value, int minimum, int maximum, int pageStep);
  void setValue(int value);
  int value() const { return value_; }
  int maximum() const { return max_; }
  // Called whenever the user changes the value.
  std::function<void(int)> onChange;

  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;

 private:
  int thumbRow() const;
  void userSet(int value);
  int valueAtRow(int row) const;

  int value_ = 0, min_ = 0, max_ = 0, page_ = 1;
  bool dragging_ = false;
};

class ListBox final : public View {
 public:
  ListBox(Rect bounds, ScrollBar* scrollBar);

  void setItems(std::vector<std::string> items);
  const std::vector<std::string>& items() const { return items_; }
  std::size_t focusedItem() const { return focused_; }
  void focusItem(std::size_t item);
  std::size_t topItem() const { return top_; }

  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;
  std::optional<Point> cursor() const override;

 private:
  void updateScrollBar();

  std::vector<std::string> items_;
  std::size_t focused_ = 0;
  std::size_t top_ = 0;
  ScrollBar* scrollBar_;
};

}  // namespace qtoss::tui
