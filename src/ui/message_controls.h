// Controls that emit the drawing messages of control_messages.h from their paint path:
// a window procedure of the control can answer them and draw the control itself, or
// pass them on, and Qt paints the control as always. While a control carries only its
// default procedure nothing is emitted at all.
//
// - TMessagePushButton: CN_CTLCOLORBTN for its background (WParam its canvas), then
//   CN_DRAWITEM with the button's item record (owner-drawn button).
// - TMessageSlider: CN_NOTIFY custom drawing (pre-paint, then the tics and the channel)
//   on a canvas under Qt's slider; it answers TBM_GETCHANNELRECT itself.
// - TMessageStatusBar: WM_ERASEBKGND on a canvas under Qt's status bar; WM_NCCALCSIZE
//   (WParam 1, LParam its new rectangle, which is all client area here: Qt lays out
//   its items) when it is resized, and an answer with WVR_HREDRAW or WVR_VREDRAW
//   repaints all of it.
// - TMessageTabWidget: the messages of Qt's own tab widget (below).
// - TMessageCheckListBox: a list box whose items carry check boxes; CN_DRAWITEM for
//   each item it paints (ODT_LISTBOX, the item's index and the whole row).
// - TMessageAnimate: an animation control, a label playing a sequence of frames;
//   WM_ERASEBKGND, then, when transparent, CN_CTLCOLORSTATIC for the brush under the
//   frame.
// - TMessageStaticText: a label with a window of its own; CN_CTLCOLORSTATIC before its
//   text, whose NULL_BRUSH_RESULT answer leaves its background to the procedure.
// Group boxes, frames and speed buttons (tool buttons) need no class of their own:
// their WM_PAINT is their paint event (window_proc.h). Nor do these of Qt's own classes
// once they carry a procedure (ConnectControlMessages):
// - QStatusBar: the messages of TMessageStatusBar, sent as Qt paints and resizes it.
// - QScrollArea: WM_ERASEBKGND on a canvas of the whole area, shown under its viewport
//   and under the widget it scrolls, which Qt would fill with the window colour.
// - QTabWidget: WM_ERASEBKGND on a canvas under what Qt paints of it.
// - A page of a tab widget (a widget on its stack): WM_ERASEBKGND on a canvas under the
//   page before it paints.
// - QListWidget (with the standard item painting): CN_DRAWITEM for each item it paints,
//   as a check-list box does.
// - QTreeWidget: LVM_INSERTCOLUMNA for each header section added, LVM_SETCOLUMNA for
//   each one whose text, icon or alignment changed (WParam the column, LParam its
//   TLVColumn record); Qt shows the header itself, so the record only tells.
#pragma once
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <vector>

#include "ui/colors.h"
#include "ui/window_proc.h"

namespace ui {

// Makes the Qt signals of Control that stand for messages send them to its procedures
// (see above), for as long as Context lives; nothing for other controls. The forms
// layer calls it when a control first gets procedures.
void ConnectControlMessages(QWidget* Control, QObject* Context);

class TMessagePushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TMessageSlider : public QSlider {
 public:
  explicit TMessageSlider(Qt::Orientation Orientation, QWidget* Parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TWndMethod FClassProc;
};

class TMessageStatusBar : public QStatusBar {
 public:
  using QStatusBar::QStatusBar;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
};

class TMessageTabWidget : public QTabWidget {
 public:
  using QTabWidget::QTabWidget;
};

class TMessageCheckListBox : public QListWidget {
 public:
  explicit TMessageCheckListBox(QWidget* Parent = nullptr);
  // Adds an item with a check box in the given state.
  QListWidgetItem* AddItem(const QString& Text, Qt::CheckState State = Qt::Unchecked);
  // Owner drawing: with OwnerDraw set (a style other than the standard one) and
  // OnDrawItem assigned, the item is the handler's alone.
  bool OwnerDraw = false;
  std::function<void(TMessageCheckListBox* Sender, int Index, const QRect& Rect, uint32_t State)> OnDrawItem;
  // Width of the check column: the check image's width and 2.
  int CheckWidth() const;
};

// Width of the check column of a list of items with check boxes: the check image's
// width and 2.
int CheckListCheckWidth(const QListWidget* Box);

class TMessageAnimate : public QLabel {
 public:
  explicit TMessageAnimate(QWidget* Parent = nullptr);
  void SetFrames(std::vector<QImage> Frames);
  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  int CurrentFrame() const { return FCurrent; }
  void SetCurrentFrame(int Index);
  // Plays the frames over and over, Interval milliseconds each.
  void Play(int Interval = 100);
  void Stop();
  bool Active() const { return FTimer.isActive(); }
  // A transparent animation shows its frames over the brush it is answered.
  bool Transparent = false;
  // Its colour, whose system brush a themed procedure answers for the background.
  TColor Color = clBtnFace;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  std::vector<QImage> FFrames;
  int FCurrent = 0;
  QTimer FTimer;
};

// A label of the program's own without a window of its own (the class library's
// graphic label): the style manager neither subclasses it nor descends into it, and its
// preparing pass makes it transparent, as it does Qt's labels.
class TGraphicLabel {
 public:
  virtual ~TGraphicLabel() = default;
  virtual void SetTransparent(bool Value) = 0;
};

class TMessageStaticText : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

}  // namespace ui
