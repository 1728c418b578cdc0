// The Qt-backed loop keeps the contract the core relies on: posts from other threads
// arrive on the loop's thread in order, one-shot timers fire once, a timer may stop
// itself, Run nests and Quit ends the innermost, exceptions stop at the loop.
#include "ui/qt_event_loop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/qt_app.h"

namespace {

QApplication& App() { return TestApp(); }

TEST(QtEventLoop, PostsFromThreadsArriveInOrderOnTheLoopThread) {
  App();
  ui::QtEventLoop loop;
  std::vector<int> seen;
  const auto mainId = std::this_thread::get_id();
  bool wrongThread = false;
  std::thread t([&] {
    for (int i = 0; i < 100; ++i)
      loop.Post([&, i] {
        if (std::this_thread::get_id() != mainId) wrongThread = true;
        seen.push_back(i);
        if (i == 99) loop.Quit();
      });
  });
  loop.Run();
  t.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(wrongThread);
}

TEST(QtEventLoop, TimersNestedRunsAndExceptions) {
  App();
  ui::QtEventLoop loop;
  int oneShot = 0, interval = 0, inner = 0;
  loop.StartTimer(5, [&] { ++oneShot; }, true);
  os::TimerId iv = 0;
  iv = loop.StartTimer(2, [&] {
    if (++interval == 3) loop.StopTimer(iv);
  });
  loop.StartTimer(1, [] { throw std::runtime_error("handler failed"); }, true);
  loop.StartTimer(40, [&] {
    // A nested loop (a modal box) ends first; the outer one goes on.
    loop.StartTimer(5, [&] { ++inner; loop.Quit(); }, true);
    loop.Run();
    loop.Quit();
  }, true);
  loop.Run();
  EXPECT_EQ(oneShot, 1);
  EXPECT_EQ(interval, 3);
  EXPECT_EQ(inner, 1);
}

}  // namespace
