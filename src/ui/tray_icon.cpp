/*
 * Turns Qt's tray-icon activations into a stream of mouse gestures and acts on the ones chosen for
 * restoring the application, opening the popup menu and showing the balloon. Activated notes the
 * mouse, then feeds VZelTrayGestures::Mouse, which delivers gestures one by one. Deliver holds the
 * latest gesture as pending so a double click can replace or swallow it, and an idle timer
 * re-delivers an empty gesture until the pending one acts. The icon also hides the main window's
 * taskbar button on minimize, shows balloons, steps an icon animation and reports mouse enter and
 * exit by comparing the cursor with its last noted place whenever the event loop goes idle. After
 * the session manager's question, the application's quit event ends the icon and, if asked, the
 * program.
 */
#include "ui/tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QMenu>
#include <QSessionManager>
#include <QStyleHints>
#include <QTimer>
#ifdef ZEL_WITH_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

#include "platform/os/event_loop.h"
#include "base/timing.h"
#include "platform/os/tick.h"
#include "ui/qt_event_loop.h"

namespace ui {

namespace {

// Whether a new gesture belongs to the pending one: -1 the pending one is dropped,
// 1 the new one is swallowed, 0 neither.
int Relation(VZelTrayIconMessage Pending, VZelTrayIconMessage New) {
  // True when New is one of the listed gestures.
  auto in = [New](std::initializer_list<VZelTrayIconMessage> l) {
    for (auto g : l)
      if (g == New) return true;
    return false;
  };
  // For example, a pending vimClick followed by vimDoubleClick gives -1, so the double click
  // replaces it; a pending vimDoubleClick followed by vimClick gives 1, so the click is swallowed.
  switch (Pending) {
    case vimClick: return in({vimDoubleClick, vimMouseDown}) ? -1 : 0;
    case vimDoubleClick: return in({vimClick, vimMouseUp, vimLeftClickUp, vimRightClickUp}) ? 1 : 0;
    case vimLeftClickUp: return in({vimDoubleClick, vimMouseDown, vimLeftDoubleClick}) ? -1 : 0;
    case vimLeftDoubleClick: return in({vimClick, vimMouseUp, vimLeftClickUp}) ? 1 : 0;
    case vimRightClickUp: return in({vimDoubleClick, vimMouseDown, vimRightDoubleClick}) ? -1 : 0;
    case vimRightDoubleClick: return in({vimClick, vimMouseUp, vimRightClickUp}) ? 1 : 0;
    default: return 0;
  }
}

}  // namespace

// Each setting is checked on its own, so a gesture chosen for several actions runs all of them:
// restore, then menu, then balloon.
void VZelTrayGestures::Act(VZelTrayIconMessage G) {
  if (G == vimNone) return;
  if (G == RestoreOn && OnRestore) OnRestore();
  if (G == PopupMenuOn && OnPopupMenu) OnPopupMenu();
  if (G == BubbleShowOn && OnBubbleShow) OnBubbleShow();
}

// A new gesture either replaces the pending one (-1), is swallowed while the pending one waits
// (1), or makes the pending one act now and becomes pending itself (0); vimNone is an idle tick
// and takes the swallow path.
void VZelTrayGestures::Deliver(VZelTrayIconMessage Gesture, std::uint32_t Now) {
  // Nothing pending and nothing new: the time noted stays as it was.
  if (Gesture == vimNone && pending_ == vimNone) return;
  const int rel = Gesture == vimNone ? 1 : Relation(pending_, Gesture);
  if (rel == -1) {
    pending_ = Gesture;
    notedAt_ = Now;
    return;
  }
  if (rel == 1) {
    // Nothing new: the pending gesture acts once the double-click time has passed.
    if (TimeoutElapsed(notedAt_, DoubleClickTime, Now)) {
      const VZelTrayIconMessage g = pending_;
      pending_ = vimNone;
      Act(g);
    }
    return;
  }
  // Every unswallowed gesture becomes pending, even one no action is chosen for; the state is set
  // before Act so a callback that delivers again sees it.
  const VZelTrayIconMessage g = pending_;
  pending_ = Gesture;
  notedAt_ = Now;
  Act(g);
}

// The context handler comes first; the popup fallback also hides the balloon, as wired in the
// icon's constructor.
void VZelTrayGestures::MenuAtOnce() {
  if (OnContextMenu)
    OnContextMenu();
  else if (OnPopupMenu)
    OnPopupMenu();
}

void VZelTrayGestures::Down(Qt::MouseButton Button) {
  if (OnMouseDown) OnMouseDown(Button);
}

void VZelTrayGestures::Up(Qt::MouseButton Button) {
  if (OnMouseUp) OnMouseUp(Button);
}

void VZelTrayGestures::Double() {
  if (OnDblClick) OnDblClick();
}

// One mouse event becomes an ordered series of gestures, and the order decides what Relation sees:
// after a left release, a pending vimDoubleClick swallows the click, the mouse up and the left
// click up in turn.
void VZelTrayGestures::Mouse(TTrayMouse M, std::uint32_t Now) {
  switch (M) {
    case TTrayMouse::Move:
      if (OnMouseMove) OnMouseMove();
      break;
    case TTrayMouse::LeftDown:
      Deliver(vimMouseDown, Now);
      Down(Qt::LeftButton);
      break;
    case TTrayMouse::LeftUp:
      Deliver(vimClick, Now);
      if (OnClick) OnClick();
      Deliver(vimMouseUp, Now);
      Up(Qt::LeftButton);
      Deliver(vimLeftClickUp, Now);
      break;
    case TTrayMouse::LeftDouble:
      Deliver(vimDoubleClick, Now);
      Double();
      Deliver(vimLeftDoubleClick, Now);
      break;
    case TTrayMouse::RightDown:
      Deliver(vimMouseDown, Now);
      Down(Qt::RightButton);
      break;
    case TTrayMouse::RightUp:
      Deliver(vimMouseUp, Now);
      Up(Qt::RightButton);
      Deliver(vimClick, Now);
      Deliver(vimRightClickUp, Now);
      break;
    case TTrayMouse::RightDouble:
      Deliver(vimDoubleClick, Now);
      Double();
      Deliver(vimRightDoubleClick, Now);
      break;
    case TTrayMouse::MiddleDown: Down(Qt::MiddleButton); break;
    case TTrayMouse::MiddleUp:
      Deliver(vimMouseUp, Now);
      Up(Qt::MiddleButton);
      break;
    case TTrayMouse::MiddleDouble:
      Deliver(vimDoubleClick, Now);
      Double();
      break;
    case TTrayMouse::ContextMenu:
      // Once a right release is pending, the menu is left to the gesture settings; it opens at
      // once only when no right release is pending, for instance when a pending double click
      // swallowed it.
      if (pending_ != vimRightClickUp) MenuAtOnce();
      break;
    case TTrayMouse::KeySelect: MenuAtOnce(); break;
  }
}

// ---- the Qt icon ----

namespace {

// Any other value shows no icon.
QSystemTrayIcon::MessageIcon QtBalloonIcon(VZelBubbleIcon I) {
  switch (I) {
    case vbiInfo: return QSystemTrayIcon::Information;
    case vbiWarning: return QSystemTrayIcon::Warning;
    case vbiError: return QSystemTrayIcon::Critical;
    default: return QSystemTrayIcon::NoIcon;
  }
}

// Marks a window to be left out of the taskbar (or back in) where the window manager
// keeps such a state (X11); false where the platform has none.
bool SetSkipTaskbar(QWidget& Window, bool Skip) {
#ifdef ZEL_WITH_XCB
  // Without an X11 connection the caller falls back to hiding the window.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  // Interns the atom, creating it if absent; a failed reply gives XCB_ATOM_NONE, and the reply is
  // freed either way.
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  const xcb_atom_t state = atom("_NET_WM_STATE"), skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return false;
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = static_cast<xcb_window_t>(Window.winId());
  e.type = state;
  e.data.data32[0] = Skip ? 1 : 0;  // add or remove
  e.data.data32[1] = skip;
  e.data.data32[3] = 1;  // from an application
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The state change goes as a client message to the root window with the substructure masks, so
  // the window manager receives and applies it.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
  return true;
#else
  (void)Window;
  (void)Skip;
  // With no such state the caller hides the whole window instead.
  return false;
#endif
}

}  // namespace

VZelTrayIcon::VZelTrayIcon(QObject* Parent)
    : QObject(Parent), idle_(new QTimer(this)), animation_(new QTimer(this)) {
  idle_->setSingleShot(true);
  // An idle tick delivers an empty gesture and re-arms while something is still pending, so the
  // pending gesture acts on the first tick after the double-click time.
  connect(idle_, &QTimer::timeout, this, [this] {
    os::RunGuarded([this] { gestures_.Deliver(vimNone, os::GetTickCount()); }, "tray icon");
    if (gestures_.Pending() != vimNone) ArmIdle();
  });
  animation_->setInterval(animateInterval_);
  connect(animation_, &QTimer::timeout, this, [this] { os::RunGuarded([this] { AnimationStep(); }, "tray icon"); });
  // At least 1 ms, even if the style hints give zero or less.
  gestures_.DoubleClickTime =
      static_cast<std::uint32_t>(std::max(1, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  gestures_.OnRestore = [this] { RestoreApplication(); };
  gestures_.OnPopupMenu = [this] {
    HideBubble();
    OpenPopupMenu();
  };
  gestures_.OnContextMenu = [this] { OpenPopupMenu(); };
  gestures_.OnBubbleShow = [this] {
    HideBubble();
    ShowBubble();
  };
  // Through the dispatchers, which a descendant may override.
  gestures_.OnClick = [this] { Click(); };
  gestures_.OnDblClick = [this] { DblClick(); };
  gestures_.OnMouseMove = [this] {
    // MouseMove is reached only while an OnMouseMove handler is set.
    if (OnMouseMove) MouseMove(ShiftWith(Qt::NoButton), QCursor::pos());
  };
  gestures_.OnMouseDown = [this](Qt::MouseButton B) {
    MouseDown(B, ShiftWith(B), QCursor::pos());
    // Set after MouseDown, whose state already includes B through ShiftWith.
    if (B == Qt::LeftButton) leftHeld_ = true;
  };
  gestures_.OnMouseUp = [this](Qt::MouseButton B) {
    MouseUp(B, ShiftWith(B), QCursor::pos());
    if (B == Qt::LeftButton) leftHeld_ = false;
  };
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // Without a system tray tray_ stays null: Update and Balloon then show nothing and Shown is
    // false.
    tray_ = std::make_unique<QSystemTrayIcon>();
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason R) { os::RunGuarded([&] { Activated(R); }, "tray icon"); });
  }
  // The idle connection goes with this object through its Context.
  OnApplicationIdle(this, [this] { os::RunGuarded([this] { ApplicationIdle(); }, "tray icon"); });
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { QueryEndSession(); });
  // The parent, if it is a widget, gives the main window through its top-level window.
  SetMainWindow(qobject_cast<QWidget*>(Parent));
}

VZelTrayIcon::~VZelTrayIcon() {
  if (sessionEnding_) qApp->removeEventFilter(this);
  if (mainWindow_) mainWindow_->removeEventFilter(this);
  if (tray_) tray_->hide();
}

bool VZelTrayIcon::Shown() const { return tray_ && tray_->isVisible(); }

void VZelTrayIcon::Loaded() {
  // An index outside the list stops the animation; SetIconIndex then falls back to the window
  // icon.
  if (iconIndex_ < 0 || iconIndex_ >= static_cast<int>(icons_.size())) SetAnimate(false);
  SetIconIndex(iconIndex_);
}

TShiftState VZelTrayIcon::ShiftWith(Qt::MouseButton Button) const {
  Qt::MouseButtons buttons = Button;
  if (leftHeld_) buttons |= Qt::LeftButton;
  return {QGuiApplication::queryKeyboardModifiers(), buttons};
}

// ---- the dispatchers ----

void VZelTrayIcon::Click() {
  if (OnClick) OnClick();
}

void VZelTrayIcon::DblClick() {
  if (OnDblClick) OnDblClick();
}

void VZelTrayIcon::MouseMove(TShiftState Shift, QPoint At) {
  if (OnMouseMove) OnMouseMove(Shift, At);
}

void VZelTrayIcon::MouseDown(Qt::MouseButton Button, TShiftState Shift, QPoint At) {
  if (OnMouseDown) OnMouseDown(Button, Shift, At);
}

void VZelTrayIcon::MouseUp(Qt::MouseButton Button, TShiftState Shift, QPoint At) {
  if (OnMouseUp) OnMouseUp(Button, Shift, At);
}

void VZelTrayIcon::SetVisible(bool Value) {
  visible_ = Value;
  // A hidden icon cannot keep a balloon, so the next hide request is not sent.
  if (!Value) balloonUp_ = false;
  Update();
}

void VZelTrayIcon::SetHint(const QString& Text) {
  hint_ = Text;
  Update();
}

void VZelTrayIcon::SetIcons(std::vector<QIcon> Icons) {
  icons_ = std::move(Icons);
  if (icons_.empty()) SetAnimate(false);
  SetIconIndex(iconIndex_);
}

void VZelTrayIcon::SetIconIndex(int Index) {
  iconIndex_ = Index;
  // The index is kept as given even when it picks the fallback, so the animation continues from
  // it.
  if (Index >= 0 && Index < static_cast<int>(icons_.size()) && !icons_[static_cast<std::size_t>(Index)].isNull())
    icon_ = icons_[static_cast<std::size_t>(Index)];
  else
    icon_ = QApplication::windowIcon();
  Update();
}

void VZelTrayIcon::Update() {
  // After the session's end the icon stays hidden, whatever is set.
  if (!tray_ || ended_) return;
  tray_->setIcon(icon_);
  tray_->setToolTip(ShowHint ? hint_.left(127) : QString());
  tray_->setVisible(visible_);
}

// ---- the balloon ----

QString VZelTrayIcon::BubbleTextJoined() const { return BubbleText.join(QChar('\r')).left(255); }

void VZelTrayIcon::ShowBubble() { Balloon(true); }

void VZelTrayIcon::HideBubble() { Balloon(false); }

void VZelTrayIcon::Balloon(bool Show) {
  if (!visible_ || ended_) return;
  // A negative timeout becomes 0; the hide request uses an empty title and text.
  TBalloon b{QString(), QString(), BubbleIcon, std::max(0, BubbleTimeout)};
  if (Show) {
    b.Title = BubbleTitle.left(63);
    b.Text = BubbleTextJoined();
    // A title is what carries the icon: an empty one with an icon is a blank.
    if (b.Title.isEmpty() && BubbleIcon != vbiNone) b.Title = " ";
  }
  const bool empty = b.Title.isEmpty() && b.Text.isEmpty();
  // Nothing to take away: the desktop is not bothered.
  if (empty && !balloonUp_) return;
  // Every request sent to the desktop is recorded in balloons_.
  balloons_.push_back(b);
  balloonUp_ = !empty;
  // The desktops' notifications break lines at LF where the balloon's text has CR.
  if (tray_) tray_->showMessage(b.Title, QString(b.Text).replace('\r', '\n'), QtBalloonIcon(b.Icon), b.Timeout);
}

// ---- the main window ----

void VZelTrayIcon::SetMainWindow(QWidget* Window) {
  if (mainWindow_) mainWindow_->removeEventFilter(this);
  mainWindow_ = Window ? Window->window() : nullptr;
  if (mainWindow_) mainWindow_->installEventFilter(this);
}

bool VZelTrayIcon::eventFilter(QObject* Watched, QEvent* Event) {
  // Only after QueryEndSession installed the application-wide filter does the application's quit
  // end the session.
  if (Watched == qApp && Event->type() == QEvent::Quit && sessionEnding_)
    os::RunGuarded([this] { EndSession(); }, "tray icon");
  if (Watched == mainWindow_ && Event->type() == QEvent::WindowStateChange) {
    const auto old = static_cast<QWindowStateChangeEvent*>(Event)->oldState();
    const bool now = mainWindow_->isMinimized();
    const bool before = (old & Qt::WindowMinimized) != 0;
    if (now && !before) {
      os::RunGuarded([this] { Minimized(); }, "tray icon");
    } else if (!now && before && !restoring_) {
      os::RunGuarded(
          [this] {
            ShowTaskbarButton();
            if (OnRestore) OnRestore();
          },
          "tray icon");
    }
  }
  // Events are only watched, never swallowed.
  return QObject::eventFilter(Watched, Event);
}

void VZelTrayIcon::Minimized() {
  // The window active now gets the focus back on restore.
  activeAtMinimize_ = QApplication::activeWindow();
  if (OnMinimize) OnMinimize();
  if (hide_) HideTaskbarButton();
}

void VZelTrayIcon::SetHide(bool Value) {
  hide_ = Value;
  if (!Value)
    ShowTaskbarButton();
  else if (mainWindow_ && mainWindow_->isMinimized())
    HideTaskbarButton();
}

void VZelTrayIcon::HideTaskbarButton() {
  // The flag is set even without a shown icon, so ShowTaskbarButton later just clears it.
  if (!visible_ || taskbarHidden_ || !mainWindow_) return;
  taskbarHidden_ = true;
  // Without a notification area nothing would bring the window back.
  if (!Shown()) return;
  // Where the taskbar state cannot be set, the window itself is hidden and windowHidden_ records
  // it for the way back.
  if (!SetSkipTaskbar(*mainWindow_, true)) {
    windowHidden_ = true;
    mainWindow_->hide();
  }
}

void VZelTrayIcon::ShowTaskbarButton() {
  if (!taskbarHidden_) return;
  taskbarHidden_ = false;
  if (!mainWindow_) return;
  if (windowHidden_) {
    windowHidden_ = false;
    // Shown minimized without taking the focus; the attribute is put back afterwards.
    const bool was = mainWindow_->testAttribute(Qt::WA_ShowWithoutActivating);
    mainWindow_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    mainWindow_->showMinimized();
    mainWindow_->setAttribute(Qt::WA_ShowWithoutActivating, was);
  } else if (Shown()) {
    SetSkipTaskbar(*mainWindow_, false);
  }
}

void VZelTrayIcon::RestoreApplication() {
  HideBubble();
  restoring_ = true;
  struct Leave {
    bool& flag;
    // Clears restoring_ on any way out of the function, an exception too.
    ~Leave() { flag = false; }
  } leave{restoring_};
  ShowTaskbarButton();
  if (mainWindow_) {
    if (mainWindow_->isMinimized() || mainWindow_->isHidden()) mainWindow_->showNormal();
    // The window that was active at minimize gets the focus if it is still visible, else the main
    // window.
    QWidget* w = activeAtMinimize_ && activeAtMinimize_->isVisible() ? activeAtMinimize_.data() : mainWindow_.data();
    w->raise();
    w->activateWindow();
  }
  activeAtMinimize_ = nullptr;
  // Cleared before OnRestore, so state changes the handler causes are handled as usual.
  restoring_ = false;
  if (OnRestore) OnRestore();
}

// ---- animation ----

void VZelTrayIcon::SetAnimate(bool Value) {
  // An empty icon list never animates.
  animate_ = Value && !icons_.empty();
  if (animate_)
    animation_->start();
  else
    animation_->stop();
}

void VZelTrayIcon::SetAnimateInterval(int Ms) {
  animateInterval_ = std::max(1, Ms);
  animation_->setInterval(animateInterval_);
}

void VZelTrayIcon::AnimationStep() {
  if (icons_.empty()) {
    SetAnimate(false);
    return;
  }
  const int next = iconIndex_ + 1;
  // Wraps to the first icon: with 3 icons, index 2 gives 3 and then 0; index -1 gives 0.
  SetIconIndex(next >= 0 && next < static_cast<int>(icons_.size()) ? next : 0);
  if (OnAnimate) OnAnimate();
}

// ---- end of session ----

bool VZelTrayIcon::QueryEndSession() {
  // The session manager sends the application the quit that ends its loops after its
  // question: that quit is the session's end. Only from the question on is every
  // event of the application looked at.
  if (!sessionEnding_) {
    sessionEnding_ = true;
    // Installed once, however often the question comes.
    qApp->installEventFilter(this);
  }
  // The icon never refuses the end of the session.
  return true;
}

void VZelTrayIcon::EndSession() {
  // Cleanup runs once, while a later quit still reaches the halt below.
  if (!ended_) {
    if (tray_) tray_->hide();
    visible_ = false;
    balloonUp_ = false;
    ended_ = true;
  }
  if (!HaltOnEndSession) return;
  // A halt handler replaces closing the window and exiting.
  if (OnHalt) {
    OnHalt();
    return;
  }
  if (mainWindow_) mainWindow_->close();
  // Ends every loop running, as the session's own quit does.
  QCoreApplication::exit(0);
}

void VZelTrayIcon::OpenPopupMenu() {
  if (!menu_) return;
  // Read before the main window is raised, so the menu opens where the user clicked.
  const QPoint at = QCursor::pos();
  // The menu belongs to the application: its main window comes to the front, so that
  // the menu takes the keyboard and goes when the user clicks elsewhere.
  if (mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized()) {
    mainWindow_->raise();
    mainWindow_->activateWindow();
  }
  menu_->popup(at);
}

// Starts or restarts the single-shot timer just after the double-click time: 400 ms gives a tick
// after 420 ms.
void VZelTrayIcon::ArmIdle() { idle_->start(static_cast<int>(gestures_.DoubleClickTime) + 20); }

// Returns false when the OnMouseEnter handler freed the icon, found through the QPointer.
bool VZelTrayIcon::NoteMouse() {
  noted_ = QCursor::pos();
  if (inside_) return true;
  inside_ = true;
  if (!OnMouseEnter) return true;
  const QPointer<VZelTrayIcon> alive(this);
  OnMouseEnter();
  return !alive.isNull();
}

void VZelTrayIcon::ApplicationIdle() {
  // Nothing to compare with before the first mouse message.
  if (!noted_) return;
  // The cursor counts as inside only while it stays exactly at the last place noted by a mouse
  // message, so any move reads as leaving.
  const bool there = QCursor::pos() == *noted_;
  if (there == inside_) return;
  // Marked first: the handler may free the icon.
  inside_ = there;
  if (there) {
    if (OnMouseEnter) OnMouseEnter();
  } else if (OnMouseExit) {
    OnMouseExit();
  }
}

void VZelTrayIcon::Activated(QSystemTrayIcon::ActivationReason Reason) {
  // Each of Qt's activations is a mouse message of the icon; the handler of the mouse
  // entering may free the icon.
  if (Reason != QSystemTrayIcon::Unknown && !NoteMouse()) return;
  // One tick for every gesture of this activation, so they share their moment.
  const std::uint32_t now = os::GetTickCount();
  switch (Reason) {
    case QSystemTrayIcon::Trigger:
      gestures_.Mouse(TTrayMouse::LeftDown, now);
      gestures_.Mouse(TTrayMouse::LeftUp, now);
      break;
    case QSystemTrayIcon::DoubleClick:
      // The second press of a double click, then its release.
      gestures_.Mouse(TTrayMouse::LeftDouble, now);
      gestures_.Mouse(TTrayMouse::LeftUp, now);
      break;
    case QSystemTrayIcon::Context:
      gestures_.Mouse(TTrayMouse::RightDown, now);
      gestures_.Mouse(TTrayMouse::RightUp, now);
      gestures_.Mouse(TTrayMouse::ContextMenu, now);
      break;
    case QSystemTrayIcon::MiddleClick:
      gestures_.Mouse(TTrayMouse::MiddleDown, now);
      gestures_.Mouse(TTrayMouse::MiddleUp, now);
      break;
    default: break;
  }
  // While a gesture waits, the idle timer is armed to let it act after the double-click time.
  if (gestures_.Pending() != vimNone) ArmIdle();
}

}  // namespace ui
