/*
 * Keeps one loop's timers in a map ordered by id, each with an absolute due time on the caller's
 * clock. The loop asks NextDue how far to wait or advance. It then calls RunOneDue repeatedly
 * until that returns false.
 */
#include "platform/os/timer_queue.h"

#include <algorithm>
#include <limits>

namespace os {

TimerId TimerQueue::Start(std::uint64_t now, std::uint32_t intervalMs, std::function<void()> fn, bool singleShot) {
  // Ids count up from 1 and are not taken back by Stop.
  const TimerId id = nextId_++;
  timers_[id] = Timer{now + intervalMs, intervalMs, singleShot, std::move(fn)};
  return id;
}

bool TimerQueue::RunOneDue(std::uint64_t now) {
  auto best = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.due <= now && (best == timers_.end() || it->second.due < best->second.due)) best = it;
  if (best == timers_.end()) return false;
  std::function<void()> fn = best->second.fn;  // the callback may stop its own timer
  if (best->second.single) {
    timers_.erase(best);
  } else {
    const std::uint64_t step = std::max<std::uint32_t>(best->second.interval, 1);
    best->second.due += step;
    // Example: interval 100, due 1000, now 1350. Due first becomes 1100, which is still behind
    // now, so it is set to 1450.
    if (best->second.due <= now) best->second.due = now + step;
  }
  RunGuarded(fn, "timer");
  return true;
}

std::optional<std::uint64_t> TimerQueue::NextDue() const {
  if (timers_.empty()) return std::nullopt;
  std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [id, t] : timers_) next = std::min(next, t.due);
  return next;
}

}  // namespace os
