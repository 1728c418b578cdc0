// The visual-style services of the process: whether styles are in use, one theme handle
// per element class (opened on first use, closed at every style change), the mapping
// of the components' drawing kinds to (class, part, state), and the drawing calls.
//
// Every drawing caller asks ThemesActive() before taking the themed path; without the
// library, with styles off for the program or with common controls below 6.0 it is
// false and no theme handle is ever opened.
#pragma once
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/window_proc.h"
#include "themes/visual_styles_abi.h"

namespace themes {

// Element class (0-23, into ElementClassNames), part and state.
struct ThemeElementDetails {
  int32_t Element = 0;
  int32_t Part = 0;
  int32_t State = 0;
  bool operator==(const ThemeElementDetails&) const = default;
};

// Element classes the mappings use.
enum : int32_t {
  ecButton = 0, ecEdit = 3, ecRebar = 10, ecStatus = 14, ecTab = 15, ecToolBar = 18,
  ecTrackBar = 20, ecWindow = 23
};

class TVisualStyleServices {
 public:
  // Hears Window's style changes through a window procedure of its own put in front of
  // the window's (the application's theme changes through a hook of the application
  // window when Window is nullptr), takes a reference on the library and evaluates the
  // state. The window gets its previous procedure back when it is destroyed (before
  // that procedure hears WM_DESTROY) or when the services go, whichever comes first.
  explicit TVisualStyleServices(QWidget* Window);
  virtual ~TVisualStyleServices();
  TVisualStyleServices(const TVisualStyleServices&) = delete;
  TVisualStyleServices& operator=(const TVisualStyleServices&) = delete;

  bool LibraryAvailable() const { return FLibraryAvailable; }
  bool ThemesInUse() const { return FThemesInUse; }
  bool ControlsThemed() const { return FControlsThemed; }
  bool ThemesActive() const { return FLibraryAvailable && FThemesInUse && FControlsThemed; }

  // The kept handle of the element class, opened now when themes are in use and it is
  // not open yet; nullptr when themes are not in use, the class is out of range or
  // opening failed (asked again next time).
  HTHEME ThemeHandle(int32_t Element);
  void CloseThemeHandles();
  void RefreshThemeState();
  // What a style change does: close the handles, evaluate again, tell the handler.
  void ThemeChanged();

  static ThemeElementDetails ButtonElementDetails(int32_t Kind);
  static ThemeElementDetails EditElementDetails(int32_t Kind);
  static ThemeElementDetails RebarElementDetails(int32_t Kind);
  static ThemeElementDetails StatusElementDetails(int32_t Kind);
  static ThemeElementDetails TabElementDetails(int32_t Kind);
  static ThemeElementDetails ToolBarElementDetails(int32_t Kind);
  static ThemeElementDetails TrackBarElementDetails(int32_t Kind);
  static ThemeElementDetails WindowElementDetails(int32_t Kind);

  HRESULT DrawThemedElement(HDC DC, const ThemeElementDetails& Details, const TRect& Rect,
                            const TRect* Clip = nullptr);
  // Paints the parent's background under Rect (the whole window when nullptr); with
  // OnlyIfTransparent and Details, only when that element lets the parent show through.
  void PaintParentBackground(HWND Window, HDC DC, const ThemeElementDetails* Details,
                             bool OnlyIfTransparent, const TRect* Rect);
  TRect ContentRect(const ThemeElementDetails& Details, const TRect& Bounding);
  HRESULT DrawElementEdge(HDC DC, const ThemeElementDetails& Details, const TRect& Rect,
                          uint32_t Edge, uint32_t Flags, TRect* Content);
  // Text in the current language's code page, converted to UTF-16 for the library.
  HRESULT DrawElementText(HDC DC, const ThemeElementDetails& Details, const std::string& Text,
                          uint32_t Flags, uint32_t Flags2, const TRect& Rect);

  // The themed client edge of a control that has one (HasClientEdge): the edit element
  // (kind 2) over the control's whole rectangle on its window canvas (the canvas of its
  // WM_NCPAINT), clipped to the two-pixel ring; with EraseCorner, the square between
  // two shown scroll bars is filled with the button face first.
  void ClientEdgeBorder(QWidget* Control, HDC WindowDC, bool EraseCorner);

  virtual void NotifyThemeChange();
  std::function<void(TVisualStyleServices* Sender)> ThemeChangeHandler;

 private:
  bool FLibraryAvailable = false;
  bool FThemesInUse = false;
  bool FControlsThemed = false;
  QPointer<QWidget> FWindow;
  int FHookId = 0;
  ui::TWndMethod FPreviousProc;
  ui::TWndMethod FOwnProc;
  std::array<HTHEME, ElementClassCount> FThemes{};
};

// The client-edge style of the original controls: a sunken frame of a panel kind.
bool HasClientEdge(const QWidget* Control);

// The services of the process, created on the first call for the application's main
// window (the first form) when styles are switched on for the program, else for the
// application; freed when the program ends.
TVisualStyleServices& GetVisualStyleServices();

}  // namespace themes
