// Export runs killed anywhere: at every kill, a message marked Sent is in
// HUB.REP; after each run to the end, every local message is in HUB.REP
// exactly once, marked Sent, and every base checks clean.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/kill_schedule.h"

namespace qtoss::kill {
namespace {

namespace fs = std::filesystem;
using testing::QtossSite;

// How far an export run has come: its "Exporting Msg" log lines, then the
// REP replaced, then each base whose header file changed (the marking). The
// REP and the marking weigh about as much as the lines, so that kills spread
// over the run land in each phase.
class ExportProgress {
 public:
  ExportProgress(const QtossSite& site, int messages)
      : site_(site),
        messages_(static_cast<std::uint64_t>(messages)),
        repWeight_(messages_ / 4 + 1),
        baseWeight_(messages_ / static_cast<std::uint64_t>(site.conferences()) + 1) {
    std::error_code ec;
    logStart_ = fs::file_size(site.configDir() / "QTOSS.LOG", ec);
    if (ec) logStart_ = 0;
    rep_ = stamp(site.repDir() / "HUB.REP");
    for (int c = 1; c <= site.conferences(); ++c) headers_.push_back(stamp(header(c)));
  }

  std::uint64_t total() const {
    return messages_ + repWeight_ + baseWeight_ * static_cast<std::uint64_t>(site_.conferences());
  }

  std::uint64_t operator()() const {
    std::uint64_t n = 0;
    std::ifstream in(site_.configDir() / "QTOSS.LOG", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(logStart_));
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto at = log.find("Exporting Msg #"); at != std::string::npos;
         at = log.find("Exporting Msg #", at + 1))
      ++n;
    if (stamp(site_.repDir() / "HUB.REP") != rep_) n += repWeight_;
    for (int c = 1; c <= site_.conferences(); ++c) {
      if (stamp(header(c)) != headers_[static_cast<std::size_t>(c - 1)]) n += baseWeight_;
    }
    return n;
  }

 private:
  // Inode and change time, nanoseconds; 0 when missing.
  static std::pair<std::uint64_t, std::uint64_t> stamp(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
  }
  fs::path header(int c) const { return site_.baseDir() / ("C" + std::to_string(c) + ".jhr"); }

  const QtossSite& site_;
  const std::uint64_t messages_, repWeight_, baseWeight_;
  std::uintmax_t logStart_ = 0;
  std::pair<std::uint64_t, std::uint64_t> rep_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> headers_;
};

TEST_F(KillTest, ExportKilledAnywhereSendsEveryLocalMessageExactlyOnce) {
  if (testing::findOnPath("unzip").empty()) GTEST_SKIP() << "Info-ZIP unzip is not installed";
  const int perRound = static_cast<int>(envNumber("QTOSS_KILL_LOCALS", 250));
  site.writeConfig();
  std::map<std::string, int> conferenceOf;
  long killed = 0, missed = 0;
  std::uniform_int_distribution<int> conference(1, conferenceCount);
  std::uniform_int_distribution<int> killsThisRound(1, 2);
  for (int round = 0; killed + missed < kills; ++round) {
    for (int i = 0; i < perRound; ++i) {
      const std::string subject = "L" + std::to_string(round) + "-" + std::to_string(i);
      const int c = conference(rng);
      ASSERT_TRUE(site.postLocal(c, subject, "Local marker " + subject + "\n"));
      conferenceOf[subject] = c;
    }
    std::string history;
    for (int k = killsThisRound(rng); k > 0 && killed + missed < kills; --k) {
      const ExportProgress progress(site, perRound);
      const KillPoint point = choosePoint(rng, progress.total(), killed + missed, kills);
      const bool landed = runAndKill(site, false, point, std::cref(progress));
      (landed ? killed : missed) += 1;
      history += " [" + point.describe() + (landed ? ", killed" : ", ended first") + "]";

      // Whatever the moment: a message marked Sent is in the REP.
      std::set<std::string> inRep;
      for (const auto& e : site.replies()) inRep.insert(e.subject);
      for (int c = 1; c <= conferenceCount; ++c) {
        for (const auto& m : site.messages(c)) {
          EXPECT_TRUE(!m.sent || inRep.count(m.subject)) << m.subject << " Sent but not in HUB.REP"
                                                         << history;
        }
      }
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ":" +
                 history);
    const testing::BinaryResult r = site.qtoss(false);
    ASSERT_EQ(r.exitCode, 0) << r.err << site.logTail();

    std::map<std::string, int> times;
    for (const auto& e : site.replies()) {
      times[e.subject] += 1;
      EXPECT_EQ(e.conference, conferenceOf[e.subject]) << e.subject;
    }
    long wrong = 0;
    std::string first;
    for (const auto& [subject, c] : conferenceOf) {
      if (times[subject] != 1 && wrong++ == 0)
        first = subject + " is in HUB.REP " + std::to_string(times[subject]) + " times";
    }
    ASSERT_EQ(wrong, 0) << wrong << " local messages not in HUB.REP exactly once; " << first;
    EXPECT_EQ(times.size(), conferenceOf.size());
    for (int c = 1; c <= conferenceCount; ++c) {
      for (const auto& m : site.messages(c)) EXPECT_TRUE(m.sent) << m.subject << " not Sent";
    }
    expectBasesCheckClean(site);
    if (HasFailure()) return;
  }
  EXPECT_GT(killed, 0) << "no kill landed: every run ended before its point";
}

}  // namespace
}  // namespace qtoss::kill
