// Paths, time zone, wall clock and checked arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "platform/os/checked.h"
#include "platform/os/paths.h"
#include "platform/os/timezone.h"

namespace {

// The real folder is absolute and ends in '/'. The test override gains the trailing slash, and an
// empty override brings back the real lookup.
TEST(Paths, ExecutableFolder) {
  const std::string real = os::ExecutableFolder();
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.front(), '/');
  EXPECT_EQ(real.back(), '/');
  os::SetExecutableFolderForTests("/opt/gateway");
  EXPECT_EQ(os::ExecutableFolder(), "/opt/gateway/");
  os::SetExecutableFolderForTests("");
  EXPECT_EQ(os::ExecutableFolder(), real);
}

TEST(Paths, AbsolutePath) {
  EXPECT_EQ(os::AbsolutePath("/a/./b/../c"), "/a/c");
  EXPECT_EQ(os::AbsolutePath("/a/b/"), "/a/b/");
  EXPECT_EQ(os::AbsolutePath("/../x"), "/x");
  EXPECT_EQ(os::AbsolutePath("/"), "/");
  // A relative path is joined to the current directory, which already ends in '/'.
  EXPECT_EQ(os::AbsolutePath("log.txt"), os::CurrentDirectory() + "log.txt");
}

// TZ is saved when the fixture is built and restored in TearDown. tzset() after each change makes
// the C library read the new zone.
class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", savedValue_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  const char* saved_ = std::getenv("TZ");
  // saved_ is declared first, so it is initialized first; the copy keeps the value after setenv
  // has replaced the variable.
  std::string savedValue_ = saved_ ? saved_ : "";
};

TEST_F(ZoneTest, BiasAtAnInstant) {
  const std::int64_t winter = 1705320000;  // 2024-01-15 12:00 UTC
  const std::int64_t summer = 1721044800;  // 2024-07-15 12:00 UTC
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The bias is UTC minus local time in minutes. CET is one hour ahead, giving -60, and CEST two
  // hours, giving -120. EST is five hours behind, giving 300.
  EXPECT_EQ(os::TimeZoneBiasMinutes(winter), -60);
  EXPECT_EQ(os::TimeZoneBiasMinutes(summer), -120);
  // The switch to summer time on 2024-03-31 at 01:00 UTC.
  EXPECT_EQ(os::TimeZoneBiasMinutes(1711846799), -60);
  EXPECT_EQ(os::TimeZoneBiasMinutes(1711846800), -120);
  SetZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(os::TimeZoneBiasMinutes(winter), 300);
  SetZone("UTC0");
  EXPECT_EQ(os::TimeZoneBiasMinutes(summer), 0);
}

TEST_F(ZoneTest, LocalTimeBothWays) {
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const os::LocalTime t = os::ToLocalTime(1721044800);
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 7);
  EXPECT_EQ(t.day, 15);
  // 12:00 UTC is 14:00 in CEST.
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.dayOfWeek, 1);  // Monday
  EXPECT_EQ(os::FromLocalTime(t), 1721044800);
}

std::int64_t FixedClock() { return 1'700'000'000'123; }

TEST(WallClock, Replaceable) {
  const std::int64_t now = os::UnixTimeMs();
  // The bound is in milliseconds, so a clock counting seconds would fail it.
  EXPECT_GT(now, 1'600'000'000'000);
  os::SetWallClockForTests(&FixedClock);
  EXPECT_EQ(os::UnixTimeMs(), 1'700'000'000'123);
  // nullptr returns to the real clock, which must not read earlier than the first reading.
  os::SetWallClockForTests(nullptr);
  EXPECT_GE(os::UnixTimeMs(), now);
}

TEST(Checked, OverflowThrows) {
  constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(os::CheckedAdd<std::int32_t>(max32 - 1, 1), max32);
  EXPECT_THROW(os::CheckedAdd<std::int32_t>(max32, 1), std::overflow_error);
  EXPECT_THROW(os::CheckedSub<std::int32_t>(min32, 1), std::overflow_error);
  // 65536 * 65536 = 2^32 does not fit in 32 bits but fits in 64.
  EXPECT_THROW(os::CheckedMul<std::int32_t>(65536, 65536), std::overflow_error);
  EXPECT_EQ(os::CheckedMul<std::int64_t>(65536, 65536), 4294967296LL);
  EXPECT_THROW(os::CheckedMul<std::int64_t>(std::numeric_limits<std::int64_t>::max(), 2), std::overflow_error);
  EXPECT_THROW(os::CheckedSub<std::uint32_t>(0u, 1u), std::overflow_error);
  EXPECT_THROW(os::CheckedAdd<std::uint32_t>(0xFFFFFFFFu, 1u), std::overflow_error);
  // CheckedCast checks both ends of the target range: 256 is above the uint8 maximum, -1 is below
  // zero for uint32, and 2^31 is one above the int32 maximum.
  EXPECT_EQ(os::CheckedCast<std::uint8_t>(255), 255);
  EXPECT_THROW(os::CheckedCast<std::uint8_t>(256), std::overflow_error);
  EXPECT_THROW(os::CheckedCast<std::uint32_t>(-1), std::overflow_error);
  EXPECT_THROW(os::CheckedCast<std::int32_t>(std::int64_t{1} << 31), std::overflow_error);
  EXPECT_EQ(os::CheckedCast<std::int32_t>(std::int64_t{-5}), -5);
}

}  // namespace
