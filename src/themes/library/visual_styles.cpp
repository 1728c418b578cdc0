// The project's visual-styles library: loaded at run time by the theme binding from the
// executable's folder, it draws the themed elements the components ask for through a
// QStyle of its own (Fusion), so the themed look does not change with the platform's
// default style. Exports the entry names the binding looks up; only the calls the
// program makes are here, the others stay missing and the binding leaves them nil.
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "platform/os/visual_styles_setting.h"
#include "ui/canvas.h"
#include "ui/window_helpers.h"
#include "themes/visual_styles_abi.h"

using namespace themes;

namespace {

// Element classes this library draws (indexes into the binding's class-name table).
enum : int32_t { kButton = 0, kEdit = 3, kStatus = 14, kTab = 15, kToolBar = 18, kTrackBar = 20, kWindow = 23 };

// The window a handle was opened for may go before the handle does: the pointer
// follows it to nullptr, and drawing then takes the application's palette.
struct Theme {
  int32_t Class;
  QPointer<QWidget> Window;
};

// One style for all open handles: made with the first, deleted with the last, so it
// never outlives the application object by being left to the exit handlers.
int g_openThemes = 0;
QStyle* g_style = nullptr;
std::atomic<uint32_t> g_appProperties{STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT};

QStyle* Style() { return g_style ? g_style : QApplication::style(); }

bool SameName(const char16_t* Begin, const char16_t* End, const char16_t* Name) {
  for (; Begin != End && *Name; ++Begin, ++Name) {
    char16_t c = *Begin;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != *Name) return false;
  }
  return Begin == End && !*Name;
}

// The first name of a ";"-separated list that is a known class; -1 when none is.
int32_t ClassOf(const char16_t* List) {
  const char16_t* p = List;
  while (p && *p) {
    const char16_t* end = p;
    while (*end && *end != u';') ++end;
    for (int32_t i = 0; i < ElementClassCount; ++i)
      if (SameName(p, end, ElementClassNames[i])) return i;
    p = *end ? end + 1 : end;
  }
  return -1;
}

QRect ToQRect(const TRect& R) { return QRect(QPoint(R.Left, R.Top), QPoint(R.Right - 1, R.Bottom - 1)); }

QPalette PaletteOf(const Theme* T) { return T && T->Window ? T->Window->palette() : QApplication::palette(); }

// Common states of buttons, edits, tabs and title-bar buttons: 1 normal, 2 hot,
// 3 pressed (or selected), 4 disabled.
QStyle::State CommonState(int32_t State) {
  QStyle::State s = QStyle::State_None;
  if (State != 4) s |= QStyle::State_Enabled;
  if (State == 2) s |= QStyle::State_MouseOver;
  if (State == 3) s |= QStyle::State_Sunken;
  return s;
}

void InitOption(QStyleOption& O, const Theme* T, const QRect& R, QStyle::State S) {
  O.rect = R;
  O.palette = PaletteOf(T);
  O.state = S;
  O.direction = Qt::LeftToRight;
}

bool DrawButton(QPainter& P, const Theme* T, int32_t Part, int32_t State, const QRect& R) {
  QStyle* st = Style();
  switch (Part) {
    case 1:  // push button: 5 is the default button
    case 5: {
      QStyleOptionButton o;
      InitOption(o, T, R, CommonState(State) | QStyle::State_Raised);
      if (State == 5) o.features |= QStyleOptionButton::DefaultButton;
      st->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, &P, T->Window);
      return true;
    }
    case 2:    // radio: 1-4 unchecked, 5-8 checked
    case 3: {  // check box: 1-4 unchecked, 5-8 checked, 9-12 mixed
      if (State < 1 || State > (Part == 2 ? 8 : 12)) return false;
      const int32_t group = (State - 1) / 4;
      QStyleOptionButton o;
      QStyle::State s = CommonState((State - 1) % 4 + 1);
      s |= group == 0 ? QStyle::State_Off : group == 1 ? QStyle::State_On : QStyle::State_NoChange;
      InitOption(o, T, R, s);
      st->drawPrimitive(Part == 2 ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &o, &P,
                        T->Window);
      return true;
    }
    case 4: {  // group box frame: 1 normal, 2 disabled
      // A rounded etched line, as plain to see as the classic etched frame: the style's
      // own group-box frame is too faint to find on a dialog's face.
      const QPalette pal = PaletteOf(T);
      const QPalette::ColorGroup group = State == 2 ? QPalette::Disabled : QPalette::Active;
      P.save();
      P.setRenderHint(QPainter::Antialiasing, true);
      P.setBrush(Qt::NoBrush);
      P.setPen(QPen(pal.color(group, QPalette::Light), 1));
      P.drawRoundedRect(QRectF(R).adjusted(1.5, 1.5, -0.5, -0.5), 3, 3);
      P.setPen(QPen(pal.color(group, QPalette::Dark), 1));
      P.drawRoundedRect(QRectF(R).adjusted(0.5, 0.5, -1.5, -1.5), 3, 3);
      P.restore();
      return true;
    }
  }
  return false;
}

// Tool-bar buttons: 1 normal and 4 disabled are flat (nothing drawn), 2 hot rises,
// 3 pressed and 5 checked sink, 6 hot and checked.
bool DrawToolBar(QPainter& P, const Theme* T, int32_t Part, int32_t State, const QRect& R) {
  if (Part != 1 || State < 1 || State > 6) return false;
  if (State == 1 || State == 4) return true;
  QStyleOption o;
  QStyle::State s = QStyle::State_Enabled | QStyle::State_AutoRaise;
  if (State == 2 || State == 6) s |= QStyle::State_MouseOver;
  s |= State == 2 ? QStyle::State_Raised : QStyle::State_Sunken;
  if (State >= 5) s |= QStyle::State_On;
  InitOption(o, T, R, s);
  Style()->drawPrimitive(QStyle::PE_PanelButtonTool, &o, &P, T->Window);
  return true;
}

bool DrawEdit(QPainter& P, const Theme* T, int32_t Part, int32_t State, const QRect& R) {
  if (Part != 1 && Part != 2) return false;
  // 1 normal, 2 hot, 3 selected, 4 disabled, 5 focused, 6 read-only
  QStyle::State s = CommonState(State == 3 ? 1 : State);
  if (State == 5) s |= QStyle::State_HasFocus;
  if (State == 6) s |= QStyle::State_ReadOnly;
  QStyleOptionFrame o;
  InitOption(o, T, R, s | QStyle::State_Sunken);
  o.lineWidth = Style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, T->Window);
  Style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &P, T->Window);
  return true;
}

bool DrawTab(QPainter& P, const Theme* T, int32_t Part, int32_t State, const QRect& R) {
  QStyle* st = Style();
  if (Part >= 1 && Part <= 8) {  // tab items: 1 normal, 2 hot, 3 selected, 4 disabled, 5 focused
    QStyleOptionTab o;
    QStyle::State s = CommonState(State == 3 || State == 5 ? 1 : State);
    if (State == 3) s |= QStyle::State_Selected;
    if (State == 5) s |= QStyle::State_HasFocus;
    InitOption(o, T, R, s);
    o.shape = QTabBar::RoundedNorth;
    o.position = QStyleOptionTab::Middle;
    st->drawControl(QStyle::CE_TabBarTabShape, &o, &P, T->Window);
    return true;
  }
  if (Part == 9) {  // pane
    QStyleOptionTabWidgetFrame o;
    InitOption(o, T, R, QStyle::State_Enabled);
    o.lineWidth = st->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, T->Window);
    st->drawPrimitive(QStyle::PE_FrameTabWidget, &o, &P, T->Window);
    return true;
  }
  if (Part == 10) {  // body
    P.fillRect(R, PaletteOf(T).color(QPalette::Window));
    return true;
  }
  return false;
}

bool DrawTrackBar(QPainter& P, const Theme* T, int32_t Part, int32_t State, const QRect& R) {
  if (Part < 1 || Part > 8) return false;
  const bool vertical = Part == 2 || Part == 6 || Part == 7 || Part == 8;
  QStyleOptionSlider o;
  // Thumbs: 1 normal, 2 hot, 3 pressed, 4 focused, 5 disabled.
  QStyle::State s = QStyle::State_None;
  if (Part < 3 || State != 5) s |= QStyle::State_Enabled;
  if (Part >= 3 && State == 2) s |= QStyle::State_MouseOver;
  if (Part >= 3 && State == 4) s |= QStyle::State_HasFocus;
  if (!vertical) s |= QStyle::State_Horizontal;
  InitOption(o, T, R, s);
  o.orientation = vertical ? Qt::Vertical : Qt::Horizontal;
  o.minimum = 0;
  o.maximum = 0;  // the thumb fills the given rectangle, which is where it was asked for
  o.sliderPosition = o.sliderValue = 0;
  o.subControls = Part <= 2 ? QStyle::SC_SliderGroove : QStyle::SC_SliderHandle;
  if (Part >= 3 && State == 3) o.activeSubControls = QStyle::SC_SliderHandle, o.state |= QStyle::State_Sunken;
  Style()->drawComplexControl(QStyle::CC_Slider, &o, &P, T->Window);
  return true;
}

bool DrawStatus(QPainter& P, const Theme* T, int32_t Part, int32_t, const QRect& R) {
  if (Part == 0) {
    // The bar itself: the window's face with a dark line and a light one along its
    // top, setting it off from what lies above.
    const QPalette pal = PaletteOf(T);
    P.fillRect(R, pal.color(QPalette::Window));
    P.fillRect(QRect(R.left(), R.top(), R.width(), 1), pal.color(QPalette::Mid));
    P.fillRect(QRect(R.left(), R.top() + 1, R.width(), 1), pal.color(QPalette::Light));
    return true;
  }
  if (Part == 1 || Part == 2) {
    // A flat pane with a separator on its right, as themed status bars show them.
    const QPalette pal = PaletteOf(T);
    P.fillRect(R, pal.color(QPalette::Window));
    P.setPen(pal.color(QPalette::Mid));
    P.drawLine(R.topRight() + QPoint(0, 2), R.bottomRight() - QPoint(0, 2));
    return true;
  }
  if (Part == 3) {
    // Six raised dots in a triangle towards the corner, each a dark square with a light
    // one under it: as plain as the classic grip's stripes.
    const QPalette pal = PaletteOf(T);
    const int d = std::max(2, std::min(R.width(), R.height()) / 6), step = d + 1;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col <= row; ++col) {
        const int x = R.right() - 1 - (col + 1) * step + 1, y = R.bottom() - 1 - (row - col + 1) * step + 1;
        // (row - col) counts up from the bottom, col from the right edge: a triangle.
        P.fillRect(x + 1, y + 1, d, d, pal.color(QPalette::Light));
        P.fillRect(x, y, d, d, pal.color(QPalette::Dark));
      }
    return true;
  }
  return false;
}

enum TCaptionGlyphKind { cgkMinimize, cgkMaximize, cgkClose, cgkRestore, cgkHelp };

// A caption button's glyph drawn at its size, in device pixels, so it stays sharp at any
// scale: rectangles on whole pixels, the cross as two smoothed strokes, the question mark
// in the caption font. Side is the glyph's square, about half the button.
void DrawCaptionGlyph(QPainter& P, TCaptionGlyphKind Kind, const QRect& R, const QColor& Ink, bool Pushed) {
  const qreal dpr = P.device() ? P.device()->devicePixelRatioF() : 1.0;
  P.save();
  const QTransform logical = P.worldTransform();
  // From here on one unit is one device pixel, the button's corner on a whole pixel.
  const QPointF corner = logical.map(QPointF(R.topLeft())) * dpr;
  P.resetTransform();  // the density's own scaling stays: undone by hand
  P.scale(1 / dpr, 1 / dpr);
  P.translate(std::round(corner.x()), std::round(corner.y()));
  const int w = static_cast<int>(std::round(R.width() * dpr)), h = static_cast<int>(std::round(R.height() * dpr));
  // The square is worked out at the logical size and then scaled, so the glyph at 200 %
  // is the glyph at 100 % with every pixel doubled, drawn sharp.
  const int small = std::min(R.width(), R.height());
  const int side = static_cast<int>(std::round(std::max(small - 2 * std::max(2, small / 4), 3) * dpr));
  const int t = std::max(1, static_cast<int>(std::round(side / 8.0)));  // stroke
  const int shift = Pushed ? static_cast<int>(std::round(dpr)) : 0;
  const int x = (w - side) / 2 + shift, y = (h - side) / 2 + shift;
  P.setRenderHint(QPainter::Antialiasing, false);
  P.setPen(Qt::NoPen);
  const auto frame = [&](int X, int Y, int S) {  // a window: thick top, thin sides
    P.fillRect(X, Y, S, 2 * t, Ink);
    P.fillRect(X, Y + S - t, S, t, Ink);
    P.fillRect(X, Y, t, S, Ink);
    P.fillRect(X + S - t, Y, t, S, Ink);
  };
  switch (Kind) {
    case cgkMinimize:
      P.fillRect(x, y + side - 2 * t, side - side / 4, 2 * t, Ink);
      break;
    case cgkMaximize:
      frame(x, y, side);
      break;
    case cgkRestore: {
      const int s2 = side - side / 3, d = side - s2;
      // The window behind shows its top and right edge above and beside the front one.
      P.fillRect(x + d, y, s2, 2 * t, Ink);
      P.fillRect(x + side - t, y, t, s2, Ink);
      P.fillRect(x + d, y, t, d, Ink);
      P.fillRect(x + s2, y + s2 - t, d, t, Ink);
      frame(x, y + d, s2);
      break;
    }
    case cgkClose: {
      // Two diagonals of horizontal runs: sharp at every size, no smoothing.
      const int run = std::max(2, static_cast<int>(std::round(side / 4.0)));
      for (int i = 0; i <= side - run; ++i) {
        P.fillRect(x + i, y + i, run, 1, Ink);
        P.fillRect(x + side - run - i, y + i, run, 1, Ink);
      }
      break;
    }
    case cgkHelp: {
      QFont font = QApplication::font();
      font.setBold(true);
      font.setPixelSize(std::max(6, side + side / 3));
      P.setFont(font);
      P.setPen(Ink);
      P.setRenderHint(QPainter::TextAntialiasing, true);
      P.drawText(QRect(shift, shift, w, h), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
  }
  P.restore();
}

bool DrawWindowPart(QPainter& P, const Theme* T, int32_t Part, int32_t State, const QRect& R) {
  TCaptionGlyphKind glyph;
  switch (Part) {
    case 15: glyph = cgkMinimize; break;
    case 17: glyph = cgkMaximize; break;
    case 18:
    case 19: glyph = cgkClose; break;
    case 21: glyph = cgkRestore; break;
    case 23: glyph = cgkHelp; break;
    default: return false;
  }
  // 1 normal, 2 hot, 3 pushed, 4 disabled, 5 on an inactive form.
  QStyleOption o;
  QStyle::State s = CommonState(State == 5 ? 1 : State);
  s |= State == 3 ? QStyle::State_Sunken : QStyle::State_Raised;
  InitOption(o, T, R, s);
  Style()->drawPrimitive(QStyle::PE_PanelButtonTool, &o, &P, T->Window);
  const QPalette pal = PaletteOf(T);
  const QColor ink = State == 4 || State == 5 ? pal.color(QPalette::Disabled, QPalette::ButtonText)
                                              : pal.color(QPalette::Active, QPalette::ButtonText);
  DrawCaptionGlyph(P, glyph, R, ink, State == 3);
  return true;
}

}  // namespace

ZEL_STYLES_EXPORT HTHEME OpenThemeData(HWND Window, const char16_t* ClassList) {
  if (!QApplication::instance() || !ClassList) return nullptr;
  const int32_t cls = ClassOf(ClassList);
  if (cls < 0) return nullptr;
  if (g_openThemes++ == 0) g_style = QStyleFactory::create(QStringLiteral("Fusion"));
  return new Theme{cls, Window};
}

ZEL_STYLES_EXPORT HRESULT CloseThemeData(HTHEME Handle) {
  if (!Handle) return E_FAIL;
  delete static_cast<Theme*>(Handle);
  if (--g_openThemes == 0) {
    delete g_style;
    g_style = nullptr;
  }
  return S_OK;
}

ZEL_STYLES_EXPORT HRESULT DrawThemeBackground(HTHEME Handle, HDC DC, int32_t Part, int32_t State, const TRect* Rect,
                                       const TRect* Clip) {
  const Theme* t = static_cast<const Theme*>(Handle);
  if (!t || !DC || !Rect) return E_FAIL;
  const QRect r = ToQRect(*Rect);
  if (r.isEmpty()) return E_FAIL;
  // Styles may set their own clipping while they draw, so the element is drawn on a
  // layer of its own size and only that layer, clipped, reaches the canvas: nothing
  // outside the element (and its clip rectangle) is ever touched.
  // At the canvas's own pixel density, so that nothing drawn is scaled up afterwards.
  const qreal dpr = DC->Image().devicePixelRatioF();
  QImage layer(r.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  bool drawn = false;
  {
    QPainter lp(&layer);
    lp.setRenderHints(DC->Painter().renderHints());
    lp.translate(-r.topLeft());
    switch (t->Class) {
      case kButton: drawn = DrawButton(lp, t, Part, State, r); break;
      case kEdit: drawn = DrawEdit(lp, t, Part, State, r); break;
      case kStatus: drawn = DrawStatus(lp, t, Part, State, r); break;
      case kTab: drawn = DrawTab(lp, t, Part, State, r); break;
      case kToolBar: drawn = DrawToolBar(lp, t, Part, State, r); break;
      case kTrackBar: drawn = DrawTrackBar(lp, t, Part, State, r); break;
      case kWindow: drawn = DrawWindowPart(lp, t, Part, State, r); break;
    }
  }
  if (drawn) {
    QPainter& p = DC->Painter();
    p.save();
    p.setClipRect(Clip ? r.intersected(ToQRect(*Clip)) : r, Qt::IntersectClip);
    p.drawImage(r.topLeft(), layer);
    p.restore();
  }
  return drawn ? S_OK : E_FAIL;
}

ZEL_STYLES_EXPORT HRESULT DrawThemeText(HTHEME Handle, HDC DC, int32_t Part, int32_t State, const char16_t* Text,
                                 int32_t Count, uint32_t Flags, uint32_t Flags2, const TRect* Rect) {
  const Theme* t = static_cast<const Theme*>(Handle);
  if (!t || !DC || !Text || !Rect) return E_FAIL;
  const QString text = Count < 0 ? QString::fromUtf16(Text) : QString::fromUtf16(Text, Count);
  int align = (Flags & DT_CENTER) ? Qt::AlignHCenter : (Flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  if (Flags & DT_SINGLELINE)
    align |= (Flags & DT_VCENTER) ? Qt::AlignVCenter : (Flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  else
    align |= Qt::AlignTop;
  if ((Flags & DT_WORDBREAK) && !(Flags & DT_SINGLELINE)) align |= Qt::TextWordWrap;
  const QPalette pal = PaletteOf(t);
  QPainter& p = DC->Painter();
  p.save();
  const bool greyed = (Flags2 & DTT_GRAYED) || CommonState(State) == QStyle::State_None;
  p.setPen(pal.color(greyed ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText));
  p.drawText(ToQRect(*Rect), align, text);
  p.restore();
  return S_OK;
}

ZEL_STYLES_EXPORT HRESULT GetThemeBackgroundContentRect(HTHEME Handle, HDC, int32_t Part, int32_t, const TRect* Bounding,
                                                 TRect* Content) {
  const Theme* t = static_cast<const Theme*>(Handle);
  if (!t || !Bounding || !Content) return E_FAIL;
  int32_t inset = 0;
  if ((t->Class == kButton && (Part == 1 || Part == 5)) || t->Class == kEdit || (t->Class == kTab && Part == 9) ||
      (t->Class == kToolBar && Part == 1))
    inset = Style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1;
  *Content = {Bounding->Left + inset, Bounding->Top + inset, Bounding->Right - inset, Bounding->Bottom - inset};
  return S_OK;
}

ZEL_STYLES_EXPORT HRESULT DrawThemeEdge(HTHEME Handle, HDC DC, int32_t, int32_t, const TRect* Dest, uint32_t Edge,
                                 uint32_t Flags, TRect* Content) {
  const Theme* t = static_cast<const Theme*>(Handle);
  if (!t || !DC || !Dest) return E_FAIL;
  const bool sunken = (Edge & (BDR_SUNKENOUTER | BDR_SUNKENINNER)) != 0;
  const int width = ((Edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) ? 1 : 0) +
                    ((Edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) ? 1 : 0);
  if (width > 0) {
    const QPalette pal = PaletteOf(t);
    qDrawShadeRect(&DC->Painter(), ToQRect(*Dest), pal, sunken, width);
  }
  if (Content) {
    *Content = *Dest;
    if (Flags & BF_ADJUST) *Content = {Dest->Left + width, Dest->Top + width, Dest->Right - width, Dest->Bottom - width};
  }
  return S_OK;
}

ZEL_STYLES_EXPORT BOOL IsThemeBackgroundPartiallyTransparent(HTHEME Handle, int32_t Part, int32_t) {
  const Theme* t = static_cast<const Theme*>(Handle);
  if (!t) return 0;
  // Round indicators and frames leave the parent showing between their shapes.
  return (t->Class == kButton && Part >= 1 && Part <= 4) || (t->Class == kTab && Part >= 1 && Part <= 8) ? 1 : 0;
}

ZEL_STYLES_EXPORT BOOL IsAppThemed() { return os::VisualStylesEnabledForProgram() ? 1 : 0; }

ZEL_STYLES_EXPORT BOOL IsThemeActive() { return QApplication::instance() ? 1 : 0; }

ZEL_STYLES_EXPORT uint32_t GetThemeAppProperties() { return g_appProperties.load(); }

ZEL_STYLES_EXPORT void SetThemeAppProperties(uint32_t Flags) { g_appProperties.store(Flags); }

ZEL_STYLES_EXPORT HRESULT DrawThemeParentBackground(HWND Window, HDC DC, const TRect* Rect) {
  if (!DC) return E_FAIL;
  QWidget* parent = Window ? Window->parentWidget() : nullptr;
  const QRect r = Rect ? ToQRect(*Rect) : Window ? Window->rect() : DC->Rect();
  if (r.isEmpty()) return S_OK;  // an inside-out rectangle holds nothing to fill
  if (!parent) {
    DC->Painter().fillRect(r, QApplication::palette().color(QPalette::Window));
    return S_OK;
  }
  // What the parent paints under the window (its picture or gradient), not only its
  // colour; anything of the rectangle outside the parent keeps the parent's colour.
  DC->Painter().fillRect(r, parent->palette().color(QPalette::Window));
  ui::PaintWidgetOnly(parent, DC->Painter(), r.translated(Window->pos()), r.topLeft());
  return S_OK;
}

ZEL_STYLES_EXPORT HRESULT EnableThemeDialogTexture(HWND, uint32_t) { return S_OK; }
