/*
 * Runs posted work and timers against a clock that only Advance, PumpUntil and Run move. The
 * constructor makes now_ the tick source, so GetTickCount follows virtual time; the destructor
 * restores CLOCK_MONOTONIC. ProcessPending alternates between draining the posted queue and
 * running one due timer until neither finds work. Advance and Run build on it by jumping the clock
 * to the next due timer.
 */
#include "platform/os/virtual_event_loop.h"

#include <algorithm>
#include <optional>

#include "platform/os/tick.h"

namespace os {

VirtualEventLoop::VirtualEventLoop(std::uint64_t startMs, bool installAsCurrent)
    : now_(startMs), installed_(installAsCurrent) {
  // Captures this, so the loop must live as long as it is the source; the destructor clears the
  // source.
  SetTickSource([this] { return now_; });
  if (installed_) SetCurrentLoop(this);
}

VirtualEventLoop::~VirtualEventLoop() {
  SetTickSource({});
  if (installed_ && CurrentLoop() == this) SetCurrentLoop(nullptr);
}

void VirtualEventLoop::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(postMutex_);
  posted_.push_back(std::move(fn));
}

TimerId VirtualEventLoop::StartTimer(std::uint32_t intervalMs, std::function<void()> fn, bool singleShot) {
  return timers_.Start(now_, intervalMs, std::move(fn), singleShot);
}

void VirtualEventLoop::StopTimer(TimerId id) { timers_.Stop(id); }

bool VirtualEventLoop::RunPosted() {
  bool any = false;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(postMutex_);
      if (posted_.empty()) break;
      // Taken out under the lock but run outside it, so a callback may Post again without
      // deadlock.
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    any = true;
    RunGuarded(fn, "posted message");
  }
  return any;
}

void VirtualEventLoop::ProcessPending() {
  for (;;) {
    bool any = RunPosted();
    // One timer per round, so work that a timer posts runs before the next timer.
    any = timers_.RunOneDue(now_) || any;
    if (!any) break;
  }
}

// Example: now 1000, Advance(100), a single-shot timer due at 1030. Pending work runs at 1000. The
// clock then jumps to 1030 and the timer runs, then jumps to 1100 for what is due there.
void VirtualEventLoop::Advance(std::uint64_t ms) {
  const std::uint64_t end = now_ + ms;
  ProcessPending();
  for (;;) {
    const std::uint64_t next = std::min(end, timers_.NextDue().value_or(end));
    if (next > now_) now_ = next;
    ProcessPending();
    if (now_ >= end) break;
  }
}

// pred is checked before each step. spent counts whole steps, so with limitMs 10 and stepMs 3 the
// clock may move 12 ms.
bool VirtualEventLoop::PumpUntil(const std::function<bool()>& pred, std::uint64_t limitMs, std::uint64_t stepMs) {
  ProcessPending();
  std::uint64_t spent = 0;
  while (!pred()) {
    if (spent >= limitMs) return false;
    Advance(stepMs);
    spent += stepMs;
  }
  return true;
}

void VirtualEventLoop::Run() {
  ++runDepth_;
  for (;;) {
    ProcessPending();
    if (quitRequests_ > 0) {
      --quitRequests_;
      break;
    }
    const std::optional<std::uint64_t> next = timers_.NextDue();
    if (!next) {
      std::lock_guard<std::mutex> lock(postMutex_);
      if (posted_.empty()) break;  // nothing can ever happen: do not spin
      continue;
    }
    if (*next > now_) now_ = *next;
  }
  --runDepth_;
}

void VirtualEventLoop::Quit() {
  // A Quit while no Run is active is dropped. Each Quit inside Run ends one nesting level.
  if (runDepth_ > 0) ++quitRequests_;
}

}  // namespace os
