// Clusters: a group of items in one control, laid out in columns from top
// to bottom. Arrow keys move between the items, Space presses the one under
// the cursor, a click presses the item clicked, and an item's hot letter
// (with Alt, or alone when the focused control does not take it) focuses
// the cluster and presses the item. CheckBoxes keep one bit per item (item 1
// is bit 0) and a press toggles it; RadioButtons keep the index of the one
// chosen item (moving the cursor chooses too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tui/view.h"

namespace qtoss::tui {

class Cluster : public View {
 public:
  Cluster(Rect bounds, std::vector<std::string> items);

  std::uint32_t value() const { return value_; }
  // A radio cluster's cursor follows the chosen item.
  void setValue(std::uint32_t v) {
    value_ = v;
    if (cursorFollowsValue() && v < items_.size()) sel_ = v;
  }
  std::size_t cursorItem() const { return sel_; }
  const std::vector<std::string>& items() const { return items_; }

  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;
  std::optional<Point> cursor() const override;

 protected:
  virtual bool marked(std::size_t item) const = 0;
  virtual void press(std::size_t item) = 0;
  virtual void movedTo(std::size_t item) { (void)item; }
  // The item's box: "[ ]" or "( )", and the mark shown inside it.
  virtual std::string_view icon() const = 0;
  virtual std::uint8_t mark() const = 0;
  virtual bool cursorFollowsValue() const { return false; }

  std::uint32_t value_ = 0;

 private:
  Point itemPos(std::size_t item) const;
  int columnWidth() const;
  std::optional<std::size_t> itemAt(Point local) const;
  void moveSel(std::size_t item);

  std::vector<std::string> items_;
  std::size_t sel_ = 0;
};

class CheckBoxes final : public Cluster {
 public:
  using Cluster::Cluster;
  bool checked(std::size_t item) const { return marked(item); }

 protected:
  bool marked(std::size_t item) const override { return ((value_ >> item) & 1U) != 0; }
  void press(std::size_t item) override { value_ ^= 1U << item; }
  std::string_view icon() const override { return " [ ] "; }
  std::uint8_t mark() const override { return 'X'; }
};

class RadioButtons final : public Cluster {
 public:
  using Cluster::Cluster;

 protected:
  bool marked(std::size_t item) const override { return value_ == item; }
  void press(std::size_t item) override { value_ = static_cast<std::uint32_t>(item); }
  void movedTo(std::size_t item) override { press(item); }
  std::string_view icon() const override { return " ( ) "; }
  std::uint8_t mark() const override { return 0x07; }
  bool cursorFollowsValue() const override { return true; }
};

}  // namespace qtoss::tui
