/*
 * Converts between calendar dates, day numbers, Unix seconds and DOS packed times, and turns them
 * into text. DateTimeRec is the meeting point: packed and Unix values are unpacked into it, and
 * the text functions read its fields. Unix conversions go through the day number, which reduces
 * month lengths and leap years to integer arithmetic in julianDay and julianToDate. Fields are not
 * checked for being real dates, so the text functions must cope with values such as month 0 or
 * 123.
 */
#include "msgbase/dates.h"

#include <array>

#include "msgbase/text.h"
#include "platform/dos_services.h"

namespace qtoss {
namespace {

constexpr std::int32_t secondsPerDay = 86400;
constexpr std::int32_t julianBase = 1721119;  // day number of 0000-03-01 in this arithmetic

// v as exactly width digits: zeros in front, or its first width digits.
std::string digits(std::int32_t v, std::size_t width, char fill = '0') {
  return padLeft(intToText(v), fill, width);
}

bool twoDigits(std::int32_t v) { return v >= 0 && v <= 99; }

// Two digits of v (0 to 99) at at; below 10 the first is lead.
void putTwo(char* at, std::int32_t v, char lead) {
  at[0] = v < 10 ? lead : static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

std::int32_t julianDay(std::int32_t year, std::int32_t month, std::int32_t day) {
  std::int32_t m = 0;
  std::int32_t c = 0;
  // Years are counted from March, so a leap day is the last day of its year and shifts no later
  // month. January and February therefore belong to the year before: 2000-02-29 becomes month 11
  // of 1999.
  if (month > 2) {
    m = month - 3;
    c = year;
  } else {
    m = month + 9;
    c = year - 1;
  }
  // The terms are days in whole centuries, in whole years, and in the months since March; (153 * m
  // + 2) / 5 gives 0, 31, 61 for March, April, May. For 2000-02-29: 693960 + 36159 + 337 + 29 +
  // 1721119 = 2451604.
  return (146097 * (c / 100)) / 4 + (1461 * (c % 100)) / 4 + (153 * m + 2) / 5 + day + julianBase;
}

CalendarDate julianToDate(std::int32_t jdn) {
  // Undoes julianDay in quarter days, so the divisions by 146097 and 1461 stay whole. For 2451604,
  // j is 2921939, century 19, t 146099, y 99 and d 366, the last day of a March-based year.
  const std::int32_t j = 4 * (jdn - julianBase) - 1;
  const std::int32_t century = j / 146097;
  const std::int32_t t = ((j % 146097) / 4) * 4 + 3;
  std::int32_t y = t / 1461;
  const std::int32_t d = ((t % 1461) + 4) / 4;
  const std::int32_t m = (5 * d - 3) / 153;
  CalendarDate out;
  out.day = ((5 * d - 3) % 153 + 5) / 5;
  // Months 10 and 11 of the March-based year are January and February of the next calendar year.
  // In the example m is 11, giving February, and y goes from 99 to 100, so the year is 2000.
  if (m < 10) {
    out.month = m + 3;
  } else {
    out.month = m - 9;
    ++y;
  }
  out.year = 100 * century + y;
  return out;
}

DateTimeRec unixToDateTime(std::int32_t secs) {
  // For example 951868799 is 11016 days and 86399 seconds: day number 2451604, 2000-02-29, at
  // 23:59:59.
  const CalendarDate date = julianToDate(secs / secondsPerDay + unixEpochJulianDay);
  DateTimeRec dt;
  dt.year = static_cast<std::uint16_t>(date.year);
  dt.month = static_cast<std::uint16_t>(date.month);
  dt.day = static_cast<std::uint16_t>(date.day);
  dt.hour = static_cast<std::uint16_t>((secs % secondsPerDay) / 3600);
  dt.minute = static_cast<std::uint16_t>((secs % 3600) / 60);
  dt.second = static_cast<std::uint16_t>(secs % 60);
  return dt;
}

std::int32_t dateTimeToUnix(const DateTimeRec& dt) {
  // Worked out in 64 bits so that dates past 2038 wrap as a 32-bit count
  // instead of overflowing.
  const std::int64_t days = julianDay(dt.year, dt.month, dt.day) - unixEpochJulianDay;
  const std::int64_t secs = days * secondsPerDay + dt.hour * 3600 + dt.minute * 60 + dt.second;
  // 2106-02-07 06:28:15 is 4294967295 seconds, which comes out as -1.
  return static_cast<std::int32_t>(secs);
}

std::uint32_t packDosTime(const DateTimeRec& dt) {
  // The year has seven bits, so only 1980 to 2107 survive packing. The masks keep an oversized
  // field from spilling into its neighbour.
  const std::uint32_t date = ((static_cast<std::uint32_t>(dt.year - 1980) & 0x7Fu) << 9) |
                             ((dt.month & 0x0Fu) << 5) | (dt.day & 0x1Fu);
  const std::uint32_t time =
      ((dt.hour & 0x1Fu) << 11) | ((dt.minute & 0x3Fu) << 5) | ((dt.second / 2u) & 0x1Fu);
  return (date << 16) | time;
}

DateTimeRec unpackDosTime(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFFu;
  DateTimeRec dt;
  // No mask is needed: after the shift by 16 only the seven year bits lie above bit 8. A packed 0
  // gives month 0 and day 0, which dateText shows as 00-00-80.
  dt.year = static_cast<std::uint16_t>(1980 + (date >> 9));
  dt.month = static_cast<std::uint16_t>((date >> 5) & 0x0Fu);
  dt.day = static_cast<std::uint16_t>(date & 0x1Fu);
  dt.hour = static_cast<std::uint16_t>(time >> 11);
  dt.minute = static_cast<std::uint16_t>((time >> 5) & 0x3Fu);
  dt.second = static_cast<std::uint16_t>((time & 0x1Fu) * 2);
  return dt;
}

std::uint32_t dosNow(DosServices& dos) {
  const LocalTime now = dos.now();
  DateTimeRec dt;
  dt.year = now.year;
  dt.month = now.month;
  dt.day = now.day;
  dt.hour = now.hour;
  dt.minute = now.minute;
  dt.second = now.second;  // the packing halves it, which rounds down to even
  return packDosTime(dt);
}

std::int32_t dosTimeToUnix(std::uint32_t packed) { return dateTimeToUnix(unpackDosTime(packed)); }

std::string dateText(const DateTimeRec& dt) {
  const std::int32_t year = dt.year % 100;
  // putTwo is right only for 0 to 99. Larger values go through digits, which keeps the first two
  // digits, so month 123 prints as 12.
  if (!twoDigits(dt.month) || !twoDigits(dt.day) || !twoDigits(year)) {
    return digits(dt.month, 2) + "-" + digits(dt.day, 2) + "-" + digits(year, 2);
  }
  std::string text = "MM-DD-YY";
  putTwo(&text[0], dt.month, '0');
  putTwo(&text[3], dt.day, '0');
  putTwo(&text[6], year, '0');
  return text;
}

std::string clockText(const DateTimeRec& dt) {
  if (!twoDigits(dt.hour) || !twoDigits(dt.minute)) {
    return digits(dt.hour, 2, ' ') + ":" + digits(dt.minute, 2);
  }
  std::string text = "HH:MM";
  putTwo(&text[0], dt.hour, ' ');
  putTwo(&text[3], dt.minute, '0');
  return text;
}

std::string dosDateText(std::uint32_t packed) { return dateText(unpackDosTime(packed)); }

std::string dosTimeText(std::uint32_t packed) {
  const DateTimeRec dt = unpackDosTime(packed);
  // A packed time's fields are below 64: always two digits.
  std::string text = "HH:MM:SS";
  putTwo(&text[0], dt.hour, '0');
  putTwo(&text[3], dt.minute, '0');
  putTwo(&text[6], dt.second, '0');
  return text;
}

std::string formatDateTime(const DateTimeRec& dt, std::string_view pattern) {
  std::string result(pattern);
  const std::string upper = upperText(pattern);

  std::string yearText = digits(dt.year, 4);
  // The YY token also matches the start of YYYY, so one field serves both: four digits when YYYY
  // is present, otherwise the last two.
  if (upper.find("YYYY") == std::string::npos) yearText = yearText.substr(2);

  struct Field {
    std::string_view token;
    std::string text;
  };
  const std::array<Field, 7> fields = {{
      {"DD", digits(dt.day, 2)},
      {"YY", yearText},
      {"MM", digits(dt.month, 2)},
      {"HH", digits(dt.hour, 2, ' ')},
      {"SS", digits(dt.second, 2)},
      {"II", digits(dt.minute, 2)},
      {"NNN", monthAbbrev(dt.month)},
  }};
  // Tokens are looked for in the pattern, never in what earlier fields wrote.
  for (const Field& f : fields) {
    // Only the first occurrence is filled, so "DD DD" on the 7th gives "07 DD". Characters are
    // overwritten in place and the result keeps the pattern's length.
    const std::size_t at = upper.find(f.token);
    if (at == std::string::npos) continue;
    for (std::size_t i = 0; i < f.text.size() && at + i < result.size(); ++i) {
      result[at + i] = f.text[i];
    }
  }
  return result;
}

std::string monthAbbrev(std::int32_t month) {
  static constexpr std::array<std::string_view, 12> names = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Month 0 does reach this point from an empty packed date, so the range is checked before
  // indexing.
  if (month < 1 || month > 12) return "???";
  return std::string(names[static_cast<std::size_t>(month - 1)]);
}

}  // namespace qtoss
