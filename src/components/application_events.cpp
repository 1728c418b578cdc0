/*
 * Keeps a list of live TApplicationEvents, calls each one's DoIdle when the event loop goes idle
 * and its DoHint when one application-wide event filter sees the mouse enter a widget with a tool
 * tip. Each TApplicationEvents joins the list when constructed and leaves it when destroyed, and
 * the first one built while an application exists installs the filter. A VZelApplicationEvents
 * takes over one component's OnIdle and OnHint and passes each event on to a handler per owner.
 * The title-button pair is built on first call and held in function-local statics.
 */
#include "components/application_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

#include "ui/qt_event_loop.h"

namespace components {

namespace {

// A function-local static, so the list exists before the first constructor uses it, whatever order
// static objects are built in.
std::vector<TApplicationEvents*>& AllEvents() {
  static std::vector<TApplicationEvents*> all;
  return all;
}

// Watches every widget of the application: swallows tool tips while hints are off and
// reports a hint becoming current when the mouse enters a widget that has one.
class THintWatcher : public QObject {
 public:
  bool eventFilter(QObject* Object, QEvent* Event) override {
    // Returning true consumes the tool tip event, so no tip shows while ShowHint is false. With
    // ShowHint true the event falls through to the final false.
    if (Event->type() == QEvent::ToolTip && !ApplicationHints().ShowHint) return true;
    if (Event->type() == QEvent::Enter && Object->isWidgetType() &&
        !static_cast<QWidget*>(Object)->toolTip().isEmpty()) {
      // A handler may free events components: walk a copy, skipping those gone.
      const std::vector<TApplicationEvents*> all = AllEvents();
      for (TApplicationEvents* e : all)
        if (std::find(AllEvents().begin(), AllEvents().end(), e) != AllEvents().end()) e->DoHint();
    }
    // Enter and every other event are passed on, so widgets still receive them.
    return false;
  }
};

void WatchHints() {
  static QObject* watcher = nullptr;
  // Only one watcher is installed. If no application exists yet, nothing happens, and the next
  // constructor tries again.
  if (watcher || !QCoreApplication::instance()) return;
  watcher = new THintWatcher;
  watcher->setParent(QCoreApplication::instance());  // goes with the application
  QCoreApplication::instance()->installEventFilter(watcher);
  // Resets the static when the application deletes the watcher, so a later call can install a new
  // one.
  QObject::connect(watcher, &QObject::destroyed, [] { watcher = nullptr; });
}

}  // namespace

TApplicationHints& ApplicationHints() {
  static TApplicationHints hints;
  return hints;
}

TApplicationEvents::TApplicationEvents(TComponent* Owner) : TComponent(Owner) {
  AllEvents().push_back(this);
  WatchHints();
  // The connection is kept so the destructor can cut it, because the lambda captures this.
  FIdle = ui::OnApplicationIdle(nullptr, [this] { DoIdle(); });
}

TApplicationEvents::~TApplicationEvents() {
  QObject::disconnect(FIdle);
  auto& all = AllEvents();
  // Erase-remove drops this object's entry and keeps the others in order.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TApplicationEvents::DoIdle() {
  // Done is handed to OnIdle, but its value afterwards is not used here.
  bool done = true;
  if (OnIdle) OnIdle(this, done);
}

void TApplicationEvents::DoHint() {
  if (OnHint) OnHint(this);
}

VZelApplicationEvents::VZelApplicationEvents(TComponent* Owner, TApplicationEvents* Events)
    : TComponent(Owner), FEvents(Events) {
  // These assignments replace any handlers already on Events, so the multicaster becomes the only
  // listener for both events.
  FEvents->OnIdle = [this](TComponent* Sender, bool& Done) { Idle(Sender, Done); };
  FEvents->OnHint = [this](TComponent* Sender) { Hint(Sender); };
}

VZelApplicationEvents::~VZelApplicationEvents() {
  NotifyDestroying();
  // Clearing the hooks keeps Events from calling into this object after it is freed.
  FEvents->OnIdle = nullptr;
  FEvents->OnHint = nullptr;
}

VZelApplicationEvents::TRecord& VZelApplicationEvents::RecordOf(TComponent* Owner) {
  // A linear search keeps at most one record per owner, so the idle and hint setters for one owner
  // fill the same record.
  for (TRecord& r : FRecords)
    if (r.Owner == Owner) return r;
  // A new record starts with both handlers empty, so the loops below skip the half that has not
  // been set.
  FRecords.push_back(TRecord{Owner, nullptr, nullptr});
  return FRecords.back();
}

void VZelApplicationEvents::SetIdleHandler(TComponent* Owner, TIdleEvent Handler) {
  RecordOf(Owner).Idle = std::move(Handler);
}

void VZelApplicationEvents::SetHintHandler(TComponent* Owner, TNotifyEvent Handler) {
  RecordOf(Owner).Hint = std::move(Handler);
}

// Last record first. A handler may remove records (its button freed from inside it):
// the index is checked against the current size at every step.
void VZelApplicationEvents::Idle(TComponent* Sender, bool& Done) {
  for (std::size_t i = FRecords.size(); i-- > 0;) {
    if (i >= FRecords.size()) continue;
    // The handler is copied so it stays alive even if the call removes or moves its record.
    const TIdleEvent handler = FRecords[i].Idle;
    if (handler) handler(Sender, Done);
  }
}

void VZelApplicationEvents::Hint(TComponent* Sender) {
  for (std::size_t i = FRecords.size(); i-- > 0;) {
    if (i >= FRecords.size()) continue;
    const TNotifyEvent handler = FRecords[i].Hint;
    if (handler) handler(Sender);
  }
}

void VZelApplicationEvents::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  for (std::size_t i = 0; i < FRecords.size(); ++i) {
    if (FRecords[i].Owner != AComponent) continue;
    // The last record is moved into the gap, so after a removal Idle and Hint no longer visit
    // records in registration order.
    FRecords[i] = std::move(FRecords.back());
    FRecords.pop_back();
    return;
  }
}

TApplicationEvents& TitleButtonAppEvents() {
  static TApplicationEvents* events = [] {
    auto* e = new TApplicationEvents(nullptr);
    e->SetName("ZelTitleButtonAppEvents");
    return e;
  }();
  return *events;
}

VZelApplicationEvents& TitleButtonZelAppEvents() {
  static VZelApplicationEvents* multicaster = [] {
    // Hooks the shared TApplicationEvents, which the call in the argument creates first if needed.
    auto* m = new VZelApplicationEvents(nullptr, &TitleButtonAppEvents());
    m->SetName("ZelTitleButtonZelAppEvents");
    return m;
  }();
  return *multicaster;
}

}  // namespace components
