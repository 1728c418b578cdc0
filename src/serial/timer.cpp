/*
 * Keeps one loop timer running only while the component is enabled, has a positive interval and a
 * handler, and is neither loading nor being destroyed; every setter, Loaded and the destructor
 * call Update, which starts or stops that loop timer to match.
 */
#include "serial/timer.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  NotifyDestroying();
  // With no handler, Update stops the loop timer, whose callback captures this.
  onTimer_ = nullptr;
  Update();
}

void TTimer::SetInterval(std::uint32_t Value) {
  if (Value == interval_) return;
  interval_ = Value;
  if (id_ != 0) {  // a new interval starts counting now
    loop_->StopTimer(id_);
    id_ = 0;
  }
  Update();
}

void TTimer::SetEnabled(bool Value) {
  if (Value == enabled_) return;
  enabled_ = Value;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  onTimer_ = std::move(Value);
  Update();
}

void TTimer::Loaded() {
  TComponent::Loaded();
  Update();
}

void TTimer::Update() {
  bool want = enabled_ && interval_ > 0 && onTimer_ && !Loading() && !Destroying();
  if (want && id_ == 0) {
    loop_ = os::CurrentLoop();
    // With no current loop, id_ stays 0, so a later Update tries again.
    if (!loop_) return;
    id_ = loop_->StartTimer(interval_, [this] { Fire(); });
  } else if (!want && id_ != 0) {
    loop_->StopTimer(id_);
    id_ = 0;
  }
}

void TTimer::Fire() {
  TNotifyEvent handler = onTimer_;
  if (handler) os::RunGuarded([&] { handler(this); }, "TTimer.OnTimer");
}
