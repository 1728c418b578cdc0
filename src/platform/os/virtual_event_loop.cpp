#include "platform/os/virtual_event_loop.h"

#include <limits>

#include "platform/os/tick.h"

namespace os {

VirtualEventLoop::VirtualEventLoop(std::uint64_t startMs, bool installAsCurrent)
    : now_(startMs), installed_(installAsCurrent) {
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
  TimerId id = nextId_++;
  timers_[id] = Timer{now_ + intervalMs, intervalMs, singleShot, std::move(fn)};
  return id;
}

void VirtualEventLoop::StopTimer(TimerId id) { timers_.erase(id); }

bool VirtualEventLoop::RunPosted() {
  bool any = false;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(postMutex_);
      if (posted_.empty()) break;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    any = true;
    RunGuarded(fn, "posted message");
  }
  return any;
}

// Runs the earliest timer due at or before now (ties: lowest id), if any.
bool VirtualEventLoop::RunOneDueTimer() {
  TimerId best = 0;
  std::uint64_t bestDue = std::numeric_limits<std::uint64_t>::max();
  for (auto& [id, t] : timers_) {
    if (t.due <= now_ && t.due < bestDue) {
      best = id;
      bestDue = t.due;
    }
  }
  if (!best) return false;
  auto it = timers_.find(best);
  std::function<void()> fn = it->second.fn;  // copy: the callback may stop its own timer
  if (it->second.single) {
    timers_.erase(it);
  } else {
    // An interval timer that fell behind fires once and resumes from now.
    it->second.due = std::max(it->second.due + std::max<std::uint32_t>(it->second.interval, 1), now_ + 0);
    if (it->second.due <= now_) it->second.due = now_ + std::max<std::uint32_t>(it->second.interval, 1);
  }
  RunGuarded(fn, "timer");
  return true;
}

void VirtualEventLoop::ProcessPending() {
  for (;;) {
    bool any = RunPosted();
    any = RunOneDueTimer() || any;
    if (!any) break;
  }
}

void VirtualEventLoop::Advance(std::uint64_t ms) {
  const std::uint64_t end = now_ + ms;
  ProcessPending();
  for (;;) {
    std::uint64_t next = end;
    for (auto& [id, t] : timers_)
      if (t.due < next) next = t.due;
    if (next > now_) now_ = next;
    ProcessPending();
    if (now_ >= end) break;
  }
}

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
    if (timers_.empty()) {
      std::lock_guard<std::mutex> lock(postMutex_);
      if (posted_.empty()) break;  // nothing can ever happen: do not spin
      continue;
    }
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    for (auto& [id, t] : timers_)
      if (t.due < next) next = t.due;
    if (next > now_) now_ = next;
  }
  --runDepth_;
}

void VirtualEventLoop::Quit() {
  if (runDepth_ > 0) ++quitRequests_;
}

}  // namespace os
