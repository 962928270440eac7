// Choosing a conference's base under the bad-message modes, as the import
// and the retoss ask for it.
#include "tosser/conference_context.h"

#include <gtest/gtest.h>

#include "tosser/import_test_fixture.h"
#include "tosser/run_aborted.h"

namespace qtoss {
namespace {

constexpr const char* general = "JC:\\MSGS\\GENERAL";
constexpr const char* badBase = "JC:\\MSGS\\BAD";

class BaseIdForConferenceTest : public testing::ImportFixture {
 protected:
  void SetUp() override {
    mapConference(1, general);
    mapConference(2, "jc:\\msgs\\lower");
    mapConference(5, "EC:\\EZY\\");
    run.conferenceNames.add(12, "GENERAL");
    run.settings.badBaseId = badBase;
    run.settings.autoJamPath = "C:\\MSGS\\";
  }
};

TEST_F(BaseIdForConferenceTest, ModesAndBaseTypes) {
  struct Case {
    BadMode mode;
    std::uint16_t conference;
    std::string baseId;
    bool badBase;
  };
  const Case cases[] = {
      {BadMode::Keep, 1, general, false},  {BadMode::Ignore, 1, general, false},
      {BadMode::Keep, 2, "jc:\\msgs\\lower", false},
      {BadMode::Keep, 9, badBase, true},   {BadMode::Ignore, 9, "", true},
      {BadMode::Keep, 5, badBase, true},   {BadMode::Ignore, 5, badBase, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + "/" + std::to_string(c.conference));
    run.settings.badMode = c.mode;
    const BaseChoice got = baseIdForConference(run, c.conference);
    EXPECT_EQ(got.baseId, c.baseId);
    EXPECT_EQ(got.badBase, c.badBase);
  }
  EXPECT_EQ(logLines(), (std::vector<std::string>{"Bad Base Type: EC:\\EZY\\",
                                                  "Bad Base Type: EC:\\EZY\\"}));
  EXPECT_EQ(run.conferences.size(), 3u);  // nothing was added
}

// The type check is for a conference's own base: an Ezycom bad base takes
// unmapped conferences without a word, and an Ezycom conference's messages
// with one line, or none when the caller has told it already.
TEST_F(BaseIdForConferenceTest, AnEzycomBadBaseIsNotABadType) {
  const std::string ezyBad = "E0001C:\\EZY\\";
  run.settings.badBaseId = ezyBad;
  run.settings.badMode = BadMode::Keep;
  EXPECT_EQ(baseIdForConference(run, 9).baseId, ezyBad);
  EXPECT_EQ(logLines(), std::vector<std::string>{});
  const BaseChoice five = baseIdForConference(run, 5);
  EXPECT_EQ(five.baseId, ezyBad);
  EXPECT_TRUE(five.badBase);
  EXPECT_EQ(baseIdForConference(run, 5, false).baseId, ezyBad);
  EXPECT_EQ(logLines(), std::vector<std::string>{"Bad Base Type: EC:\\EZY\\"});
}

// Conference 12 is named GENERAL, whose base conference 1 has: its area is
// numbered instead.
TEST_F(BaseIdForConferenceTest, AutoModeMakesTheAreaOnceAndItCountsAsBadOnlyThen) {
  run.settings.badMode = BadMode::Auto;
  const std::string area = "JC:\\MSGS\\GENERA12";
  const BaseChoice first = baseIdForConference(run, 12);
  EXPECT_EQ(first.baseId, area);
  EXPECT_TRUE(first.badBase);
  const BaseChoice again = baseIdForConference(run, 12);
  EXPECT_EQ(again.baseId, area);
  EXPECT_FALSE(again.badBase);
  EXPECT_EQ(mem.fileText("HUB.CFG"), "12=" + area + ",1\r\n");
  EXPECT_EQ(logLines(), std::vector<std::string>{"Created new JAM area " + area});
}

// Automatic names clash with a mapping, the bad base, base files already on
// the disk, an empty name or one another area just took: each gets its own.
TEST_F(BaseIdForConferenceTest, AutomaticAreaNamesAreUnique) {
  run.settings.badMode = BadMode::Auto;
  run.conferenceNames.add(20, "Programming C");
  run.conferenceNames.add(21, "Programming Pascal");
  run.conferenceNames.add(22, "Programming Perl");
  run.conferenceNames.add(23, "(NEW)");
  run.conferenceNames.add(24, "bad");
  run.conferenceNames.add(25, "Existing");
  run.conferenceNames.add(40000, "");
  mem.putFile("C:\\MSGS\\existing.jhr", "someone else's base");
  mapConference(26, "JC:\\MSGS\\PROGRA22");  // what 22 would be numbered
  struct Case {
    std::uint16_t conference;
    std::string area;
  } cases[] = {{20, "PROGRAMM"}, {21, "PROGRA21"}, {22, "PROGRA22_2"}, {23, "23"},
               {24, "BAD24"},    {25, "EXISTI25"}, {40000, "40000"},   {4711, "4711"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conference);
    EXPECT_EQ(baseIdForConference(run, c.conference).baseId, "JC:\\MSGS\\" + c.area);
  }
}

TEST_F(BaseIdForConferenceTest, AConfigurationThatCannotBeAppendedToStopsTheRun) {
  run.settings.badMode = BadMode::Auto;
  faulty.failNextFor(FaultyDos::Op::Open, "HUB.CFG", DosCode::AccessDenied, FaultyDos::forever);
  try {
    (void)baseIdForConference(run, 12);
    FAIL() << "the run went on";
  } catch (const RunAborted& stop) {
    EXPECT_EQ(stop.code(), DosCode::AccessDenied);
    EXPECT_STREQ(stop.what(), "HUB.CFG: cannot append the new conference line (AccessDenied(5))");
  }
}

}  // namespace
}  // namespace qtoss
