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
// sequence of callback codes the machine expects, and a timer feeds vimNone once the
// double-click time (from the style hints) has passed. Where the desktop has no
// notification area (the offscreen platform, some window managers) the icon keeps its
// state and shows nothing; the main window is then never hidden. Qt tells nothing of
// the mouse entering or leaving the icon, so there are no hover events.
#pragma once
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <memory>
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

// The mouse messages of the icon, as the machine takes them.
enum class TTrayMouse { LeftDown, LeftUp, LeftDouble, RightDown, RightUp, RightDouble, MiddleDown, MiddleUp,
                        MiddleDouble, ContextMenu, KeySelect };

class VZelTrayGestures {
 public:
  VZelTrayIconMessage RestoreOn = vimDoubleClick;
  VZelTrayIconMessage PopupMenuOn = vimRightClickUp;
  VZelTrayIconMessage BubbleShowOn = vimLeftClickUp;
  std::uint32_t DoubleClickTime = 500;  // ms

  std::function<void()> OnRestore;
  std::function<void()> OnPopupMenu;
  std::function<void()> OnBubbleShow;

  // One gesture (vimNone: nothing new happened) at tick Now.
  void Deliver(VZelTrayIconMessage Gesture, std::uint32_t Now);
  // A mouse message: its gestures in the order the icon reports them.
  void Mouse(TTrayMouse Message, std::uint32_t Now);
  VZelTrayIconMessage Pending() const { return pending_; }

 private:
  void Act(VZelTrayIconMessage Gesture);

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
  // The pictures; IconIndex copies one into the icon (outside the list: the
  // application's icon).
  void SetIcons(std::vector<QIcon> Icons);
  int IconIndex() const { return iconIndex_; }
  void SetIconIndex(int Index);
  QIcon Icon() const { return icon_; }
  void SetPopupMenu(QMenu* Menu) { menu_ = Menu; }
  QMenu* PopupMenu() const { return menu_; }

  // True when the desktop shows the icon.
  bool Shown() const;
  // Opens the popup menu at the cursor.
  void OpenPopupMenu();

  // Hooks for the application: restore the main window; the balloon.
  std::function<void()> OnRestore;

  // Feeds the machine as Qt's activation would (public for tests).
  void Activated(QSystemTrayIcon::ActivationReason Reason);

 private:
  void Update();
  void ArmIdle();

  VZelTrayGestures gestures_;
  std::unique_ptr<QSystemTrayIcon> tray_;  // nil without a notification area
  QTimer* idle_;
  bool visible_ = false;
  QString hint_;
  std::vector<QIcon> icons_;
  int iconIndex_ = -1;
  QIcon icon_;
  QPointer<QMenu> menu_;
};

}  // namespace ui
