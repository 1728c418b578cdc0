// Whether visual styles are on for this program. On the system the program was written
// for, a manifest turns them on and brings version 6 of the common controls; this
// program has none, so both are off unless switched on from outside: the environment
// variable ZEL_VISUAL_STYLES=1 turns on both.
#pragma once
#include <cstdint>

namespace os {

// Styles enabled for the program (what the visual-styles library answers when asked
// whether the application is themed).
bool VisualStylesEnabledForProgram();
// The common-controls version, major in the high 16 bits and minor in the low:
// 6.0 (0x60000) when styles are switched on, else 5.82.
uint32_t CommonControlsVersion();

// Tests: 1 on, 0 off, -1 back to the environment.
void SetVisualStylesForTests(int Enabled);

}  // namespace os
