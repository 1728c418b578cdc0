// Wanted-versus-actual settings records of the modem. A record holds what the
// application wants and what the device last reported; a peripheral issues commands
// until the two agree. Every change of an actual value raises the record's OnChange,
// from which the modem raises its matching Changed event.
//
// OnChange fires synchronously from inside the setter, often in the middle of a walk
// over the peripherals: handlers may call back into the modem.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/component.h"
#include "base/types.h"

class VZelDECTModem;

// Boolean record.
class VZelRecordB {
 public:
  explicit VZelRecordB(TComponent* owner = nullptr) : owner_(owner) {}
  virtual ~VZelRecordB() = default;

  bool ActualKnown = false;
  bool ActualValue = false;
  bool WantedValid = false;
  bool WantedValue = false;
  std::function<void(VZelRecordB* Sender, Tristate Value)> OnChange;

  // TristateUnkn while not known, else TristateTrue / TristateFalse.
  Tristate GetActual() const;
  // False (and no event) when already known with that value; else stores, raises
  // OnChange and returns true.
  bool SetActual(bool value);
  // When known: unknown again and OnChange(TristateUnkn).
  void Forget();
  void SetActualTristate(Tristate t);
  // Nothing when a value is already wanted and equal; while the owner is loading
  // only WantedValue is stored; otherwise WantedValid := true as well.
  void SetWantedValue(bool value);
  void Assign(const VZelRecordB& source);
  TComponent* Owner() const { return owner_; }

 private:
  TComponent* owner_;
};

// Integer record holding only the device's value; Unknown means "not known".
class VZelRecordIRO {
 public:
  static constexpr std::int32_t kUnknown = -100;
  explicit VZelRecordIRO(TComponent* owner = nullptr) : owner_(owner) {}
  virtual ~VZelRecordIRO() = default;

  std::int32_t Actual = kUnknown;
  std::int32_t Unknown = kUnknown;
  std::function<void(VZelRecordIRO* Sender, std::int32_t Value)> OnChange;

  virtual bool IsKnown() const { return Actual != Unknown; }
  virtual std::int32_t GetActual() const { return Actual; }
  // When different: stores and raises OnChange.
  virtual void SetActual(std::int32_t value);
  void Forget() { SetActual(Unknown); }
  TComponent* Owner() const { return owner_; }

 private:
  TComponent* owner_;
};

// Integer record with a wanted value; -100 (Unknown) as wanted means "nothing wanted".
class VZelRecordI : public VZelRecordIRO {
 public:
  explicit VZelRecordI(TComponent* owner = nullptr) : VZelRecordIRO(owner) {}

  std::int32_t WantedValue() const { return wanted_; }
  // When different: a value other than the default and Unknown goes through Check
  // (which may change it) before it is stored.
  virtual void SetWantedValue(std::int32_t value);
  bool WantedValid() const { return wanted_ != Unknown; }
  void SetWantedValid(bool valid);
  std::int32_t DefaultWanted = 0;
  std::function<void(VZelRecordI* Sender, std::int32_t& Value)> Check;

 private:
  std::int32_t wanted_ = kUnknown;
};

// Whether the device answers. The presence test also keeps Ready (its state says
// the device is ready for commands) and HoldsBusy (it holds a busy level 'A').
class VZelDECTModemPerif_RecordPresent : public VZelRecordB {
 public:
  explicit VZelDECTModemPerif_RecordPresent(TComponent* owner = nullptr);
  bool Ready = false;
  bool HoldsBusy = false;
};

// Which of the modem's channels receives: 0 command lines, 1 data, 2 SMS "> "
// prompt, 3 OBEX, -100 not yet learned.
class VZelDECTModemPerif_RecordDataMode : public VZelRecordI {
 public:
  explicit VZelDECTModemPerif_RecordDataMode(TComponent* owner = nullptr);

  bool IsKnown() const override { return bypass_ || VZelRecordI::IsKnown(); }
  std::int32_t GetActual() const override { return bypass_ ? 1 : Actual; }
  void SetActual(std::int32_t value) override;

  // While true the record reads known with the value 1 and SetActual does nothing.
  bool Bypass() const { return bypass_; }
  void SetBypass(bool value);
  std::function<void(VZelDECTModemPerif_RecordDataMode* Sender)> OnBypassChange;

  // Serial configuration strings tried in turn to find the device (one per line, in
  // the channel's configuration-string form; "*" or an empty field matches anything).
  std::vector<std::string> CommConfigs;
  std::string CommConfigAdditional;

  // Copies the device's value (also one a bypass hides), the wanted and default
  // wanted values, Bypass and the serial configurations. OnChange fires as the
  // visible value changes; OnChange, OnBypassChange and Check stay the owner's.
  void Assign(const VZelDECTModemPerif_RecordDataMode& source);

 private:
  bool bypass_ = false;
};
