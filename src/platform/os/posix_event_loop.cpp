// poll() and eventfd for the real-time loop live here.
#include "platform/os/posix_event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <limits>
#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/os/tick.h"
#include "platform/os/timer_queue.h"

namespace os {

struct PosixEventLoop::Impl {
  int wakeFd = -1;
  std::mutex postMutex;
  std::deque<std::function<void()>> posted;
  TimerQueue timers;
  std::atomic<int> runDepth{0};
  std::atomic<int> quitRequests{0};

  void Wake() {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }

  void Drain() {
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(wakeFd, &v, sizeof v);
  }

  // Runs what was posted before the call; work posted meanwhile waits for the next round.
  bool RunPosted() {
    std::unique_lock<std::mutex> lock(postMutex);
    // The usual case on a timer wake-up; an empty deque would still allocate.
    if (posted.empty()) return false;
    std::deque<std::function<void()>> batch;
    batch.swap(posted);
    lock.unlock();
    for (auto& fn : batch) RunGuarded(fn, "posted message");
    return !batch.empty();
  }

  void RunDueTimers() {
    const std::uint64_t now = MonotonicMs();
    // Each timer due now runs at most once per round, so a zero interval cannot spin.
    std::size_t budget = timers.Count();
    while (budget-- > 0 && timers.RunOneDue(now)) {
    }
  }

  bool HasPosted() {
    std::lock_guard<std::mutex> lock(postMutex);
    return !posted.empty();
  }

  // Milliseconds poll may sleep: until the next timer or the deadline, 0 when work waits.
  int WaitMs(std::optional<std::uint64_t> deadline) {
    if (HasPosted()) return 0;
    const std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t until = std::min(deadline.value_or(never), timers.NextDue().value_or(never));
    if (until == never) return -1;
    const std::uint64_t now = MonotonicMs();
    if (until <= now) return 0;
    return static_cast<int>(std::min<std::uint64_t>(until - now, 60'000));
  }

  // The one loop behind Run, RunFor and RunUntil: true when pred held.
  bool Loop(std::optional<std::uint64_t> deadline, const std::function<bool()>& pred) {
    ++runDepth;
    bool held = false;
    for (;;) {
      RunPosted();
      RunDueTimers();
      if (pred) {
        bool ok = false;
        RunGuarded([&] { ok = pred(); }, "loop condition");
        if (ok) {
          held = true;
          break;
        }
      }
      if (quitRequests.load() > 0) {
        --quitRequests;
        break;
      }
      if (deadline && MonotonicMs() >= *deadline) break;
      pollfd p{wakeFd, POLLIN, 0};
      const int rc = ::poll(&p, 1, WaitMs(deadline));
      if (rc > 0) Drain();
    }
    --runDepth;
    return held;
  }
};

PosixEventLoop::PosixEventLoop(bool installAsCurrent) : impl_(std::make_unique<Impl>()), installed_(installAsCurrent) {
  impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wakeFd < 0) throw std::runtime_error("eventfd failed");
  if (installed_) SetCurrentLoop(this);
}

PosixEventLoop::~PosixEventLoop() {
  if (installed_ && CurrentLoop() == this) SetCurrentLoop(nullptr);
  ::close(impl_->wakeFd);
}

void PosixEventLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(impl_->postMutex);
    impl_->posted.push_back(std::move(fn));
  }
  impl_->Wake();
}

TimerId PosixEventLoop::StartTimer(std::uint32_t intervalMs, std::function<void()> fn, bool singleShot) {
  return impl_->timers.Start(MonotonicMs(), intervalMs, std::move(fn), singleShot);
}

void PosixEventLoop::StopTimer(TimerId id) { impl_->timers.Stop(id); }

void PosixEventLoop::Run() { impl_->Loop(std::nullopt, nullptr); }

void PosixEventLoop::Quit() {
  if (impl_->runDepth.load() == 0) return;  // nothing to end
  ++impl_->quitRequests;
  impl_->Wake();
}

void PosixEventLoop::ProcessPending() {
  impl_->Drain();
  impl_->RunPosted();
  impl_->RunDueTimers();
}

void PosixEventLoop::RunFor(std::uint32_t ms) { impl_->Loop(MonotonicMs() + ms, nullptr); }

bool PosixEventLoop::RunUntil(std::function<bool()> pred, std::uint32_t timeoutMs) {
  return impl_->Loop(MonotonicMs() + timeoutMs, pred);
}

}  // namespace os
