// The local time zone at a given instant, from the C library's zone data (TZ).
#pragma once
#include <cstdint>

namespace os {

// Minutes to add to local time to get UTC at that instant, with daylight saving in
// force then: Prague in winter -60, in summer -120; New York in winter +300.
int TimeZoneBiasMinutes(std::int64_t unixSeconds);

// Broken-down local time of an instant (month 1-12, dayOfWeek 0 = Sunday).
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, dayOfWeek = 4;
};
LocalTime ToLocalTime(std::int64_t unixSeconds);
// The instant of a local time; in a daylight-saving gap or overlap the C library's choice.
std::int64_t FromLocalTime(const LocalTime& t);

// Wall-clock time in milliseconds since 1970-01-01 UTC; tests may replace the source.
std::int64_t UnixTimeMs();
void SetWallClockForTests(std::int64_t (*source)());  // nullptr restores the real clock

}  // namespace os
