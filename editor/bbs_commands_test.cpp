/*
 * Drives the BBS menu's commands with scripted keystrokes and checks what the sysop sees, what
 * ends up in the configuration and what is left on an in-memory disk. A test first puts its files
 * on the disk and queues keys and screen checks on the terminal; nothing happens until run()
 * builds the editor and plays that script. The screen checks collect their results in order while
 * it plays, so one comparison afterwards covers both the texts and their sequence.
 */
#include "editor/bbs_commands.h"

#include <gtest/gtest.h>

#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "testing/fake_spawner.h"
#include "testing/packet_builder.h"
#include "tui/headless_terminal.h"

namespace qtoss::editor {
namespace {

using tui::Key;

// The editor over MemoryDos in C:\BBS, the hub's packets in C:\QWK\ and a
// PKUNZIP that writes the members a test gives it.
class BbsCommands : public ::testing::Test {
 protected:
  BbsCommands() {
    dos.setEnv("PATH", "C:\\BIN");
    dos.putFile("C:\\BIN\\PKUNZIP.EXE", "");
    (void)dos.makeDir("C:\\QWK");
    (void)dos.makeDir("C:\\BBS");
    EXPECT_EQ(dos.setCurrentDir("C:\\BBS"), DosCode::Ok);
    // The member name is appended straight to the fourth argument, so that must be the target
    // directory with its trailing separator. The list is read when the program is started, which
    // lets a test fill it after construction.
    fake.on("PKUNZIP", [this](const SpawnRequest& r) -> RunResult {
      for (const auto& [name, bytes] : unpacks) dos.putFile(r.args.at(3) + name, bytes);
      return run::ok;
    });
  }
  // Runs the editor (without its start-up) until the script ends.
  void run(DosServices& d) {
    EditorApp app(term, d);
    app.config().global.qwkPath = "C:\\QWK\\";
    app.config().global.workPath = "C:\\WORK\\";
    registerBbsCommands(app, fake);
    app.run();
    // The editor ends with this function, so the tests look at copies of its state.
    config = app.config();
    label = app.bbsNameLabel();
  }
  void run() { run(dos); }
  // Records, when the script reaches this point, whether the screen shows text.
  tui::HeadlessTerminal& see(std::string_view text) {
    // The text is copied into the callback because it runs long after this call, when the view's
    // characters may be gone. A missing text is recorded with a leading "-" rather than failing
    // here, so a test can also expect absence.
    return term.then(
        [this, t = std::string(text)] { seen.push_back(term.shows(t) ? t : "-" + t); });
  }

  MemoryDos dos;
  testing::FakeSpawner fake;
  tui::HeadlessTerminal term;
  std::vector<std::pair<std::string, std::string>> unpacks;
  EditorConfig config;
  std::string label;
  std::vector<std::string> seen;
};

TEST_F(BbsCommands, LoadShowsEachMissingFileAndTakesTheName) {
  dos.putFile("C:\\BBS\\HUB.CFG", "NAME=Joe,Hub Joe\r\n2=J/m/two,1\r\n");
  term.key(Key::F7).type("HUB").key(Key::Enter);
  see(".CNF not found").key(Key::Enter);
  term.key(Key::F7).type("NONE").key(Key::Enter);
  see(".CNF not found").key(Key::Enter);
  // With neither file there are two boxes, one after the other, and each needs its own Enter
  // before the script can go on.
  see(".CFG not found").key(Key::Enter);
  run();
  EXPECT_EQ(seen, (std::vector<std::string>{".CNF not found", ".CNF not found", ".CFG not found"}));
  EXPECT_EQ(config.bbs.bbsName, "NONE");
  EXPECT_TRUE(config.bbs.conferences.empty());
  EXPECT_EQ(config.global.hubSysopName, "Hub Joe");
  EXPECT_EQ(label, "HUB");  // a hub without its .CFG does not change the label
}

TEST_F(BbsCommands, LoadCancelledOrGivenNoNameChangesNothing) {
  dos.putFile("C:\\BBS\\HUB.CFG", "IMPORT=NEWS.TXT\r\n2=J/m/two,1\r\n");
  dos.putFile("C:\\BBS\\HUB.CNF", "1\r\n2 Two\r\n");
  term.key(Key::F7).type("HUB").key(Key::Enter);
  term.key(Key::F7);
  see("BBS Name").key(Key::Esc);
  term.key(Key::F7);
  see("BBS Name").key(Key::Enter);  // OK on the empty field
  // Expected to be absent: had the empty name been loaded, a box about missing files would be
  // showing now.
  see("not found");
  run();
  EXPECT_EQ(seen, (std::vector<std::string>{"BBS Name", "BBS Name", "-not found"}));
  EXPECT_EQ(config.bbs.bbsName, "HUB");
  EXPECT_EQ(config.bbs.importFiles, std::vector<std::string>{"NEWS.TXT"});
  ASSERT_EQ(config.bbs.conferences.size(), 1U);
  EXPECT_EQ(config.bbs.conferences[0].baseId, "J/m/two");
  EXPECT_EQ(config.bbs.conferenceNames.size(), 1U);
  EXPECT_EQ(label, "HUB");
}

// A name that names no file is said and not kept: the next command asks again.
TEST_F(BbsCommands, ARefusedNameIsNotKeptAndTheNextCommandAsksAgain) {
  term.key(Key::F8).type("a/b").key(Key::Enter);
  see("cannot be a BBS name").key(Key::Enter);
  term.key(Key::F8);
  see("BBS Name").key(Key::Esc);
  term.alt('B').type("R").type("c:d").key(Key::Enter);
  see("cannot be a BBS name").key(Key::Enter);
  term.alt('B').type("R");
  see("BBS Name").key(Key::Esc);
  run();
  EXPECT_EQ(seen, (std::vector<std::string>{"cannot be a BBS name", "BBS Name",
                                            "cannot be a BBS name", "BBS Name"}));
  EXPECT_EQ(config.bbs.bbsName, "");
  EXPECT_EQ(label, "");
  // A refused name ends the refresh before any unpacker is started.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BbsCommands, SaveAsksForANameFirstAndCancelWritesNothing) {
  term.key(Key::F8);
  see("BBS Name").key(Key::Esc);
  term.key(Key::F8).type("HUB").key(Key::Enter);
  run();
  EXPECT_EQ(seen, std::vector<std::string>{"BBS Name"});
  // The name a save with an empty BBS name would have produced.
  EXPECT_FALSE(dos.exists("C:\\BBS\\.CFG"));
  EXPECT_EQ(dos.fileText("C:\\BBS\\HUB.CFG"),
            "BAD=AUTO,C:\\MSGS\\\r\nKEEPBAD=JC:\\MSGS\\BAD\r\nMAXDUPES=10000\r\n");
  EXPECT_EQ(label, "HUB");
}

TEST_F(BbsCommands, NewFromTheMenuTakesTheListFromThePacket) {
  dos.putFile("C:\\QWK\\HUB.QWK", "PK");
  // The fake unpacker supplies the conference list, so the packet itself needs no real archive
  // content.
  unpacks = {{"CONTROL.DAT", testing::buildControlDat("HUB", {{1, "General"}, {2, "Tech"}})}};
  term.alt('B').type("N").type("HUB").key(Key::Enter);
  term.key(Key::F4);
  see("Conferences").alt('N');
  // The first Esc leaves the list of names, the second the Conferences dialog beneath it.
  see("General").key(Key::Esc).key(Key::Esc);
  run();
  EXPECT_EQ(seen, (std::vector<std::string>{"Conferences", "General"}));
  EXPECT_EQ(config.bbs.bbsName, "HUB");
  EXPECT_EQ(label, "HUB");
  // The first line is the count of conferences, here 2, followed by a number and name for each.
  EXPECT_EQ(dos.fileText("C:\\BBS\\HUB.CNF"), "2\r\n1 General\r\n2 Tech\r\n");
  EXPECT_FALSE(dos.exists("C:\\BBS\\HUB.CFG"));
}

TEST_F(BbsCommands, ARefreshThatFailsSaysWhyAndKeepsTheNames) {
  dos.putFile("C:\\QWK\\HUB.QWK", "PK");
  dos.putFile("C:\\BBS\\HUB.CNF", "1\r\n9 Kept\r\n");
  term.alt('B').type("R");
  see("BBS Name").key(Key::Esc);  // no name yet: asked; Cancel ends the command
  term.alt('B').type("R").type("HUB").key(Key::Enter);
  // The unpacker reports success but writes nothing, since no members were given, so the failure
  // comes from the absent list.
  see("no conference list").key(Key::Enter);
  run();
  EXPECT_EQ(seen, (std::vector<std::string>{"BBS Name", "no conference list"}));
  // Only the second refresh got as far as unpacking; the cancelled one started nothing.
  EXPECT_EQ(fake.requests().size(), 1U);
  EXPECT_EQ(dos.fileText("C:\\BBS\\HUB.CNF"), "1\r\n9 Kept\r\n");
}

TEST_F(BbsCommands, ASaveThatFailsSaysSoAndTheOldFileStays) {
  dos.putFile("C:\\BBS\\HUB.CFG", "1=J/old,1\r\n");
  FaultyDos faulty(dos);
  // The fault hits the rename, and the old file must come through it unchanged.
  faulty.failNext(FaultyDos::Op::Rename, DosCode::AccessDenied);
  term.key(Key::F8).type("HUB").key(Key::Enter);
  see("HUB.CFG").key(Key::Enter);
  term.key(Key::F8);
  see("BBS Name").key(Key::Esc);  // the name of the failed save was not kept
  run(faulty);
  EXPECT_EQ(seen, (std::vector<std::string>{"HUB.CFG", "BBS Name"}));
  // Read from the disk beneath the faulty layer, which only the editor went through.
  EXPECT_EQ(dos.fileText("C:\\BBS\\HUB.CFG"), "1=J/old,1\r\n");
  EXPECT_EQ(label, "");
}

}  // namespace
}  // namespace qtoss::editor
