// A window procedure put over a control's current one; the handler passes on what it
// does not answer through CallPrevious. Removing it puts the previous procedure back
// only while the control still carries this one: when someone subclassed the control
// after it, it stays in their chain and from then on only passes messages on, so no
// chain ever calls into a handler that is gone.
#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

#include "ui/window_proc.h"

namespace components {

class TWindowSubclass {
 public:
  TWindowSubclass() = default;
  ~TWindowSubclass() { Remove(true); }
  TWindowSubclass(const TWindowSubclass&) = delete;
  TWindowSubclass& operator=(const TWindowSubclass&) = delete;

  void Install(QWidget* Control, std::function<void(ui::TMessage&)> Handler) {
    Remove(true);
    FControl = Control;
    FState = std::make_shared<TState>();
    FState->Handler = std::move(Handler);
    FState->Previous = ui::GetWindowProc(Control);
    // The handler may remove this subclass while it runs (its owner freed from an
    // event): it runs from a copy, and the state lives until the call is over.
    FOwn = ui::TWndMethod([State = FState](ui::TMessage& Message) {
      const std::shared_ptr<TState> keep = State;
      if (const auto handler = keep->Handler)
        handler(Message);
      else
        keep->Previous(Message);
    });
    ui::SetWindowProc(Control, FOwn);
  }

  // The handler is called no more; with Restore, the previous procedure comes back when
  // the control still carries this one.
  void Remove(bool Restore) {
    if (!FState) return;
    FState->Handler = nullptr;
    if (Restore && FControl && ui::GetWindowProc(FControl) == FOwn) ui::SetWindowProc(FControl, FState->Previous);
    FState.reset();
    FOwn = ui::TWndMethod();
  }

  void CallPrevious(ui::TMessage& Message) const {
    if (FState) FState->Previous(Message);
  }

 private:
  struct TState {
    std::function<void(ui::TMessage&)> Handler;
    ui::TWndMethod Previous;
  };
  QPointer<QWidget> FControl;
  std::shared_ptr<TState> FState;
  ui::TWndMethod FOwn;
};

}  // namespace components
