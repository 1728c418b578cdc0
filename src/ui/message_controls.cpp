#include "ui/message_controls.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>

#include "ui/canvas.h"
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

}  // namespace ui
