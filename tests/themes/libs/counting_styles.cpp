// A stand-in of the visual-styles library for the binding's tests: it counts every call,
// answers what the test sets (through the StylesTest* exports) and hands out numbered
// handles, so a test sees which handles were opened and closed.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "themes/visual_styles_abi.h"

using namespace themes;

namespace {
// Counts calls per exported function name; a name never called has no key.
std::map<std::string, int> g_calls;
// Handles currently open; closing removes them, so the size shows leaks.
std::set<std::uintptr_t> g_open;
// Pre-incremented before use, so the first handle is 0x1001 and none is reused until reset.
std::uintptr_t g_nextHandle = 0x1000;
BOOL g_appThemed = 1;
BOOL g_themeActive = 1;
uint32_t g_appProperties = STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS;
// The last successful draw's part, state and rectangle; -1 means no draw since reset.
int32_t g_lastPart = -1;
int32_t g_lastState = -1;
TRect g_lastRect;
}  // namespace

// Clears counts and open handles and sets the answers the query functions return.
ZEL_STYLES_EXPORT void StylesTestReset(BOOL AppThemed, BOOL ThemeActive, uint32_t AppProperties) {
  g_calls.clear();
  g_open.clear();
  g_appThemed = AppThemed;
  g_themeActive = ThemeActive;
  g_appProperties = AppProperties;
  g_lastPart = g_lastState = -1;
  g_lastRect = {};
}
// Returns 0 for a name that was never called.
ZEL_STYLES_EXPORT int StylesTestCalls(const char* Name) {
  auto it = g_calls.find(Name);
  return it == g_calls.end() ? 0 : it->second;
}
ZEL_STYLES_EXPORT int StylesTestOpenHandles() { return static_cast<int>(g_open.size()); }
ZEL_STYLES_EXPORT void StylesTestLastDraw(int32_t* Part, int32_t* State, TRect* Rect) {
  *Part = g_lastPart;
  *State = g_lastState;
  *Rect = g_lastRect;
}

ZEL_STYLES_EXPORT HTHEME OpenThemeData(HWND, const char16_t*) {
  ++g_calls["OpenThemeData"];
  g_open.insert(++g_nextHandle);
  return reinterpret_cast<HTHEME>(g_nextHandle);
}
// Closing an unknown or already closed handle returns E_FAIL but is still counted.
ZEL_STYLES_EXPORT HRESULT CloseThemeData(HTHEME Theme) {
  ++g_calls["CloseThemeData"];
  return g_open.erase(reinterpret_cast<std::uintptr_t>(Theme)) ? S_OK : E_FAIL;
}
ZEL_STYLES_EXPORT HRESULT DrawThemeBackground(HTHEME Theme, HDC, int32_t Part, int32_t State, const TRect* Rect,
                                       const TRect*) {
  ++g_calls["DrawThemeBackground"];
  // A draw on a handle not open or with a null rectangle is counted but fails and leaves the
  // last-draw record unchanged.
  if (!g_open.count(reinterpret_cast<std::uintptr_t>(Theme)) || !Rect) return E_FAIL;
  g_lastPart = Part;
  g_lastState = State;
  g_lastRect = *Rect;
  return S_OK;
}
// Always answers 1 whatever the handle, part or state.
ZEL_STYLES_EXPORT BOOL IsThemeBackgroundPartiallyTransparent(HTHEME, int32_t, int32_t) {
  ++g_calls["IsThemeBackgroundPartiallyTransparent"];
  return 1;
}
ZEL_STYLES_EXPORT HRESULT DrawThemeParentBackground(HWND, HDC, const TRect*) {
  ++g_calls["DrawThemeParentBackground"];
  return S_OK;
}
ZEL_STYLES_EXPORT BOOL IsAppThemed() {
  ++g_calls["IsAppThemed"];
  return g_appThemed;
}
ZEL_STYLES_EXPORT BOOL IsThemeActive() {
  ++g_calls["IsThemeActive"];
  return g_themeActive;
}
ZEL_STYLES_EXPORT uint32_t GetThemeAppProperties() {
  ++g_calls["GetThemeAppProperties"];
  return g_appProperties;
}
