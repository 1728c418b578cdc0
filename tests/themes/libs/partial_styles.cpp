// A stand-in of the visual-styles library that says styles are on but exports nothing
// else: no handle can be opened and nothing drawn.
#include "themes/visual_styles_abi.h"

using namespace themes;

ZEL_STYLES_EXPORT BOOL IsAppThemed() { return 1; }
ZEL_STYLES_EXPORT BOOL IsThemeActive() { return 1; }
ZEL_STYLES_EXPORT uint32_t GetThemeAppProperties() { return STAP_ALLOW_CONTROLS; }
