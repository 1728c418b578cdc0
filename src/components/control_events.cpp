#include "components/control_events.h"

#include <QKeyEvent>
#include <QVariant>

#include "ui/colors.h"
#include "ui/ui_component.h"
#include "ui/window_proc.h"

namespace components {

TShiftState ShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons, bool Double) {
  TShiftState s = 0;
  if (Modifiers & Qt::ShiftModifier) s |= ssShift;
  if (Modifiers & Qt::AltModifier) s |= ssAlt;
  if (Modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (Buttons & Qt::LeftButton) s |= ssLeft;
  if (Buttons & Qt::RightButton) s |= ssRight;
  if (Buttons & Qt::MiddleButton) s |= ssMiddle;
  if (Double) s |= ssDouble;
  return s;
}

bool MouseButtonOf(Qt::MouseButton Button, TMouseButton& Result) {
  switch (Button) {
    case Qt::LeftButton: Result = mbLeft; return true;
    case Qt::RightButton: Result = mbRight; return true;
    case Qt::MiddleButton: Result = mbMiddle; return true;
    default: return false;
  }
}

std::uint16_t KeyCodeOf(const QKeyEvent* Event) { return static_cast<std::uint16_t>(ui::VirtualKey(Event->key())); }

TShiftState ShiftStateOf(const QKeyEvent* Event) { return ShiftState(Event->modifiers(), Qt::NoButton); }

char KeyCharOf(const QKeyEvent* Event) {
  const QString text = Event->text();
  if (text.size() != 1) return 0;
  const std::string bytes = ui::FromQ(text);
  return bytes.size() == 1 ? bytes[0] : 0;
}

TColor ParentColorOf(const QWidget* Parent) {
  if (!Parent) return ui::clBtnFace;
  if (const auto* component = dynamic_cast<const TParentProperties*>(Parent)) return component->Color();
  return ui::FromQColor(Parent->palette().color(Parent->backgroundRole()));
}

TColor ParentFontColorOf(const QWidget* Parent) {
  if (!Parent) return ui::clWindowText;
  if (const auto* component = dynamic_cast<const TParentProperties*>(Parent)) return component->FontColor();
  return ui::FromQColor(Parent->palette().color(Parent->foregroundRole()));
}

bool ShowHintOf(const QWidget* Parent) {
  for (const QWidget* w = Parent; w; w = w->parentWidget()) {
    if (const auto* component = dynamic_cast<const TParentProperties*>(w)) return component->ShowHint();
    const QVariant own = w->property("ShowHint");
    if (own.isValid()) return own.toBool();
  }
  return true;
}

TColor TInheritedProperties::Color() const {
  const QWidget* parent = FOwner->parentWidget();
  return FParentColor && parent ? ParentColorOf(parent) : FColor;
}

bool TInheritedProperties::SetColor(TColor Value) {
  if (Value == Color()) return false;
  FColor = Value;
  FParentColor = false;
  return true;
}

bool TInheritedProperties::SetParentColor(bool Value) {
  if (Value == FParentColor) return false;
  FColor = Color();
  FParentColor = Value;
  return true;
}

void TInheritedProperties::SetFont(const QFont& Value) {
  // Qt's font resolution: a font set on the widget with every attribute resolved is its
  // own; one with some left unresolved would still take those from the parent.
  QFont own = Value.resolve(FOwner->font());
  own.setResolveMask(QFont::AllPropertiesResolved);
  FFontColor = FontColor();
  FOwner->setFont(own);
}

TColor TInheritedProperties::FontColor() const {
  const QWidget* parent = FOwner->parentWidget();
  return ParentFont() && parent ? ParentFontColorOf(parent) : FFontColor;
}

void TInheritedProperties::SetFontColor(TColor Value) {
  if (ParentFont()) SetFont(FOwner->font());
  FFontColor = Value;
}

bool TInheritedProperties::SetParentFont(bool Value) {
  if (Value == ParentFont()) return false;
  if (Value)
    FOwner->setFont(QFont());  // nothing of its own: the parent's again
  else
    SetFont(FOwner->font());
  return true;
}

bool TInheritedProperties::ShowHint() const {
  return FParentShowHint ? ShowHintOf(FOwner->parentWidget()) : FShowHint;
}

void TInheritedProperties::SetShowHint(bool Value) {
  FShowHint = Value;
  FParentShowHint = false;
}

void TInheritedProperties::SetParentShowHint(bool Value) {
  if (Value == FParentShowHint) return;
  FShowHint = ShowHint();
  FParentShowHint = Value;
}

TQtRaisedHandlers::TInsideQt::~TInsideQt() {
  // Leaving the last override with nothing of the owner's own below: Qt's call is still
  // under way and nothing here learns when it is over, so the loop runs what waits.
  if (--FHandlers.FInsideQt == 0 && FHandlers.FCalls == 0 && !FHandlers.FWaiting.empty()) FHandlers.PostRun();
}

bool TQtRaisedHandlers::Call(const std::function<void()>& QtCall) {
  const QPointer<QObject> owner(FOwner);
  ++FCalls;
  QtCall();
  if (!owner) return false;  // freed by something other than its handlers
  --FCalls;
  return Outside() ? RunWaiting() : true;
}

void TQtRaisedHandlers::Raise(int Kind, std::function<void()> Handler, const char* Where) {
  if (!FWaiting.empty() && FWaiting.back().Kind == Kind) return;
  FWaiting.push_back({Kind, std::move(Handler), Where});
  if (Outside()) PostRun();  // raised from no call at all: the loop runs it
}

bool TQtRaisedHandlers::RunWaiting() {
  const QPointer<QObject> owner(FOwner);
  while (!FWaiting.empty()) {
    const TWaiting next = std::move(FWaiting.front());
    FWaiting.erase(FWaiting.begin());
    os::RunGuarded(next.Handler, next.Where);
    if (!owner) return false;
  }
  return true;
}

void TQtRaisedHandlers::PostRun() {
  if (FPosted) return;
  FPosted = true;
  // Posted to the owner: gone with it when a handler or anything else frees it first.
  QMetaObject::invokeMethod(
      FOwner,
      [this] {
        FPosted = false;
        // Run from a loop inside a call of Qt's on the widget, the call's end runs them.
        if (Outside()) RunWaiting();
      },
      Qt::QueuedConnection);
}

}  // namespace components
