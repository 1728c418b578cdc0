#include "themes/themed_procedures.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVariant>
#include <algorithm>

#include "ui/canvas.h"
#include "ui/colors.h"
#include "ui/ui_component.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_services.h"

namespace themes {

using ui::TMessage;

namespace {

QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }
TRect ToTRect(const QRect& R) { return {R.left(), R.top(), R.right() + 1, R.bottom() + 1}; }
TRect ClientRect(const QWidget* W) { return {0, 0, W->width(), W->height()}; }

// Qt's text flags for the text flags of the drawing calls.
int QtTextFlags(uint32_t Flags) {
  int f = (Flags & DT_CENTER) ? Qt::AlignHCenter : (Flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  f |= (Flags & DT_VCENTER) ? Qt::AlignVCenter : (Flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  if (Flags & DT_WORDBREAK) f |= Qt::TextWordWrap;
  if (Flags & DT_SINGLELINE) f |= Qt::TextSingleLine;
  return f;
}

QString WithoutMnemonics(QString Text) {
  Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  Text.remove(QLatin1Char('&'));
  Text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return Text;
}

ui::TCanvas* CanvasOf(uintptr_t WParam) { return ui::FromParam<ui::TCanvas>(WParam); }

// Qt widgets have no double-buffered property of their own; a control (or its parent)
// marked so takes the erase-through-the-parent paths.
bool DoubleBuffered(const QWidget* W) { return W && W->property("DoubleBuffered").toBool(); }

// Focus border of a track bar: the desktop's default of one pixel each way.
constexpr int FocusBorder = 1;

}  // namespace

int GlyphCount(int NumGlyphs) { return std::clamp(NumGlyphs, 1, 4); }

TGlyphLayout LayoutGlyphAndCaption(const TGlyphButton& Button, const TRect& Rect, uint32_t TextFlags) {
  int layout = Button.Layout;
  if (TextFlags & DT_RIGHT) {
    if (layout == 0) layout = 1;
    else if (layout == 1) layout = 0;
  }
  const QSize client(Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
  QSize glyph(0, 0);
  if (!Button.Glyph.isNull()) glyph = QSize(Button.Glyph.width() / GlyphCount(Button.NumGlyphs), Button.Glyph.height());
  QSize caption(0, 0);
  if (!Button.Caption.isEmpty()) {
    caption = Button.Measure ? Button.Measure(Button.Caption, client.width(), TextFlags)
                             : QFontMetrics(Button.Font)
                                   .boundingRect(QRect(0, 0, client.width(), 0), QtTextFlags(TextFlags), Button.Caption)
                                   .size();
  }
  const bool alongX = layout < 2;
  // Across the layout axis both are centred.
  QPoint glyphPos, captionPos;
  if (alongX) {
    glyphPos.setY((client.height() - glyph.height() + 1) / 2);
    captionPos.setY((client.height() - caption.height() + 1) / 2);
  } else {
    glyphPos.setX((client.width() - glyph.width() + 1) / 2);
    captionPos.setX((client.width() - caption.width() + 1) / 2);
  }
  int margin = Button.Margin;
  int spacing = Button.Spacing;
  if (caption.width() == 0 || glyph.width() == 0) spacing = 0;
  const int clientLen = alongX ? client.width() : client.height();
  const int glyphLen = alongX ? glyph.width() : glyph.height();
  const int captionLen = alongX ? caption.width() : caption.height();
  if (margin == -1 && spacing == -1) {
    margin = (clientLen - (glyphLen + captionLen)) / 3;
    spacing = margin;
  } else if (margin == -1) {
    margin = (clientLen - (glyphLen + spacing + captionLen) + 1) / 2;
  } else if (spacing == -1) {
    spacing = (clientLen - (margin + glyphLen) - captionLen) / 2;
  }
  int g = 0, c = 0;
  if (layout == 0 || layout == 2) {
    g = margin;
    c = g + glyphLen + spacing;
  } else {
    g = clientLen - margin - glyphLen;
    c = g - spacing - captionLen;
  }
  if (alongX) {
    glyphPos.setX(g);
    captionPos.setX(c);
  } else {
    glyphPos.setY(g);
    captionPos.setY(c);
  }
  TGlyphLayout result;
  result.Glyph = glyphPos + QPoint(Rect.Left, Rect.Top);
  const int left = Rect.Left + captionPos.x(), top = Rect.Top + captionPos.y();
  result.Caption = Button.Caption.isEmpty() ? TRect{left, top, left, top}
                                            : TRect{left, top, left + caption.width(), top + caption.height()};
  return result;
}

TGlyphButton GlyphButtonOf(const QPushButton* Button) {
  TGlyphButton b;
  b.Caption = WithoutMnemonics(Button->text());
  b.Font = Button->font();
  b.RightToLeft = Button->layoutDirection() == Qt::RightToLeft;
  if (!Button->icon().isNull()) b.Glyph = Button->icon().pixmap(Button->iconSize()).toImage();
  return b;
}

void DrawThemedButtonFace(TVisualStyleServices& Services, const TGlyphButton& Button, bool Enabled, int Kind,
                          bool Focused, TRect Rect, ui::TCanvas* DC) {
  if (!DC) return;
  const int images = GlyphCount(Button.NumGlyphs);
  int glyphWidth = 0, offset = 0;
  if (!Button.Glyph.isNull()) {
    glyphWidth = Button.Glyph.width() / images;
    if (!Enabled && images > 1) offset = glyphWidth;
    else if (Kind == 4 && images >= 3) offset = 2 * glyphWidth;
  }
  const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(Kind);
  Services.DrawThemedElement(DC, details, Rect);
  Rect = Services.ContentRect(details, Rect);

  QPainter& p = DC->Painter();
  p.save();
  p.setFont(Button.Font);
  const TGlyphLayout layout = LayoutGlyphAndCaption(Button, Rect, Button.RightToLeft ? DT_RIGHT : 0);
  p.setPen(Kind == 5 ? ui::ToQColor(ui::clGrayText) : ui::ToQColor(ui::clBtnText));
  p.drawText(ToQRect(layout.Caption), Qt::AlignCenter, Button.Caption);
  if (!Button.Glyph.isNull()) {
    QImage image = Button.Glyph.copy(offset, 0, glyphWidth, Button.Glyph.height());
    if (!image.hasAlphaChannel()) {
      // A glyph without alpha is transparent where it has its lower-left pixel's colour.
      const QColor transparent = image.pixelColor(0, image.height() - 1);
      image = image.convertToFormat(QImage::Format_ARGB32);
      const QImage mask = image.createMaskFromColor(transparent.rgb(), Qt::MaskOutColor);
      image.setAlphaChannel(mask);
    }
    p.drawImage(layout.Glyph, image);
  }
  p.restore();
  if (Focused) {
    p.save();
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(ToQRect(Rect).adjusted(0, 0, -1, -1));
    p.restore();
  }
}

void DrawThemedBitButton(TVisualStyleServices& Services, QPushButton* Button, ui::TDrawItemStruct& Item) {
  if (Button->underMouse()) Item.ItemState |= ui::ODS_HOTLIGHT;
  int kind = 6;
  if (!Button->isEnabled()) kind = 5;
  else if (Item.ItemState & ui::ODS_SELECTED) kind = 4;
  else if (Item.ItemState & ui::ODS_HOTLIGHT) kind = 3;
  else if (!Button->isDefault() && !(Item.ItemState & ui::ODS_FOCUS)) kind = 2;
  const TRect rect{Item.RcItem.Left, Item.RcItem.Top, Item.RcItem.Right, Item.RcItem.Bottom};
  DrawThemedButtonFace(Services, GlyphButtonOf(Button), Button->isEnabled(), kind,
                       (Item.ItemState & ui::ODS_FOCUS) != 0, rect, Item.DC);
}

void PaintThemedGroupBox(TVisualStyleServices& Services, QGroupBox* GroupBox, ui::TCanvas* DC) {
  if (!DC) return;
  QPainter& p = DC->Painter();
  p.save();
  p.setFont(GroupBox->font());
  const QString caption = WithoutMnemonics(GroupBox->title());
  QRect captionRect;
  if (!caption.isEmpty()) {
    const QFontMetrics metrics(GroupBox->font());
    const int cx = metrics.horizontalAdvance(caption), cy = metrics.height();
    const int x = GroupBox->layoutDirection() == Qt::RightToLeft ? GroupBox->width() - 8 - cx : 8;
    captionRect = QRect(x, 0, cx, cy);
  }
  const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(GroupBox->isEnabled() ? 27 : 28);
  const TRect frame{0, captionRect.height() / 2, GroupBox->width(), GroupBox->height()};
  QRegion clip(GroupBox->rect());
  if (!captionRect.isEmpty()) clip -= QRegion(captionRect);
  p.setClipRegion(clip);
  Services.DrawThemedElement(DC, details, frame);
  p.setClipping(false);
  p.restore();
  if (!caption.isEmpty()) {
    Services.DrawElementText(DC, details, ui::FromQ(caption), 0, 0, ToTRect(captionRect));
  }
}

std::pair<QColor, QColor> PanelBevelColors(TBevelCut Bevel) {
  const QColor top = ui::ToQColor(ui::clBtnHighlight), bottom = ui::ToQColor(ui::clBtnShadow);
  return Bevel == bvLowered ? std::pair{bottom, top} : std::pair{top, bottom};
}

namespace {

// A frame's bevel: raised and sunken shadows are the panel's outer bevel.
TBevelCut OuterBevel(const QFrame* Panel) {
  if (Panel->frameShape() == QFrame::NoFrame) return bvNone;
  switch (Panel->frameShadow()) {
    case QFrame::Raised: return bvRaised;
    case QFrame::Sunken: return bvLowered;
    default: return bvNone;
  }
}

// Lines of Width pixels, top and left in Top, bottom and right in Bottom; the rectangle
// shrinks by them.
void Frame3D(QPainter& P, QRect& R, const QColor& Top, const QColor& Bottom, int Width) {
  for (int i = 0; i < Width && R.width() > 0 && R.height() > 0; ++i) {
    P.fillRect(QRect(R.left(), R.top(), R.width(), 1), Top);
    P.fillRect(QRect(R.left(), R.top(), 1, R.height()), Top);
    P.fillRect(QRect(R.left(), R.bottom(), R.width(), 1), Bottom);
    P.fillRect(QRect(R.right(), R.top(), 1, R.height()), Bottom);
    R.adjust(1, 1, -1, -1);
  }
}

// A panel takes its parent's colour unless it fills its own background.
bool ParentColor(const QWidget* W) { return !W->autoFillBackground(); }
bool ParentBrushIsOwnColour(const QWidget* W) {
  const QWidget* parent = W->parentWidget();
  return parent && parent->palette().color(QPalette::Window) == W->palette().color(QPalette::Window);
}

}  // namespace

void PaintThemedPanel(TVisualStyleServices& Services, QFrame* Panel, ui::TCanvas* DC) {
  if (!DC) return;
  QPainter& p = DC->Painter();
  QRect r = Panel->rect();
  const TBevelCut outer = OuterBevel(Panel);
  if (outer != bvNone) {
    const auto [top, bottom] = PanelBevelColors(outer);
    Frame3D(p, r, top, bottom, std::max(1, Panel->lineWidth()));
  }
  if (!ParentColor(Panel) && !ParentBrushIsOwnColour(Panel)) {
    p.fillRect(r, Panel->palette().color(QPalette::Window));
  } else if (!DoubleBuffered(Panel->parentWidget())) {
    const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(27);
    const TRect rect = ToTRect(r);
    Services.PaintParentBackground(Panel, DC, &details, false, &rect);
  } else {
    PerformEraseBackground(VisualStyleManagerGlobal(), Panel, DC);
  }
  // A frame has no caption of its own.
}

namespace {

class TProcedures {
 public:
  TProcedures(TVisualStyleManager& Manager, TControlClass Class, QWidget* Control, TMessage& Message)
      : M(Manager), C(Control), Msg(Message), List(Manager.ListOf(Class)), S(Manager.Services()) {}

  void PassOn() { List.Dispatch(C, Msg); }

  // The parent's background on the DC: through the parent's erase when this control's
  // parent is double-buffered (or, Self, the control itself), else the style's.
  void ParentBackground(ui::TCanvas* DC, const ThemeElementDetails* Details, bool OnlyIfTransparent,
                        bool Self = false) {
    if (DoubleBuffered(Self ? C : C->parentWidget())) PerformEraseBackground(&M, C, DC);
    else S.PaintParentBackground(C, DC, Details, OnlyIfTransparent, nullptr);
  }

  bool KeyCues() {
    if (Msg.Msg != ui::WM_KEYDOWN && Msg.Msg != ui::WM_SYSKEYDOWN && Msg.Msg != ui::CN_KEYDOWN) return false;
    M.UpdateKeyboardCues(C, Msg.WParam & 0xFFFF);
    PassOn();
    return true;
  }

  void ButtonControl() {
    switch (Msg.Msg) {
      case ui::CN_DRAWITEM: {
        auto* item = ui::FromParam<ui::TDrawItemStruct>(Msg.LParam);
        auto* button = qobject_cast<QPushButton*>(C);
        if (!item || !button) return PassOn();
        const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(2);
        S.PaintParentBackground(C, item->DC, &details, true, nullptr);
        DrawThemedBitButton(S, button, *item);
        Msg.Result = 1;
        return;
      }
      case ui::WM_ERASEBKGND: Msg.Result = 1; return;
      case ui::CM_MOUSEENTER:
      case ui::CM_MOUSELEAVE:
        if (qobject_cast<QPushButton*>(C)) C->update();
        return PassOn();
      case ui::CN_CTLCOLORBTN:
      case ui::CN_CTLCOLORSTATIC:
        ParentBackground(CanvasOf(Msg.WParam), nullptr, false);
        Msg.Result = ui::NULL_BRUSH_RESULT;
        return;
      default:
        if (!KeyCues()) PassOn();
    }
  }

  void GroupBox() {
    switch (Msg.Msg) {
      case ui::WM_PAINT: {
        auto* box = qobject_cast<QGroupBox*>(C);
        if (!box) return PassOn();
        ui::TPaintCanvas paint(C);
        PaintThemedGroupBox(S, box, paint.Canvas());
        Msg.Result = 0;
        return;
      }
      case ui::WM_ERASEBKGND: {
        const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(27);
        ParentBackground(CanvasOf(Msg.WParam), &details, true);
        Msg.Result = 1;
        return;
      }
      default:
        if (!KeyCues()) PassOn();
    }
  }

  void Panel() {
    auto* panel = qobject_cast<QFrame*>(C);
    const bool enter = panel && ((M.ThemesActive() && ParentColor(C)) || ParentBrushIsOwnColour(C));
    if (!enter) return PassOn();
    switch (Msg.Msg) {
      case ui::WM_PAINT: {
        ui::TPaintCanvas paint(C);
        PaintThemedPanel(S, panel, paint.Canvas());
        Msg.Result = 0;
        return;
      }
      case ui::WM_PRINTCLIENT:
        PaintThemedPanel(S, panel, CanvasOf(Msg.WParam));
        Msg.Result = 0;
        return;
      case ui::WM_ERASEBKGND: {
        const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(27);
        ParentBackground(CanvasOf(Msg.WParam), &details, false);
        Msg.Result = 1;
        return;
      }
      default: PassOn();
    }
  }

  void StatusBar() {
    switch (Msg.Msg) {
      case ui::WM_ERASEBKGND:
        S.DrawThemedElement(CanvasOf(Msg.WParam), TVisualStyleServices::StatusElementDetails(1), ClientRect(C));
        Msg.Result = 1;
        return;
      case ui::WM_NCCALCSIZE:
        PassOn();
        if (Msg.WParam != 0) Msg.Result |= ui::WVR_HREDRAW | ui::WVR_VREDRAW;
        return;
      default: PassOn();
    }
  }

  void TabSheet() {
    switch (Msg.Msg) {
      case ui::WM_ERASEBKGND:
      case ui::WM_PRINTCLIENT: {
        ui::TCanvas* dc = CanvasOf(Msg.WParam);
        if (M.Options() & OptionBit(toAlternateTabSheetDraw))
          S.DrawThemedElement(dc, TVisualStyleServices::TabElementDetails(43), ClientRect(C));
        else
          S.PaintParentBackground(C, dc, nullptr, false, nullptr);
        Msg.Result = 1;
        return;
      }
      default: PassOn();
    }
  }

  void TrackBar() {
    if (Msg.Msg != ui::CN_NOTIFY) return PassOn();
    auto* draw = ui::FromParam<ui::TNMCustomDraw>(Msg.LParam);
    // Every other notification is the track bar's own business.
    if (!draw || draw->Hdr.Code != ui::NM_CUSTOMDRAW) return PassOn();
    Msg.Result = ui::CDRF_DODEFAULT;
    if (draw->DrawStage == ui::CDDS_PREPAINT) {
      Msg.Result = ui::CDRF_NOTIFYITEMDRAW;
      return;
    }
    if (draw->DrawStage != ui::CDDS_ITEMPREPAINT || !draw->DC) return;
    const bool focused =
        C->hasFocus() && (ui::Perform(C, ui::WM_QUERYUISTATE) & static_cast<intptr_t>(ui::UISF_HIDEFOCUS)) == 0;
    const bool horizontal = !qobject_cast<QSlider*>(C) || qobject_cast<QSlider*>(C)->orientation() == Qt::Horizontal;
    TRect client = ClientRect(C);
    if (draw->ItemSpec == ui::TBCD_TICS) {
      if (focused) client = {client.Left + FocusBorder, client.Top + FocusBorder, client.Right - FocusBorder,
                             client.Bottom - FocusBorder};
      S.PaintParentBackground(C, draw->DC, nullptr, false, &client);
    } else if (draw->ItemSpec == ui::TBCD_CHANNEL) {
      ui::TRect32 channel;
      ui::Perform(C, ui::TBM_GETCHANNELRECT, 0, ui::AsLParam(&channel));
      TRect r{channel.Left, channel.Top, channel.Right, channel.Bottom};
      const int inset = focused ? FocusBorder : 0;
      if (horizontal) {
        r.Left = client.Left + inset;
        r.Right = client.Right - inset;
      } else {
        r.Top = client.Top + inset;
        r.Bottom = client.Bottom - inset;
      }
      QPainter& p = draw->DC->Painter();
      p.save();
      p.setClipRect(ToQRect(r));
      const ThemeElementDetails details = TVisualStyleServices::TrackBarElementDetails(34);
      S.PaintParentBackground(C, draw->DC, &details, false, nullptr);
      p.restore();
    }
  }

  void Form() {
    switch (Msg.Msg) {
      case ui::WM_ERASEBKGND:
      case ui::WM_PRINTCLIENT: {
        ui::TCanvas* dc = CanvasOf(Msg.WParam);
        if (!C->parentWidget() || C->isWindow()) return PassOn();
        if (DoubleBuffered(C->parentWidget())) {
          PerformEraseBackground(&M, C, dc);
        } else if (DoubleBuffered(C)) {
          if (Msg.Msg == ui::WM_ERASEBKGND && static_cast<uintptr_t>(Msg.LParam) != Msg.WParam) {
            Msg.Result = 1;
            return;
          }
          PerformEraseBackground(&M, C, dc);
        } else {
          DrawThemeParentBackground(C, dc, nullptr);
        }
        Msg.Result = 1;
        return;
      }
      default: PassOn();
    }
  }

  void WinControl() {
    if (KeyCues()) return;
    if (Msg.Msg == ui::WM_ERASEBKGND) {
      auto* tabs = qobject_cast<QTabWidget*>(C);
      const bool page = tabs && (tabs->currentIndex() < 0 || !tabs->isTabVisible(tabs->currentIndex()));
      if (qobject_cast<QScrollArea*>(C) || page) {
        ParentBackground(CanvasOf(Msg.WParam), nullptr, false, true);
        Msg.Result = 1;
        return;
      }
    }
    PassOn();
  }

  void ListView() {
    if (Msg.Msg == ui::LVM_SETCOLUMNA || Msg.Msg == ui::LVM_INSERTCOLUMNA) {
      // A column without an image must not ask for one.
      if (auto* column = ui::FromParam<ui::TLVColumn>(Msg.LParam); column && column->Image == -1)
        column->Mask &= ~ui::LVCF_IMAGE;
    }
    PassOn();
  }

  TVisualStyleManager& M;
  QWidget* C;
  TMessage& Msg;
  TWindowProcList& List;
  TVisualStyleServices& S;
};

}  // namespace

void ThemedWindowProc(TVisualStyleManager& Manager, TControlClass Class, QWidget* Control, TMessage& Message) {
  TProcedures p(Manager, Class, Control, Message);
  TVisualStyleManager* global = VisualStyleManagerGlobal();
  if (!global) return p.PassOn();
  if (global->DoControlMessage(Control, Message)) return;
  // Handled whether or not styles are active.
  if (Class == TControlClass::Form && Message.Msg == ui::CM_CONTROLLISTCHANGE) {
    Manager.HandleControlChange(ui::FromParam<QWidget>(Message.WParam), Message.LParam > 0);
    return p.PassOn();
  }
  if (Class == TControlClass::ListView) return p.ListView();
  if (Class == TControlClass::Panel) return p.Panel();
  if (!Manager.ThemesActive()) return p.PassOn();
  switch (Class) {
    case TControlClass::ButtonControl: return p.ButtonControl();
    case TControlClass::GroupBox: return p.GroupBox();
    case TControlClass::StatusBar: return p.StatusBar();
    case TControlClass::TabSheet: return p.TabSheet();
    case TControlClass::TrackBar: return p.TrackBar();
    case TControlClass::Form: return p.Form();
    case TControlClass::WinControl: return p.WinControl();
    default: return p.PassOn();
  }
}

}  // namespace themes
