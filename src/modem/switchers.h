// Mode switchers: small character-level matchers that watch every character sent to
// and received from the device and recognise the moments when its mode changes
// (command lines, data, SMS prompt, OBEX). The modem feeds them every character of
// its channel in order, whatever the mode, runs PollTimer once per tick, and resets
// every switcher on ResetConnectionAll and on every data-mode change, which may
// happen from inside a switcher's own RecvChar or SentChar: a switcher reads its own
// state again after every call that may change the data mode.
//
// Matchers are not anchored to the start of a line: "+++" followed by any text that
// ends in "0\r\n" counts as the numeric OK, as the device may send it that way.
#pragma once
#include <cstdint>

#include "modem/data_mode.h"

class VZelDECTModem;
class VZelDECTModemTimeouts;

class VZelDECTModemModeSwitcher {
 public:
  explicit VZelDECTModemModeSwitcher(VZelDECTModemPerif_DataMode* dataModePerif)
      : DataModePerif(dataModePerif) {}
  virtual ~VZelDECTModemModeSwitcher() = default;
  VZelDECTModemModeSwitcher(const VZelDECTModemModeSwitcher&) = delete;
  VZelDECTModemModeSwitcher& operator=(const VZelDECTModemModeSwitcher&) = delete;

  virtual void Reset(std::uint32_t now) { SetExprPointer(0); }
  virtual void RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) {}
  virtual void SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) {}
  virtual void PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                         VZelDECTModemTimeouts& timeouts) {}
  // True when no exchange is in progress.
  virtual bool CanLeave() { return true; }

  std::int32_t ExprPointer() const { return exprPointer_; }
  // The matcher's state; a change is traced by switchers that name themselves.
  virtual void SetExprPointer(std::int32_t value) { exprPointer_ = value; }

  VZelDECTModem* Modem = nullptr;  // set when the modem appends the switcher
  std::uint32_t LastTime = 0;
  VZelDECTModemPerif_DataMode* DataModePerif;

 private:
  std::int32_t exprPointer_ = 0;
};

// "+++" sent with its guard times and answered by a final result: command mode.
class VZelDECTModemModeSwitcher_Plus3OKrn : public VZelDECTModemModeSwitcher {
 public:
  using VZelDECTModemModeSwitcher::VZelDECTModemModeSwitcher;
  void Reset(std::uint32_t now) override;
  void RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                 VZelDECTModemTimeouts& timeouts) override;
  bool CanLeave() override;
  void SetExprPointer(std::int32_t value) override;
};

// An "AT" command line sent by anybody and answered by a final result: command mode.
class VZelDECTModemModeSwitcher_UATXrOKrn : public VZelDECTModemModeSwitcher {
 public:
  using VZelDECTModemModeSwitcher::VZelDECTModemModeSwitcher;
  void RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                 VZelDECTModemTimeouts& timeouts) override;
  bool CanLeave() override;
};
