// Views and groups. A View is a rectangle of the screen that draws itself and
// handles events; a Group is a view made of views, which it owns, draws back
// to front and passes events to:
//   - keys and commands go to the focused child, with the children that ask
//     for them seeing them before (pre-process) or after (post-process) it;
//   - mouse events go to the topmost child under the pointer, which is
//     focused first when it can be;
//   - broadcasts go to every child.
// A child's rectangle is relative to its owner's top-left corner. A handled
// event is cleared, which stops its way through the group.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tui/canvas.h"
#include "tui/event.h"
#include "tui/geometry.h"

namespace qtoss::tui {

class Group;
class Program;

enum class Phase : std::uint8_t { Focused, PreProcess, PostProcess };
enum class FocusBy : std::uint8_t { Keyboard, Mouse };

class View {
 public:
  explicit View(Rect bounds) : bounds_(bounds) {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  virtual ~View() = default;

  Rect bounds() const { return bounds_; }
  void setBounds(Rect r) { bounds_ = r; }
  int width() const { return bounds_.width(); }
  int height() const { return bounds_.height(); }
  // The view's own rectangle, in its own coordinates.
  Rect extent() const { return {0, 0, bounds_.width(), bounds_.height()}; }

  Group* owner() const { return owner_; }
  // The program at the root of the owners; null while not inserted into one.
  Program* program() const;

  virtual void draw(Canvas& canvas) = 0;
  virtual void handleEvent(Event& event) { (void)event; }
  // May the view's dialog end with command? A view that says no tells the
  // user why itself.
  virtual bool valid(Command command) {
    (void)command;
    return true;
  }
  // Where the text cursor is, in view coordinates, while the view is focused.
  virtual std::optional<Point> cursor() const { return std::nullopt; }
  // Told when the view becomes or stops being its owner's focused child.
  virtual void focusChanged(bool focused, FocusBy by) {
    (void)focused;
    (void)by;
  }

  // Focused: the owner's current child, all the way up to the program.
  bool focused() const;
  // Makes the view its owner's current child (and the owners theirs).
  void focus(FocusBy by = FocusBy::Keyboard);

  Point toScreen(Point local) const;
  Point toLocal(Point screen) const { return screen - toScreen({0, 0}); }
  bool mouseInView(Point screen) const { return extent().contains(toLocal(screen)); }

  bool selectable = false;   // can take the focus
  bool preProcess = false;   // sees its group's keys and commands before the focused view
  bool postProcess = false;  // ... and after it
  bool visible = true;

 protected:
  // The phase the owner is dispatching in (Focused when not in a group).
  Phase ownerPhase() const;

 private:
  friend class Group;
  Rect bounds_;
  Group* owner_ = nullptr;
};

class Group : public View {
 public:
  explicit Group(Rect bounds) : View(bounds) {}

  // Adds a child on top of the others; the group owns it. Returns it.
  template <class T>
  T* insert(std::unique_ptr<T> child) {
    T* raw = child.get();
    owned_.push_back(std::move(child));
    attach(*raw);
    return raw;
  }
  // Adds a child the group does not own (a dialog run from a caller's stack).
  void insertBorrowed(View& child) { attach(child); }
  // Takes a child out; returns it when the group owned it.
  std::unique_ptr<View> remove(View& child);

  const std::vector<View*>& children() const { return children_; }
  View* current() const { return current_; }
  void setCurrent(View* child, FocusBy by = FocusBy::Keyboard);
  // Moves the focus to the next (or previous) selectable child in insertion
  // order, wrapping around. False when there is none.
  bool focusNext(bool forward);
  Phase phase() const { return phase_; }

  void draw(Canvas& canvas) override;
  void handleEvent(Event& event) override;
  bool valid(Command command) override;
  std::optional<Point> cursor() const override;

 protected:
  // Drawn before the children.
  virtual void drawBackground(Canvas& canvas) { (void)canvas; }

 private:
  void attach(View& child);

  std::vector<std::unique_ptr<View>> owned_;
  std::vector<View*> children_;  // insertion order: tab order and drawing order
  View* current_ = nullptr;
  Phase phase_ = Phase::Focused;
};

}  // namespace qtoss::tui
