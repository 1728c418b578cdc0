// A component timer on the core event loop: while Enabled, with an Interval above 0
// and an OnTimer handler, it fires OnTimer every Interval ms on the loop's thread.
// It runs on the loop that was current when it was (re)started; the distributor
// tree's 20 ms tick is driven by one of these.
#pragma once
#include <cstdint>

#include "base/component.h"
#include "base/types.h"
#include "platform/os/event_loop.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner = nullptr);
  ~TTimer() override;

  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t Value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  void SetOnTimer(TNotifyEvent Value);

  // Whether the loop timer is running now.
  bool Running() const { return id_ != 0; }

  void Loaded() override;

 private:
  void Update();
  void Fire();

  std::uint32_t interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent onTimer_;
  os::EventLoop* loop_ = nullptr;
  os::TimerId id_ = 0;
};
