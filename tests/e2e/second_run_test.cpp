// Two qtoss runs on one configuration at once, as two cron lines start them:
// the second waits for the run lock (QTOSS.LCK) or, after LOCKWAIT seconds,
// exits 102 with a line on stderr and in the log. Nothing is stored twice,
// and no packet goes whose mail is not stored.
//
// The first run is stopped (SIGSTOP) in the middle of its packet, so it holds
// the lock for as long as the test needs, then let go on (SIGCONT).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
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
using testing::QtossSite;

constexpr int conferenceCount = 20;
constexpr int perPacket = 3000;

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A line about the run lock: its file or the word.
bool mentionsTheLock(const std::string& text) {
  const std::string t = lowerCase(text);
  return t.find("qtoss.lck") != std::string::npos || t.find("lock") != std::string::npos;
}

class SecondRun : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir;
  QtossSite site{dir.path(), conferenceCount};
  std::mt19937 rng{7};
  std::vector<std::string> expected;

  void drop(const std::string& name, const std::string& tag) {
    const auto messages = testing::markedMessages(tag, perPacket, conferenceCount, rng);
    for (const auto& m : messages) expected.push_back(m.subject);
    site.dropPacket(name, messages);
  }

  // Starts an import and stops it once it has stored some messages; null
  // when it ended before.
  std::unique_ptr<BackgroundBinary> startAndStopAnImport() {
    auto first = std::make_unique<BackgroundBinary>(site.qtossRun(true), site.scratchDir());
    while (first->running() && site.indexedMessages() < perPacket / 10) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!first->stop()) return nullptr;
    return first;
  }

  // Waits up to limit for the run to end by itself; false when it did not.
  static bool endsWithin(BackgroundBinary& run, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (run.running()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Each expected message is stored once, or its packet is still waiting.
  void expectStoredOnceOrWaiting(const std::vector<std::string>& waiting) {
    const std::map<std::string, int> stored = site.storedSubjects();
    int doubled = 0, missing = 0;
    for (const std::string& s : expected) {
      const auto it = stored.find(s);
      if (it == stored.end()) {
        ++missing;
      } else {
        doubled += it->second > 1;
      }
    }
    EXPECT_EQ(doubled, 0) << "messages stored twice";
    if (waiting.empty()) {
      EXPECT_EQ(missing, 0) << "messages lost";
    }
    EXPECT_EQ(site.qwkFiles(), waiting);
  }
};

TEST_F(SecondRun, SecondImportWaitsForTheFirstAndTossesWhatArrivedMeanwhile) {
  site.writeConfig();
  drop("HUB.QWK", "A");
  auto first = startAndStopAnImport();
  ASSERT_TRUE(first) << "the first run ended before it could be stopped";
  // A packet arrives while the first run holds the lock; a second run starts.
  drop("HUB.Q01", "B");
  BackgroundBinary second(site.qtossRun(true), site.scratchDir());
  const std::uint64_t stored = site.indexedMessages();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(second.running()) << "the second run did not wait: " << second.wait().err;
  EXPECT_EQ(site.indexedMessages(), stored) << "the second run stored while the first held the lock";

  first->resume();
  const testing::BinaryResult a = first->wait();
  const testing::BinaryResult b = second.wait();
  EXPECT_EQ(a.exitCode, 0) << "signal " << first->endedBy() << ": " << a.err;
  EXPECT_EQ(b.exitCode, 0) << "signal " << second.endedBy() << ": " << b.err;
  expectStoredOnceOrWaiting({});
}

struct GiveUpCase {
  const char* name;
  bool secondImports;
};

TEST_F(SecondRun, SecondRunGivesUpAfterLockwaitWith102) {
  for (const GiveUpCase& c : {GiveUpCase{"second run imports", true},
                              GiveUpCase{"second run exports", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path());
    expected.clear();
    site.writeConfig("LOCKWAIT=1\r\n");
    ASSERT_TRUE(site.postLocal(1, "Local one", "A local message\n"));
    drop("HUB.QWK", "A");
    auto first = startAndStopAnImport();
    ASSERT_TRUE(first) << "the first run ended before it could be stopped";
    drop("HUB.Q01", "B");
    const std::string logBefore = site.log();
    const std::uint64_t stored = site.indexedMessages();

    BackgroundBinary second(site.qtossRun(c.secondImports), site.scratchDir());
    const bool ended = endsWithin(second, std::chrono::seconds(20));
    EXPECT_TRUE(ended) << "the second run neither got the lock nor gave up";
    if (ended) {  // what it did, before the first run goes on
      EXPECT_EQ(site.indexedMessages(), stored);
      EXPECT_FALSE(fs::exists(site.repDir() / "HUB.REP"));
      const std::string log = site.log();
      ASSERT_GE(log.size(), logBefore.size());
      EXPECT_TRUE(mentionsTheLock(log.substr(logBefore.size())))
          << "no line about the lock in the log: " << log.substr(logBefore.size());
    }
    first->resume();
    const testing::BinaryResult b = second.wait();
    EXPECT_EQ(b.exitCode, 102) << b.err;
    EXPECT_TRUE(mentionsTheLock(b.err)) << "stderr: " << b.err;

    const testing::BinaryResult a = first->wait();
    EXPECT_EQ(a.exitCode, 0) << "signal " << first->endedBy() << ": " << a.err;
    // The packet that arrived during the first run is still there or stored.
    const std::vector<std::string> left = site.qwkFiles();
    if (!left.empty()) {
      EXPECT_EQ(left, std::vector<std::string>{"HUB.Q01"});
      const testing::BinaryResult again = site.qtoss(true);
      EXPECT_EQ(again.exitCode, 0) << again.err;
    }
    expectStoredOnceOrWaiting({});
  }
}

}  // namespace
}  // namespace qtoss
