#include "components/control_events.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVariant>
#include <deque>
#include <utility>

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

namespace {

// The one queue of handlers waiting for Qt's work to be over, for every component.
struct TWaiting {
  const QObject* Owner;
  int Kind;
  std::function<void()> Handler;
  const char* Where;
};
struct TWaitingQueue {
  int Calls = 0;     // components' own calls into Qt under way
  int InsideQt = 0;  // event overrides that Qt is running
  bool Posted = false;
  std::deque<TWaiting> Waiting;
  bool Outside() const { return Calls == 0 && InsideQt == 0; }
};

TWaitingQueue& Queue() {
  static TWaitingQueue queue;
  return queue;
}

// In order, as long as no call of Qt's is under way (a handler may start one).
void RunQueue() {
  TWaitingQueue& q = Queue();
  while (q.Outside() && !q.Waiting.empty()) {
    const TWaiting next = std::move(q.Waiting.front());
    q.Waiting.pop_front();
    os::RunGuarded(next.Handler, next.Where);
  }
}

void PostRun() {
  TWaitingQueue& q = Queue();
  if (q.Posted) return;
  q.Posted = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        Queue().Posted = false;
        // Run from a loop inside a call of Qt's, the call's end runs them.
        RunQueue();
      },
      Qt::QueuedConnection);
}

}  // namespace

TQtRaisedHandlers::~TQtRaisedHandlers() {
  std::erase_if(Queue().Waiting, [this](const TWaiting& W) { return W.Owner == FOwner; });
}

TQtRaisedHandlers::TInsideQt::TInsideQt(TQtRaisedHandlers&) { ++Queue().InsideQt; }

TQtRaisedHandlers::TInsideQt::~TInsideQt() {
  // Leaving the last override with no component's own call below: Qt's work is still
  // under way and nothing here learns when it is over, so the loop runs what waits.
  TWaitingQueue& q = Queue();
  if (--q.InsideQt == 0 && q.Calls == 0 && !q.Waiting.empty()) PostRun();
}

bool TQtRaisedHandlers::Call(const std::function<void()>& QtCall) {
  const QPointer<QObject> owner(FOwner);
  TWaitingQueue& q = Queue();
  ++q.Calls;
  ++FCalls;
  std::exception_ptr error;
  try {
    QtCall();
  } catch (...) {
    error = std::current_exception();
  }
  --q.Calls;
  if (!owner) {  // freed by something other than its handlers
    if (error) std::rethrow_exception(error);
    return false;
  }
  // What the overrides caught inside the outermost call goes to its caller.
  if (--FCalls == 0) {
    std::exception_ptr caught = std::exchange(FError, nullptr);
    if (!error) error = caught;
  }
  RunQueue();
  if (error) std::rethrow_exception(error);
  return !owner.isNull();
}

void TQtRaisedHandlers::Raise(int Kind, std::function<void()> Handler, const char* Where) {
  TWaitingQueue& q = Queue();
  if (Kind != 0 && !q.Waiting.empty() && q.Waiting.back().Owner == FOwner && q.Waiting.back().Kind == Kind) return;
  q.Waiting.push_back({FOwner, Kind, std::move(Handler), Where});
  if (q.Outside()) PostRun();  // raised from no call at all: the loop runs it
}

bool TQtRaisedHandlers::RunWaiting() {
  const QPointer<QObject> owner(FOwner);
  RunQueue();
  return !owner.isNull();
}

void TQtRaisedHandlers::Catch(const std::function<void()>& Work, const char* Where) {
  try {
    Work();
  } catch (...) {
    if (FCalls > 0 && !FError) {
      FError = std::current_exception();
      return;
    }
    // Reported as the loop reports what its callbacks throw.
    os::RunGuarded([error = std::current_exception()] { std::rethrow_exception(error); }, Where);
  }
}

}  // namespace components
