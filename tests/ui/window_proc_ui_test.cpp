// Window procedures of controls: chains built by saving the previous procedure, Qt
// events reaching them as messages (and Qt not seeing what a procedure answers),
// posted messages, the application window's hooks.
#include "ui/window_proc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "ui/canvas.h"
#include "ui/window_helpers.h"
#include "pixel_density.h"
#include "qt_app.h"

namespace ui {
namespace {

// A widget that counts the mouse presses Qt gives it.
class PressCounter : public QWidget {
 public:
  int Presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++Presses; }
};

// Installs a procedure that records messages and passes them on unless told to keep
// Msg; returns the previous one.
TWndMethod Subclass(QWidget* W, std::vector<uint32_t>& Seen, uint32_t Keep = 0xFFFFFFFF) {
  TWndMethod previous = GetWindowProc(W);
  SetWindowProc(W, [previous, &Seen, Keep](TMessage& M) {
    Seen.push_back(M.Msg);
    if (M.Msg == Keep) {
      M.Result = 7;
      return;
    }
    previous(M);
  });
  return previous;
}

TEST(WindowProc, ChainPassesOnAndRestoresExactly) {
  TestApp();
  QWidget w;
  const TWndMethod original = GetWindowProc(&w);
  EXPECT_TRUE(original == DefaultWindowProc(&w));
  std::vector<uint32_t> first, second;
  const TWndMethod before1 = Subclass(&w, first);
  const TWndMethod mine1 = GetWindowProc(&w);
  const TWndMethod before2 = Subclass(&w, second, CM_BASE + 1);
  EXPECT_TRUE(before1 == original);
  EXPECT_TRUE(before2 == mine1);
  EXPECT_FALSE(HasDefaultWindowProc(&w));

  // The newest procedure answers its own message; others go down the chain.
  EXPECT_EQ(Perform(&w, CM_BASE + 1), 7);
  EXPECT_EQ(Perform(&w, CM_BASE + 2, 1, 2), 0);
  EXPECT_EQ(second, (std::vector<uint32_t>{CM_BASE + 1, CM_BASE + 2}));
  EXPECT_EQ(first, (std::vector<uint32_t>{CM_BASE + 2}));

  TMessage m{CM_BASE + 2, 0, 0, 0};
  EXPECT_TRUE(Dispatch(&w, m));
  m = {CM_BASE + 1, 0, 0, 0};
  EXPECT_FALSE(Dispatch(&w, m));

  SetWindowProc(&w, before2);
  EXPECT_TRUE(GetWindowProc(&w) == mine1);
  SetWindowProc(&w, before1);
  EXPECT_TRUE(GetWindowProc(&w) == original);
  EXPECT_TRUE(HasDefaultWindowProc(&w));
}

TEST(WindowProc, QtEventsArriveAsMessagesAndAnsweredOnesStopThere) {
  TestApp();
  PressCounter w;
  w.resize(50, 50);
  std::vector<uint32_t> seen;
  const TWndMethod previous = Subclass(&w, seen, WM_LBUTTONDOWN);

  QMouseEvent left(QEvent::MouseButtonPress, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton, Qt::LeftButton,
                   Qt::ShiftModifier);
  QCoreApplication::sendEvent(&w, &left);
  EXPECT_EQ(w.Presses, 0);  // answered by the procedure
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(3, 4), QPointF(3, 4), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &right);
  EXPECT_EQ(w.Presses, 1);  // passed on to the default: Qt handles it
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_RBUTTONDOWN}));

  SetWindowProc(&w, previous);
  QCoreApplication::sendEvent(&w, &left);
  EXPECT_EQ(w.Presses, 2);
}

TEST(WindowProc, MessageParametersOfQtEvents) {
  TestApp();
  QWidget w;
  TMessage m;
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  ASSERT_TRUE(MessageFromEvent(&w, &tab, m));
  EXPECT_EQ(m.Msg, WM_KEYDOWN);
  EXPECT_EQ(m.WParam, 9u);
  QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  ASSERT_TRUE(MessageFromEvent(&w, &alt, m));
  EXPECT_EQ(m.Msg, WM_SYSKEYDOWN);
  EXPECT_EQ(m.WParam, 18u);
  QKeyEvent down(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  ASSERT_TRUE(MessageFromEvent(&w, &down, m));
  EXPECT_EQ(m.Msg, WM_KEYUP);
  EXPECT_EQ(m.WParam, 40u);

  QMouseEvent move(QEvent::MouseMove, QPointF(-2, 300), QPointF(-2, 300), Qt::NoButton, Qt::LeftButton,
                   Qt::ControlModifier);
  ASSERT_TRUE(MessageFromEvent(&w, &move, m));
  EXPECT_EQ(m.Msg, WM_MOUSEMOVE);
  EXPECT_EQ(m.WParam, MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(LParamToPoint(m.LParam), QPoint(-2, 300));
  QMouseEvent nc(QEvent::NonClientAreaMouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                 Qt::LeftButton, Qt::NoModifier);
  ASSERT_TRUE(MessageFromEvent(&w, &nc, m));
  EXPECT_EQ(m.Msg, WM_NCLBUTTONDOWN);

  QEvent enter(QEvent::Enter), leave(QEvent::Leave), paint(QEvent::Paint), timer(QEvent::Timer);
  ASSERT_TRUE(MessageFromEvent(&w, &enter, m));
  EXPECT_EQ(m.Msg, CM_MOUSEENTER);
  ASSERT_TRUE(MessageFromEvent(&w, &leave, m));
  EXPECT_EQ(m.Msg, CM_MOUSELEAVE);
  ASSERT_TRUE(MessageFromEvent(&w, &paint, m));
  EXPECT_EQ(m.Msg, WM_PAINT);
  EXPECT_FALSE(MessageFromEvent(&w, &timer, m));
}

TEST(WindowProc, ChildrenReportedOnceTheyArePolished) {
  TestApp();
  QWidget form;
  std::vector<uint32_t> seen;
  QWidget* added = nullptr;
  const TWndMethod previous = GetWindowProc(&form);
  SetWindowProc(&form, [&, previous](TMessage& M) {
    if (M.Msg == CM_CONTROLLISTCHANGE && M.LParam == 1) added = FromParam<QWidget>(M.WParam);
    previous(M);
  });
  auto* button = new QPushButton(&form);
  button->ensurePolished();
  EXPECT_EQ(added, button);
}

TEST(WindowProc, DestroyedControlTellsItsProcedures) {
  TestApp();
  auto* w = new QWidget;
  std::vector<uint32_t> seen;
  Subclass(w, seen);
  delete w;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), WM_DESTROY);
}

TEST(WindowProc, DefaultEraseFillsTheControlsBackground) {
  TestApp();
  QWidget w;
  w.resize(10, 10);
  QPalette p = w.palette();
  p.setColor(w.backgroundRole(), QColor(1, 2, 3));
  w.setPalette(p);
  QImage image(20, 20, QImage::Format_ARGB32);
  image.fill(QColor(200, 0, 0));
  {
    TCanvas canvas(image);
    EXPECT_EQ(Perform(&w, WM_ERASEBKGND, AsWParam(&canvas), AsLParam(&canvas)), 1);
  }
  EXPECT_EQ(image.pixelColor(9, 9), QColor(1, 2, 3));
  EXPECT_EQ(image.pixelColor(10, 10), QColor(200, 0, 0));
}

// A control that paints a picture of its own: left half one colour, right half another.
class HalfAndHalf : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width() / 2, height(), QColor(10, 20, 30));
    p.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(40, 50, 60));
  }
};

TEST(WindowProc, DefaultEraseGivesWhatTheControlPaintsNotOnlyItsColour) {
  TestApp();
  HalfAndHalf parent;
  parent.resize(40, 10);
  QWidget child(&parent);
  child.setGeometry(15, 2, 10, 6);
  QImage image(10, 6, QImage::Format_ARGB32);
  image.fill(QColor(200, 0, 0));
  {
    // As a child erases through its parent: the canvas origin at the parent's corner.
    TCanvas canvas(image);
    canvas.Painter().translate(-child.x(), -child.y());
    EXPECT_EQ(Perform(&parent, WM_ERASEBKGND, AsWParam(&canvas), AsLParam(&canvas)), 1);
  }
  EXPECT_EQ(image.pixelColor(0, 0), QColor(10, 20, 30));
  EXPECT_EQ(image.pixelColor(9, 5), QColor(40, 50, 60));
}

// What the default erase and PaintWidgetOnly give is drawn at the density of the canvas
// asked for it: text under a child at 200 % splits the 2 x 2 blocks, as text drawn at
// every device pixel does (enlarged from 100 %, every block is one colour).
TEST(WindowProc, PicturesOfAControlAreDrawnAtTheCanvassDensity) {
  TestApp();
  TTextBackdrop parent;
  parent.resize(160, 60);
  QWidget child(&parent);
  child.setGeometry(10, 5, 140, 50);
  for (const bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "default erase" : "PaintWidgetOnly");
    QImage image(child.size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
      TCanvas canvas(image);
      if (erase) {
        canvas.Painter().translate(-child.x(), -child.y());
        EXPECT_EQ(Perform(&parent, WM_ERASEBKGND, AsWParam(&canvas), AsLParam(&canvas)), 1);
      } else {
        PaintWidgetOnly(&parent, canvas.Painter(), child.geometry(), QPoint(0, 0));
      }
    }
    const TBlockCount blocks = CountBlocks(image, qRgb(255, 255, 255));
    ASSERT_GT(blocks.Inked, 50);
    EXPECT_GT(blocks.Mixed * 5, blocks.Inked) << blocks.Mixed << " of " << blocks.Inked;
  }
}

// A control's picture under a child is asked of its procedures first (WM_PRINTCLIENT on
// a canvas in the control's coordinates); an answer is the picture, a message passed on
// leaves it to Qt.
TEST(WindowProc, AControlsPictureIsAskedOfItsProceduresFirst) {
  TestApp();
  HalfAndHalf parent;
  parent.resize(40, 10);
  const auto picture = [&parent] {
    QImage image(10, 6, QImage::Format_RGB32);
    image.fill(QColor(200, 0, 0));
    {
      TCanvas canvas(image);
      PaintWidgetOnly(&parent, canvas.Painter(), QRect(15, 2, 10, 6), QPoint(0, 0));
    }
    return image;
  };
  std::vector<uint32_t> seen;
  const TWndMethod previous = Subclass(&parent, seen);
  QImage image = picture();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_PRINTCLIENT), 1);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(10, 20, 30));  // passed on: Qt's picture
  EXPECT_EQ(image.pixelColor(9, 5), QColor(40, 50, 60));
  SetWindowProc(&parent, [previous](TMessage& M) {
    if (M.Msg != WM_PRINTCLIENT) return previous(M);
    EXPECT_EQ(M.LParam, PRF_CLIENT);
    // In the control's coordinates: its own rectangle, clipped to what is asked.
    FromParam<TCanvas>(M.WParam)->Painter().fillRect(QRect(0, 0, 20, 10), QColor(0, 200, 0));
    FromParam<TCanvas>(M.WParam)->Painter().fillRect(QRect(20, 0, 20, 10), QColor(0, 0, 200));
  });
  image = picture();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 200, 0));
  EXPECT_EQ(image.pixelColor(9, 5), QColor(0, 0, 200));
  SetWindowProc(&parent, previous);
}

TEST(WindowProc, PostedMessagesArriveThroughTheEventLoop) {
  TestApp();
  QWidget w;
  std::vector<uint32_t> seen;
  const TWndMethod previous = Subclass(&w, seen);
  std::vector<TMessage> app;
  const int hook = HookMainWindow([&](TMessage& M) {
    app.push_back(M);
    return false;
  });
  PostMessage(&w, CM_RECREATEWND, 5, 6);
  PostMessage(nullptr, CM_MANAGERHANDOVER);
  PostMessage(nullptr, WM_NULL);
  EXPECT_TRUE(seen.empty());  // nothing before the loop runs
  EXPECT_TRUE(app.empty());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(seen, std::vector<uint32_t>{CM_RECREATEWND});
  ASSERT_EQ(app.size(), 2u);
  EXPECT_EQ(app[0].Msg, CM_MANAGERHANDOVER);
  EXPECT_EQ(app[1].Msg, WM_NULL);

  // A hook that answers true stops the hooks after it; an unhooked one hears nothing.
  std::vector<uint32_t> later;
  const int first = HookMainWindow([](TMessage&) { return true; });
  const int second = HookMainWindow([&](TMessage& M) {
    later.push_back(M.Msg);
    return false;
  });
  PerformApplication(WM_THEMECHANGED);
  EXPECT_EQ(app.size(), 3u);
  EXPECT_TRUE(later.empty());
  UnhookMainWindow(hook);
  UnhookMainWindow(second);
  UnhookMainWindow(first);
  PerformApplication(WM_THEMECHANGED);
  EXPECT_EQ(app.size(), 3u);
  EXPECT_TRUE(later.empty());
  SetWindowProc(&w, previous);
}

}  // namespace
}  // namespace ui
