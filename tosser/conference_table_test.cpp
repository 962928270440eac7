/*
 * Checks the conference map, the name list and the area names derived from it, each test filling
 * fresh tables and asking them back. The stress is on the edges: repeated and missing numbers, an
 * origin out of range, a full list, and characters a file name cannot hold.
 */
#include "tosser/conference_table.h"

#include <gtest/gtest.h>

namespace qtoss {
namespace {

TEST(ConferenceTable, SortedFirstEntryWinsAndMissingLooksEmpty) {
  ConferenceTable t;
  EXPECT_TRUE(t.addConference("JA", 2, 7, false));
  EXPECT_FALSE(t.addConference("JB", 3, 7, true));
  EXPECT_TRUE(t.addConference("JZ", 1, 65535, true));
  // An entry without a base still has its origin 4, unlike the missing conference 8, which reads
  // as 0.
  EXPECT_TRUE(t.addConference("", 4, 3, false));
  // As signed 16-bit values 40000 and 65535 would be negative and sort before 3.
  EXPECT_TRUE(t.addConference("JM", 5, 40000, false));

  EXPECT_EQ(t.conferenceBaseId(7), "JA");
  EXPECT_EQ(t.conferenceOrigin(7), 2);
  EXPECT_FALSE(t.conferenceLeaveUnsent(7));
  EXPECT_EQ(t.conferenceBaseId(3), "");
  EXPECT_EQ(t.conferenceOrigin(3), 4);
  EXPECT_EQ(t.conferenceBaseId(8), "");
  EXPECT_EQ(t.conferenceOrigin(8), 0);
  EXPECT_FALSE(t.conferenceLeaveUnsent(8));
  EXPECT_TRUE(t.conferenceLeaveUnsent(65535));

  std::vector<std::uint16_t> order;
  for (const ConferenceEntry& e : t.entries()) order.push_back(e.conference);
  EXPECT_EQ(order, (std::vector<std::uint16_t>{3, 7, 40000, 65535}));  // unsigned order
}

TEST(ConferenceTable, OriginPastTheLastLineReadsAsNone) {
  ConferenceTable t;
  // The add succeeds with origin 9; the limit of 5 applies on reading.
  ASSERT_TRUE(t.addConference("JX", maxOriginNumber + 4, 9, false));
  EXPECT_EQ(t.conferenceOrigin(9), 0);
}

TEST(ConferenceNameTable, FirstNameWinsNumberOtherwise) {
  ConferenceNameTable n;
  n.add(5, "Five");
  n.add(5, "Again");
  // 19 characters, of which 15 are kept.
  n.add(6, "A name of twenty ch");
  EXPECT_EQ(n.conferenceName(5), "Five");
  EXPECT_EQ(n.conferenceName(6), "A name of twent");
  EXPECT_EQ(n.conferenceName(4711), "4711");
  // Repeated numbers take up room too, so the three names above count towards the limit.
  for (std::size_t i = n.size(); i < maxConferenceNames; ++i) EXPECT_TRUE(n.add(1, "x"));
  EXPECT_FALSE(n.add(2, "full"));
}

TEST(AutoJamName, Examples) {
  ConferenceNameTable n;
  // The cut to 8 leaves "TECH TAL", so the "(" is already gone and the blank becomes "_".
  n.add(1, "TECH TALK (MODERATED)");
  n.add(2, "(NEW)");
  n.add(3, "Caf\x82");  // CP437 e acute
  n.add(4, "ab(cd)");
  n.add(5, "!#$%&'-@_`");
  n.add(6, "a.b*c?d/");
  n.add(7, "Linux");
  struct Case {
    std::uint16_t conference;
    std::string_view name;
  } cases[] = {
      {1, "TECH_TAL"}, {2, ""},         {3, "CAF_"},     {4, "AB"},
      {5, "!#$%&'-@"}, {6, "A_B_C_D_"}, {7, "LINUX"},    {4711, "4711"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conference);
    EXPECT_EQ(autoJamName(n, c.conference), c.name);
  }
}

}  // namespace
}  // namespace qtoss
