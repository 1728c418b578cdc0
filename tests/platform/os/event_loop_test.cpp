/*
 * Checks the two event loops. The real-time loop is tested for posts from another thread, timer
 * order and stopping, nested Run and Quit, RunUntil and RunFor bounds, and exceptions that are
 * caught and reported as debug notices. The virtual loop, whose clock moves only on Advance or
 * pumping, is tested for timer order by due time, the 32-bit tick wrapping while timers keep pace,
 * and the tick's source and offset hooks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/os/posix_event_loop.h"
#include "platform/os/tick.h"
#include "platform/os/virtual_event_loop.h"

namespace {

// Collects debug notices for as long as it lives and clears the sink on destruction, so later code
// never writes into a destroyed vector.
struct NoticeCapture {
  NoticeCapture() {
    os::SetDebugNoticeSink([this](const std::string& s) { notices.push_back(s); });
  }
  ~NoticeCapture() { os::SetDebugNoticeSink({}); }
  std::vector<std::string> notices;
};

TEST(PosixEventLoop, PostFromAnotherThreadWakesRun) {
  os::PosixEventLoop loop;
  // Constructing a loop makes it the current loop of this thread.
  EXPECT_EQ(os::CurrentLoop(), &loop);
  std::atomic<int> ran{0};
  std::thread t([&] {
    // Quit is posted after the 100 increments, so a count of exactly 100 means posts from one
    // thread run in the order they were made.
    for (int i = 0; i < 100; ++i) loop.Post([&] { ++ran; });
    loop.Post([&] { loop.Quit(); });
  });
  loop.Run();
  t.join();
  EXPECT_EQ(ran.load(), 100);
}

TEST(PosixEventLoop, TimersFireInOrderAndStop) {
  os::PosixEventLoop loop;
  std::vector<std::string> order;
  int ticks = 0;
  os::TimerId interval = 0;
  const std::uint64_t start = os::MonotonicMs();
  interval = loop.StartTimer(5, [&] {
    order.push_back("interval");
    if (++ticks == 3) {
      // The interval stops itself from inside its own callback; a fourth "interval" would show the
      // stop did not take.
      loop.StopTimer(interval);  // stopping itself from inside
      // A while longer: a stopped timer stays quiet however late the loop runs.
      loop.StartTimer(30, [&] { loop.Quit(); }, true);
    }
  });
  loop.StartTimer(1, [&] { order.push_back("once"); }, true);
  loop.Run();
  // 45 ms is three 5 ms intervals plus the 30 ms quiet while.
  EXPECT_GE(os::MonotonicMs() - start, 45u);  // three intervals, then the quiet while
  EXPECT_EQ(order, (std::vector<std::string>{"once", "interval", "interval", "interval"}));
}

TEST(PosixEventLoop, NestedRunQuitEndsInnermost) {
  os::PosixEventLoop loop;
  std::vector<std::string> order;
  loop.Post([&] {
    loop.Post([&] {
      order.push_back("inner quit");
      loop.Quit();
    });
    // A nested Run inside a task; the inner Quit ends only this Run, and the outer Run goes on
    // until the second Quit.
    loop.Run();  // a modal box
    order.push_back("inner returned");
    loop.Quit();
  });
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"inner quit", "inner returned"}));
}

TEST(PosixEventLoop, RunUntilAndRunFor) {
  os::PosixEventLoop loop;
  bool flag = false;
  loop.StartTimer(10, [&] { flag = true; }, true);
  EXPECT_TRUE(loop.RunUntil([&] { return flag; }, 5000));
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 20));
  int n = 0;
  loop.StartTimer(10, [&] { ++n; });
  const std::uint64_t start = os::MonotonicMs();
  loop.RunFor(55);
  const std::uint64_t ran = os::MonotonicMs() - start;
  EXPECT_GE(ran, 55u);
  // How often the timer got its turn depends on how busy the machine is; it never fires
  // more often than its interval allows, and it keeps firing.
  EXPECT_GE(n, 1);
  // With ran = 55 ms the timer may fire at most 55 / 10 + 1 = 6 times.
  EXPECT_LE(n, static_cast<int>(ran / 10) + 1);
  EXPECT_TRUE(loop.RunUntil([&] { return n >= 3; }, 5000));
}

TEST(PosixEventLoop, ExceptionsStayInsideTheLoop) {
  NoticeCapture capture;
  os::PosixEventLoop loop;
  loop.Post([] { throw std::runtime_error("posted boom"); });
  loop.StartTimer(1, [] { throw 42; }, true);
  bool after = false;
  loop.StartTimer(5, [&] { after = true; }, true);
  EXPECT_TRUE(loop.RunUntil([&] { return after; }, 5000));
  // One notice for each throw, the non-standard int included.
  ASSERT_EQ(capture.notices.size(), 2u);
  EXPECT_NE(capture.notices[0].find("posted boom"), std::string::npos);
}

TEST(VirtualEventLoop, TimeMovesOnlyOnAdvance) {
  os::VirtualEventLoop loop(1000);
  std::vector<std::uint64_t> at;
  loop.StartTimer(100, [&] { at.push_back(loop.Now()); });
  // The one-shot adds 1'000'000 to the time it records, which tells it apart from the interval's
  // entries.
  loop.StartTimer(250, [&] { at.push_back(loop.Now() + 1'000'000); }, true);
  loop.Advance(99);
  EXPECT_TRUE(at.empty());
  // 99 + 201 takes the clock from 1000 to 1300, so the interval runs at 1100, 1200 and 1300 and
  // the one-shot runs at 1250 between them; only the interval is left afterwards.
  loop.Advance(201);  // exactly to 1300: timers due at the end run
  EXPECT_EQ(at, (std::vector<std::uint64_t>{1100, 1200, 1'001'250, 1300}));
  EXPECT_EQ(loop.TimerCount(), 1u);
  bool done = false;
  loop.StartTimer(500, [&] { done = true; }, true);
  EXPECT_TRUE(loop.PumpUntil([&] { return done; }, 1000, 10));
  EXPECT_FALSE(loop.PumpUntil([] { return false; }, 50));
}

// The tick may start 30 s before the 32-bit wrap; timers keep their pace across it.
TEST(VirtualEventLoop, TickAcrossTheWrap) {
  os::VirtualEventLoop loop(0);
  // 0u - 30'000u wraps to 2^32 - 30'000, which puts the tick 30 s before the wrap.
  os::SetTickOffset(0u - 30'000u);
  const os::Tick start = os::GetTickCount();
  EXPECT_EQ(start, 0xFFFFFFFFu - 30'000u + 1u);
  std::vector<os::Tick> seen;
  loop.StartTimer(15'000, [&] { seen.push_back(os::GetTickCount()); });
  loop.Advance(45'000);
  // The second firing is 30 s after the start and lands exactly on 0; the third is at 15'000.
  EXPECT_EQ(seen, (std::vector<os::Tick>{start + 15'000u, 0u, 15'000u}));
  EXPECT_EQ(static_cast<os::Tick>(os::GetTickCount() - start), 45'000u);
  os::SetTickOffset(0);
}

TEST(Tick, SourceAndOffset) {
  // The source gives 0x1'0000'0005, and only the low 32 bits, 5, survive in the tick.
  os::SetTickSource([] { return std::uint64_t{0x1'0000'0005}; });
  EXPECT_EQ(os::GetTickCount(), 5u);
  os::SetTickOffset(10);
  EXPECT_EQ(os::GetTickCount(), 15u);
  EXPECT_EQ(os::GetTickOffset(), 10u);
  os::SetTickOffset(0);
  os::SetTickSource({});
  const os::Tick a = os::GetTickCount();
  // The unsigned difference keeps the check correct even if the real tick wraps between the two
  // reads.
  EXPECT_LE(static_cast<os::Tick>(os::GetTickCount() - a), 1000u);
}

TEST(VirtualEventLoop, NestedRunAndExceptions) {
  NoticeCapture capture;
  os::VirtualEventLoop loop;
  std::vector<std::string> order;
  loop.StartTimer(10, [&] {
    loop.StartTimer(5, [&] {
      order.push_back("inner quit");
      loop.Quit();
    }, true);
    // The 5 ms timer quits only this nested Run; the throw after it becomes the single notice, and
    // the 50 ms timer ends the outer Run.
    loop.Run();
    order.push_back("inner returned");
    throw std::runtime_error("timer boom");
  }, true);
  loop.StartTimer(50, [&] { loop.Quit(); }, true);
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"inner quit", "inner returned"}));
  EXPECT_EQ(capture.notices.size(), 1u);
}

}  // namespace
