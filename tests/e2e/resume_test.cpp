// The built qtoss killed with SIGKILL part-way through packets larger than
// its duplicate history (MAXDUPES), then run to the end: every message is
// stored once, at most one twice per kill, because the next run goes on
// after what the killed one handed to posting instead of relying on the
// duplicate keys. The kills are placed by watching the bases' index grow,
// not by time.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/qtoss_site.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundBinary;
using testing::PacketMessage;
using testing::QtossSite;

constexpr int conferenceCount = 4;
constexpr int historyLimit = 100;

class ResumeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    site.writeConfig("MAXDUPES=" + std::to_string(historyLimit) + "\r\n");
    // One message into every conference first, so that no kill lands while a
    // base is being made.
    std::vector<PacketMessage> first;
    for (int c = 1; c <= conferenceCount; ++c) {
      PacketMessage m;
      m.conference = static_cast<std::uint16_t>(c);
      m.subject = "W" + std::to_string(c);
      m.lines = {"Opens conference " + std::to_string(c)};
      first.push_back(m);
    }
    site.dropPacket("HUB.QWK", first);
    const testing::BinaryResult r = site.qtoss(true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // Adds messages of a fresh tag to what the bases must hold.
  std::vector<PacketMessage> packet(const std::string& tag, int count) {
    auto messages = testing::markedMessages(tag, count, conferenceCount, rng);
    for (const auto& m : messages) expected.insert(m.subject);
    return messages;
  }

  // Starts an import and kills it once the bases hold `more` messages more
  // than at the start. False when the run ended first.
  bool importKilledAfter(std::uint64_t more) {
    const std::uint64_t start = site.indexedMessages();
    BackgroundBinary run(site.qtossRun(true), site.scratchDir());
    while (run.running() && site.indexedMessages() < start + more) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    run.signal(SIGKILL);
    run.wait();
    return run.endedBy() == SIGKILL;
  }

  // The import that follows the kills: each expected message stored once,
  // at most `kills` of them twice, the packets and their record gone.
  void expectFinishedWithin(long kills) {
    const testing::BinaryResult r = site.qtoss(true);
    ASSERT_EQ(r.exitCode, 0) << r.err << site.logTail();
    long doubled = 0;
    std::vector<std::string> lost;
    const auto stored = site.storedSubjects();
    for (const std::string& s : expected) {
      const auto it = stored.find(s);
      if (it == stored.end()) {
        lost.push_back(s);
      } else {
        doubled += it->second - 1;
      }
    }
    EXPECT_EQ(stored.size(), expected.size() + conferenceCount);
    ASSERT_TRUE(lost.empty()) << lost.size() << " lost, the first " << lost.front();
    EXPECT_LE(doubled, kills) << site.logTail(30);
    EXPECT_TRUE(site.qwkFiles().empty());
    EXPECT_FALSE(fs::exists(site.configDir() / "HUB.RSM"));
  }

  testing::ScopedTempDir dir;
  QtossSite site{dir.path(), conferenceCount};
  std::mt19937 rng{7};
  std::set<std::string> expected;
};

TEST_F(ResumeRun, KillsAcrossOnePacketCostAtMostOneMessagePerKill) {
  site.dropPacket("HUB.QWK", packet("K", 1500));
  long kills = 0;
  for (std::uint64_t more : {300u, 400u, 400u}) {
    if (!importKilledAfter(more)) break;
    ++kills;
    EXPECT_TRUE(fs::exists(site.configDir() / "HUB.RSM"));
    EXPECT_EQ(site.qwkFiles(), std::vector<std::string>{"HUB.QWK"});
  }
  ASSERT_GT(kills, 0) << "every run ended before its kill";
  expectFinishedWithin(kills);
  EXPECT_NE(site.log().find("Resuming HUB.QWK after "), std::string::npos);
}

// Packets are deleted when the run ends: one tossed whole before the kill is
// still there, and the next run stores none of it again.
TEST_F(ResumeRun, APacketTossedWholeBeforeTheKillIsNotTossedAgain) {
  site.dropPacket("HUB.QWK", packet("A", 800));
  site.dropPacket("HUB.Q01", packet("B", 800));
  ASSERT_TRUE(importKilledAfter(800 + 300)) << "the run ended before its kill";
  EXPECT_EQ(site.qwkFiles(), (std::vector<std::string>{"HUB.Q01", "HUB.QWK"}));
  expectFinishedWithin(1);
  const std::string log = site.log();
  EXPECT_NE(log.find("Resuming HUB.QWK after 800 messages tossed by an earlier run"),
            std::string::npos)
      << site.logTail(30);
  EXPECT_NE(log.find("Resuming HUB.Q01 after "), std::string::npos);
}

}  // namespace
}  // namespace qtoss
