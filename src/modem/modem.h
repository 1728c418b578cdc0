// The AT-command modem: VZelDECTModem drives a device through an ordered array of
// peripherals (perif.h). It joins the commands the peripherals queue in one poll
// into one "AT" line (as far as its effective command-length limit allows), follows
// every line that actually left on the send side, classifies every received line by
// its result code and offers it to every peripheral, decides when the next command
// may go out, and routes received text to one of its own distributors according to
// the data mode (0 command lines, 1 data, 2 SMS prompt, 3 OBEX, -100 unknown).
//
// It hangs under a distributor tree (serial/distributor.h): DistrAny is its child
// of the parent distributor, with DistrLines, DistrData (and, in VZelModem,
// DistrPDU and DistrOBEX) below it. Everything runs on the event loop's thread,
// driven by the tree's 20 ms tick and by received data. Every time-out is measured
// on the 32-bit tick with TimeoutElapsed.
//
// Walks over the peripherals and the mode switchers go by index over the current
// contents: a handler may call back into the modem (records fire their events in
// the middle of walks) without invalidating the walk.
//
// A modal question (the reset question of the presence test) may run a nested event
// loop: while it is open, the modem's polls return at once and its decoders cut
// nothing, so received text stays buffered and is taken after the question.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/component.h"
#include "base/types.h"
#include "modem/framing.h"
#include "modem/perif.h"
#include "modem/records.h"
#include "modem/switchers.h"
#include "serial/distributor.h"
// The GSM peripherals, whose records and events VZelModem publishes.
#include "modem/calls.h"
#include "modem/identity.h"
#include "modem/locks.h"
#include "modem/network.h"
#include "modem/obex.h"
#include "modem/operation.h"
#include "modem/phonebook.h"
#include "modem/sim_files.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"

class VZelDECTModemPerif_Active;
class VZelDECTModemPerif_DataMode;

enum VZelDECTModemActivity : std::uint8_t {
  VZelDECTModemActivity_Off = 0,
  VZelDECTModemActivity_Passive = 1,
  VZelDECTModemActivity_Active = 2,
};

// A time-out setting as the tick arithmetic takes it (a negative setting is none).
inline std::uint32_t MsTimeout(std::int32_t ms) { return ms < 0 ? 0u : static_cast<std::uint32_t>(ms); }

// Time-outs in milliseconds. Reading AfterCommand adds the extra answer time of the
// line in flight (set by LineSent).
class VZelDECTModemTimeouts {
 public:
  virtual ~VZelDECTModemTimeouts() = default;
  std::int32_t AfterBoot = 2000;
  std::int32_t AfterError = 5000;
  std::int32_t AfterPlus3 = 1500;
  std::int32_t AfterResponse = 100;

  std::int32_t AfterCommand() const;
  std::int32_t StoredAfterCommand() const { return afterCommand_; }
  void SetAfterCommand(std::int32_t v) { afterCommand_ = v; }
  std::int32_t CurrentTimeout() const { return current_; }
  void SetCurrentTimeout(std::int32_t v) { current_ = v; }
  virtual void Assign(const VZelDECTModemTimeouts& s);

 private:
  std::int32_t afterCommand_ = 500;
  std::int32_t current_ = 0;
};

class VZelModemTimeouts : public VZelDECTModemTimeouts {
 public:
  std::int32_t ReadSMS = 350;  // extra answer time per listed message
  void Assign(const VZelDECTModemTimeouts& s) override;
};

class VZelDECTModemOptions {
 public:
  virtual ~VZelDECTModemOptions() = default;
  std::int32_t MaxCommandLength = 50;
  bool AutoRestartOnDisconnect = true;
  // The limit in force: MaxCommandLength after loading, 0 (one command per line)
  // after a joined line was cut short by an error nobody handled.
  std::int32_t EffectiveLimit = 0;
  virtual void Assign(const VZelDECTModemOptions& s);
};

class VZelModemOptions : public VZelDECTModemOptions {
 public:
  bool SimulateSuccessSendSMS = false;
  void Assign(const VZelDECTModemOptions& s) override;
};

class VZelAppInfo;
class VZelDECTModem;
class VZelLanguage;
class VZelSMSList;
using VZelDECTModemErrorEvent = std::function<void(VZelDECTModem* Sender, int ecode, const std::string& estr)>;
using VZelDECTModemIdleEvent = std::function<void(VZelDECTModem* Sender, std::uint32_t time)>;
// The device restarted on its own; Why says what showed it.
using VZelDECTModemRestartEvent = std::function<void(VZelDECTModem* Sender, const std::string& Why)>;
// Terminal feed: dataType 0 received, 1 sent (command lines, prompt), 2 received,
// 3 sent (data, OBEX); lineBreak says whether the text ends a unit.
using VZelTerminalProc = std::function<void(VZelDECTModem* Sender, std::uint32_t time, const std::string& Data,
                                            bool lineBreak, int dataType)>;
using VZelDECTModemDecodeProc = std::function<void(VZelDECTModem* Modem, VZelGeneralDistributor* Sender,
                                                   TObject* Channel, std::uint32_t TheTime)>;
// Looks up a user-visible text: section, key, default.
using VZelModemTranslateProc =
    std::function<std::string(const std::string& Section, const std::string& Key, const std::string& Default)>;

class VZelDECTModem : public TComponent {
 public:
  explicit VZelDECTModem(TComponent* AOwner = nullptr);
  ~VZelDECTModem() override;

  // ---- published settings and events ----
  std::string LanguageSection = "ZelDECTModem";
  std::string Version;
  VZelDECTModemTimeouts& Timeouts() { return *timeouts_; }
  VZelDECTModemOptions& Options() { return *options_; }
  VZelDECTModemPerif_RecordPresent& Present() { return *present_; }
  VZelDECTModemPerif_RecordDataMode& DataMode() { return *dataMode_; }
  // Setting one copies into the modem's own object (the peripherals keep theirs).
  void SetTimeouts(const VZelDECTModemTimeouts& value) { timeouts_->Assign(value); }
  void SetOptions(const VZelDECTModemOptions& value) { options_->Assign(value); }
  void SetPresent(const VZelDECTModemPerif_RecordPresent& value) { present_->Assign(value); }
  void SetDataMode(const VZelDECTModemPerif_RecordDataMode& value) { dataMode_->Assign(value); }

  TNotifyStringEvent ChangedReadyToGoHint;
  VZelDECTModemDecodeProc OnComDecodeRecvData;
  VZelDECTModemDecodeProc OnComDecodeSendData;
  VZelTerminalProc OnComTransferData;
  VZelDECTModemErrorEvent OnError;
  TNotifyTristateEvent Changed_Present;  // Sender: the presence-test peripheral
  TNotifyIntegerEvent Changed_DataMode;  // Sender: the data-mode peripheral
  VZelDECTModemIdleEvent OnIdle;
  // Fires when the set-up starts over after DeviceRestarted.
  VZelDECTModemRestartEvent OnDeviceRestarted;

  // The language lookup of the modem's texts (see SetLanguage).
  VZelModemTranslateProc TranslateText;

  // The application-information component whose message box asks the presence test's
  // reset question; nil: a plain message box captioned "Error" asks it. The modem
  // lets go when the component goes away.
  VZelAppInfo* AppInfo() const { return appInfo_; }
  void SetAppInfo(VZelAppInfo* value);

  // The language component the modem's texts come from (the presence question, the
  // peripherals' hints); nil: the built-in English texts. Setting it points
  // TranslateText at the component's lookup under LanguageSection, so the texts follow
  // every later change of language, and (unless the modem is loading) adds the
  // modem's language folder to the component's designer folders; the modem lets go
  // when the component goes away.
  VZelLanguage* Language() const { return language_; }
  void SetLanguage(VZelLanguage* value);
  // The language folder of the modem's texts, as registered with its language component.
  static constexpr const char* kLanguageFolder = "$(LangRoot)/lng_PackZel/";

  VZelDECTModemActivity Activity() const { return activity_; }
  void SetActivity(VZelDECTModemActivity value);

  // The parent distributor; setting it moves DistrAny under it.
  VZelGeneralDistributor* Distributor() const { return parent_; }
  void SetDistributor(VZelGeneralDistributor* value);
  // The channel object of the parent tree this modem talks on (nil = channel 0).
  TObject* Channel = nullptr;

  VZelDistributor* DistrAny() const { return distrAny_; }
  int OwnDistributorCount() const { return static_cast<int>(own_.size()); }
  VZelDistributor* OwnDistributor(int i) const { return own_.at(static_cast<std::size_t>(i)); }
  VZelDistributor* DistrLines() const { return OwnDistributor(0); }
  VZelDistributor* DistrData() const { return OwnDistributor(1); }

  // ---- peripherals and switchers ----
  int PerifCount() const { return static_cast<int>(perifs_.size()); }
  VZelDECTModemPerif* Perif(int i) const { return perifs_.at(static_cast<std::size_t>(i)).get(); }
  // Appends a peripheral (owned) at the end of the poll order.
  void AddPerif(std::unique_ptr<VZelDECTModemPerif> perif);
  int SwitcherCount() const { return static_cast<int>(switchers_.size()); }
  VZelDECTModemModeSwitcher* Switcher(int i) const { return switchers_.at(static_cast<std::size_t>(i)).get(); }
  void AddSwitcher(std::unique_ptr<VZelDECTModemModeSwitcher> sw);
  VZelDECTModemPerif_Active* PresencePerif() const { return presencePerif_; }
  VZelDECTModemPerif_DataMode* DataModePerif() const { return dataModePerif_; }

  // First peripheral of class T (or derived), or nil. The peripherals ask this of
  // each other many times a tick, so the answer is kept per class until the array
  // changes; it only ever grows (it is emptied when the modem goes away).
  template <class T>
  T* FindPerif() const {
    const std::size_t slot = PerifSlot<T>();
    if (slot < perifCache_.size() && perifCache_[slot].count == perifs_.size() + 1)
      return static_cast<T*>(perifCache_[slot].perif);
    T* found = nullptr;
    for (std::size_t i = 0; i < perifs_.size() && found == nullptr; ++i) found = dynamic_cast<T*>(perifs_[i].get());
    if (slot >= perifCache_.size()) perifCache_.resize(slot + 1);
    perifCache_[slot] = {perifs_.size() + 1, static_cast<void*>(found)};
    return found;
  }
  template <class T>
  bool QueryPerif() const {
    T* p = FindPerif<T>();
    return p != nullptr && p->QueryState();
  }

  // ---- command line ----
  // Queues one command (without "AT" and separators) into the line being built;
  // false when refused (line closed, too long, or its place taken).
  bool AddCommand(const std::string& command, bool exclusive, bool last);
  // Sends the built line, if any.
  void Flush(std::uint32_t now);
  // Sends text unchanged when nothing is queued in this poll; closes the line.
  void SendRawLine(std::uint32_t now, const std::string& text);
  void SendLine(std::uint32_t now, const std::string& text);
  // Follows one unit that left on the command-line channel.
  virtual void LineSent(std::uint32_t now, const std::string& line);
  void InspectCommandAll(std::int32_t& extraMs, std::string text);
  virtual void ClaimCommandAll(std::uint32_t now);
  void ClearClaimed() { claimed_ = false; }
  // Classifies and distributes one received line (line ends included).
  virtual void ProcessResponseLine(std::uint32_t now, const std::string& line);
  virtual std::int32_t ResultCode(const std::string& line) const;
  virtual bool MustWait(std::uint32_t now, VZelDECTModemPerif* askingPerif);
  bool MustWaitAny(std::uint32_t now) { return MustWait(now, nullptr); }
  // True: a numeric S-register answer needs no AnsweredAll of its own.
  virtual bool NumericAnswerHandled() { return true; }
  bool CheckReadyToGo();

  // ---- busy depth ----
  void BeginBusy(char tag);
  void EndBusy(char tag);
  void CountBusyPerif(VZelDECTModemPerif* perif, bool on);
  std::int32_t BusyDepth() const { return busyDepth_; }
  const std::string& BusyTags() const { return busyTags_; }

  void Trace(int level, const std::string& text);
  // Changes the data-mode record through SetActual, tracing the reason.
  void SetDataModeState(VZelDECTModemPerif* perif, VZelDECTModemPerif_RecordDataMode& record, std::int32_t value,
                        const std::string& reason);

  void MakeExclusive();
  // Resets and restarts every peripheral; data-mode bypass off.
  void Restart();
  // The device lost its settings without the engine asking (a start-up line, the
  // SIM asking again for a PIN it had taken, a setting read back different, the
  // port opened anew): at the next tick every command in flight is abandoned and
  // every peripheral starts over as after power-on, then OnDeviceRestarted fires.
  // Deferred so that a walk in progress never meets peripherals reset under it.
  void DeviceRestarted(const std::string& why);
  bool RestartPending() const { return restartPending_; }
  // Lines a device writes of itself when it has just started ("RDY", "^SYSSTART").
  static bool IsStartupLine(const std::string& line);
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Copies settings and events from another modem; peripherals pair by index.
  // A source that is not a VZelDECTModem throws std::invalid_argument.
  virtual void Assign(TComponent* source);
  // Creates Timeouts and Options of the named class; an unknown name throws.
  virtual void DoCreateClass(const std::string& className);
  // Adapts settings stored by an older version (major.minor of the stored Version).
  virtual void UpgradeStoredVersion(int major, int minor) {}

  // ---- walks ----
  void AssumeReadyAll(std::uint32_t now, int x);
  void ResetAll(std::uint32_t now);
  void ResetConnectionAll(std::uint32_t now);
  void AnsweredAll(std::uint32_t now);
  void AnyPollAll(std::uint32_t now);
  void TickAll(std::uint32_t now);
  void PassivePollAll(std::uint32_t now);
  void PollAll(std::uint32_t now);
  void DataPollAll(std::uint32_t now);
  void DataRecvAll(std::uint32_t now, const std::string& data);
  void DataSendAll(std::uint32_t now, const std::string& data);
  // Once per tick: the switchers' PollTimer, then TickAll.
  void ActivityTick(std::uint32_t now);

  // ---- engine state (read-only views) ----
  std::int32_t LastCode() const { return lastCode_; }
  void SetLastCode(std::int32_t v) { lastCode_ = v; }
  std::int32_t WaitCode() const { return waitCode_; }
  std::uint32_t LastResultTime() const { return lastResultTime_; }
  // The text of the last classified line (a final result reaches the HandleLine walk
  // without its text: "+CME ERROR: 22", "+CMS ERROR: 321" and "BUSY" are told apart
  // here).
  const std::string& LastResultLine() const { return lastResultLine_; }
  const std::string& Pending() const { return pending_; }
  // The text of the last command line that left (without "AT" and CR), for messages.
  const std::string& LastCommandLine() const { return lastCommandLine_; }
  bool Claimed() const { return claimed_; }
  std::int32_t OKCount() const { return okCount_; }
  std::int32_t ErrorCount() const { return errorCount_; }
  bool InMustWait() const { return inMustWait_; }
  std::uint32_t LastSentCharTime() const { return lastSentCharTime_; }
  // The last pass time of DistrAny.
  std::uint32_t AnyPassTime() const;
  // The parent tree's communication handler, or nil.
  VZelCommunicationComponent* ComHandler() const;

  // While a modal question is open (counted; nestable).
  bool InModal() const { return modalDepth_ > 0; }
  // Asks a yes/no question with the modem's walks held: through AppInfo's message box,
  // or without one a plain box captioned "Error". True when the answer is Yes.
  bool AskQuestion(const std::string& text);

  // Routing after a change of the data-mode record (called by the data-mode peripheral).
  void DataModeChanged(VZelDECTModemPerif* sender, std::int32_t value);

 protected:
  // For descendants: builds the base without finishing (no Restart); the descendant
  // finishes with FinishConstruction.
  VZelDECTModem(TComponent* AOwner, const std::string& timeoutsClass, const std::string& optionsClass);
  void FinishConstruction();
  // Creates an owned distributor under DistrAny with the modem's child handlers.
  VZelDistributor* AddDistributor(const std::string& name, TDistributorPollProc timerPoll);

  // The handlers every child of DistrAny gets; they act only on Channel.
  virtual void DoAdvancedRecvDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime);
  virtual void DoAdvancedSendDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime);
  virtual void DoAdvancedRecvPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                  const std::string& Data, bool& processed);
  virtual void DoAdvancedSendPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                  const std::string& Data, bool& processed);
  virtual void DoAdvancedRecvTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                      const std::string& Data, VZelGeneralDistributor* Lowest, bool failed);
  virtual void DoAdvancedSendTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                      const std::string& Data, VZelGeneralDistributor* Lowest, bool failed);
  // Applies a framing result to Sender's channel record of one direction.
  void ApplyCut(VZelGeneralDistributor* Sender, int direction, std::size_t cut, bool complete);
  // The text waiting for Sender on one direction, or nil.
  const std::string* Waiting(VZelGeneralDistributor* Sender, int direction);
  void ReportTransfer(std::uint32_t time, const std::string& data, bool lineBreak, int dataType);
  bool IsOurChannel(TObject* ch) const { return ch == Channel; }
  // A line the device wrote of itself (a status report, a new-message note), not an
  // answer, an echo or a start-up line; raw may carry line ends on either side.
  bool IsIndicationLine(const std::string& raw) const;
  // Keeps the indication lines of text read while the mode is unknown, for the
  // command lines once the device is back on them.
  void HoldIndications(const std::string& text);
  // Puts what is held in front of the command lines' text.
  void HandHeldIndications();
  // Picks the indication lines of text, in order, with the PDU line after a "+CMT:",
  // "+CBM:" or "+CDS:" header (also a header held from an earlier read). Stateful: one
  // filter per text.
  std::function<bool(const std::string&)> IndicationFilter() const;
  // The era of the channel's received text (serial/distributor.h): held lines of an
  // earlier era belong to a connection that is gone.
  std::uint64_t ChannelEra();

  std::vector<std::unique_ptr<VZelDECTModemPerif>> perifs_;
  std::vector<std::unique_ptr<VZelDECTModemModeSwitcher>> switchers_;

 private:
  void Construct(const std::string& timeoutsClass, const std::string& optionsClass);
  void DistrAnyTimerPoll(VZelGeneralDistributor* Sender, std::uint32_t TheTime);
  void DistrLinesTimerPoll(VZelGeneralDistributor* Sender, std::uint32_t TheTime);
  void DistrDataTimerPoll(VZelGeneralDistributor* Sender, std::uint32_t TheTime);
  // One HandleLine walk with the given flags.
  void WalkHandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled);
  void RestoreLimit() { options_->EffectiveLimit = options_->MaxCommandLength; }

  std::unique_ptr<VZelDECTModemTimeouts> timeouts_;
  std::unique_ptr<VZelDECTModemOptions> options_;
  std::unique_ptr<VZelDECTModemPerif_RecordPresent> present_;
  std::unique_ptr<VZelDECTModemPerif_RecordDataMode> dataMode_;
  VZelDECTModemPerif_Active* presencePerif_ = nullptr;
  VZelDECTModemPerif_DataMode* dataModePerif_ = nullptr;

  VZelAppInfo* appInfo_ = nullptr;
  VZelLanguage* language_ = nullptr;
  VZelGeneralDistributor* parent_ = nullptr;
  VZelDistributor* distrAny_ = nullptr;
  std::vector<VZelDistributor*> own_;

  VZelDECTModemActivity activity_ = VZelDECTModemActivity_Passive;

  std::string excl_, mid_, last_;
  bool exclBasic_ = false, midBasic_ = false, lineClosed_ = false;
  std::string pending_;
  std::string heldIndications_;  // see HoldIndications
  std::uint64_t heldEra_ = 0;    // the channel's era when they were held
  bool anyUnitCut_ = false;      // DistrAny cut a unit in this pass that is not handed over yet
  std::string lastCommandLine_;
  bool claimed_ = false;
  std::int32_t lastCode_ = -1;
  std::int32_t waitCode_ = -1;
  std::uint32_t lastResultTime_ = 0;
  std::string lastResultLine_;
  std::int32_t okCount_ = 0;
  std::int32_t errorCount_ = 0;
  std::int32_t busyDepth_ = 0;
  std::string busyTags_;
  std::uint32_t lastTick_ = 0;
  bool tickSeen_ = false;
  bool inMustWait_ = false;
  std::uint32_t lastSentCharTime_ = 0;
  int modalDepth_ = 0;
  TResponseFramer recvFramer_;  // DistrLines' received side
  bool restartPending_ = false;
  std::string restartWhy_;

  // FindPerif's answers: count is the array's size + 1 when the entry was made (0: none).
  struct PerifCacheEntry {
    std::size_t count = 0;
    void* perif = nullptr;
  };
  mutable std::vector<PerifCacheEntry> perifCache_;
  static std::size_t NextPerifSlot() {
    static std::atomic<std::size_t> next{0};
    return next++;
  }
  template <class T>
  static std::size_t PerifSlot() {
    static const std::size_t slot = NextPerifSlot();
    return slot;
  }
};

// The GSM modem: the base with a finer result-code table, a hold-off after busy
// answers, the SMS prompt and OBEX channels, and the GSM peripherals (created in
// the fixed poll order by gsm_perifs.cpp).
class VZelModem : public VZelDECTModem {
 public:
  explicit VZelModem(TComponent* AOwner = nullptr);
  ~VZelModem() override;

  VZelDistributor* DistrPDU() const { return OwnDistributor(2); }
  VZelDistributor* DistrOBEX() const { return OwnDistributor(3); }
  VZelModemTimeouts& GsmTimeouts() { return static_cast<VZelModemTimeouts&>(Timeouts()); }
  VZelModemOptions& GsmOptions() { return static_cast<VZelModemOptions&>(Options()); }

  std::int32_t ResultCode(const std::string& line) const override;
  bool MustWait(std::uint32_t now, VZelDECTModemPerif* askingPerif) override;
  void DoCreateClass(const std::string& className) override;
  // Settings stored before version 1 get the fixed-device detection.
  void UpgradeStoredVersion(int major, int minor) override;

  // ---- the published records of the GSM peripherals ----
  // Each is the record its peripheral works with. Setting one copies the settings of
  // the record given (its Assign) into that record; what the device reported stays.
  // A shell built without a peripheral has no record of it: reaching one throws
  // std::logic_error.
  VZelModemPerifRecord_Identity& Identity() { return Feature<VZelModemPerif_Identity>().Record(); }
  VZelModemPerifRecord_Operation& Operation() { return Feature<VZelModemPerif_Operation>().Record(); }
  VZelModemPerifRecord_CPIN& CommandCPIN() { return Feature<VZelModemPerif_CPIN>().Record(); }
  VZelModemPerifRecord_Network& Network() { return Feature<VZelModemPerif_Network>().Record(); }
  VZelModemPerifRecord_Calls& Calls() { return Feature<VZelModemPerif_Calls>().Record(); }
  VZelModemPerifRecord_SMSs& SMSs() { return Feature<VZelModemPerif_SMSs>().Record(); }
  VZelModemPerifRecord_OBEX& OBEX() { return Feature<VZelModemPerif_OBEX>().Record(); }
  VZelModemPerifRecord_Phonebook& Phonebook() { return Feature<VZelModemPerif_Phonebook>().Record(); }
  VZelModemPerifRecord_SIM& SIM() { return Feature<VZelModemPerif_SIM>().Record(); }
  VZelModemPerifRecord_Locks& Locks() { return Feature<VZelModemPerif_Locks>().Record(); }
  void SetIdentity(const VZelModemPerifRecord_Identity& value) { Identity().Assign(value); }
  void SetOperation(const VZelModemPerifRecord_Operation& value) { Operation().Assign(value); }
  void SetCommandCPIN(const VZelModemPerifRecord_CPIN& value) { CommandCPIN().Assign(value); }
  void SetNetwork(const VZelModemPerifRecord_Network& value) { Network().Assign(value); }
  void SetCalls(const VZelModemPerifRecord_Calls& value) { Calls().Assign(value); }
  void SetSMSs(const VZelModemPerifRecord_SMSs& value) { SMSs().Assign(value); }
  void SetOBEX(const VZelModemPerifRecord_OBEX& value) { OBEX().Assign(value); }
  void SetPhonebook(const VZelModemPerifRecord_Phonebook& value) { Phonebook().Assign(value); }
  void SetSIM(const VZelModemPerifRecord_SIM& value) { SIM().Assign(value); }
  void SetLocks(const VZelModemPerifRecord_Locks& value) { Locks().Assign(value); }

  // ---- their events ----
  // Sender is the modem, except for ChangedSMS, which the SMS list calls with itself
  // (see SetSMSList). Each is the event its peripheral raises: bound here or on the
  // peripheral, it is the same handler.
  TNotifyEvent& ChangedIdentity() { return Feature<VZelModemPerif_Identity>().ChangedIdentity; }
  TNotifyEvent& ChangedOperationCFUN() { return Feature<VZelModemPerif_Operation>().ChangedOperationCFUN; }
  TNotifyEvent& ChangedOperationCCLK() { return Feature<VZelModemPerif_Operation>().ChangedOperationCCLK; }
  TNotifyEvent& ChangedOperationCALA() { return Feature<VZelModemPerif_Operation>().ChangedOperationCALA; }
  TNotifyEvent& ChangedOperationBatt() { return Feature<VZelModemPerif_Operation>().ChangedOperationBatt; }
  TNotifyIntegerEvent& ChangedOperationCMEE() { return Feature<VZelModemPerif_Operation>().ChangedOperationCMEE; }
  TNotifyPINEvent& ChangedCPIN() { return Feature<VZelModemPerif_CPIN>().ChangedCPIN; }
  TNetworkCSQEvent& ChangedNetworkCSQ() { return Feature<VZelModemPerif_Network>().ChangedNetworkCSQ; }
  TNetworkCREGEvent& ChangedNetworkCREG() { return Feature<VZelModemPerif_Network>().ChangedNetworkCREG; }
  TNetworkCOPSEvent& ChangedNetworkCOPS() { return Feature<VZelModemPerif_Network>().ChangedNetworkCOPS; }
  TNotifyEvent& ChangedNetworkCOPSList() { return Feature<VZelModemPerif_Network>().ChangedNetworkCOPSList; }
  TNetworkCBSTEvent& ChangedNetworkCBST() { return Feature<VZelModemPerif_Network>().ChangedNetworkCBST; }
  TNotifyStringEvent& ChangedNetworkCredit() { return Feature<VZelModemPerif_Network>().ChangedNetworkCredit; }
  TChangedCallEvent& ChangedCall() { return Feature<VZelModemPerif_Calls>().ChangedCall; }
  TNotifyEvent& ChangedSMSs() { return Feature<VZelModemPerif_SMSs>().ChangedSMSs; }
  TSMSListChangeMethod& ChangedSMS() { return Feature<VZelModemPerif_SMSs>().ChangedSMS; }
  TSendingSMSEvent& OnSendingSMS() { return Feature<VZelModemPerif_SMSs>().OnSendingSMS; }
  TChangedPhonebookEvent& ChangedPhonebook() { return Feature<VZelModemPerif_Phonebook>().ChangedPhonebook; }
  TChangedPhonebookRecordEvent& ChangedPhonebookRecord() {
    return Feature<VZelModemPerif_Phonebook>().ChangedPhonebookRecord;
  }
  TChangedOBEXEvent& ChangedOBEX() { return Feature<VZelModemPerif_OBEX>().ChangedOBEX; }
  TNotifyVZelSIMFileEvent& ChangedSIM() { return Feature<VZelModemPerif_SIM>().ChangedSIM; }
  TNotifyLocksEvent& ChangedLocks() { return Feature<VZelModemPerif_Locks>().ChangedLocks; }

  // The SMS list the SMS peripheral works on (a reference). The modem is built with
  // one the peripheral makes, owned by the modem, which goes once another list is set;
  // nil after the list set has gone, until the peripheral next needs a list and makes
  // one again. The modem lets go of the list when it goes away, so either may be
  // freed first.
  VZelSMSList* SMSList() const { return smsList_; }
  void SetSMSList(VZelSMSList* value);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The base's copy, then SMSList and the events of the GSM peripherals.
  void Assign(TComponent* source) override;

  // Trims and upper-cases both, then IdentityChanged of every GSM peripheral.
  void BroadcastIdentityChanged(const std::string& manufacturer, const std::string& model);
  void PDUPollAll(std::uint32_t now);
  void PDURecvAll(std::uint32_t now, const std::string& data);
  void PDUSendAll(std::uint32_t now, const std::string& data);
  void OBEXPollAll(std::uint32_t now);
  void OBEXRecvAll(std::uint32_t now, const std::string& data);
  void OBEXSendAll(std::uint32_t now, const std::string& data);

 protected:
  // withFeatures false: the GSM shell without the GSM peripherals and switchers, for
  // exercising and measuring the engine alone.
  VZelModem(TComponent* AOwner, bool withFeatures);

  void DoAdvancedRecvDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime) override;
  void DoAdvancedSendDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime) override;
  void DoAdvancedRecvPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                          const std::string& Data, bool& processed) override;
  void DoAdvancedSendPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                          const std::string& Data, bool& processed) override;
  void DoAdvancedRecvTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                              const std::string& Data, VZelGeneralDistributor* Lowest, bool failed) override;
  void DoAdvancedSendTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                              const std::string& Data, VZelGeneralDistributor* Lowest, bool failed) override;

 private:
  void ChildPoll(VZelGeneralDistributor* Sender, std::uint32_t TheTime);
  template <class F>
  void EachGsm(F f);
  // The GSM peripheral of class T, which a modem built with its features has.
  template <class T>
  T& Feature() const {
    T* p = FindPerif<T>();
    if (p == nullptr) throw std::logic_error("VZelModem: this modem was built without that peripheral");
    return *p;
  }

  VZelSMSList* smsList_ = nullptr;
};

// Creates the GSM peripherals and their mode switchers in the fixed poll order.
// Defined in gsm_perifs.cpp: the one place where each GSM feature is added.
void CreateGsmPeripherals(VZelModem& modem);
