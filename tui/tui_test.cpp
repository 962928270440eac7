#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "tui/button.h"
#include "tui/change_dir_dialog.h"
#include "tui/cluster.h"
#include "tui/headless_terminal.h"
#include "tui/input_line.h"
#include "tui/label.h"
#include "tui/list_box.h"
#include "tui/message_box.h"
#include "tui/program.h"
#include "tui/window.h"
#include "platform/cp437.h"

namespace qtoss::tui {
namespace {

constexpr Command cmProbe = firstApplicationCommand;
constexpr Command cmOther = firstApplicationCommand + 1;

// Records what reaches it and in which phase; optionally consumes keys.
class Probe final : public View {
 public:
  Probe(Rect r, std::string name, std::vector<std::string>& log, bool consume)
      : View(r), name_(std::move(name)), log_(log), consume_(consume) {}
  void draw(Canvas&) override {}
  void handleEvent(Event& e) override {
    if (e.type != EventType::KeyDown) return;
    log_.push_back(name_);
    if (consume_) e.clear();
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool consume_;
};

class TuiTest : public ::testing::Test {
 protected:
  // n cells of a screen row from column col, as UTF-8.
  std::string cells(int row, int col, int n) const {
    return cp437ToUtf8(term.screen().text(row, col, n));
  }
  HeadlessTerminal term;
  Program app{term,
              {{"~F~iles", {{"~O~pen", cmProbe, Key::F3, 0, "F3"}, MenuItem::separator(),
                            {"E~x~it", cmQuit, Key::Alt, 'X', "Alt-X"}}},
               {"~E~dit", {{"~U~ndo", cmOther, Key::None, 0, ""}}}},
              {{"~Alt-X~ Exit", Key::Alt, 'X', cmQuit}, {"~F10~ Menu", Key::F10, 0, cmMenu}}};
};

TEST_F(TuiTest, KeysPassPreProcessThenFocusedThenPostProcess) {
  std::vector<std::string> log;
  Dialog d({0, 0, 40, 10}, "T");
  auto* post = d.insert(std::make_unique<Probe>(Rect{1, 1, 2, 2}, "post", log, false));
  post->postProcess = true;
  auto* focusedView = d.insert(std::make_unique<Probe>(Rect{1, 2, 2, 3}, "focused", log, false));
  focusedView->selectable = true;
  focusedView->focus();
  auto* pre = d.insert(std::make_unique<Probe>(Rect{1, 3, 2, 4}, "pre", log, false));
  pre->preProcess = true;
  term.type("a").then([&] {
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "focused", "post"}));
    log.clear();
  });
  // A consuming focused view stops the key before the post-process views.
  auto* eater = d.insert(std::make_unique<Probe>(Rect{1, 4, 2, 5}, "eater", log, true));
  eater->selectable = true;
  term.then([&] { eater->focus(); }).type("b").then([&] {
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "eater"}));
  });
  EXPECT_EQ(app.execView(d), cmCancel);  // the script ran out
  EXPECT_TRUE(term.scriptDone());
}

TEST_F(TuiTest, ModalRunsReturnTheirCommandAndNest) {
  Dialog outer({0, 0, 40, 12}, "Outer");
  outer.insert(std::make_unique<Button>(Rect{2, 2, 12, 4}, "O~K~", cmOk, buttonFlags::isDefault));
  outer.insert(std::make_unique<Button>(Rect{14, 2, 24, 4}, "~C~ancel", cmCancel));
  Command inner = cmNone;
  // The box opened from inside the outer run takes the events after it: its
  // first Enter presses its default Yes, the next Enter the outer's OK.
  term.then([&] {
        inner = messageBox(app, "Sure?", messageFlags::confirmation | messageFlags::yesButton |
                                             messageFlags::noButton);
      })
      .key(Key::Enter)
      .key(Key::Enter);
  EXPECT_EQ(app.execView(outer), cmOk);
  EXPECT_EQ(inner, cmYes);

  // Esc cancels, and the buttons' hot letters press them from anywhere.
  term.key(Key::Esc);
  EXPECT_EQ(app.execView(outer), cmCancel);
  term.alt('C');
  EXPECT_EQ(app.execView(outer), cmCancel);
  term.type("k");  // the focused button takes no letters, so K reaches O~K~
  EXPECT_EQ(app.execView(outer), cmOk);
}

TEST_F(TuiTest, TabOrderIsInsertionOrderAndLabelsFocusTheirControl) {
  Dialog d({0, 0, 50, 12}, "Tabs");
  auto* first = d.insert(std::make_unique<InputLine>(Rect{12, 2, 30, 3}, 10));
  d.insert(std::make_unique<Label>(Rect{2, 2, 11, 3}, "~F~irst", first));
  auto* second = d.insert(std::make_unique<InputLine>(Rect{12, 4, 30, 5}, 10));
  d.insert(std::make_unique<Label>(Rect{2, 4, 11, 5}, "~S~econd", second));
  auto* ok = d.insert(std::make_unique<Button>(Rect{2, 8, 12, 10}, "O~K~", cmOk));
  std::vector<const View*> seen;
  auto look = [&] { seen.push_back(d.current()); };
  term.then(look).key(Key::Tab).then(look).key(Key::Tab).then(look).key(Key::Tab).then(look)
      .key(Key::ShiftTab).then(look)
      .alt('S').then(look)         // Alt and a label's letter, from a button
      .alt('F').then(look)         // and from an input line, which does not take Alt keys
      .type("s").then(look)        // a plain letter goes into the focused input line
      .click(5, 5).then(look);     // a click on a label (screen row 5 = dialog row 4)
  app.execView(d);
  EXPECT_EQ(seen, (std::vector<const View*>{first, second, ok, first, ok, second, first, first,
                                            second}));
  EXPECT_EQ(first->text(), "s");
}

// One script of keys per case, typed into a 6-character field 8 columns wide
// (6 shown) that starts with the text given.
struct InputCase {
  const char* name;
  const char* start;
  std::vector<Event> keys;
  const char* text;
  std::size_t cursor;
  std::size_t firstShown;
};

TEST_F(TuiTest, InputLineEditing) {
  auto k = [](Key key) { return Event::keyDown(key); };
  auto c = [](char ch) { return Event::character(ch); };
  const std::vector<InputCase> cases = {
      {"typing replaces the selection made by focusing", "old", {c('n'), c('e')}, "ne", 2, 0},
      {"End then typing appends", "ab", {k(Key::End), c('c')}, "abc", 3, 0},
      {"the maximum length stops typing", "", {c('1'), c('2'), c('3'), c('4'), c('5'), c('6'),
                                               c('7')}, "123456", 6, 0},
      {"Home, Del", "abc", {k(Key::Home), k(Key::Del)}, "bc", 0, 0},
      {"Backspace before the cursor", "abc", {k(Key::Left), k(Key::Backspace)}, "ac", 1, 0},
      {"Backspace at the start does nothing", "abc", {k(Key::Home), k(Key::Backspace)}, "abc", 0,
       0},
      {"Shift selection, then delete", "abcd",
       {k(Key::Home), k(Key::ShiftRight), k(Key::ShiftRight), k(Key::Del)}, "cd", 0, 0},
      {"Shift-Home selects back to the start", "abcd", {k(Key::End), k(Key::Left),
                                                         k(Key::ShiftHome), c('x')}, "xd", 1, 0},
      {"Right past the end stays at the end", "ab", {k(Key::End), k(Key::Right)}, "ab", 2, 0},
  };
  for (const InputCase& t : cases) {
    SCOPED_TRACE(t.name);
    Dialog d({0, 0, 30, 8}, "In");
    auto* line = d.insert(std::make_unique<InputLine>(Rect{2, 2, 10, 3}, 6));
    line->setText(t.start);
    line->selectAll();
    for (const Event& e : t.keys) term.event(e);
    app.execView(d);
    EXPECT_EQ(line->text(), t.text);
    EXPECT_EQ(line->cursorPos(), t.cursor);
    EXPECT_EQ(line->firstShown(), t.firstShown);
  }
}

TEST_F(TuiTest, InputLineScrollsWhenTheTextIsWiderThanTheField) {
  Dialog d({0, 0, 40, 8}, "In");
  // 8 columns: an arrow column on each side and 6 characters shown.
  auto* line = d.insert(std::make_unique<InputLine>(Rect{2, 2, 10, 3}, 20));
  line->setText("");
  std::string shown;
  auto fieldText = [&] { return cells(3, 2, 8); };
  term.type("abcdefghij").then([&] {
    EXPECT_EQ(line->firstShown(), 4U);
    EXPECT_EQ(fieldText(), "\u25C4efghij ");  // left arrow: more text before
    EXPECT_EQ(term.cursorAt(), (Point{2 + 1 + 6, 3}));
  });
  term.key(Key::Home).then([&] {
    EXPECT_EQ(line->firstShown(), 0U);
    EXPECT_EQ(fieldText(), " abcdef\u25BA");  // right arrow: more text after
  });
  app.execView(d);
  EXPECT_EQ(line->text(), "abcdefghij");
}

TEST_F(TuiTest, CheckBoxesAndRadioButtonsByKeyboardAndMouse) {
  Dialog d({0, 0, 60, 12}, "Clusters");
  auto* boxes = d.insert(std::make_unique<CheckBoxes>(
      Rect{2, 2, 30, 5}, std::vector<std::string>{"~A~lpha", "~B~eta", "Gamma"}));
  auto* radios = d.insert(std::make_unique<RadioButtons>(
      Rect{32, 2, 50, 6}, std::vector<std::string>{"~Z~IP", "~A~RJ", "~P~AK", "~R~AR"}));
  radios->setValue(1);
  term.type(" ")                          // toggles Alpha (the cursor starts on item 1)
      .key(Key::Down).key(Key::Down).type(" ")  // Gamma
      .type("b")                          // Beta's letter, the cluster being focused
      .click(4, 1 + 3)                    // a click on Beta again (row 3 of the dialog)
      .then([&] { EXPECT_EQ(boxes->value(), 0b101U); })
      .key(Key::Tab).then([&] { EXPECT_EQ(radios->cursorItem(), 1U); })
      .key(Key::Down).then([&] { EXPECT_EQ(radios->value(), 2U); })  // moving chooses
      .alt('R').then([&] { EXPECT_EQ(radios->value(), 3U); })
      .click(32 + 3, 1 + 2);              // ZIP, on the first row
  app.execView(d);
  EXPECT_EQ(boxes->value(), 0b101U);
  EXPECT_TRUE(boxes->checked(0));
  EXPECT_FALSE(boxes->checked(1));
  EXPECT_EQ(radios->value(), 0U);
}

TEST_F(TuiTest, ClustersShowTheirMarks) {
  Dialog d({0, 0, 60, 12}, "Clusters");
  auto* boxes = d.insert(std::make_unique<CheckBoxes>(
      Rect{2, 2, 30, 4}, std::vector<std::string>{"One", "Two"}));
  auto* radios = d.insert(std::make_unique<RadioButtons>(
      Rect{32, 2, 50, 4}, std::vector<std::string>{"Left", "Right"}));
  boxes->setValue(0b10);
  radios->setValue(0);
  term.then([&] {
    EXPECT_EQ(cells(3, 2, 10), " [ ] One  ");
    EXPECT_EQ(cells(4, 2, 10), " [X] Two  ");
    EXPECT_EQ(cells(3, 32, 9), " (\u2022) Left");
    EXPECT_EQ(cells(4, 32, 10), " ( ) Right");
  });
  app.execView(d);
}

TEST_F(TuiTest, ListBoxScrollsByKeysWheelAndScrollBar) {
  Dialog d({0, 0, 40, 14}, "List");
  auto* bar = d.insert(std::make_unique<ScrollBar>(Rect{30, 1, 31, 11}));
  auto* list = d.insert(std::make_unique<ListBox>(Rect{2, 1, 30, 11}, bar));
  std::vector<std::string> items;
  for (int i = 0; i < 50; ++i) items.push_back("item " + std::to_string(i));
  list->setItems(items);
  list->focus();
  auto at = [&](std::size_t focusedItem, std::size_t top) {
    return [=, &list] {
      EXPECT_EQ(list->focusedItem(), focusedItem);
      EXPECT_EQ(list->topItem(), top);
    };
  };
  // The list is 10 rows high; a page is 9 items.
  term.key(Key::Down).key(Key::Down).then(at(2, 0))
      .key(Key::PgDn).then(at(11, 2))
      .key(Key::End).then(at(49, 40))
      .key(Key::Home).then(at(0, 0))
      .wheel(10, 5, true).then(at(3, 0))
      .click(30, 1 + 1 + 9).then(at(4, 0))    // the scroll bar's down arrow
      .click(30, 1 + 1 + 7).then(at(13, 4))   // its track below the thumb: a page
      .then([&] {
        EXPECT_EQ(cells(2, 2, 8), " item 4 ");  // the top row shown
        EXPECT_EQ(bar->value(), 13);
      });
  // Dragging the thumb (track rows 1 to 8 of the bar) to the bottom ends the list.
  term.then([&] { ASSERT_EQ(bar->value(), 13); });
  int thumbRow = 1 + 1 + 1 + 13 * 7 / 49;
  term.mouseDown(30, thumbRow).mouseMove(30, 1 + 1 + 8).mouseUp(30, 1 + 1 + 8)
      .then(at(49, 40))
      .click(5, 1 + 1 + 2).then(at(42, 40));  // a click on the third row shown
  app.execView(d);
}

TEST_F(TuiTest, MenuOpensByF10AltAndClickAndShortcutsWorkClosed) {
  std::vector<Command> got;
  class Recorder final : public View {
   public:
    Recorder(std::vector<Command>& g) : View({0, 0, 1, 1}), got_(g) { selectable = true; }
    void draw(Canvas&) override {}
    void handleEvent(Event& e) override {
      if (e.type == EventType::CommandEvent && e.command >= firstApplicationCommand) {
        got_.push_back(e.command);
        e.clear();
      }
    }

   private:
    std::vector<Command>& got_;
  };
  app.desktop().insert(std::make_unique<Recorder>(got));
  term.key(Key::F10)
      .then([&] {
        EXPECT_TRUE(term.shows("Open"));
        EXPECT_TRUE(term.shows("F3"));
      })
      .key(Key::Enter)                      // the first item of the first menu
      .alt('E').key(Key::Enter)             // Undo
      .key(Key::F3)                         // Open's shortcut with the menu closed
      .click(2, 0).key(Key::Down).key(Key::Esc)  // opened by a click, closed again
      .key(Key::F10).key(Key::Right).type("u")   // Edit by arrow, Undo by its letter
      .then([&] { app.enableCommand(cmProbe, false); })
      .key(Key::F3)                         // a disabled command does nothing
      .key(Key::F10).key(Key::Enter)        // nor can its item be chosen
      .alt('X');
  app.run();
  EXPECT_EQ(got, (std::vector<Command>{cmProbe, cmOther, cmProbe, cmOther}));
}

TEST_F(TuiTest, DialogDrawsFrameTitleAndButtons) {
  Dialog d({10, 3, 40, 10}, "Hello");
  d.insert(std::make_unique<Button>(Rect{2, 3, 12, 5}, "~O~K", cmOk, buttonFlags::isDefault));
  term.then([&] {
    std::string top = term.row(1 + 3);
    EXPECT_NE(top.find("\u2554"), std::string::npos);  // a double frame while focused
    EXPECT_NE(top.find(" Hello "), std::string::npos);
    EXPECT_NE(term.row(1 + 3 + 3).find("   OK    \u2584"), std::string::npos);
  });
  app.execView(d);
  app.redraw();
  EXPECT_FALSE(term.shows("Hello"));  // closed: the desktop shows again
}

TEST_F(TuiTest, ChangeDirectoryGoesIntoAndOutOfDirectories) {
  MemoryDos dos;
  ASSERT_EQ(dos.makeDir("C:\\BBS"), DosCode::Ok);
  ASSERT_EQ(dos.makeDir("C:\\BBS\\CFG"), DosCode::Ok);
  ASSERT_EQ(dos.makeDir("C:\\BBS\\MSGS"), DosCode::Ok);
  dos.putFile("C:\\BBS\\QTOSS.CFG", "");
  ASSERT_EQ(dos.setCurrentDir("C:\\BBS"), DosCode::Ok);
  std::vector<std::string> entries;
  std::string typed;
  ChangeDirDialog* dialog = nullptr;
  auto look = [&] {
    dialog = dynamic_cast<ChangeDirDialog*>(app.desktop().current());
    ASSERT_NE(dialog, nullptr);
    entries = dialog->entries();
    typed = dialog->directory();
  };
  term.then(look)
      .then([&] {
        EXPECT_EQ(entries, (std::vector<std::string>{"..", "CFG", "MSGS"}));  // no files
        EXPECT_EQ(typed, "C:\\BBS");
      })
      .alt('T').key(Key::Down).key(Key::Enter)  // into CFG
      .then(look)
      .then([&] {
        EXPECT_EQ(typed, "C:\\BBS\\CFG");
        EXPECT_EQ(entries, (std::vector<std::string>{".."}));
      })
      .alt('R').then(look).then([&] { EXPECT_EQ(typed, "C:\\BBS"); })
      .alt('N').type("C:\\NOWHERE").key(Key::Enter)   // refused: the dialog stays
      .then([&] { EXPECT_TRUE(term.shows("Invalid directory")); })
      .key(Key::Enter)
      .type("C:\\BBS\\MSGS").key(Key::Enter);
  EXPECT_EQ(changeDirectory(app, dos), cmOk);
  EXPECT_EQ(dos.currentDir(), "C:\\BBS\\MSGS");
}

TEST_F(TuiTest, AMovableWindowFollowsItsTitleRowAndTheCloseControlCancels) {
  Dialog movable({10, 5, 40, 12}, "Move");
  // Screen row 6 is the title row (desktop row 5); column 20 is on the title.
  term.mouseDown(20, 6).mouseMove(25, 8).mouseUp(24, 9)
      .then([&] { EXPECT_EQ(movable.bounds(), (Rect{14, 8, 44, 15})); })
      .mouseDown(14 + 3, 1 + 8);  // the close control, at columns 2 to 4 of the title row
  EXPECT_EQ(app.execView(movable), cmCancel);
  EXPECT_TRUE(term.scriptDone());

  Dialog fixed({10, 5, 40, 12}, "Fixed", windowFlags::close);
  term.mouseDown(20, 6).mouseMove(25, 8).mouseUp(25, 8).key(Key::Esc);
  app.execView(fixed);
  EXPECT_EQ(fixed.bounds(), (Rect{10, 5, 40, 12}));
}

}  // namespace
}  // namespace qtoss::tui
