/*
 * Checks the date conversions in both directions, mostly with tables of known values, and the
 * texts made from them. Fixed day numbers and Unix seconds pin the absolute scale, while a walk
 * over each day from 1970 to 2100 covers the calendar rules between them. The fixed text layouts
 * are compared with formatDateTime, so the two ways of producing the same text cannot drift apart
 * unnoticed.
 */
#include "msgbase/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace qtoss {
namespace {

// Time fields default to midnight, so cases that concern only the date can leave them out.
DateTimeRec at(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h = 0,
               std::uint16_t mi = 0, std::uint16_t s = 0) {
  DateTimeRec dt;
  dt.year = y;
  dt.month = mo;
  dt.day = d;
  dt.hour = h;
  dt.minute = mi;
  dt.second = s;
  return dt;
}

TEST(DatesTest, JulianDayKnownValues) {
  struct Case {
    std::int32_t y, m, d, jdn;
  };
  // The cases sit on the edges of the March-based arithmetic: the leap day of 2000 and the day
  // after it, a year's last day, and 1 March 1900, which follows 28 February because 1900 is not a
  // leap year.
  const Case cases[] = {
      {1970, 1, 1, 2440588},   {2000, 2, 29, 2451604}, {2000, 3, 1, 2451605},
      {1999, 12, 31, 2451544}, {1900, 3, 1, 2415080},  {2038, 1, 19, 2465443},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(julianDay(c.y, c.m, c.d), c.jdn);
    EXPECT_EQ(julianToDate(c.jdn), (CalendarDate{c.y, c.m, c.d}));
  }
}

// Every day from 1970 to 2100 survives the round trip, and consecutive days
// have consecutive numbers (catches month-length and leap-year slips).
TEST(DatesTest, JulianRoundTripEveryDay) {
  // The start comes from julianDay itself, so this test proves only that the numbers run without
  // gaps; the known values above fix where the scale begins.
  std::int32_t expected = julianDay(1970, 1, 1);
  for (std::int32_t y = 1970; y <= 2100; ++y) {
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const std::int32_t lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (std::int32_t m = 1; m <= 12; ++m) {
      for (std::int32_t d = 1; d <= lengths[m - 1]; ++d) {
        const std::int32_t jdn = julianDay(y, m, d);
        ASSERT_EQ(jdn, expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(julianToDate(jdn), (CalendarDate{y, m, d})) << jdn;
        ++expected;
      }
    }
  }
}

TEST(DatesTest, UnixTime) {
  struct Case {
    DateTimeRec dt;
    std::int32_t secs;
  };
  // These run from zero to 2147483647, the largest value a signed 32-bit count holds. All lie in
  // the range where both directions must agree exactly.
  const Case cases[] = {
      {at(1970, 1, 1), 0},
      {at(2000, 1, 1), 946684800},
      {at(2000, 2, 29, 23, 59, 59), 951868799},
      {at(2038, 1, 19, 3, 14, 7), 2147483647},
      {at(1995, 3, 7, 9, 5, 0), 794567100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secs);
    EXPECT_EQ(dateTimeToUnix(c.dt), c.secs);
    EXPECT_EQ(unixToDateTime(c.secs), c.dt);
  }
}

TEST(DatesTest, DosPackedTime) {
  // 1995-03-07 09:05:30: date (15 << 9) | (3 << 5) | 7, time (9 << 11) | (5 << 5) | 15.
  const std::uint32_t packed = (((15u << 9) | (3u << 5) | 7u) << 16) | (9u << 11) | (5u << 5) | 15u;
  EXPECT_EQ(packDosTime(at(1995, 3, 7, 9, 5, 30)), packed);
  EXPECT_EQ(packDosTime(at(1995, 3, 7, 9, 5, 31)), packed);  // odd seconds round down
  EXPECT_EQ(unpackDosTime(packed), at(1995, 3, 7, 9, 5, 30));
  // The packed value holds an even second, so nothing is lost: 30 more than the 794567100 expected
  // for 09:05:00 above.
  EXPECT_EQ(dosTimeToUnix(packed), 794567130);
  EXPECT_EQ(dosDateText(packed), "03-07-95");
  EXPECT_EQ(dosTimeText(packed), "09:05:30");
  EXPECT_EQ(dosDateText(packDosTime(at(2005, 12, 31, 23, 59, 58))), "12-31-05");
  EXPECT_EQ(dosTimeText(packDosTime(at(2005, 12, 31, 23, 59, 58))), "23:59:58");
  // The upper limit of the format: 2107 - 1980 = 127 fills the seven year bits, and 58 is the last
  // even second of a minute.
  const DateTimeRec latest = at(2107, 12, 31, 23, 59, 58);
  EXPECT_EQ(unpackDosTime(packDosTime(latest)), latest);
}

TEST(DatesTest, FormatDateTime) {
  struct Case {
    DateTimeRec dt;
    std::string pattern;
    std::string expected;
  };
  const DateTimeRec sample = at(1995, 3, 7, 9, 5, 0);
  // Besides ordinary layouts, the cases fix the edges: trailing blanks stay, an empty pattern
  // gives an empty text, and a single Y is no token and is left alone.
  const Case cases[] = {
      {sample, "MM-DD-YY", "03-07-95"},
      {sample, "HH:II", " 9:05"},
      {sample, "DD NNN YY  ", "07 Mar 95  "},
      {sample, "mm/dd/yy", "03/07/95"},  // tokens in any case
      {sample, "hh:ii:ss", " 9:05:00"},
      {sample, "YYYY-MM-DD", "1995-03-07"},  // four-digit year fills YYYY
      {sample, "nnn", "Mar"},
      {sample, "Date: DD", "Date: 07"},  // other characters keep their case
      {sample, "DD DD", "07 DD"},        // only the first occurrence
      {at(2004, 11, 23, 14, 30, 45), "HH:II:SS", "14:30:45"},
      {at(2004, 11, 23), "DD-NNN-YYYY", "23-Nov-2004"},
      {at(2004, 11, 23), "", ""},
      {at(2004, 11, 23), "Y", "Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.pattern + "'");
    EXPECT_EQ(formatDateTime(c.dt, c.pattern), c.expected);
  }
}

// The fixed layouts a base's header read uses give what the patterns give.
TEST(DatesTest, FixedLayoutsMatchTheirPatterns) {
  // The last value has month 123 and hour 100, which do not fit two digits. It takes the slower
  // branch of dateText and clockText, where both must cut the number just as the pattern does.
  for (const DateTimeRec& dt :
       {at(1995, 3, 7, 9, 5, 0), at(2000, 1, 1, 0, 0, 0), at(1999, 12, 31, 23, 59, 58),
        at(2106, 2, 7, 6, 28, 15), at(1970, 1, 1, 10, 7, 0), at(2005, 1, 9, 0, 7, 0),
        at(2000, 123, 5, 100, 7, 0)}) {
    SCOPED_TRACE(formatDateTime(dt, "YYYY-MM-DD HH:II"));
    EXPECT_EQ(dateText(dt), formatDateTime(dt, "MM-DD-YY"));
    EXPECT_EQ(clockText(dt), formatDateTime(dt, "HH:II"));
  }
}

TEST(DatesTest, MonthAbbrev) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(monthAbbrev(m), names[m - 1]);
  // Both neighbours of the valid range and a negative month must give the placeholder instead of
  // indexing outside the name table.
  EXPECT_EQ(monthAbbrev(0), "???");
  EXPECT_EQ(monthAbbrev(13), "???");
  EXPECT_EQ(monthAbbrev(-1), "???");
}

}  // namespace
}  // namespace qtoss
