// Import runs killed anywhere: after each run to the end, every message of
// every packet is stored, at most one twice per kill, every base checks
// clean and the packets are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "msgbase/squish/squish_base.h"
#include "platform/posix_dos.h"
#include "tests/e2e/kill_schedule.h"

namespace qtoss::kill {
namespace {

// The schedule over the site's bases, whatever their format.
void killImportsAnywhere(testing::QtossSite& site, std::mt19937& rng, long kills, unsigned seed,
                         int perPacket = static_cast<int>(envNumber("QTOSS_KILL_MESSAGES", 3000))) {
  // A duplicate history shorter than a packet: a re-run must not rely on it
  // to skip what the killed run stored.
  site.writeConfig("MAXDUPES=" + std::to_string(perPacket / 3) + "\r\n");
  std::set<std::string> expected;
  long killed = 0, missed = 0;
  std::uniform_int_distribution<int> killsThisPacket(1, 2);
  for (int round = 0; killed + missed < kills; ++round) {
    const auto messages =
        testing::markedMessages("I" + std::to_string(round), perPacket, conferenceCount, rng);
    for (const auto& m : messages) expected.insert(m.subject);
    site.dropPacket("HUB.QWK", messages);
    std::string history;
    for (int k = killsThisPacket(rng); k > 0 && killed + missed < kills; --k) {
      const std::uint64_t stored = site.indexedMessages();
      const std::uint64_t left = expected.size() > stored ? expected.size() - stored : 1;
      const KillPoint point = choosePoint(rng, left, killed + missed, kills);
      const bool landed = runAndKill(site, true, point, [&] { return site.indexedMessages(); });
      (landed ? killed : missed) += 1;
      history += " [" + point.describe() + (landed ? ", killed" : ", ended first") + " at " +
                 std::to_string(site.indexedMessages()) + " stored]";
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", packet " + std::to_string(round) + ":" +
                 history);
    const testing::BinaryResult r = site.qtoss(true);
    ASSERT_EQ(r.exitCode, 0) << r.err << site.logTail();

    const std::map<std::string, int> stored = site.storedSubjects();
    std::vector<std::string> lost;
    long doubled = 0;
    for (const std::string& s : expected) {
      const auto it = stored.find(s);
      if (it == stored.end()) {
        lost.push_back(s);
      } else {
        doubled += it->second - 1;
      }
    }
    EXPECT_EQ(stored.size(), expected.size()) << "stored subjects no packet carried";
    ASSERT_TRUE(lost.empty()) << lost.size() << " lost, the first " << lost.front();
    ASSERT_LE(doubled, killed) << "duplicates after " << killed << " kills";
    EXPECT_TRUE(site.qwkFiles().empty());
    expectBasesCheckClean(site);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(killed, 0) << "no kill landed: every run ended before its point";
}

TEST_F(KillTest, ImportKilledAnywhereLosesNothingAndDoublesAtMostOnePerKill) {
  killImportsAnywhere(site, rng, kills, seed);
}

// The same into Squish bases, made beforehand without a message limit so
// that every message stays.
TEST_F(KillTest, ImportIntoSquishKilledAnywhereLosesNothing) {
  site.setBaseType('S');
  std::filesystem::create_directories(site.baseDir());
  PosixDos dos;
  SharedFiles files(dos);
  for (int c = 1; c <= conferenceCount; ++c) {
    squish::SquishBase base(files);
    base.setBasePath(site.baseId(c).substr(1));
    ASSERT_EQ(base.createBase(0, 0), DosCode::Ok);
  }
  killImportsAnywhere(site, rng, kills, seed);
}

// The same into *.MSG directories, which the run makes: each message is
// built in a file of its own and renamed to its number, so a kill leaves at
// most one unfinished file per directory, which no later run may take for a
// message.
TEST_F(KillTest, ImportIntoFidoKilledAnywhereLosesNothing) {
  site.setBaseType('F');
  killImportsAnywhere(site, rng, kills, seed);
}

// The same into the boards of one Hudson base, which the run makes. The
// base holds fewer than 65535 messages and 65280 text blocks, so the
// packets are smaller the more kills there are.
TEST_F(KillTest, ImportIntoHudsonKilledAnywhereLosesNothing) {
  site.setBaseType('H');
  const long perPacket = std::min<long>(envNumber("QTOSS_KILL_MESSAGES", 3000),
                                        std::max<long>(100, 30000 / std::max<long>(kills, 1)));
  killImportsAnywhere(site, rng, kills, seed, static_cast<int>(perPacket));
}

}  // namespace
}  // namespace qtoss::kill
