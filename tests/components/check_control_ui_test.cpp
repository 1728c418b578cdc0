// The check control's behaviour: groups under one parent, the text angle, the text and
// its lines, sizing, activation by key and mouse (double clicks included), the layout at
// the four right angles and the window region.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/check_control.h"
#include "components/rotate_label.h"
#include "platform/os/event_loop.h"
#include "ui/colors.h"
#include "ui/qt_app.h"

namespace {

using namespace components;

// Frees a control from its handler, then reads what the handler holds: the handler's own
// values outlive the control it freed.
struct FreeThenRead {
  std::function<void()> Free;
  std::string Note;  // long enough to live on the heap
  std::string* Read;
  void operator()() const {
    Free();
    *Read = Note;
  }
};

class CheckControl : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ui::InstallSystemColors();
  }

  static void Mouse(QWidget* W, QEvent::Type Type, QPoint At = QPoint(3, 3)) {
    QMouseEvent e(Type, QPointF(At), QPointF(W->mapToGlobal(At)), Qt::LeftButton,
                  Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &e);
  }
  static void Key(QWidget* W, QEvent::Type Type, bool AutoRepeat = false) {
    QKeyEvent e(Type, Qt::Key_Space, Qt::NoModifier, " ", AutoRepeat);
    QCoreApplication::sendEvent(W, &e);
  }
};

TEST_F(CheckControl, CheckingASelectControlUnchecksItsGroupUnderTheSameParentOnly) {
  QWidget parent, other;
  struct Member {
    const char* name;
    QWidget* parent;
    VZelCheckControlType type;
    std::uint32_t group;
    bool uncheckedAfter;  // started checked: is it unchecked once the first one is checked?
  };
  const Member members[] = {
      {"same group", &parent, iacctSelect, 7, true},
      {"same group again", &parent, iacctSelect, 7, true},
      {"check type of the group", &parent, iacctCheck, 7, false},
      {"read-only of the group", &parent, iacctReadOnly, 7, false},
      {"other group", &parent, iacctSelect, 8, false},
      {"group 0", &parent, iacctSelect, 0, false},
      {"same group, other parent", &other, iacctSelect, 7, false},
  };
  auto* first = new TIACheckControl(&parent);
  first->SetControlType(iacctSelect);
  first->SetGroupIndex(7);
  std::vector<TIACheckControl*> controls;
  std::vector<std::string> events;
  for (const Member& m : members) {
    auto* c = new TIACheckControl(m.parent);
    c->SetChecked(true);
    c->SetControlType(m.type);
    c->SetGroupIndex(m.group);
    c->OnChangeState = [&events, name = m.name](TIACheckControl*, bool on) {
      events.push_back(std::string(name) + (on ? " on" : " off"));
    };
    controls.push_back(c);
  }
  first->SetChecked(true);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(controls[i]->Checked(), !members[i].uncheckedAfter);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"same group off", "same group again off"}));

  // Group 0 has no group: checking one of them leaves everything else alone.
  controls[5]->SetChecked(false);
  controls[1]->SetChecked(true);
  EXPECT_FALSE(first->Checked());
  controls[5]->SetChecked(true);
  EXPECT_TRUE(controls[1]->Checked());
}

TEST_F(CheckControl, AGroupMemberThatGoesAwayLeavesNothingBehind) {
  QWidget parent;
  std::vector<QPointer<TIACheckControl>> c;
  for (int i = 0; i < 4; ++i) {
    c.emplace_back(new TIACheckControl(&parent));
    c[i]->SetControlType(iacctSelect);
    c[i]->SetGroupIndex(1);
  }
  c[0]->SetChecked(true);
  delete c[1].data();
  c[2]->SetChecked(true);
  EXPECT_FALSE(c[0]->Checked());
  // A handler that deletes a member that is still to be unchecked.
  c[0]->SetChecked(true);
  c[0]->OnChangeState = [&](TIACheckControl*, bool on) {
    if (!on) delete c[2].data();
  };
  c[3]->SetChecked(true);
  EXPECT_TRUE(c[2].isNull());
  EXPECT_FALSE(c[0]->Checked());
  EXPECT_TRUE(c[3]->Checked());
}

TEST_F(CheckControl, TheTextAngleIsKeptWithinHalfATurnEachWay) {
  const struct {
    int in, stored;
  } cases[] = {{0, 0}, {3700, 100}, {-1800, 1800}, {1800, 1800}, {-1799, -1799}, {1801, -1799},
               {7200, 0}, {-3700, -100}, {INT_MAX, 847}, {INT_MIN, -848}};
  TIACheckControl c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.in);
    c.SetTextAngle(k.in);
    EXPECT_EQ(c.TextAngle(), k.stored);
  }
}

TEST_F(CheckControl, TextKeepsItsWordsWhileTheLinesAreWrapped) {
  TIACheckControl c;
  c.SetAutoSize(false);
  c.resize(60, 40);
  int lineChanges = 0;
  c.SetText("alpha beta gamma delta\r\n\r\n");
  EXPECT_EQ(c.GetText(), "alpha beta gamma delta");
  ASSERT_GT(c.TextLines().Count(), 1);  // wrapped to the width beside the field
  EXPECT_EQ(c.GetText(), "alpha beta gamma delta");

  // The same text again does not wrap again: lines set by hand stay.
  c.TextLines().SetText("one\r\ntwo\r\n\r\n\r\n");
  EXPECT_EQ(c.TextLines().Count(), 2);  // trailing empty lines dropped, nothing wrapped again
  EXPECT_EQ(c.GetText(), "one\r\ntwo");
  const auto previous = c.TextLines().OnChange;
  c.TextLines().OnChange = [&](TStringList* s) {
    ++lineChanges;
    previous(s);
  };
  c.SetText("one\r\ntwo\r\n");
  EXPECT_EQ(lineChanges, 0);

  c.SetTextLines(nullptr);
  EXPECT_EQ(c.GetText(), "");
  EXPECT_EQ(c.TextLines().Count(), 0);
}

TEST_F(CheckControl, AutoSizeFollowsTheInputsAndPaintingResizesNothing) {
  TIACheckControl c;
  c.SetStyle(iaccsStyle1);
  EXPECT_EQ(c.size(), c.ContentSize());
  c.SetText("a much longer caption than before");
  EXPECT_EQ(c.size(), c.ContentSize());
  c.SetTextAngle(900);
  EXPECT_EQ(c.size(), c.ContentSize());
  EXPECT_GT(c.height(), c.width());
  c.SetCheckMarkSize(40);
  EXPECT_EQ(c.size(), c.ContentSize());

  c.SetAutoSize(false);
  c.resize(30, 30);
  QImage image(30, 30, QImage::Format_RGB32);
  ui::TCanvas canvas(image);
  c.Paint(canvas);
  EXPECT_EQ(c.size(), QSize(30, 30));
}

TEST_F(CheckControl, SpaceActivatesByTypeAndReadOnlyChangesNothing) {
  const struct {
    VZelCheckControlType type;
    bool startChecked, checkedAfter;
    int clicks;
  } cases[] = {{iacctCheck, false, true, 1}, {iacctCheck, true, false, 1}, {iacctSelect, false, true, 1},
               {iacctSelect, true, true, 0}, {iacctReadOnly, false, false, 0}, {iacctReadOnly, true, true, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.type << " " << k.startChecked);
    TIACheckControl c;
    c.SetControlType(k.type);
    c.SetChecked(k.startChecked);
    int clicks = 0, changes = 0;
    c.OnClick = [&](TIACheckControl*) { ++clicks; };
    c.OnChangeState = [&](TIACheckControl*, bool) { ++changes; };
    Key(&c, QEvent::KeyPress);
    EXPECT_TRUE(c.SpacePressed());
    // A held key repeats as release and press pairs: no activation until let go.
    Key(&c, QEvent::KeyRelease, true);
    Key(&c, QEvent::KeyPress, true);
    EXPECT_EQ(c.Checked(), k.startChecked);
    Key(&c, QEvent::KeyRelease);
    EXPECT_FALSE(c.SpacePressed());
    EXPECT_EQ(c.Checked(), k.checkedAfter);
    EXPECT_EQ(clicks, k.clicks);
    EXPECT_EQ(changes, k.clicks);
  }
}

TEST_F(CheckControl, ADoubleClickTogglesExactlyOnceMore) {
  // As Qt delivers it (press, release, press, double click, release) and as some
  // platforms do (no second plain press).
  const std::vector<std::vector<QEvent::Type>> sequences = {
      {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
       QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease},
      {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
       QEvent::MouseButtonRelease}};
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.size());
    TIACheckControl c;
    std::vector<bool> states;
    int doubleClicks = 0;
    c.OnChangeState = [&](TIACheckControl*, bool on) { states.push_back(on); };
    c.OnDblClick = [&](TIACheckControl*) { ++doubleClicks; };
    for (const QEvent::Type t : sequence) Mouse(&c, t);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_FALSE(c.MouseCaptured());
  }
}

TEST_F(CheckControl, AReleaseOutsideOrOnADisabledControlDoesNothing) {
  TIACheckControl c;
  c.resize(80, 20);
  Mouse(&c, QEvent::MouseButtonPress);
  EXPECT_TRUE(c.MouseInside());
  EXPECT_TRUE(c.MouseCaptured());
  Mouse(&c, QEvent::MouseMove, QPoint(200, 3));
  EXPECT_FALSE(c.MouseInside());
  Mouse(&c, QEvent::MouseButtonRelease, QPoint(200, 3));
  EXPECT_FALSE(c.Checked());

  c.setEnabled(false);
  Mouse(&c, QEvent::MouseButtonPress);
  Mouse(&c, QEvent::MouseButtonRelease);
  Key(&c, QEvent::KeyPress);
  Key(&c, QEvent::KeyRelease);
  EXPECT_FALSE(c.Checked());
}

TEST_F(CheckControl, WhatAHandlerThrowsStopsAtTheControl) {
  TIACheckControl c;
  c.OnChangeState = [](TIACheckControl*, bool) { throw std::runtime_error("handler failed"); };
  std::vector<std::string> notices;
  os::SetDebugNoticeSink([&](const std::string& text) { notices.push_back(text); });
  Mouse(&c, QEvent::MouseButtonPress);
  Mouse(&c, QEvent::MouseButtonRelease);
  Key(&c, QEvent::KeyPress);
  Key(&c, QEvent::KeyRelease);
  os::SetDebugNoticeSink(nullptr);
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_FALSE(c.Checked());  // stored before the handler ran, twice
}

TEST_F(CheckControl, LayoutAtTheFourRightAngles) {
  TIACheckControl c;
  c.SetStyle(iaccsStyle1);  // no frame of its own: no extra pixels
  c.SetText("Caption");
  const QSize block = c.TextBlockSize();
  const int w = block.width(), h = block.height(), fw = c.CheckMarkSize(), g = c.GapTextToImage();
  ASSERT_GT(w, h);
  const struct {
    int angle;
    QPoint textStart;
    QSize content;
  } cases[] = {
      {0, {g + fw, 0}, {g + fw + w, std::max(fw, h)}},
      {900, {g + fw, w}, {g + fw + h, std::max(fw, w)}},
      {1800, {g + fw + w, h}, {g + fw + w, std::max(fw, h)}},
      {2700, {g + fw + h, 0}, {g + fw + h, std::max(fw, w)}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.angle);
    c.SetTextAngle(k.angle);
    EXPECT_EQ(c.TextOrigin(), k.textStart);
    EXPECT_EQ(c.ContentSize(), k.content);
    EXPECT_EQ(c.size(), k.content);
    EXPECT_EQ(c.CheckFieldOrigin(), QPoint(0, 0));
  }
  // The framed styles sit their field 2 pixels lower and the text 1.
  c.SetTextAngle(0);
  c.SetStyle(iaccsStyleWin);
  EXPECT_EQ(c.CheckFieldOrigin(), QPoint(0, 2));
  EXPECT_EQ(c.TextOrigin(), QPoint(g + fw, 1));
  EXPECT_EQ(c.ContentSize(), QSize(g + fw + w + 1, std::max(fw, h) + 2));

  // Field on the right, then centred above the text.
  c.SetStyle(iaccsStyle1);
  c.SetTextFieldHorizontalAlign(iaccthaRight);
  EXPECT_EQ(c.CheckFieldOrigin(), QPoint(c.width() - fw, 0));
  EXPECT_EQ(c.TextOrigin(), QPoint(0, 0));
  c.SetTextFieldHorizontalAlign(iaccthaCenter);
  EXPECT_EQ(c.ContentSize(), QSize(std::max(fw, w), g + fw + h));
  EXPECT_EQ(c.CheckFieldOrigin(), QPoint((w - fw) / 2, 0));
  EXPECT_EQ(c.TextOrigin(), QPoint((c.width() - w) / 2, g + fw));
}

TEST_F(CheckControl, TheRegionCoversTheFieldAndTheTextButNotTheEmptyCorner) {
  for (const int angle : {0, 900, 1800, 2700}) {
    SCOPED_TRACE(angle);
    TIACheckControl c;
    c.SetStyle(iaccsStyle1);
    c.SetTextAngle(angle);
    c.SetText("Caption\r\nsecond line");
    const QSize field = c.CheckFieldSize();
    const QPoint f = c.CheckFieldOrigin();
    const QRegion mask = c.mask();
    EXPECT_TRUE(mask.contains(f));
    EXPECT_TRUE(mask.contains(f + QPoint(field.width() - 1, field.height() - 1)));
    EXPECT_FALSE(mask.contains(f + QPoint(field.width(), field.height())));
    // The middle of the text block and the corner under the field, which stays empty.
    const QSize block = c.TextBlockSize();
    const QPoint t = c.TextOrigin();
    const QPoint middle = (angle == 0 ? t + QPoint(block.width() / 2, block.height() / 2)
                           : angle == 900 ? t + QPoint(block.height() / 2, -block.width() / 2)
                           : angle == 1800 ? t - QPoint(block.width() / 2, block.height() / 2)
                                           : t + QPoint(-block.height() / 2, block.width() / 2));
    EXPECT_TRUE(mask.contains(middle));
    EXPECT_FALSE(mask.contains(QPoint(1, c.height() - 2)));
    c.SetTransparent(false);
    EXPECT_TRUE(c.mask().isEmpty());
  }
}

TEST_F(CheckControl, AChangeHandlerMayFreeItsControlOnTheMouseAndTheSpacePaths) {
  // Nothing of the control is touched after the handler freed it (the sanitizer build
  // reports any use after free), on either path, for its own handler and for a group
  // member's that frees the control being checked.
  for (const bool mouse : {true, false}) {
    SCOPED_TRACE(mouse);
    QWidget parent;
    QPointer<TIACheckControl> c = new TIACheckControl(&parent);
    int clicks = 0;
    c->OnClick = [&](TIACheckControl*) { ++clicks; };
    c->OnChangeState = [](TIACheckControl* Sender, bool) { delete Sender; };
    const auto activate = [mouse](QWidget* W) {
      if (mouse) {
        Mouse(W, QEvent::MouseButtonPress);
        Mouse(W, QEvent::MouseButtonRelease);
      } else {
        Key(W, QEvent::KeyPress);
        Key(W, QEvent::KeyRelease);
      }
    };
    activate(c);
    EXPECT_TRUE(c.isNull());
    EXPECT_EQ(clicks, 0);

    QPointer<TIACheckControl> checked = new TIACheckControl(&parent);
    auto* member = new TIACheckControl(&parent);
    for (TIACheckControl* m : {checked.data(), member}) {
      m->SetControlType(iacctSelect);
      m->SetGroupIndex(3);
    }
    member->SetChecked(true);
    member->OnChangeState = [&checked](TIACheckControl*, bool) { delete checked.data(); };
    activate(checked);
    EXPECT_TRUE(checked.isNull());
    EXPECT_FALSE(member->Checked());
  }
}

// The same for the paths that change the state or the type from code: a group member's
// handler frees the control while it becomes a select-type control, or while Assign
// checks it (Assign then copies nothing more); and its own handler during Assign.
TEST_F(CheckControl, AChangeHandlerMayFreeItsControlWhileItsTypeOrAllOfItIsSet) {
  enum Path { ControlType, AssignByMember, AssignByItself };
  for (const Path path : {ControlType, AssignByMember, AssignByItself}) {
    SCOPED_TRACE(path);
    QWidget parent;
    parent.show();
    QPointer<TIACheckControl> a = new TIACheckControl(&parent);
    auto* b = new TIACheckControl(&parent);
    b->SetControlType(iacctSelect);
    for (TIACheckControl* c : {a.data(), b}) c->SetGroupIndex(1);
    b->SetChecked(true);
    TIACheckControl source;
    source.SetControlType(iacctSelect);
    source.SetGroupIndex(1);
    source.SetChecked(true);
    source.SetCheckFieldColor1(ui::clRed);
    std::vector<std::string> changes;
    const auto freeA = [&](TIACheckControl* Sender, bool On) {
      changes.push_back(std::string(Sender == b ? "b" : "a") + (On ? " on" : " off"));
      delete a.data();
    };
    switch (path) {
      case ControlType:
        a->SetChecked(true);
        b->OnChangeState = freeA;
        a->SetControlType(iacctSelect);
        break;
      case AssignByMember:
        b->OnChangeState = freeA;
        a->Assign(source);
        break;
      case AssignByItself:
        b->SetChecked(false);
        a->OnChangeState = freeA;
        a->Assign(source);
        break;
    }
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(changes, std::vector<std::string>{path == AssignByItself ? "a on" : "b off"});
    EXPECT_FALSE(b->Checked());
  }
}

// Every path by which a handler of the control runs, with a handler that frees the
// control and then reads what it captured: nothing of the control is read afterwards, by the control or by Qt (a size or focus
// change raised inside one of Qt's own calls waits until that call has returned). The
// valgrind run of this test sees the reads inside Qt that the sanitizers cannot.
TEST_F(CheckControl, AnyHandlerMayFreeItsControlOnEveryPath) {
  using Hook = std::function<void(TIACheckControl*, const FreeThenRead&)>;
  const Hook onResize = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnResize = [Free](TIACheckControl*) { Free(); };
  };
  const Hook onEnter = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnEnter = [Free](TIACheckControl*) { Free(); };
  };
  const Hook onExit = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnExit = [Free](TIACheckControl*) { Free(); };
  };
  const Hook onChange = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnChangeState = [Free](TIACheckControl*, bool) { Free(); };
  };
  const Hook onClick = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnClick = [Free](TIACheckControl*) { Free(); };
  };
  const Hook onDblClick = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnDblClick = [Free](TIACheckControl*) { Free(); };
  };
  const Hook onMouseDown = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnMouseDown = [Free](TIACheckControl*, TMouseButton, TShiftState, int, int) { Free(); };
  };
  const Hook onMouseUp = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnMouseUp = [Free](TIACheckControl*, TMouseButton, TShiftState, int, int) { Free(); };
  };
  const Hook onMouseMove = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnMouseMove = [Free](TIACheckControl*, TShiftState, int, int) { Free(); };
  };
  const Hook onKeyDown = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnKeyDown = [Free](TIACheckControl*, std::uint16_t&, TShiftState) { Free(); };
  };
  const Hook onKeyPress = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnKeyPress = [Free](TIACheckControl*, char&) { Free(); };
  };
  const Hook onKeyUp = [](TIACheckControl* C, const FreeThenRead& Free) {
    C->OnKeyUp = [Free](TIACheckControl*, std::uint16_t&, TShiftState) { Free(); };
  };
  // What runs the handler; Other is a second focusable widget in the window, Source a
  // control (unshown, so its size stays as set) for Assign to copy from.
  struct Env {
    QWidget* Window;
    QWidget* Other;
    TIACheckControl* Source;
  };
  using Action = std::function<void(QPointer<TIACheckControl>&, Env&)>;
  const auto sized = [](TIACheckControl* S, QSize Size) { S->resize(Size); };
  QFont big(QStringLiteral("DejaVu Sans"));
  big.setPixelSize(30);
  struct Case {
    const char* name;
    Hook hook;
    Action setup;  // before the handler is set
    Action act;
  };
  const Action none = [](QPointer<TIACheckControl>&, Env&) {};
  const Action focus = [](QPointer<TIACheckControl>& C, Env&) { C->setFocus(); };
  // Mouse and keys take the platform's road, through the window, which goes on with
  // the widget it delivered to after the control's event has returned.
  const Action clickMouse = [](QPointer<TIACheckControl>&, Env& E) {
    QWindow* w = E.Window->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseMove(w, QPoint(5, 4));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 4));
  };
  // A right click: Qt sends the context menu event to the control after the press.
  const Action clickRight = [](QPointer<TIACheckControl>&, Env& E) {
    QWindow* w = E.Window->windowHandle();
    QTest::mousePress(w, Qt::RightButton, {}, QPoint(3, 3));
    QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(3, 3));
  };
  const Action pressSpace = [](QPointer<TIACheckControl>&, Env& E) {
    QTest::keyPress(E.Window->windowHandle(), Qt::Key_Space);
    QTest::keyRelease(E.Window->windowHandle(), Qt::Key_Space);
  };
  const Case cases[] = {
      {"SetTextLines(list)", onResize, none,
       [](QPointer<TIACheckControl>& C, Env&) {
         TStringList lines;
         lines.Add("A much longer first line");
         lines.Add("and a second one");
         C->SetTextLines(&lines);
       }},
      {"SetTextLines(nullptr)", onResize, none, [](QPointer<TIACheckControl>& C, Env&) { C->SetTextLines(nullptr); }},
      {"SetText", onResize, none, [](QPointer<TIACheckControl>& C, Env&) { C->SetText("A much longer caption"); }},
      {"TextLines().Add", onResize, none, [](QPointer<TIACheckControl>& C, Env&) { C->TextLines().Add("Another line"); }},
      {"SetTextAngle", onResize, none, [](QPointer<TIACheckControl>& C, Env&) { C->SetTextAngle(900); }},
      {"Assign: size", onResize, none, [](QPointer<TIACheckControl>& C, Env& E) { C->Assign(*E.Source); }},
      {"Assign: text", onResize,
       [&](QPointer<TIACheckControl>& C, Env& E) {
         E.Source->SetText("A much longer caption");
         sized(E.Source, C->size());
       },
       [](QPointer<TIACheckControl>& C, Env& E) { C->Assign(*E.Source); }},
      {"Assign: font", onResize,
       [&](QPointer<TIACheckControl>& C, Env& E) {
         E.Source->setFont(big);
         sized(E.Source, C->size());
       },
       [](QPointer<TIACheckControl>& C, Env& E) { C->Assign(*E.Source); }},
      {"SetFont", onResize, none, [&](QPointer<TIACheckControl>& C, Env&) { C->SetFont(big); }},
      {"SetParentFont", onResize, [&](QPointer<TIACheckControl>& C, Env&) { C->SetFont(big); },
       [](QPointer<TIACheckControl>& C, Env&) { C->SetParentFont(true); }},
      {"Qt's setFont", onResize, none, [&](QPointer<TIACheckControl>& C, Env&) { C->setFont(big); }},
      {"the parent's font", onResize, none, [&](QPointer<TIACheckControl>&, Env& E) { E.Window->setFont(big); }},
      {"resized by the program", onResize, none, [](QPointer<TIACheckControl>& C, Env&) { C->resize(200, 60); }},
      {"shown", onResize,
       [](QPointer<TIACheckControl>& C, Env&) {
         C->hide();
         C->SetText("A much longer caption");
       },
       [](QPointer<TIACheckControl>& C, Env&) { C->show(); }},
      {"enter by a click", onEnter, none, clickMouse},
      {"enter by setFocus", onEnter, none, focus},
      {"exit to another control", onExit, focus, [](QPointer<TIACheckControl>&, Env& E) { E.Other->setFocus(); }},
      {"exit by hiding", onExit, focus, [](QPointer<TIACheckControl>& C, Env&) { C->hide(); }},
      {"change state by a click", onChange, none, clickMouse},
      {"change state by the space bar", onChange, focus, pressSpace},
      {"change state by SetChecked", onChange, none, [](QPointer<TIACheckControl>& C, Env&) { C->SetChecked(true); }},
      {"click by the mouse", onClick, none, clickMouse},
      {"click by the space bar", onClick, focus, pressSpace},
      {"double click", onDblClick, none,
       [](QPointer<TIACheckControl>&, Env& E) {
         QTest::mouseDClick(E.Window->windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
       }},
      {"mouse down", onMouseDown, none, clickMouse},
      {"mouse down, right button", onMouseDown, none, clickRight},
      {"mouse up, right button", onMouseUp, none, clickRight},
      {"mouse move", onMouseMove, none, clickMouse},
      {"mouse up", onMouseUp, none, clickMouse},
      {"key down", onKeyDown, focus, pressSpace},
      {"key press", onKeyPress, focus, pressSpace},
      {"key up", onKeyUp, focus, pressSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* other = new QWidget(&window);
    other->setGeometry(0, 100, 20, 20);
    other->setFocusPolicy(Qt::StrongFocus);
    QPointer<TIACheckControl> control = new TIACheckControl(&window);
    TIACheckControl source;
    source.SetTextLines(nullptr);  // a size of its own
    window.show();
    window.activateWindow();  // focus events reach an active window only
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &window);
    Env env{&window, other, &source};
    c.setup(control, env);
    QCoreApplication::processEvents();
    int freed = 0;
    std::string read;
    const std::string note = std::string("read after the free: ") + c.name;
    c.hook(control, FreeThenRead{[&] {
                                   ++freed;
                                   delete control.data();
                                 },
                                 note, &read});
    c.act(control, env);
    // What waits for Qt's call to return runs from the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(read, note);
    EXPECT_TRUE(control.isNull());
  }
}

// Notes each menu as it shows and closes it from its loop, as a user dismisses it.
class MenuCloser : public QObject {
 public:
  explicit MenuCloser(std::vector<std::string>& Log) : log_(Log) { QCoreApplication::instance()->installEventFilter(this); }
  ~MenuCloser() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* Object, QEvent* Event) override {
    if (Event->type() == QEvent::Show && qobject_cast<QMenu*>(Object)) {
      log_.push_back("menu");
      QMetaObject::invokeMethod(Object, "close", Qt::QueuedConnection);
    }
    return false;
  }

 private:
  std::vector<std::string>& log_;
};

// A right click on a control with a context menu of Qt's own (its actions, or a menu the
// program runs when asked): the button's handlers run first, then the menu, as the
// class library orders them; a handler of either that frees the control, or its window,
// leaves no menu open over freed memory. The check control and the label alike; the
// valgrind run sees what the sanitizers cannot.
TEST_F(CheckControl, TheRightButtonsHandlersRunBeforeTheContextMenuAndMayFreeItsOwner) {
  enum Menu { Actions, Custom };
  enum Handler { Down, Up };
  enum Frees { Nothing, TheControl, TheWindow };
  for (const bool label : {false, true})
    for (const Menu menu : {Actions, Custom})
      for (const Handler handler : {Down, Up})
        for (const Frees frees : {Nothing, TheControl, TheWindow}) {
          if (handler == Up && frees == Nothing) continue;  // the same as Down's
          SCOPED_TRACE(std::string(label ? "label " : "check control ") + std::to_string(menu) + " " +
                       std::to_string(handler) + " " + std::to_string(frees));
          QPointer<QWidget> window = new QWidget;
          window->resize(200, 100);
          QPointer<QWidget> control;
          std::vector<std::string> log;
          const auto free = [&] {
            if (frees == TheControl) delete control.data();
            if (frees == TheWindow) delete window.data();
          };
          const auto hook = [&](auto* C) {
            C->OnMouseDown = [&](auto*, TMouseButton, TShiftState, int, int) {
              log.push_back("down");
              if (handler == Down) free();
            };
            C->OnMouseUp = [&](auto*, TMouseButton, TShiftState, int, int) {
              log.push_back("up");
              if (handler == Up) free();
            };
          };
          if (label) {
            auto* l = new TRotateLabel(window);
            l->SetCaption("With a menu");
            hook(l);
            control = l;
          } else {
            auto* c = new TIACheckControl(window);
            hook(c);
            control = c;
          }
          if (menu == Actions) {
            control->setContextMenuPolicy(Qt::ActionsContextMenu);
            control->addAction(new QAction(QStringLiteral("Item"), control));
          } else {
            control->setContextMenuPolicy(Qt::CustomContextMenu);
            QWidget* owner = control;
            QObject::connect(owner, &QWidget::customContextMenuRequested, owner, [owner](QPoint At) {
              QMenu m(owner);
              m.addAction(QStringLiteral("Item"));
              m.exec(owner->mapToGlobal(At));
            });
          }
          window->show();
          QCoreApplication::processEvents();
          const MenuCloser closer(log);
          const QPoint at = control->geometry().center();
          const QPointer<QWindow> w = window->windowHandle();
          QTest::mousePress(w, Qt::RightButton, {}, at);
          if (w) QTest::mouseRelease(w, Qt::RightButton, {}, at);
          for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
          const std::vector<std::string> expected =
              frees == Nothing ? std::vector<std::string>{"down", "up", "menu"}
              : handler == Down ? std::vector<std::string>{"down"}
                                : std::vector<std::string>{"down", "up"};
          EXPECT_EQ(log, expected);
          EXPECT_EQ(control.isNull(), frees != Nothing);
          EXPECT_EQ(window.isNull(), frees == TheWindow);
          delete window.data();
        }
}

// While the context menu of one control runs its loop (the control its owner), the
// program calls a control, sends it keys, starts a drag, or the user picks the menu's
// item, and the handler or the item's slot that runs frees the other control, the menu's
// owner or the whole window: the menu closes as usual, its loop returns, and the handler
// runs once. The menu's owner is a check control or a label with a menu of any kind; the
// handler is the owner's or the other control's. The valgrind run sees what the
// sanitizers cannot.
TEST_F(CheckControl, AHandlerRunWhileAContextMenuIsOpenMayFreeTheOwnerASiblingOrTheWindow) {
  enum Way { Program, Keys, Drag, Item };
  // Qt's own menu of the control's actions, or one the program runs when asked, on the
  // stack or made with new (that one goes with its owner).
  enum MenuKind { Actions, OnTheStack, MadeWithNew };
  enum Frees { TheSibling, TheOwner, TheWindow };
  struct Runner : QObject {
    std::function<void(QMenu*)> Work;
    int Shown = 0;
    Runner() { QCoreApplication::instance()->installEventFilter(this); }
    ~Runner() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* Object, QEvent* Event) override {
      if (Event->type() == QEvent::Show && qobject_cast<QMenu*>(Object)) {
        ++Shown;
        QMetaObject::invokeMethod(
            Object,
            [this, menu = QPointer<QMenu>(static_cast<QMenu*>(Object))] {
              Work(menu);
              if (menu) menu->close();
            },
            Qt::QueuedConnection);
      }
      return false;
    }
  };
  for (const bool labelOwns : {false, true})
    for (const MenuKind menuKind : {Actions, OnTheStack, MadeWithNew})
      for (const bool siblingsHandler : {false, true})
        for (const Way way : {Program, Keys, Drag, Item})
          for (const Frees frees : {TheSibling, TheOwner, TheWindow}) {
            // The handler belongs to a check control (program call, keys) or a label
            // (drag); the item's slot belongs to the menu.
            const bool labelHandles = siblingsHandler ? !labelOwns : labelOwns;
            if (way == Item ? siblingsHandler : (way == Drag) != labelHandles) continue;
            SCOPED_TRACE(std::string(labelOwns ? "label's menu " : "check control's menu ") +
                         "menu " + std::to_string(menuKind) + ", " +
                         (siblingsHandler ? "sibling's handler, " : "owner's handler, ") + "way " +
                         std::to_string(way) + ", frees " + std::to_string(frees));
            QPointer<QWidget> window = new QWidget;
            window->resize(200, 100);
            QPointer<TIACheckControl> check = new TIACheckControl(window);
            QPointer<TRotateLabel> label = new TRotateLabel(window);
            label->SetCaption("Label");
            label->move(100, 0);
            QPointer<QWidget> owner = labelOwns ? static_cast<QWidget*>(label) : check;
            QPointer<QWidget> sibling = labelOwns ? static_cast<QWidget*>(check) : label;
            int ran = 0;
            const auto free = [&] {
              if (ran++) return;
              if (frees == TheSibling) delete sibling.data();
              if (frees == TheOwner) delete owner.data();
              if (frees == TheWindow) delete window.data();
            };
            if (way == Program) check->OnChangeState = [free](TIACheckControl*, bool) { free(); };
            if (way == Keys) check->OnKeyDown = [free](TIACheckControl*, std::uint16_t&, TShiftState) { free(); };
            if (way == Drag) label->OnEndDrag = [free](TRotateLabel*, QObject*, int, int) { free(); };
            QPointer<QMenu> madeWithNew;
            if (menuKind == OnTheStack) {
              owner->setContextMenuPolicy(Qt::CustomContextMenu);
              QWidget* o = owner;
              QObject::connect(o, &QWidget::customContextMenuRequested, o, [o, &free](QPoint At) {
                QMenu m(o);
                QObject::connect(m.addAction(QStringLiteral("Item")), &QAction::triggered, [&free] { free(); });
                m.exec(o->mapToGlobal(At));
              });
            } else if (menuKind == MadeWithNew) {
              owner->setContextMenuPolicy(Qt::CustomContextMenu);
              QWidget* o = owner;
              QObject::connect(o, &QWidget::customContextMenuRequested, o, [o, &free, &madeWithNew](QPoint At) {
                madeWithNew = new QMenu(o);
                QObject::connect(madeWithNew->addAction(QStringLiteral("Item")), &QAction::triggered,
                                 [&free] { free(); });
                madeWithNew->exec(o->mapToGlobal(At));
              });
            } else {
              owner->setContextMenuPolicy(Qt::ActionsContextMenu);
              auto* item = new QAction(QStringLiteral("Item"), owner);
              QObject::connect(item, &QAction::triggered, [&free] { free(); });
              owner->addAction(item);
            }
            window->show();
            QCoreApplication::processEvents();
            Runner runner;
            runner.Work = [&](QMenu* Menu) {
              if (way == Program && check) check->SetChecked(!check->Checked());
              if (way == Keys && check) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
                QCoreApplication::sendEvent(check, &press);
              }
              if (way == Drag && label) label->BeginDrag(true);
              if (way == Item && Menu) {
                const QPoint at = Menu->actionGeometry(Menu->actions().value(0)).center();
                QTest::mouseClick(Menu, Qt::LeftButton, {}, at);
              }
            };
            const QPoint at = owner->geometry().topLeft() + QPoint(3, 3);
            const QPointer<QWindow> w = window->windowHandle();
            QTest::mousePress(w, Qt::RightButton, {}, at);
            if (w) QTest::mouseRelease(w, Qt::RightButton, {}, at);
            for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(runner.Shown, 1);
            EXPECT_EQ(ran, 1);
            EXPECT_EQ(owner.isNull(), frees != TheSibling);
            EXPECT_EQ(sibling.isNull(), frees != TheOwner);
            EXPECT_EQ(window.isNull(), frees == TheWindow);
            if (menuKind == MadeWithNew) {
              EXPECT_EQ(madeWithNew.isNull(), owner.isNull());
            }
            delete window.data();
          }
}

// Only the left button takes the focus: the other buttons' clicks leave it where it
// was. Their double click is their second press, no more, on the check control and the
// label alike. And a call of the program's that runs a handler at once hears a move of
// the focus made before it first.
TEST_F(CheckControl, OnlyTheLeftButtonTakesTheFocusAndADoubleClickIsTwoPresses) {
  QWidget window;
  window.resize(200, 120);
  auto* c = new TIACheckControl(&window);
  auto* other = new TIACheckControl(&window);
  other->move(0, 60);
  auto* label = new TRotateLabel(&window);
  label->SetCaption("Label");
  label->move(120, 0);
  std::vector<std::string> log;
  for (auto [control, name] : {std::pair{c, "c"}, std::pair{other, "other"}}) {
    control->OnEnter = [&log, name](TIACheckControl*) { log.push_back(std::string(name) + " enter"); };
    control->OnExit = [&log, name](TIACheckControl*) { log.push_back(std::string(name) + " exit"); };
  }
  c->OnMouseDown = [&](TIACheckControl*, TMouseButton B, TShiftState, int, int) {
    log.push_back("c down " + std::to_string(B));
  };
  label->OnMouseDown = [&](TRotateLabel*, TMouseButton B, TShiftState, int, int) {
    log.push_back("label down " + std::to_string(B));
  };
  window.show();
  window.activateWindow();  // focus events reach an active window only
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &window);
  other->setFocus();
  QCoreApplication::processEvents();
  log.clear();
  QWindow* w = window.windowHandle();
  std::vector<std::string> expected;
  for (const auto& [button, code] : {std::pair{Qt::RightButton, mbRight}, std::pair{Qt::MiddleButton, mbMiddle}}) {
    QTest::mouseClick(w, button, {}, c->geometry().center());
    QTest::mouseDClick(w, button, {}, c->geometry().center());
    QTest::mouseDClick(w, button, {}, label->geometry().center());
    QCoreApplication::processEvents();
    const std::string n = std::to_string(code);
    expected.insert(expected.end(), {"c down " + n, "c down " + n, "c down " + n, "label down " + n, "label down " + n});
  }
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(other->hasFocus());

  // The left button does take it.
  log.clear();
  QTest::mouseClick(w, Qt::LeftButton, {}, c->geometry().center());
  QCoreApplication::processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"c down " + std::to_string(mbLeft), "other exit", "c enter"}));
  EXPECT_TRUE(c->hasFocus());

  log.clear();
  other->OnChangeState = [&](TIACheckControl*, bool) { log.push_back("other change"); };
  other->setFocus();
  other->SetChecked(true);
  EXPECT_EQ(log, (std::vector<std::string>{"c exit", "other enter", "other change"}));
}

// A move of the focus is reported as it happened, the control left before the one
// entered, and a sequence of moves in its order, whatever moved the focus: a click, the
// Tab key, the program (twice before the event loop has run, or after a click).
TEST_F(CheckControl, FocusMovesAreReportedInTheOrderTheyHappened) {
  QWidget window;
  auto* a = new TIACheckControl(&window);
  auto* b = new TIACheckControl(&window);
  b->move(0, 40);
  std::vector<std::string> log;
  for (auto [c, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    c->OnEnter = [&log, name](TIACheckControl*) { log.push_back(std::string(name) + " enter"); };
    c->OnExit = [&log, name](TIACheckControl*) { log.push_back(std::string(name) + " exit"); };
  }
  window.show();
  window.activateWindow();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &window);
  QWindow* w = window.windowHandle();
  const std::vector<std::string> aToB = {"a exit", "b enter"}, aToBToA = {"a exit", "b enter", "b exit", "a enter"};
  struct Case {
    const char* name;
    std::function<void()> move;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"click", [&] { QTest::mouseClick(w, Qt::LeftButton, {}, b->geometry().center()); }, aToB},
      {"Tab", [&] { QTest::keyClick(w, Qt::Key_Tab); }, aToB},
      {"program",
       [&] {
         b->setFocus();
         a->setFocus();
       },
       aToBToA},
      {"click, then program",
       [&] {
         QTest::mouseClick(w, Qt::LeftButton, {}, b->geometry().center());
         a->setFocus();
       },
       aToBToA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(a->hasFocus());
    log.clear();
    c.move();
    QCoreApplication::processEvents();
    EXPECT_EQ(log, c.expected);
  }
}

// Layout arithmetic that overflows raises the overflow error, never a wrapped size: to
// the program from the control's setters, also when it arises inside the call of Qt's a
// setter made; from what Qt delivers on its own (a size or a font given by Qt's calls,
// painting) it is reported and goes no further, as nothing crosses Qt's event dispatch.
TEST_F(CheckControl, OverflowInTheLayoutRaisesTheOverflowError) {
  std::vector<std::string> notices;
  os::SetDebugNoticeSink([&](const std::string& Text) { notices.push_back(Text); });
  QWidget window;
  auto* c = new TIACheckControl(&window);
  window.show();
  QCoreApplication::processEvents();
  const QSize before = c->size();
  EXPECT_THROW(c->SetCheckMarkSize(INT_MAX), std::overflow_error);
  EXPECT_EQ(c->size(), before);
  QFont big(QStringLiteral("DejaVu Sans"));
  big.setPixelSize(30);
  EXPECT_THROW(c->SetFont(big), std::overflow_error);
  EXPECT_EQ(c->size(), before);
  EXPECT_TRUE(notices.empty());

  const auto reported = [&](const std::function<void()>& Action) {
    notices.clear();
    EXPECT_NO_THROW(Action());
    QCoreApplication::processEvents();
    EXPECT_FALSE(notices.empty());
    for (const std::string& n : notices) EXPECT_NE(n.find("overflow"), std::string::npos) << n;
  };
  big.setPixelSize(20);
  reported([&] { window.setFont(big); });
  reported([&] { c->resize(300, 40); });
  reported([&] { c->repaint(); });
  os::SetDebugNoticeSink(nullptr);

  // A size that fits lays the control out again.
  c->SetCheckMarkSize(13);
  EXPECT_EQ(c->size(), c->ContentSize());
}

// The events of the base classes, with their arguments, in the order the class library
// fires them; a key handler that clears the key keeps the space bar from checking.
TEST_F(CheckControl, BaseClassEventsFireWithTheirArguments) {
  QWidget window;
  auto* c = new TIACheckControl(&window);
  auto* other = new QWidget(&window);
  other->setFocusPolicy(Qt::StrongFocus);
  window.show();
  window.activateWindow();  // focus events reach an active window only
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &window);
  other->setFocus();
  std::vector<std::string> log;
  const auto note = [&log](const std::string& Text) { log.push_back(Text); };
  c->OnMouseDown = [&](TIACheckControl*, TMouseButton B, TShiftState S, int X, int Y) {
    note("down " + std::to_string(B) + " " + std::to_string(S) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  c->OnMouseUp = [&](TIACheckControl*, TMouseButton B, TShiftState S, int X, int Y) {
    note("up " + std::to_string(B) + " " + std::to_string(S) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  c->OnMouseMove = [&](TIACheckControl*, TShiftState S, int X, int Y) {
    note("move " + std::to_string(S) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  c->OnClick = [&](TIACheckControl*) { note("click"); };
  c->OnDblClick = [&](TIACheckControl*) { note("dblclick"); };
  c->OnEnter = [&](TIACheckControl*) { note("enter"); };
  c->OnExit = [&](TIACheckControl*) { note("exit"); };
  c->OnResize = [&](TIACheckControl* S) { note("resize " + std::to_string(S->width())); };
  c->OnKeyDown = [&](TIACheckControl*, std::uint16_t& Key, TShiftState S) {
    note("keydown " + std::to_string(Key) + " " + std::to_string(S));
  };
  c->OnKeyPress = [&](TIACheckControl*, char& Key) { note(std::string("keypress ") + Key); };
  c->OnKeyUp = [&](TIACheckControl*, std::uint16_t& Key, TShiftState S) {
    note("keyup " + std::to_string(Key) + " " + std::to_string(S));
  };
  const auto mouse = [c](QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Held, QPoint At,
                         Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QMouseEvent e(Type, QPointF(At), QPointF(c->mapToGlobal(At)), Button, Held, Mods);
    QCoreApplication::sendEvent(c, &e);
  };
  const auto key = [c](QEvent::Type Type, int Key, const QString& Text, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QKeyEvent e(Type, Key, Mods, Text);
    QCoreApplication::sendEvent(c, &e);
  };
  const std::string L = std::to_string(mbLeft), R = std::to_string(mbRight);
  const std::string held = std::to_string(ssLeft), shiftHeld = std::to_string(ssShift | ssLeft);

  mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {4, 5}, Qt::ShiftModifier);
  mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {6, 5});
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {6, 5});
  EXPECT_EQ(log, (std::vector<std::string>{"down " + L + " " + shiftHeld + " 4,5", "enter", "move " + held + " 6,5",
                                           "click", "up " + L + " 0 6,5"}));
  EXPECT_TRUE(c->Checked());
  log.clear();
  mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, {3, 3});
  mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {2, 2});
  mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {2, 2});
  // The right button's handlers run once Qt is done with the event (it sends the context
  // menu event after it), from the loop here.
  QCoreApplication::processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"down " + L + " " + std::to_string(ssLeft | ssDouble) + " 3,3", "dblclick",
                                           "down " + R + " " + std::to_string(ssRight) + " 2,2", "up " + R + " 0 2,2"}));

  // Keys: the space bar (32) unchecks, its character follows the key; then a handler
  // that clears the key leaves the control as it was.
  log.clear();
  key(QEvent::KeyPress, Qt::Key_Space, " ");
  key(QEvent::KeyRelease, Qt::Key_Space, " ");
  EXPECT_EQ(log, (std::vector<std::string>{"keydown 32 0", "keypress  ", "keyup 32 0", "click"}));
  EXPECT_FALSE(c->Checked());
  c->OnKeyDown = [](TIACheckControl*, std::uint16_t& Key, TShiftState) { Key = 0; };
  c->OnKeyUp = [](TIACheckControl*, std::uint16_t& Key, TShiftState) { Key = 0; };
  key(QEvent::KeyPress, Qt::Key_Space, " ");
  EXPECT_FALSE(c->SpacePressed());
  key(QEvent::KeyRelease, Qt::Key_Space, " ");
  EXPECT_FALSE(c->Checked());
  log.clear();
  key(QEvent::KeyPress, Qt::Key_A, "a", Qt::ControlModifier);
  EXPECT_EQ(log, std::vector<std::string>{"keypress a"});

  log.clear();
  other->setFocus();
  c->SetText("A longer caption");
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "resize " + std::to_string(c->width())}));
}

// ParentColor holds from creation: the control has its parent's colour and follows it,
// painted under its caption, until a colour of its own is set; ParentShowHint likewise.
TEST_F(CheckControl, ParentColorFollowsTheParentUntilAColourIsSet) {
  QWidget parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(0, 0, 200));
  parent.setPalette(palette);
  auto* c = new TIACheckControl(&parent);
  c->SetTransparent(false);
  EXPECT_TRUE(c->ParentColor());
  EXPECT_EQ(c->Color(), 0xC80000);
  const auto painted = [c] {
    QImage image(c->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    c->render(&image);
    return image.pixel(c->width() - 2, c->height() - 2);
  };
  EXPECT_EQ(painted(), qRgb(0, 0, 200));
  palette.setColor(QPalette::Window, QColor(0, 120, 0));
  parent.setPalette(palette);
  EXPECT_EQ(c->Color(), 0x007800);
  EXPECT_EQ(painted(), qRgb(0, 120, 0));
  // A check control on a check control takes the colour its parent has.
  auto* inner = new TIACheckControl(c);
  EXPECT_EQ(inner->Color(), 0x007800);
  c->SetColor(ui::clYellow);
  EXPECT_FALSE(c->ParentColor());
  EXPECT_EQ(inner->Color(), ui::clYellow);
  palette.setColor(QPalette::Window, Qt::red);
  parent.setPalette(palette);
  EXPECT_EQ(c->Color(), ui::clYellow);
  EXPECT_EQ(painted(), qRgb(255, 255, 0));
  c->SetParentColor(true);
  EXPECT_EQ(c->Color(), ui::clRed);
  // Without a parent it keeps the button face.
  TIACheckControl alone;
  EXPECT_EQ(alone.Color(), ui::clBtnFace);
  // ShowHint follows the parent's the same way until it is set.
  EXPECT_TRUE(c->ShowHint());
  parent.setProperty("ShowHint", false);
  EXPECT_FALSE(c->ShowHint());
  c->SetShowHint(true);
  EXPECT_FALSE(c->ParentShowHint());
  EXPECT_TRUE(inner->ShowHint());
}

// ParentFont holds from creation: the font and its colour are the parent's and follow
// it, as a rotated label's under the same parent do, until a font or a font colour of
// the control's own is set; the colour it had then stays its own.
TEST_F(CheckControl, ParentFontFollowsTheParentUntilAFontIsSet) {
  QWidget parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, QColor(0, 0, 200));
  parent.setPalette(palette);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(24);
  parent.setFont(font);
  auto* c = new TIACheckControl(&parent);
  c->SetTransparent(false);
  auto* label = new TRotateLabel(&parent);
  label->SetParentFont(true);
  // Pixels of the caption drawn in exactly Color.
  const auto textPixels = [c](QRgb Color) {
    QImage image(c->size(), QImage::Format_RGB32);
    c->render(&image);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = c->TextOrigin().x(); x < image.width(); ++x) n += image.pixel(x, y) == Color;
    return n;
  };
  EXPECT_TRUE(c->ParentFont());
  EXPECT_EQ(c->Font().pixelSize(), 24);
  EXPECT_EQ(c->FontColor(), 0xC80000);
  EXPECT_EQ(c->FontColor(), label->FontColor());
  EXPECT_GT(textPixels(qRgb(0, 0, 200)), 0);

  // Followed: the parent's new text colour and font.
  palette.setColor(QPalette::WindowText, QColor(0, 120, 0));
  parent.setPalette(palette);
  const int height = c->height();
  font.setPixelSize(30);
  parent.setFont(font);
  EXPECT_EQ(c->FontColor(), 0x007800);
  EXPECT_EQ(c->FontColor(), label->FontColor());
  EXPECT_EQ(c->Font().pixelSize(), 30);
  EXPECT_GT(c->height(), height);  // auto-sized to the parent's font
  EXPECT_GT(textPixels(qRgb(0, 120, 0)), 0);
  EXPECT_EQ(textPixels(qRgb(0, 0, 200)), 0);

  // A font of its own: neither the parent's font nor its colour reach it any more.
  QFont own(QStringLiteral("DejaVu Sans"));
  own.setPixelSize(12);
  c->SetFont(own);
  EXPECT_FALSE(c->ParentFont());
  palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
  parent.setPalette(palette);
  font.setPixelSize(20);
  parent.setFont(font);
  EXPECT_EQ(c->Font().pixelSize(), 12);
  EXPECT_EQ(c->FontColor(), 0x007800);
  EXPECT_GT(textPixels(qRgb(0, 120, 0)), 0);
  // Back to the parent's, then a colour of its own keeps the font the parent had.
  c->SetParentFont(true);
  EXPECT_EQ(c->Font().pixelSize(), 20);
  EXPECT_EQ(c->FontColor(), 0x0000C8);
  c->SetFontColor(ui::clBlue);
  EXPECT_FALSE(c->ParentFont());
  font.setPixelSize(40);
  parent.setFont(font);
  EXPECT_EQ(c->Font().pixelSize(), 20);
  EXPECT_EQ(c->FontColor(), ui::clBlue);

  // Assign copies the switch: an own font with its colour, or the parent's.
  auto* copy = new TIACheckControl(&parent);
  copy->Assign(*c);
  EXPECT_FALSE(copy->ParentFont());
  EXPECT_EQ(copy->Font().pixelSize(), 20);
  EXPECT_EQ(copy->FontColor(), ui::clBlue);
  c->SetParentFont(true);
  copy->Assign(*c);
  EXPECT_TRUE(copy->ParentFont());
  EXPECT_EQ(copy->Font().pixelSize(), 40);
  EXPECT_EQ(copy->FontColor(), 0x0000C8);
}

TEST_F(CheckControl, AtObliqueAnglesTheCaptionAndTheMaskStayInsideTheControl) {
  QWidget window;
  window.resize(120, 90);
  auto* a = new TIACheckControl(&window);
  a->SetText("Transparent");
  a->move(6, 10);
  auto* b = new TIACheckControl(&window);
  b->SetText("Angle 30");
  b->move(6, 30);
  for (const int angle : {300, 450, 1200, 1350, -300, -1500, 2100 - 3600}) {
    for (const VZelCheckControlTextHAlign align : {iaccthaLeft, iaccthaRight, iaccthaCenter}) {
      SCOPED_TRACE(testing::Message() << angle << " " << align);
      b->SetTextAngle(angle);
      b->SetTextFieldHorizontalAlign(align);
      // The four corners of the turned text block.
      const QSize block = b->TextBlockSize();
      const QPoint t = b->TextOrigin();
      std::vector<QPoint> corners = {t};
      const double r = b->TextAngle() / 10.0 * std::numbers::pi / 180.0;
      const QPoint along(static_cast<int>(std::lround(block.width() * std::cos(r))),
                         static_cast<int>(std::lround(-block.width() * std::sin(r))));
      const QPoint down(static_cast<int>(std::lround(block.height() * std::sin(r))),
                        static_cast<int>(std::lround(block.height() * std::cos(r))));
      corners.push_back(t + along);
      corners.push_back(t + along + down);
      corners.push_back(t + down);
      for (const QPoint& p : corners) {
        EXPECT_GE(p.x(), 0) << p.x() << "," << p.y();
        EXPECT_GE(p.y(), 0) << p.x() << "," << p.y();
        EXPECT_LE(p.x(), b->width()) << p.x() << "," << p.y();
        EXPECT_LE(p.y(), b->height()) << p.x() << "," << p.y();
      }
      EXPECT_TRUE(b->rect().contains(b->mask().boundingRect())) << b->mask().boundingRect().y();
    }
  }
  // A mask reaching out of the control is cut to it, whatever the content.
  b->SetAutoSize(false);
  b->resize(30, 12);
  b->SetTextAngle(300);
  EXPECT_TRUE(b->rect().contains(b->mask().boundingRect()));
}

TEST_F(CheckControl, AssignCopiesAllButTheAngleAndTheEvents) {
  TIACheckControl a, b;
  a.SetText("copied");
  a.SetStyle(iaccsStyleLamp);
  a.SetControlType(iacctSelect);
  a.SetChecked(true);
  a.SetCheckFieldColor1(ui::clRed);
  a.SetTextAngle(450);
  a.SetGapTextToImage(9);
  a.OnClick = [](TIACheckControl*) {};
  b.Assign(a);
  EXPECT_EQ(b.GetText(), "copied");
  EXPECT_EQ(b.Style(), iaccsStyleLamp);
  EXPECT_EQ(b.ControlType(), iacctSelect);
  EXPECT_TRUE(b.Checked());
  EXPECT_EQ(b.CheckFieldColor1(), ui::clRed);
  EXPECT_EQ(b.GapTextToImage(), 9);
  EXPECT_EQ(b.TextAngle(), 0);
  EXPECT_FALSE(b.OnClick);
  EXPECT_EQ(b.size(), b.ContentSize());  // the other's size, then its own content's
}

}  // namespace
