// The timers of one event loop, on whatever millisecond clock the loop keeps: the
// virtual loop's clock or CLOCK_MONOTONIC. Loop-thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/os/event_loop.h"

namespace os {

class TimerQueue {
 public:
  TimerId Start(std::uint64_t now, std::uint32_t intervalMs, std::function<void()> fn, bool singleShot);
  void Stop(TimerId id) { timers_.erase(id); }
  // Runs the earliest timer due at or before now (ties: the lowest id) through
  // RunGuarded; false when none is due. An interval timer that fell behind fires once
  // and resumes one interval after now; a zero interval counts as 1 ms.
  bool RunOneDue(std::uint64_t now);
  // When the earliest timer is due; none when there is no timer.
  std::optional<std::uint64_t> NextDue() const;
  std::size_t Count() const { return timers_.size(); }

 private:
  struct Timer {
    std::uint64_t due;
    std::uint32_t interval;
    bool single;
    std::function<void()> fn;
  };
  TimerId nextId_ = 1;
  std::map<TimerId, Timer> timers_;
};

}  // namespace os
