#include "ui/message_controls.h"

#include <QImage>
#include <QChildEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <typeinfo>

#include "ui/canvas.h"
#include "ui/colors.h"
#include "ui/control_messages.h"
#include "ui/ui_component.h"

namespace ui {

namespace {

TRect32 ToRect32(const QRect& R) { return {R.left(), R.top(), R.right() + 1, R.bottom() + 1}; }

// A transparent layer Size big for the procedures to draw on, at Density pixels a unit:
// the density the control is shown at, so nothing they draw is enlarged afterwards.
QImage Layer(QSize Size, qreal Density) {
  QImage image(Size * Density, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(Density);
  image.fill(Qt::transparent);
  return image;
}
// The size of the control, in its paint event.
QImage Layer(QWidget* Control) { return Layer(Control->size(), PaintDensity(Control)); }

// Asks the control's procedures for its background brush (CN_CTLCOLORBTN or
// CN_CTLCOLORSTATIC) on Canvas and fills the canvas with a system colour's brush when
// that is the answer; the answer is given back (NULL_BRUSH_RESULT: the procedure
// painted the background itself; 0: the control's own).
intptr_t AskBackground(QWidget* Control, uint32_t Msg, TCanvas& Canvas) {
  const intptr_t brush = Perform(Control, Msg, AsWParam(&Canvas), AsLParam(Control));
  if (IsSysColorBrushResult(brush))
    Canvas.Painter().fillRect(Control->rect(), ToQColor(SysColor(static_cast<int>(brush - SYSCOLOR_BRUSH_BASE))));
  return brush;
}

// Control's WM_ERASEBKGND on a layer of its size, drawn where Control lies on Target, a
// widget in its paint event (Control itself, one inside it or one around it): when a
// procedure answered it, or, with AnyErase, when anything erased the layer.
void EraseOnto(QWidget* Control, QWidget* Target, bool AnyErase) {
  QImage image = Layer(Control->size(), PaintDensity(Target));
  bool erased = false;
  {
    TCanvas canvas(image);
    TMessage message{WM_ERASEBKGND, AsWParam(&canvas), AsLParam(&canvas), 0};
    erased = !Dispatch(Control, message) || (AnyErase && message.Result != 0);
  }
  if (!erased) return;
  const QPoint at = Target->mapFrom(Target->window(), Control->mapTo(Control->window(), QPoint(0, 0)));
  QPainter(Target).drawImage(at, image);
}

// A status bar's geometry was worked out again: the procedures may ask for all of it to
// be drawn again rather than what the new size uncovered.
void StatusBarResized(QStatusBar* Bar) {
  TRect32 client = ToRect32(Bar->rect());
  const intptr_t answer = Perform(Bar, WM_NCCALCSIZE, 1, AsLParam(&client));
  if (answer & (WVR_HREDRAW | WVR_VREDRAW)) Bar->update();
}

// The messages of Qt's own status bars, scroll areas and tab widgets, sent where Qt
// paints them while they carry a procedure of their own: a status bar's background and
// geometry as TMessageStatusBar sends them; a scroll area's background under its
// viewport and the widget it scrolls (which Qt fills with the window colour); a tab
// widget's own background under what Qt paints of it.
class TPlainControlMessages : public QObject {
 public:
  TPlainControlMessages(QWidget* Control, QObject* Context) : QObject(Context), FControl(Control) {
    Control->installEventFilter(this);
    if (auto* area = qobject_cast<QScrollArea*>(Control)) {
      area->viewport()->installEventFilter(this);
      for (QObject* child : area->viewport()->children()) child->installEventFilter(this);
    }
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    auto* area = qobject_cast<QScrollArea*>(FControl);
    // The widget the area scrolls sits on its viewport. It is watched from the moment it
    // is put there, also while the area has only its default procedure: an area handed
    // back and given another widget shows its parent under that one when it is taken
    // again.
    if (Event->type() == QEvent::ChildAdded && area && Watched == area->viewport()) {
      static_cast<QChildEvent*>(Event)->child()->installEventFilter(this);
      return false;
    }
    if (HasDefaultWindowProc(FControl)) return false;
    switch (Event->type()) {
      case QEvent::Resize:
        if (auto* bar = qobject_cast<QStatusBar*>(FControl); bar && Watched == FControl) StatusBarResized(bar);
        break;
      case QEvent::Paint:
        if (area) {
          // A scrolled widget given a colour of its own keeps it.
          auto* target = static_cast<QWidget*>(Watched);
          if (Watched != FControl && target->palette().color(QPalette::Window) == area->palette().color(QPalette::Window))
            EraseOnto(FControl, target, false);
        } else {
          EraseOnto(FControl, FControl, qobject_cast<QStatusBar*>(FControl) != nullptr);
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* FControl;
};

// A page of a tab widget, the tab widget's own or one of Qt's: a widget on the stack of
// a QTabWidget.
bool IsTabPage(const QWidget* Control) {
  const QWidget* stack = Control->parentWidget();
  return stack && qobject_cast<const QStackedWidget*>(stack) && stack->parentWidget() &&
         qobject_cast<const QTabWidget*>(stack->parentWidget());
}

// A page erases its background before it paints while it carries a procedure of its
// own, under whichever tab widget it lies; what it is a page of is asked at each paint,
// since a control may be put on a tab widget after it got its procedures.
class TTabPageMessages : public QObject {
 public:
  TTabPageMessages(QWidget* Control, QObject* Context) : QObject(Context), FControl(Control) {
    Control->installEventFilter(this);
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FControl && Event->type() == QEvent::Paint && !HasDefaultWindowProc(FControl) &&
        IsTabPage(FControl))
      EraseOnto(FControl, FControl, false);
    return false;
  }

 private:
  QWidget* FControl;
};

}  // namespace

void TMessagePushButton::paintEvent(QPaintEvent* Event) {
  if (HasDefaultWindowProc(this)) {
    QPushButton::paintEvent(Event);
    return;
  }
  QImage image = Layer(this);
  bool qtPaints = true;
  {
    TCanvas canvas(image);
    // The background first, as a button asks for it before it draws.
    AskBackground(this, CN_CTLCOLORBTN, canvas);
    TDrawItemStruct item;
    item.CtlType = ODT_BUTTON;
    item.ItemState = (isDown() ? ODS_SELECTED : 0) | (hasFocus() ? ODS_FOCUS : 0) |
                     (isEnabled() ? 0 : ODS_DISABLED) | (isDefault() ? ODS_DEFAULT : 0) |
                     (underMouse() ? ODS_HOTLIGHT : 0);
    item.HwndItem = this;
    item.DC = &canvas;
    item.RcItem = ToRect32(rect());
    TMessage message{CN_DRAWITEM, AsWParam(this), AsLParam(&item), 0};
    qtPaints = Dispatch(this, message);
  }
  QPainter(this).drawImage(0, 0, image);
  if (qtPaints) QPushButton::paintEvent(Event);
}

TMessageSlider::TMessageSlider(Qt::Orientation Orientation, QWidget* Parent) : QSlider(Orientation, Parent) {
  // The slider's own procedure, under any that subclass it: it knows where its groove is.
  const TWndMethod previous = GetWindowProc(this);
  FClassProc = TWndMethod([this, previous](TMessage& Message) {
    if (Message.Msg == TBM_GETCHANNELRECT) {
      if (auto* rect = FromParam<TRect32>(Message.LParam)) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        *rect = ToRect32(style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this));
      }
      return;
    }
    previous(Message);
  });
  SetWindowProc(this, FClassProc);
}

void TMessageSlider::paintEvent(QPaintEvent* Event) {
  if (GetWindowProc(this) == FClassProc) {
    QSlider::paintEvent(Event);
    return;
  }
  QImage image = Layer(this);
  {
    TCanvas canvas(image);
    TNMCustomDraw draw;
    draw.Hdr = {this, 0, NM_CUSTOMDRAW};
    draw.DC = &canvas;
    draw.Rc = ToRect32(rect());
    draw.DrawStage = CDDS_PREPAINT;
    const intptr_t answer = Perform(this, CN_NOTIFY, 0, AsLParam(&draw));
    if (answer & CDRF_NOTIFYITEMDRAW) {
      for (uintptr_t item : {TBCD_TICS, TBCD_CHANNEL}) {
        draw.DrawStage = CDDS_ITEMPREPAINT;
        draw.ItemSpec = item;
        draw.Rc = ToRect32(rect());
        Perform(this, CN_NOTIFY, 0, AsLParam(&draw));
      }
    }
  }
  QPainter(this).drawImage(0, 0, image);
  QSlider::paintEvent(Event);
}

void TMessageStatusBar::paintEvent(QPaintEvent* Event) {
  if (!HasDefaultWindowProc(this)) EraseOnto(this, this, true);
  QStatusBar::paintEvent(Event);
}

void TMessageStatusBar::resizeEvent(QResizeEvent* Event) {
  QStatusBar::resizeEvent(Event);
  if (!HasDefaultWindowProc(this)) StatusBarResized(this);
}

namespace {

// Paints each item of a list widget through CN_DRAWITEM while the list carries a
// procedure of its own; the standard way when nobody answers.
class TCheckListDelegate : public QStyledItemDelegate {
 public:
  explicit TCheckListDelegate(QListWidget* Box) : QStyledItemDelegate(Box), FBox(Box) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    if (HasDefaultWindowProc(FBox)) {
      QStyledItemDelegate::paint(Painter, Option, Index);
      return;
    }
    QImage image = Layer(Option.rect.size(), PaintDensity(*Painter));
    bool qtPaints = true;
    {
      TCanvas canvas(image);
      TDrawItemStruct item;
      item.CtlType = ODT_LISTBOX;
      item.ItemID = Index.row();
      item.ItemState = ((Option.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                       ((Option.state & QStyle::State_HasFocus) ? ODS_FOCUS : 0) |
                       ((Option.state & QStyle::State_Enabled) ? 0 : ODS_DISABLED);
      item.HwndItem = FBox;
      item.DC = &canvas;
      item.RcItem = {0, 0, Option.rect.width(), Option.rect.height()};
      item.ItemData = static_cast<uintptr_t>(Index.data(Qt::CheckStateRole).toInt());
      TMessage message{CN_DRAWITEM, AsWParam(FBox), AsLParam(&item), 0};
      qtPaints = Dispatch(FBox, message);
    }
    if (qtPaints)
      QStyledItemDelegate::paint(Painter, Option, Index);
    else
      Painter->drawImage(QRectF(Option.rect), image);
  }

 private:
  QListWidget* FBox;
};

// What a header section of a tree widget is, as a column record: its text, width,
// alignment and index; an image (its index) only when it shows an icon, else -1 with
// the flag set all the same, as a column without an image is described.
void SendColumn(QTreeWidget* Tree, uint32_t Msg, int Column) {
  const QTreeWidgetItem* header = Tree->headerItem();
  if (!header || Column < 0) return;
  const std::string text = FromQ(header->text(Column));
  const int align = header->textAlignment(Column);
  TLVColumn column;
  column.Mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM | LVCF_IMAGE;
  column.Fmt = (align & Qt::AlignHCenter) ? LVCFMT_CENTER : (align & Qt::AlignRight) ? LVCFMT_RIGHT : LVCFMT_LEFT;
  column.Cx = Tree->header()->sectionSize(Column);
  column.Text = text.c_str();
  column.TextMax = static_cast<int32_t>(text.size());
  column.SubItem = Column;
  column.Image = header->icon(Column).isNull() ? -1 : Column;
  Perform(Tree, Msg, static_cast<uintptr_t>(Column), AsLParam(&column));
}

}  // namespace

void ConnectControlMessages(QWidget* Control, QObject* Context) {
  new TTabPageMessages(Control, Context);
  const bool plainStatusBar = qobject_cast<QStatusBar*>(Control) && !dynamic_cast<TMessageStatusBar*>(Control);
  if (plainStatusBar || qobject_cast<QScrollArea*>(Control) || qobject_cast<QTabWidget*>(Control)) {
    new TPlainControlMessages(Control, Context);
  } else if (auto* list = qobject_cast<QListWidget*>(Control)) {
    // Only over the standard item painting: a delegate of the program's own paints its
    // items its own way.
    if (QAbstractItemDelegate* current = list->itemDelegate(); current && typeid(*current) == typeid(QStyledItemDelegate))
      list->setItemDelegate(new TCheckListDelegate(list));
  } else if (auto* tree = qobject_cast<QTreeWidget*>(Control)) {
    QAbstractItemModel* model = tree->model();
    QObject::connect(model, &QAbstractItemModel::columnsInserted, Context,
                     [tree](const QModelIndex& Parent, int First, int Last) {
                       if (Parent.isValid() || HasDefaultWindowProc(tree)) return;
                       for (int c = First; c <= Last; ++c) SendColumn(tree, LVM_INSERTCOLUMNA, c);
                     });
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, Context,
                     [tree](Qt::Orientation Orientation, int First, int Last) {
                       if (Orientation != Qt::Horizontal || HasDefaultWindowProc(tree)) return;
                       for (int c = First; c <= Last; ++c) SendColumn(tree, LVM_SETCOLUMNA, c);
                     });
  }
}

TMessageCheckListBox::TMessageCheckListBox(QWidget* Parent) : QListWidget(Parent) {
  setItemDelegate(new TCheckListDelegate(this));
}

QListWidgetItem* TMessageCheckListBox::AddItem(const QString& Text, Qt::CheckState State) {
  auto* item = new QListWidgetItem(Text, this);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(State);
  return item;
}

int CheckListCheckWidth(const QListWidget* Box) {
  return Box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Box) + 2;
}

int TMessageCheckListBox::CheckWidth() const { return CheckListCheckWidth(this); }

TMessageAnimate::TMessageAnimate(QWidget* Parent) : QLabel(Parent) {
  setAlignment(Qt::AlignCenter);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (!FFrames.empty()) SetCurrentFrame((FCurrent + 1) % FrameCount());
  });
}

void TMessageAnimate::SetFrames(std::vector<QImage> Frames) {
  FFrames = std::move(Frames);
  FCurrent = -1;
  SetCurrentFrame(0);
}

void TMessageAnimate::SetCurrentFrame(int Index) {
  if (FFrames.empty() || Index < 0 || Index >= FrameCount() || Index == FCurrent) return;
  FCurrent = Index;
  setPixmap(QPixmap::fromImage(FFrames[static_cast<std::size_t>(Index)]));
}

void TMessageAnimate::Play(int Interval) { FTimer.start(std::max(1, Interval)); }

void TMessageAnimate::Stop() { FTimer.stop(); }

void TMessageAnimate::paintEvent(QPaintEvent* Event) {
  if (HasDefaultWindowProc(this) || FFrames.empty()) {
    QLabel::paintEvent(Event);
    return;
  }
  QImage image = Layer(this);
  {
    TCanvas canvas(image);
    TMessage erase{WM_ERASEBKGND, AsWParam(&canvas), AsLParam(&canvas), 0};
    Dispatch(this, erase);
    if (Transparent) AskBackground(this, CN_CTLCOLORSTATIC, canvas);
    const QImage& frame = FFrames[static_cast<std::size_t>(FCurrent)];
    const QRect at = QStyle::alignedRect(layoutDirection(), alignment(), frame.size(), contentsRect());
    canvas.Painter().drawImage(at.topLeft(), frame);
  }
  QPainter(this).drawImage(0, 0, image);
}

void TMessageStaticText::paintEvent(QPaintEvent* Event) {
  if (!HasDefaultWindowProc(this)) {
    QImage image = Layer(this);
    intptr_t brush = 0;
    {
      TCanvas canvas(image);
      brush = AskBackground(this, CN_CTLCOLORSTATIC, canvas);
    }
    // NULL_BRUSH_RESULT: the procedure painted the background on the canvas.
    if (brush != 0) QPainter(this).drawImage(0, 0, image);
  }
  QLabel::paintEvent(Event);
}

}  // namespace ui
