/*
 * Runs refreshConferenceNames, refreshConferenceList and newBbs on an in-memory DOS and compares
 * the configuration, the .CNF text and the work path afterwards. The Refresh fixture puts a fake
 * unpacker behind the Runner: a test sets the packet's first bytes with packet() and its contents
 * in unpacks, and during the call the fake writes those contents into the directory it is given.
 * The packet itself is never read by the fake. A last test takes the same path on the host's file
 * system with a real zip.
 */
#include "editor/conference_refresh.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/conference_names.h"
#include "platform/faulty_dos.h"
#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "runner/posix_spawner.h"
#include "testing/fake_spawner.h"
#include "testing/packet_builder.h"
#include "testing/temp_dir.h"

namespace qtoss::editor {
namespace {

using testing::buildControlDat;
using testing::PacketConference;
using Names = std::vector<std::pair<std::uint16_t, std::string>>;

// Flattens the table in its own order, so one EXPECT_EQ compares numbers, names and order
// together.
Names namePairs(const ConferenceNameTable& t) {
  Names out;
  for (const ConferenceName& n : t.entries()) out.emplace_back(n.conference, n.name);
  return out;
}

// A hub HUB in the current directory C:\BBS, its packets in C:\QWK\, the
// work path C:\WORK\ (with a file of the sysop's own in it) and PKUNZIP in
// C:\BIN, which the fake spawner serves: it writes the members it is given
// into its target directory.
class Refresh : public ::testing::Test {
 protected:
  Refresh() {
    dos.setEnv("PATH", "C:\\BIN");
    dos.putFile("C:\\BIN\\PKUNZIP.EXE", "");
    dos.putFile("C:\\WORK\\KEEP.ME", "sysop's");
    (void)dos.makeDir("C:\\QWK");
    (void)dos.makeDir("C:\\BBS");
    EXPECT_EQ(dos.setCurrentDir("C:\\BBS"), DosCode::Ok);
    config.global.qwkPath = "C:\\QWK\\";
    config.global.workPath = "C:\\WORK\\";
    config.bbs.bbsName = "HUB";
    // The mark of an untouched list: a test that still finds {1, "Before"} knows that nothing
    // replaced the names.
    config.bbs.conferenceNames.add(1, "Before");
    // The handler reads unpacks when the program is run, not here, so a test may fill it any time
    // before the call. Each name is joined straight to the fourth argument, which therefore has to
    // end in a separator.
    fake.on("PKUNZIP", [this](const SpawnRequest& r) -> RunResult {
      for (const auto& [name, bytes] : unpacks) dos.putFile(r.args.at(3) + name, bytes);
      return run::ok;
    });
  }
  void packet(std::string_view firstBytes = "PK\x03\x04") {
    dos.putFile("C:\\QWK\\HUB.QWK", firstBytes);
  }
  // Only the sysop's own file is left in the work path.
  void expectWorkPathAsBefore() {
    EXPECT_EQ(dos.list("C:\\WORK"), std::vector<std::string>{"KEEP.ME"});
    EXPECT_EQ(dos.fileText("C:\\WORK\\KEEP.ME"), "sysop's");
  }
  Names names() const { return namePairs(config.bbs.conferenceNames); }

  // Members are built in this order: dos and fake have to stand before runner, which is built from
  // them.
  MemoryDos dos;
  testing::FakeSpawner fake;
  Runner runner{dos, fake};
  EditorConfig config;
  std::vector<std::pair<std::string, std::string>> unpacks;
};

TEST_F(Refresh, AZipPacketsControlDatGivesTheNamesAndTheCnf) {
  packet();
  unpacks = {
      {"MESSAGES.DAT", "x"},
      {"CONTROL.DAT",
       buildControlDat("HUB", {{0, "Main Board"}, {12, " A name past fifteen"}, {300, "Tech"}})}};
  const BbsOutcome r = refreshConferenceList(dos, runner, config);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.messages.empty());
  // The name of conference 12 comes back as 15 characters, its leading space counted and kept, so
  // " A name past fifteen" ends at "fi".
  EXPECT_EQ(names(), (Names{{0, "Main Board"}, {12, " A name past fi"}, {300, "Tech"}}));
  // First the number of conferences, then number, space and name: the two spaces after 12 are the
  // separator and the name's own first character.
  EXPECT_EQ(dos.fileText("C:\\BBS\\HUB.CNF"),
            "3\r\n0 Main Board\r\n12  A name past fi\r\n300 Tech\r\n");
  // The configured unpack command on the packet, into a directory of its own.
  ASSERT_EQ(fake.requests().size(), 1U);
  const SpawnRequest& req = fake.requests()[0];
  EXPECT_EQ(testing::programKey(req.program), "PKUNZIP");
  ASSERT_EQ(req.args.size(), 4U);
  EXPECT_EQ(req.args[0], "-e");
  EXPECT_EQ(req.args[1], "-o");
  EXPECT_EQ(req.args[2], "C:\\QWK\\HUB.QWK");
  EXPECT_EQ(req.args[3].rfind("C:\\WORK\\qtoss-", 0), 0U) << req.args[3];
  EXPECT_EQ(req.output.kind, StreamRedirect::Kind::NullDevice);
  expectWorkPathAsBefore();
}

TEST_F(Refresh, EachFirstByteChoosesItsUnpackCommand) {
  struct Case {
    std::string first;
    std::string program;
  };
  config.global.archivers.arj.unpack = "UNARJ e";
  config.global.archivers.pak.unpack = "UNPAK -e";
  config.global.archivers.rar.unpack = "UNRAR e";
  for (const char* p : {"UNARJ.EXE", "UNPAK.EXE", "UNRAR.EXE"})
    dos.putFile(std::string("C:\\BIN\\") + p, "");
  const Case cases[] = {
      {"\x60\xEA", "UNARJ"}, {"\x1A\x08", "UNPAK"}, {"Rar!", "UNRAR"}, {"PK", "PKUNZIP"}};
  // unpacks stays empty, so no round can yield a CONTROL.DAT; only the program that was started
  // counts, and the outcome is dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    packet(c.first);
    const std::size_t before = fake.requests().size();
    (void)refreshConferenceNames(dos, runner, config);
    ASSERT_EQ(fake.requests().size(), before + 1);
    EXPECT_EQ(testing::programKey(fake.requests().back().program), c.program);
  }
}

TEST_F(Refresh, NoPacketChangesNothingButTheCommandStillWritesTheCnf) {
  const BbsOutcome r = refreshConferenceList(dos, runner, config);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(names(), (Names{{1, "Before"}}));
  EXPECT_EQ(dos.fileText("C:\\BBS\\HUB.CNF"), "1\r\n1 Before\r\n");
}

TEST_F(Refresh, APacketThatGivesNoListIsSaidAndNothingChanges) {
  std::string many = buildControlDat("HUB", {{1, "One"}, {2, "Two"}});
  struct Case {
    std::string first;
    std::vector<std::pair<std::string, std::string>> members;
    std::string said;
  };
  // Each case fails for another reason: no CONTROL.DAT among the members, first bytes that match
  // no archive type, too few conferences, and a file that stops early. In the third the count is
  // written as "4" and read as five, since the file holds the count less one, while only one
  // conference is there.
  const Case cases[] = {
      {"PK", {{"MESSAGES.DAT", "x"}}, "holds no conference list"},
      {"ZZ", {}, "unknown archive type"},
      {"PK", {{"CONTROL.DAT", buildControlDat("HUB", {{1, "One"}}, "4")}}, "announces 5"},
      {"PK", {{"CONTROL.DAT", "Hub\r\nonly three\r\nlines\r\n"}}, "ends before"},
  };
  const EditorConfig before = config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    packet(c.first);
    unpacks = c.members;
    const BbsOutcome r = refreshConferenceList(dos, runner, config);
    EXPECT_FALSE(r.done);
    ASSERT_EQ(r.messages.size(), 1U);
    EXPECT_NE(r.messages[0].find(c.said), std::string::npos) << r.messages[0];
    EXPECT_EQ(config, before);
    // The failed refresh has to stop the command before its write, otherwise the old names would
    // land in a new HUB.CNF.
    EXPECT_FALSE(dos.exists("C:\\BBS\\HUB.CNF"));
    expectWorkPathAsBefore();
  }
}

TEST_F(Refresh, AListPastTheTablesRoomGivesTheFirst1024) {
  std::vector<PacketConference> confs;
  // Numbers 0 to 1099 under the names C0 to C1099: 76 more than the table takes, so the last one
  // kept is C1023.
  for (int i = 0; i < 1100; ++i)
    confs.push_back({static_cast<std::uint16_t>(i), "C" + std::to_string(i)});
  packet();
  unpacks = {{"CONTROL.DAT", buildControlDat("HUB", confs)}};
  const BbsOutcome r = refreshConferenceNames(dos, runner, config);
  EXPECT_TRUE(r.done);
  ASSERT_EQ(r.messages.size(), 1U);
  EXPECT_NE(r.messages[0].find("first 1024"), std::string::npos);
  EXPECT_EQ(config.bbs.conferenceNames.size(), 1024U);
  EXPECT_EQ(names().back().second, "C1023");
}

TEST_F(Refresh, AnEmptyWorkPathUsesTheTemporaryDirectory) {
  config.global.workPath.clear();
  dos.setEnv("TMPDIR", "C:\\TMP");
  (void)dos.makeDir("C:\\TMP");
  packet();
  unpacks = {{"CONTROL.DAT", buildControlDat("HUB", {{4, "Four"}})}};
  EXPECT_TRUE(refreshConferenceNames(dos, runner, config).done);
  EXPECT_EQ(names(), (Names{{4, "Four"}}));
  EXPECT_EQ(fake.requests().at(0).args.at(3).rfind("C:\\TMP\\qtoss-", 0), 0U);
  EXPECT_TRUE(dos.list("C:\\TMP").empty());
}

TEST_F(Refresh, ACnfThatCannotBeWrittenKeepsTheOldNames) {
  packet();
  unpacks = {{"CONTROL.DAT", buildControlDat("HUB", {{4, "Four"}})}};
  // faulty works on top of dos, where the fake writes its members, so the packet is still read and
  // only the rename fails. The message naming HUB.CNF shows that the rename belongs to writing
  // that file.
  FaultyDos faulty(dos);
  faulty.failNext(FaultyDos::Op::Rename, DosCode::AccessDenied);
  Runner faultyRunner{faulty, fake};
  const BbsOutcome r = refreshConferenceList(faulty, faultyRunner, config);
  EXPECT_FALSE(r.done);
  ASSERT_EQ(r.messages.size(), 1U);
  EXPECT_NE(r.messages[0].find("HUB.CNF"), std::string::npos);
  // The packet's list was good, but when the .CNF cannot be written the new names are given up as
  // well, so memory does not run ahead of the file.
  EXPECT_EQ(names(), (Names{{1, "Before"}}));
}

TEST_F(Refresh, NewBbsTakesTheNameAndTheListAndKeepsTheSettingsShown) {
  // Three things of the old hub: the conference list and the kept lines must go, the origin line
  // must stay.
  config.bbs.conferences.push_back({"J/old", 1, 1});
  config.bbs.keptLines.push_back("; old hub");
  config.bbs.originLines[0] = "Shown";
  dos.putFile("C:\\QWK\\NEW.QWK", "PK");
  unpacks = {{"CONTROL.DAT", buildControlDat("NEW", {{7, "Seven"}})}};
  BbsOutcome r = newBbs(dos, runner, "NEW", config);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(config.bbs.bbsName, "NEW");
  EXPECT_TRUE(config.bbs.conferences.empty());
  EXPECT_TRUE(config.bbs.keptLines.empty());
  EXPECT_EQ(config.bbs.originLines[0], "Shown");
  EXPECT_EQ(names(), (Names{{7, "Seven"}}));
  EXPECT_EQ(dos.fileText("C:\\BBS\\NEW.CNF"), "1\r\n7 Seven\r\n");
  EXPECT_FALSE(dos.exists("C:\\BBS\\NEW.CFG"));

  // No packet: the names shown are written for the new hub.
  r = newBbs(dos, runner, "OTHER", config);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(dos.fileText("C:\\BBS\\OTHER.CNF"), "1\r\n7 Seven\r\n");

  // A packet without a list: nothing changes.
  dos.putFile("C:\\QWK\\BAD.QWK", "PK");
  // With nothing to unpack, BAD.QWK yields no CONTROL.DAT. The conference added next would be lost
  // if newBbs emptied the list before the refresh had succeeded.
  unpacks.clear();
  config.bbs.conferences.push_back({"J/kept", 7, 1});
  const EditorConfig before = config;
  EXPECT_FALSE(newBbs(dos, runner, "BAD", config).done);
  EXPECT_EQ(config, before);

  // Cancel (no name): the name goes, nothing else.
  EXPECT_TRUE(newBbs(dos, runner, "", config).done);
  EXPECT_EQ(config.bbs.bbsName, "");
  EXPECT_EQ(config.bbs.conferences, before.bbs.conferences);
}

// A packet made by Info-ZIP, unpacked by the runner's built-in PKUNZIP on
// the host's file system.
TEST(RefreshOnTheHost, InfoZipPacketThroughTheBuiltInUnzip) {
  testing::ScopedTempDir tmp;
  namespace fs = std::filesystem;
  fs::create_directories(tmp.path() / "qwk");
  fs::create_directories(tmp.path() / "work");
  testing::writeWholeFile(tmp.path() / "CONTROL.DAT",
                          buildControlDat("HUB", {{0, "Main"}, {5, "Local Chat"}}));
  testing::writeWholeFile(tmp.path() / "MESSAGES.DAT", std::string(128, ' '));
  testing::zipPacket(tmp.path() / "qwk" / "HUB.QWK",
                     {tmp.path() / "CONTROL.DAT", tmp.path() / "MESSAGES.DAT"});

  // PATH leads nowhere and other variables are empty, so no unpacker installed on the host is
  // found through them and the built-in one has to do the work.
  PosixDos dos([](std::string_view name) -> std::string {
    return name == "PATH" ? "/nonexistent" : std::string();
  });
  PosixSpawner spawner;
  Runner runner(dos, spawner);
  EditorConfig config;
  config.bbs.bbsName = "HUB";
  config.global.qwkPath = (tmp.path() / "qwk").string();  // without its final separator
  config.global.workPath = (tmp.path() / "work").string() + "/";
  const BbsOutcome r = refreshConferenceNames(dos, runner, config);
  EXPECT_TRUE(r.done) << (r.messages.empty() ? "" : r.messages[0]);
  EXPECT_EQ(namePairs(config.bbs.conferenceNames), (Names{{0, "Main"}, {5, "Local Chat"}}));
  EXPECT_TRUE(fs::is_empty(tmp.path() / "work"));
}

}  // namespace
}  // namespace qtoss::editor
