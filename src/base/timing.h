// Time-out arithmetic on the 32-bit millisecond tick (platform/os/tick.h).
// Every time-out in the program is tested with TimeoutElapsed: it survives the
// counter's wrap after 49.7 days, and a stamp in the future counts as elapsed.
#pragma once
#include <cstdint>

// True when more than Timeout ms lie between Start and Now.
bool TimeoutElapsed(std::uint32_t Start, std::uint32_t Timeout, std::uint32_t Now);

// Stamp := Stamp - Ms modulo 2^32: a time-out measured from Stamp ends Ms earlier.
void TickBackdate(std::uint32_t& Stamp, std::uint32_t Ms);
