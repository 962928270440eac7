// The services after a run, through the built qtoss and Info-ZIP packets:
// bad messages retossed once the hub's configuration maps their conference,
// and the text files that came in the packet posted to the sysop. Bases are
// read back and checked with qbase.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::runQbase;
using testing::writeWholeFile;

// One hub, HUB1, with a configuration that persists across runs: the test calls qtoss several
// times on the same directory, so each run starts from the bases, log and duplicate records the
// last one left.
class ServicesRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  testing::ScopedTempDir scratch;

  void SetUp() override {
    fs::create_directories(dir.path() / "qwk");
    put("QTOSS.CFG", "NAME=Joe Sysop\r\nQWKPATH=" + path("qwk") + "/\r\n");
    // Conference 12 is deliberately left without a mapping line, so its messages land in the
    // KEEPBAD base. RULES.TXT is listed for import but never put in the packet, so a listed file
    // that is absent must not fail the run.
    put("HUB1.CFG", "BAD=KEEP\r\nKEEPBAD=" + base("BAD") + "\r\nFILEIMPORT=" + base("SYSOP") +
                        "\r\nIMPORT=NEWS.TXT\r\nIMPORT=RULES.TXT\r\n1=" + base("GENERAL") +
                        ",1\r\n");
    put("HUB1.CNF", "2\r\n1 General\r\n12 Twelve\r\n");
  }

  std::string path(const std::string& rel) const { return (dir.path() / rel).string(); }
  // A base id is the format letter, J for JAM, directly followed by the path. Nothing here creates
  // msgs/, so the run has to.
  std::string base(const std::string& name) const { return "J" + path("msgs/" + name); }
  void put(const std::string& rel, std::string_view text) { writeWholeFile(dir.path() / rel, text); }

  void hubPacket() {
    const fs::path staging = scratch.path() / "staging";
    fs::create_directories(staging);
    testing::writePacketFiles(
        staging,
        testing::buildMessagesDat({testing::packetMessage(1, "Hello", {"Hi all"}),
                                   testing::packetMessage(12, "For twelve", {"Only for 12"})}),
        "");
    writeWholeFile(staging / "NEWS.TXT", "Hub news\r\nsecond line\r\n");
    testing::zipPacket(dir.path() / "qwk" / "HUB1.QWK",
                       {staging / "MESSAGES.DAT", staging / "NEWS.TXT"});
    // Each call stages afresh, so a second call builds a packet with the same two messages, which
    // the duplicate check at the end of the test depends on.
    fs::remove_all(staging);
  }

  testing::BinaryResult qtoss(bool import) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string(), "HUB1"};
    if (import) run.args.emplace_back("/I");
    run.workDir = dir.path();
    // Values inherited from the developer's shell must not reach the run.
    run.unsetEnv = {"QTOSS", "RA"};
    run.env = {{"TMPDIR", scratch.path().string()}};
    return testing::runBinary(run);
  }


  // Each message of the base as "subject from to".
  std::vector<std::string> messages(const std::string& baseId) {
    const testing::BinaryResult r = runQbase({"list", baseId, "--json"});
    std::vector<std::string> out;
    // Depends on qbase printing from, to and subject in that order for each message. The lazy gaps
    // keep a match from running on into the next message when the fields are complete.
    static const std::regex fields(
        R"re("from":"([^"]*)".*?"to":"([^"]*)".*?"subject":"([^"]*)")re");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), fields), end; it != end; ++it) {
      out.push_back((*it)[3].str() + " " + (*it)[1].str() + " " + (*it)[2].str());
    }
    return out;
  }

  // Compares whole entries, not substrings, so a caller must give the full text of the line.
  bool logHas(const std::string& line) {
    const std::vector<std::string> log = testing::logTexts(path("QTOSS.LOG"));
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

TEST_F(ServicesRun, BadMessagesFollowTheirConferenceAndTextFilesReachTheSysop) {
  hubPacket();
  testing::BinaryResult r = qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(messages(base("GENERAL")), std::vector<std::string>{"Hello Hub Tester All"});
  EXPECT_EQ(messages(base("BAD")), std::vector<std::string>{"For twelve Hub Tester All"});
  EXPECT_EQ(messages(base("SYSOP")), std::vector<std::string>{"NEWS.TXT QTOSS Joe Sysop"});
  const std::string news = runQbase({"show", base("SYSOP"), "1", "--json"}).out;
  // In this raw string \n is a backslash and an n, the JSON escape; the file's CR LF line ends
  // come back as plain newlines.
  EXPECT_NE(news.find(R"("text":"Hub news\nsecond line\n")"), std::string::npos) << news;
  EXPECT_NE(news.find(R"("attributes":["local","private","sent"])"), std::string::npos) << news;

  // The sysop maps conference 12; the next run, an export here, moves it.
  put("HUB1.CFG", readWholeFile(dir.path() / "HUB1.CFG") + "12=" + base("TWELVE") + ",1\r\n");
  r = qtoss(false);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(messages(base("TWELVE")), std::vector<std::string>{"For twelve Hub Tester All"});
  // An empty list shows that the message was moved, not copied.
  EXPECT_EQ(messages(base("BAD")), std::vector<std::string>{});
  EXPECT_TRUE(logHas("Retossed bad message to Twelve"));
  const std::string moved = runQbase({"show", base("TWELVE"), "1", "--json"}).out;
  EXPECT_NE(moved.find(R"("text":"Only for 12\n---\n")"), std::string::npos) << moved;
  // BAD is checked too, because a message has just been taken out of it.
  for (const char* name : {"BAD", "TWELVE", "SYSOP"}) {
    EXPECT_EQ(runQbase({"check", base(name)}).exitCode, 0) << name;
  }

  // The hub sends the packet again: nothing is stored twice.
  hubPacket();
  r = qtoss(true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(messages(base("TWELVE")).size(), 1u);
  EXPECT_EQ(messages(base("GENERAL")).size(), 1u);
  // Both messages count as dupes, 1 + 1 = 2, including the one that reached TWELVE by way of BAD:
  // a retossed message must still be recognised when its packet returns.
  EXPECT_TRUE(logHas("Total imported: 0, Dupes: 2, Bad: 0"));
}

}  // namespace
}  // namespace qtoss
