// Owner-drawn menus. A menu (QMenu or QMenuBar) can be drawn by the program rather than
// by the style alone: its image column then takes the width of the menu's image list,
// and any of its items may carry a drawing of its own (the language chooser's entries
// do). Menus made owner-drawn without an image list get one process-wide empty list,
// so their image column keeps the list's width even where no item has a picture.
//
// The drawing is done by a style of our own put on the menu in front of its style; it
// goes when the menu is neither owner-drawn nor holds an item with its own drawing.
#pragma once
#include <QPixmap>
#include <QSize>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QPainter;
class QRect;
class QWidget;

namespace ui {

struct TMenuImageList {
  int Width = 16;
  int Height = 16;
  std::vector<QPixmap> Images;
};

// The empty list of the process, created on first use and kept for the process's life.
TMenuImageList& SharedEmptyImageList();

bool MenuOwnerDraw(const QWidget* Menu);
void SetMenuOwnerDraw(QWidget* Menu, bool Value);
// The menu's image list; nil when it has none. The list must outlive the menu.
TMenuImageList* MenuImages(const QWidget* Menu);
void SetMenuImages(QWidget* Menu, TMenuImageList* Images);

// An item's own drawing: Rect is the item's place in the menu, Selected whether the
// mouse or keyboard is on it. Measure turns the size the style would give into the
// item's (none: the style's size).
struct TMenuItemDrawing {
  std::function<void(QPainter& Painter, const QRect& Rect, bool Selected)> Draw;
  std::function<QSize(QSize StyleSize)> Measure;
};
// Drawing.Draw empty: the item is drawn by the style again.
void SetMenuItemDrawing(QMenu* Menu, QAction* Item, TMenuItemDrawing Drawing);
bool HasMenuItemDrawing(const QAction* Item);

}  // namespace ui
