// The SIM PIN peripheral: learns the card's state with "+CPIN?" and, when the card
// asks for a code, enters it: SIM PIN, PIN2, PUK (with a new PIN), PUK2 (with a new
// PIN2) or the phone-lock PIN. Codes come from the record's properties or from a small
// database keyed by the card's ICCID or the device's IMEI (identity peripheral).
//
// Protecting the card comes first:
// - only well-formed codes are ever sent: digits only, 4 to 8 for a PIN, 8 for a PUK;
//   anything else is refused and nothing goes out;
// - a code the card refused is remembered per kind and not sent again until the code
//   itself changes; the memory survives the modem's restarts (a device that keeps
//   resetting must not burn the card's attempts one restart at a time), and with a
//   RefusedCodes memory also the program's restarts: the card is then identified
//   (ICCID, else IMEI) before any code goes out;
// - codes never appear in a trace. The terminal feed shows the command lines as they
//   travel: whoever shows or logs them passes them through MaskSecretCodes first.
//
// - a card that was ready and asks for its PIN again has been powered up anew with
//   its device: the peripheral reports the device restarted. Every refused command
//   while the card counts as ready makes it ask "+CPIN?" again (at most every
//   kRecheckMs), since a restarted device refuses most commands until the PIN is in.
//
// States (VZelModemPerifCPINState): 0 unknown, 1 no card, 2 blocked, 3 SIM PIN,
// 4 SIM PIN2, 5 SIM PUK, 6 SIM PUK2, 7 phone-lock PIN, 8 ready.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/secret_mask.h"  // MaskSecretCodes, TSecretMasker
#include "base/string_list.h"
#include "base/types.h"
#include "modem/perif.h"

using VZelModemPerifCPINState = std::uint8_t;
enum : VZelModemPerifCPINState {
  vzmpCPIN_Unknown = 0,
  vzmpCPIN_NoCard = 1,
  vzmpCPIN_Blocked = 2,
  vzmpCPIN_SIMPIN = 3,
  vzmpCPIN_SIMPIN2 = 4,
  vzmpCPIN_SIMPUK = 5,
  vzmpCPIN_SIMPUK2 = 6,
  vzmpCPIN_PHSIMPIN = 7,
  vzmpCPIN_Ready = 8,
};

using TNotifyPINEvent = std::function<void(TObject* Sender, VZelModemPerifCPINState Value)>;

// Codes a card refused, remembered beyond one run of the program (the application
// keeps them in its settings store, never in clear). Card: "ICCID <digits>" or
// "IMEI <digits>"; kind: "PIN", "PIN2", "PUK", "PUK2", "PH-SIM PIN".
class VZelModemPerifCPIN_RefusedCodes {
 public:
  virtual ~VZelModemPerifCPIN_RefusedCodes() = default;
  virtual bool WasRefused(const std::string& card, const std::string& kind, const std::string& code) = 0;
  virtual void Refused(const std::string& card, const std::string& kind, const std::string& code) = 0;
  // The card took a code of this kind: whatever was refused before is forgotten.
  virtual void Accepted(const std::string& card, const std::string& kind) = 0;
};

class VZelModemPerif_CPIN;
// before false: the card has just refused the code; true: the code is not sent
// because this card refused it in an earlier run (once per run and kind).
using TCPINRefusedEvent = std::function<void(VZelModemPerif_CPIN* Sender, const std::string& kind, bool before)>;

// The line format comments the code database always starts with.
inline constexpr const char* kCPINDatabaseComment1 = "; Line format 1: ICCID=pin,pin2,puk,puk2";
inline constexpr const char* kCPINDatabaseComment2 = "; Line format 2: IMEI=ph-pin";

class VZelModemPerifRecord_CPIN {
 public:
  VZelModemPerifRecord_CPIN() = default;
  VZelModemPerifRecord_CPIN(const VZelModemPerifRecord_CPIN&) = delete;
  VZelModemPerifRecord_CPIN& operator=(const VZelModemPerifRecord_CPIN&) = delete;

  // Codes set here override the database. Setting one fires nothing: the next poll
  // uses it.
  const std::string& PIN() const { return pin_; }
  const std::string& PIN2() const { return pin2_; }
  const std::string& PUK() const { return puk_; }
  const std::string& PUK2() const { return puk2_; }
  const std::string& PHPIN() const { return phpin_; }
  void SetPIN(const std::string& v) { pin_ = v; }
  void SetPIN2(const std::string& v) { pin2_ = v; }
  void SetPUK(const std::string& v) { puk_ = v; }
  void SetPUK2(const std::string& v) { puk2_ = v; }
  void SetPHPIN(const std::string& v) { phpin_ = v; }

  // Code lines "ICCID=pin,pin2,puk,puk2" and "IMEI=ph-pin"; lines starting with ';'
  // are comments. Created on first use; the two format comments are kept on top.
  TStringList& Database();
  void SetDatabase(const TStringList& lines);

  VZelModemPerifCPINState State() const { return state_; }
  // Stores a different state and fires OnChange.
  void SetState(VZelModemPerifCPINState s);
  // Back to 0 without an event.
  void ClearState() { state_ = vzmpCPIN_Unknown; }
  std::function<void(VZelModemPerifRecord_CPIN* Sender, VZelModemPerifCPINState Value)> OnChange;

  // Copies the codes and the database.
  void Assign(const VZelModemPerifRecord_CPIN& source);

 private:
  void EnsureComments();

  std::string pin_, pin2_, puk_, puk2_, phpin_;
  std::unique_ptr<TStringList> database_;
  VZelModemPerifCPINState state_ = vzmpCPIN_Unknown;
};

class VZelModemPerif_CPIN : public VZelModemPerif {
 public:
  // Phases: 0 idle; 1 "+CPIN?"; 2 "+CPIN2?"; 3 "+CPIN=" with codes; 4 "+CPIN2=" with
  // codes; 5 "+CPIN=?"; 6 "+CPIN2=?"; 7 answer received.
  explicit VZelModemPerif_CPIN(VZelDECTModem* modem);

  VZelModemPerifRecord_CPIN& Record() { return *record_; }
  const VZelModemPerifRecord_CPIN& Record() const { return *record_; }
  VZelModemPerifCPINState State() const { return record_->State(); }
  // The modem's ChangedCPIN event: Sender is the modem; fires on every state change.
  TNotifyPINEvent ChangedCPIN;
  TCPINRefusedEvent OnCodeRefused;
  // The memory of refused codes across runs (not owned; nil: this run only).
  VZelModemPerifCPIN_RefusedCodes* RefusedCodes = nullptr;
  // How long a code waits for the card's identity before it is checked against
  // RefusedCodes with whatever is known; the least time between two "+CPIN?" asked
  // again after refusals.
  static constexpr std::uint32_t kIdentityWaitMs = 15000;
  static constexpr std::uint32_t kRecheckMs = 15000;

  void AssumeReady(std::uint32_t now, int x) override;
  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override;
  // A device that answers "+CPIN?" without the state is taken at its word that nothing
  // is in the way: the others go on while the state is asked again now and then.
  bool IsReadyToGo() override { return State() == vzmpCPIN_Ready || (State() == vzmpCPIN_Unknown && noValue_); }
  bool IsWaiting() override { return GetBusy() || phase_ != 0; }
  void Assign(const VZelDECTModemPerif* source) override;

  // The code for a kind: the explicit property when set, else item `index` of the
  // database line of the card's ICCID (byICCID) or the device's IMEI.
  std::string GetCode(const std::string& explicitCode, int index, bool byICCID);

  std::uint8_t Phase() const { return phase_; }
  std::uint32_t Stamp() const { return stamp_; }

 private:
  enum Kind { kPIN, kPIN2, kPUK, kPUK2, kPHPIN, kKinds };
  // Queues an entry when the code is usable; false when there is nothing to send
  // (true also while the card's identity is awaited).
  bool Enter(std::uint32_t now, const char* command, Kind kind, const std::string& code, const std::string& newPin);
  void Remember(Kind kind, const std::string& code);
  // The kind of the entry in flight (phase 3 or 4), by its codes and the card's state.
  Kind EntryKind() const;
  // The entry in flight ended without the card's verdict.
  void EntryUnconfirmed();
  void Forgive(Kind kind, const std::string& code);
  // The card's key for RefusedCodes; settled false while it is still worth waiting.
  std::string CardKey(std::uint32_t now, bool& settled);

  std::unique_ptr<VZelModemPerifRecord_CPIN> record_;
  std::uint8_t phase_ = 0;
  std::string code1_, code2_;  // the codes of the entry in flight
  std::uint32_t stamp_ = 0;
  std::string rejected_[kKinds];
  std::string entryCard_;       // the card the entry in flight was checked for
  std::uint32_t codeAskedAt_ = 0;  // when the card began to ask for a code
  // The last code of each kind entered without a verdict (no answer, or an answer
  // that was neither OK nor a refusal) and how often: entered once more after a fresh
  // state, then not again while the card asks for it; forgotten once the card is
  // ready or takes it. Kept across connections and restarts like a refusal.
  std::string doubtful_[kKinds];
  std::uint8_t doubts_[kKinds] = {};
  // Codes the device took (OK) on this connection: a card that asks for one again
  // without becoming ready does not get it again on this connection.
  std::string taken_[kKinds];
  bool heldBack_[kKinds] = {};  // said in the trace that the code is held back
  bool assumedReady_ = false;   // ready by AssumeReady, not by the card's word
  bool awaitReport_ = false;    // an entry went out: no other before a fresh state
  bool reportWanted_ = false;   // the state is asked at the next chance
  bool recheck_ = false;
  bool noValue_ = false;  // the last "+CPIN?" was answered without a state
  std::uint32_t recheckAt_ = 0;
  bool shutdown_ = false;
};

// A PIN (also PIN2 and the phone-lock PIN) is 4 to 8 digits, a PUK 8 digits.
bool CPINCodeValid(std::string_view code, bool puk);

