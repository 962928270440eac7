/*
 * Drives EditorApp from the keyboard as a user would: tests queue keys and check steps on a
 * headless terminal, start() and run() work through them, and files and configuration are compared
 * with what is expected. start() already uses up input, because the about box waits to be closed,
 * so a script needs a key for it. A step queued with then() runs when the script reaches it, on
 * the screen that the keys before it brought up. Screen rows are one more than desktop rows, as
 * the menu bar lies above.
 */
#include "editor/editor_app.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "tui/headless_terminal.h"

namespace qtoss::editor {
namespace {

using tui::Key;

// Lists the root of drive C, so a test can show that a command left no further file there.
std::vector<std::string> filesIn(MemoryDos& dos) {
  std::vector<std::string> names;
  FindState found;
  if (dos.findFirst("C:\\*.*", attr::all, found) == DosCode::Ok) {
    do names.push_back(found.current.name);
    while (dos.findNext(found) == DosCode::Ok);
  }
  return names;
}

class EditorAppTest : public ::testing::Test {
 protected:
  std::string cells(int row, int col, int n) const {
    // n counts screen cells, not bytes: a frame character is one cell but several bytes in UTF-8.
    return cp437ToUtf8(term.screen().text(row, col, n));
  }
  void startAndRun(DosServices& dos) {
    EditorApp app(term, dos);
    app.start();
    app.run();
    // Copied out because app ends with this function; a test that edits the configuration between
    // start() and run() builds its own app.
    config = app.config();
  }

  MemoryDos memory;
  tui::HeadlessTerminal term;
  EditorConfig config;
};

TEST_F(EditorAppTest, AFreshStartShowsTheAboutBoxAndSavesTheDefaults) {
  term.then([&] {
        // The about box, on screen rows 6 to 18 (desktop rows 5 to 17), columns 21 to 58.
        EXPECT_NE(cells(6, 21, 38).find(" Info "), std::string::npos);
        EXPECT_EQ(cells(6 + 2, 21 + 7, 5), "QTOSS");
        // "Version " takes 8 cells and the number 5; a version of another length needs this count
        // changed.
        EXPECT_EQ(cells(6 + 8, 21 + 13, 8 + 5), "Version " QTOSS_VERSION);
      })
      .key(Key::Enter)
      .key(Key::F6)
      .alt('X');
  startAndRun(memory);
  std::string saved = memory.fileText("QTOSS.CFG");
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 12);
  EXPECT_EQ(saved.substr(0, 12), "NAME=SYSOP\r\n");
  EXPECT_EQ(config.global.qwkPath, "C:\\QWK\\");
  EXPECT_EQ(config.global.importBaseId, "1");
  EXPECT_EQ(config.bbs.replyArchiver, ArchiverKind::Zip);
}

TEST_F(EditorAppTest, StartUpReadsQtossCfgFromTheDirectoryNamedByQtoss) {
  ASSERT_EQ(memory.makeDir("C:\\CFG"), DosCode::Ok);
  memory.putFile("C:\\CFG\\QTOSS.CFG", "NAME=Joe\r\nqwkpath=C:\\Q\\\r\n");
  memory.setEnv("QTOSS", "C:\\CFG");
  term.key(Key::Esc).alt('X');
  startAndRun(memory);
  EXPECT_EQ(config.global.sysopName, "Joe");
  EXPECT_EQ(config.global.qwkPath, "C:\\Q\\");  // a key in any case, as qtoss reads it
  // Present, so the values only a missing file sets are not set.
  EXPECT_EQ(config.global.repPath, "");
  EXPECT_EQ(memory.currentDir(), "C:\\CFG");
}

TEST_F(EditorAppTest, AltXAfterChangesWritesNothing) {
  memory.putFile("QTOSS.CFG", "NAME=Joe\r\n");
  term.key(Key::Enter).then([&] {}).alt('X');
  EditorApp app(term, memory);
  app.start();
  // start() has used up the Enter, so these edits fall between the about box and Alt-X, which must
  // drop them.
  app.config().global.sysopName = "Changed";
  app.config().bbs.bbsName = "HUB";
  app.run();
  EXPECT_EQ(memory.fileText("QTOSS.CFG"), "NAME=Joe\r\n");
  EXPECT_EQ(filesIn(memory), std::vector<std::string>{"QTOSS.CFG"});
}

TEST_F(EditorAppTest, AFailedSaveShowsTheErrorAndKeepsTheOldFileAndTheEdits) {
  memory.putFile("QTOSS.CFG", "NAME=Joe\r\n");
  FaultyDos dos(memory);
  // The save needs a rename to put the new file in place, so failing it must leave the old one;
  // the listing at the end shows that no half-way file stays behind.
  dos.failNext(FaultyDos::Op::Rename, DosCode::AccessDenied, FaultyDos::forever);
  bool shown = false;
  term.key(Key::Enter).key(Key::F6).then([&] {
    shown = term.shows("Error") && term.shows("QTOSS.CFG: cannot be written") &&
            term.shows("AccessDenied(5)");
  }).key(Key::Enter).alt('X');
  EditorApp app(term, dos);
  app.start();
  app.config().global.sysopName = "Edited";
  app.run();
  EXPECT_TRUE(shown);
  EXPECT_EQ(app.config().global.sysopName, "Edited");
  EXPECT_EQ(memory.fileText("QTOSS.CFG"), "NAME=Joe\r\n");
  EXPECT_EQ(filesIn(memory), std::vector<std::string>{"QTOSS.CFG"});
}

TEST_F(EditorAppTest, LoadWithoutAFileAndABadQtossDirectoryAreShownAndTheEditorGoesOn) {
  memory.setEnv("QTOSS", "C:\\NOWHERE");
  std::vector<bool> seen;
  // start() shows two boxes in turn, the error first; F5 then brings up another for the missing
  // QTOSS.CFG.
  term.then([&] { seen.push_back(term.shows("C:\\NOWHERE") && term.shows("Error")); })
      .key(Key::Enter)  // the error box
      .key(Key::Enter)  // the about box
      .key(Key::F5)
      .then([&] { seen.push_back(term.shows("QTOSS.CFG: cannot be read")); })
      .key(Key::Enter)
      .alt('X');
  startAndRun(memory);
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  // The default set at the start is still there: the failed load did not touch the configuration.
  EXPECT_EQ(config.global.sysopName, "SYSOP");
}

TEST_F(EditorAppTest, MenusAndStatusLineShowTheirTexts) {
  std::vector<std::string> rows;
  term.key(Key::Enter)
      .then([&] { rows.push_back(cells(24, 0, 80)); })
      .key(Key::F10)
      .then([&] { rows.push_back(cells(0, 0, 30)); rows.push_back(cells(2, 0, 30)); })
      .key(Key::Esc)
      .alt('E')
      .then([&] {
        for (int y = 2; y <= 8; ++y) rows.push_back(cells(y, 7, 26));
      })
      .key(Key::Esc)
      .alt('X');
  startAndRun(memory);
  // The status line, the menu bar, one row of Files and seven of Edit make ten; checked first
  // because the lines below index into rows.
  ASSERT_EQ(rows.size(), 10U);
  EXPECT_EQ(rows[0],
            " Alt-X Exit  F4 Confs  F5 Load  F6 Save  F7 Load BBS  F8 Save BBS  F10 Menu     ");
  EXPECT_EQ(rows[1], "  Files  Edit  BBS            ");
  EXPECT_EQ(rows[2], "│ Change Directory        │▒▒▒");
  EXPECT_EQ(rows[3], "│ SysOp             F2 │▒▒");
  EXPECT_EQ(rows[4], "│ Path Definitions  F3 │▒▒");
  EXPECT_EQ(rows[5], "│ Archivers         F9 │▒▒");
  EXPECT_EQ(rows[6], "├──────────────────────┤▒▒");
  EXPECT_EQ(rows[7], "│ Load              F5 │▒▒");
  EXPECT_EQ(rows[8], "│ Save              F6 │▒▒");
}

TEST_F(EditorAppTest, SharedWindowsSitWhereTheyBelong) {
  // The steps call app, so it is built before they are queued. showError returns only when its box
  // is closed, so the checks after it run inside that call.
  EditorApp app(term, memory);
  term.key(Key::Enter)
      .then([&] { app.setBbsNameLabel("HUB"); })
      .then([&] { app.showError(".CFG not found"); })
      .then([&] {
        // Three letters in ten cells: three blanks before, four after.
        EXPECT_EQ(cells(1, 69, 10), "   HUB    ");
        // The box: desktop columns 30 to 49, rows 8 to 14 (screen rows 9 to 15).
        EXPECT_NE(cells(9, 30, 20).find(" Error "), std::string::npos);
        EXPECT_EQ(cells(9 + 2, 30 + 3, 14), ".CFG not found");
        // The text is in row 2 of the box, row 3 is blank, and the button starts in row 4 at
        // column 5.
        EXPECT_EQ(cells(9 + 4, 30 + 5, 9), "   OK    ");
      })
      .key(Key::Enter)
      .alt('X');
  app.start();
  app.run();
  // Without this, a script cut short could pass with its checks never run.
  EXPECT_TRUE(term.scriptDone());
}

TEST(EditorCommandLine, HelpVersionAndUnknownWords) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> code;
    const char* out;
    const char* err;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, "", ""},
      {{"--version"}, 0, "qtosscfg " QTOSS_VERSION "\n", ""},
      {{"--help"}, 0, "Usage: qtosscfg", ""},
      {{"HUB"}, 2, "", "unknown argument \"HUB\""},
  };
  // t.out and t.err are pieces to be found in the output, not all of it, while the code has to
  // match exactly: nullopt, which starts the editor, differs from exit code 0.
  for (const Case& t : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(commandLineOnly(t.args, out, err), t.code);
    EXPECT_NE(out.str().find(t.out), std::string::npos) << out.str();
    EXPECT_NE(err.str().find(t.err), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace qtoss::editor
