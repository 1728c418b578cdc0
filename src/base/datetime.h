// The date-time value (TDateTime, types.h): days since 1899-12-30 as a double, the
// fraction being the time of day. Conversions to and from calendar fields, Unix time
// and local time. Dates before 1899-12-30 are negative with a positive fraction
// (-1.25 is 1899-12-29 06:00), as the value has always been defined.
#pragma once
#include <cstdint>

#include "base/types.h"

constexpr double MSecsPerDay = 86'400'000.0;
constexpr double SecsPerDay = 86'400.0;
constexpr TDateTime UnixDateDelta = 25569.0;  // 1970-01-01 as a TDateTime

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);

// Year 1..9999, Month 1..12, Day 1..days of the month; false (Result untouched) otherwise.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
// Hour 0..23, Min and Sec 0..59, MSec 0..999.
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
// Throw std::invalid_argument on invalid fields.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
  int DayOfWeek = 0;  // 1 = Sunday .. 7 = Saturday
};
// Fields of a value, rounded to the nearest millisecond.
TDateTimeParts DecodeDateTime(TDateTime Value);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
int DayOfWeek(TDateTime Value);  // 1 = Sunday .. 7 = Saturday

// The value's UTC fields read as a Unix time, and back (no time zone involved).
TDateTime UnixToDateTime(std::int64_t UnixSeconds);
TDateTime UnixMsToDateTime(std::int64_t UnixMs);
std::int64_t DateTimeToUnix(TDateTime Value);  // whole seconds, rounded to nearest ms first

// Local time: the local wall-clock fields at an instant, and the instant of local fields.
TDateTime UnixToLocalDateTime(std::int64_t UnixSeconds);
std::int64_t LocalDateTimeToUnix(TDateTime Value);

// The current local date and time (wall clock; tests may replace its source through
// os::SetWallClockForTests), the date alone, the time alone.
TDateTime Now();
TDateTime Date();
TDateTime Time();
