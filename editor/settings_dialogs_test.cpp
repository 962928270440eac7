/*
 * Runs the whole editor on a headless terminal with an in-memory DOS and works the settings
 * dialogs as a user would, by menu, shortcut, Tab and hot letter. A test queues its keys and
 * callback steps first; the app then plays them in order, so callbacks both prepare the
 * configuration before a dialog opens and record what is seen while it is open. The final checks
 * read the configuration after the app has ended. Screen positions are sums of the desktop's first
 * row (1), the dialog's corner and the control's place in the dialog.
 */
#include "editor/settings_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/bbs_config.h"
#include "platform/cp437.h"
#include "platform/memory_dos.h"
#include "tui/headless_terminal.h"

namespace qtoss::editor {
namespace {

using tui::Key;
using tui::Point;

class SettingsDialogsTest : public ::testing::Test {
 protected:
  SettingsDialogsTest() { term.key(Key::Enter); }  // closes the about box
  // Appends Alt-X, which ends the app, so everything a test wants played must be queued before
  // this call.
  void run() {
    term.alt('X');
    app.start();
    app.run();
  }
  // Where the focused control of the open dialog sits in it.
  Point focusedAt() {
    // The cast gives null both when nothing is open and when the current view is no group. The
    // point (-1, -1) then matches no control, so a dialog that failed to open shows up as a wrong
    // tab order instead of a crash.
    auto* dialog = dynamic_cast<tui::Group*>(app.desktop().current());
    if (dialog == nullptr || dialog->current() == nullptr) return {-1, -1};
    return dialog->current()->bounds().a;
  }
  bool dialogOpen() { return dynamic_cast<tui::Dialog*>(app.desktop().current()) != nullptr; }
  // n counts screen cells, not bytes of the result: a bullet fills one cell but takes three bytes
  // in UTF-8.
  std::string cells(int row, int col, int n) const {
    return cp437ToUtf8(term.screen().text(row, col, n));
  }

  // The app is constructed from references to dos and term, so both have to be declared before it.
  MemoryDos dos;
  tui::HeadlessTerminal term;
  EditorApp app{term, dos};
};

// Points are the upper left corners of the controls, relative to their dialog. The letters are the
// marked ones of the button titles, so "O~K~" answers to K and "~O~K" to O.
struct DialogCase {
  Command command;
  char menu;        // Alt and this opens its menu
  char item;        // the item's letter there
  Key shortcut;     // Key::None: it has none
  std::vector<Point> tabOrder;
  char okLetter;
  char cancelLetter;  // 0: Cancel has no letter
};

TEST_F(SettingsDialogsTest, EachDialogByMenuAndShortcutInTabOrderAndByHotLetters) {
  // Both ends are included: rows(12, 2, 6) gives the five points from (12, 2) to (12, 6).
  auto rows = [](int x, int from, int to) {
    std::vector<Point> out;
    for (int y = from; y <= to; ++y) out.push_back({x, y});
    return out;
  };
  auto join = [](std::vector<Point> a, const std::vector<Point>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<DialogCase> cases = {
      {cmSysop, 'E', 'O', Key::F2, {{18, 2}, {18, 4}, {18, 6}, {8, 8}, {7, 12}, {30, 12}}, 'K', 'C'},
      {cmPaths, 'E', 'P', Key::F3, {{14, 4}, {14, 6}, {19, 8}, {36, 8}, {14, 2}}, 'O', 0},
      {cmArchivers, 'E', 'A', Key::F9,
       {{14, 2}, {14, 3}, {14, 5}, {14, 6}, {14, 8}, {14, 9}, {14, 11}, {14, 12}, {16, 14},
        {35, 14}},
       'K', 'C'},
      {cmBadMessages, 'B', 'B', Key::None, {{18, 6}, {18, 8}, {10, 10}, {22, 10}, {6, 2}}, 'O', 0},
      {cmOriginLines, 'B', 'O', Key::None,
       join(join(rows(12, 2, 6), rows(12, 8, 12)), {{11, 14}, {56, 14}}), 'K', 'C'},
      {cmOptions, 'B', 'P', Key::None, {{2, 2}, {30, 4}, {7, 8}, {25, 8}, {25, 10}}, 'K', 'C'},
      {cmImportFiles, 'B', 'I', Key::None, join(rows(18, 2, 16), {{5, 15}}), 'K', 0},
      {cmEncryptedMail, 'B', 'E', Key::None, {{2, 2}, {23, 4}, {23, 6}, {15, 8}, {32, 8}}, 'K',
       'C'},
  };
  for (const DialogCase& t : cases) {
    const char* title = "";
    for (const SettingsDialogInfo& info : settingsDialogs)
      if (info.command == t.command) title = info.title;
    // By the menu: the title shows, Tab visits the controls in order and wraps.
    std::vector<Point> seen;
    bool titled = false;
    // The steps capture this turn's locals by reference. That holds because app.run() below plays
    // them before the turn ends.
    term.alt(t.menu).type(std::string(1, t.item)).then([&, title] {
      titled = term.shows(std::string(" ") + title + " ");
      seen.push_back(focusedAt());
    });
    // One Tab for each control gives one position more than there are controls; for the five of
    // Path Definitions that is six, the last being the first control again.
    for (std::size_t i = 0; i < t.tabOrder.size(); ++i)
      term.key(Key::Tab).then([&] { seen.push_back(focusedAt()); });
    // The OK button's letter closes it.
    bool closedByOk = false;
    // Alt is needed with the letter, since the focus may be in a text field that would take a
    // plain letter as input.
    term.alt(t.okLetter).then([&] { closedByOk = !dialogOpen(); });
    // By the shortcut, where there is one, closed by Cancel's letter or Esc.
    bool byShortcut = true;
    bool closedByCancel = false;
    if (t.shortcut != Key::None)
      term.key(t.shortcut).then([&, title] { byShortcut = term.shows(title) && dialogOpen(); });
    else
      term.alt(t.menu).type(std::string(1, t.item));
    // Without a letter on Cancel, or without a Cancel button as in Import, Esc closes the dialog.
    if (t.cancelLetter != 0)
      term.alt(t.cancelLetter);
    else
      term.key(Key::Esc);
    term.then([&] { closedByCancel = !dialogOpen(); });
    SCOPED_TRACE(title);
    term.alt('X');
    app.start();
    app.run();
    EXPECT_TRUE(titled);
    std::vector<Point> expected = t.tabOrder;
    expected.push_back(t.tabOrder.front());
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(closedByOk);
    EXPECT_TRUE(byShortcut);
    EXPECT_TRUE(closedByCancel);
    term.key(Key::Enter);  // the next start's about box
  }
}

TEST_F(SettingsDialogsTest, ALongSysopNameIsShownCutStoredCutByOkAndKeptByCancel) {
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  std::string shown;
  // Set from within the script, just ahead of F2, because the dialog copies the name when it
  // opens.
  term.then([&] { app.config().global.sysopName = thirty; })
      .key(Key::F2)
      .then([&] { shown = cells(1 + 4 + 2, 16 + 18, 27); })
      .key(Key::Esc)
      .then([&] { EXPECT_EQ(app.config().global.sysopName, thirty); })
      .key(Key::F2)
      .key(Key::Enter);
  // By the end the dialog has been opened twice: Esc left all thirty characters in place, then
  // Enter stored the 25 that the field held.
  run();
  EXPECT_EQ(shown, " " + thirty.substr(0, 25) + " ");
  EXPECT_EQ(app.config().global.sysopName, thirty.substr(0, 25));
}

TEST_F(SettingsDialogsTest, ReplyCompressionArjShownAndRarChosen) {
  std::string marks;
  term.then([&] { app.config().bbs.replyArchiver = ArchiverKind::Arj; })
      .alt('B').type("p")
      .then([&] {
        // The radio buttons at dialog column 7, rows 8 to 11: the mark is the third cell.
        for (int y = 0; y < 4; ++y) marks += cells(1 + 5 + 8 + y, 21 + 7 + 2, 1);
      })
      .key(Key::Tab).key(Key::Tab)    // past the check box and the number
      .key(Key::Down).key(Key::Down)  // ARJ -> PAK -> RAR
      .key(Key::Enter);
  run();
  // One character for each button from the top, so the bullet in second place stands for ARJ.
  EXPECT_EQ(marks, " \u2022  ");
  EXPECT_EQ(app.config().bbs.replyArchiver, ArchiverKind::Rar);
  app.config().bbs.bbsName = "HUB";
  EXPECT_NE(bbsConfigText(app.config()).find("OPTION=RAR\r\n"), std::string::npos);
}

TEST_F(SettingsDialogsTest, ImportFieldsAreTakenHoweverTheDialogEnds) {
  // The Tab counts lead to the dialog rows named in the texts: from row 2, three Tabs reach row 5
  // and four more reach row 9. The empty fields between them must leave no entries, and Esc must
  // store the names just as OK does.
  term.then([&] { app.config().bbs.importFiles = {"OLD.TXT"}; })
      .alt('B').type("i")
      .key(Key::Del)                                   // row 2 held OLD.TXT (selected)
      .type("one.txt")
      .key(Key::Tab).key(Key::Tab).key(Key::Tab).type("five.txt")
      .key(Key::Tab).key(Key::Tab).key(Key::Tab).key(Key::Tab).type("nine.txt")
      .key(Key::Esc);
  run();
  EXPECT_EQ(app.config().bbs.importFiles,
            (std::vector<std::string>{"ONE.TXT", "FIVE.TXT", "NINE.TXT"}));
}

TEST_F(SettingsDialogsTest, OptionsCheckBoxesSetUpperCaseAndQwke) {
  bool shown = false;
  term.then([&] { app.config().bbs.upperCaseNames = true; })
      .alt('B').type("p")
      .then([&] {
        // Row 1 + 5 + 2 = 8. The group starts at column 21 + 2 = 23 and its first bracket one cell
        // further, at 24.
        shown = cells(8, 24, 34) == "[X] Convert all names to UPPERCASE" &&
                cells(9, 24, 24) == "[ ] Hub reads QWKE lines";
      })
      .key(Key::Down).type(" ").key(Key::Up).type(" ")
      .key(Key::Enter);
  run();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(app.config().bbs.qwke);
  EXPECT_FALSE(app.config().bbs.upperCaseNames);
}

TEST_F(SettingsDialogsTest, TwentyThousandDuplicatesIsRefusedAndTheDialogStays) {
  bool message = false;
  bool stillOpen = false;
  // Tab moves from the check boxes to the number, whose text is selected on arrival, so typing
  // replaces it. After the refusal it is selected again, and "$1F4" (256 + 240 + 4 = 500) takes
  // the place of 20000.
  term.alt('B').type("p")
      .key(Key::Tab).type("20000")
      .key(Key::Enter)
      .then([&] {
        message = term.shows("\"Duplicate records to keep:\"") &&
                  term.shows("Value not within range 0($0) to 10000($2710)");
      })
      .key(Key::Enter)
      .then([&] { stillOpen = term.shows(" Options ") && dialogOpen(); })
      .type("$1F4")
      .key(Key::Enter);
  run();
  EXPECT_TRUE(message);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(app.config().bbs.maxDupes, 500);
}

// Paths and archiver commands hold host paths: OK keeps them whole, typing
// goes on past the width shown, and one longer than the field's 255 that the
// file gave is not cut either.
TEST_F(SettingsDialogsTest, PathsAndCommandsAreKeptWhole) {
  // The lengths are chosen around the limit of 255: this path has 110 characters and longCommand
  // 84, both wider than their fields on screen, while fromFile has 311 and needs a field made
  // longer for it.
  const std::string longPath = "/srv/bbs/" + std::string(100, 'p') + "/";
  const std::string longCommand = "/usr/local/lib/" + std::string(60, 'c') + "/unzip -o";
  const std::string fromFile = "/opt/" + std::string(300, 'r') + "/rar a";
  const std::string typed = " -x" + std::string(50, 't');
  std::string arjShown, rightOfIt;
  // F3 and F9 are each left with Enter, so every text passes through its field and back, including
  // those that were not touched.
  term.then([&] {
        app.config().global.qwkPath = longPath;
        app.config().global.archivers.zip.unpack = longCommand;
        app.config().global.archivers.rar.pack = fromFile;
      })
      .key(Key::F3).key(Key::Enter)
      .key(Key::F9)
      .key(Key::Tab).key(Key::Tab).key(Key::End).type(typed)
      .then([&] {
        // Row 1 + 2 + 5 = 8 is the ARJ line, and column 10 + 14 = 24 starts its 42 cells. "ARJ a
        // -e -y" and the 53 typed characters make 64, so the field has to scroll.
        arjShown = cells(8, 24, 42);
        rightOfIt = cells(8, 66, 4);
      })
      .key(Key::Enter);
  run();
  EXPECT_EQ(app.config().global.qwkPath, longPath);
  EXPECT_EQ(app.config().global.archivers.zip.unpack, longCommand);
  EXPECT_EQ(app.config().global.archivers.arj.pack, "ARJ a -e -y" + typed);
  EXPECT_EQ(app.config().global.archivers.rar.pack, fromFile);
  // Shown in the field's own width, scrolled to the end of the text.
  EXPECT_NE(arjShown.find(std::string(30, 't')), std::string::npos) << arjShown;
  // The four cells after the field must hold none of the typed letters, which shows that the long
  // text is clipped at the field's edge.
  EXPECT_EQ(rightOfIt.find('t'), std::string::npos) << rightOfIt;
}

}  // namespace
}  // namespace qtoss::editor
