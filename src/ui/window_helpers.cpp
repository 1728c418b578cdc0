/*
 * Keeps windows on the work area of the primary screen, and adds small control helpers: finding a
 * child by native handle, selecting a combo box text, and switching a control's mouse capture. The
 * pure rectangle functions compute the new bounds. FitFormToWorkArea and KeepFormVisible read the
 * work area through GetWorkArea and apply the result with SetFrame. Capture off is a TNoCapture
 * event filter parented to the control and found by its object name: its presence is the whole
 * state.
 */
#include "ui/window_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>

namespace ui {

namespace {
constexpr int kVisibleMargin = 10;
}

// Example: 3840x1080 gives 34560 > 17280, so the width halves to 1920. A portrait 1080x1920 gives
// 9720 < 15360, so the height halves to 960. An empty intersection is returned unchanged.
QRect WorkAreaRect(const QRect& Available, const QRect& FirstMonitor, bool LimitHalf) {
  QRect r = Available.intersected(FirstMonitor);
  if (LimitHalf && r.width() > 0 && r.height() > 0) {
    // Compared without division: w/h > 16/9 and w/h < 8/9.
    if (std::int64_t(r.width()) * 9 > std::int64_t(r.height()) * 16) r.setWidth(r.width() / 2);
    else if (std::int64_t(r.width()) * 9 < std::int64_t(r.height()) * 8) r.setHeight(r.height() / 2);
  }
  return r;
}

void GetWorkArea(QRect& Rect, bool LimitHalf) {
  Rect = QRect();
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  // Without screens Rect stays a null QRect, and both fitters then leave the rectangle as it is.
  if (primary == nullptr || screens.isEmpty()) return;
  Rect = WorkAreaRect(primary->availableGeometry(), screens.first()->geometry(), LimitHalf);
}

QRect FitRectToWorkArea(const QRect& Rect, const QRect& WorkArea) {
  QRect r = Rect;
  if (WorkArea.isEmpty()) return r;
  // The size is clamped first, so the moves that follow always fit. Left and top come last and
  // win. Example: a work area of 0..999 and a rectangle at x=900 with width 300 has its right edge
  // at 1199, moved to 999, so its left edge becomes 700.
  if (r.width() > WorkArea.width()) r.setWidth(WorkArea.width());
  if (r.height() > WorkArea.height()) r.setHeight(WorkArea.height());
  if (r.right() > WorkArea.right()) r.moveRight(WorkArea.right());
  if (r.bottom() > WorkArea.bottom()) r.moveBottom(WorkArea.bottom());
  if (r.left() < WorkArea.left()) r.moveLeft(WorkArea.left());
  if (r.top() < WorkArea.top()) r.moveTop(WorkArea.top());
  return r;
}

QRect KeepRectVisible(const QRect& Rect, const QRect& WorkArea, int CaptionHeight) {
  QRect r = Rect;
  if (WorkArea.isEmpty()) return r;
  const int m = kVisibleMargin;
  // At least 10 pixels of the window stay on the work area horizontally, and its caption stays
  // above the bottom margin. Example: work right 1919 and left 2000 moves the left edge to 1909.
  // The top clamp runs last, so it beats the caption rule on short work areas.
  if (r.left() > WorkArea.right() - m) r.moveLeft(WorkArea.right() - m);
  if (r.right() < WorkArea.left() + m) r.moveRight(WorkArea.left() + m);
  if (r.top() + CaptionHeight > WorkArea.bottom() - m) r.moveTop(WorkArea.bottom() - m - CaptionHeight);
  if (r.top() < WorkArea.top()) r.moveTop(WorkArea.top());
  return r;
}

namespace {

// Applies a new frame rectangle to a window (its geometry excludes the frame).
void SetFrame(QWidget* Form, const QRect& Frame) {
  const QRect frame = Form->frameGeometry();
  const QRect client = Form->geometry();
  // dw and dh are the frame's thickness; resize takes the client size, so it is subtracted back
  // out.
  const int dw = frame.width() - client.width(), dh = frame.height() - client.height();
  if (Frame.size() != frame.size()) Form->resize(Frame.width() - dw, Frame.height() - dh);
  if (Frame.topLeft() != frame.topLeft()) Form->move(Frame.topLeft());
}

}  // namespace

void FitFormToWorkArea(QWidget* Form, bool LimitHalf) {
  if (Form == nullptr) return;
  QRect work;
  GetWorkArea(work, LimitHalf);
  SetFrame(Form, FitRectToWorkArea(Form->frameGeometry(), work));
}

void KeepFormVisible(QWidget* Form) {
  if (Form == nullptr) return;
  QRect work;
  GetWorkArea(work, false);
  // Tool windows count a caption three quarters of the style's title bar height, so 24 becomes 18.
  const bool small = (Form->windowFlags() & Qt::Tool) == Qt::Tool;
  int caption = Form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Form);
  if (small) caption = caption * 3 / 4;
  SetFrame(Form, KeepRectVisible(Form->frameGeometry(), work, caption));
}

QWidget* FindControlByHandle(QWidget* Control, WId Handle) {
  // A widget without a native window reports an internal id of 0, so a zero handle would match any
  // such widget.
  if (Control == nullptr || Handle == 0) return nullptr;
  // Depth-first over widget children: the first match in child order is returned.
  for (QObject* o : Control->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w == nullptr) continue;
    if (w->internalWinId() == Handle) return w;
    if (QWidget* found = FindControlByHandle(w, Handle)) return found;
  }
  return nullptr;
}

QWidget* GetParentCustomForm(QWidget* Control) {
  while (Control != nullptr && !Control->isWindow()) Control = Control->parentWidget();
  return Control;
}

bool ComboSelectText(QComboBox* Combo, const QString& Text) {
  if (Combo == nullptr) return false;
  // An exact match is tried before a case-insensitive one. Items are scanned from the last, so
  // among equal texts the highest index is chosen.
  for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
    for (int i = Combo->count() - 1; i >= 0; --i)
      if (Combo->itemText(i).compare(Text, cs) == 0) {
        Combo->setCurrentIndex(i);
        return true;
      }
  // With no match the selection is cleared; an editable combo then shows Text and still reports
  // success.
  Combo->setCurrentIndex(-1);
  if (!Combo->isEditable()) return false;
  Combo->setEditText(Text);
  return true;
}

namespace {

// Lets go of the mouse for a control without the capture style: see CapturesMouse.
class TNoCapture : public QObject {
 public:
  explicit TNoCapture(QWidget* Control) : QObject(Control), FControl(Control) {
    setObjectName(QStringLiteral("zel_no_capture"));
    Control->installEventFilter(this);
  }

  // Once a move with the left button held leaves the control's rectangle, a release is sent in its
  // place. Further moves are swallowed until the real left release, which is swallowed once, or
  // until a new press.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched != FControl) return false;
    switch (Event->type()) {
      case QEvent::MouseMove: {
        if (FLetGo) return true;
        auto* move = static_cast<QMouseEvent*>(Event);
        if (!(move->buttons() & Qt::LeftButton) || FControl->rect().contains(move->position().toPoint()))
          return false;
        QMouseEvent release(QEvent::MouseButtonRelease, move->position(), move->globalPosition(), Qt::LeftButton,
                            move->buttons() & ~Qt::LeftButton, move->modifiers());
        QCoreApplication::sendEvent(FControl, &release);
        FLetGo = true;  // after the release it was told of, which is its own
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (!FLetGo || static_cast<QMouseEvent*>(Event)->button() != Qt::LeftButton) return false;
        FLetGo = false;
        return true;
      case QEvent::MouseButtonPress:
        FLetGo = false;
        return false;
      default:
        return false;
    }
  }

 private:
  QWidget* FControl;
  bool FLetGo = false;
};

TNoCapture* NoCaptureOf(const QWidget* Control) {
  return Control ? Control->findChild<TNoCapture*>(QStringLiteral("zel_no_capture"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

}  // namespace

bool CapturesMouse(const QWidget* Control) { return Control && !NoCaptureOf(Control); }

// True deletes the filter, turning capture back on. False adds a filter only when none exists, so
// a control never has two.
void SetCapturesMouse(QWidget* Control, bool Value) {
  if (!Control) return;
  TNoCapture* filter = NoCaptureOf(Control);
  if (Value)
    delete filter;
  else if (!filter)
    new TNoCapture(Control);
}

}  // namespace ui
