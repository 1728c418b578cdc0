#include "base/timing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct ElapsedCase {
  std::uint32_t start, timeout, now;
  bool elapsed;
};

class TimeoutElapsedTable : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(TimeoutElapsedTable, Rule) {
  const ElapsedCase& c = GetParam();
  EXPECT_EQ(TimeoutElapsed(c.start, c.timeout, c.now), c.elapsed)
      << "start " << c.start << " timeout " << c.timeout << " now " << c.now;
}

constexpr std::uint32_t kMax = 0xFFFFFFFFu;
constexpr std::uint32_t kHalf = 0x80000000u;

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutElapsedTable,
    ::testing::Values(
        // Plain: strictly more than the time-out must have passed.
        ElapsedCase{1000, 100, 1100, false}, ElapsedCase{1000, 100, 1101, true},
        ElapsedCase{1000, 0, 1000, false}, ElapsedCase{1000, 0, 1001, true},
        // 496 ms across the 32-bit wrap.
        ElapsedCase{kMax - 295, 400, 200, true}, ElapsedCase{kMax - 295, 1000, 200, false},
        ElapsedCase{kMax - 295, 495, 200, true}, ElapsedCase{kMax - 295, 496, 200, false},
        // Right at the wrap: start at the last tick, now at 0 is 1 ms later.
        ElapsedCase{kMax, 0, 0, true}, ElapsedCase{kMax, 1, 0, false},
        // A start in the future counts as elapsed.
        ElapsedCase{1000, 10, 500, true}, ElapsedCase{kHalf - 1, 0, 0, true},
        // Now in the upper half and before start: also the future.
        ElapsedCase{kMax - 10, 1000, kMax - 20, true},
        // Start in the upper half, now in the lower half: the counter wrapped.
        ElapsedCase{kHalf, kMax, 0, false}, ElapsedCase{kHalf, kHalf - 1, 0, true},
        ElapsedCase{kHalf, kMax - 1, kHalf - 1, true}, ElapsedCase{kHalf, kMax, kHalf - 1, false},
        // Huge time-out never elapses without a wrap of equal size.
        ElapsedCase{0, kMax, kMax, false}));

TEST(TickBackdate, MovesTheStampBackModulo2To32) {
  std::uint32_t stamp = 100;
  TickBackdate(stamp, 300);
  EXPECT_EQ(stamp, kMax - 199);
  // A time-out of 500 from the backdated stamp ends 300 ms earlier: at tick 300.
  EXPECT_FALSE(TimeoutElapsed(stamp, 500, 300));
  EXPECT_TRUE(TimeoutElapsed(stamp, 500, 301));
  TickBackdate(stamp, 0);
  EXPECT_EQ(stamp, kMax - 199);
}

}  // namespace
