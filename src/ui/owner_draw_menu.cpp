#include "ui/owner_draw_menu.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <map>

namespace ui {

namespace {

struct TMenuState {
  bool OwnerDraw = false;
  TMenuImageList* Images = nullptr;
  QStyle* Style = nullptr;  // ours, in front of the menu's own
};

// GUI thread only; entries go with their menu or item.
std::map<const QWidget*, TMenuState>& Menus() {
  static std::map<const QWidget*, TMenuState> menus;
  return menus;
}
std::map<const QAction*, TMenuItemDrawing>& Drawings() {
  static std::map<const QAction*, TMenuItemDrawing> drawings;
  return drawings;
}

// The item of a menu a style call is about. Painting gives the item's place; measuring
// gives only its texts, so the item is found by its text among those drawn by us.
QAction* ItemAt(const QWidget* W, const QStyleOption* Opt, bool ByRect) {
  const auto* menu = qobject_cast<const QMenu*>(W);
  if (!menu || !Opt) return nullptr;
  if (ByRect) return menu->actionAt(Opt->rect.center());
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(Opt);
  if (!item) return nullptr;
  for (QAction* a : menu->actions())
    if (HasMenuItemDrawing(a) && a->text() == item->text) return a;
  return nullptr;
}

class TOwnerDrawStyle : public QProxyStyle {
 public:
  explicit TOwnerDrawStyle(QWidget* Menu) : menu_(Menu) {}

  void drawControl(ControlElement Element, const QStyleOption* Opt, QPainter* P, const QWidget* W) const override {
    if (Element == CE_MenuItem && W == menu_) {
      QAction* a = ItemAt(W, Opt, true);
      const auto d = a ? Drawings().find(a) : Drawings().end();
      if (d != Drawings().end() && d->second.Draw) {
        P->save();
        d->second.Draw(*P, Opt->rect, (Opt->state & State_Selected) != 0);
        P->restore();
        return;
      }
    }
    QProxyStyle::drawControl(Element, Opt, P, W);
  }

  QSize sizeFromContents(ContentsType Type, const QStyleOption* Opt, const QSize& Size,
                         const QWidget* W) const override {
    const QSize size = QProxyStyle::sizeFromContents(Type, Opt, Size, W);
    if (Type != CT_MenuItem || W != menu_) return size;
    QAction* a = ItemAt(W, Opt, false);
    const auto d = a ? Drawings().find(a) : Drawings().end();
    return d != Drawings().end() && d->second.Measure ? d->second.Measure(size) : size;
  }

  int pixelMetric(PixelMetric Metric, const QStyleOption* Opt, const QWidget* W) const override {
    if (Metric == PM_SmallIconSize && W == menu_) {
      const auto m = Menus().find(W);
      if (m != Menus().end() && m->second.OwnerDraw && m->second.Images) return m->second.Images->Width;
    }
    return QProxyStyle::pixelMetric(Metric, Opt, W);
  }

 private:
  const QWidget* menu_;
};

bool HoldsDrawnItem(const QWidget* Menu) {
  for (QAction* a : Menu->actions())
    if (HasMenuItemDrawing(a)) return true;
  return false;
}

// The state of a menu, made on first use and dropped with the menu.
TMenuState& StateOf(QWidget* Menu) {
  const auto it = Menus().find(Menu);
  if (it != Menus().end()) return it->second;
  // Our style is freed after the menu, which uses it to its end.
  QObject::connect(Menu, &QObject::destroyed, [Menu] {
    const auto gone = Menus().find(Menu);
    if (gone == Menus().end()) return;
    delete gone->second.Style;
    Menus().erase(gone);
  });
  return Menus()[Menu];
}

// Puts our style in front when the menu needs it, takes it away when it does not.
void UpdateStyle(QWidget* Menu) {
  TMenuState& s = StateOf(Menu);
  const bool needed = s.OwnerDraw || HoldsDrawnItem(Menu);
  if (needed && !s.Style) {
    s.Style = new TOwnerDrawStyle(Menu);
    Menu->setStyle(s.Style);
  } else if (!needed && s.Style) {
    Menu->setStyle(nullptr);
    delete s.Style;
    s.Style = nullptr;
  }
}

}  // namespace

TMenuImageList& SharedEmptyImageList() {
  static TMenuImageList* list = new TMenuImageList;  // menus may outlive statics
  return *list;
}

bool MenuOwnerDraw(const QWidget* Menu) {
  const auto m = Menus().find(Menu);
  return m != Menus().end() && m->second.OwnerDraw;
}

void SetMenuOwnerDraw(QWidget* Menu, bool Value) {
  if (!Menu || MenuOwnerDraw(Menu) == Value) return;
  StateOf(Menu).OwnerDraw = Value;
  UpdateStyle(Menu);
  Menu->update();
}

TMenuImageList* MenuImages(const QWidget* Menu) {
  const auto m = Menus().find(Menu);
  return m != Menus().end() ? m->second.Images : nullptr;
}

void SetMenuImages(QWidget* Menu, TMenuImageList* Images) {
  if (!Menu) return;
  StateOf(Menu).Images = Images;
  UpdateStyle(Menu);
}

void SetMenuItemDrawing(QMenu* Menu, QAction* Item, TMenuItemDrawing Drawing) {
  if (!Menu || !Item) return;
  if (Drawing.Draw) {
    if (!Drawings().count(Item))
      QObject::connect(Item, &QObject::destroyed, [Item] { Drawings().erase(Item); });
    Drawings()[Item] = std::move(Drawing);
  } else {
    Drawings().erase(Item);
  }
  UpdateStyle(Menu);
}

bool HasMenuItemDrawing(const QAction* Item) { return Drawings().count(Item) > 0; }

}  // namespace ui
