// Real-time event loop for the program and for end-to-end tests that run without Qt.
// One thread runs the loop; it sleeps in poll() on an eventfd that Post and Quit
// signal, and wakes for the earliest timer. Timers are measured on CLOCK_MONOTONIC
// directly (MonotonicMs), not on the replaceable tick, so a tick offset set by a test
// never changes when a timer fires. Run may nest (a modal box); Quit ends the
// innermost Run. Every callback runs through RunGuarded.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/os/event_loop.h"

namespace os {

class PosixEventLoop : public EventLoop {
 public:
  // installAsCurrent: becomes CurrentLoop() while it exists.
  explicit PosixEventLoop(bool installAsCurrent = true);
  ~PosixEventLoop() override;
  PosixEventLoop(const PosixEventLoop&) = delete;
  PosixEventLoop& operator=(const PosixEventLoop&) = delete;

  void Post(std::function<void()> fn) override;  // any thread
  TimerId StartTimer(std::uint32_t intervalMs, std::function<void()> fn, bool singleShot = false) override;
  void StopTimer(TimerId id) override;
  void Run() override;
  void Quit() override;  // any thread; ends the innermost Run
  void ProcessPending() override;

  // Runs the loop for ms milliseconds of real time (or until Quit).
  void RunFor(std::uint32_t ms);
  // Runs the loop until pred() holds (checked after each batch of work) or timeoutMs
  // passed; true when pred held.
  bool RunUntil(std::function<bool()> pred, std::uint32_t timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool installed_;
};

}  // namespace os
