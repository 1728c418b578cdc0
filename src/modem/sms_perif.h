// The SMS peripheral: the main road of the gateway at the modem end. On every poll
// of the command lines it compares what the settings record wants and what the SMS
// list (sms/sms_list.h) holds as pending work with what it learned from the device,
// and queues what one command line can take: service centre (+CSCA), message format
// (+CMGF), new-message indications (+CNMI), preferred stores (+CPMS), listing,
// reading and deleting messages (+CMGL, +CMGR, +CMGD), storing and sending them
// (+CMGW, +CMSS, +CMGS). Every received line passes its HandleLine, which turns
// answers and unsolicited indications (+CMTI, +CMT, +CDS, +CBM ...) into records of
// the SMS list. The PDU-prompt switcher (pdu_switcher.h) moves the modem to the PDU
// channel at the "> " prompt; PDUPoll then types the PDU and Ctrl-Z.
//
// Safety rules the peripheral keeps:
// - the record to type and the record whose send or store command is in flight are
//   held by serial number and looked up in the list each time: a record removed
//   meanwhile is never used; the PDU typed is the one whose length the command
//   announced;
// - a prompt with no record to type is left with ESC after a short grace time;
// - an error before the prompt charges the record whose command is in flight; a
//   record the device keeps refusing goes behind the other pending messages, so it
//   never blocks them, and uses up its attempts when they are limited;
// - "+CSCA=" goes out only with a number of an optional '+' and 1 to 20 digits;
// - in the states that expect a PDU line only a hex line is taken as the PDU;
// - a received record the application has taken (SMS_DELETING) stays taken: a
//   listing or read that finds the same message in its slot leaves it on its way out,
//   never hands it over again; a different message in that slot is a new record;
// - a "+CMGD" the device keeps refusing is tried again after kDeleteRetryMs once it
//   was refused kDeleteAttempts times in a row; the record is never dropped while
//   its message may still be on the device (it would come back as new);
// - store names from the device are upper-cased; no store named "" is created;
// - every command ends, and none holds up the sending: a set-up query ("+CSCA?",
//   "+CMGF?", "+CNMI?", "+CPMS?" and their tests) that ended without a value (OK
//   alone, a line without one, ERROR, +CME/+CMS ERROR) is not asked again in the
//   connection; a setting ("+CSCA=", "+CMGF=", "+CNMI=", "+CPMS=") the device
//   refused is not written again in the connection (the same "+CNMI=" neither when
//   it was taken and then read back otherwise), and the work goes on with what the
//   device has; a "+CMGR" that
//   brings no message drops the record waiting for that slot (the next listing
//   finds a message that is there after all);
// - a listing the device refuses kRefusalsBeforeGoingOn times in a row no longer
//   holds up the poll: it is asked again every kRefusedQueryRetryMs, and the rest of
//   the poll (sending) goes on meanwhile. An empty listing answered
//   "+CMS ERROR: 321" (no message at that index) is an empty store, not a refusal;
// - indications set as wanted are read back every kReadBackMs, and at once after a
//   command was left without an answer: mt or ds gone means the device restarted
//   without a word (DeviceRestarted);
// - "+CMGS"/"+CMGW" wait for their prompt only a few seconds (kPromptWaitMs): a
//   prompt that does not come ends the command as unanswered, the command is
//   cancelled with ESC and the message stays pending; its long answer time starts
//   when the PDU is typed;
// - a "+CMGS" whose PDU was typed but whose answer never came (the device restarted,
//   the port went away, the answer time ran out) leaves its message pending: it is
//   sent again (at least once, maybe twice), counted in UnconfirmedSends and
//   reported through OnSendUnconfirmed. One that the device answered with its
//   reference is finished and never sent again.
//
// SMS states (the command in flight): 0 idle; 1 answer line seen, final result
// awaited; 2/3/4 +CSCA set/read/test; 5/6/7 +CMGF set/read/test; 8/9/10 +CNMI
// set/read/test; 11 +CPMS set; 12-15 +CPMS read (first, second, third store, all
// read); 16 +CPMS test; 17/18 listing all / another status; 19 unsolicited header
// seen, its PDU line next; 20/21 +CMGR/+CMGL header seen, its PDU line next;
// 22 +CMGR; 23 +CMGD; 24 +CMGS; 25 +CMSS; 26 +CMGW.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/types.h"
#include "modem/perif.h"
#include "sms/sms_list.h"

// +CNMI mode and mt/bm values; the enumerators are their numbers, -2 and -1 the
// wanted-value specials.
enum VZelModemPerifSMSs_CNMImode : std::int8_t {
  vzmpSMSs_CNMImode_Auto = -2,
  vzmpSMSs_CNMImode_Unknown = -1,
  vzmpSMSs_CNMImodeNo = 0,
  vzmpSMSs_CNMImodeSendRej = 1,
  vzmpSMSs_CNMImodeSendBuf = 2,
  vzmpSMSs_CNMImodeSendAlw = 3,
};
enum VZelModemPerifSMSs_CNMImt : std::int8_t {
  vzmpSMSs_CNMImt_Auto = -2,
  vzmpSMSs_CNMImt_Unknown = -1,
  vzmpSMSs_CNMImtNo = 0,
  vzmpSMSs_CNMImtCMTI = 1,
  vzmpSMSs_CNMImtCMT2 = 2,
  vzmpSMSs_CNMImtCMT3 = 3,
};
// A number -2..3 as the enumeration; anything else gives Fallback.
VZelModemPerifSMSs_CNMImode CNMImodeFromNumber(int n, VZelModemPerifSMSs_CNMImode Fallback);
VZelModemPerifSMSs_CNMImt CNMImtFromNumber(int n, VZelModemPerifSMSs_CNMImt Fallback);

enum VZelModemPerifSMSs_Option : std::uint8_t { vzmpSMSs_work };
class VZelModemPerifSMSs_Options {
 public:
  constexpr VZelModemPerifSMSs_Options() = default;
  constexpr VZelModemPerifSMSs_Options(std::initializer_list<VZelModemPerifSMSs_Option> l) {
    for (auto o : l) bits_ |= Bit(o);
  }
  constexpr bool Contains(VZelModemPerifSMSs_Option o) const { return (bits_ & Bit(o)) != 0; }
  void Include(VZelModemPerifSMSs_Option o) { bits_ |= Bit(o); }
  void Exclude(VZelModemPerifSMSs_Option o) { bits_ &= static_cast<std::uint8_t>(~Bit(o)); }
  bool operator==(const VZelModemPerifSMSs_Options&) const = default;

 private:
  static constexpr std::uint8_t Bit(VZelModemPerifSMSs_Option o) { return static_cast<std::uint8_t>(1u << o); }
  std::uint8_t bits_ = 0;
};

class VZelModemPerifRecord_SMSs;

// Preferred message stores, index 1..3 = +CPMS mem1 (operating: read, delete),
// mem2 (sending: write, send from store), mem3 (receiving). An index outside 1..3
// reads "" and writes nothing.
class VZelModemPerifRecord_SMSs_Storages {
 public:
  explicit VZelModemPerifRecord_SMSs_Storages(VZelModemPerifRecord_SMSs* owner) : owner_(owner) {}
  // Stores the device may name but the gateway leaves alone (blank, comma,
  // semicolon or tab separated); the SMS list marks them ignored as they appear.
  std::string Ignored;
  bool IsIgnored(const std::string& name) const;  // case-insensitive
  std::string Wanted(int i) const;
  void SetWanted(int i, const std::string& name);  // silent
  std::string Actual(int i) const;
  void SetActual(int i, const std::string& name);  // a change notifies the owner
  std::string WantedOperating() const { return Wanted(1); }
  std::string WantedSending() const { return Wanted(2); }
  std::string WantedReceiving() const { return Wanted(3); }
  void SetWantedOperating(const std::string& v) { SetWanted(1, v); }
  void SetWantedSending(const std::string& v) { SetWanted(2, v); }
  void SetWantedReceiving(const std::string& v) { SetWanted(3, v); }
  void Assign(const VZelModemPerifRecord_SMSs_Storages& s);
  void ForgetActual();

 private:
  VZelModemPerifRecord_SMSs* owner_;
  std::string wanted_[3];
  std::string actual_[3];
};

// What the application wants of the SMS side and what the device reported.
class VZelModemPerifRecord_SMSs {
 public:
  VZelModemPerifRecord_SMSs();
  VZelModemPerifRecord_SMSs(const VZelModemPerifRecord_SMSs&) = delete;
  VZelModemPerifRecord_SMSs& operator=(const VZelModemPerifRecord_SMSs&) = delete;

  // ---- actual values (a different value notifies) ----
  const std::string& ActualSCA() const { return actualSCA_; }
  void SetActualSCA(const std::string& v);
  bool SCAKnown = false;            // written by the peripheral, no notification
  std::int32_t ActualFormat = -1;   // +CMGF value, -1 unknown; no notification
  VZelModemPerifSMSs_CNMImode ActualCNMImode() const { return actualMode_; }
  VZelModemPerifSMSs_CNMImt ActualCNMImt() const { return actualMt_; }
  VZelModemPerifSMSs_CNMImt ActualCNMIbm() const { return actualBm_; }
  std::int32_t ActualCNMIds() const { return actualDs_; }
  std::int32_t ActualCNMIbfr() const { return actualBfr_; }
  void SetActualCNMImode(VZelModemPerifSMSs_CNMImode v);
  void SetActualCNMImt(VZelModemPerifSMSs_CNMImt v);
  void SetActualCNMIbm(VZelModemPerifSMSs_CNMImt v);
  void SetActualCNMIds(std::int32_t v);
  void SetActualCNMIbfr(std::int32_t v);

  // ---- wanted values (each setter recomputes the peripheral's targets) ----
  const std::string& WantedCSCA() const { return wantedCSCA_; }
  void SetWantedCSCA(const std::string& v);
  VZelModemPerifSMSs_CNMImode WantedCNMImode() const { return wantedMode_; }
  VZelModemPerifSMSs_CNMImt WantedCNMImt() const { return wantedMt_; }
  VZelModemPerifSMSs_CNMImt WantedCNMIbt() const { return wantedBm_; }
  std::int32_t WantedCNMIds() const { return wantedDs_; }
  std::int32_t WantedCNMIbfr() const { return wantedBfr_; }
  void SetWantedCNMImode(VZelModemPerifSMSs_CNMImode v);
  void SetWantedCNMImt(VZelModemPerifSMSs_CNMImt v);
  void SetWantedCNMIbt(VZelModemPerifSMSs_CNMImt v);
  void SetWantedCNMIds(std::int32_t v);  // -2 automatic, -1 leave, >= 0 the value
  void SetWantedCNMIbfr(std::int32_t v);

  // Pause after each store or send answer before the next message, ms.
  std::int32_t TimeoutAfterMessage = 5000;
  // 0 never re-read every store; > 0 every that many ms while indications do not
  // bring new messages (mode 0 or 1, or mt 0); < 0 every -value ms regardless.
  std::int32_t FullRereadPeriod = 0;
  // Without vzmpSMSs_work the peripheral queues nothing.
  VZelModemPerifSMSs_Options Options{vzmpSMSs_work};
  VZelModemPerifRecord_SMSs_Storages& Storages() { return storages_; }
  const VZelModemPerifRecord_SMSs_Storages& Storages() const { return storages_; }

  // Change notifications nest; a change inside an update is delivered once.
  void BeginUpdate() { ++updateDepth_; }
  void EndUpdate();
  void Changed();
  // Set by the peripheral: the change callback raises the modem's ChangedSMSs, the
  // wanted-values callback recomputes the targets.
  std::function<void()> OnChange;
  std::function<void()> OnWantedChange;

  // Forgets every actual value (SCA, format, CNMI, stores).
  void ResetActual();
  // Copies the settings (wanted values, pause, period, options, stores).
  void Assign(const VZelModemPerifRecord_SMSs& source);

 private:
  void WantedChanged() {
    if (OnWantedChange) OnWantedChange();
  }

  std::string actualSCA_;
  VZelModemPerifSMSs_CNMImode actualMode_ = vzmpSMSs_CNMImode_Unknown;
  VZelModemPerifSMSs_CNMImt actualMt_ = vzmpSMSs_CNMImt_Unknown, actualBm_ = vzmpSMSs_CNMImt_Unknown;
  std::int32_t actualDs_ = -100, actualBfr_ = -100;
  std::string wantedCSCA_;
  VZelModemPerifSMSs_CNMImode wantedMode_ = vzmpSMSs_CNMImode_Unknown;
  VZelModemPerifSMSs_CNMImt wantedMt_ = vzmpSMSs_CNMImt_Unknown, wantedBm_ = vzmpSMSs_CNMImt_Unknown;
  std::int32_t wantedDs_ = -1, wantedBfr_ = -1;
  VZelModemPerifRecord_SMSs_Storages storages_{this};
  std::int32_t updateDepth_ = 0;
  bool changePending_ = false;
};

using TSendingSMSEvent =
    std::function<void(TObject* Sender, VZelSMSRecord* Record, const std::string& Destination)>;
// Sender: the modem; Record: nil when the message has left the list meanwhile.
using TSendUnconfirmedEvent = std::function<void(TObject* Sender, VZelSMSRecord* Record)>;

class VZelModemPerif_SMSs : public VZelModemPerif {
 public:
  // A "+CMGD" refused this many times in a row waits kDeleteRetryMs before the next try.
  static constexpr int kDeleteAttempts = 3;
  static constexpr std::uint32_t kDeleteRetryMs = 60000;
  // How long a prompt with no record to type is kept before ESC leaves it.
  static constexpr std::uint32_t kPromptGraceMs = 2000;
  // How long the PDU line of an unsolicited header ("+CDS: 25") is waited for before
  // the next command goes: the line may bring the header and its PDU in pieces, and
  // a command sent in between would take the PDU for its own answer.
  static constexpr std::uint32_t kHeaderPduWaitMs = 2000;
  // Refusals of a query before the poll goes on without it, and its pace after that.
  static constexpr int kRefusalsBeforeGoingOn = 3;
  static constexpr std::uint32_t kRefusedQueryRetryMs = 30000;
  // How often indications set as wanted are read back ("+CNMI?"); also at once after
  // a command was left without an answer.
  static constexpr std::uint32_t kReadBackMs = 60000;
  // Answer time of "+CMGS=" and "+CMGW=" until the prompt, beyond the standard one:
  // a modem gives the prompt at once, and one that does not has lost the command.
  static constexpr std::int32_t kPromptWaitMs = 2000;
  // Answer time once the PDU is typed (sending through the network, writing to the
  // store) and of "+CMSS=".
  static constexpr std::int32_t kSendAnswerMs = 50000;
  static constexpr std::int32_t kWriteAnswerMs = 40000;
  // How long every command waits after a message command was cancelled with ESC.
  static constexpr std::uint32_t kCancelQuietMs = 500;

  explicit VZelModemPerif_SMSs(VZelDECTModem* modem);
  ~VZelModemPerif_SMSs() override;

  VZelModemPerifRecord_SMSs& Record() { return *record_; }

  // The modem's events: ChangedSMSs (Sender = modem) on every delivered change of
  // the record; ChangedSMS is registered as a change listener of the SMS list (the
  // list calls it with (list, kind, record)); OnSendingSMS (Sender = modem) just
  // before a direct send is queued.
  TNotifyEvent ChangedSMSs;
  TSMSListChangeMethod ChangedSMS;
  TSendingSMSEvent OnSendingSMS;
  TSendUnconfirmedEvent OnSendUnconfirmed;
  // Messages whose send was left without an answer and is done again (see above).
  std::int32_t UnconfirmedSends() const { return unconfirmedSends_; }

  // Readiness of the SIM and the network registration, wired where the peripherals
  // are created; unset means the device has no such gate (ready, registered).
  std::function<bool()> SIMReady;
  std::function<bool()> NetworkRegistered;

  // The SMS list worked on: the modem's SMSList. Without one set, the peripheral
  // makes a list owned by the modem (the modem has it made as it is built, and after
  // a list set has gone it is made on next use), sets it as the modem's SMSList and
  // frees it when it goes (or when another list is set). Setting a list here sets
  // the modem's SMSList, so its removal notice reaches the peripheral whichever way
  // the list was bound.
  VZelSMSList* SMSList();
  void SetSMSList(VZelSMSList* list);
  // Whether the list worked on is the one the peripheral made.
  bool OwnsSMSList() const { return list_ != nullptr && list_ == ownList_; }

  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void IdentityChanged(const std::string& manufacturer, const std::string& model) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override;
  bool IsReadyToGo() override;
  bool IsWaiting() override;
  void PDUPoll(std::uint32_t now) override;
  void PDUSend(std::uint32_t now, const std::string& data) override;
  void Assign(const VZelDECTModemPerif* source) override;

  // Recomputes the CNMI and service-centre targets from the wanted values and what
  // the device supports.
  void ComputeTargets();

  // ---- views for diagnostics and tests ----
  std::uint8_t SMSState() const { return state_; }
  VZelModemPerifSMSs_CNMImode TargetCNMImode() const { return tMode_; }
  VZelModemPerifSMSs_CNMImt TargetCNMImt() const { return tMt_; }
  VZelModemPerifSMSs_CNMImt TargetCNMIbm() const { return tBm_; }
  std::int32_t TargetCNMIds() const { return tDs_; }
  std::int32_t TargetCNMIbfr() const { return tBfr_; }
  const std::string& TargetSCA() const { return targetSCA_; }
  const std::string& LastPDUTyped() const { return lastPDU_; }
  // A "+CMGS" whose PDU was typed waits for its answer: the modem may be sending it.
  bool SendTyped() const { return state_ == 24 && typedInFlight_; }
  bool QuirkT39() const { return quirkT39_; }
  bool QuirkSiemensM1() const { return quirkM1_; }
  // 0 unknown, 1 yes, 2 no.
  std::uint8_t CMGFReadWorks() const { return cmgfRead_; }
  std::uint8_t CMGFMode0() const { return cmgfMode_[0]; }
  std::uint8_t CMGFMode1() const { return cmgfMode_[1]; }
  const std::vector<std::string>& SupportedStores(int i) const { return supported_.at(static_cast<std::size_t>(i - 1)); }

 private:
  // A query the device may refuse for good.
  struct PacedQuery {
    int refusals = 0;
    std::uint32_t refusedAt = 0;
    bool Due(std::uint32_t now) const;
  };
  struct Pick {
    VZelSMSRecord* record = nullptr;
    std::string key;
    bool isStore = false;
  };
  void SetState(std::uint8_t s);
  void Stamp(std::uint32_t now) { SetLastTime(now); }
  bool Queue(const std::string& cmd, bool exclusive = false, bool last = false) {
    return AddCommand(cmd, exclusive, last);
  }
  bool SimIsReady() const { return !SIMReady || SIMReady(); }
  bool IsRegistered() const { return !NetworkRegistered || NetworkRegistered(); }
  // The pending operation to serve next: the list's order, except that records the
  // device refused go behind the others, in the order of their last refusal. A store
  // entry whose key canStore turns down is passed over: it waits for its store while
  // the entries after it go on.
  bool NextPending(const std::string& preferredStore, Pick& pick,
                   const std::function<bool(const std::string& key)>& canStore);
  VZelSMSRecord* Lookup(std::uint32_t serial);
  bool PollStores(std::uint32_t now);
  void PollMessages(std::uint32_t now);
  bool PollCNMI(std::uint32_t now);
  // Handles one PDU line of states 19-21; false when the line is not a PDU.
  bool TakePDULine(std::uint32_t now, const std::string& body, bool& handled);
  bool HandleAnswer(std::uint32_t now, const std::string& body, std::int32_t code, bool& completed, bool& handled);
  void HandleFinal(std::uint32_t now, std::int32_t code, bool& handled);
  void FinishSent(VZelSMSRecord* r);
  void StoreSendFinish(std::uint32_t now, std::int32_t code);
  void ChargeAttempt(VZelSMSRecord* r, bool store);
  void DeleteFailed(std::uint32_t now);
  // A "+CMGR" that brought no message.
  void ReadFailed();
  // The stores of the last "+CPMS=" claimed, as PollStores writes them.
  std::string SentStores() const;
  // True while deleting (store, index) waits after repeated refusals.
  bool DeleteResting(const std::string& store, std::int32_t index, std::uint32_t now);
  // Visit(store as the list names it, index) for each record of the store waiting for
  // its deletion, in index order, until Visit returns false.
  void ForEachToDelete(const std::string& store,
                       const std::function<bool(const std::string&, std::int32_t)>& Visit);
  // A message of the named store that is on disk and may be deleted now (none resting
  // after a refusal).
  bool DeletionDue(const std::string& store, std::uint32_t now);
  // The record at the read slot, unless it is a taken message that the slot still
  // holds (then the PDU line changes nothing and true is returned).
  bool KeepTaken(VZelSMSList* list, const std::string& store, const std::string& hex);
  void ReadCPMSAnswer(std::string text);
  void DropDuplicatePage(VZelSMSRecord* r);
  std::string UpperStore(const std::string& s) const;
  void HookStorages(VZelSMSList* list);

  std::unique_ptr<VZelModemPerifRecord_SMSs> record_;
  // The modem's SetSMSList and its removal notice bind through these.
  friend class VZelModem;
  void BindList(VZelSMSList* list);
  // The list is going (its removal notice): the peripheral must not free it again.
  void ListGoing(VZelSMSList* list);
  VZelSMSList* list_ = nullptr;
  VZelSMSList* ownList_ = nullptr;  // made here; owned by the modem, freed here
  bool shutdown_ = false;

  std::uint8_t state_ = 0;
  std::uint8_t stateBeforeHeader_ = 0;  // the state an unsolicited header interrupted
  std::uint32_t headerTime_ = 0;        // when that header came
  std::vector<std::vector<std::string>> supported_ = std::vector<std::vector<std::string>>(3);
  bool storeTestAnswered_ = false;
  std::uint8_t scaSupport_ = 0;  // 0 unknown, 1 yes, 2 no
  std::string targetSCA_;
  std::uint8_t cmgfRead_ = 0;
  std::uint8_t cmgfMode_[2] = {0, 0};
  std::string cnmiRange_[5];
  bool cnmiTestAnswered_ = false;
  VZelModemPerifSMSs_CNMImode tMode_ = vzmpSMSs_CNMImode_Unknown;
  VZelModemPerifSMSs_CNMImt tMt_ = vzmpSMSs_CNMImt_Unknown, tBm_ = vzmpSMSs_CNMImt_Unknown;
  std::int32_t tDs_ = -1, tBfr_ = -1;
  // Arguments of the last commands claimed.
  std::int32_t sentCNMI_[5] = {-100, -100, -100, -100, -100};  // -100: not given
  std::string sentCPMS_[3];
  std::string sentCMGF_;
  std::string sentCSCA_;
  std::string lastPDU_;
  // The record to type at the prompt, with the PDU whose length the command gave and
  // the key of the entry the command serves.
  std::uint32_t waitingSerial_ = 0;
  std::string waitingPDU_;
  std::string waitingKey_;
  // The record whose +CMGS/+CMGW is in flight, and for +CMGW the key of its store
  // entry as the record spells it: the answer ends that entry, and no other.
  std::uint32_t inFlightSerial_ = 0;
  std::string inFlightKey_;
  bool promptIdle_ = false;
  std::uint32_t promptIdleSince_ = 0;
  // The message being read: index, status, length (-1 none), variant for a PDU line.
  std::int32_t readIndex_ = -1, readStatus_ = -1, readLength_ = -1;
  std::uint8_t variant_ = 0;
  std::uint32_t lastFullReread_ = 0;
  std::uint32_t lastAnswer_ = 0;
  bool quirkT39_ = false;
  bool quirkM1_ = false;
  // Records the device refused: serial -> order of the last refusal.
  std::map<std::uint32_t, std::uint64_t> refused_;
  std::uint64_t refusals_ = 0;
  // "+CMGD" refusals of the index in flight: (store, index) -> count.
  std::map<std::pair<std::string, std::int32_t>, int> deleteFailures_;
  // Slots whose deletion rests after repeated refusals: (store, index) -> since.
  std::map<std::pair<std::string, std::int32_t>, std::uint32_t> deleteResting_;
  // Taken records a new-message indication put back to SMS_UNKNOWN: read again, they
  // return to SMS_DELETING when their slot still holds the same message.
  std::set<std::uint32_t> takenRecheck_;
  PacedQuery listing_;
  // "+CPMS?" ended without the stores: not asked again in this connection.
  bool storeQueryFailed_ = false;
  // The PDU of the "+CMGS"/"+CMGW" in flight has been typed.
  bool typedInFlight_ = false;
  // A message command cancelled with ESC, and when: commands wait kCancelQuietMs.
  bool cancelQuiet_ = false;
  std::uint32_t cancelledAt_ = 0;
  // The read-back of the indications: in flight, when last asked, and whether a
  // difference may report a restart (see HandleAnswer).
  bool checkingCNMI_ = false;
  std::uint32_t cnmiCheckedAt_ = 0;
  bool readBackArmed_ = true;
  // The service centre or the indications were asked for and the answer brought no
  // value: not asked again in this connection.
  bool scaNoValue_ = false;
  bool cnmiNoValue_ = false;
  // Settings the device refused are not written again until the connection starts
  // over, and the work goes on with what the device has. "+CNMI=" arguments are
  // written once in a connection: refused, or taken and then read back otherwise.
  bool scaWriteRefused_ = false;
  std::set<std::string> cnmiWritten_;
  std::set<std::string> cpmsRefused_;
  std::int32_t unconfirmedSends_ = 0;
};
