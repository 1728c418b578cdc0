#include "ui/tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyleHints>
#include <QTimer>

#include "platform/os/event_loop.h"
#include "base/timing.h"
#include "platform/os/tick.h"

namespace ui {

namespace {

// Whether a new gesture belongs to the pending one: -1 the pending one is dropped,
// 1 the new one is swallowed, 0 neither.
int Relation(VZelTrayIconMessage Pending, VZelTrayIconMessage New) {
  auto in = [New](std::initializer_list<VZelTrayIconMessage> l) {
    for (auto g : l)
      if (g == New) return true;
    return false;
  };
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

void VZelTrayGestures::Act(VZelTrayIconMessage G) {
  if (G == vimNone) return;
  if (G == RestoreOn && OnRestore) OnRestore();
  if (G == PopupMenuOn && OnPopupMenu) OnPopupMenu();
  if (G == BubbleShowOn && OnBubbleShow) OnBubbleShow();
}

void VZelTrayGestures::Deliver(VZelTrayIconMessage Gesture, std::uint32_t Now) {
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
  const VZelTrayIconMessage g = pending_;
  pending_ = Gesture;
  notedAt_ = Now;
  Act(g);
}

void VZelTrayGestures::Mouse(TTrayMouse M, std::uint32_t Now) {
  switch (M) {
    case TTrayMouse::LeftDown: Deliver(vimMouseDown, Now); break;
    case TTrayMouse::LeftUp:
      Deliver(vimClick, Now);
      Deliver(vimMouseUp, Now);
      Deliver(vimLeftClickUp, Now);
      break;
    case TTrayMouse::LeftDouble:
      Deliver(vimDoubleClick, Now);
      Deliver(vimLeftDoubleClick, Now);
      break;
    case TTrayMouse::RightDown: Deliver(vimMouseDown, Now); break;
    case TTrayMouse::RightUp:
      Deliver(vimMouseUp, Now);
      Deliver(vimClick, Now);
      Deliver(vimRightClickUp, Now);
      break;
    case TTrayMouse::RightDouble:
      Deliver(vimDoubleClick, Now);
      Deliver(vimRightDoubleClick, Now);
      break;
    case TTrayMouse::MiddleDown: break;
    case TTrayMouse::MiddleUp: Deliver(vimMouseUp, Now); break;
    case TTrayMouse::MiddleDouble: Deliver(vimDoubleClick, Now); break;
    case TTrayMouse::ContextMenu:
      if (pending_ != vimRightClickUp && OnPopupMenu) OnPopupMenu();
      break;
    case TTrayMouse::KeySelect:
      if (OnPopupMenu) OnPopupMenu();
      break;
  }
}

// ---- the Qt icon ----

VZelTrayIcon::VZelTrayIcon(QObject* Parent) : QObject(Parent), idle_(new QTimer(this)) {
  idle_->setSingleShot(true);
  connect(idle_, &QTimer::timeout, this, [this] {
    os::RunGuarded([this] { gestures_.Deliver(vimNone, os::GetTickCount()); }, "tray icon");
    if (gestures_.Pending() != vimNone) ArmIdle();
  });
  gestures_.DoubleClickTime = static_cast<std::uint32_t>(std::max(1, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  gestures_.OnRestore = [this] {
    if (OnRestore) OnRestore();
  };
  gestures_.OnPopupMenu = [this] { OpenPopupMenu(); };
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason R) { os::RunGuarded([&] { Activated(R); }, "tray icon"); });
  }
}

VZelTrayIcon::~VZelTrayIcon() {
  if (tray_) tray_->hide();
}

bool VZelTrayIcon::Shown() const { return tray_ && tray_->isVisible(); }

void VZelTrayIcon::SetVisible(bool Value) {
  visible_ = Value;
  Update();
}

void VZelTrayIcon::SetHint(const QString& Text) {
  hint_ = Text;
  Update();
}

void VZelTrayIcon::SetIcons(std::vector<QIcon> Icons) {
  icons_ = std::move(Icons);
  SetIconIndex(iconIndex_);
}

void VZelTrayIcon::SetIconIndex(int Index) {
  iconIndex_ = Index;
  if (Index >= 0 && Index < static_cast<int>(icons_.size()))
    icon_ = icons_[static_cast<std::size_t>(Index)];
  else
    icon_ = QApplication::windowIcon();
  Update();
}

void VZelTrayIcon::Update() {
  if (!tray_) return;
  tray_->setIcon(icon_);
  tray_->setToolTip(ShowHint ? hint_.left(127) : QString());
  tray_->setVisible(visible_);
}

void VZelTrayIcon::OpenPopupMenu() {
  if (!menu_) return;
  if (QWidget* w = QApplication::activeWindow()) w->raise();
  menu_->popup(QCursor::pos());
}

void VZelTrayIcon::ArmIdle() { idle_->start(static_cast<int>(gestures_.DoubleClickTime) + 20); }

void VZelTrayIcon::Activated(QSystemTrayIcon::ActivationReason Reason) {
  const std::uint32_t now = os::GetTickCount();
  switch (Reason) {
    case QSystemTrayIcon::Trigger:
      gestures_.Mouse(TTrayMouse::LeftDown, now);
      gestures_.Mouse(TTrayMouse::LeftUp, now);
      break;
    case QSystemTrayIcon::DoubleClick: gestures_.Mouse(TTrayMouse::LeftDouble, now); break;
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
  if (gestures_.Pending() != vimNone) ArmIdle();
}

}  // namespace ui
