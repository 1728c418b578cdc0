/*
 * Holds the process-wide current loop and the debug-notice sink, and runs callbacks with
 * exceptions turned into notices. The loop pointer is stored with release and read with acquire,
 * so a loop built before SetCurrentLoop is seen fully built by any thread that reads it.
 */
#include "platform/os/event_loop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace os {
namespace {
std::atomic<EventLoop*> g_loop{nullptr};
std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_sink;
}  // namespace

EventLoop* CurrentLoop() { return g_loop.load(std::memory_order_acquire); }
void SetCurrentLoop(EventLoop* loop) { g_loop.store(loop, std::memory_order_release); }

void DebugNotice(const std::string& text) {
  // The sink is copied under the lock and called outside it, so a sink may itself call DebugNotice
  // or SetDebugNoticeSink without deadlocking, and a sink replaced meanwhile finishes its call.
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    sink = g_sink;
  }
  // Without a sink, a notice is printed only when the ZEL_DEBUG environment variable is set.
  if (sink) {
    sink(text);
  } else if (std::getenv("ZEL_DEBUG")) {
    std::fprintf(stderr, "[debug] %s\n", text.c_str());
  }
}

void SetDebugNoticeSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = std::move(sink);
}

void RunGuarded(const std::function<void()>& fn, const char* where) {
  try {
    fn();
  } catch (const std::exception& e) {
    DebugNotice(std::string("exception in ") + where + ": " + e.what());
  } catch (...) {
    DebugNotice(std::string("unknown exception in ") + where);
  }
}

}  // namespace os
