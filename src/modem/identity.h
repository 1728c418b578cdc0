// The identity peripheral: learns who the device is (manufacturer, model, firmware
// revision, IMEI), the SIM's IMSI and the card's ICCID, with the GSM 07.07 commands
// and their vendor fallbacks. Every manufacturer or model answer is broadcast to the
// GSM peripherals (VZelModemPerif::IdentityChanged), which switch their vendor quirks
// from it; the SIM PIN peripheral keys its code database by the ICCID and IMEI.
//
// Answers to the identity commands carry no reliable prefix, so the peripheral takes
// the first information line of its claimed command as the value and releases the
// claim at once: the next command of a joined line is then claimed for the next line.
// A line that is plainly another command's answer or an unsolicited report ("+CREG: 1",
// "+CMTI: ...") is never taken as a value. A command the device answers without a
// usable value (a bare OK, or a text line such as "SIM FAILURE" or "+CCID: " followed
// by ERROR or "+CME ERROR") is not asked again in that connection, and its fallback
// form goes once: with one command a line, asking it at every poll would keep the
// line from every other peripheral. A re-read of the IMSI or ICCID waits for the SIM
// state without holding the line, so that the SIM PIN peripheral can learn it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/types.h"
#include "modem/perif.h"

class VZelDECTModem;

// The identity record: what the device said it is. Every setter stores only a
// differing value and then fires OnChange; the re-read flags hold one busy level of
// the owner modem each (tags 'E' IMEI, 'S' IMSI, 'I' ICCID) while set.
class VZelModemPerifRecord_Identity {
 public:
  explicit VZelModemPerifRecord_Identity(VZelDECTModem* owner) : owner_(owner) {}
  ~VZelModemPerifRecord_Identity();
  VZelModemPerifRecord_Identity(const VZelModemPerifRecord_Identity&) = delete;
  VZelModemPerifRecord_Identity& operator=(const VZelModemPerifRecord_Identity&) = delete;

  // False stops the peripheral altogether (it then counts as ready).
  bool Enabled = true;
  std::function<void(VZelModemPerifRecord_Identity* Sender)> OnChange;

  const std::string& Revision() const { return revision_; }
  const std::string& Manufacturer() const { return manufacturer_; }
  const std::string& Model() const { return model_; }
  const std::string& IMEI() const { return imei_; }
  const std::string& IMSI() const { return imsi_; }
  const std::string& CCID() const { return ccid_; }
  void SetRevision(const std::string& v);
  void SetManufacturer(const std::string& v);
  void SetModel(const std::string& v);
  // These three say whether the value changed.
  bool SetIMEI(const std::string& v);
  bool SetIMSI(const std::string& v);
  bool SetCCID(const std::string& v);

  bool ReReadIMEI() const { return reReadIMEI_; }
  bool ReReadIMSI() const { return reReadIMSI_; }
  bool ReReadCCID() const { return reReadCCID_; }
  void SetReReadIMEI(bool v) { SetFlag(reReadIMEI_, v, 'E'); }
  void SetReReadIMSI(bool v) { SetFlag(reReadIMSI_, v, 'S'); }
  void SetReReadCCID(bool v) { SetFlag(reReadCCID_, v, 'I'); }
  // Asks for the IMEI again; ChangedIdentity fires when the answer arrives, also
  // when the value is the same.
  void RequestIMEI() { SetReReadIMEI(true); }

  void Changed();
  // Copies Enabled only: the learned values belong to the device.
  void Assign(const VZelModemPerifRecord_Identity& source) { Enabled = source.Enabled; }
  // The modem is going away: the flags no longer hold busy levels of it.
  void DetachOwner() { owner_ = nullptr; }

 private:
  bool SetText(std::string& field, const std::string& v);
  void SetFlag(bool& flag, bool v, char tag);

  VZelDECTModem* owner_;
  std::string revision_, manufacturer_, model_, imei_, imsi_, ccid_;
  bool reReadIMEI_ = false, reReadIMSI_ = false, reReadCCID_ = false;
};

class VZelModemPerif_Identity : public VZelModemPerif {
 public:
  // Phases: 0 idle, 1..12 the command in flight (see kCommands in identity.cpp),
  // 13 its answer line has arrived and the final result is awaited.
  static constexpr std::uint8_t kCommandCount = 12;
  static constexpr std::uint8_t kPhaseAnswered = 13;

  explicit VZelModemPerif_Identity(VZelDECTModem* modem);
  ~VZelModemPerif_Identity() override;

  VZelModemPerifRecord_Identity& Record() { return *record_; }
  // The modem's ChangedIdentity event: Sender is the modem.
  TNotifyEvent ChangedIdentity;

  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override;
  bool IsReadyToGo() override;
  bool IsWaiting() override;
  void Assign(const VZelDECTModemPerif* source) override;
  void IdentityChanged(const std::string& manufacturer, const std::string& model) override;

  // The card as the SIM PIN peripheral keys what it remembers: "ICCID <id>", else
  // "IMEI <id>" once every ICCID command was refused; "" while neither is known.
  // settled: nothing better will come (a value found, or every command refused).
  std::string CardIdentity(bool& settled) const;

  std::uint8_t Phase() const { return phase_; }
  // 0 not yet known, 1 answered with a value, 2 rejected (not asked again until Reset);
  // index 1..12.
  std::uint8_t Support(std::uint8_t command) const { return support_.at(command); }
  bool ExclusiveFlag() const { return exclusive_; }

 private:
  void SetPhase(std::uint8_t p);
  // Neither rejected nor answered without a value in this connection.
  bool Askable(std::uint8_t command) const;
  // The SIM is ready (the IMSI can be asked); a card is present (the ICCID can be).
  bool SimReady() const;
  bool CardPresent() const;
  // Queues the first of two command forms that is askable; false when neither is.
  bool AskFirst(std::uint8_t a, std::uint8_t b, bool exclusive);
  // Reads the answer line; its value is held until the final result.
  void StoreAnswer(std::uint32_t now, const std::string& trimmed);
  // The command ended OK: its value is stored.
  void Store(std::uint8_t cmd, const std::string& value);

  std::unique_ptr<VZelModemPerifRecord_Identity> record_;
  std::uint8_t phase_ = 0;
  std::array<std::uint8_t, kCommandCount + 1> support_{};
  // Answered without a usable value in this connection; index 1..12.
  std::array<bool, kCommandCount + 1> empty_{};
  // The command whose answer line gave no value, until its final result.
  std::uint8_t noValue_ = 0;
  // The command whose answer line gave a value, and the value, until its final result.
  std::uint8_t heldCmd_ = 0;
  std::string held_;
  bool exclusive_ = false;
  bool shutdown_ = false;
};
