/*
 * Produces the program's 32-bit tick from CLOCK_MONOTONIC milliseconds, or from a replacement
 * source, plus a shared offset. An atomic flag lets the usual path skip the mutex. Only while a
 * custom source is installed does GetTickCount lock, so that it calls the source under the same
 * mutex SetTickSource swaps it under.
 */
#include "platform/os/tick.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace os {
namespace {
std::mutex g_mutex;
std::function<std::uint64_t()> g_source;
std::atomic<std::uint32_t> g_offset{0};
// True exactly while a non-empty source is installed; only SetTickSource sets it.
std::atomic<bool> g_custom{false};
}  // namespace

std::uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

Tick GetTickCount() {
  std::uint64_t ms;
  if (g_custom.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ms = g_source ? g_source() : MonotonicMs();
  } else {
    ms = MonotonicMs();
  }
  // The sum is formed in 64 bits and then truncated, so the offset wraps modulo 2^32. With offset
  // 2^32 - 30000 and a source at 1000 ms, the tick is 2^32 - 29000.
  return static_cast<Tick>(ms + g_offset.load(std::memory_order_relaxed));
}

void SetTickSource(std::function<std::uint64_t()> source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_source = std::move(source);
  g_custom.store(static_cast<bool>(g_source), std::memory_order_release);
}

void SetTickOffset(std::uint32_t offset) { g_offset.store(offset, std::memory_order_relaxed); }
std::uint32_t GetTickOffset() { return g_offset.load(std::memory_order_relaxed); }

}  // namespace os
