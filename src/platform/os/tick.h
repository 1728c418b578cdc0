// The 32-bit millisecond tick every time-out in the program is measured with.
// It comes from CLOCK_MONOTONIC and wraps after about 49.7 days; compare ticks only
// with TimeoutElapsed (base/timing.h), never with a raw '<'.
// Tests replace the source (virtual time) and shift it (to start near the wrap).
#pragma once
#include <cstdint>
#include <functional>

namespace os {

using Tick = std::uint32_t;

// Current tick: the source's milliseconds plus the offset, truncated to 32 bits.
Tick GetTickCount();

// Replaces the source of milliseconds; an empty function restores CLOCK_MONOTONIC.
// Not thread-safe against concurrent GetTickCount: set it before threads start.
void SetTickSource(std::function<std::uint64_t()> source);

// Added to every reading (modulo 2^32), e.g. 2^32 - 30000 to start 30 s before the wrap.
void SetTickOffset(std::uint32_t offset);
std::uint32_t GetTickOffset();

// Milliseconds of CLOCK_MONOTONIC, untruncated.
std::uint64_t MonotonicMs();

}  // namespace os
