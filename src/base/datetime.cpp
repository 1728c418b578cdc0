/*
 * Converts between TDateTime values (days counted from 1899-12-30, with the fraction as the time
 * of day), calendar fields, Unix time and local time. On negative days the fraction still counts
 * forward from midnight but is subtracted from the day. Split and Join are the one pair that reads
 * and builds that form, and every encoder and decoder goes through them or follows the same sign
 * rule. Local-time conversions go through os::ToLocalTime and os::FromLocalTime at whole-second
 * resolution.
 */
#include "base/datetime.h"

#include <cmath>
#include <stdexcept>

#include "platform/os/timezone.h"

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Days from 1970-01-01 of a proleptic Gregorian date (valid for every year we accept).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // The year is taken to start in March, so February and its leap day come last. For example,
  // 2024-02-10 is counted as the twelfth month of 2023.
  y -= m <= 2;
  // An era is 400 years, which is 146097 days. Subtracting 399 first makes the division floor for
  // negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, using the same March-based year and 400-year eras.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Rounds toward minus infinity: FloorDiv(-1500, 1000) is -2, where plain division would give -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A value split into its day number and milliseconds into the day, rounded to the ms.
// The fraction counts forward from midnight also on negative days.
void Split(TDateTime v, std::int64_t& day, std::int64_t& msOfDay) {
  // Non-finite values and those beyond ±3.0e6 days throw std::out_of_range, so every decoder
  // throws on them.
  if (!std::isfinite(v) || std::fabs(v) > 3.0e6) throw std::out_of_range("date-time value out of range");
  const double whole = std::trunc(v);
  day = static_cast<std::int64_t>(whole);
  // For v = -1.25, whole is -1 and the fraction 0.25 gives 21600000 ms, which is 06:00 on day -1.
  msOfDay = std::llround(std::fabs(v - whole) * MSecsPerDay);
  // Rounding can reach a full day (0.99999999999 rounds to 86400000 ms); that becomes midnight of
  // the next day.
  if (msOfDay >= kMsPerDay) {
    msOfDay -= kMsPerDay;
    day += 1;
  }
}

TDateTime Join(std::int64_t day, std::int64_t msOfDay) {
  const double frac = static_cast<double>(msOfDay) / MSecsPerDay;
  // Join(-1, 21600000) gives -1.25, undoing the Split example above.
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

// Negative, because 1899 precedes 1970. Subtracting it turns a day counted from 1970 into a
// TDateTime day.
const std::int64_t kEpochDay = DaysFromCivil(1899, 12, 30);  // 1899-12-30 counted from 1970

TDateTime FromUnixMs(std::int64_t ms) {
  const std::int64_t days = FloorDiv(ms, kMsPerDay);
  // For ms = -1, days is -1 and the remainder is 86399999. The second before the Unix epoch
  // therefore keeps a forward-counted time of day.
  return Join(days - kEpochDay, ms - days * kMsPerDay);
}

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  // Years outside 1..9999 are rejected, and February 29 is accepted only in leap years.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  Result = static_cast<double>(DaysFromCivil(Year, Month, Day) - kEpochDay);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  // The largest count, 23:59:59.999, is 86399999 ms, which still fits in int.
  Result = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime r;
  if (!TryEncodeDate(Year, Month, Day, r)) throw std::invalid_argument("invalid date");
  return r;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime r;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, r)) throw std::invalid_argument("invalid time");
  return r;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  const TDateTime d = EncodeDate(Year, Month, Day);
  const TDateTime t = EncodeTime(Hour, Min, Sec, MSec);
  // A negative date subtracts its time, to match Join's sign rule.
  return d >= 0 ? d + t : d - t;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  std::int64_t day, ms;
  Split(Value, day, ms);
  TDateTimeParts p;
  CivilFromDays(day + kEpochDay, p.Year, p.Month, p.Day);
  p.MSec = static_cast<int>(ms % 1000);
  p.Sec = static_cast<int>(ms / 1000 % 60);
  p.Min = static_cast<int>(ms / 60000 % 60);
  p.Hour = static_cast<int>(ms / 3600000);
  // Day 0 gives (0+13)%7+1 = 7, so Saturday is 7 and Sunday is 1. Adding 7 keeps negative
  // remainders positive: day -1 gives 6.
  p.DayOfWeek = static_cast<int>(((day % 7) + 7 + 6) % 7 + 1);  // day 0 was a Saturday
  return p;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  const TDateTimeParts p = DecodeDateTime(Value);
  Year = p.Year, Month = p.Month, Day = p.Day;
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  const TDateTimeParts p = DecodeDateTime(Value);
  Hour = p.Hour, Min = p.Min, Sec = p.Sec, MSec = p.MSec;
}

int DayOfWeek(TDateTime Value) { return DecodeDateTime(Value).DayOfWeek; }

TDateTime UnixToDateTime(std::int64_t UnixSeconds) { return FromUnixMs(UnixSeconds * 1000); }
TDateTime UnixMsToDateTime(std::int64_t UnixMs) { return FromUnixMs(UnixMs); }

std::int64_t DateTimeToUnix(TDateTime Value) {
  std::int64_t day, ms;
  Split(Value, day, ms);
  // 1970-01-01 00:00:00.500 gives day + kEpochDay = 0 and 500 ms, which floors to 0 seconds.
  return FloorDiv((day + kEpochDay) * kMsPerDay + ms, 1000);
}

TDateTime UnixToLocalDateTime(std::int64_t UnixSeconds) {
  const os::LocalTime t = os::ToLocalTime(UnixSeconds);
  // Milliseconds are always 0 here; Now adds them back.
  return EncodeDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, 0);
}

std::int64_t LocalDateTimeToUnix(TDateTime Value) {
  const TDateTimeParts p = DecodeDateTime(Value);
  os::LocalTime t;
  t.year = p.Year, t.month = p.Month, t.day = p.Day, t.hour = p.Hour, t.minute = p.Min, t.second = p.Sec;
  // Milliseconds are dropped, so the result is in whole seconds.
  return os::FromLocalTime(t);
}

TDateTime Now() {
  const std::int64_t ms = os::UnixTimeMs();
  const std::int64_t secs = FloorDiv(ms, 1000);
  const TDateTime local = UnixToLocalDateTime(secs);
  const double extra = static_cast<double>(ms - secs * 1000) / MSecsPerDay;
  // The sub-second part is added with the same sign rule, because UnixToLocalDateTime only has
  // whole seconds.
  return local >= 0 ? local + extra : local - extra;
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime n = Now();
  // fabs turns the subtracted fraction of a negative value back into a forward time of day.
  return std::fabs(n - std::trunc(n));
}
