/*
 * Lays out a group of marked items, draws them and turns keys and clicks into presses. The base
 * class owns the cursor item and the layout, while the derived classes decide through press(),
 * marked() and movedTo() what value_ means. Drawing, hit testing and the text cursor share
 * itemPos(), so they agree on where an item is.
 */
#include "tui/cluster.h"

#include <algorithm>

#include "platform/ascii_text.h"

namespace qtoss::tui {

namespace {
constexpr int markColumn = 2;  // inside " [ ] "
constexpr int textColumn = 5;
}  // namespace

Cluster::Cluster(Rect bounds, std::vector<std::string> items)
    : View(bounds), items_(std::move(items)) {
  selectable = true;
  postProcess = true;
}

int Cluster::columnWidth() const {
  int w = 0;
  for (const std::string& item : items_) w = std::max(w, hotTextLength(item));
  // The box's columns, the longest visible text and one blank: a longest text of 5 gives 11.
  return w + textColumn + 1;
}

Point Cluster::itemPos(std::size_t item) const {
  // At least one row, so that a view of no height does not divide by zero. With 3 rows, item 4 is
  // in the second column, second row.
  int rows = std::max(1, height());
  int i = static_cast<int>(item);
  return {(i / rows) * columnWidth(), i % rows};
}

std::optional<std::size_t> Cluster::itemAt(Point local) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Point p = itemPos(i);
    if (local.y == p.y && local.x >= p.x && local.x < p.x + columnWidth()) return i;
  }
  return std::nullopt;
}

void Cluster::draw(Canvas& canvas) {
  canvas.fill(extent(), ' ', colors::cluster);
  bool isFocused = focused();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Point p = itemPos(i);
    std::uint8_t attr = (isFocused && i == sel_) ? colors::clusterFocused : colors::cluster;
    canvas.text(p.x, p.y, icon(), attr);
    if (marked(i)) canvas.put(p.x + markColumn, p.y, mark(), attr);
    canvas.hotText(p.x + textColumn, p.y, items_[i], attr, colors::clusterHot);
  }
}

std::optional<Point> Cluster::cursor() const {
  if (items_.empty()) return std::nullopt;
  Point p = itemPos(sel_);
  return Point{p.x + markColumn, p.y};
}

void Cluster::moveSel(std::size_t item) {
  sel_ = item;
  // This hook makes a radio cluster choose the item moved to; check boxes leave it empty.
  movedTo(item);
}

void Cluster::handleEvent(Event& event) {
  // Past this point there is at least one item, which the remainders by n below rely on.
  if (items_.empty()) return;
  if (event.type == EventType::MouseDown) {
    if (auto i = itemAt(toLocal(event.where))) {
      sel_ = *i;
      press(*i);
    }
    // A click that hits no item is used up as well.
    event.clear();
    return;
  }
  if (event.type != EventType::KeyDown) return;
  if (focused() && ownerPhase() == Phase::Focused) {
    std::size_t n = items_.size();
    auto rows = static_cast<std::size_t>(std::max(1, height()));
    switch (event.key) {
      // Adding n first keeps the unsigned index from going below zero: with 3 items, Up from 0
      // gives 2.
      case Key::Up: moveSel((sel_ + n - 1) % n); event.clear(); return;
      case Key::Down: moveSel((sel_ + 1) % n); event.clear(); return;
      case Key::Left: moveSel(sel_ >= rows ? sel_ - rows : 0); event.clear(); return;
      // Left and Right move one column and stop at the ends: with 3 rows and 7 items, Right from 5
      // would be 8 and becomes 6.
      case Key::Right: moveSel(sel_ + rows < n ? sel_ + rows : n - 1); event.clear(); return;
      case Key::Char:
        if (event.ch == ' ') {
          press(sel_);
          event.clear();
          return;
        }
        break;
      default: break;
    }
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    char hot = hotLetter(items_[i]);
    if (hot == 0) continue;
    bool byAlt = event.key == Key::Alt && event.ch == hot;
    // A plain letter counts only when this cluster has the focus or in the post-process phase,
    // whereas Alt and the letter work in whatever phase the key arrives.
    bool byLetter = event.key == Key::Char && upperChar(event.ch) == hot &&
                    (ownerPhase() == Phase::PostProcess || focused());
    if (byAlt || byLetter) {
      focus();
      sel_ = i;
      press(i);
      event.clear();
      return;
    }
  }
}

}  // namespace qtoss::tui
