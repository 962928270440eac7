// A hub set up from nothing in qtosscfg, in a real terminal under tmux: New
// BBS and Refresh from the hub's packet (made by Info-ZIP), two conferences
// mapped to JAM bases in Conference Data, the hub and QTOSS.CFG saved, and
// then the built qtoss tosses the packet with that configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/tmux_session.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::packetMessage;

class QtosscfgBbs : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;      // the configuration directory and drive C:
  testing::ScopedTempDir scratch;  // the packet's staging, tmux's socket, TMPDIR

  std::map<std::string, std::string> env() const {
    return {{"QTOSS_DRIVE_C", dir.path().string()},
            {"TMPDIR", scratch.path().string()},
            {"PATH", "/usr/bin:/bin"}};
  }
  testing::BinaryResult run(std::vector<std::string> args) {
    testing::BinaryRun r;
    r.args = std::move(args);
    r.workDir = dir.path();
    r.env = env();
    r.unsetEnv = {"QTOSS", "RA"};
    return testing::runBinary(r);
  }
  std::vector<std::string> subjects(const std::string& baseId) {
    const testing::BinaryResult r =
        run({testing::binaryPath("qbase").string(), "list", baseId, "--json"});
    std::vector<std::string> out;
    static const std::regex subject(R"re("subject":"([^"]*)")re");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), subject), end; it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }
};

TEST_F(QtosscfgBbs, NewRefreshMapSaveThenTheTosserUsesIt) {
  // C:\QWK\HUB.QWK, the editor's default QWK path on drive C.
  const fs::path staging = scratch.path() / "staging";
  fs::create_directories(staging);
  fs::create_directories(dir.path() / "QWK");
  testing::writePacketFiles(
      staging,
      testing::buildMessagesDat({packetMessage(1, "Welcome", {"Hello all"}),
                                 packetMessage(2, "Modems", {"Any 14k4 left?"}),
                                 packetMessage(1, "Second", {"Again"})}),
      testing::buildControlDat("HUB", {{1, "General"}, {2, "Tech Talk"}, {3, "Chat"}}));
  testing::zipPacket(dir.path() / "QWK" / "HUB.QWK",
                     {staging / "MESSAGES.DAT", staging / "CONTROL.DAT"});

  testing::TmuxStart start;
  start.command = {testing::binaryPath("qtosscfg").string()};
  start.workDir = dir.path();
  start.env = env();
  testing::TmuxSession term(scratch.path(), start);
  ASSERT_TRUE(term.waitFor("QTOSS")) << term.screen();
  term.keys({"Enter"});  // the about box
  ASSERT_TRUE(term.waitFor("Alt-X")) << term.screen();

  term.keys({"M-b", "n"});  // BBS, New
  ASSERT_TRUE(term.waitFor("BBS Name")) << term.screen();
  term.type("HUB");
  term.keys({"Enter"});
  ASSERT_TRUE(term.waitForGone("BBS Name")) << term.screen();
  ASSERT_TRUE(term.waitFor("HUB")) << term.screen();  // the BBS name label
  EXPECT_EQ(testing::readWholeFile(dir.path() / "HUB.CNF"),
            "3\r\n1 General\r\n2 Tech Talk\r\n3 Chat\r\n");
  fs::remove(dir.path() / "HUB.CNF");
  term.keys({"M-b", "r"});  // BBS, Refresh Conference List: written again
  ASSERT_TRUE(term.waitForGone("One moment")) << term.screen();

  // Conferences: two new rows, the conference chosen in the name list
  // (reached with Tab from the base id: origin, OK, Cancel, the list).
  term.keys({"F4"});
  ASSERT_TRUE(term.waitFor("Conferences")) << term.screen();
  term.keys({"M-n"});
  ASSERT_TRUE(term.waitFor("Conference Data")) << term.screen();
  term.type("JC:\\MSGS\\GENERAL");
  term.keys({"Tab", "Tab", "Tab", "Tab", "Enter"});
  ASSERT_TRUE(term.waitFor("General          JC:\\MSGS\\GENERAL")) << term.screen();
  term.keys({"M-n"});
  ASSERT_TRUE(term.waitFor("Conference Data")) << term.screen();
  term.type("JC:\\MSGS\\TECH");
  term.keys({"Tab", "Down", "Tab", "Tab", "Tab", "Down", "Enter"});  // origin 2, Tech Talk
  ASSERT_TRUE(term.waitFor("Tech Talk        JC:\\MSGS\\TECH")) << term.screen();
  term.keys({"Enter"});  // Conferences: OK
  ASSERT_TRUE(term.waitForGone("Conferences")) << term.screen();

  term.keys({"F8", "F6"});  // save the hub, then QTOSS.CFG
  ASSERT_TRUE(term.waitForGone("One moment")) << term.screen();
  term.keys({"M-x"});
  ASSERT_EQ(term.waitForExit(), 0) << term.screen();

  const std::string hub = testing::readWholeFile(dir.path() / "HUB.CFG");
  EXPECT_NE(hub.find("\r\n1=JC:\\MSGS\\GENERAL,1\r\n2=JC:\\MSGS\\TECH,2\r\n"), std::string::npos)
      << hub;
  ASSERT_TRUE(fs::exists(dir.path() / "QTOSS.CFG"));
  // Written again by the Refresh (the commands ran one after the other).
  EXPECT_EQ(testing::readWholeFile(dir.path() / "HUB.CNF"),
            "3\r\n1 General\r\n2 Tech Talk\r\n3 Chat\r\n");

  const testing::BinaryResult toss = run({testing::binaryPath("qtoss").string(), "HUB", "/I"});
  ASSERT_EQ(toss.exitCode, 0) << toss.err << testing::readWholeFile(dir.path() / "QTOSS.LOG");
  EXPECT_EQ(subjects("JC:\\MSGS\\GENERAL"), (std::vector<std::string>{"Welcome", "Second"}));
  EXPECT_EQ(subjects("JC:\\MSGS\\TECH"), std::vector<std::string>{"Modems"});
  EXPECT_FALSE(fs::exists(dir.path() / "QWK" / "HUB.QWK"));
}

}  // namespace
}  // namespace qtoss
