// Local time and the zone's offset come from localtime_r here and nowhere else.
#include "platform/os/timezone.h"

#include <atomic>
#include <ctime>

namespace os {
namespace {
std::atomic<std::int64_t (*)()> g_wallClock{nullptr};

// False when localtime_r cannot convert the instant. Callers then answer a bias of 0 or the 1970
// defaults of LocalTime.
bool LocalTm(std::int64_t unixSeconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  return localtime_r(&t, &out) != nullptr;
}
}  // namespace

int TimeZoneBiasMinutes(std::int64_t unixSeconds) {
  std::tm tm{};
  if (!LocalTm(unixSeconds, tm)) return 0;
  // tm_gmtoff is seconds east of UTC. Prague in summer has +7200, which gives -120.
  return static_cast<int>(-tm.tm_gmtoff / 60);
}

LocalTime ToLocalTime(std::int64_t unixSeconds) {
  std::tm tm{};
  LocalTime r;
  if (!LocalTm(unixSeconds, tm)) return r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.dayOfWeek = tm.tm_wday;
  return r;
}

std::int64_t FromLocalTime(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // -1 lets mktime decide whether daylight saving is in force at that local time.
  tm.tm_isdst = -1;
  // mktime normalises out-of-range fields, e.g. month 13 becomes January of the next year. A time
  // it cannot represent comes back as -1.
  return static_cast<std::int64_t>(mktime(&tm));
}

std::int64_t UnixTimeMs() {
  // A non-null test source replaces the real clock entirely.
  if (auto source = g_wallClock.load(std::memory_order_acquire)) return source();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetWallClockForTests(std::int64_t (*source)()) { g_wallClock.store(source, std::memory_order_release); }

}  // namespace os
