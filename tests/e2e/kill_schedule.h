// The kill tests' schedule: SIGKILL of the built qtoss at points spread over
// import and export runs of thousands of messages in twenty conferences
// (kill_import_test.cpp, kill_export_test.cpp), each kill followed by runs to
// the end.
//
// The schedule is random from a seed; the kill moments are taken by watching
// the run's progress (index records in the bases, the log's export lines,
// the REP and the bases being marked), now and then with a short seeded
// delay on top to land between the steps. Nothing asserted depends on time.
//
//   QTOSS_KILL_SEED      seed of the schedule (default 1)
//   QTOSS_KILL_COUNT     kills in each direction (default 4)
//   QTOSS_KILL_MESSAGES  messages in each import packet (default 3000)
//   QTOSS_KILL_LOCALS    local messages posted before each export (default 250)
// scripts/kill-soak.sh runs a long schedule.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "testing/qtoss_site.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss::kill {

constexpr int conferenceCount = 20;

inline long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// When to kill a run: once progress() has grown by target over its value at
// the start, and then delayMicros later.
struct KillPoint {
  std::uint64_t target = 0;
  int delayMicros = 0;
  std::string describe() const {
    return "progress +" + std::to_string(target) + ", then " + std::to_string(delayMicros) +
           " us";
  }
};

// Kill number index of count, in a run whose progress goes up by about
// total: a point in the index-th of count equal slices of the run, so a
// schedule covers it from start to end; now and then after the end of the
// counted steps instead. A short delay on top, always at the very start, now
// and then elsewhere, lands between the steps.
inline KillPoint choosePoint(std::mt19937& rng, std::uint64_t total, long index, long count) {
  std::uniform_real_distribution<double> within(0.0, 1.0);
  std::uniform_int_distribution<int> delay(0, 3000);
  std::uniform_int_distribution<int> oneIn8(0, 7);
  KillPoint p;
  const double slice = (static_cast<double>(index) + within(rng)) / static_cast<double>(count);
  p.target = oneIn8(rng) == 0 ? total : static_cast<std::uint64_t>(slice * static_cast<double>(total));
  if (p.target == 0 || p.target == total || oneIn8(rng) < 2) p.delayMicros = delay(rng);
  return p;
}

// Runs qtoss and kills it at the point. True when the kill landed (the run
// had not ended by itself).
inline bool runAndKill(const testing::QtossSite& site, bool import, const KillPoint& point,
                const std::function<std::uint64_t()>& progress) {
  const std::uint64_t start = progress();
  testing::BackgroundBinary run(site.qtossRun(import), site.scratchDir());
  while (run.running() && progress() < start + point.target) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (point.delayMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(point.delayMicros));
  run.signal(SIGKILL);
  run.wait();
  return run.endedBy() == SIGKILL;
}

// Every base there is checks clean (a conference nothing was stored in has
// none; the boards of a Hudson base are checked as one base each).
inline void expectBasesCheckClean(const testing::QtossSite& site) {
  for (int c = 1; c <= site.conferences(); ++c) {
    const std::filesystem::path base = site.baseDir() / ("C" + std::to_string(c));
    if (!std::filesystem::exists(base.string() + ".jhr") &&
        !std::filesystem::exists(base.string() + ".sqd") &&
        !std::filesystem::is_directory(base) &&
        !std::filesystem::exists(site.baseDir() / "msginfo.bbs"))
      continue;
    const testing::BinaryResult r = site.checkBase(c);
    EXPECT_EQ(r.exitCode, 0) << site.baseId(c) << ": " << r.out << r.err;
  }
}

class KillTest : public ::testing::Test {
 protected:
  qtoss::testing::ScopedTempDir dir;
  qtoss::testing::QtossSite site{dir.path(), conferenceCount};
  const unsigned seed = static_cast<unsigned>(envNumber("QTOSS_KILL_SEED", 1));
  const long kills = envNumber("QTOSS_KILL_COUNT", 4);
  std::mt19937 rng{seed};
};

}  // namespace qtoss::kill
