#include "ui/message_controls.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/canvas.h"
#include "ui/colors.h"
#include "ui/control_messages.h"

namespace ui {

namespace {

TRect32 ToRect32(const QRect& R) { return {R.left(), R.top(), R.right() + 1, R.bottom() + 1}; }

// A transparent layer the size of the control for the procedures to draw on.
QImage Layer(const QWidget* Control) {
  QImage image(Control->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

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
  if (qtPaints) {
    QPushButton::paintEvent(Event);
    return;
  }
  QPainter(this).drawImage(0, 0, image);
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
  if (!HasDefaultWindowProc(this)) {
    QImage image = Layer(this);
    bool erased = false;
    {
      TCanvas canvas(image);
      TMessage message{WM_ERASEBKGND, AsWParam(&canvas), AsLParam(&canvas), 0};
      erased = !Dispatch(this, message) || message.Result != 0;
    }
    if (erased) QPainter(this).drawImage(0, 0, image);
  }
  QStatusBar::paintEvent(Event);
}

void TMessageTabWidget::paintEvent(QPaintEvent* Event) {
  QTabWidget::paintEvent(Event);
  QWidget* page = currentWidget();
  if (!page || HasDefaultWindowProc(page)) return;
  QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  bool erased = false;
  {
    TCanvas canvas(image);
    TMessage message{WM_ERASEBKGND, AsWParam(&canvas), AsLParam(&canvas), 0};
    erased = !Dispatch(page, message);
  }
  if (erased) QPainter(this).drawImage(page->mapTo(this, QPoint(0, 0)), image);
}

namespace {

// Paints each item of a check-list box through CN_DRAWITEM while the box carries a
// procedure of its own; the standard way when nobody answers.
class TCheckListDelegate : public QStyledItemDelegate {
 public:
  explicit TCheckListDelegate(TMessageCheckListBox* Box) : QStyledItemDelegate(Box), FBox(Box) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    if (HasDefaultWindowProc(FBox)) {
      QStyledItemDelegate::paint(Painter, Option, Index);
      return;
    }
    QImage image(Option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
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
      Painter->drawImage(Option.rect.topLeft(), image);
  }

 private:
  TMessageCheckListBox* FBox;
};

}  // namespace

TMessageCheckListBox::TMessageCheckListBox(QWidget* Parent) : QListWidget(Parent) {
  setItemDelegate(new TCheckListDelegate(this));
}

QListWidgetItem* TMessageCheckListBox::AddItem(const QString& Text, Qt::CheckState State) {
  auto* item = new QListWidgetItem(Text, this);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(State);
  return item;
}

int TMessageCheckListBox::CheckWidth() const {
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 2;
}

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
    if (Transparent) {
      const intptr_t brush = Perform(this, CN_CTLCOLORSTATIC, AsWParam(&canvas), AsLParam(this));
      if (IsSysColorBrushResult(brush))
        canvas.Painter().fillRect(rect(), ToQColor(SysColor(static_cast<int>(brush - SYSCOLOR_BRUSH_BASE))));
    }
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
      brush = Perform(this, CN_CTLCOLORSTATIC, AsWParam(&canvas), AsLParam(this));
      if (IsSysColorBrushResult(brush))
        canvas.Painter().fillRect(rect(), ToQColor(SysColor(static_cast<int>(brush - SYSCOLOR_BRUSH_BASE))));
    }
    // NULL_BRUSH_RESULT: the procedure painted the background on the canvas.
    if (brush != 0) QPainter(this).drawImage(0, 0, image);
  }
  QLabel::paintEvent(Event);
}

}  // namespace ui
