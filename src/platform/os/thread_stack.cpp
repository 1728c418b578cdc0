/*
 * Answers whether an address lies in the calling thread's stack. The thread's stack bounds are
 * read once per thread through pthread_getattr_np, and the address is tested against the half-open
 * range [Low, High).
 */
#include "platform/os/thread_stack.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace os {

bool OnThisThreadsStack(const void* Address) {
  struct TBounds {
    std::uintptr_t Low = 0, High = 0;
  };
  // Filled on the first call in each thread. If the attributes cannot be read, both bounds stay 0
  // and every address answers false.
  thread_local const TBounds bounds = [] {
    TBounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      b.Low = reinterpret_cast<std::uintptr_t>(low);
      b.High = b.Low + size;
    }
    pthread_attr_destroy(&attr);
    return b;
  }();
  const auto at = reinterpret_cast<std::uintptr_t>(Address);
  return at >= bounds.Low && at < bounds.High;
}

}  // namespace os
