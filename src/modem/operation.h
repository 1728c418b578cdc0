// The operation peripheral: the device's error reporting ("+CMEE"), its
// functionality level ("+CFUN", or "^SMSO" to switch a Siemens device off), its
// clock ("+CCLK": kept at a wanted offset from the computer's clock, or only read),
// its alarms ("+CALA", "+CALD") and its battery ("+CBC", "^SBC", "*EBCA").
//
// It also recognises a fixed device, one without GSM features: when the device
// rejects "+CMEE=?" and the options hold vzmpOpOp_detectFixed, every peripheral of the
// modem is asked to assume ready (the SIM counts as ready, the network as registered),
// and the record's FixedDevice flag says so to whoever asks (the network peripheral).
//
// Times are kept in whole milliseconds. Clock offsets compare the device's wall clock
// with the computer's local wall clock, so a device that keeps local time under a
// wrong zone suffix is not set again and again.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "modem/perif.h"

enum VZelModemPerifOperation_CMEEValue : std::int32_t {
  vzmpOperation_CMEEValue_Auto = -2,
  vzmpOperation_CMEEValue_Unknown = -1,
  vzmpOperation_CMEEValue0 = 0,
  vzmpOperation_CMEEValue1 = 1,
  vzmpOperation_CMEEValue2 = 2,
};

enum VZelModemPerifOperation_CFUNState : std::int32_t {
  vzmpOperation_CFUNState_Unknown = -1,
  vzmpOperation_CFUNStateOff = 0,
  vzmpOperation_CFUNStateOn = 1,
  vzmpOperation_CFUNStateSleep = 5,
};

enum VZelModemPerifRecord_OperationOptions : std::uint8_t {
  vzmpOpOp_detectFixed,
  vzmpOpOp_workCCLK,
  vzmpOpOp_workCALA,
  vzmpOpOp_workCFUN,
  vzmpOpOp_workBatt,
};

// A set of VZelModemPerifRecord_OperationOptions.
class VZelModemPerifRecord_OperationOptionsSet {
 public:
  constexpr VZelModemPerifRecord_OperationOptionsSet() = default;
  constexpr VZelModemPerifRecord_OperationOptionsSet(std::initializer_list<VZelModemPerifRecord_OperationOptions> l) {
    for (auto o : l) bits_ |= Bit(o);
  }
  constexpr bool Contains(VZelModemPerifRecord_OperationOptions o) const { return (bits_ & Bit(o)) != 0; }
  void Include(VZelModemPerifRecord_OperationOptions o) { bits_ |= Bit(o); }
  void Exclude(VZelModemPerifRecord_OperationOptions o) { bits_ &= static_cast<std::uint8_t>(~Bit(o)); }
  bool operator==(const VZelModemPerifRecord_OperationOptionsSet&) const = default;

 private:
  static constexpr std::uint8_t Bit(VZelModemPerifRecord_OperationOptions o) {
    return static_cast<std::uint8_t>(1u << o);
  }
  std::uint8_t bits_ = 0;
};

// The "none" value of times and offsets given in days.
inline constexpr double kOperationNoTime = -10000.0;

// One alarm slot of the device (index from 1).
class VZelModemPerif_Operation_Alarm {
 public:
  // Wanted: the time (kOperationNoTime = no alarm), the text, the days of the week
  // (1..7) as a text such as "1,3,5".
  TDateTime WantedTime = kOperationNoTime;
  std::string WantedText;
  std::string WantedDaysOfWeek() const;
  // Reads a range list ("1-3,5"); days outside 1..7 are ignored.
  void SetWantedDaysOfWeek(const std::string& days);
  bool WantedDay(int day) const { return day >= 1 && day <= 7 && days_[day - 1]; }

  // What the device holds.
  bool Known = false;  // read from the device
  bool Set = false;    // an alarm is set in this slot
  std::int64_t ActualWallMs = 0;  // local wall-clock time of the alarm, whole ms
  std::string ActualText;
  std::string ActualDays;
  std::uint8_t Kind = 1;  // 1 dated alarm, 2 weekly alarm

 private:
  std::array<bool, 7> days_{};
};

struct VZelModemPerif_Operation_Battery {
  // 0 unknown, 1 on battery, 2 battery connected but not powering, 3 no battery.
  std::int32_t Connection = 0;
  std::int32_t Level = -1;
  std::int32_t MaxLevel = -1;
  // "*EBCA" reporting: 0 off, 1 on; ReportTime the tick of the last report.
  std::int32_t EBCAState = 0;
  std::uint32_t ReportTime = 0;
};

class VZelModemPerifRecord_Operation {
 public:
  enum EventKind { evCFUN, evCCLK, evCALA, evBatt, evCMEE, evCount };

  VZelModemPerifRecord_Operation() = default;
  VZelModemPerifRecord_Operation(const VZelModemPerifRecord_Operation&) = delete;
  VZelModemPerifRecord_Operation& operator=(const VZelModemPerifRecord_Operation&) = delete;

  // ---- settings ----
  VZelModemPerifRecord_OperationOptionsSet Options{vzmpOpOp_workCCLK, vzmpOpOp_workCALA, vzmpOpOp_workCFUN,
                                                   vzmpOpOp_workBatt};
  VZelModemPerifOperation_CFUNState WantedCFUNState() const { return wantedCFUN_; }
  void SetWantedCFUNState(VZelModemPerifOperation_CFUNState v);
  // Wanted device clock minus computer clock in days; kOperationNoTime = only read it.
  double WantedCCLKofs = kOperationNoTime;
  VZelModemPerifOperation_CMEEValue WantedCMEEValue() const { return wantedCMEE_; }
  void SetWantedCMEEValue(VZelModemPerifOperation_CMEEValue v);
  std::uint32_t RepeatCCLK = 300000;
  std::uint32_t RepeatCBC = 120000;
  std::uint32_t RepeatEBCA = 120000;

  // ---- learned ----
  bool FixedDevice = false;
  VZelModemPerifOperation_CFUNState CFUNState = vzmpOperation_CFUNState_Unknown;
  // Device clock minus computer clock, whole milliseconds; empty while unknown.
  std::optional<std::int64_t> ClockOffsetMs;
  // The same in days, kOperationNoTime while unknown.
  double ClockOffset() const;
  VZelModemPerifOperation_CMEEValue CMEEValue = vzmpOperation_CMEEValue_Unknown;
  std::vector<std::unique_ptr<VZelModemPerif_Operation_Alarm>> Alarms;
  VZelModemPerif_Operation_Battery Battery;

  // Alarm i (1-based), created up to i when missing; nil for i < 1 or above 255.
  VZelModemPerif_Operation_Alarm* Alarm(int index);
  // Forgets everything learned; the wanted values stay.
  void Forget();
  // Copies the settings.
  void Assign(const VZelModemPerifRecord_Operation& source);

  // Event batching: inside an update a change only marks its event; the outermost
  // EndUpdate fires the marked ones in the order CFUN, CCLK, CALA, Batt, CMEE.
  void BeginUpdate() { ++updateDepth_; }
  void EndUpdate();
  void Changed(EventKind kind);
  std::function<void(EventKind kind)> OnChange;
  // Called when a wanted value changes (the peripheral recomputes what it works to).
  std::function<void()> OnWantedChange;

 private:
  VZelModemPerifOperation_CFUNState wantedCFUN_ = vzmpOperation_CFUNState_Unknown;
  VZelModemPerifOperation_CMEEValue wantedCMEE_ = vzmpOperation_CMEEValue_Unknown;
  int updateDepth_ = 0;
  std::array<bool, evCount> pending_{};
};

class VZelModemPerif_Operation : public VZelModemPerif {
 public:
  explicit VZelModemPerif_Operation(VZelDECTModem* modem);

  VZelModemPerifRecord_Operation& Record() { return *record_; }
  const VZelModemPerifRecord_Operation& Record() const { return *record_; }

  // The modem's events; Sender is the modem. CMEE carries the actual error mode.
  TNotifyEvent ChangedOperationCFUN;
  TNotifyEvent ChangedOperationCCLK;
  TNotifyEvent ChangedOperationCALA;
  TNotifyEvent ChangedOperationBatt;
  TNotifyIntegerEvent ChangedOperationCMEE;

  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override;
  bool IsReadyToGo() override;
  bool IsWaiting() override { return GetBusy() || phase_ != 0; }
  void Assign(const VZelDECTModemPerif* source) override;
  void IdentityChanged(const std::string& manufacturer, const std::string& model) override;

  std::uint8_t Phase() const { return phase_; }
  VZelModemPerifOperation_CFUNState EffectiveCFUN() const { return effCFUN_; }
  VZelModemPerifOperation_CMEEValue EffectiveCMEE() const { return effCMEE_; }
  // The zone suffix of the last "+CCLK: " answer ("+04", "" when none).
  const std::string& ClockZone() const { return zone_; }

  // Support states: 0 unknown, 1 supported, 2 rejected.
  enum Feature { fCFUN, fSMSO, fCCLK, fCALA, fCALD, fCBC, fSBC, fEBCA, fCMEE, fCount };
  std::uint8_t Support(Feature f) const { return support_.at(f); }
  std::uint8_t CMEESupport(int value) const { return cmeeSupport_.at(static_cast<std::size_t>(value)); }
  // Off, On, Sleep.
  std::uint8_t CFUNSupport(VZelModemPerifOperation_CFUNState s) const;

 private:
  void Recompute();
  void SetPhase(std::uint8_t p);
  void PollCMEE(std::uint32_t now);
  void PollCFUN(std::uint32_t now);
  void PollCCLK(std::uint32_t now);
  void PollCALA();
  void PollBattery(std::uint32_t now);
  bool Taken(const std::string& command) const;
  void AddAlarmCommand(const std::string& command);
  void Reject(std::uint32_t now);
  void Accept();
  void Information(std::uint32_t now, const std::string& line, bool& completed, bool& handled);
  std::uint8_t& CFUNSupportRef(std::int32_t value);
  // The computer's local wall clock now, in ms.
  static std::int64_t ComputerWallMs();

  std::unique_ptr<VZelModemPerifRecord_Operation> record_;
  std::uint8_t phase_ = 0;
  std::array<std::uint8_t, fCount> support_{};
  std::array<std::uint8_t, 3> cmeeSupport_{};
  std::array<std::uint8_t, 3> cfunSupport_{};  // Off, On, Sleep
  VZelModemPerifOperation_CFUNState effCFUN_ = vzmpOperation_CFUNState_Unknown;
  VZelModemPerifOperation_CMEEValue effCMEE_ = vzmpOperation_CMEEValue_Unknown;
  // The value or alarm index of the set command in flight.
  std::int32_t setValue_ = -1;
  std::int64_t setOffsetMs_ = 0;
  std::string zone_;
  std::optional<std::uint32_t> clockAnswer_, batteryAnswer_, ebcaCycle_;
  // The last answer to the battery's test command (asked again while it named no
  // level range).
  std::optional<std::uint32_t> batteryTest_;
  // When "+CFUN?" last answered without a known level: asked again only after a
  // pause, not on every poll.
  std::optional<std::uint32_t> cfunOddAnswer_;
  // "+CMEE?" answered without a usable value: a setting read, not asked again on this
  // connection.
  bool cmeeNoValue_ = false;
  // The alarm commands the device took (OK) on this connection: one it took but did
  // not honour (the slot reads back otherwise) is not sent again on this connection.
  std::vector<std::string> alarmCommandsTaken_;
  std::string alarmCommand_;  // the last alarm command queued
  std::vector<int> alarmsSeen_;
  std::int32_t alarmTextMax_ = -1;
  bool ebcaReported_ = false;
  bool shutdown_ = false;
};
