// The notification-area icon: a picture from an image list (IconIndex), a hint, a
// popup menu, and mouse gestures that restore the application or open the menu.
//
// Gestures go through VZelTrayGestures, a small state machine fed with the gesture a
// mouse message stands for and with vimNone whenever nothing else happens: one
// gesture is held pending for the double-click time, so that the click of a double
// click does not act as well; a gesture that belongs to the pending one swallows it
// or is swallowed (see Deliver). It reads no clock and no window: tests drive it with
// their own ticks.
//
// VZelTrayIcon binds it to QSystemTrayIcon: Qt reports a left click, a double click,
// a context-menu request (the right button) and a middle click; each becomes the
// press and release the machine expects (a double click: its second press and its
// release), with the click, double-click, mouse-down and mouse-up events between the
// gestures as a mouse message of the icon orders them, and a timer feeds vimNone once
// the double-click time (from the style hints) has passed. The events go through
// virtual dispatchers (Click, DblClick, MouseMove, MouseDown, MouseUp, AnimationStep),
// which a descendant may override; a button's event carries that button in its shift
// state, with the left button while it is held. Where the desktop has no
// notification area (the offscreen platform, some window managers) the icon keeps its
// state and shows nothing; the main window is then never hidden, and the balloons it
// was asked for are only kept (Balloons). Qt tells nothing of the mouse moving over
// the icon, so the move event is never fed from Qt; entering and leaving are told
// from what it does tell: each activation is a mouse message of the icon and notes
// where the cursor is (OnMouseEnter, unless the mouse was already inside), and
// whenever the application goes idle the cursor is compared with that place (moved
// away while inside: OnMouseExit; back on it while outside: OnMouseEnter). The mouse
// passing over the icon without a click is not seen.
//
// The main window (the parent widget unless SetMainWindow says otherwise) is watched
// for minimising and restoring: OnMinimize, then with Hide its taskbar button goes
// (on X11 the window is marked to skip the taskbar and stays minimised; elsewhere it
// is hidden); restoring it in any way shows the button again and calls OnRestore.
// When the session ends the icon goes and nothing reaches the desktop any more; with
// HaltOnEndSession the main window is closed and the program ends.
#pragma once
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace ui {

enum VZelTrayIconMessage {
  vimClick,
  vimDoubleClick,
  vimMouseDown,
  vimMouseUp,
  vimLeftClickUp,
  vimLeftDoubleClick,
  vimRightClickUp,
  vimRightDoubleClick,
  vimNone,
};

enum VZelBubbleIcon { vbiNone, vbiInfo, vbiWarning, vbiError };

// The mouse messages of the icon, as the machine takes them.
enum class TTrayMouse { Move, LeftDown, LeftUp, LeftDouble, RightDown, RightUp, RightDouble, MiddleDown, MiddleUp,
                        MiddleDouble, ContextMenu, KeySelect };

// The keys and mouse buttons held at a mouse event.
struct TShiftState {
  Qt::KeyboardModifiers Keys;
  Qt::MouseButtons Buttons;
  bool operator==(const TShiftState&) const = default;
};

class VZelTrayGestures {
 public:
  VZelTrayIconMessage RestoreOn = vimDoubleClick;
  VZelTrayIconMessage PopupMenuOn = vimRightClickUp;
  VZelTrayIconMessage BubbleShowOn = vimLeftClickUp;
  std::uint32_t DoubleClickTime = 500;  // ms

  std::function<void()> OnRestore;
  std::function<void()> OnPopupMenu;
  std::function<void()> OnBubbleShow;
  // The menu asked for at once (a context-menu request, the keyboard); unset: OnPopupMenu.
  std::function<void()> OnContextMenu;
  // The icon's own events, each called where its mouse message orders it among the
  // gestures (a right release is no click event).
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void()> OnMouseMove;
  std::function<void(Qt::MouseButton Button)> OnMouseDown;
  std::function<void(Qt::MouseButton Button)> OnMouseUp;

  // One gesture (vimNone: nothing new happened) at tick Now.
  void Deliver(VZelTrayIconMessage Gesture, std::uint32_t Now);
  // A mouse message: its gestures in the order the icon reports them.
  void Mouse(TTrayMouse Message, std::uint32_t Now);
  VZelTrayIconMessage Pending() const { return pending_; }

 private:
  void Act(VZelTrayIconMessage Gesture);
  void MenuAtOnce();
  void Down(Qt::MouseButton Button);
  void Up(Qt::MouseButton Button);
  void Double();

  VZelTrayIconMessage pending_ = vimNone;
  std::uint32_t notedAt_ = 0;
};

class VZelTrayIcon : public QObject {
 public:
  explicit VZelTrayIcon(QObject* Parent = nullptr);
  ~VZelTrayIcon() override;

  VZelTrayGestures& Gestures() { return gestures_; }

  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  // Shown only when ShowHint and the text is not empty; at most 127 characters.
  QString Hint() const { return hint_; }
  void SetHint(const QString& Text);
  bool ShowHint = true;
  // The pictures; IconIndex copies one into the icon (outside the list, or an empty
  // picture: the application's icon).
  void SetIcons(std::vector<QIcon> Icons);
  int IconIndex() const { return iconIndex_; }
  void SetIconIndex(int Index);
  QIcon Icon() const { return icon_; }
  void SetPopupMenu(QMenu* Menu) { menu_ = Menu; }
  QMenu* PopupMenu() const { return menu_; }

  // ---- the balloon ----
  // Its lines (joined with one CR, at most 255 characters), title (at most 63), icon
  // and time-out in ms (not negative).
  QStringList BubbleText;
  QString BubbleTitle;
  VZelBubbleIcon BubbleIcon = vbiNone;
  int BubbleTimeout = 10000;
  QString BubbleTextJoined() const;
  // Shows the balloon, or takes it away; only while the icon is visible.
  void ShowBubble();
  void HideBubble();
  // What the icon asked the desktop to show, oldest first (a taken-away balloon has
  // an empty title and text).
  struct TBalloon {
    QString Title, Text;
    VZelBubbleIcon Icon;
    int Timeout;
  };
  const std::vector<TBalloon>& Balloons() const { return balloons_; }

  // ---- the main window ----
  void SetMainWindow(QWidget* Window);
  // Hide the taskbar button while the icon is visible and the main window minimised.
  bool Hide() const { return hide_; }
  void SetHide(bool Value);
  bool TaskbarButtonHidden() const { return taskbarHidden_; }
  // Restores the main window from the icon (also the RestoreOn gesture).
  void RestoreApplication();

  // ---- animation: IconIndex steps through the pictures ----
  bool Animate() const { return animate_; }
  // Takes only with pictures to step through.
  void SetAnimate(bool Value);
  int AnimateInterval() const { return animateInterval_; }
  void SetAnimateInterval(int Ms);

  // ---- end of session ----
  bool HaltOnEndSession = false;
  // The session manager's question whether the session may end: yes; the
  // application's quit that follows is then the session's end.
  bool QueryEndSession();
  // The session ends (the session manager's quit after its question): the icon goes
  // for good; with HaltOnEndSession the program ends (OnHalt, else the main window is
  // closed and every loop of the application ends).
  void EndSession();
  std::function<void()> OnHalt;

  // True when the desktop shows the icon.
  bool Shown() const;
  // Opens the popup menu at the cursor, the main window brought to the front first
  // (when it is shown and not minimised: activating a minimised window restores it
  // on X11).
  void OpenPopupMenu();

  // After the construction code set the properties: the picture of IconIndex is
  // taken when the list has it, else the animation is switched off; then the icon
  // goes to the desktop.
  void Loaded();

  // Events.
  std::function<void()> OnMinimize;
  std::function<void()> OnRestore;
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void(TShiftState Shift, QPoint At)> OnMouseMove;
  std::function<void(Qt::MouseButton Button, TShiftState Shift, QPoint At)> OnMouseDown;
  std::function<void(Qt::MouseButton Button, TShiftState Shift, QPoint At)> OnMouseUp;
  std::function<void()> OnAnimate;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseExit;
  // Whether the mouse counts as over the icon (see above).
  bool MouseInside() const { return inside_; }
  // The application goes idle: the cursor is compared with the place noted at the last
  // mouse message (called from the event loop; tests call it directly).
  void ApplicationIdle();

  // ---- virtual operations: a descendant overrides them ----
  // Qt's activation: feeds the machine (the icon's window procedure; public for tests).
  virtual void Activated(QSystemTrayIcon::ActivationReason Reason);
  // The event dispatchers, each firing its event when set.
  virtual void Click();
  virtual void DblClick();
  virtual void MouseMove(TShiftState Shift, QPoint At);
  virtual void MouseDown(Qt::MouseButton Button, TShiftState Shift, QPoint At);
  virtual void MouseUp(Qt::MouseButton Button, TShiftState Shift, QPoint At);
  // One step of the animation timer: the next picture, then OnAnimate.
  virtual void AnimationStep();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Update();
  void ArmIdle();
  void Balloon(bool Show);
  void HideTaskbarButton();
  void ShowTaskbarButton();
  void Minimized();
  TShiftState ShiftWith(Qt::MouseButton Button) const;
  // A mouse message of the icon: the cursor's place is noted. False when OnMouseEnter
  // freed the icon.
  bool NoteMouse();

  VZelTrayGestures gestures_;
  std::unique_ptr<QSystemTrayIcon> tray_;  // nil without a notification area
  QTimer* idle_;
  QTimer* animation_;
  bool visible_ = false;
  bool sessionEnding_ = false;  // the session manager asked
  bool ended_ = false;          // the session ended: nothing reaches the desktop
  QString hint_;
  std::vector<QIcon> icons_;
  int iconIndex_ = -1;
  QIcon icon_;
  QPointer<QMenu> menu_;
  std::vector<TBalloon> balloons_;
  bool balloonUp_ = false;  // a balloon was shown and not yet taken away
  QPointer<QWidget> mainWindow_;
  QPointer<QWidget> activeAtMinimize_;
  bool hide_ = false;
  bool taskbarHidden_ = false;
  bool windowHidden_ = false;  // hidden for want of a skip-taskbar state
  bool restoring_ = false;
  bool animate_ = false;
  int animateInterval_ = 1000;
  bool leftHeld_ = false;  // between the left button's press and release
  std::optional<QPoint> noted_;  // the cursor at the last mouse message
  bool inside_ = false;
};

}  // namespace ui
