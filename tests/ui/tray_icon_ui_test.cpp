// The notification-area icon: the gesture machine on a fake clock (one gesture held
// for the double-click time so the clicks of a double click do not act as well), the
// events of Qt's activations in their order, the balloon, the main window's minimise
// and restore with the taskbar button, the animation and the end of the session, on a
// platform without a notification area (the icon keeps its state; the balloons it was
// asked for are written beside the screenshots).
#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/tick.h"

#include "qt_app.h"

namespace {

using namespace ui;

// One step: a mouse message, or (Idle) nothing new, at tick At.
struct Step {
  TTrayMouse Mouse;
  std::uint32_t At;
  bool Idle = false;
};
Step Idle(std::uint32_t at) { return {TTrayMouse::LeftDown, at, true}; }

struct GestureCase {
  const char* Name;
  VZelTrayIconMessage RestoreOn;
  std::vector<Step> Steps;
  // What has acted after each step ('R' restore, 'M' menu), one string per step.
  std::vector<std::string> After;
};

constexpr std::uint32_t T0 = 0xFFFFFF00u;  // 256 ms before the tick wraps

// Cases print by their name: the bytes gtest would print otherwise hold padding and
// unused string buffers, never written, which valgrind reports.
void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.Name; }

class Gestures : public ::testing::TestWithParam<GestureCase> {};

TEST_P(Gestures, ActAsTheTableSays) {
  const GestureCase& c = GetParam();
  VZelTrayGestures g;
  g.RestoreOn = c.RestoreOn;
  g.DoubleClickTime = 500;
  std::string acted;
  g.OnRestore = [&] { acted += 'R'; };
  g.OnPopupMenu = [&] { acted += 'M'; };
  ASSERT_EQ(c.Steps.size(), c.After.size());
  for (std::size_t i = 0; i < c.Steps.size(); ++i) {
    const Step& s = c.Steps[i];
    if (s.Idle)
      g.Deliver(vimNone, s.At);
    else
      g.Mouse(s.Mouse, s.At);
    EXPECT_EQ(acted, c.After[i]) << "after step " << i;
  }
}

using M = TTrayMouse;
INSTANTIATE_TEST_SUITE_P(
    Table, Gestures,
    ::testing::Values(
        // Restore on a click: the release acts at once.
        GestureCase{"LeftClickRestoresOnRelease", vimClick,
                    {{M::LeftDown, T0}, {M::LeftUp, T0 + 50}, Idle(T0 + 1000)},
                    {"", "R", "R"}},
        // ... and a double click restores once, not twice.
        GestureCase{"LeftDoubleClickRestoresOnce", vimClick,
                    {{M::LeftDown, T0}, {M::LeftUp, T0 + 50}, {M::LeftDouble, T0 + 150}, {M::LeftUp, T0 + 200},
                     Idle(T0 + 400), Idle(T0 + 2000)},
                    {"", "R", "R", "R", "R", "R"}},
        // A right click opens the menu once the double-click time has passed (across
        // the tick's wrap); the context-menu message meanwhile opens nothing.
        GestureCase{"RightClickOpensTheMenuAfterTheDoubleClickTime", vimDoubleClick,
                    {{M::RightDown, T0}, {M::RightUp, T0 + 50}, {M::ContextMenu, T0 + 51}, Idle(T0 + 300),
                     Idle(T0 + 600), Idle(T0 + 2000)},
                    {"", "", "", "", "M", "M"}},
        // A second right click in time: the double click restores instead, and the
        // context-menu message that follows opens the menu at once.
        GestureCase{"RightDoubleClickRestoresAndTheContextMenuOpens", vimDoubleClick,
                    {{M::RightDown, T0}, {M::RightUp, T0 + 50}, {M::ContextMenu, T0 + 51}, {M::RightDouble, T0 + 200},
                     {M::RightUp, T0 + 250}, {M::ContextMenu, T0 + 251}, Idle(T0 + 3000)},
                    {"", "", "", "R", "R", "RM", "RM"}},
        // Restore on a click: a right click restores at once and opens the menu later.
        GestureCase{"RightClickWithRestoreOnClick", vimClick,
                    {{M::RightDown, T0}, {M::RightUp, T0 + 50}, Idle(T0 + 100), Idle(T0 + 700)},
                    {"", "R", "R", "RM"}},
        // A gesture property of vimNone never acts.
        GestureCase{"NoneNeverActs", vimNone,
                    {{M::LeftDown, T0}, {M::LeftUp, T0 + 50}, {M::LeftDouble, T0 + 100}, Idle(T0 + 3000)},
                    {"", "", "", ""}},
        // The keyboard opens the menu at once.
        GestureCase{"KeySelectOpensTheMenu", vimDoubleClick, {{M::KeySelect, T0}}, {"M"}}),
    [](const ::testing::TestParamInfo<GestureCase>& i) { return std::string(i.param.Name); });

TEST(TrayIcon, WithoutANotificationAreaKeepsItsState) {
  TestApp();
  VZelTrayIcon icon;
  QMenu menu;
  icon.SetIcons({QIcon(), QIcon()});
  icon.SetPopupMenu(&menu);
  icon.SetVisible(true);
  icon.SetIconIndex(1);
  const QString longHint(200, 'h');
  icon.SetHint(longHint);
  EXPECT_TRUE(icon.Visible());
  EXPECT_EQ(icon.IconIndex(), 1);
  EXPECT_EQ(icon.Hint(), longHint);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_FALSE(icon.Shown());
  }
  // Qt's activation feeds the machine: a click with the main window's setting restores.
  int restores = 0;
  icon.OnRestore = [&] { ++restores; };
  icon.Gestures().RestoreOn = vimClick;
  icon.Activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(restores, 1);
}

// ---- Qt's activations: the events amid the gestures ----

struct ActivationCase {
  const char* Name;
  std::vector<QSystemTrayIcon::ActivationReason> Reasons;
  // D/U mouse down/up with the button (L, R, M) and, after ':', the buttons of its
  // shift state; C click, B double click, R restore, M menu.
  std::string Log;
};

void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.Name; }

class Activations : public ::testing::TestWithParam<ActivationCase> {};

std::string Buttons(Qt::MouseButtons b) {
  std::string s;
  if (b & Qt::LeftButton) s += 'L';
  if (b & Qt::RightButton) s += 'R';
  if (b & Qt::MiddleButton) s += 'M';
  return s;
}

TEST_P(Activations, EventsComeInTheOrderOfTheIconsMouseMessages) {
  TestApp();
  VZelTrayIcon icon;
  icon.Gestures().RestoreOn = vimClick;  // as the main window has it
  std::string log;
  icon.OnMouseDown = [&](Qt::MouseButton b, TShiftState s, QPoint) { log += "D" + Buttons(b) + ":" + Buttons(s.Buttons) + " "; };
  icon.OnMouseUp = [&](Qt::MouseButton b, TShiftState s, QPoint) { log += "U" + Buttons(b) + ":" + Buttons(s.Buttons) + " "; };
  icon.OnClick = [&] { log += "C "; };
  icon.OnDblClick = [&] { log += "B "; };
  icon.OnRestore = [&] { log += "R "; };
  icon.Gestures().OnPopupMenu = [&] { log += "M "; };
  for (auto r : GetParam().Reasons) icon.Activated(r);
  // Nothing more happens: what is pending acts once the double-click time is over.
  icon.Gestures().Deliver(vimNone, os::GetTickCount() + 100000);
  EXPECT_EQ(log, GetParam().Log);
}

using R = QSystemTrayIcon::ActivationReason;
INSTANTIATE_TEST_SUITE_P(
    Qt, Activations,
    ::testing::Values(
        // The click event comes between the gestures of the release; the pending click
        // restores at the vimMouseUp that follows it, before the mouse-up event.
        // A button's events carry that button in their shift state.
        ActivationCase{"LeftClick", {R::Trigger}, "DL:L C R UL:L "},
        // A double click: its second press is the double-click event, and its release
        // is a click event again but no second restore.
        ActivationCase{"LeftDoubleClick", {R::Trigger, R::DoubleClick}, "DL:L C R UL:L B C UL:L "},
        ActivationCase{"TwoDoubleClicks", {R::Trigger, R::DoubleClick, R::Trigger, R::DoubleClick},
                       "DL:L C R UL:L B C UL:L DL:L C R UL:L B C UL:L "},
        // A right release is no click event; its vimClick restores, the menu follows.
        ActivationCase{"RightClick", {R::Context}, "DR:R UR:R R M "},
        ActivationCase{"MiddleClick", {R::MiddleClick}, "DM:M UM:M "}),
    [](const ::testing::TestParamInfo<ActivationCase>& i) { return std::string(i.param.Name); });

// A descendant overrides the dispatchers: the events go through them, and the
// double clicks of the other buttons and a move reach them too.
class TLoggingIcon : public VZelTrayIcon {
 public:
  std::string Log;
  void Click() override { Log += "click "; }
  void DblClick() override { Log += "double "; }
  void MouseMove(TShiftState Shift, QPoint) override { Log += "move:" + Buttons(Shift.Buttons) + " "; }
  void MouseDown(Qt::MouseButton B, TShiftState, QPoint) override { Log += "down" + Buttons(B) + " "; }
  void MouseUp(Qt::MouseButton B, TShiftState, QPoint) override { Log += "up" + Buttons(B) + " "; }
  void AnimationStep() override { Log += "step "; }
};

TEST(TrayIcon, ADescendantOverridesTheDispatchers) {
  TestApp();
  TLoggingIcon icon;
  int events = 0;
  icon.OnClick = icon.OnDblClick = icon.OnAnimate = [&] { ++events; };
  icon.OnMouseMove = [&](TShiftState, QPoint) { ++events; };  // a move reaches the dispatcher only when set
  icon.Activated(QSystemTrayIcon::Trigger);
  icon.Activated(QSystemTrayIcon::DoubleClick);
  const std::uint32_t now = os::GetTickCount();
  icon.Gestures().Mouse(TTrayMouse::LeftDown, now);
  icon.Gestures().Mouse(TTrayMouse::Move, now);  // with the left button held
  icon.Gestures().Mouse(TTrayMouse::LeftUp, now);
  icon.Gestures().Mouse(TTrayMouse::Move, now);
  icon.Gestures().Mouse(TTrayMouse::RightDouble, now);
  icon.Gestures().Mouse(TTrayMouse::MiddleDouble, now);
  icon.SetIcons({QIcon(), QIcon()});
  icon.SetAnimateInterval(1);
  icon.SetAnimate(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (icon.Log.find("step") == std::string::npos && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  icon.SetAnimate(false);
  EXPECT_EQ(icon.Log.substr(0, icon.Log.find("step")),
            "downL click upL double click upL downL move:L click upL move: double double ");
  EXPECT_NE(icon.Log.find("step"), std::string::npos);
  EXPECT_EQ(events, 0);  // the overrides fire nothing
}

// ---- the mouse entering and leaving ----

// The application's event loop waits once (a timer ends it; before any timer fires
// the loop goes idle).
void RunUntilIdle() {
  QEventLoop loop;
  QTimer::singleShot(1, &loop, &QEventLoop::quit);
  loop.exec();
}

// Every activation is a mouse message that notes where the cursor is: the mouse
// enters there, before the message's events; when the application goes idle with the
// cursor moved away it leaves, and when the cursor is back on the place, it enters.
TEST(TrayIcon, TheMouseEntersAtAnActivationAndLeavesWhenTheCursorMovesAway) {
  TestApp();
  VZelTrayIcon icon;
  std::string log;
  icon.OnMouseEnter = [&] { log += "enter "; };
  icon.OnMouseExit = [&] { log += "exit "; };
  icon.OnMouseUp = [&](Qt::MouseButton, TShiftState, QPoint) { log += "up "; };
  QCursor::setPos(40, 30);
  ASSERT_EQ(QCursor::pos(), QPoint(40, 30));
  icon.ApplicationIdle();  // nothing noted yet
  EXPECT_EQ(log, "");
  int x = 40;
  for (auto r : {R::Trigger, R::DoubleClick, R::Context, R::MiddleClick}) {
    SCOPED_TRACE(static_cast<int>(r));
    log.clear();
    icon.Activated(r);
    EXPECT_EQ(log, "enter up ");
    EXPECT_TRUE(icon.MouseInside());
    icon.ApplicationIdle();  // still there
    icon.Activated(r);       // already inside
    EXPECT_EQ(log, "enter up up ");
    QCursor::setPos(x += 7, 30);
    icon.ApplicationIdle();
    icon.ApplicationIdle();
    EXPECT_EQ(log, "enter up up exit ");
    EXPECT_FALSE(icon.MouseInside());
  }
  // Back on the place of the last message: inside again, without a click.
  log.clear();
  QCursor::setPos(x - 7, 30);
  icon.ApplicationIdle();
  EXPECT_EQ(log, "enter ");
  // The event loop's idle drives it.
  QCursor::setPos(5, 5);
  RunUntilIdle();
  EXPECT_EQ(log, "enter exit ");
  icon.Activated(R::Unknown);  // no mouse message
  EXPECT_EQ(log, "enter exit ");
}

// A handler of the mouse entering or leaving may free the icon: nothing of it runs
// afterwards (the click of the message that entered does not restore).
TEST(TrayIcon, AHandlerOfTheMouseEnteringOrLeavingMayFreeTheIcon) {
  TestApp();
  QCursor::setPos(10, 10);
  int restores = 0;
  auto* icon = new VZelTrayIcon;
  icon->Gestures().RestoreOn = vimClick;
  icon->OnRestore = [&] { ++restores; };
  icon->OnMouseEnter = [&] {
    VZelTrayIcon* doomed = icon;
    icon = nullptr;
    delete doomed;
  };
  VZelTrayIcon* first = icon;
  first->Activated(R::Trigger);
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(restores, 0);

  icon = new VZelTrayIcon;
  icon->Activated(R::Trigger);
  icon->OnMouseExit = [&] {
    VZelTrayIcon* doomed = icon;
    icon = nullptr;
    delete doomed;
  };
  QCursor::setPos(20, 10);
  RunUntilIdle();
  EXPECT_EQ(icon, nullptr);
  RunUntilIdle();  // the loop goes on without it
}

// ---- the balloon ----

struct BalloonCase {
  const char* Name;
  QStringList Lines;
  QString Title;
  VZelBubbleIcon Icon;
  int Timeout;
  QString WantTitle, WantText;
  int WantTimeout;
};

void PrintTo(const BalloonCase& c, std::ostream* os) { *os << c.Name; }

class Balloon : public ::testing::TestWithParam<BalloonCase> {};

TEST_P(Balloon, TextTitleAndLimits) {
  TestApp();
  const BalloonCase& c = GetParam();
  VZelTrayIcon icon;
  icon.SetVisible(true);
  icon.BubbleText = c.Lines;
  icon.BubbleTitle = c.Title;
  icon.BubbleIcon = c.Icon;
  icon.BubbleTimeout = c.Timeout;
  icon.ShowBubble();
  if (c.WantTitle.isEmpty() && c.WantText.isEmpty()) {
    EXPECT_TRUE(icon.Balloons().empty());  // nothing to show, nothing to take away
    return;
  }
  ASSERT_EQ(icon.Balloons().size(), 1u);
  const auto& b = icon.Balloons().back();
  EXPECT_EQ(b.Title, c.WantTitle);
  EXPECT_EQ(b.Text, c.WantText);
  EXPECT_EQ(b.Icon, c.Icon);
  EXPECT_EQ(b.Timeout, c.WantTimeout);
}

const QString k300(300, 'x');
const QString k100(100, 't');
INSTANTIATE_TEST_SUITE_P(
    Table, Balloon,
    ::testing::Values(
        BalloonCase{"LinesJoinedWithOneCr", {"first", "second", "third"}, "Title", vbiInfo, 5000, "Title",
                    "first\rsecond\rthird", 5000},
        BalloonCase{"TextCutTo255", {k300}, "T", vbiNone, 10000, "T", k300.left(255), 10000},
        BalloonCase{"TitleCutTo63", {"x"}, k100, vbiWarning, 10000, k100.left(63), "x", 10000},
        BalloonCase{"AnIconWithoutATitleGetsABlankTitle", {"x"}, "", vbiError, 10000, " ", "x", 10000},
        BalloonCase{"NoIconNoTitle", {"x"}, "", vbiNone, 10000, "", "x", 10000},
        BalloonCase{"ANegativeTimeoutIsZero", {"x"}, "T", vbiNone, -5, "T", "x", 0},
        BalloonCase{"EmptyListAndTitleShowNothing", {}, "", vbiNone, 10000, "", "", 10000}),
    [](const ::testing::TestParamInfo<BalloonCase>& i) { return std::string(i.param.Name); });

TEST(TrayIcon, TheBalloonIsShownOnlyWhileVisibleAndTheGesturesTakeItAway) {
  TestApp();
  VZelTrayIcon icon;
  icon.BubbleText = {"Message sent", "to +420600111222"};
  icon.BubbleTitle = "SMS Quorix";
  icon.BubbleIcon = vbiInfo;
  icon.ShowBubble();
  EXPECT_TRUE(icon.Balloons().empty());  // not visible
  icon.SetVisible(true);
  icon.ShowBubble();
  ASSERT_EQ(icon.Balloons().size(), 1u);
  icon.HideBubble();
  ASSERT_EQ(icon.Balloons().size(), 2u);
  EXPECT_TRUE(icon.Balloons()[1].Title.isEmpty() && icon.Balloons()[1].Text.isEmpty());
  icon.HideBubble();  // nothing up: the desktop is not asked
  EXPECT_EQ(icon.Balloons().size(), 2u);

  // BubbleShowOn (a left release by default) takes the balloon away and shows it again.
  icon.ShowBubble();
  const std::uint32_t now = os::GetTickCount();
  icon.Gestures().Mouse(TTrayMouse::LeftDown, now);
  icon.Gestures().Mouse(TTrayMouse::LeftUp, now);
  icon.Gestures().Deliver(vimNone, now + 100000);
  ASSERT_EQ(icon.Balloons().size(), 5u);
  EXPECT_TRUE(icon.Balloons()[3].Text.isEmpty());
  EXPECT_EQ(icon.Balloons()[4].Text, "Message sent\rto +420600111222");
  // The menu's gesture (a right release) takes it away.
  icon.Gestures().Mouse(TTrayMouse::RightDown, now + 200000);
  icon.Gestures().Mouse(TTrayMouse::RightUp, now + 200000);
  icon.Gestures().Deliver(vimNone, now + 300000);
  ASSERT_EQ(icon.Balloons().size(), 6u);
  EXPECT_TRUE(icon.Balloons()[5].Text.isEmpty());

  // What the icon was asked to show, to look at beside the screenshots.
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  QFile f(out + "/tray_balloons.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QTextStream t(&f);
  const char* icons[] = {"none", "info", "warning", "error"};
  for (const auto& b : icon.Balloons())
    t << "title=\"" << b.Title << "\" icon=" << icons[b.Icon] << " timeout=" << b.Timeout << " text=\""
      << QString(b.Text).replace('\r', "\\r") << "\"\n";
}

// ---- the main window: minimise, restore, the taskbar button ----

TEST(TrayIcon, MinimiseAndRestoreThroughTheMainWindow) {
  TestApp();
  QWidget window;
  VZelTrayIcon icon(&window);
  icon.SetVisible(true);
  icon.SetHide(true);
  icon.Gestures().RestoreOn = vimClick;
  int minimised = 0, restored = 0;
  icon.OnMinimize = [&] { ++minimised; };
  icon.OnRestore = [&] { ++restored; };
  window.show();
  window.showMinimized();
  EXPECT_EQ(minimised, 1);
  EXPECT_TRUE(icon.TaskbarButtonHidden());
  // Without a notification area nothing could bring a hidden window back.
  if (!icon.Shown()) {
    EXPECT_TRUE(window.isVisible());
  }
  // A click on the icon restores it, once.
  icon.Activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_FALSE(icon.TaskbarButtonHidden());
  EXPECT_EQ(restored, 1);
  // Restored another way, the same.
  window.showMinimized();
  window.showNormal();
  EXPECT_EQ(minimised, 2);
  EXPECT_EQ(restored, 2);
  EXPECT_FALSE(icon.TaskbarButtonHidden());
  // Hide cleared while minimised brings the button back; without Hide it stays.
  window.showMinimized();
  EXPECT_TRUE(icon.TaskbarButtonHidden());
  icon.SetHide(false);
  EXPECT_FALSE(icon.TaskbarButtonHidden());
  window.showNormal();
  window.showMinimized();
  EXPECT_FALSE(icon.TaskbarButtonHidden());
  // An invisible icon hides no button.
  window.showNormal();
  icon.SetVisible(false);
  icon.SetHide(true);
  window.showMinimized();
  EXPECT_FALSE(icon.TaskbarButtonHidden());
}

// ---- animation ----

QIcon Solid(QColor c) {
  QPixmap p(16, 16);
  p.fill(c);
  return QIcon(p);
}

TEST(TrayIcon, AnimationStepsThroughThePicturesWithTheApplicationsIconForAMissingOne) {
  TestApp();
  const QIcon app = Solid(Qt::blue), a = Solid(Qt::red), b = Solid(Qt::green);
  const QIcon before = QApplication::windowIcon();
  QApplication::setWindowIcon(app);
  VZelTrayIcon icon;
  icon.SetAnimate(true);
  EXPECT_FALSE(icon.Animate());  // no pictures
  icon.SetIcons({a, QIcon(), b});
  int steps = 0;
  icon.OnAnimate = [&] { ++steps; };
  struct Want {
    int Index;
    qint64 Key;
  };
  for (const Want& w : {Want{0, a.cacheKey()}, Want{1, QApplication::windowIcon().cacheKey()}, Want{2, b.cacheKey()},
                        Want{0, a.cacheKey()}}) {
    icon.AnimationStep();
    EXPECT_EQ(icon.IconIndex(), w.Index);
    EXPECT_EQ(icon.Icon().cacheKey(), w.Key) << w.Index;
  }
  EXPECT_EQ(steps, 4);
  // On its timer.
  icon.SetAnimateInterval(10);
  icon.SetAnimate(true);
  EXPECT_TRUE(icon.Animate());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (steps < 7 && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GE(steps, 7);
  // Without pictures it stops.
  icon.SetIcons({});
  EXPECT_FALSE(icon.Animate());
  QApplication::setWindowIcon(before);
}

TEST(TrayIcon, LoadedStopsTheAnimationForAPictureTheListLacks) {
  TestApp();
  const QIcon a = Solid(Qt::red), b = Solid(Qt::green);
  struct Case {
    int Index;
    bool Animates;
  };
  for (const Case c : {Case{1, true}, Case{2, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.Index);
    VZelTrayIcon icon;
    icon.SetIcons({a, b});
    icon.SetAnimate(true);
    icon.SetIconIndex(c.Index);
    icon.Loaded();
    EXPECT_EQ(icon.Animate(), c.Animates);
    EXPECT_EQ(icon.IconIndex(), c.Index);
    if (c.Animates) {
      EXPECT_EQ(icon.Icon().cacheKey(), b.cacheKey());
    }
  }
}

// The menu's gesture brings the main window to the front before the menu opens,
// whichever window was active.
TEST(TrayIcon, ThePopupMenuBringsTheMainWindowToTheFront) {
  TestApp();
  QWidget window, other;
  VZelTrayIcon icon(&window);
  QMenu menu;
  icon.SetPopupMenu(&menu);
  window.show();
  other.show();
  other.activateWindow();
  const auto settle = [](const std::function<bool()>& Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Done() && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  settle([&] { return QApplication::activeWindow() == &other; });
  ASSERT_EQ(QApplication::activeWindow(), &other);
  const std::uint32_t now = os::GetTickCount();
  icon.Gestures().Mouse(TTrayMouse::RightDown, now);
  icon.Gestures().Mouse(TTrayMouse::RightUp, now);
  icon.Gestures().Deliver(vimNone, now + 100000);  // the double-click time is over
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
  settle([&] { return QApplication::activeWindow() == &window; });
  EXPECT_EQ(QApplication::activeWindow(), &window);
}

// ---- end of session ----

TEST(TrayIcon, TheEndOfTheSessionTakesTheIconAwayAndHaltsWhenAsked) {
  TestApp();
  for (bool halt : {false, true}) {
    SCOPED_TRACE(halt);
    QWidget window;
    VZelTrayIcon icon(&window);
    icon.HaltOnEndSession = halt;
    int halts = 0;
    icon.OnHalt = [&] { ++halts; };
    icon.SetVisible(true);
    // The session manager's question, then its quit (kept here from the application,
    // whose loops it would end).
    struct KeepQuit : QObject {
      bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Quit; }
    } keep;
    qApp->installEventFilter(&keep);
    EXPECT_TRUE(icon.QueryEndSession());
    EXPECT_TRUE(icon.Visible());
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    qApp->removeEventFilter(&keep);
    EXPECT_FALSE(icon.Visible());
    EXPECT_FALSE(icon.Shown());
    EXPECT_EQ(halts, halt ? 1 : 0);
    // Nothing reaches the desktop any more.
    icon.SetVisible(true);
    icon.BubbleText = {"late"};
    icon.ShowBubble();
    EXPECT_TRUE(icon.Balloons().empty());
    EXPECT_FALSE(icon.Shown());
  }
}

}  // namespace
