// The event loop the core runs on: one thread runs all logic; other threads reach it
// only through Post. Timers fire on the loop's thread.
// Implementations: VirtualEventLoop (tests, virtual time), PosixEventLoop (poll-based,
// real time, for programs and end-to-end tests without Qt), and the Qt one in ui.
// No exception crosses the loop: every callback is run through RunGuarded, which
// reports what it catches through DebugNotice and carries on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace os {

using TimerId = std::uint64_t;  // 0 is never a valid timer

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Queues fn to run on the loop's thread. Safe from any thread.
  virtual void Post(std::function<void()> fn) = 0;

  // Starts a timer; an interval timer fires every intervalMs until stopped, a one-shot
  // fires once. Returns its id. Call on the loop's thread.
  virtual TimerId StartTimer(std::uint32_t intervalMs, std::function<void()> fn, bool singleShot = false) = 0;
  // Stops a timer; unknown or already finished ids are ignored. Safe inside its own callback.
  virtual void StopTimer(TimerId id) = 0;

  // Runs until Quit. Nested calls (a modal box) are allowed; Quit ends the innermost.
  virtual void Run() = 0;
  virtual void Quit() = 0;

  // Runs what is ready now (posted callables and due timers) without blocking.
  virtual void ProcessPending() = 0;
};

// The loop components use unless given another. Set by the program or the test.
EventLoop* CurrentLoop();
void SetCurrentLoop(EventLoop* loop);

// Developer diagnostics: no effect for the user. Tests may capture them.
void DebugNotice(const std::string& text);
void SetDebugNoticeSink(std::function<void(const std::string&)> sink);

// Runs fn, catching and reporting any exception through DebugNotice.
void RunGuarded(const std::function<void()>& fn, const char* where);

}  // namespace os
