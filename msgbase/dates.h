// Calendar dates, Unix time and DOS packed time, and their texts. Unix time is
// taken as local time: no time-zone correction anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qtoss {

class DosServices;

struct DateTimeRec {
  std::uint16_t year = 1980, month = 1, day = 1;
  std::uint16_t hour = 0, minute = 0, second = 0;
  bool operator==(const DateTimeRec&) const = default;
};

struct CalendarDate {
  std::int32_t year = 0, month = 0, day = 0;
  bool operator==(const CalendarDate&) const = default;
};

inline constexpr std::int32_t unixEpochJulianDay = 2440588;  // 1970-01-01

std::int32_t julianDay(std::int32_t year, std::int32_t month, std::int32_t day);
CalendarDate julianToDate(std::int32_t jdn);

DateTimeRec unixToDateTime(std::int32_t secs);
std::int32_t dateTimeToUnix(const DateTimeRec& dt);

// DOS packed date and time: high word date (bits 15-9 year - 1980, 8-5 month,
// 4-0 day), low word time (15-11 hour, 10-5 minute, 4-0 seconds / 2).
std::uint32_t packDosTime(const DateTimeRec& dt);
DateTimeRec unpackDosTime(std::uint32_t packed);

// The clock as a DOS packed value, seconds rounded down to even.
std::uint32_t dosNow(DosServices& dos);
std::int32_t dosTimeToUnix(std::uint32_t packed);

std::string dosDateText(std::uint32_t packed);  // "MM-DD-YY"
std::string dateText(const DateTimeRec& dt);    // "MM-DD-YY"
std::string clockText(const DateTimeRec& dt);   // "HH:MM", the hour blank-padded
std::string dosTimeText(std::uint32_t packed);  // "HH:MM:SS"

// Pattern-driven layout with the tokens DD, YY (or YYYY), MM, HH, SS, II
// (minutes) and NNN (month abbreviation), found in any case.
std::string formatDateTime(const DateTimeRec& dt, std::string_view pattern);

// "Jan" .. "Dec"; anything else "???".
std::string monthAbbrev(std::int32_t month);

}  // namespace qtoss
