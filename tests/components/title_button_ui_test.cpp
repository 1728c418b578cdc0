// The title-bar button on a form whose frame the program draws: where it sits for each
// border style (drawn and hit-tested in the same place), the click, the KeepPressed
// latch, an invisible button, the hint, the themed and classic looks, its identifiers,
// the owner check, and the window procedure put back only when it is still the
// button's. Also the multicaster's order and removal. Writes title_button_*.png into
// the build folder's screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/application_events.h"
#include "components/caption_frame.h"
#include "components/check_control.h"
#include "components/title_button.h"
#include "platform/os/tick.h"
#include "ui/qt_app.h"
#include "ui/ui_component.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_services.h"

namespace {

using namespace components;
using ui::Perform;
using ui::PointToLParam;

const QRgb kMarker = qRgb(255, 0, 255);

QRgb Rgb(TColor Colour) { return ui::ToQColor(Colour).rgb(); }

class TitleButton : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    widget = new QWidget;
    widget->resize(320, 200);
    form = new ui::TUiForm(widget, "TitleButtonForm");
  }
  void TearDown() override {
    delete form;
    delete widget;
  }

  intptr_t HitTest(QPoint P) { return Perform(widget, ui::WM_NCHITTEST, 0, PointToLParam(P)); }
  void Send(uint32_t Msg, uintptr_t WParam, QPoint P) { Perform(widget, Msg, WParam, PointToLParam(P)); }
  // The frame as the procedures paint it, on the marker; the button's rectangle is
  // computed by this paint.
  QImage PaintFrame() {
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(kMarker);
    ui::TCanvas canvas(image);
    Perform(widget, ui::WM_NCPAINT, ui::AsWParam(&canvas));
    return image;
  }

  QWidget* widget = nullptr;
  ui::TUiForm* form = nullptr;
};

TEST_F(TitleButton, OnlyAFormMayOwnIt) {
  TComponent plain;
  for (TComponent* owner : {&plain, static_cast<TComponent*>(nullptr)}) {
    try {
      VZelTitleButton button(owner);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "VZelTitleButton must be placed on a TCustomForm descendant");
    }
  }
  EXPECT_EQ(plain.ComponentCount(), 0);
}

TEST_F(TitleButton, IdentifiersCountUpFrom200) {
  auto* first = new VZelTitleButton(form);
  auto* second = new VZelTitleButton(form);
  EXPECT_GE(first->Id(), 200);
  EXPECT_EQ(second->Id(), first->Id() + 1);
}

// The rectangle by border style, beside the form's own buttons with the 2-pixel gap,
// and the hit-test answers the identifier exactly over the drawn pixels.
TEST_F(TitleButton, SitsLeftOfTheFormsButtonsAndIsHitWhereItIsDrawn) {
  TFormFrame& frame = TFormFrame::Of(widget);
  auto* button = new VZelTitleButton(form);
  button->SetKind(titleBtnKindClose);
  struct Case {
    TFormBorderStyle style;
    QRect rect;
    intptr_t leftmost;
  };
  const Case cases[] = {{bsSizeable, {246, 6, 16, 14}, HTMINBUTTON},
                        {bsSingle, {247, 5, 16, 14}, HTMINBUTTON},
                        {bsDialog, {281, 5, 16, 14}, HTCLOSE},
                        {bsToolWindow, {293, 5, 10, 11}, HTCLOSE},
                        {bsSizeToolWin, {292, 6, 10, 11}, HTCLOSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    frame.SetBorderStyle(c.style);
    const QImage image = PaintFrame();
    const QRect r = button->ButtonRect();
    EXPECT_EQ(r, c.rect);
    EXPECT_EQ(frame.ButtonRect(c.leftmost).left() - (r.left() + r.width()), 2);
    // The classic raised frame: highlight at the top-left, dark shadow at the bottom-right.
    EXPECT_EQ(image.pixel(r.topLeft()), Rgb(ui::clBtnHighlight));
    EXPECT_EQ(image.pixel(r.bottomRight()), Rgb(ui::cl3DDkShadow));
    for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
      EXPECT_EQ(HitTest(corner), button->Id()) << corner.x() << "," << corner.y();
    for (const QPoint outside : {r.topLeft() - QPoint(1, 0), r.topLeft() - QPoint(0, 1),
                                 r.bottomRight() + QPoint(1, 0), r.bottomRight() + QPoint(0, 1)}) {
      EXPECT_EQ(HitTest(outside), HTCAPTION) << outside.x() << "," << outside.y();
      EXPECT_NE(image.pixel(outside), Rgb(ui::clBtnHighlight));
    }
  }
  frame.SetBorderStyle(bsSizeable);
  button->SetBtnPosition(1);
  button->SetGap(7);
  PaintFrame();
  EXPECT_EQ(button->ButtonRect(), QRect(246 - 16 - 7, 6, 16, 14));
}

TEST_F(TitleButton, AClickOverTheButtonFiresOnClick) {
  auto* button = new VZelTitleButton(form);
  int clicks = 0;
  button->OnClick = [&](TComponent* Sender) {
    EXPECT_EQ(Sender, button);
    ++clicks;
  };
  PaintFrame();
  const QPoint on = button->ButtonRect().center();
  const QPoint caption(40, 10);
  for (const bool leaveFirst : {false, true}) {
    SCOPED_TRACE(leaveFirst);
    clicks = 0;
    ASSERT_EQ(HitTest(on), button->Id());
    EXPECT_TRUE(button->Hot());
    EXPECT_FALSE(button->Pressed());
    Send(ui::WM_NCLBUTTONDOWN, button->Id(), on);
    EXPECT_TRUE(button->Pressed());
    EXPECT_TRUE(button->Tracking());
    EXPECT_FALSE(ApplicationHints().ShowHint);  // no other hints while the mouse is held
    // Held and moved off, the button comes up; released there, it does not click.
    if (leaveFirst) {
      EXPECT_EQ(HitTest(caption), HTCAPTION);
      EXPECT_FALSE(button->Pressed());
      EXPECT_FALSE(button->Hot());
    }
    Send(ui::WM_LBUTTONUP, 0, leaveFirst ? caption : on);
    EXPECT_EQ(clicks, leaveFirst ? 0 : 1);
    EXPECT_FALSE(button->Pressed());
    EXPECT_FALSE(button->Tracking());
    EXPECT_TRUE(ApplicationHints().ShowHint);
  }
  // A press on another part of the caption is not the button's.
  Send(ui::WM_NCLBUTTONDOWN, HTCAPTION, caption);
  EXPECT_FALSE(button->Pressed());
  EXPECT_FALSE(button->Tracking());
}

// A program may free the button from its own click: the form goes on working.
TEST_F(TitleButton, MayBeFreedFromItsOwnClick) {
  auto* button = new VZelTitleButton(form);
  button->OnClick = [&](TComponent*) { delete button; };
  PaintFrame();
  const QPoint on = button->ButtonRect().center();
  const uint16_t id = button->Id();
  ASSERT_EQ(HitTest(on), id);
  Send(ui::WM_NCLBUTTONDOWN, id, on);
  Send(ui::WM_LBUTTONUP, 0, on);
  EXPECT_EQ(form->ComponentCount(), 0);
  EXPECT_EQ(HitTest(on), HTCAPTION);
  EXPECT_TRUE(ApplicationHints().ShowHint);
}

// KeepPressed: the first click fires OnClick and latches; the button then reports the
// control under the mouse and the next click anywhere, and comes up.
TEST_F(TitleButton, KeepPressedLatchesUntilTheNextClick) {
  auto* layout = new QVBoxLayout(widget);
  auto* target = new QPushButton(QStringLiteral("Target"), widget);
  target->setEnabled(false);  // disabled controls are found too
  layout->addWidget(target);
  auto* button = new VZelTitleButton(form);
  button->SetKeepPressed(true);
  widget->move(40, 30);
  widget->show();
  QCoreApplication::processEvents();
  int clicks = 0;
  std::vector<QWidget*> moves, controlClicks;
  std::vector<QPoint> clickPoints;
  button->OnClick = [&](TComponent*) { ++clicks; };
  button->OnControlMove = [&](VZelTitleButton*, QWidget* Control, QPoint) { moves.push_back(Control); };
  button->OnControlClick = [&](VZelTitleButton* Sender, QWidget* Control, QPoint Point) {
    EXPECT_EQ(Sender, button);
    clickPoints.push_back(Point);
    controlClicks.push_back(Control);
  };
  PaintFrame();
  const QPoint on = button->ButtonRect().center();
  ASSERT_EQ(HitTest(on), button->Id());
  Send(ui::WM_NCLBUTTONDOWN, button->Id(), on);
  Send(ui::WM_LBUTTONUP, 0, on);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button->Latched());
  EXPECT_TRUE(button->Pressed());
  EXPECT_TRUE(button->Tracking());
  // Latched, it stays down when the mouse leaves it and when another part is pressed.
  EXPECT_EQ(HitTest(QPoint(40, 10)), HTCAPTION);
  Perform(widget, ui::CM_MOUSELEAVE);
  Send(ui::WM_NCLBUTTONDOWN, HTCAPTION, QPoint(40, 10));
  EXPECT_TRUE(button->Pressed());
  const QPoint over = target->geometry().center();
  Send(ui::WM_MOUSEMOVE, 0, over);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], target);
  Send(ui::WM_LBUTTONUP, 0, over);
  ASSERT_EQ(controlClicks.size(), 1u);
  EXPECT_EQ(controlClicks[0], target);
  EXPECT_EQ(clickPoints[0], widget->mapToGlobal(over));  // in screen coordinates
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->Latched());
  EXPECT_FALSE(button->Pressed());
  EXPECT_FALSE(button->Tracking());
  // The next click is an ordinary first click again.
  ASSERT_EQ(HitTest(on), button->Id());
  Send(ui::WM_NCLBUTTONDOWN, button->Id(), on);
  Send(ui::WM_LBUTTONUP, 0, on);
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(button->Latched());
  // Another window taking the mouse ends the latch with a control click.
  auto* other = new QWidget;
  ui::Perform(widget, WM_CAPTURECHANGED, 0, ui::AsLParam(other));
  EXPECT_EQ(controlClicks.size(), 2u);
  EXPECT_FALSE(button->Pressed());
  EXPECT_FALSE(button->Tracking());
  delete other;
  widget->hide();
}

// The mouse over the drawn frame becomes non-client messages: a click on the title
// button clicks it, leaving the frame cools it, and the frame's own close button closes
// the window.
TEST_F(TitleButton, TheFrameTurnsTheMouseIntoNonClientMessages) {
  auto* button = new VZelTitleButton(form);
  widget->show();
  QCoreApplication::processEvents();
  QWidget* layer = TFormFrame::Of(widget).Layer();
  ASSERT_NE(layer, nullptr);
  int clicks = 0;
  button->OnClick = [&](TComponent*) { ++clicks; };
  PaintFrame();
  auto mouse = [&](QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons) {
    QMouseEvent event(Type, QPointF(At), QPointF(layer->mapToGlobal(At)),
                      Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons, Qt::NoModifier);
    QApplication::sendEvent(layer, &event);
  };
  const QPoint on = button->ButtonRect().center();
  mouse(QEvent::MouseMove, on, Qt::NoButton);
  EXPECT_TRUE(button->Hot());
  mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
  EXPECT_TRUE(button->Pressed());
  mouse(QEvent::MouseButtonRelease, on, Qt::NoButton);
  EXPECT_EQ(clicks, 0);  // not while Qt delivers the release
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->Tracking());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(layer, &leave);
  EXPECT_FALSE(button->Hot());
  const QPoint close = TFormFrame::Of(widget).ButtonRect(HTCLOSE).center();
  mouse(QEvent::MouseButtonPress, close, Qt::LeftButton);
  EXPECT_TRUE(widget->isVisible());
  mouse(QEvent::MouseButtonRelease, close, Qt::NoButton);
  EXPECT_FALSE(widget->isVisible());
  EXPECT_EQ(clicks, 1);
}

// The real mouse through the window (the form holds the mouse while the button is
// down): pressed on the button and dragged off, it comes up and is drawn up; back over
// it, it goes down again; released away from it (on the caption or the client area) it
// does not click, released over it it does.
TEST_F(TitleButton, DraggedOffAndReleasedElsewhereItDoesNotClick) {
  widget->setWindowTitle(QStringLiteral("Drag"));
  auto* button = new VZelTitleButton(form);
  int clicks = 0;
  button->OnClick = [&](TComponent*) { ++clicks; };
  widget->show();
  QCoreApplication::processEvents();
  QWindow* window = widget->windowHandle();
  ASSERT_NE(window, nullptr);
  PaintFrame();
  const QRect r = button->ButtonRect();
  const QPoint on = r.center();
  // The corner of the button: the light bevel when up, the dark one when down.
  const auto drawnDown = [&] {
    const QRgb corner = widget->grab().toImage().pixel(r.topLeft());
    EXPECT_TRUE(corner == Rgb(ui::cl3DDkShadow) || corner == Rgb(ui::clBtnHighlight));
    return corner == Rgb(ui::cl3DDkShadow);
  };
  const QPoint caption(40, 10), client(160, 120);
  ASSERT_EQ(TFormFrame::Of(widget).HitTest(client), HTCLIENT);
  const struct {
    const char* name;
    QPoint release;
    int clicks;
  } cases[] = {{"released on the caption", caption, 0}, {"released on the client area", client, 0},
               {"released back over the button", on, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clicks = 0;
    QTest::mouseMove(window, on);
    QTest::mousePress(window, Qt::LeftButton, {}, on);
    EXPECT_TRUE(button->Pressed());
    EXPECT_TRUE(drawnDown());
    for (const QPoint away : {caption, client}) {
      QTest::mouseMove(window, away);
      EXPECT_FALSE(button->Pressed());
      EXPECT_FALSE(drawnDown());
      QTest::mouseMove(window, on);
      EXPECT_TRUE(button->Pressed());
      EXPECT_TRUE(drawnDown());
    }
    QTest::mouseMove(window, c.release);
    QTest::mouseRelease(window, Qt::LeftButton, {}, c.release);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_FALSE(button->Pressed());
    EXPECT_FALSE(button->Tracking());
    EXPECT_FALSE(drawnDown());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  }
  widget->hide();
}

// Latched, the button reports the control the user points at with the mouse button up,
// and the next click anywhere.
TEST_F(TitleButton, LatchedItReportsTheControlUnderTheMouseWithTheButtonUp) {
  auto* layout = new QVBoxLayout(widget);
  auto* target = new QPushButton(QStringLiteral("Target"), widget);
  layout->addWidget(target);
  auto* button = new VZelTitleButton(form);
  button->SetKeepPressed(true);
  int clicks = 0;
  std::vector<QWidget*> moves, controlClicks;
  button->OnClick = [&](TComponent*) { ++clicks; };
  button->OnControlMove = [&](VZelTitleButton*, QWidget* Control, QPoint) { moves.push_back(Control); };
  button->OnControlClick = [&](VZelTitleButton*, QWidget* Control, QPoint) { controlClicks.push_back(Control); };
  widget->show();
  QCoreApplication::processEvents();
  QWindow* window = widget->windowHandle();
  PaintFrame();
  const QPoint on = button->ButtonRect().center();
  const QPoint over = target->geometry().center();
  // A click latches; the mouse then moves with its button up.
  QTest::mouseMove(window, on);
  QTest::mouseClick(window, Qt::LeftButton, {}, on);
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(button->Latched());
  moves.clear();
  QTest::mouseMove(window, QPoint(40, 10));
  QTest::mouseMove(window, over);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), target);
  EXPECT_TRUE(button->Pressed());
  QTest::mouseClick(window, Qt::LeftButton, {}, over);
  ASSERT_EQ(controlClicks.size(), 1u);
  EXPECT_EQ(controlClicks[0], target);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->Latched());
  EXPECT_FALSE(button->Pressed());
  // The form no longer follows the mouse with its button up.
  moves.clear();
  QTest::mouseMove(window, over + QPoint(2, 0));
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(widget->hasMouseTracking());
  widget->hide();
}

// Every handler of the button, by every road to it (the real mouse through the window,
// a window of the program's taking the mouse, the program's own messages, one sent
// while a context menu of the form's runs its loop), with a handler that frees the
// button, its form, a second title button installed after it, or the control it
// reports: nothing freed is read afterwards, by the buttons, the frame or Qt (which
// goes on with the form it delivered the mouse to). A handler held back for the menu
// runs once the menu is over. The valgrind run of this test sees the reads inside Qt
// that the sanitizers cannot.
// Runs Work from the loop of each menu that shows, then closes the menu.
class TMenuRunner : public QObject {
 public:
  explicit TMenuRunner(std::function<void()> Work) : FWork(std::move(Work)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TMenuRunner() override { QCoreApplication::instance()->removeEventFilter(this); }
  int Shown() const { return FShown; }
  bool eventFilter(QObject* Object, QEvent* Event) override {
    if (Event->type() == QEvent::Show && qobject_cast<QMenu*>(Object)) {
      ++FShown;
      QMetaObject::invokeMethod(
          Object,
          [this, menu = QPointer<QMenu>(static_cast<QMenu*>(Object))] {
            FWork();
            if (menu) menu->close();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  std::function<void()> FWork;
  int FShown = 0;
};

TEST_F(TitleButton, AnyHandlerMayFreeTheButtonItsFormOrASibling) {
  enum Frees { TheButton, TheForm, TheSibling, TheControl };
  using Free = std::function<void()>;
  using Hook = std::function<void(VZelTitleButton*, const Free&)>;
  const Hook onClick = [](VZelTitleButton* B, const Free& F) { B->OnClick = [F](TComponent*) { F(); }; };
  const Hook onMove = [](VZelTitleButton* B, const Free& F) {
    B->OnControlMove = [F](VZelTitleButton*, QWidget*, QPoint) { F(); };
  };
  const Hook onControlClick = [](VZelTitleButton* B, const Free& F) {
    B->OnControlClick = [F](VZelTitleButton*, QWidget*, QPoint) { F(); };
  };
  // The form's window, the button's centre, a bare part of the caption, the control on
  // the client area.
  struct Env {
    QPointer<QWidget> Form;
    QPoint On, Caption, Over;
    VZelTitleButton* Button;
  };
  using Action = std::function<void(Env&)>;
  // The real mouse through the form's window, as long as there is one.
  enum Mouse { Move, Press, Release };
  const auto mouse = [](Env& E, Mouse What, QPoint At, Qt::MouseButton Button = Qt::LeftButton) {
    QWindow* window = E.Form ? E.Form->windowHandle() : nullptr;
    if (!window) return;
    if (What == Move) QTest::mouseMove(window, At);
    if (What == Press) QTest::mousePress(window, Button, {}, At);
    if (What == Release) QTest::mouseRelease(window, Button, {}, At);
  };
  const Action none = [](Env&) {};
  const Action click = [&](Env& E) {
    mouse(E, Move, E.On);
    mouse(E, Press, E.On);
    mouse(E, Release, E.On);
  };
  const Action latch = [&](Env& E) {
    E.Button->SetKeepPressed(true);
    click(E);
  };
  const Action dragOffAndBack = [&](Env& E) {
    mouse(E, Move, E.On);
    mouse(E, Press, E.On);
    for (const QPoint at : {E.Caption, E.Over, E.On}) mouse(E, Move, at);
    mouse(E, Release, E.On);
  };
  const Action pointAtTheControl = [&](Env& E) { mouse(E, Move, E.Over); };
  const Action clickTheControl = [&](Env& E) {
    mouse(E, Move, E.Over);
    mouse(E, Press, E.Over);
    mouse(E, Release, E.Over);
  };
  // The program's messages, as the frame sends them.
  const auto send = [](Env& E, uint32_t Msg, uintptr_t WParam, QPoint At) {
    QPointer<QWidget> form = E.Form;
    Perform(form, Msg, WParam, PointToLParam(At));
  };
  const Action sendClick = [&](Env& E) {
    const uint16_t id = E.Button->Id();
    send(E, ui::WM_NCHITTEST, 0, E.On);
    send(E, ui::WM_NCLBUTTONDOWN, id, E.On);
    if (E.Form) send(E, ui::WM_LBUTTONUP, 0, E.On);
  };
  const Action sendLatch = [&](Env& E) {
    E.Button->SetKeepPressed(true);
    sendClick(E);
  };
  const Action sendMove = [&](Env& E) { send(E, ui::WM_MOUSEMOVE, 0, E.Over); };
  const Action sendRelease = [&](Env& E) { send(E, ui::WM_LBUTTONUP, 0, E.Over); };
  const Action sendCaptureToAnother = [&](Env& E) {
    QWidget elsewhere;
    Perform(E.Form, WM_CAPTURECHANGED, 0, ui::AsLParam(&elsewhere));
  };
  // Another window of the program becomes active and takes the mouse.
  const Action anotherWindow = [&](Env&) {
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  };
  // The program's messages sent from the loop of the control's context menu (the
  // control is the menu's owner), which then closes: a handler waits for the menu.
  const auto inMenu = [&](const Action& Work) {
    return Action([&mouse, Work](Env& E) {
      const TMenuRunner runner([&] { Work(E); });
      mouse(E, Press, E.Over, Qt::RightButton);
      mouse(E, Release, E.Over, Qt::RightButton);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(runner.Shown(), 1);
    });
  };
  struct Case {
    const char* name;
    Hook hook;
    Action setup;  // before the handler is set
    Action act;
  };
  const Case cases[] = {
      {"click", onClick, none, click},
      {"click after dragging off and back", onClick, none, dragOffAndBack},
      {"click that latches", onClick, [](Env& E) { E.Button->SetKeepPressed(true); }, click},
      {"click by the program", onClick, none, sendClick},
      {"moved while pressed", onMove, none, dragOffAndBack},
      {"moved while latched", onMove, latch, pointAtTheControl},
      {"moved while latched, by the program", onMove, latch, sendMove},
      {"control click", onControlClick, latch, clickTheControl},
      {"control click by the program", onControlClick, sendLatch, sendRelease},
      {"control click: the mouse taken by the program", onControlClick, latch, sendCaptureToAnother},
      {"control click: another window active", onControlClick, latch, anotherWindow},
      {"click by the program while a menu is open", onClick, none, inMenu(sendClick)},
      {"control click by the program while a menu is open", onControlClick, none,
       inMenu([&](Env& E) {
         sendLatch(E);
         sendRelease(E);
       })},
  };
  for (const Case& c : cases)
    for (const Frees frees : {TheButton, TheForm, TheSibling, TheControl}) {
      SCOPED_TRACE(std::string(c.name) + ", frees " + std::to_string(frees));
      QPointer<QWidget> w = new QWidget;
      w->resize(320, 200);
      w->move(40, 30);
      auto* layout = new QVBoxLayout(w);
      QPointer<TIACheckControl> control = new TIACheckControl(w);
      control->setContextMenuPolicy(Qt::ActionsContextMenu);
      control->addAction(new QAction(QStringLiteral("Item"), control));
      layout->addWidget(control);
      auto* f = new ui::TUiForm(w, "FreedForm");
      QPointer<VZelTitleButton> button = new VZelTitleButton(f);
      QPointer<VZelTitleButton> sibling = new VZelTitleButton(f);
      sibling->SetBtnPosition(1);
      w->show();
      w->activateWindow();
      QCoreApplication::processEvents();
      {
        QImage image(w->size(), QImage::Format_RGB32);
        ui::TCanvas canvas(image);
        Perform(w, ui::WM_NCPAINT, ui::AsWParam(&canvas));
      }
      // Over the control's field: its window region leaves out the rest of its width.
      Env env{w, button->ButtonRect().center(), QPoint(40, 10), control->geometry().topLeft() + QPoint(3, 3), button};
      c.setup(env);
      int freed = 0;
      c.hook(button, [&] {
        if (freed++) return;  // moves go on being reported
        switch (frees) {
          case TheButton: delete button.data(); break;
          case TheForm:
            delete f;
            delete w.data();
            break;
          case TheSibling: delete sibling.data(); break;
          case TheControl: delete control.data(); break;
        }
      });
      c.act(env);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      EXPECT_GE(freed, 1);
      EXPECT_EQ(button.isNull(), frees == TheButton || frees == TheForm);
      EXPECT_EQ(w.isNull(), frees == TheForm);
      EXPECT_EQ(sibling.isNull(), frees == TheSibling || frees == TheForm);
      EXPECT_EQ(control.isNull(), frees == TheControl || frees == TheForm);
      if (w) {
        delete f;
        delete w.data();
      }
    }
}

TEST_F(TitleButton, AnInvisibleButtonLeavesEveryMessageToTheForm) {
  auto* button = new VZelTitleButton(form);
  PaintFrame();
  const QPoint on = button->ButtonRect().center();
  button->SetVisible(false);
  const QImage image = PaintFrame();
  EXPECT_TRUE(button->ButtonRect().isEmpty());
  EXPECT_NE(image.pixel(on), Rgb(ui::clBtnFace));  // the caption shows through
  EXPECT_EQ(HitTest(on), HTCAPTION);
  Send(ui::WM_NCLBUTTONDOWN, button->Id(), on);
  EXPECT_FALSE(button->Pressed());
  EXPECT_FALSE(button->Tracking());
}

// The hint shows after the pause as plain text, below the cursor, and goes when the
// mouse leaves; the application's hint pause comes back at its next hint.
TEST_F(TitleButton, HintShowsAsPlainTextAfterThePause) {
  uint64_t now = 1000;
  os::SetTickSource([&] { return now; });
  ApplicationHints().HintPause = 500;
  auto* button = new VZelTitleButton(form);
  button->SetHint("<b>Tray</b> & more");
  PaintFrame();
  ASSERT_EQ(HitTest(button->ButtonRect().center()), button->Id());
  TitleButtonAppEvents().DoIdle();
  EXPECT_EQ(button->HintWindow(), nullptr);
  now += 501;
  TitleButtonAppEvents().DoIdle();
  ASSERT_NE(button->HintWindow(), nullptr);
  EXPECT_EQ(button->HintWindow()->textFormat(), Qt::PlainText);
  EXPECT_EQ(button->HintWindow()->text(), QStringLiteral("<b>Tray</b> & more"));
  EXPECT_EQ(ApplicationHints().HintPause, ApplicationHints().HintShortPause);
  Perform(widget, ui::CM_MOUSELEAVE);
  EXPECT_EQ(button->HintWindow(), nullptr);
  TitleButtonAppEvents().DoIdle();
  EXPECT_EQ(button->HintWindow(), nullptr);  // suppressed until the mouse comes back
  TitleButtonAppEvents().DoHint();
  EXPECT_EQ(ApplicationHints().HintPause, 500);
  os::SetTickSource({});
}

// The window procedure goes back only when it is still the button's: one installed
// after it stays, and messages still pass through the button's old place.
TEST_F(TitleButton, DestructorRestoresTheProcedureOnlyIfItIsStillItsOwn) {
  TFormFrame::Of(widget);
  const ui::TWndMethod before = ui::GetWindowProc(widget);
  delete new VZelTitleButton(form);
  EXPECT_TRUE(ui::GetWindowProc(widget) == before);

  auto* button = new VZelTitleButton(form);
  PaintFrame();
  const QPoint on = button->ButtonRect().center();
  const ui::TWndMethod buttons = ui::GetWindowProc(widget);
  int seen = 0;
  const ui::TWndMethod later([&, buttons](ui::TMessage& Message) {
    ++seen;
    buttons(Message);
  });
  ui::SetWindowProc(widget, later);
  EXPECT_EQ(HitTest(on), button->Id());
  EXPECT_GT(seen, 0);
  delete button;
  EXPECT_TRUE(ui::GetWindowProc(widget) == later);
  seen = 0;
  EXPECT_EQ(HitTest(on), HTCAPTION);
  EXPECT_EQ(seen, 1);
  ui::SetWindowProc(widget, before);
}

// Styles on: the caption buttons are drawn by the visual-styles library, in the same
// place (a style that opens no theme handle: caption_button_theme_test.cpp).
TEST_F(TitleButton, ThemedLookIsTheLibrarys) {
  auto* button = new VZelTitleButton(form);
  button->SetKind(titleBtnKindClose);
  const QImage classic = PaintFrame();
  const QRect r = button->ButtonRect();
  setenv("ZEL_VISUAL_STYLES", "1", 1);
  themes::GetVisualStyleServices().ThemeChanged();
  const bool active = themes::GetVisualStyleServices().ThemesActive();
  const QImage themed = PaintFrame();
  ASSERT_TRUE(active);
  EXPECT_EQ(button->ButtonRect(), r);
  int differing = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) differing += classic.pixel(x, y) != themed.pixel(x, y);
  EXPECT_GT(differing, 0);

  unsetenv("ZEL_VISUAL_STYLES");
  themes::GetVisualStyleServices().ThemeChanged();
}

// The caption buttons follow whether a style is in use, not whether controls are themed:
// a style that themes the frame but not the controls still draws them, and so does
// one that themes neither; without styles they are classic.
TEST_F(TitleButton, TheThemedLookFollowsTheStyleInUseNotTheThemedControls) {
  auto* button = new VZelTitleButton(form);
  button->SetKind(titleBtnKindClose);
  const QImage classic = PaintFrame();
  const QRect r = button->ButtonRect();
  themes::TVisualStyleServices& services = themes::GetVisualStyleServices();
  setenv("ZEL_VISUAL_STYLES", "1", 1);
  services.ThemeChanged();
  const QImage allThemed = PaintFrame();
  const auto region = [&](const QImage& Image) { return Image.copy(r); };
  for (const uint32_t properties : {themes::STAP_ALLOW_NONCLIENT, 0u}) {
    SCOPED_TRACE(properties);
    themes::SetThemeAppProperties(properties);
    services.ThemeChanged();
    ASSERT_FALSE(services.ThemesActive());
    ASSERT_TRUE(themes::UxThemeInUse());
    EXPECT_EQ(region(PaintFrame()), region(allThemed));
  }
  themes::SetThemeAppProperties(themes::STAP_ALLOW_NONCLIENT | themes::STAP_ALLOW_CONTROLS |
                                themes::STAP_ALLOW_WEBCONTENT);
  unsetenv("ZEL_VISUAL_STYLES");
  services.ThemeChanged();
  EXPECT_NE(region(allThemed), region(classic));
  EXPECT_EQ(region(PaintFrame()), region(classic));
}

// The themed caption glyphs at 100 % and 200 %: drawn at the canvas's own density, in the
// text colour (black ink, not a grey smear), filling about half the button, with
// straight edges (at 200 % the ink covers about four times the device pixels of 100 %,
// and nothing of it is a grey smear).
TEST_F(TitleButton, ThemedCaptionGlyphsAreSharpAtOneAndTwoTimesScale) {
  setenv("ZEL_VISUAL_STYLES", "1", 1);
  themes::GetVisualStyleServices().ThemeChanged();
  ASSERT_TRUE(themes::GetVisualStyleServices().ThemesActive());
  const struct {
    const char* name;
    int kind;
    QSize size;
  } cases[] = {{"close", 57, {16, 14}},   {"maximise", 52, {16, 14}}, {"minimise", 42, {16, 14}},
               {"restore", 72, {16, 14}}, {"help", 82, {16, 14}},     {"tool close", 62, {10, 11}}};
  for (const auto& c : cases) {
    int ink1 = 0;
    for (const int scale : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << " x" << scale);
      QImage image(c.size * scale, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(scale);
      image.fill(kMarker);
      {
        ui::TCanvas canvas(image);
        ASSERT_TRUE(DrawThemedCaptionButton(canvas, QRect(QPoint(0, 0), c.size), c.kind, false, false, true));
      }
      int ink = 0, darkest = 255;
      QRect inkBox;
      // Inside the button's face, clear of its border.
      for (int y = 2 * scale; y < image.height() - 2 * scale; ++y)
        for (int x = 2 * scale; x < image.width() - 2 * scale; ++x) {
          const int grey = qGray(image.pixel(x, y));
          darkest = std::min(darkest, grey);
          if (grey < 96) {
            ++ink;
            inkBox |= QRect(x, y, 1, 1);
          }
        }
      EXPECT_LT(darkest, 40);
      // About half the button's smaller side, and near its middle.
      const int side = std::min(c.size.width(), c.size.height()) * scale;
      EXPECT_GE(std::max(inkBox.width(), inkBox.height()), side * 2 / 5) << inkBox.width() << "x" << inkBox.height();
      EXPECT_LE(std::abs(inkBox.center().x() - image.width() / 2), scale + 1);
      EXPECT_GE(inkBox.top(), image.height() / 5);
      EXPECT_LE(inkBox.bottom(), image.height() * 4 / 5);
      if (scale == 1) {
        ink1 = ink;
      } else {
        EXPECT_GE(ink, ink1 * 3);
        EXPECT_LE(ink, ink1 * 6);
      }
    }
  }
  unsetenv("ZEL_VISUAL_STYLES");
  themes::GetVisualStyleServices().ThemeChanged();
}

TEST(ApplicationEventsMulticast, CallsLastRecordFirstAndRemovesBySwap) {
  TestApp();
  TApplicationEvents events;
  VZelApplicationEvents multicaster(nullptr, &events);
  std::string calls;
  std::vector<std::unique_ptr<TComponent>> owners;
  for (const char name : {'A', 'B', 'C'}) {
    owners.push_back(std::make_unique<TComponent>());
    TComponent* owner = owners.back().get();
    multicaster.SetIdleHandler(owner, [&calls, name](TComponent* Sender, bool&) {
      calls += name;
      (void)Sender;
    });
    multicaster.SetHintHandler(owner, [&calls, name](TComponent*) { calls += static_cast<char>(name + 32); });
    owner->FreeNotification(&multicaster);
  }
  ASSERT_EQ(multicaster.Count(), 3);
  events.DoIdle();
  events.DoHint();
  EXPECT_EQ(calls, "CBAcba");
  // A handler set again replaces the owner's own.
  multicaster.SetIdleHandler(owners[1].get(), [&calls](TComponent*, bool&) { calls += 'X'; });
  EXPECT_EQ(multicaster.Count(), 3);
  owners[0].reset();  // A goes: C takes its place
  ASSERT_EQ(multicaster.Count(), 2);
  EXPECT_EQ(multicaster.RecordOwner(0), owners[2].get());
  EXPECT_EQ(multicaster.RecordOwner(1), owners[1].get());
  calls.clear();
  events.DoIdle();
  EXPECT_EQ(calls, "XC");
}

// Pictures: a sizeable form with a title button of each kind, and a tool window, classic
// and themed, one button pressed.
TEST_F(TitleButton, Screenshots) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  widget->setWindowTitle(QStringLiteral("Title buttons"));
  auto* layout = new QVBoxLayout(widget);
  layout->addWidget(new QLabel(QStringLiteral("Client area"), widget));
  QImage glyph(12, 10, QImage::Format_RGB32);
  glyph.fill(Qt::darkGreen);
  const TitleBtnKind kinds[] = {titleBtnKindClose, titleBtnKindMaximize,    titleBtnKindMinimize, titleBtnKindRestore,
                                titleBtnKindHelp,  titleBtnKindTrayMinimize, titleBtnKindCustom};
  std::vector<VZelTitleButton*> buttons;
  for (int i = 0; i < 7; ++i) {
    auto* b = new VZelTitleButton(form);
    b->SetKind(kinds[i]);
    b->SetBtnPosition(i);
    b->SetGlyph(glyph);
    buttons.push_back(b);
  }
  widget->resize(340, 120);
  widget->show();
  QCoreApplication::processEvents();
  for (const bool themed : {false, true}) {
    if (themed) setenv("ZEL_VISUAL_STYLES", "1", 1);
    themes::GetVisualStyleServices().ThemeChanged();
    const QString look = themed ? "themed" : "classic";
    for (const TFormBorderStyle style : {bsSizeable, bsToolWindow}) {
      TFormFrame::Of(widget).SetBorderStyle(style);
      PaintFrame();  // places the buttons for the hit-test
      // The tray button held down.
      const QPoint on = buttons[5]->ButtonRect().center();
      HitTest(on);
      Send(ui::WM_NCLBUTTONDOWN, buttons[5]->Id(), on);
      QCoreApplication::processEvents();
      const QString name = QString("/title_button_%1_%2.png").arg(look, style == bsSizeable ? "sizeable" : "tool");
      EXPECT_TRUE(widget->grab().save(out + name));
      // The same at 200 %: the frame drawn at twice the pixels, not enlarged.
      QImage twice(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
      twice.setDevicePixelRatio(2);
      twice.fill(Qt::white);
      widget->render(&twice);
      EXPECT_TRUE(twice.save(out + QString(name).replace(".png", "_200.png")));
      Send(ui::WM_LBUTTONUP, 0, QPoint(5, 5));
    }
    unsetenv("ZEL_VISUAL_STYLES");
    themes::GetVisualStyleServices().ThemeChanged();
  }
  TFormFrame::Of(widget).SetBorderStyle(bsSizeable);
  widget->hide();
}

}  // namespace
