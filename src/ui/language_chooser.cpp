/*
 * Draws language entries for a combo box's list, its edit field and a menu, all through
 * PaintLanguageEntry. The delegate turns a row into a TLanguageEntry, marked active when the row
 * equals CurrentIndex, and derives sizes from LanguageEntryWidth. TLanguageComboPainter takes over
 * the combo's paint event, lets the style draw the frame and arrow, then paints the current entry
 * into the edit-field rectangle. Pictures come from LanguageImage, which decodes the stored ICO or
 * BMP bytes on every call.
 */
#include "ui/language_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QStylePainter>
#include <algorithm>

#include "platform/os/visual_styles_setting.h"
#include "ui/colors.h"
#include "ui/ui_component.h"

namespace ui {

namespace {

// Gives null for an index outside the list, so painting draws nothing and the width comes out 0.
const LanguageRecord* RecordAt(const VZelLanguage& Lang, int Index) {
  const auto& langs = Lang.Languages();
  if (Index < 0 || Index >= static_cast<int>(langs.size())) return nullptr;
  return langs[static_cast<std::size_t>(Index)].Record.get();
}

QFont EntryFont(const QWidget* Widget, bool Bold) {
  // Only the family and boldness change; the size comes from the widget, or from the application
  // font when there is no widget.
  QFont f = Widget ? Widget->font() : QApplication::font();
  f.setFamily(QStringLiteral("Tahoma"));
  f.setBold(Bold);
  return f;
}

// The colours of one look.
struct TEntryColors {
  QColor Face, Highlight, Text, HighlightText, Menu, Light, Shadow;
};

// Styled colours come from the palette: the menu uses Window and WindowText, the list uses Base
// and Text. The classic look uses the fixed system colours.
TEntryColors ColorsFor(const QWidget* Widget, bool Styled, bool InMenu) {
  if (Styled) {
    const QPalette pal = Widget ? Widget->palette() : QApplication::palette();
    return {pal.color(InMenu ? QPalette::Window : QPalette::Base), pal.color(QPalette::Highlight),
            pal.color(InMenu ? QPalette::WindowText : QPalette::Text), pal.color(QPalette::HighlightedText),
            pal.color(QPalette::Window), pal.color(QPalette::Light), pal.color(QPalette::Dark)};
  }
  return {ToQColor(InMenu ? clMenu : clWindow), ToQColor(clHighlight),    ToQColor(InMenu ? clMenuText : clWindowText),
          ToQColor(clHighlightText),          ToQColor(clMenu),        ToQColor(clBtnHighlight),
          ToQColor(clBtnShadow)};
}

// A frame one pixel wide on Box's outer pixels: Top at the top and left, Bottom at the
// bottom and right.
void Frame3D(QPainter& P, const QRect& Box, const QColor& Top, const QColor& Bottom) {
  P.setPen(Top);
  P.drawLine(Box.topLeft(), Box.topRight());
  P.drawLine(Box.topLeft(), Box.bottomLeft());
  P.setPen(Bottom);
  P.drawLine(Box.bottomLeft(), Box.bottomRight());
  P.drawLine(Box.topRight(), Box.bottomRight());
}

}  // namespace

QPixmap LanguageImage(const VZelLanguage& Lang, int Index) {
  const auto& images = Lang.LangImages().Images;
  if (Index < 0 || Index >= static_cast<int>(images.size())) return QPixmap();
  const TLangImage& img = images[static_cast<std::size_t>(Index)];
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(img.Data.data()), static_cast<int>(img.Data.size()),
                          img.IsIcon ? "ICO" : "BMP"))
    return QPixmap();
  // Icons carry their own alpha; only bitmaps are keyed. For example, 0x000080FF gives red 0xFF,
  // green 0x80 and blue 0x00.
  if (!img.IsIcon) {
    // A bitmap shows through where it has its transparent colour (0x00BBGGRR).
    const QRgb key = qRgb(img.TransparentColor & 0xFF, (img.TransparentColor >> 8) & 0xFF,
                          (img.TransparentColor >> 16) & 0xFF);
    // The conversion lets each scan line be read as 32-bit QRgb values with an alpha byte to
    // clear.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      // The alpha byte is ignored in the comparison, and each matching pixel becomes fully
      // transparent.
      for (int x = 0; x < image.width(); ++x)
        if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
  }
  return QPixmap::fromImage(image);
}

QString LanguageNameOf(const LanguageRecord& Rec) {
  // A negative language id is passed on as 0.
  return ToQ(Rec.LanguageName, std::max(0, Rec.LanguageId));
}

// Both conditions must hold: visual styles enabled for the program and a common-controls version
// of at least 0x60000.
bool ChooserStyled() { return os::VisualStylesEnabledForProgram() && os::CommonControlsVersion() >= 0x60000u; }

void PaintLanguageEntry(QPainter& P, const QRect& R, const VZelLanguage& Lang, const QWidget* Widget,
                        const TLanguageEntry& E) {
  const LanguageRecord* rec = RecordAt(Lang, E.Index);
  if (!rec) return;
  const bool styled = ChooserStyled();
  const TEntryColors c = ColorsFor(Widget, styled, E.InMenu);
  P.save();
  // The entry's ground, as the control lays it before the entry is drawn.
  P.fillRect(R, E.Selected && !styled ? c.Highlight : c.Face);
  if (E.Selected && styled && Widget) {
    QStyleOptionViewItem opt;
    opt.initFrom(Widget);
    opt.rect = R;
    opt.state |= QStyle::State_Selected | QStyle::State_Enabled | QStyle::State_Active;
    opt.showDecorationSelected = true;
    Widget->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, &P, Widget);
  }
  const int l = R.left(), t = R.top(), h = R.height();
  // Exclusive bottom edge: for a 16-pixel row at t, bottom is t + 16.
  const int bottom = R.bottom() + 1;  // the first row below the entry

  P.setFont(EntryFont(Widget, E.Current));
  P.setPen(E.Selected ? c.HighlightText : c.Text);
  // Places a 15-pixel line one pixel below centre: with h = 16, (16 - 15) / 2 = 0, so the text
  // starts at t + 1.
  const int textTop = t + (h - 15) / 2 + 1;
  // Text starts past the picture box; a narrow rectangle clamps the width to 0, and TextDontClip
  // lets a long name run on.
  P.drawText(QRect(l + 21, textTop, std::max(0, R.right() - (l + 21) + 1), std::max(0, bottom - textTop)),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, LanguageNameOf(*rec));

  if (E.InMenu) {
    // The picture's box: x from left + 1 to left + 19, y from top + 1 to bottom - 1.
    QRect box(QPoint(l + 1, t + 1), QPoint(l + 18, bottom - 2));
    P.fillRect(box, c.Menu);
    if (E.Current && !E.Selected) {
      // Moves the frame's right edge out to l + 19 for this case only.
      box.setRight(box.right() + 1);
      P.drawPixmap(l + 2, t + 2, LanguageImage(Lang, 0));  // "LANG_WHITEBOARD"
    }
    // Frame3D with light on top reads as raised; swapping the colours reads as sunken.
    if (E.Current)
      Frame3D(P, box, c.Light, c.Shadow);
    else if (E.Selected)
      Frame3D(P, box, c.Shadow, c.Light);
  }
  const QPixmap icon = LanguageImage(Lang, rec->IconIndex);
  // Drawn last, so the language's own icon lies over the box fill and the whiteboard picture.
  if (!icon.isNull()) P.drawPixmap(l + 2, t + (h - 15) / 2, icon);
  P.restore();
}

int LanguageEntryWidth(const VZelLanguage& Lang, const QWidget* Widget, int Index) {
  const LanguageRecord* rec = RecordAt(Lang, Index);
  if (!rec) return 0;
  // Always measured in bold, so the width does not change with the active language. A 60-pixel
  // name gives 21 + 60 + 4 = 85.
  return 21 + QFontMetrics(EntryFont(Widget, true)).horizontalAdvance(LanguageNameOf(*rec)) + 4;
}

// ---- combo box ----

void TLanguageItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                  const QModelIndex& Index) const {
  PaintEntry(*Painter, Option.rect, Option.widget, Index.row(), (Option.state & QStyle::State_Selected) != 0);
}

QSize TLanguageItemDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  return {LanguageEntryWidth(lang_, Option.widget, Index.row()), kItemHeight};
}

void TLanguageItemDelegate::PaintEntry(QPainter& Painter, const QRect& Rect, const QWidget* Widget, int Index,
                                       bool Selected) const {
  PaintLanguageEntry(Painter, Rect, lang_, Widget, {Index, Index == lang_.CurrentIndex(), Selected, inMenu_});
}

QSize TLanguageItemDelegate::EntrySize(const QWidget* Widget, int Index, QSize StyleSize) const {
  // Never narrower than the style's size; adds 8 pixels to the entry's own width.
  return {std::max(StyleSize.width(), LanguageEntryWidth(lang_, Widget, Index) + 8), StyleSize.height()};
}

// Parented to the combo, so it dies with it; the caller still has to install it as the combo's
// event filter.
TLanguageComboPainter::TLanguageComboPainter(const VZelLanguage& Lang, QComboBox* Combo)
    : QObject(Combo), lang_(Lang), combo_(Combo) {}

bool TLanguageComboPainter::eventFilter(QObject* Watched, QEvent* Event) {
  // Only the combo's paint events are taken over; everything else goes on to Qt.
  if (Watched != combo_ || Event->type() != QEvent::Paint) return QObject::eventFilter(Watched, Event);
  QStylePainter p(combo_);
  QStyleOptionComboBox opt;
  opt.initFrom(combo_);
  opt.editable = false;
  opt.frame = true;
  opt.subControls = QStyle::SC_All;
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  const QRect edit = combo_->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo_);
  // Current is false, so the text is never bold; the entry is drawn selected while the combo has
  // focus.
  PaintLanguageEntry(p, edit, lang_, combo_, {combo_->currentIndex(), false, combo_->hasFocus(), false});
  // Returning true stops the combo from painting itself over this.
  return true;
}

}  // namespace ui
