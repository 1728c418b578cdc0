/*
 * Reports whether visual styles are on. A test override set by SetVisualStylesForTests wins;
 * otherwise ZEL_VISUAL_STYLES must be exactly "1". The reported common-controls version follows
 * the same switch.
 */
#include "platform/os/visual_styles_setting.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace os {
namespace {
std::atomic<int> g_testSetting{-1};

bool SwitchedOn() {
  const int forced = g_testSetting.load();
  if (forced >= 0) return forced != 0;
  const char* value = std::getenv("ZEL_VISUAL_STYLES");
  return value && std::strcmp(value, "1") == 0;
}
}  // namespace

bool VisualStylesEnabledForProgram() { return SwitchedOn(); }

uint32_t CommonControlsVersion() { return SwitchedOn() ? 0x60000u : 0x50052u; }

// Any positive value counts as on, any negative one as back to the environment.
void SetVisualStylesForTests(int Enabled) { g_testSetting.store(Enabled < 0 ? -1 : (Enabled ? 1 : 0)); }

}  // namespace os
