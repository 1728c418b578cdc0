#include "components/control_events.h"

#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QThread>
#include <QVariant>
#include <cstdint>
#include <deque>
#include <utility>

#include "platform/os/thread_stack.h"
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
  int Engaged = 0;   // handlers and context menus running, each may run a loop
  int EngagedLevel = 0;  // the loop level the outermost of them started at
  bool Posted = false;
  std::deque<TWaiting> Waiting;
  // No call of Qt's is under way.
  bool QtDone() const { return Calls == 0 && InsideQt == 0; }
  // Code that follows a handler's own steps, not a loop that a handler or a context
  // menu runs (Qt's nested loops count their level; what the loop delivers otherwise
  // comes through PostRun, which waits for every handler to end).
  bool OutsideLoops() const {
    return Engaged == 0 || QThread::currentThread()->loopLevel() <= EngagedLevel;
  }
};

TWaitingQueue& Queue() {
  static TWaitingQueue queue;
  return queue;
}

// In order, as long as no call of Qt's is under way and no loop of a handler's runs (a
// handler may start either).
void RunQueue() {
  TWaitingQueue& q = Queue();
  while (q.QtDone() && q.OutsideLoops() && !q.Waiting.empty()) {
    const TWaiting next = std::move(q.Waiting.front());
    q.Waiting.pop_front();
    const TQtRaisedHandlers::THandlerRun run;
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
        TWaitingQueue& q = Queue();
        q.Posted = false;
        // Delivered inside a handler's loop, the handler's end posts them again; inside a
        // call of Qt's, the call's end runs them.
        if (q.Engaged == 0) RunQueue();
      },
      Qt::QueuedConnection);
}

// Posts the run when nothing holds the queue back any more.
void PostIfFree() {
  const TWaitingQueue& q = Queue();
  if (q.QtDone() && q.Engaged == 0 && !q.Waiting.empty()) PostRun();
}

void Engage() {
  TWaitingQueue& q = Queue();
  if (q.Engaged++ == 0) q.EngagedLevel = QThread::currentThread()->loopLevel();
}

void Disengage() {
  --Queue().Engaged;
  PostIfFree();
}

}  // namespace

TQtRaisedHandlers::~TQtRaisedHandlers() { Drop(); }

void TQtRaisedHandlers::Drop() {
  std::erase_if(Queue().Waiting, [this](const TWaiting& W) { return W.Owner == FOwner; });
}

TQtRaisedHandlers::TInsideQt::TInsideQt(TQtRaisedHandlers&) { ++Queue().InsideQt; }

TQtRaisedHandlers::TInsideQt::~TInsideQt() {
  // Leaving the last override with no component's own call below: Qt's work is still
  // under way and nothing here learns when it is over, so the loop runs what waits.
  --Queue().InsideQt;
  PostIfFree();
}

TQtRaisedHandlers::THandlerRun::THandlerRun() { Engage(); }

TQtRaisedHandlers::THandlerRun::~THandlerRun() { Disengage(); }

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
  PostIfFree();  // held back by a handler's loop: its end runs them
  if (error) std::rethrow_exception(error);
  return !owner.isNull();
}

void TQtRaisedHandlers::Raise(int Kind, std::function<void()> Handler, const char* Where) {
  TWaitingQueue& q = Queue();
  if (Kind != 0 && !q.Waiting.empty() && q.Waiting.back().Owner == FOwner && q.Waiting.back().Kind == Kind) return;
  q.Waiting.push_back({FOwner, Kind, std::move(Handler), Where});
  PostIfFree();  // raised from no call at all: the loop runs it
}

bool TQtRaisedHandlers::RunWaiting() {
  const QPointer<QObject> owner(FOwner);
  RunQueue();
  return !owner.isNull();
}

bool TQtRaisedHandlers::Run(const std::function<void()>& Work, const char* Where) {
  const QPointer<QObject> owner(FOwner);
  RunQueue();
  if (!owner) return false;
  {
    const THandlerRun run;
    os::RunGuarded(Work, Where);
  }
  return !owner.isNull();
}

bool TQtRaisedHandlers::RunRaising(const std::function<void()>& Work) {
  const QPointer<QObject> owner(FOwner);
  RunQueue();
  if (!owner) return false;
  {
    const THandlerRun run;
    Work();
  }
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

void TQtRaisedHandlers::RightReleased() {
  // After the handlers of the press and the release: the menu Qt sent meanwhile (with
  // the press, or with the release where the platform opens menus then) goes to the
  // owner from the event loop, where no code of the owner's is under way.
  Raise(0,
        [this] {
          FRightDown = false;
          std::unique_ptr<QEvent> menu = std::move(FHeldMenu);
          if (!menu) return;
          const auto* held = static_cast<const QContextMenuEvent*>(menu.get());
          auto* again = new QContextMenuEvent(QContextMenuEvent::Mouse, held->pos(), held->globalPos(),
                                              held->modifiers());
          FReplayed = again;
          QCoreApplication::postEvent(FOwner, again);
        },
        "context menu");
}

bool TQtRaisedHandlers::ContextMenu(QEvent* Event, const std::function<bool()>& Deliver) {
  auto* menu = static_cast<QContextMenuEvent*>(Event);
  // The second press of a double click reaches the owner as the double click, after the
  // menu Qt sends with the press: the button held down tells that one.
  if (Event != FReplayed && menu->reason() == QContextMenuEvent::Mouse &&
      (FRightDown || (QGuiApplication::mouseButtons() & Qt::RightButton))) {
    FRightDown = true;
    FHeldMenu = std::make_unique<QContextMenuEvent>(QContextMenuEvent::Mouse, menu->pos(), menu->globalPos(),
                                                    menu->modifiers());
    Event->accept();
    return true;
  }
  if (Event == FReplayed) FReplayed = nullptr;
  const THandlerRun run;  // the menu's loop is no place for what waits
  return Deliver();
}

void ReleaseMenus(QWidget* Owner) {
  const QObjectList children = Owner->children();  // a copy: taking one out changes the list
  for (QObject* child : children) {
    auto* menu = qobject_cast<QMenu*>(child);
    if (!menu) continue;
    menu->close();
    menu->setParent(nullptr, menu->windowFlags());
    // Qt still reads a menu made with new once the slot of its item has returned: it goes
    // from the event loop instead (or first with the scope that holds it, if any).
    if (!os::OnThisThreadsStack(menu)) menu->deleteLater();
  }
}

}  // namespace components
