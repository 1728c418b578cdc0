// The modem shell: construction, its own distributors and their handlers, the
// timer flow, the routing by data mode, and the component plumbing.
#include "modem/modem.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "base/hex_codec.h"
#include "base/app_info.h"
#include "base/message_box.h"
#include "base/scan.h"
#include "base/timing.h"
#include "language/language.h"
#include "modem/data_mode.h"
#include "modem/framing.h"
#include "modem/presence.h"
#include "platform/os/tick.h"

namespace {
// The child of DistrAny that data mode 2 selects: the "> " prompt of a message send.
constexpr std::size_t kDistrPDU = 2;
}  // namespace

// ---------------------------------------------------------------- settings objects

std::int32_t VZelDECTModemTimeouts::AfterCommand() const {
  const std::int64_t v = static_cast<std::int64_t>(afterCommand_) + current_;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

void VZelDECTModemTimeouts::Assign(const VZelDECTModemTimeouts& s) {
  AfterBoot = s.AfterBoot;
  afterCommand_ = s.afterCommand_;
  AfterError = s.AfterError;
  AfterPlus3 = s.AfterPlus3;
  AfterResponse = s.AfterResponse;
}

void VZelModemTimeouts::Assign(const VZelDECTModemTimeouts& s) {
  VZelDECTModemTimeouts::Assign(s);
  if (auto* g = dynamic_cast<const VZelModemTimeouts*>(&s)) ReadSMS = g->ReadSMS;
}

void VZelDECTModemOptions::Assign(const VZelDECTModemOptions& s) {
  MaxCommandLength = s.MaxCommandLength;
  AutoRestartOnDisconnect = s.AutoRestartOnDisconnect;
}

void VZelModemOptions::Assign(const VZelDECTModemOptions& s) {
  VZelDECTModemOptions::Assign(s);
  if (auto* g = dynamic_cast<const VZelModemOptions*>(&s)) SimulateSuccessSendSMS = g->SimulateSuccessSendSMS;
}

// ---------------------------------------------------------------- construction

VZelDECTModem::VZelDECTModem(TComponent* AOwner)
    : VZelDECTModem(AOwner, "VZelDECTModemTimeouts", "VZelDECTModemOptions") {
  FinishConstruction();
}

VZelDECTModem::VZelDECTModem(TComponent* AOwner, const std::string& timeoutsClass, const std::string& optionsClass)
    : TComponent(AOwner) {
  Construct(timeoutsClass, optionsClass);
}

void VZelDECTModem::DoCreateClass(const std::string& className) {
  if (className == "VZelDECTModemTimeouts") timeouts_ = std::make_unique<VZelDECTModemTimeouts>();
  else if (className == "VZelModemTimeouts") timeouts_ = std::make_unique<VZelModemTimeouts>();
  else if (className == "VZelDECTModemOptions") options_ = std::make_unique<VZelDECTModemOptions>();
  else if (className == "VZelModemOptions") options_ = std::make_unique<VZelModemOptions>();
  else throw std::invalid_argument("VZelDECTModem.DoCreateClass: unknown class " + className);
}

void VZelDECTModem::Construct(const std::string& timeoutsClass, const std::string& optionsClass) {
  // Called from the constructor, where only this class's DoCreateClass can run; it
  // knows the GSM classes as well.
  VZelDECTModem::DoCreateClass(timeoutsClass);
  VZelDECTModem::DoCreateClass(optionsClass);
  activity_ = VZelDECTModemActivity_Passive;
  const std::uint32_t now = os::GetTickCount();
  lastSentCharTime_ = now;
  lastResultTime_ = now;

  distrAny_ = new VZelDistributor(this);
  distrAny_->SetName("DistrAny");
  distrAny_->AutomaticConnect = false;
  distrAny_->OnTimerPoll = [this](VZelGeneralDistributor* s, std::uint32_t t) { DistrAnyTimerPoll(s, t); };
  distrAny_->OnAdvancedRecvDecode = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t) {
    if (!IsOurChannel(ch)) return;
    anyUnitCut_ = false;
    if (InModal() || dataMode_->IsKnown()) return;
    const std::string* b = Waiting(s, ComDirectionRecv);
    if (b == nullptr || b->size() < 100) return;
    // Whole lines go, so that the indications among them can be held for the command
    // lines; a run without a line end goes as it is.
    const std::size_t end = b->rfind('\n');
    ApplyCut(s, ComDirectionRecv, end != std::string::npos ? end + 1 : b->size(), true);
    anyUnitCut_ = true;
  };
  distrAny_->OnAdvancedRecvPoll = [this](VZelGeneralDistributor*, TObject* ch, std::uint32_t, const std::string& data,
                                         bool&) {
    // Units of the lines or data channel pass here on their way up: only the one cut
    // above is looked at. The device may have gone back to its command lines within it
    // (the answer to the escape): then what is held goes to them now, behind the unit.
    if (!IsOurChannel(ch) || !anyUnitCut_) return;
    anyUnitCut_ = false;
    HoldIndications(data);
    if (dataMode_->IsKnown() && dataMode_->GetActual() == 0) HandHeldIndications();
  };
  distrAny_->OnAdvancedSendDecode = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t) {
    if (!IsOurChannel(ch) || InModal() || dataMode_->IsKnown()) return;
    const std::string* b = Waiting(s, ComDirectionSend);
    if (b != nullptr && !b->empty()) ApplyCut(s, ComDirectionSend, b->size(), true);
  };
  distrAny_->OnAdvancedRecvCharPoll = [this](VZelGeneralDistributor*, TObject* ch, std::uint32_t t, char c) {
    if (!IsOurChannel(ch)) return;
    for (std::size_t i = 0; i < switchers_.size(); ++i) switchers_[i]->RecvChar(*dataMode_, c, t);
  };
  distrAny_->OnAdvancedSendCharPoll = [this](VZelGeneralDistributor*, TObject* ch, std::uint32_t t, char c) {
    if (!IsOurChannel(ch)) return;
    for (std::size_t i = 0; i < switchers_.size(); ++i) switchers_[i]->SentChar(*dataMode_, c, t);
    lastSentCharTime_ = t;
  };
  distrAny_->OnAdvancedRecvTransfer = [this](VZelGeneralDistributor*, TObject* ch, std::uint32_t t,
                                             const std::string& d, VZelGeneralDistributor*, bool) {
    if (IsOurChannel(ch) && !dataMode_->IsKnown()) ReportTransfer(t, d, true, 0);
  };
  distrAny_->OnAdvancedSendTransfer = [this](VZelGeneralDistributor*, TObject* ch, std::uint32_t t,
                                             const std::string& d, VZelGeneralDistributor*, bool) {
    if (IsOurChannel(ch) && !dataMode_->IsKnown()) ReportTransfer(t, d, true, 1);
  };

  present_ = std::make_unique<VZelDECTModemPerif_RecordPresent>(this);
  dataMode_ = std::make_unique<VZelDECTModemPerif_RecordDataMode>(this);

  auto presence = std::make_unique<VZelDECTModemPerif_Active>(this, present_.get());
  presencePerif_ = presence.get();
  AddPerif(std::move(presence));
  auto dm = std::make_unique<VZelDECTModemPerif_DataMode>(this, dataMode_.get());
  dataModePerif_ = dm.get();
  AddPerif(std::move(dm));
  AddSwitcher(std::make_unique<VZelDECTModemModeSwitcher_Plus3OKrn>(dataModePerif_));
  AddSwitcher(std::make_unique<VZelDECTModemModeSwitcher_UATXrOKrn>(dataModePerif_));

  distrAny_->SelectExclusive(nullptr);
  AddDistributor("DistrLines", [this](VZelGeneralDistributor* s, std::uint32_t t) { DistrLinesTimerPoll(s, t); });
  AddDistributor("DistrData", [this](VZelGeneralDistributor* s, std::uint32_t t) { DistrDataTimerPoll(s, t); });
  // Nothing receives until the data mode is known.
  distrAny_->SelectExclusive(nullptr);
}

void VZelDECTModem::FinishConstruction() { Restart(); }

VZelDECTModem::~VZelDECTModem() {
  OnIdle = nullptr;
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->Shutdown();
  try {
    ResetAll(os::GetTickCount());
  } catch (...) {
    // A handler that throws while the modem goes away must not take the program along.
  }
  // The distributors go first: they leave the tree before the peripherals and the
  // records their handlers reach die.
  for (std::size_t i = own_.size(); i-- > 0;) delete own_[i];
  own_.clear();
  delete distrAny_;
  distrAny_ = nullptr;
  switchers_.clear();
  for (auto& p : perifs_) p->DetachModem();
  perifs_.clear();
  if (parent_ != nullptr) RemoveFreeNotification(parent_);
}

void VZelDECTModem::AddPerif(std::unique_ptr<VZelDECTModemPerif> perif) { perifs_.push_back(std::move(perif)); }

void VZelDECTModem::AddSwitcher(std::unique_ptr<VZelDECTModemModeSwitcher> sw) {
  // Its guard times count from now, not from the start of the tick counter.
  sw->Reset(os::GetTickCount());
  sw->Modem = this;
  switchers_.push_back(std::move(sw));
}

VZelDistributor* VZelDECTModem::AddDistributor(const std::string& name, TDistributorPollProc timerPoll) {
  auto* d = new VZelDistributor(this);
  own_.push_back(d);
  d->SetName(name);
  d->AutomaticConnect = false;
  d->SetDistributor(distrAny_);
  d->OnTimerPoll = std::move(timerPoll);
  d->OnAdvancedRecvDecode = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t) {
    DoAdvancedRecvDecode(s, ch, t);
  };
  d->OnAdvancedSendDecode = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t) {
    DoAdvancedSendDecode(s, ch, t);
  };
  d->OnAdvancedRecvPoll = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t, const std::string& data,
                                 bool& processed) { DoAdvancedRecvPoll(s, ch, t, data, processed); };
  d->OnAdvancedSendPoll = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t, const std::string& data,
                                 bool& processed) { DoAdvancedSendPoll(s, ch, t, data, processed); };
  d->OnAdvancedRecvTransfer = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t,
                                     const std::string& data, VZelGeneralDistributor* lowest, bool failed) {
    DoAdvancedRecvTransfer(s, ch, t, data, lowest, failed);
  };
  d->OnAdvancedSendTransfer = [this](VZelGeneralDistributor* s, TObject* ch, std::uint32_t t,
                                     const std::string& data, VZelGeneralDistributor* lowest, bool failed) {
    DoAdvancedSendTransfer(s, ch, t, data, lowest, failed);
  };
  return d;
}

// ---------------------------------------------------------------- distributor handlers

const std::string* VZelDECTModem::Waiting(VZelGeneralDistributor* Sender, int direction) {
  return Sender->GetChannelBuffer(Channel, direction);
}

void VZelDECTModem::ApplyCut(VZelGeneralDistributor* Sender, int direction, std::size_t cut, bool complete) {
  if (cut == 0) return;
  if (cut > static_cast<std::size_t>(INT32_MAX)) cut = static_cast<std::size_t>(INT32_MAX);
  Sender->SetChannelPosition(Channel, direction, static_cast<int>(cut));
  Sender->SetChannelFlag(Channel, direction, !complete);
}

void VZelDECTModem::ReportTransfer(std::uint32_t time, const std::string& data, bool lineBreak, int dataType) {
  if (OnComTransferData) OnComTransferData(this, time, data, lineBreak, dataType);
}

void VZelDECTModem::DoAdvancedRecvDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime) {
  if (!IsOurChannel(Ch) || InModal()) return;
  if (Sender == DistrLines()) {
    const std::string* b = Waiting(Sender, ComDirectionRecv);
    if (b == nullptr) return;
    const TFrameCut c = recvFramer_.Next(*b, TheTime);
    ApplyCut(Sender, ComDirectionRecv, c.Cut, c.Complete);
  } else if (Sender == DistrData()) {
    if (dataMode_->Bypass()) return;
    if (OnComDecodeRecvData) {
      OnComDecodeRecvData(this, Sender, Ch, TheTime);
      return;
    }
    const std::string* b = Waiting(Sender, ComDirectionRecv);
    if (b != nullptr && b->size() >= 8) ApplyCut(Sender, ComDirectionRecv, 8, false);
  }
}

void VZelDECTModem::DoAdvancedSendDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime) {
  if (!IsOurChannel(Ch) || InModal()) return;
  if (Sender == DistrLines()) {
    if (dataMode_->GetActual() != 0) return;
    const std::string* b = Waiting(Sender, ComDirectionSend);
    if (b == nullptr) return;
    const TFrameCut c = FrameCommandLine(*b);
    ApplyCut(Sender, ComDirectionSend, c.Cut, c.Complete);
  } else if (Sender == DistrData()) {
    if (dataMode_->GetActual() != 1) return;
    const std::string* b = Waiting(Sender, ComDirectionSend);
    if (b == nullptr) return;
    const std::size_t n = b->size();
    // The escape leaves as a unit of its own, after its guard time.
    if (n >= 3 && TimeoutElapsed(lastSentCharTime_, 500, TheTime) && b->compare(n - 3, 3, "+++") == 0) {
      ApplyCut(Sender, ComDirectionSend, n > 3 ? n - 3 : 3, false);
      return;
    }
    if (dataMode_->Bypass()) return;
    if (OnComDecodeSendData) {
      OnComDecodeSendData(this, Sender, Ch, TheTime);
      return;
    }
    if (n >= 8) ApplyCut(Sender, ComDirectionSend, 8, false);
  }
}

void VZelDECTModem::DoAdvancedRecvPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                       const std::string& Data, bool& processed) {
  if (!IsOurChannel(Ch)) return;
  if (Sender == DistrLines()) {
    if (processed) return;  // a dropped unit: NUL, high byte, over-long run
    processed = true;
    ProcessResponseLine(TheTime, Data);
  } else if (Sender == DistrData()) {
    processed = true;
    DataRecvAll(TheTime, Data);
  }
}

void VZelDECTModem::DoAdvancedSendPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                       const std::string& Data, bool& processed) {
  if (!IsOurChannel(Ch)) return;
  if (Sender == DistrLines()) {
    if (processed) return;  // "+++" or an over-long run: no command line
    processed = true;
    LineSent(TheTime, Data);
  } else if (Sender == DistrData()) {
    processed = true;
    DataSendAll(TheTime, Data);
  }
}

void VZelDECTModem::DoAdvancedRecvTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                           const std::string& Data, VZelGeneralDistributor* Lowest, bool failed) {
  if (!IsOurChannel(Ch)) return;
  if (Sender == DistrLines()) ReportTransfer(TheTime, Data, Lowest != nullptr, 0);
  else if (Sender == DistrData()) ReportTransfer(TheTime, Data, Lowest != nullptr, 2);
}

void VZelDECTModem::DoAdvancedSendTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                           const std::string& Data, VZelGeneralDistributor* Lowest, bool failed) {
  if (!IsOurChannel(Ch)) return;
  if (Sender == DistrLines()) ReportTransfer(TheTime, Data, !failed, 1);
  else if (Sender == DistrData()) ReportTransfer(TheTime, Data, Lowest != nullptr, 3);
}

// ---------------------------------------------------------------- timer flow

void VZelDECTModem::DistrAnyTimerPoll(VZelGeneralDistributor*, std::uint32_t TheTime) {
  if (InModal()) return;
  ActivityTick(TheTime);
  if (activity_ == VZelDECTModemActivity_Active && !dataMode_->IsKnown()) AnyPollAll(TheTime);
}

void VZelDECTModem::DistrLinesTimerPoll(VZelGeneralDistributor* Sender, std::uint32_t TheTime) {
  if (InModal() || !Sender->GetDirectionEnabled(ComDirectionRecv)) return;
  ActivityTick(TheTime);
  if (dataMode_->Bypass()) return;
  if (activity_ == VZelDECTModemActivity_Passive) PassivePollAll(TheTime);
  else if (activity_ == VZelDECTModemActivity_Active) PollAll(TheTime);
}

void VZelDECTModem::DistrDataTimerPoll(VZelGeneralDistributor* Sender, std::uint32_t TheTime) {
  if (InModal() || !Sender->GetDirectionEnabled(ComDirectionRecv)) return;
  if (dataMode_->Bypass() || activity_ != VZelDECTModemActivity_Active) return;
  DataPollAll(TheTime);
}

bool VZelDECTModem::AskQuestion(const std::string& text) {
  ++modalDepth_;
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{modalDepth_};
  const std::uint32_t flags = MB_YESNO | MB_ICONQUESTION;
  const int answer = appInfo_ != nullptr ? appInfo_->MessageBox("Error", text, flags)
                                         : ShowMessageBox("Error", text, flags);
  return answer == IDYES;
}

// ---------------------------------------------------------------- routing

void VZelDECTModem::DataModeChanged(VZelDECTModemPerif* sender, std::int32_t value) {
  if (distrAny_ == nullptr) return;  // the modem is going away
  // What the command lines' framer remembers (a run it is dropping up to its line end,
  // a CR waiting for its LF) is about text they no longer take: once they take text
  // again, it starts afresh, so the first line they get is never taken for the tail of
  // an old run.
  recvFramer_.Reset();
  VZelDistributor* child = nullptr;
  if (value != VZelRecordIRO::kUnknown && value >= 0 && static_cast<std::size_t>(value) < own_.size())
    child = own_[static_cast<std::size_t>(value)];
  // The device may go on talking right after what made it change mode (a status
  // report in the read that brings the "> " prompt, or while the prompt stands):
  // that text belongs to the new mode, so the buffers are not emptied. Only the
  // text shown so far without forming a unit goes: it is what made the switch (the
  // prompt, the answer to an escape). The PDU channel is the exception: it takes
  // no received unit but a Ctrl-Z, so what the device said there is command-line
  // text for the lines, the device's own answer included.
  const bool fromPdu = own_.size() > kDistrPDU && own_[kDistrPDU] != nullptr &&
                       own_[kDistrPDU]->GetDirectionEnabled(ComDirectionRecv);
  // While the mode was unknown no channel took the device's lines: indications it
  // wrote meanwhile (a status report waiting on the line since the gateway last ran, a
  // new-message note) stay for the command lines, those held from earlier reads first.
  // Answers, echoes and start-up lines of that time belong to nothing the engine sent
  // on them and go with the rest.
  const bool toLines = value == 0 && child != nullptr;
  VZelTopDistributor* top = distrAny_->TopDistributor();
  std::function<bool(const std::string&)> keep;
  if (toLines) keep = IndicationFilter();
  if (distrAny_->SelectExclusiveKeepingText(child) && !fromPdu && top != nullptr) top->DropShownText(keep);
  // Within a unit cut while the mode was unknown, the unit's own lines are held first
  // and everything goes once it is cut (see DistrAny's poll): text put in front of it now
  // would be cut in its place.
  if (toLines && !anyUnitCut_) HandHeldIndications();
  // A mode change counts as a sign of life of the device.
  if (value != VZelRecordIRO::kUnknown && !dataMode_->Bypass() && present_->GetActual() != TristateTrue)
    AnsweredAll(AnyPassTime());
  const std::uint32_t now = os::GetTickCount();
  for (std::size_t i = 0; i < switchers_.size(); ++i) switchers_[i]->Reset(now);
}

namespace {
// A line without the line ends on either side.
std::string_view LineBody(std::string_view raw) {
  const std::size_t from = raw.find_first_not_of("\r\n");
  if (from == std::string_view::npos) return {};
  const std::size_t to = raw.find_last_not_of("\r\n");
  return raw.substr(from, to + 1 - from);
}
// The headers whose PDU follows on a line of its own ("+CDS: 25").
bool IsPduHeader(std::string_view body) {
  for (std::string_view prefix : {"+CMT:", "+CBM:", "+CDS:"})
    if (body.substr(0, prefix.size()) == prefix) return true;
  return false;
}
bool IsHexLine(std::string_view body) {
  if (body.empty()) return false;
  for (char c : body)
    if (HexValue(c, -1) < 0) return false;
  return true;
}
}  // namespace

bool VZelDECTModem::IsIndicationLine(const std::string& raw) const {
  const std::string_view body = LineBody(raw);
  // The shape of a line a device writes of itself: a name after a sign, then a colon
  // ("+CDS: 25", "+CMTI: \"SM\",3", "*ECAV: ..."). Text of a data call, answers to
  // nothing the engine sent and start-up lines are not held.
  if (body.size() < 3 || std::string_view("+*^%").find(body[0]) == std::string_view::npos) return false;
  std::size_t i = 1;
  while (i < body.size() && std::isalnum(static_cast<unsigned char>(body[i]))) ++i;
  if (i == 1 || i >= body.size() || body[i] != ':') return false;
  const std::string line = std::string(body) + "\r\n";
  return ResultCode(line) == -1 && !IsStartupLine(line);
}

std::function<bool(const std::string&)> VZelDECTModem::IndicationFilter() const {
  // The PDU line of a status report or a message goes with its header, also when the
  // header was held from an earlier read.
  std::string_view held = heldIndications_;
  if (!held.empty()) held.remove_suffix(1);
  const std::size_t lastLine = held.rfind('\n');
  bool pduNext = IsPduHeader(LineBody(lastLine == std::string_view::npos ? held : held.substr(lastLine + 1)));
  return [this, pduNext](const std::string& line) mutable {
    const std::string_view body = LineBody(line);
    if (body.empty()) return false;  // a blank line between a header and its PDU
    const bool pdu = pduNext && IsHexLine(body);
    pduNext = false;
    if (pdu) return true;
    if (!IsIndicationLine(line)) return false;
    pduNext = IsPduHeader(body);
    return true;
  };
}

std::uint64_t VZelDECTModem::ChannelEra() {
  VZelTopDistributor* top = distrAny_ != nullptr ? distrAny_->TopDistributor() : nullptr;
  return top != nullptr ? top->ChannelEra(Channel) : 0;
}

void VZelDECTModem::HandHeldIndications() {
  // Lines of a connection that is gone (the port closed or the channel emptied since)
  // say nothing about this one.
  if (ChannelEra() != heldEra_) heldIndications_.clear();
  if (heldIndications_.empty()) return;
  if (VZelTopDistributor* top = distrAny_ != nullptr ? distrAny_->TopDistributor() : nullptr)
    top->PutBackReceived(Channel, heldIndications_);
  heldIndications_.clear();
}

void VZelDECTModem::HoldIndications(const std::string& text) {
  const std::uint64_t era = ChannelEra();
  if (era != heldEra_) {
    heldIndications_.clear();
    heldEra_ = era;
  }
  heldIndications_ += KeptLines(text, IndicationFilter());
  // A device that talks for long in an unknown mode fills no memory: the oldest whole
  // lines go.
  constexpr std::size_t kHeldMax = 8192;
  while (heldIndications_.size() > kHeldMax) {
    const std::size_t end = heldIndications_.find('\n');
    heldIndications_.erase(0, end == std::string::npos ? heldIndications_.size() : end + 1);
  }
}

// ---------------------------------------------------------------- component plumbing

std::uint32_t VZelDECTModem::AnyPassTime() const { return distrAny_ != nullptr ? distrAny_->LastPassTime() : 0; }

VZelCommunicationComponent* VZelDECTModem::ComHandler() const {
  if (distrAny_ == nullptr) return nullptr;
  VZelTopDistributor* top = distrAny_->TopDistributor();
  return top != nullptr ? top->ComHandler() : nullptr;
}

void VZelDECTModem::SetActivity(VZelDECTModemActivity value) {
  if (distrAny_ != nullptr) distrAny_->SetDirectionEnabled(ComDirectionRecv, value != VZelDECTModemActivity_Off);
  activity_ = value;
}

void VZelDECTModem::SetDistributor(VZelGeneralDistributor* value) {
  if (value == parent_) return;
  if (parent_ != nullptr) RemoveFreeNotification(parent_);
  parent_ = value;
  if (parent_ != nullptr) FreeNotification(parent_);
  if (distrAny_ != nullptr) distrAny_->SetDistributor(value);
}

void VZelDECTModem::MakeExclusive() {
  if (parent_ != nullptr) parent_->SelectExclusive(distrAny_);
}

void VZelDECTModem::Restart() {
  const std::uint32_t now = os::GetTickCount();
  heldIndications_.clear();  // the device that wrote them has started over
  ResetAll(now);
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->SetTimeStamp(now);
  dataMode_->SetBypass(false);
}

void VZelDECTModem::Loaded() {
  TComponent::Loaded();
  const std::string prefix = Name().empty() ? std::string() : Name() + "_";
  if (!prefix.empty()) {
    distrAny_->SetName(prefix + "DistrAny");
    static const char* const kNames[] = {"DistrLines", "DistrData", "DistrPDU", "DistrOBEX"};
    for (std::size_t i = 0; i < own_.size() && i < 4; ++i) own_[i]->SetName(prefix + kNames[i]);
  }
  // The stored version: digits before and after the first ".".
  int major = 0, minor = 0;
  {
    std::size_t i = 0;
    while (i < Version.size() && Version[i] >= '0' && Version[i] <= '9' && major < 100000)
      major = major * 10 + (Version[i++] - '0');
    if (i < Version.size() && Version[i] == '.') {
      ++i;
      while (i < Version.size() && Version[i] >= '0' && Version[i] <= '9' && minor < 100000)
        minor = minor * 10 + (Version[i++] - '0');
    }
  }
  UpgradeStoredVersion(major, minor);
  Version = "1.1";
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->Loaded();
  options_->EffectiveLimit = options_->MaxCommandLength;
}

void VZelDECTModem::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == parent_) parent_ = nullptr;
  if (AComponent == distrAny_) distrAny_ = nullptr;
  if (AComponent != nullptr && AComponent == language_) {
    language_ = nullptr;
    TranslateText = nullptr;
  }
  if (AComponent != nullptr && AComponent == appInfo_) appInfo_ = nullptr;
  for (auto& d : own_)
    if (d == AComponent) d = nullptr;
}

void VZelDECTModem::SetLanguage(VZelLanguage* value) {
  if (value == language_) return;
  if (language_ != nullptr) RemoveFreeNotification(language_);
  language_ = value;
  if (language_ == nullptr) {
    TranslateText = nullptr;
    return;
  }
  FreeNotification(language_);
  TranslateText = [this](const std::string& Section, const std::string& Key, const std::string& Default) {
    return language_ != nullptr ? language_->GetText(Section, Key, Default) : Default;
  };
  if (!Loading()) language_->AddDesignDir(kLanguageFolder);
}

void VZelDECTModem::SetAppInfo(VZelAppInfo* value) {
  if (value == appInfo_) return;
  if (appInfo_ != nullptr) RemoveFreeNotification(appInfo_);
  appInfo_ = value;
  if (appInfo_ != nullptr) FreeNotification(appInfo_);
}

void VZelDECTModem::Assign(TComponent* source) {
  auto* src = dynamic_cast<VZelDECTModem*>(source);
  if (src == nullptr) throw std::invalid_argument("Cannot assign non-VZelDECTModem to VZelDECTModem.");
  SetActivity(VZelDECTModemActivity_Off);
  SetAppInfo(src->AppInfo());
  SetDistributor(src->Distributor());
  LanguageSection = src->LanguageSection;
  SetLanguage(src->Language());
  if (src->Language() == nullptr) TranslateText = src->TranslateText;
  const std::size_t n = std::min(perifs_.size(), src->perifs_.size());
  for (std::size_t i = 0; i < n; ++i) perifs_[i]->Assign(src->perifs_[i].get());
  ChangedReadyToGoHint = src->ChangedReadyToGoHint;
  OnComDecodeRecvData = src->OnComDecodeRecvData;
  OnComDecodeSendData = src->OnComDecodeSendData;
  OnComTransferData = src->OnComTransferData;
  OnError = src->OnError;
  Changed_Present = src->Changed_Present;
  Changed_DataMode = src->Changed_DataMode;
  OnIdle = src->OnIdle;
  OnDeviceRestarted = src->OnDeviceRestarted;
}
