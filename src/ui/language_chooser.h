// The language chooser's entries, drawn by the program as the combo box's items (and
// its edit field) and the menu's sub-items: the language's name in "Tahoma" (whatever
// font the system puts in its place), bold for the active language, after a box with
// the language's picture; in the menu the box is framed, raised for the active
// language and sunken for another under the mouse, and the active language's box
// shows the whiteboard picture behind its own when the mouse is elsewhere.
//
// Two looks: classic, with the classic system colours, and styled (visual styles
// switched on for the program), where the widget's style paints the selected entry's
// panel and the colours come from the widget's palette.
#pragma once
#include <QPixmap>
#include <QStyledItemDelegate>

#include "language/language.h"

class QComboBox;

namespace ui {

// Picture Index of the language component's image list, its transparent colour left
// out (a null pixmap when there is none).
QPixmap LanguageImage(const VZelLanguage& Lang, int Index);
// A language's name: it is in that language's code page, whichever language is active,
// and is shown whatever its bytes.
QString LanguageNameOf(const LanguageRecord& Rec);

// Whether entries are drawn in the styled look now.
bool ChooserStyled();

struct TLanguageEntry {
  int Index = -1;        // into Lang.Languages()
  bool Current = false;  // drawn as the active language
  bool Selected = false;
  bool InMenu = false;
};
// Paints an entry into Rect; nothing for an index outside the languages. Widget gives
// the base font, the palette and the style.
void PaintLanguageEntry(QPainter& Painter, const QRect& Rect, const VZelLanguage& Lang, const QWidget* Widget,
                        const TLanguageEntry& Entry);
// The width an entry needs: the bold name after its box.
int LanguageEntryWidth(const VZelLanguage& Lang, const QWidget* Widget, int Index);

// The entries' drawing, of the combo box's list (as its item delegate: rows 16 pixels
// high) and of the menu (through PaintEntry and EntrySize from the menu's drawing).
// The entry of CurrentIndex is the active language's.
class TLanguageItemDelegate : public QStyledItemDelegate {
 public:
  TLanguageItemDelegate(const VZelLanguage& Lang, bool InMenu, QObject* Parent)
      : QStyledItemDelegate(Parent), lang_(Lang), inMenu_(InMenu) {}
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

  void PaintEntry(QPainter& Painter, const QRect& Rect, const QWidget* Widget, int Index, bool Selected) const;
  // The size of a menu entry from the size the menu's style would give it.
  QSize EntrySize(const QWidget* Widget, int Index, QSize StyleSize) const;

  static constexpr int kItemHeight = 16;

 private:
  const VZelLanguage& lang_;
  bool inMenu_;
};

// Draws a combo box's edit field as an entry (never bold, selected while the combo
// has the focus) while installed as the combo's event filter.
class TLanguageComboPainter : public QObject {
 public:
  TLanguageComboPainter(const VZelLanguage& Lang, QComboBox* Combo);
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  const VZelLanguage& lang_;
  QComboBox* combo_;
};

}  // namespace ui
