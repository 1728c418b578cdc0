// Facility locks: the peripheral queues nothing of its own. It watches the "+CLCK"
// commands that others send through the modem (the terminal, an application), gives
// them the answer time they need and reports every "+CLCK: " status answer of a
// "+CLCK=" command through ChangedLocks. A query per class answers one line a class:
// every line is reported, once.
//
// The parameter list of a claimed "+CLCK=" holds the facility password: it is kept
// only to know which command is in flight and is never traced or logged.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "modem/perif.h"

class VZelDECTModem;

// The published record: only the change callback, which the peripheral sets.
class VZelModemPerifRecord_Locks {
 public:
  std::function<void(const std::string& status)> OnChange;
  // Nothing to copy: the callback is the peripheral's own.
  void Assign(const VZelModemPerifRecord_Locks&) {}
};

using TNotifyLocksEvent = std::function<void(VZelDECTModem* Sender, const std::string& Status)>;

class VZelModemPerif_Locks : public VZelModemPerif {
 public:
  // States: 0 idle, 1 "+CLCK=?" claimed, 2 "+CLCK=<parameters>" claimed, 3 "+CLCK?"
  // claimed, 4 a status answer received.
  explicit VZelModemPerif_Locks(VZelDECTModem* modem);

  VZelModemPerifRecord_Locks& Record() { return record_; }
  // The modem's ChangedLocks: the status (first token) of each "+CLCK: " answer.
  TNotifyLocksEvent ChangedLocks;

  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  // The command in flight, if any, ended without an answer: no longer waited for.
  void ResetConnection(std::uint32_t now) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override { text = "Locks"; }
  bool IsReadyToGo() override { return true; }
  bool IsWaiting() override { return GetBusy() || state_ != 0; }

  std::uint8_t State() const { return state_; }
  // 0 unknown, 2 the command was refused.
  std::uint8_t Capability() const { return capability_; }

 private:
  VZelModemPerifRecord_Locks record_;
  std::uint8_t state_ = 0;
  std::uint8_t capability_ = 0;
  std::string params_;  // holds the password: never traced
  bool shutdown_ = false;
};
