// The application's events as a component (idle and hint), the hint settings of the
// application, and the multicaster that lets every title button share one such
// component.
//
// Idle: the event loop is about to wait for more events (the dispatcher's
// aboutToBlock). Hint: the mouse entered a widget that has a hint. ShowHint false
// keeps every tool tip of the program from showing.
#pragma once
#include <QMetaObject>
#include <functional>
#include <memory>
#include <vector>

#include "base/component.h"
#include "ui/colors.h"

class QObject;

namespace components {

// The application's hint settings the title buttons save, change and restore.
struct TApplicationHints {
  bool ShowHint = true;
  int HintPause = 500;       // ms the mouse rests before a hint shows
  int HintShortPause = 50;   // ms between hints of neighbouring controls
  TColor HintColor = ui::clInfoBk;
};
TApplicationHints& ApplicationHints();

using TIdleEvent = std::function<void(TComponent* Sender, bool& Done)>;
using TNotifyEvent = std::function<void(TComponent* Sender)>;

class TApplicationEvents : public TComponent {
 public:
  explicit TApplicationEvents(TComponent* Owner = nullptr);
  ~TApplicationEvents() override;

  TIdleEvent OnIdle;
  TNotifyEvent OnHint;

  // What the application does when it goes idle or a hint becomes current; tests call
  // them directly.
  void DoIdle();
  void DoHint();

 private:
  QMetaObject::Connection FIdle;
};

// One record per title button: its idle and its hint handler.
class VZelApplicationEvents : public TComponent {
 public:
  // Hooks Events' OnIdle and OnHint.
  VZelApplicationEvents(TComponent* Owner, TApplicationEvents* Events);
  ~VZelApplicationEvents() override;

  // Replaces Owner's handler or appends a record for Owner.
  void SetIdleHandler(TComponent* Owner, TIdleEvent Handler);
  void SetHintHandler(TComponent* Owner, TNotifyEvent Handler);
  int Count() const { return static_cast<int>(FRecords.size()); }
  TComponent* RecordOwner(int Index) const { return FRecords.at(static_cast<std::size_t>(Index)).Owner; }

  // A registered owner that goes away: the last record takes its place.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct TRecord {
    TComponent* Owner = nullptr;
    TIdleEvent Idle;
    TNotifyEvent Hint;
  };
  TRecord& RecordOf(TComponent* Owner);
  void Idle(TComponent* Sender, bool& Done);
  void Hint(TComponent* Sender);

  TApplicationEvents* FEvents;
  std::vector<TRecord> FRecords;
};

// The shared pair the title buttons use, created on the first call ("ZelTitleButtonAppEvents"
// and "ZelTitleButtonZelAppEvents"); they live until the program ends.
TApplicationEvents& TitleButtonAppEvents();
VZelApplicationEvents& TitleButtonZelAppEvents();

}  // namespace components
