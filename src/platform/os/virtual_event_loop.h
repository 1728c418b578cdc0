// Deterministic event loop for tests: time moves only when the test says so.
// While it exists it is the tick source (GetTickCount returns its clock plus the offset).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/os/event_loop.h"
#include "platform/os/timer_queue.h"

namespace os {

class VirtualEventLoop : public EventLoop {
 public:
  // startMs: the virtual clock's first reading (before the tick offset).
  explicit VirtualEventLoop(std::uint64_t startMs = 1'000'000, bool installAsCurrent = true);
  ~VirtualEventLoop() override;

  void Post(std::function<void()> fn) override;
  TimerId StartTimer(std::uint32_t intervalMs, std::function<void()> fn, bool singleShot = false) override;
  void StopTimer(TimerId id) override;
  void Run() override;   // runs posted work and advances to each due timer until Quit
  void Quit() override;
  void ProcessPending() override;  // posted work only, and timers due at the current time

  std::uint64_t Now() const { return now_; }
  // Moves the clock forward by ms in steps to each due timer, running posted work and
  // timers in order. Timers due exactly at the end run.
  void Advance(std::uint64_t ms);
  // Advances in steps of stepMs until pred() holds or limitMs passed; true if it held.
  bool PumpUntil(const std::function<bool()>& pred, std::uint64_t limitMs = 60'000, std::uint64_t stepMs = 1);
  std::size_t TimerCount() const { return timers_.Count(); }

 private:
  bool RunPosted();

  std::uint64_t now_;
  TimerQueue timers_;
  std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
  int runDepth_ = 0;
  int quitRequests_ = 0;
  bool installed_;
};

}  // namespace os
