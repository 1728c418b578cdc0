// Calls: the call mode switcher and the calls peripheral.
//
// VZelModemModeSwitcher_ATXCONNECT watches the characters sent to and received from
// the device: after a dial ("ATD...") or answer ("ATA") command line it recognises
// "CONNECT" and puts the data-mode record in data; the lines that end a call ("NO
// CARRIER", "NO DIALTONE", "NO ANSWER", "BUSY") bring it back to the command lines
// (in command mode they only make the record signal, so the engine re-routes).
//
// VZelModemPerif_Calls keeps the list of call records in the Calls record: it dials,
// answers, holds and hangs up calls as their wanted states ask, sets ring and
// caller-identification reporting and lists the calls while any exist. Wanted states
// between calls: a held call that is to be active beside an active call that is to stay
// active joins it (+CHLD=3); an active call to hang up while another waits or is held
// for answering releases the active calls and takes the other (+CHLD=1); an active and
// a held call that are both to be finished (wanted state 0) are transferred to each
// other (+CHLD=4). After every call-control command the calls are listed again before
// anything else is asked of them; a command the device refuses three times for the
// same call is given up (the call's wanted state cleared, the refusal traced).
//
// A call that was set up and is then reported idle has ended: it is finished, never
// dialled again. A call being dialled without a wanted state is aborted with a bare CR.
//
// Safety: a number only becomes a dial command when every character is a dial
// character (so it can never end the command or add another); an MMI or USSD code
// ("*101#") is not a call and is never dialled as one; a report of an incoming call
// never takes over the record of an outgoing one.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modem/perif.h"
#include "modem/switchers.h"

class VZelDECTModem;
class VZelModemPerifRecord_Calls;

enum VZelModem_CallType : std::uint8_t { vzmctUnknown = 0, vzmctVoice = 1, vzmctData = 2, vzmctFax = 3 };
// 0 finished, 2 idle, 3 dialling, 4 alerting or ringing, 5 active, 6 held, 7 incoming,
// 8 waiting, 9 busy.
using VZelModem_CallState = std::int32_t;
enum VZelModem_CallFinishReason : std::uint8_t {
  vzmcfNone,
  vzmcfHangup,
  vzmcfAbort,
  vzmcfLost,
  vzmcfBUSY,
  vzmcfNOCARRIER,
};
const char* CallFinishReasonName(VZelModem_CallFinishReason r);

enum VZelModemPerifRecord_CallsOptions : std::uint8_t { vzmpCalls_deleteFinished };

// A set of VZelModemPerifRecord_CallsOptions.
class VZelModemPerifRecord_CallsOptionsSet {
 public:
  constexpr VZelModemPerifRecord_CallsOptionsSet() = default;
  constexpr VZelModemPerifRecord_CallsOptionsSet(std::initializer_list<VZelModemPerifRecord_CallsOptions> l) {
    for (auto o : l) bits_ |= static_cast<std::uint8_t>(1u << o);
  }
  constexpr bool Contains(VZelModemPerifRecord_CallsOptions o) const { return (bits_ & (1u << o)) != 0; }
  void Include(VZelModemPerifRecord_CallsOptions o) { bits_ |= static_cast<std::uint8_t>(1u << o); }
  void Exclude(VZelModemPerifRecord_CallsOptions o) { bits_ &= static_cast<std::uint8_t>(~(1u << o)); }

 private:
  std::uint8_t bits_ = 0;
};

// The characters a dial string may hold (V.25ter): digits, '*', '#', '+', A-D, the
// modifiers ',', 'T', 'P', 'W', '!', '@', either case. Never ';', quotes or controls.
bool DialStringValid(std::string_view number);
// An MMI or supplementary-service code such as "*101#" or "#31#": not a call.
bool IsMMIString(std::string_view number);

class VZelModemPerifRecord_Call {
 public:
  explicit VZelModemPerifRecord_Call(VZelModemPerifRecord_Calls* owner) : owner_(owner) {}
  VZelModemPerifRecord_Call(const VZelModemPerifRecord_Call&) = delete;
  VZelModemPerifRecord_Call& operator=(const VZelModemPerifRecord_Call&) = delete;

  VZelModemPerifRecord_Calls* Owner() const { return owner_; }
  std::int32_t Position = 0;
  const std::string& Phone() const { return phone_; }
  // Drops one leading dial modifier 'P' or 'T', normalises the number ("+" for an
  // international one) and fires the change when the result differs.
  void SetPhone(const std::string& phone);
  VZelModem_CallType CallType = vzmctUnknown;
  VZelModem_CallState State() const { return state_; }
  // A different state clears the finish reason (except for 0) and fires the change;
  // with vzmpCalls_deleteFinished a call reaching 0 is freed by its owner.
  void SetState(VZelModem_CallState s);
  VZelModem_CallFinishReason FinishReason = vzmcfNone;
  std::string WantedPhone;
  VZelModem_CallType WantedType = vzmctVoice;
  // -1: nothing wanted.
  VZelModem_CallState WantedState = -1;
  std::uint32_t LastHangupRequest = 0;
  std::uint8_t ControlRefusals = 0;  // call-control commands for this call the device refused
  bool Incoming = false;
  bool Seen = false;  // reported by the listing in flight

  // vzmcfNone: asks the peripheral to hang up (wanted state 2). Another reason: the
  // call is over for that reason. A call still being set up simply goes idle.
  void Hangup(VZelModem_CallFinishReason reason, std::uint32_t now);
  // The call still wants something done by the peripheral.
  bool HasWork() const;

 private:
  void Changed();
  VZelModemPerifRecord_Calls* owner_;
  std::string phone_;
  VZelModem_CallState state_ = 2;
};

using TChangedCallEvent = std::function<void(VZelDECTModem* Sender, VZelModemPerifRecord_Call* call,
                                             const std::string& Phone, VZelModem_CallType callType,
                                             VZelModem_CallState State, std::int32_t Position)>;

class VZelModemPerifRecord_Calls {
 public:
  std::int32_t WantedECAM = -2;  // 1 on, 0 off, -2 automatic, -1 leave
  std::int32_t WantedCRC = -2;   // -2: the highest supported of 1 and 0
  std::int32_t WantedCLIP = -2;
  VZelModemPerifRecord_CallsOptionsSet Options{vzmpCalls_deleteFinished};
  std::int32_t ActualECAM = -1, ActualCRC = -1, ActualCLIP = -1;  // -1 unknown
  bool HangupPending = false;

  // Copies the settings (the wanted reports and Options); the calls and what the
  // device reported stay.
  void Assign(const VZelModemPerifRecord_Calls& source) {
    WantedECAM = source.WantedECAM;
    WantedCRC = source.WantedCRC;
    WantedCLIP = source.WantedCLIP;
    Options = source.Options;
  }

  int Count() const { return static_cast<int>(calls_.size()); }
  VZelModemPerifRecord_Call* Call(int i) const { return calls_.at(static_cast<std::size_t>(i)).get(); }
  // A new idle call at the end of the list.
  VZelModemPerifRecord_Call* Add();
  // Asks for a call to the number (a voice call unless told): dialled by the next poll.
  VZelModemPerifRecord_Call* Dial(const std::string& number, VZelModem_CallType type = vzmctVoice);
  void Clear() { calls_.clear(); }
  // Frees finished calls marked for freeing (done between walks, never inside one).
  void Purge();

  // Fires the modem's ChangedCall (set by the peripheral).
  std::function<void(VZelModemPerifRecord_Call* call)> OnChangedCall;
  // The modem's trace (set by the peripheral).
  std::function<void(const std::string& text)> OnTrace;

 private:
  friend class VZelModemPerifRecord_Call;
  std::vector<std::unique_ptr<VZelModemPerifRecord_Call>> calls_;
};

class VZelModemPerif_Calls : public VZelModemPerif {
 public:
  explicit VZelModemPerif_Calls(VZelDECTModem* modem);
  ~VZelModemPerif_Calls() override;

  VZelModemPerifRecord_Calls& Record() { return *record_; }
  TChangedCallEvent ChangedCall;

  void IdentityChanged(const std::string& manufacturer, const std::string& model) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override;
  bool IsReadyToGo() override;
  bool IsWaiting() override { return GetBusy() || phase_ != 0; }
  void MarkNotReady(bool& notReady, bool& wantsData) override;

  // The call a line reports (direction 0 outgoing, 1 incoming), found by position or
  // by score, or added. Never returns a call of the other direction.
  VZelModemPerifRecord_Call* FindOrAddCall(std::int32_t position, std::int32_t direction, std::string phone,
                                           VZelModem_CallType type, VZelModem_CallState state);

  // Support states: 0 unknown, 1 supported, 2 rejected, 3 answered without a usable
  // value (on this connection only: asked again after a connection reset).
  std::uint8_t SupportCLCC() const { return clcc_; }
  std::uint8_t SupportSCNI() const { return scni_; }
  std::uint8_t SupportECAM() const { return ecam_; }
  bool HangsUpWithCHUP() const { return useCHUP_; }
  const std::string& CHLDList() const { return chld_; }

  // The command in flight.
  enum Phase : std::uint8_t {
    kIdle, kCPAS, kCLCC, kCLCCTest, kSCNI, kSCNITest, kECAMTest, kECAMSet, kECAMQuery, kCRCTest, kCRCSet, kCRCQuery,
    kCLIPTest, kCLIPSet, kCLIPQuery, kCHLDTest, kCHLD, kHangup, kHangupH1, kCHUP, kAnswer, kDial,
  };
  Phase CurrentPhase() const { return phase_; }

 private:
  // The value a "-2 = automatic" setting asks for, from the supported values.
  static std::int32_t WantedOf(std::int32_t wanted, const std::uint8_t support[2]);
  bool QueueCapabilities();
  bool QueueCallControl(std::uint32_t now);
  bool QueueControl(VZelModemPerifRecord_Call& call, const std::string& command, bool exclusive, bool last);
  bool QueueListing();
  // The device releases a single call by its position (+CHLD=1x).
  bool ReleasesOne() const;
  // The OK or the refusal of a call-control command.
  void ControlDone(Phase phase, std::int32_t code, std::uint32_t now);
  VZelModemPerifRecord_Call* Known(VZelModemPerifRecord_Call* call) const;
  void HandleFinal(std::uint32_t now, std::int32_t code, bool& handled);
  bool BusyLine() const;
  void HandleInfo(std::uint32_t now, const std::string& rest, bool& completed, bool& handled);
  void EndCalls(bool (*which)(const VZelModemPerifRecord_Call&), VZelModem_CallFinishReason reason,
                std::uint32_t now);
  VZelModemPerifRecord_Call* DialledCall();

  std::unique_ptr<VZelModemPerifRecord_Calls> record_;
  std::uint8_t cpas_ = 0, clcc_ = 0, scni_ = 0, ecam_ = 0, chldState_ = 0;
  std::uint8_t crc_[2] = {0, 0}, clip_[2] = {0, 0};
  std::string chld_;
  Phase phase_ = kIdle;
  std::int32_t setValue_ = 0;
  std::uint32_t lastListing_ = 0;
  std::uint32_t lastAbort_ = 0;
  bool abortSent_ = false;
  bool useCHUP_ = false;         // "H1" rejected, or a device that hangs up only so
  bool hExclusive_ = true;       // "H" alone at the end of its line
  bool shutdown_ = false;
  VZelModemPerifRecord_Call* dialled_ = nullptr;  // the call of the dial or answer in flight
  VZelModemPerifRecord_Call* control_ = nullptr;  // the call of the last call-control command queued
  bool relist_ = false;                           // a call-control command ended: list before anything else
  bool gotValue_ = false;                         // the command in flight has had its value
  // "+CRC?" / "+CLIP?" answered without a value: not asked again on this connection.
  bool crcNoValue_ = false, clipNoValue_ = false;
};

// States: 0 idle; 1 watching for the end of a call; 2-4, 10, 20, 21 reading a sent
// command line; 30 a dial or answer sent: line start; 31-33 a foreign line;
// 40 reading a line; 70-72 the end-of-call watch at line starts.
class VZelModemModeSwitcher_ATXCONNECT : public VZelDECTModemModeSwitcher {
 public:
  using VZelDECTModemModeSwitcher::VZelDECTModemModeSwitcher;
  void Reset(std::uint32_t now) override;
  void RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                 VZelDECTModemTimeouts& timeouts) override;
  bool CanLeave() override { return true; }

 private:
  // A whole received line (without CR LF) at a watched line start.
  void LineEnded(VZelDECTModemPerif_RecordDataMode& record, bool watch);
  std::string line_;
};
