/*
 * Paints Qt widgets in the look of the visual-styles services and routes their window messages.
 * ThemedWindowProc picks a TProcedures handler by control class. Each handler either answers a
 * message itself (painting, erasing, colour replies) and sets Msg.Result, or passes the message on
 * to the class's TWindowProcList. The free functions lay out and draw the pieces through
 * TVisualStyleServices and a ui::TCanvas painter: glyph-and-caption button faces, check-list
 * items, group-box frames, and panel bevels with captions. TRect has exclusive right and bottom
 * edges, and ToQRect and ToTRect convert between it and QRect.
 */
#include "themes/themed_procedures.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVariant>
#include <algorithm>

#include "ui/canvas.h"
#include "ui/colors.h"
#include "ui/message_controls.h"
#include "ui/ui_component.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_services.h"

namespace themes {

using ui::TMessage;

namespace {

// QRect's right() and bottom() are the last pixel, while TRect's are one past it. {10,20,30,40}
// becomes a 20x20 QRect at (10,20), and ToTRect turns that back into {10,20,30,40}.
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }
TRect ToTRect(const QRect& R) { return {R.left(), R.top(), R.right() + 1, R.bottom() + 1}; }
// In the widget's own coordinates, with the origin at zero.
TRect ClientRect(const QWidget* W) { return {0, 0, W->width(), W->height()}; }

// Qt's text flags for the text flags of the drawing calls.
int QtTextFlags(uint32_t Flags) {
  // Centre wins over right, and neither flag gives left; vertically, centre wins over bottom, else
  // top. DT_CENTER|DT_VCENTER gives AlignHCenter|AlignVCenter.
  int f = (Flags & DT_CENTER) ? Qt::AlignHCenter : (Flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  f |= (Flags & DT_VCENTER) ? Qt::AlignVCenter : (Flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  if (Flags & DT_WORDBREAK) f |= Qt::TextWordWrap;
  if (Flags & DT_SINGLELINE) f |= Qt::TextSingleLine;
  return f;
}

// A doubled ampersand is set aside as a control character while single ones are removed, then
// restored as one ampersand: "&&Save &As" becomes "&Save As".
QString WithoutMnemonics(QString Text) {
  Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  Text.remove(QLatin1Char('&'));
  Text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return Text;
}

// Erase, print and colour messages carry their canvas in WParam.
ui::TCanvas* CanvasOf(uintptr_t WParam) { return ui::FromParam<ui::TCanvas>(WParam); }

// Qt widgets have no double-buffered property of their own; a control (or its parent)
// marked so takes the erase-through-the-parent paths.
bool DoubleBuffered(const QWidget* W) { return W && W->property("DoubleBuffered").toBool(); }

// Focus border of a track bar: the desktop's default of one pixel each way.
constexpr int FocusBorder = 1;

}  // namespace

// A glyph strip holds one to four images side by side; 0 or a negative count is read as one, and 7
// as four.
int GlyphCount(int NumGlyphs) { return std::clamp(NumGlyphs, 1, 4); }

// Layouts 0 and 1 run along X and 2 and 3 along Y. Layouts 0 and 2 put the glyph at the start
// edge, 1 and 3 at the far edge with the caption before it. DT_RIGHT swaps 0 and 1 for
// right-to-left.
TGlyphLayout LayoutGlyphAndCaption(const TGlyphButton& Button, const TRect& Rect, uint32_t TextFlags) {
  int layout = Button.Layout;
  if (TextFlags & DT_RIGHT) {
    if (layout == 0) layout = 1;
    else if (layout == 1) layout = 0;
  }
  const QSize client(Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
  QSize glyph(0, 0);
  // Width per image is the strip width divided by the count: a 64-wide strip of 4 gives 16.
  if (!Button.Glyph.isNull()) glyph = QSize(Button.Glyph.width() / GlyphCount(Button.NumGlyphs), Button.Glyph.height());
  QSize caption(0, 0);
  if (!Button.Caption.isEmpty()) {
    // The Measure callback wins when set; otherwise the font's bounding box, limited to the client
    // width, lets a word-wrap flag wrap inside the button.
    caption = Button.Measure ? Button.Measure(Button.Caption, client.width(), TextFlags)
                             : QFontMetrics(Button.Font)
                                   .boundingRect(QRect(0, 0, client.width(), 0), QtTextFlags(TextFlags), Button.Caption)
                                   .size();
  }
  const bool alongX = layout < 2;
  // Across the layout axis both are centred.
  QPoint glyphPos, captionPos;
  if (alongX) {
    // The +1 gives the odd leftover pixel to the top: height 21 with a 16-high glyph puts 3 above
    // and 2 below.
    glyphPos.setY((client.height() - glyph.height() + 1) / 2);
    captionPos.setY((client.height() - caption.height() + 1) / 2);
  } else {
    glyphPos.setX((client.width() - glyph.width() + 1) / 2);
    captionPos.setX((client.width() - caption.width() + 1) / 2);
  }
  int margin = Button.Margin;
  int spacing = Button.Spacing;
  // Spacing exists only between two items; with either item missing it becomes 0 even when -1 was
  // asked, so only the margin can be automatic then.
  if (caption.width() == 0 || glyph.width() == 0) spacing = 0;
  const int clientLen = alongX ? client.width() : client.height();
  const int glyphLen = alongX ? glyph.width() : glyph.height();
  const int captionLen = alongX ? caption.width() : caption.height();
  if (margin == -1 && spacing == -1) {
    // Both automatic: the leftover length is split in thirds. Client 100, glyph 16, caption 40
    // gives margin and spacing 14, glyph at 14, caption at 44..84; the remainder leaves 16 at the
    // far end.
    margin = (clientLen - (glyphLen + captionLen)) / 3;
    spacing = margin;
  } else if (margin == -1) {
    // Only the margin is automatic, which centres the group: client 100, glyph 16, spacing 4,
    // caption 40 gives (40+1)/2 = 20.
    margin = (clientLen - (glyphLen + spacing + captionLen) + 1) / 2;
  } else if (spacing == -1) {
    // Only the spacing is automatic, which centres the caption in the space after the glyph:
    // client 100, margin 4, glyph 16, caption 40 gives 20, so the caption spans 40..80.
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
  // Positions so far are relative to Rect; the rectangle's origin makes them absolute.
  result.Glyph = glyphPos + QPoint(Rect.Left, Rect.Top);
  const int left = Rect.Left + captionPos.x(), top = Rect.Top + captionPos.y();
  // An empty caption still gets a zero-size rectangle at its computed position.
  result.Caption = Button.Caption.isEmpty() ? TRect{left, top, left, top}
                                            : TRect{left, top, left + caption.width(), top + caption.height()};
  return result;
}

TGlyphButton GlyphButtonOf(const QPushButton* Button) {
  TGlyphButton b;
  b.Caption = WithoutMnemonics(Button->text());
  b.Font = Button->font();
  b.RightToLeft = Button->layoutDirection() == Qt::RightToLeft;
  b.FontColor = Button->palette().color(QPalette::ButtonText);
  // The icon is rendered at the button's icon size and becomes the glyph image.
  if (!Button->icon().isNull()) b.Glyph = Button->icon().pixmap(Button->iconSize()).toImage();
  return b;
}

TGlyphButton GlyphButtonOf(const QToolButton* Button) {
  TGlyphButton b;
  const Qt::ToolButtonStyle style = Button->toolButtonStyle();
  // Text is kept unless the style is icon-only and there is an icon to show. The glyph is taken
  // only when the style shows an icon and one exists.
  if (style != Qt::ToolButtonIconOnly || Button->icon().isNull()) b.Caption = WithoutMnemonics(Button->text());
  if (style != Qt::ToolButtonTextOnly && !Button->icon().isNull())
    b.Glyph = Button->icon().pixmap(Button->iconSize()).toImage();
  // Text under the icon stacks them with the glyph first (layout 2); every other style puts them
  // side by side with the glyph first.
  b.Layout = style == Qt::ToolButtonTextUnderIcon ? 2 : 0;
  b.Font = Button->font();
  b.RightToLeft = Button->layoutDirection() == Qt::RightToLeft;
  b.FontColor = Button->palette().color(QPalette::ButtonText);
  b.SpeedButton = true;
  b.Flat = Button->autoRaise();
  b.Down = Button->isDown();
  b.Exclusive = Button->isChecked();
  return b;
}

void DrawThemedButtonFace(TVisualStyleServices& Services, const TGlyphButton& Button, bool Enabled, int Kind,
                          bool Focused, TRect Rect, ui::TCanvas* DC) {
  if (!DC) return;
  const int images = GlyphCount(Button.NumGlyphs);
  int glyphWidth = 0, offset = 0;
  // The strip image is chosen in priority order. Disabled takes the second image when there are
  // two or more. A push button of kind 4, or a down speed button, takes the third when there are
  // three or more. A checked speed button takes the fourth when there are four. Otherwise the
  // first image is used.
  if (!Button.Glyph.isNull()) {
    glyphWidth = Button.Glyph.width() / images;
    if (!Enabled && images > 1) offset = glyphWidth;
    else if (!Button.SpeedButton && Kind == 4 && images >= 3) offset = 2 * glyphWidth;
    else if (Button.SpeedButton && Button.Down && images >= 3) offset = 2 * glyphWidth;
    else if (Button.SpeedButton && Button.Exclusive && images >= 4) offset = 3 * glyphWidth;
  }
  // A flat speed button is a tool-bar button, but for the default look.
  const ThemeElementDetails details = Button.SpeedButton && Button.Flat && Kind >= 2 && Kind <= 5
                                          ? TVisualStyleServices::ToolBarElementDetails(Kind)
                                          : TVisualStyleServices::ButtonElementDetails(Kind);
  Services.DrawThemedElement(DC, details, Rect);
  // From here on, Rect is the element's content rectangle, so the glyph, the caption and the focus
  // rectangle all stay inside the themed border.
  Rect = Services.ContentRect(details, Rect);

  QPainter& p = DC->Painter();
  p.save();
  p.setFont(Button.Font);
  // Right-to-left is passed as DT_RIGHT, which swaps the glyph's end in LayoutGlyphAndCaption.
  const TGlyphLayout layout = LayoutGlyphAndCaption(Button, Rect, Button.RightToLeft ? DT_RIGHT : 0);
  p.setPen(Kind == 5 ? ui::ToQColor(ui::clGrayText) : Button.FontColor);
  p.drawText(ToQRect(layout.Caption), Qt::AlignCenter, Button.Caption);
  if (!Button.Glyph.isNull()) {
    // Cuts one image out of the strip: for a 64-wide strip of 4 when disabled, this is x 16..31.
    QImage image = Button.Glyph.copy(offset, 0, glyphWidth, Button.Glyph.height());
    if (!image.hasAlphaChannel()) {
      // A glyph without alpha is transparent where it has its lower-left pixel's colour.
      const QColor transparent = image.pixelColor(0, image.height() - 1);
      // Converted first so the image can take an alpha channel.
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
    // The one-pixel shrink keeps the outline's right and bottom lines inside the content
    // rectangle.
    p.drawRect(ToQRect(Rect).adjusted(0, 0, -1, -1));
    p.restore();
  }
}

void DrawThemedBitButton(TVisualStyleServices& Services, QPushButton* Button, ui::TDrawItemStruct& Item) {
  // Hover is folded into the item state so the kind choice below treats it like any other state
  // bit.
  if (Button->underMouse()) Item.ItemState |= ui::ODS_HOTLIGHT;
  // The kind is chosen in priority order: disabled 5, selected 4, hot 3, neither default nor
  // focused 2, else 6.
  int kind = 6;
  if (!Button->isEnabled()) kind = 5;
  else if (Item.ItemState & ui::ODS_SELECTED) kind = 4;
  else if (Item.ItemState & ui::ODS_HOTLIGHT) kind = 3;
  else if (!Button->isDefault() && !(Item.ItemState & ui::ODS_FOCUS)) kind = 2;
  const TRect rect{Item.RcItem.Left, Item.RcItem.Top, Item.RcItem.Right, Item.RcItem.Bottom};
  DrawThemedButtonFace(Services, GlyphButtonOf(Button), Button->isEnabled(), kind,
                       (Item.ItemState & ui::ODS_FOCUS) != 0, rect, Item.DC);
}

void DrawThemedCheck(TVisualStyleServices& Services, ui::TCanvas* DC, TRect Rect, Qt::CheckState State, bool Enabled) {
  // The size of the system's check-box image.
  static const QSize box = [] {
    // Measured once, on the first call, from the application style in use at that moment.
    const QStyle* style = QApplication::style();
    return QSize(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
  }();
  TRect r;
  // Centres the box in Rect: a 20-wide cell with a 13-wide box starts 3 pixels in.
  r.Left = Rect.Left + (Rect.Right - Rect.Left - box.width()) / 2;
  r.Top = Rect.Top + (Rect.Bottom - Rect.Top - box.height()) / 2;
  r.Right = r.Left + box.width();
  r.Bottom = r.Top + box.height();
  // Disabled adds 3, so a checked box that is disabled is kind 22.
  int kind = State == Qt::Checked ? 19 : State == Qt::PartiallyChecked ? 23 : 15;
  if (!Enabled) kind += 3;
  Services.DrawThemedElement(DC, TVisualStyleServices::ButtonElementDetails(kind), r, &r);
}

void DrawCheckListItem(TVisualStyleServices& Services, QListWidget* Box, TItemCanvas& Canvas, int Index, TRect Rect,
                       uint32_t State) {
  if (!Box || !Canvas.DC) return;
  // An owner-drawn TMessageCheckListBox with a handler draws the whole item itself, and nothing
  // else is painted.
  if (auto* owned = dynamic_cast<ui::TMessageCheckListBox*>(Box); owned && owned->OnDrawItem && owned->OwnerDraw) {
    owned->OnDrawItem(owned, Index, ToQRect(Rect), State);
    return;
  }
  const bool rightToLeft = Box->layoutDirection() == Qt::RightToLeft;
  const bool listed = Index >= 0 && Index < Box->count();
  // An item without a check state has no check box, as Qt shows it.
  if (listed && Box->item(Index)->data(Qt::CheckStateRole).isValid()) {
    const int width = ui::CheckListCheckWidth(Box);
    // Rect excludes the check column, so the check is drawn in the column just outside it: left of
    // Rect, or right of it for right-to-left.
    const TRect column = rightToLeft ? TRect{Rect.Right, Rect.Top, Rect.Right + width, Rect.Bottom}
                                     : TRect{Rect.Left - width, Rect.Top, Rect.Left, Rect.Bottom};
    DrawThemedCheck(Services, Canvas.DC, column, Box->item(Index)->checkState(), Box->isEnabled());
  }
  // Canvas is shared with the caller, which sees the grey colour too.
  if (listed && !Box->isEnabled()) Canvas.FontColor = ui::ToQColor(ui::clGrayText);
  QPainter& p = Canvas.DC->Painter();
  // Only Rect is filled, so the fill leaves the check already drawn in the column untouched.
  p.fillRect(ToQRect(Rect), Canvas.Brush);
  // An index outside the items, such as -1, still gets its background filled, but no text.
  if (!listed) return;
  TRect text = Rect;
  // The text starts 2 pixels in from the leading edge.
  if (rightToLeft) text.Right -= 2;
  else text.Left += 2;
  p.save();
  p.setFont(Box->font());
  p.setPen(Canvas.FontColor);
  const uint32_t flags = DT_SINGLELINE | DT_VCENTER | (rightToLeft ? DT_RIGHT : 0);
  p.drawText(ToQRect(text), QtTextFlags(flags), Box->item(Index)->text());
  p.restore();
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
    // The caption sits 8 pixels from the leading edge: right-to-left, width 200 and caption 50
    // give x 142.
    const int x = GroupBox->layoutDirection() == Qt::RightToLeft ? GroupBox->width() - 8 - cx : 8;
    captionRect = QRect(x, 0, cx, cy);
  }
  const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(GroupBox->isEnabled() ? 27 : 28);
  // The frame starts at half the caption height, so its top line runs through the caption's
  // middle; with no caption it starts at 0.
  const TRect frame{0, captionRect.height() / 2, GroupBox->width(), GroupBox->height()};
  QRegion clip(GroupBox->rect());
  // The caption rectangle is cut out of the clip so the frame line does not cross the text, which
  // is drawn afterwards with clipping off.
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
  // Raised puts the highlight top-left and the shadow bottom-right; lowered swaps them, and any
  // other value uses the raised order.
  return Bevel == bvLowered ? std::pair{bottom, top} : std::pair{top, bottom};
}

namespace {

// A frame's bevel: raised and sunken shadows of a Panel or Box frame are the panel's
// outer bevel; the other kinds are its border, which is not painted here.
TBevelCut OuterBevel(const QFrame* Panel) {
  if (Panel->frameShape() != QFrame::Panel && Panel->frameShape() != QFrame::Box) return bvNone;
  switch (Panel->frameShadow()) {
    case QFrame::Raised: return bvRaised;
    case QFrame::Sunken: return bvLowered;
    default: return bvNone;
  }
}

// Lines of Width pixels, top and left in Top, bottom and right in Bottom; the rectangle
// shrinks by them.
void Frame3D(QPainter& P, QRect& R, const QColor& Top, const QColor& Bottom, int Width) {
  // R shrinks in place and the loop stops once it is used up: a 3-pixel bevel on a 4x4 panel draws
  // only two rings.
  for (int i = 0; i < Width && R.width() > 0 && R.height() > 0; ++i) {
    P.fillRect(QRect(R.left(), R.top(), R.width(), 1), Top);
    P.fillRect(QRect(R.left(), R.top(), 1, R.height()), Top);
    P.fillRect(QRect(R.left(), R.bottom(), R.width(), 1), Bottom);
    P.fillRect(QRect(R.right(), R.top(), 1, R.height()), Bottom);
    R.adjust(1, 1, -1, -1);
  }
}

// Lines, and boxes and panels of a plain frame, have no bevel of a panel's kind: their
// lines are Qt's, drawn over the background. A bevel named by "BevelOuter" takes the
// place of a box's own.
bool KeepsQtLines(const QFrame* Panel, TBevelCut Outer) {
  switch (Panel->frameShape()) {
    case QFrame::HLine:
    case QFrame::VLine: return true;
    case QFrame::Box:
    // A box or panel keeps Qt's lines only when no bevel replaces them and its shadow is plain.
    case QFrame::Panel: return Outer == bvNone && Panel->frameShadow() == QFrame::Plain;
    default: return false;
  }
}

// A bevel set on the panel ("BevelOuter", "BevelInner": TBevelCut values), else
// Default.
TBevelCut BevelProperty(const QFrame* Panel, const char* Name, TBevelCut Default) {
  const QVariant value = Panel->property(Name);
  // Out-of-range integers are clamped to the ends of the enum, so 99 reads as bvSpace and a
  // negative value as 0.
  return value.isValid() ? static_cast<TBevelCut>(std::clamp(value.toInt(), 0, static_cast<int>(bvSpace))) : Default;
}

// A panel takes its parent's colour unless it fills its own background.
bool ParentColor(const QWidget* W) { return !W->autoFillBackground(); }
// A widget with no parent gives false.
bool ParentBrushIsOwnColour(const QWidget* W) {
  const QWidget* parent = W->parentWidget();
  return parent && parent->palette().color(QPalette::Window) == W->palette().color(QPalette::Window);
}

}  // namespace

// Each step shrinks r in turn: outer bevel, BorderWidth gap (left unpainted), inner bevel. Then
// the inside gets its background, Qt's lines and the caption. A 100x50 panel with raised outer,
// BorderWidth 2 and lowered inner ends with r at (4,4), 92x42.
void PaintThemedPanel(TVisualStyleServices& Services, QFrame* Panel, ui::TCanvas* DC) {
  if (!DC) return;
  QPainter& p = DC->Painter();
  QRect r = Panel->rect();
  // A line width of 0 still gives a one-pixel bevel.
  const int bevelWidth = std::max(1, Panel->lineWidth());
  const TBevelCut outer = BevelProperty(Panel, "BevelOuter", OuterBevel(Panel));
  if (outer != bvNone) {
    const auto [top, bottom] = PanelBevelColors(outer);
    Frame3D(p, r, top, bottom, bevelWidth);
  }
  // A missing or negative BorderWidth counts as 0.
  const int border = std::max(0, Panel->property("BorderWidth").toInt());
  r.adjust(border, border, -border, -border);
  const TBevelCut inner = BevelProperty(Panel, "BevelInner", bvNone);
  if (inner != bvNone) {
    const auto [top, bottom] = PanelBevelColors(inner);
    Frame3D(p, r, top, bottom, bevelWidth);
  }
  const bool qtLines = KeepsQtLines(Panel, outer);
  // A border wider than half the panel turns the rectangle inside out: there is no
  // inside left to fill or write in, and a fill would reach over the bevels and out of
  // the panel.
  if (r.width() <= 0 || r.height() <= 0) {
    if (qtLines) ui::PaintNonClientArea(Panel, p);
    return;
  }
  // Three paths: an own fill when the panel fills its background in a colour unlike its parent's;
  // else the style's parent background when the parent is not double-buffered; else the parent's
  // own erase, clipped to the inside.
  if (!ParentColor(Panel) && !ParentBrushIsOwnColour(Panel)) {
    p.fillRect(r, Panel->palette().color(QPalette::Window));
  } else if (!DoubleBuffered(Panel->parentWidget())) {
    const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(27);
    const TRect rect = ToTRect(r);
    Services.PaintParentBackground(Panel, DC, &details, false, &rect);
  } else {
    // The parent erases the whole canvas: only the inside is the background's.
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    PerformEraseBackground(VisualStyleManagerGlobal(), Panel, DC);
    p.restore();
  }
  if (qtLines) ui::PaintNonClientArea(Panel, p);
  const QString caption = Panel->property("Caption").toString();
  if (caption.isEmpty()) return;
  const QFontMetrics metrics(Panel->font());
  const int h = metrics.height();
  // Centres one text line vertically: r from 4 to 45 with a 14-high font gives top (4+45+1-14)/2 =
  // 18.
  r.setTop((r.top() + r.bottom() + 1 - h) / 2);
  r.setHeight(h);
  static constexpr uint32_t kAlign[] = {0, DT_RIGHT, DT_CENTER};
  // Indexes kAlign: 0 gives left, 1 right, 2 centre; other values are clamped into that range.
  const int alignment = std::clamp(Panel->property("Alignment").toInt(), 0, 2);
  // Right to left reading puts a left caption on the right and a right one on the left.
  int side = alignment;
  if (Panel->layoutDirection() == Qt::RightToLeft && side < 2) side = 1 - side;
  const uint32_t flags = kAlign[side] | DT_VCENTER | DT_SINGLELINE;
  p.save();
  p.setFont(Panel->font());
  p.setPen(Panel->palette().color(QPalette::WindowText));
  p.drawText(r, QtTextFlags(flags) | Qt::TextExpandTabs, caption);
  p.restore();
}

namespace {

// A panel's border style is single when its frame is the system-drawn kind.
bool PanelHasBorder(const QFrame* Panel) {
  // True for a frame of positive width whose shape is StyledPanel or WinPanel.
  return Panel->frameWidth() > 0 &&
         (Panel->frameShape() == QFrame::StyledPanel || Panel->frameShape() == QFrame::WinPanel);
}

// Built once per message around references to the manager, the control, the message, the class's
// window-proc list and the services. Each handler either answers the message and sets Msg.Result,
// or calls PassOn to hand it to that list.
class TProcedures {
 public:
  TProcedures(TVisualStyleManager& Manager, TControlClass Class, QWidget* Control, TMessage& Message)
      : M(Manager), C(Control), Msg(Message), List(Manager.ListOf(Class)), S(Manager.Services()) {}

  void PassOn() { List.Dispatch(C, Msg); }

  // The parent's background on the DC: through the parent's erase when this control's
  // parent is double-buffered (or, Self, the control itself), else the style's.
  void ParentBackground(ui::TCanvas* DC, const ThemeElementDetails* Details, bool OnlyIfTransparent,
                        bool Self = false) {
    // Self chooses whether the control or its parent is tested for double buffering.
    if (DoubleBuffered(Self ? C : C->parentWidget())) PerformEraseBackground(&M, C, DC);
    else S.PaintParentBackground(C, DC, Details, OnlyIfTransparent, nullptr);
  }

  // The erase of group boxes, panels and frames: the parent under them (as under a
  // group-box frame).
  void EraseWithParent(bool OnlyIfTransparent) {
    const ThemeElementDetails details = TVisualStyleServices::ButtonElementDetails(27);
    ParentBackground(CanvasOf(Msg.WParam), &details, OnlyIfTransparent);
    // A result of 1 marks the erase as done.
    Msg.Result = 1;
  }

  bool KeyCues() {
    // Only key-down messages update the cues, from the low 16 bits of WParam. The message is then
    // passed on so the control still sees the key; true tells the caller it has been handled.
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
        // The true argument paints the parent only where the button element is transparent, before
        // the face is drawn over it.
        S.PaintParentBackground(C, item->DC, &details, true, nullptr);
        DrawThemedBitButton(S, button, *item);
        Msg.Result = 1;
        return;
      }
      // The erase is answered without painting; the draw-item path paints the parent background
      // and the face itself.
      case ui::WM_ERASEBKGND: Msg.Result = 1; return;
      case ui::CM_MOUSEENTER:
      case ui::CM_MOUSELEAVE:
        // Only push buttons are repainted, so their hot look follows the mouse.
        if (qobject_cast<QPushButton*>(C)) C->update();
        return PassOn();
      case ui::CN_CTLCOLORBTN:
      case ui::CN_CTLCOLORSTATIC:
        // Paints the parent background onto the canvas and answers with a null brush, so the
        // control draws its text over that background without filling.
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
        // A result of 0 tells the sender the paint was done here.
        Msg.Result = 0;
        return;
      }
      // True: the parent is painted only where the group-box element is transparent.
      case ui::WM_ERASEBKGND: return EraseWithParent(true);
      default:
        if (!KeyCues()) PassOn();
    }
  }

  void Panel() {
    auto* panel = qobject_cast<QFrame*>(C);
    // Without active themes, a panel still enters when its colour matches its parent's. A widget
    // that is not a QFrame is always passed on.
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
      case ui::WM_ERASEBKGND: return EraseWithParent(false);
      case ui::WM_NCPAINT:
        // The default non-client painting runs first; the sunken edge is then drawn over it.
        PassOn();
        if (PanelHasBorder(panel)) {
          constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
          S.DrawElementEdge(CanvasOf(Msg.WParam), TVisualStyleServices::RebarElementDetails(4), ClientRect(C),
                            EDGE_SUNKEN, BF_RECT, nullptr);
        }
        Msg.Result = 0;
        return;
      default: PassOn();
    }
  }

  void SpeedButton() {
    auto* button = qobject_cast<QToolButton*>(C);
    if (!button) return PassOn();
    switch (Msg.Msg) {
      case ui::WM_PAINT: {
        ui::TPaintCanvas paint(C);
        // The face is drawn over an erase, so transparent parts of the element show what lies
        // beneath.
        PerformEraseBackground(&M, C, paint.Canvas());
        const TGlyphButton glyph = GlyphButtonOf(button);
        int kind = 2;
        if (!button->isEnabled()) kind = 5;
        else if (glyph.Down || glyph.Exclusive) kind = 4;
        else if (button->underMouse()) kind = 3;
        // Kind priority: disabled 5, down or checked 4, hovered 3, else 2. No focus rectangle is
        // drawn.
        DrawThemedButtonFace(S, glyph, button->isEnabled(), kind, false, ClientRect(C), paint.Canvas());
        Msg.Result = 0;
        return;
      }
      case ui::CM_MOUSEENTER:
      case ui::CM_MOUSELEAVE:
        // A flat one is redrawn by its own hot tracking.
        if (button->isEnabled() && !button->autoRaise()) C->update();
        return PassOn();
      default: PassOn();
    }
  }

  void CheckListBox() {
    auto* box = qobject_cast<QListWidget*>(C);
    auto* item = Msg.Msg == ui::CN_DRAWITEM ? ui::FromParam<ui::TDrawItemStruct>(Msg.LParam) : nullptr;
    // Only a draw-item message with a draw structure and a canvas is handled here.
    if (!box || !item || !item->DC) return PassOn();
    // The result is set before the empty-box return, so a box with no items still counts as drawn.
    Msg.Result = 1;
    if (box->count() == 0) return;  // nothing to draw, and nothing for the box to draw either
    TRect rect{item->RcItem.Left, item->RcItem.Top, item->RcItem.Right, item->RcItem.Bottom};
    // The rectangle passed on is the text area: the check column's width is removed on the leading
    // side, and DrawCheckListItem draws the check back into that column.
    if (box->layoutDirection() == Qt::RightToLeft) rect.Right -= ui::CheckListCheckWidth(box);
    else rect.Left += ui::CheckListCheckWidth(box);
    TItemCanvas canvas;
    canvas.DC = item->DC;
    canvas.Brush = box->palette().color(QPalette::Base);
    canvas.FontColor = box->palette().color(QPalette::Text);
    // Selection colours apply only to a real item; ItemID below zero means no item, and only a
    // fill is done for it.
    if ((item->ItemState & ui::ODS_SELECTED) && item->ItemID >= 0) {
      canvas.Brush = ui::ToQColor(ui::clHighlight);
      canvas.FontColor = ui::ToQColor(ui::clHighlightText);
    }
    if (item->ItemID < 0) item->DC->Painter().fillRect(ToQRect(rect), canvas.Brush);
    else DrawCheckListItem(S, box, canvas, item->ItemID, rect, item->ItemState);
    if (item->ItemState & ui::ODS_FOCUS) {
      QPainter& p = item->DC->Painter();
      p.save();
      p.setPen(QPen(Qt::black, 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(ToQRect(rect).adjusted(0, 0, -1, -1));
      p.restore();
    }
  }

  void Animate() {
    switch (Msg.Msg) {
      case ui::WM_ERASEBKGND: Msg.Result = 1; return;
      case ui::CN_CTLCOLORSTATIC:
        if (auto* animation = dynamic_cast<ui::TMessageAnimate*>(C); animation && animation->Transparent) {
          // A transparent animation answers with the system colour brush indexed by the low byte
          // of its Color.
          Msg.Result = ui::SysColorBrushResult(static_cast<int>(animation->Color & 0xFF));
          return;
        }
        return PassOn();
      default: PassOn();
    }
  }

  void Frame() {
    switch (Msg.Msg) {
      case ui::WM_PAINT: {
        // Erased as painting begins; its labels paint themselves. Its border is its
        // non-client area, painted as ever: answering the paint keeps Qt from it.
        ui::TPaintCanvas paint(C);
        // The paint canvas travels in both WParam and LParam, and the erase handler reads it from
        // WParam.
        ui::Perform(C, ui::WM_ERASEBKGND, ui::AsWParam(paint.Canvas()), ui::AsLParam(paint.Canvas()));
        ui::PaintNonClientArea(C, paint.Canvas()->Painter());
        Msg.Result = 0;
        return;
      }
      case ui::WM_ERASEBKGND: return EraseWithParent(false);
      default: PassOn();
    }
  }

  void StatusBar() {
    switch (Msg.Msg) {
      case ui::WM_ERASEBKGND:
        // Paints the status element over the whole client area instead of a plain erase.
        S.DrawThemedElement(CanvasOf(Msg.WParam), TVisualStyleServices::StatusElementDetails(1), ClientRect(C));
        Msg.Result = 1;
        return;
      case ui::WM_NCCALCSIZE:
        PassOn();
        // After the default size calculation, a nonzero WParam adds both redraw flags, so a resize
        // repaints the whole bar.
        if (Msg.WParam != 0) Msg.Result |= ui::WVR_HREDRAW | ui::WVR_VREDRAW;
        return;
      default: PassOn();
    }
  }

  void TabSheet() {
    switch (Msg.Msg) {
      case ui::WM_NCPAINT: {
        // The page's border shows the tab pane under it.
        ui::TCanvas* dc = CanvasOf(Msg.WParam);
        if (dc) {
          QPainter& p = dc->Painter();
          p.save();
          // The clip is limited to the non-client region, so only the border receives the tab
          // pane's background.
          p.setClipRegion(ui::NonClientRegion(C), Qt::IntersectClip);
          const ThemeElementDetails details = TVisualStyleServices::TabElementDetails(43);
          S.PaintParentBackground(C, dc, &details, false, nullptr);
          p.restore();
        }
        Msg.Result = 0;
        return;
      }
      case ui::WM_ERASEBKGND:
      case ui::WM_PRINTCLIENT: {
        ui::TCanvas* dc = CanvasOf(Msg.WParam);
        // The toAlternateTabSheetDraw option draws the tab element directly; otherwise the parent
        // background is painted.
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

  // Uses the custom-draw protocol. Prepaint asks for per-item notifications, and each item
  // prepaint paints a background and returns CDRF_DODEFAULT so the control draws its own parts
  // over it.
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
    // The focus rectangle is visible only with focus and when the UI state does not hide it; a
    // control that is not a QSlider counts as horizontal.
    const bool focused =
        C->hasFocus() && (ui::Perform(C, ui::WM_QUERYUISTATE) & static_cast<intptr_t>(ui::UISF_HIDEFOCUS)) == 0;
    const bool horizontal = !qobject_cast<QSlider*>(C) || qobject_cast<QSlider*>(C)->orientation() == Qt::Horizontal;
    TRect client = ClientRect(C);
    if (draw->ItemSpec == ui::TBCD_TICS) {
      // Insetting by FocusBorder keeps the focus rectangle from being painted over.
      if (focused) client = {client.Left + FocusBorder, client.Top + FocusBorder, client.Right - FocusBorder,
                             client.Bottom - FocusBorder};
      S.PaintParentBackground(C, draw->DC, nullptr, false, &client);
    } else if (draw->ItemSpec == ui::TBCD_CHANNEL) {
      ui::TRect32 channel;
      ui::Perform(C, ui::TBM_GETCHANNELRECT, 0, ui::AsLParam(&channel));
      // The channel is stretched to the client's full length along its axis, minus the focus
      // inset. Horizontal, width 200 and focused, channel {8,10,192,14} becomes {1,10,199,14}.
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
      // The clip limits the track-bar element's parent background to the channel rectangle.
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
        // Windows and parentless forms go to the default handling.
        if (!C->parentWidget() || C->isWindow()) return PassOn();
        if (DoubleBuffered(C->parentWidget())) {
          PerformEraseBackground(&M, C, dc);
        } else if (DoubleBuffered(C)) {
          // A double-buffered form answers an erase whose LParam differs from WParam without
          // painting; an erase whose LParam equals its WParam, and every print, go through the
          // manager's erase.
          if (Msg.Msg == ui::WM_ERASEBKGND && static_cast<uintptr_t>(Msg.LParam) != Msg.WParam) {
            Msg.Result = 1;
            return;
          }
          PerformEraseBackground(&M, C, dc);
        } else {
          // Goes through the binding's wrapper, which returns E_NOTIMPL and draws nothing when the
          // library lacks the entry.
          DrawThemeParentBackground(C, dc, nullptr);
        }
        Msg.Result = 1;
        return;
      }
      default: PassOn();
    }
  }

  void WinControl() {
    // Key-down messages end here once their cues are updated.
    if (KeyCues()) return;
    if (Msg.Msg == ui::CN_CTLCOLORSTATIC && dynamic_cast<ui::TMessageStaticText*>(C)) {
      // A static text is drawn over what its parent paints.
      ui::TCanvas* dc = CanvasOf(Msg.WParam);
      // Save and restore around the default handling undo any painter state it changes.
      if (dc) dc->Painter().save();
      S.PaintParentBackground(C, dc, nullptr, false, nullptr);
      PassOn();
      if (dc) dc->Painter().restore();
      Msg.Result = ui::NULL_BRUSH_RESULT;
      return;
    }
    if (Msg.Msg == ui::WM_NCPAINT) {
      PassOn();
      // The default non-client painting runs first; the client edge is then drawn, with table
      // views flagged.
      S.ClientEdgeBorder(C, CanvasOf(Msg.WParam), qobject_cast<QTableView*>(C) != nullptr);
      return;
    }
    if (Msg.Msg == ui::WM_ERASEBKGND) {
      auto* tabs = qobject_cast<QTabWidget*>(C);
      const bool page = tabs && (tabs->currentIndex() < 0 || !tabs->isTabVisible(tabs->currentIndex()));
      // Scroll areas, and tab widgets with no visible current page, erase through the control's
      // own erase when it is double-buffered, else through the parent background.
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

// Order matters here. With no global manager everything passes on, and the global manager's
// DoControlMessage may consume the message. A form's control-list change is always handled.
// ListView and Panel are reached before the themes-active test (Panel runs its own test), and
// every other class is reached only while themes are active.
void ThemedWindowProc(TVisualStyleManager& Manager, TControlClass Class, QWidget* Control, TMessage& Message) {
  TProcedures p(Manager, Class, Control, Message);
  TVisualStyleManager* global = VisualStyleManagerGlobal();
  if (!global) return p.PassOn();
  if (global->DoControlMessage(Control, Message)) return;
  // Handled whether or not styles are active.
  if (Class == TControlClass::Form && Message.Msg == ui::CM_CONTROLLISTCHANGE) {
    // Passes the control named in WParam and whether LParam is positive.
    Manager.HandleControlChange(ui::FromParam<QWidget>(Message.WParam), Message.LParam > 0);
    return p.PassOn();
  }
  if (Class == TControlClass::ListView) return p.ListView();
  if (Class == TControlClass::Panel) return p.Panel();
  if (!Manager.ThemesActive()) return p.PassOn();
  switch (Class) {
    case TControlClass::ButtonControl: return p.ButtonControl();
    case TControlClass::SpeedButton: return p.SpeedButton();
    case TControlClass::CheckListBox: return p.CheckListBox();
    case TControlClass::Animate: return p.Animate();
    case TControlClass::Frame: return p.Frame();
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
