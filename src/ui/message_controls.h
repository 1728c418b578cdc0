// Controls that emit the drawing messages of control_messages.h from their paint path:
// a window procedure of the control can answer them and draw the control itself, or
// pass them on, and Qt paints the control as always. While a control carries only its
// default procedure nothing is emitted at all.
//
// - TMessagePushButton: CN_DRAWITEM with the button's item record (owner-drawn button).
// - TMessageSlider: CN_NOTIFY custom drawing (pre-paint, then the tics and the channel)
//   on a canvas under Qt's slider; it answers TBM_GETCHANNELRECT itself.
// - TMessageStatusBar: WM_ERASEBKGND on a canvas under Qt's status bar.
// - TMessageTabWidget: WM_ERASEBKGND to the current page, on a canvas under the page.
// Group boxes and frames need no class of their own: their WM_PAINT is their paint
// event (window_proc.h).
#pragma once
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>

#include "ui/window_proc.h"

namespace ui {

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
};

class TMessageTabWidget : public QTabWidget {
 public:
  using QTabWidget::QTabWidget;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

}  // namespace ui
