/*
 * Watches for style changes, tracks whether visual styles are usable, and forwards themed drawing
 * to the theme library. The constructor chooses one way to hear WM_THEMECHANGED: a window
 * procedure placed in front of a given window's, or a main-window hook when no window is given.
 * After that it evaluates the style state. Theme handles, one per element class, are opened lazily
 * by ThemeHandle and closed by every RefreshThemeState that finds styles in use. The drawing
 * calls, and the MapKind tables that turn drawing kinds into parts and states, go through those
 * handles. GetVisualStyleServices builds the single process-wide instance on its first call.
 */
#include "themes/visual_style_services.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFrame>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <climits>
#include <initializer_list>

#include "platform/os/codepage.h"
#include "platform/os/visual_styles_setting.h"
#include "ui/canvas.h"
#include "ui/colors.h"
#include "ui/ui_component.h"
#include "themes/theme_binding.h"

namespace themes {

TVisualStyleServices::TVisualStyleServices(QWidget* Window) : FWindow(Window) {
  if (Window) {
    FPreviousProc = ui::GetWindowProc(Window);
    FOwnProc = ui::TWndMethod([this](ui::TMessage& Message) {
      // The previous procedure is copied into a local first, so the call at the end uses the
      // procedure that was current when this message arrived.
      const ui::TWndMethod previous = FPreviousProc;
      if (Message.Msg == ui::WM_DESTROY) {
        // The window's own procedure is back in place before it hears of its end, and
        // nothing is put back a second time when the services go.
        if (FWindow) ui::SetWindowProc(FWindow.data(), previous);
        FOwnProc = ui::TWndMethod();
      } else if (Message.Msg == ui::WM_THEMECHANGED) {
        ThemeChanged();
      }
      // Every message, including the two handled above, still reaches the window's previous
      // procedure afterwards.
      previous(Message);
    });
    ui::SetWindowProc(Window, FOwnProc);
  } else if (QCoreApplication::instance()) {
    // The application window hears the application's theme changes, once each (every
    // widget hears them too, and the style changes of its own).
    FHookId = ui::HookMainWindow([this](ui::TMessage& Message) {
      if (Message.Msg == ui::WM_THEMECHANGED) {
        try {
          ThemeChanged();
        } catch (...) {
          // A handler's failure must not unwind through Qt's event delivery.
        }
      }
      return false;
    });
  }
  FLibraryAvailable = LoadThemeLibrary();
  RefreshThemeState();
}

TVisualStyleServices::~TVisualStyleServices() {
  // The hook goes first so ThemeChanged cannot run while the object is being torn down. The
  // procedure is put back only if the window still exists and WM_DESTROY has not already restored
  // it.
  if (FHookId) ui::UnhookMainWindow(FHookId);
  if (FWindow && FOwnProc) ui::SetWindowProc(FWindow.data(), FPreviousProc);
  // The handles are closed before the library reference is released, since closing them needs the
  // library.
  CloseThemeHandles();
  ReleaseThemeLibrary();
}

HTHEME TVisualStyleServices::ThemeHandle(int32_t Element) {
  // The range check guards the index into FThemes. With themes off, no handle is ever opened.
  if (!FThemesInUse || Element < 0 || Element >= ElementClassCount) return nullptr;
  HTHEME& theme = FThemes[static_cast<std::size_t>(Element)];
  // FWindow is nullptr for services built on the hook path, so the data is then opened without a
  // window.
  if (!theme) theme = OpenThemeData(FWindow.data(), ElementClassNames[Element]);
  return theme;
}

void TVisualStyleServices::CloseThemeHandles() {
  // The handles belong to the library, not to the window, so they are closed even when
  // the watched window is already gone: skipping them would leak each one.
  for (HTHEME& theme : FThemes) {
    if (theme) CloseThemeData(theme);
    theme = nullptr;
  }
}

void TVisualStyleServices::RefreshThemeState() {
  // Handles can only have been opened while FThemesInUse was true, so a false value means there is
  // nothing to close.
  if (FThemesInUse) CloseThemeHandles();
  FThemesInUse = UxThemeInUse() && os::CommonControlsVersion() >= 0x60000u;
  // This depends on FThemesInUse, so ControlsThemed is false whenever themes are not in use.
  FControlsThemed = FThemesInUse && (GetThemeAppProperties() & STAP_ALLOW_CONTROLS) != 0;
}

void TVisualStyleServices::ThemeChanged() {
  // The state is refreshed before the handler runs, so the handler sees the new state and any
  // handle it asks for is reopened under the new theme.
  RefreshThemeState();
  NotifyThemeChange();
}

void TVisualStyleServices::NotifyThemeChange() {
  if (ThemeChangeHandler) ThemeChangeHandler(this);
}

namespace {

// Runs of kinds: Count runs of Length kinds each, from First, to consecutive parts from
// Part; the state is the kind's place in its run, from 1.
struct KindRuns {
  int32_t First, Length, Count, Part;
};

ThemeElementDetails MapKind(int32_t Element, int32_t Kind, std::initializer_list<KindRuns> Runs) {
  for (const KindRuns& r : Runs) {
    // The arithmetic is done in 64 bits so that extreme kinds, and Length times Count, cannot
    // overflow. The first run that contains the kind wins.
    const int64_t offset = int64_t{Kind} - r.First;
    if (offset >= 0 && offset < int64_t{r.Length} * r.Count)
      return {Element, r.Part + static_cast<int32_t>(offset / r.Length),
              static_cast<int32_t>(offset % r.Length) + 1};
  }
  // Outside every range: no part, the kind itself as the state (kind 0 is state 1).
  return {Element, 0, static_cast<int32_t>(int64_t{Kind} + 1)};
}

}  // namespace

ThemeElementDetails TVisualStyleServices::ButtonElementDetails(int32_t Kind) {
  // For example, kind 9 misses the first run (offset 7 is not below 5) and falls in the second
  // with offset 2, giving part 2, state 3. Kind 1 matches no run and gives part 0, state 2.
  return MapKind(ecButton, Kind, {{2, 5, 1, 1}, {7, 8, 1, 2}, {15, 12, 1, 3}, {27, 2, 1, 4}, {29, 1, 1, 5}});
}
ThemeElementDetails TVisualStyleServices::EditElementDetails(int32_t Kind) {
  return MapKind(ecEdit, Kind, {{2, 7, 1, 1}, {9, 1, 1, 2}});
}
ThemeElementDetails TVisualStyleServices::RebarElementDetails(int32_t Kind) {
  return MapKind(ecRebar, Kind, {{2, 1, 1, 1}, {3, 1, 1, 2}, {4, 6, 1, 3}, {10, 4, 1, 4}, {14, 4, 1, 5}});
}
ThemeElementDetails TVisualStyleServices::StatusElementDetails(int32_t Kind) {
  return MapKind(ecStatus, Kind, {{2, 1, 3, 1}});
}
ThemeElementDetails TVisualStyleServices::TabElementDetails(int32_t Kind) {
  // For example, kind 13 has offset 11 in the first run, giving part 1 + 11/5 = 3 and state 11%5 +
  // 1 = 2. Kind 43 gives part 10, state 1.
  return MapKind(ecTab, Kind, {{2, 5, 8, 1}, {42, 1, 2, 9}});
}
ThemeElementDetails TVisualStyleServices::ToolBarElementDetails(int32_t Kind) {
  return MapKind(ecToolBar, Kind, {{2, 6, 6, 1}});
}
ThemeElementDetails TVisualStyleServices::TrackBarElementDetails(int32_t Kind) {
  return MapKind(ecTrackBar, Kind, {{2, 1, 2, 1}, {4, 5, 6, 3}, {34, 1, 2, 9}});
}
ThemeElementDetails TVisualStyleServices::WindowElementDetails(int32_t Kind) {
  return MapKind(ecWindow, Kind, {{2, 3, 6, 1}, {20, 2, 6, 7}, {32, 5, 12, 13}, {92, 4, 4, 25}, {108, 1, 9, 29}});
}

HRESULT TVisualStyleServices::DrawThemedElement(HDC DC, const ThemeElementDetails& Details,
                                                const TRect& Rect, const TRect* Clip) {
  return DrawThemeBackground(ThemeHandle(Details.Element), DC, Details.Part, Details.State, &Rect, Clip);
}

void TVisualStyleServices::PaintParentBackground(HWND Window, HDC DC, const ThemeElementDetails* Details,
                                                 bool OnlyIfTransparent, const TRect* Rect) {
  // A result of 0 or below counts as opaque, and the parent is not painted. Without
  // OnlyIfTransparent or without Details, the parent is always painted.
  if (OnlyIfTransparent && Details &&
      IsThemeBackgroundPartiallyTransparent(ThemeHandle(Details->Element), Details->Part, Details->State) <= 0)
    return;
  DrawThemeParentBackground(Window, DC, Rect);
}

TRect TVisualStyleServices::ContentRect(const ThemeElementDetails& Details, const TRect& Bounding) {
  TRect content = Bounding;
  // Any result other than S_OK leaves the bounding rectangle unchanged, so callers always receive
  // a usable rectangle.
  if (GetThemeBackgroundContentRect(ThemeHandle(Details.Element), nullptr, Details.Part, Details.State,
                                    &Bounding, &content) != S_OK)
    content = Bounding;
  return content;
}

HRESULT TVisualStyleServices::DrawElementEdge(HDC DC, const ThemeElementDetails& Details, const TRect& Rect,
                                              uint32_t Edge, uint32_t Flags, TRect* Content) {
  return DrawThemeEdge(ThemeHandle(Details.Element), DC, Details.Part, Details.State, &Rect, Edge, Flags, Content);
}

HRESULT TVisualStyleServices::DrawElementText(HDC DC, const ThemeElementDetails& Details, const std::string& Text,
                                              uint32_t Flags, uint32_t Flags2, const TRect& Rect) {
  const std::u16string wide = os::MultiByteToWide(os::GetAnsiCodePage(), Text);
  // DrawThemeText takes a 32-bit length, so longer text returns E_FAIL without drawing anything.
  if (wide.size() > static_cast<std::size_t>(INT32_MAX)) return E_FAIL;
  return DrawThemeText(ThemeHandle(Details.Element), DC, Details.Part, Details.State, wide.c_str(),
                       static_cast<int32_t>(wide.size()), Flags, Flags2, &Rect);
}

bool HasClientEdge(const QWidget* Control) {
  const auto* frame = qobject_cast<const QFrame*>(Control);
  if (!frame || frame->frameWidth() <= 0 || frame->frameShadow() != QFrame::Sunken) return false;
  const QFrame::Shape shape = frame->frameShape();
  return shape == QFrame::Panel || shape == QFrame::StyledPanel || shape == QFrame::WinPanel;
}

void TVisualStyleServices::ClientEdgeBorder(QWidget* Control, HDC WindowDC, bool EraseCorner) {
  if (!WindowDC || !HasClientEdge(Control)) return;
  const QRect window = Control->rect();
  // For example, in a 100×80 control with an extent of 16, inner ends at right 97 and bottom 77.
  // The corner square then spans x 82–97 and y 62–77.
  const QRect inner = window.adjusted(2, 2, -2, -2);
  QPainter& p = WindowDC->Painter();
  p.save();
  const auto* area = qobject_cast<const QAbstractScrollArea*>(Control);
  if (EraseCorner && area && area->horizontalScrollBar()->isVisible() && area->verticalScrollBar()->isVisible()) {
    const int extent = Control->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Control);
    p.fillRect(QRect(inner.right() + 1 - extent, inner.bottom() + 1 - extent, extent, extent),
               ui::ToQColor(ui::clBtnFace));
  }
  // The whole edit background is drawn, but only the ring between the window and inner rectangles
  // is let through. The restore undoes this clip.
  p.setClipRegion(QRegion(window).subtracted(QRegion(inner)), Qt::IntersectClip);
  DrawThemedElement(WindowDC, EditElementDetails(2), {0, 0, window.width(), window.height()});
  p.restore();
}

namespace {

QWidget* MainWindow() {
  // This is the first form that has a widget. With none, the services fall back to the application
  // hook.
  for (ui::TUiForm* form : ui::Application().Forms())
    if (QWidget* w = form->Widget()) return w;
  return nullptr;
}

}  // namespace

TVisualStyleServices& GetVisualStyleServices() {
  // Without styles nothing is hooked into the main window: its messages stay its own.
  static TVisualStyleServices services(os::VisualStylesEnabledForProgram() ? MainWindow() : nullptr);
  return services;
}

}  // namespace themes
