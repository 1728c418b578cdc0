// Small fixtures of the SMS tests: a UTC time zone for the duration of a test, and a
// fixed wall clock.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/datetime.h"
#include "platform/os/timezone.h"

// Puts the process into the given zone (TZ) and restores the previous one.
class UtcZone {
 public:
  explicit UtcZone(const char* zone = "UTC") {
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      old_ = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~UtcZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The wall clock reads the given UTC date-time; 0 restores the real clock.
inline std::int64_t& FixedWallClockMs() {
  static std::int64_t ms = 0;
  return ms;
}
inline void SetWallClock(TDateTime utc) {
  if (utc == 0) {
    os::SetWallClockForTests(nullptr);
    return;
  }
  FixedWallClockMs() = static_cast<std::int64_t>((utc - UnixDateDelta) * MSecsPerDay + 0.5);
  os::SetWallClockForTests([] { return FixedWallClockMs(); });
}
