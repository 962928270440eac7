/*
 * Works out where a view stands in its tree of owners, and lets a group pass focus and events
 * among its children. Views climb their owner links to find the root, test or take focus, and
 * convert coordinates. A group keeps one current child, and setCurrent() tells the old and new
 * child of a change. A handler that clears an event ends its dispatch, so later children do not
 * see it.
 */
#include "tui/view.h"

#include <algorithm>

#include "tui/program.h"

namespace qtoss::tui {

Program* View::program() const {
  const View* v = this;
  while (v->owner_ != nullptr) v = v->owner_;
  return dynamic_cast<Program*>(const_cast<View*>(v));
}

bool View::focused() const {
  const View* v = this;
  // A view without an owner counts as focused, since the loop has nothing to check.
  while (v->owner_ != nullptr) {
    if (v->owner_->current() != v) return false;
    v = v->owner_;
  }
  return true;
}

void View::focus(FocusBy by) {
  View* v = this;
  while (v->owner_ != nullptr) {
    v->owner_->setCurrent(v, by);
    v = v->owner_;
  }
}

Point View::toScreen(Point local) const {
  // Adds one origin per level: local (1,0) in a view at (2,2), in a group at (10,3), in a root at
  // (0,1), gives (13,6).
  Point p = local + bounds_.a;
  for (const View* o = owner_; o != nullptr; o = o->owner_) p = p + o->bounds_.a;
  return p;
}

Phase View::ownerPhase() const { return owner_ != nullptr ? owner_->phase() : Phase::Focused; }

void Group::attach(View& child) {
  child.owner_ = this;
  children_.push_back(&child);
  // selectable is read only here, so a child that sets it after insertion needs focus() to become
  // current.
  if (child.selectable && current_ == nullptr) setCurrent(&child);
}

std::unique_ptr<View> Group::remove(View& child) {
  auto it = std::find(children_.begin(), children_.end(), &child);
  if (it == children_.end()) return nullptr;
  if (current_ == &child) {
    child.focusChanged(false, FocusBy::Keyboard);
    // Cleared first, so that setCurrent() below does not notify the removed child a second time.
    current_ = nullptr;
  }
  children_.erase(it);
  child.owner_ = nullptr;
  if (current_ == nullptr) {
    // The topmost selectable child takes the focus.
    for (auto r = children_.rbegin(); r != children_.rend(); ++r)
      if ((*r)->selectable && (*r)->visible) {
        setCurrent(*r);
        break;
      }
  }
  auto own = std::find_if(owned_.begin(), owned_.end(),
                          [&](const std::unique_ptr<View>& p) { return p.get() == &child; });
  // A borrowed child has been taken out by now too; null only means there is no ownership to hand
  // back.
  if (own == owned_.end()) return nullptr;
  std::unique_ptr<View> out = std::move(*own);
  owned_.erase(own);
  return out;
}

void Group::setCurrent(View* child, FocusBy by) {
  if (child == current_) return;
  View* old = current_;
  // Changed before the notifications, so both handlers already see the new current child.
  current_ = child;
  if (old != nullptr) old->focusChanged(false, by);
  if (child != nullptr) child->focusChanged(true, by);
}

bool Group::focusNext(bool forward) {
  if (children_.empty()) return false;
  auto n = static_cast<long>(children_.size());
  long start = 0;
  auto it = std::find(children_.begin(), children_.end(), current_);
  if (it != children_.end()) start = it - children_.begin();
  for (long step = 1; step <= n; ++step) {
    // Adding n keeps the index from going negative: back from 0 of 3 gives -1, then 2. The last
    // step returns to the start.
    long i = ((forward ? start + step : start - step) % n + n) % n;
    View* v = children_[static_cast<std::size_t>(i)];
    if (v->selectable && v->visible) {
      setCurrent(v, FocusBy::Keyboard);
      return true;
    }
  }
  return false;
}

void Group::draw(Canvas& canvas) {
  drawBackground(canvas);
  for (View* child : children_) {
    if (!child->visible) continue;
    Canvas c = canvas.sub(child->bounds());
    child->draw(c);
  }
}

void Group::handleEvent(Event& event) {
  if (event.type == EventType::Nothing) return;
  if (event.type == EventType::Broadcast) {
    // Loops over a copy, because a handler may insert or remove children.
    for (View* child : std::vector<View*>(children_)) {
      child->handleEvent(event);
      if (event.type == EventType::Nothing) return;
    }
    return;
  }
  if (event.isMouse()) {
    Point local = toLocal(event.where);
    for (auto r = children_.rbegin(); r != children_.rend(); ++r) {
      View* child = *r;
      if (!child->visible || !child->bounds().contains(local)) continue;
      if (event.type == EventType::MouseDown && child->selectable)
        setCurrent(child, FocusBy::Mouse);
      child->handleEvent(event);
      // Views underneath get nothing, even when this child leaves the event uncleared.
      return;
    }
    return;
  }
  // Keys and commands: three phases.
  std::vector<View*> order(children_);
  phase_ = Phase::PreProcess;
  for (View* child : order) {
    // The current child is skipped here and in the post-process loop, as it gets the event in its
    // own phase.
    if (child->preProcess && child != current_ && child->visible) child->handleEvent(event);
    if (event.type == EventType::Nothing) break;
  }
  if (event.type != EventType::Nothing && current_ != nullptr) {
    phase_ = Phase::Focused;
    current_->handleEvent(event);
  }
  if (event.type != EventType::Nothing) {
    phase_ = Phase::PostProcess;
    for (View* child : order) {
      if (child->postProcess && child != current_ && child->visible) child->handleEvent(event);
      if (event.type == EventType::Nothing) break;
    }
  }
  phase_ = Phase::Focused;
}

bool Group::valid(Command command) {
  // Stops at the first refusal, so later children are not asked.
  return std::all_of(children_.begin(), children_.end(),
                     [&](View* child) { return child->valid(command); });
}

std::optional<Point> Group::cursor() const {
  if (current_ == nullptr || !current_->visible) return std::nullopt;
  auto c = current_->cursor();
  if (!c) return std::nullopt;
  return *c + current_->bounds().a;
}

}  // namespace qtoss::tui
