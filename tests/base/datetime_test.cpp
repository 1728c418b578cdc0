/*
 * Checks TDateTime values, whose whole part counts days from 1899-12-30 and whose fraction is the
 * time of day, against a table of known dates. Each row is encoded and decoded so both directions
 * are checked against the same numbers. Further cases cover refusal of invalid fields, conversion
 * to and from Unix seconds, and the local-time functions under a pinned time zone and wall clock,
 * with the environment restored afterwards.
 */
#include "base/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/os/timezone.h"

namespace {

TEST(DateTime, EncodeAndDecode) {
  struct Case {
    int y, m, d, h, n, s, ms;
    TDateTime value;
    // Runs 1 for Sunday to 7 for Saturday, as the rows show: 1970-01-01, a Thursday, is 5.
    int dayOfWeek;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0, 7},
      {1900, 1, 1, 0, 0, 0, 0, 2.0, 2},
      {1970, 1, 1, 0, 0, 0, 0, 25569.0, 5},
      {2000, 2, 29, 12, 0, 0, 0, 36585.5, 3},
      {2024, 7, 15, 6, 0, 0, 0, 45488.25, 2},
      {1899, 12, 29, 6, 0, 0, 0, -1.25, 6},  // negative days count the time forward
      {9999, 12, 31, 23, 59, 59, 999, 2958465.0 + 86399999.0 / 86400000.0, 6},
  };
  for (const Case& c : cases) {
    const TDateTime v = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
    EXPECT_DOUBLE_EQ(v, c.value) << c.y << "-" << c.m << "-" << c.d;
    // Decoding c.value rather than v keeps an encoding error from hiding a decoding check.
    const TDateTimeParts p = DecodeDateTime(c.value);
    EXPECT_EQ((std::vector<int>{p.Year, p.Month, p.Day, p.Hour, p.Min, p.Sec, p.MSec}),
              (std::vector<int>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
    EXPECT_EQ(p.DayOfWeek, c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
  }
  // Rounding to the nearest millisecond may carry into the next day.
  const TDateTimeParts p = DecodeDateTime(1.0 - 1e-10);
  // 1e-10 day is about 8.6 microseconds, which rounds up to a whole millisecond and so to midnight
  // of day 1, 1899-12-31.
  EXPECT_EQ((std::vector<int>{p.Year, p.Month, p.Day, p.Hour}), (std::vector<int>{1899, 12, 31, 0}));
}

TEST(DateTime, InvalidFieldsAreRefused) {
  // Preset to 123 so the test can see that failed TryEncode calls leave the output untouched.
  TDateTime v = 123;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, v));
  EXPECT_EQ(v, 123);
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
  EXPECT_THROW(EncodeDate(1900, 2, 29), std::invalid_argument);
  EXPECT_THROW(DecodeDateTime(1e300), std::out_of_range);
  // 1900 is divisible by 100 but not by 400, so not a leap year; 2000 is.
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

TEST(DateTime, UnixTime) {
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), UnixDateDelta);
  EXPECT_DOUBLE_EQ(UnixToDateTime(1721044800), EncodeDateTime(2024, 7, 15, 12, 0, 0, 0));
  EXPECT_DOUBLE_EQ(UnixMsToDateTime(-1), EncodeDateTime(1969, 12, 31, 23, 59, 59, 999));
  // The values include a negative time and one above 2147483647, so the round trip is checked
  // outside 32-bit signed range.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1721044800}, std::int64_t{-86401}, std::int64_t{4102444799}})
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(t)), t);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), -2209161600LL - 86400 + 21600);  // 1899-12-30 is day -25569
}

// Milliseconds since the Unix epoch; the trailing 123 ms shows up in Now and Time.
std::int64_t FixedClock() { return 1721044800123; }  // 2024-07-15 12:00:00.123 UTC

TEST(DateTime, NowIsLocal) {
  const char* saved = std::getenv("TZ");
  const std::string savedValue = saved ? saved : "";
  // A zone one hour east of UTC with summer time, from which the expectations follow: 12:00 UTC in
  // July reads 14:00, and 1705320000, 12:00 UTC on 2024-01-15, reads 13:00. tzset makes the C
  // library take up the new TZ.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // Pinning the wall clock makes Now, Date and Time deterministic; it is released before the test
  // ends.
  os::SetWallClockForTests(&FixedClock);
  EXPECT_NEAR(Now(), EncodeDateTime(2024, 7, 15, 14, 0, 0, 123), 1e-9);
  EXPECT_DOUBLE_EQ(Date(), EncodeDate(2024, 7, 15));
  EXPECT_NEAR(Time(), EncodeTime(14, 0, 0, 123), 1e-9);
  EXPECT_EQ(LocalDateTimeToUnix(EncodeDateTime(2024, 7, 15, 14, 0, 0, 0)), 1721044800);
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(1705320000), EncodeDateTime(2024, 1, 15, 13, 0, 0, 0));
  os::SetWallClockForTests(nullptr);
  if (saved) setenv("TZ", savedValue.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
