// poll() and eventfd for the real-time loop live here.
#include "platform/os/posix_event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/os/tick.h"

namespace os {

struct PosixEventLoop::Impl {
  struct Timer {
    std::uint64_t due;
    std::uint32_t interval;
    bool single;
    std::function<void()> fn;
  };

  int wakeFd = -1;
  std::mutex postMutex;
  std::deque<std::function<void()>> posted;
  std::map<TimerId, Timer> timers;
  TimerId nextId = 1;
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
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(postMutex);
      batch.swap(posted);
    }
    for (auto& fn : batch) RunGuarded(fn, "posted message");
    return !batch.empty();
  }

  // Runs the earliest timer due at now (ties: lowest id).
  bool RunOneDueTimer(std::uint64_t now) {
    TimerId best = 0;
    std::uint64_t bestDue = std::numeric_limits<std::uint64_t>::max();
    for (auto& [id, t] : timers)
      if (t.due <= now && t.due < bestDue) best = id, bestDue = t.due;
    if (!best) return false;
    auto it = timers.find(best);
    std::function<void()> fn = it->second.fn;  // the callback may stop its own timer
    if (it->second.single) {
      timers.erase(it);
    } else {
      const std::uint64_t step = std::max<std::uint32_t>(it->second.interval, 1);
      it->second.due += step;
      if (it->second.due <= now) it->second.due = now + step;  // fell behind: fire once, resume
    }
    RunGuarded(fn, "timer");
    return true;
  }

  void RunDueTimers() {
    const std::uint64_t now = MonotonicMs();
    // Each timer due now runs at most once per round, so a zero interval cannot spin.
    std::size_t budget = timers.size();
    while (budget-- > 0 && RunOneDueTimer(now)) {
    }
  }

  bool HasPosted() {
    std::lock_guard<std::mutex> lock(postMutex);
    return !posted.empty();
  }

  // Milliseconds poll may sleep: until the next timer or the deadline, 0 when work waits.
  int WaitMs(std::optional<std::uint64_t> deadline) {
    if (HasPosted()) return 0;
    std::uint64_t until = deadline.value_or(std::numeric_limits<std::uint64_t>::max());
    for (auto& [id, t] : timers) until = std::min(until, t.due);
    if (until == std::numeric_limits<std::uint64_t>::max()) return -1;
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
  const TimerId id = impl_->nextId++;
  impl_->timers[id] = Impl::Timer{MonotonicMs() + intervalMs, intervalMs, singleShot, std::move(fn)};
  return id;
}

void PosixEventLoop::StopTimer(TimerId id) { impl_->timers.erase(id); }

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
