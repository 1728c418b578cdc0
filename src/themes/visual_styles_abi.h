// The calling convention between the theme binding and the visual-styles library it
// loads at run time: the types of the exported entries. Plain C calls with pointers
// only, so a library built without Qt (the tests' stand-ins) can export them too.
//
// A theme handle is opaque to the program; a window is a QWidget; a device context is
// a canvas (ui/canvas.h).
#pragma once
#include <cstdint>

class QWidget;
namespace ui {
class TCanvas;
}

namespace themes {

using HTHEME = void*;
using HWND = QWidget*;
using HDC = ui::TCanvas*;
using HRESULT = int32_t;
using BOOL = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
// The answer of a call whose entry the loaded library does not export.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

// The element classes a theme handle is opened for, by name; the index is the element
// class of ThemeElementDetails.
inline constexpr int ElementClassCount = 24;
inline constexpr const char16_t* ElementClassNames[ElementClassCount] = {
    u"button",  u"clock",    u"combobox", u"edit",       u"explorerbar", u"header",
    u"listview", u"menu",    u"page",     u"progress",   u"rebar",       u"scrollbar",
    u"spin",    u"startpanel", u"status", u"tab",        u"taskband",    u"taskbar",
    u"toolbar", u"tooltip",  u"trackbar", u"traynotify", u"treeview",    u"window"};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Application properties (GetThemeAppProperties / SetThemeAppProperties).
constexpr uint32_t STAP_ALLOW_NONCLIENT = 1;
constexpr uint32_t STAP_ALLOW_CONTROLS = 2;
constexpr uint32_t STAP_ALLOW_WEBCONTENT = 4;

// Text flags of DrawThemeText.
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DTT_GRAYED = 0x1;  // flags2: draw the text greyed

// Edges and sides of DrawThemeEdge.
constexpr uint32_t BDR_RAISEDOUTER = 0x1;
constexpr uint32_t BDR_SUNKENOUTER = 0x2;
constexpr uint32_t BDR_RAISEDINNER = 0x4;
constexpr uint32_t BDR_SUNKENINNER = 0x8;
constexpr uint32_t BF_RECT = 0xF;
constexpr uint32_t BF_ADJUST = 0x2000;

// Marks an entry a visual-styles library exports.
#define ZEL_STYLES_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
using OpenThemeDataProc = HTHEME (*)(HWND Window, const char16_t* ClassList);
using CloseThemeDataProc = HRESULT (*)(HTHEME Theme);
using DrawThemeBackgroundProc = HRESULT (*)(HTHEME Theme, HDC DC, int32_t Part, int32_t State,
                                            const TRect* Rect, const TRect* Clip);
using DrawThemeTextProc = HRESULT (*)(HTHEME Theme, HDC DC, int32_t Part, int32_t State,
                                      const char16_t* Text, int32_t Count, uint32_t Flags,
                                      uint32_t Flags2, const TRect* Rect);
using GetThemeBackgroundContentRectProc = HRESULT (*)(HTHEME Theme, HDC DC, int32_t Part,
                                                      int32_t State, const TRect* Bounding,
                                                      TRect* Content);
using DrawThemeEdgeProc = HRESULT (*)(HTHEME Theme, HDC DC, int32_t Part, int32_t State,
                                      const TRect* Dest, uint32_t Edge, uint32_t Flags,
                                      TRect* Content);
using IsThemeBackgroundPartiallyTransparentProc = BOOL (*)(HTHEME Theme, int32_t Part,
                                                           int32_t State);
using IsAppThemedProc = BOOL (*)();
using IsThemeActiveProc = BOOL (*)();
using GetThemeAppPropertiesProc = uint32_t (*)();
using SetThemeAppPropertiesProc = void (*)(uint32_t Flags);
using DrawThemeParentBackgroundProc = HRESULT (*)(HWND Window, HDC DC, const TRect* Rect);
using EnableThemeDialogTextureProc = HRESULT (*)(HWND Window, uint32_t Flags);
}

}  // namespace themes
