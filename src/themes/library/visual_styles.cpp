// The project's visual-styles library: loaded at run time by the theme binding from the
// executable's folder, it draws the themed elements the components ask for through a
// QStyle of its own (Fusion), so the themed look does not change with the platform's
// default style. Exports the entry names the binding looks up; only the calls the
// program makes are here, the others stay missing and the binding leaves them nil.
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

#include <atomic>
#include <cstdint>

#include "platform/os/visual_styles_setting.h"
#include "ui/canvas.h"
#include "themes/visual_styles_abi.h"

using namespace themes;

namespace {

// Element classes this library draws (indexes into the binding's class-name table).
enum : int32_t { kButton = 0, kEdit = 3, kStatus = 14, kTab = 15, kTrackBar = 20, kWindow = 23 };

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
      QStyleOptionFrame o;
      InitOption(o, T, R, State == 2 ? QStyle::State_None : QStyle::State_Enabled);
      o.lineWidth = 1;
      st->drawPrimitive(QStyle::PE_FrameGroupBox, &o, &P, T->Window);
      return true;
    }
  }
  return false;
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
  if (Part == 1 || Part == 2) {
    // A flat pane with a separator on its right, as themed status bars show them.
    const QPalette pal = PaletteOf(T);
    P.fillRect(R, pal.color(QPalette::Window));
    P.setPen(pal.color(QPalette::Mid));
    P.drawLine(R.topRight() + QPoint(0, 2), R.bottomRight() - QPoint(0, 2));
    return true;
  }
  if (Part == 3) {
    QStyleOptionSizeGrip g;
    InitOption(g, T, R, QStyle::State_Enabled);
    g.corner = Qt::BottomRightCorner;
    Style()->drawControl(QStyle::CE_SizeGrip, &g, &P, T->Window);
    return true;
  }
  return false;
}

bool DrawWindowPart(QPainter& P, const Theme* T, int32_t Part, int32_t State, const QRect& R) {
  QStyle::StandardPixmap icon;
  switch (Part) {
    case 15: icon = QStyle::SP_TitleBarMinButton; break;
    case 17: icon = QStyle::SP_TitleBarMaxButton; break;
    case 18:
    case 19: icon = QStyle::SP_TitleBarCloseButton; break;
    case 21: icon = QStyle::SP_TitleBarNormalButton; break;
    case 23: icon = QStyle::SP_TitleBarContextHelpButton; break;
    default: return false;
  }
  // 1 normal, 2 hot, 3 pushed, 4 disabled, 5 on an inactive form.
  QStyleOption o;
  QStyle::State s = CommonState(State == 5 ? 1 : State);
  s |= State == 3 ? QStyle::State_Sunken : QStyle::State_Raised;
  InitOption(o, T, R, s);
  Style()->drawPrimitive(QStyle::PE_PanelButtonTool, &o, &P, T->Window);
  const QIcon::Mode mode = State == 4 || State == 5 ? QIcon::Disabled : QIcon::Normal;
  Style()->standardIcon(icon, &o, T->Window).paint(&P, R.adjusted(2, 2, -2, -2), Qt::AlignCenter, mode);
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
  QImage layer(r.size(), QImage::Format_ARGB32_Premultiplied);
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
  if ((t->Class == kButton && (Part == 1 || Part == 5)) || t->Class == kEdit || (t->Class == kTab && Part == 9))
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
  const QColor colour = (parent ? parent->palette() : QApplication::palette()).color(QPalette::Window);
  const QRect r = Rect ? ToQRect(*Rect) : Window ? Window->rect() : DC->Image().rect();
  DC->Painter().fillRect(r, colour);
  return S_OK;
}

ZEL_STYLES_EXPORT HRESULT EnableThemeDialogTexture(HWND, uint32_t) { return S_OK; }
