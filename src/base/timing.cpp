#include "base/timing.h"

bool TimeoutElapsed(std::uint32_t Start, std::uint32_t Timeout, std::uint32_t Now) {
  constexpr std::uint32_t half = 0x80000000u;
  if (Now >= Start) return Now - Start > Timeout;
  // Now is before Start: either Start lies in the future, or the counter wrapped.
  if (Now >= half || Start < half) return true;
  return (Now + half) - (Start - half) > Timeout;
}

void TickBackdate(std::uint32_t& Stamp, std::uint32_t Ms) { Stamp -= Ms; }
