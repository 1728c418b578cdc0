/*
 * Keeps a list of call records in step with the device and with what the program wants for each
 * call. Poll queues one command per turn, in a fixed order: an abort of a dial, capability tests
 * and settings, a listing after any call control, call control, a periodic listing, then a dial.
 * ClaimCommand sets phase_ from each sent command, and HandleLine sends final results to
 * HandleFinal and information lines to HandleInfo. Both update the support states and records
 * through FindOrAddCall. The mode switcher follows the sent and received characters separately,
 * with its expression pointer, to notice CONNECT and the words that end a call.
 */
#include "modem/calls.h"

#include <algorithm>

#include "base/hex_codec.h"
#include "base/range_list.h"
#include "base/scan.h"
#include "base/timing.h"
#include "modem/framing.h"
#include "modem/modem.h"
#include "modem/operation.h"
#include "modem/perif_text.h"

namespace {

// Poll lists the calls this often while any record exists, and less often when ECAM reporting is
// on (ActualECAM 1).
constexpr std::uint32_t kListEveryMs = 1000;
constexpr std::uint32_t kListEveryECAMMs = 5000;
// The least time between two abort commands or raw aborts of the same dial.
constexpr std::uint32_t kHangupRepeatMs = 1000;
// ControlDone gives up a call's wanted state on the third refusal in a row.
constexpr std::uint8_t kMaxControlRefusals = 3;

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Used by DialStringValid. Letters are tested upper-cased, so "t" and "T" both pass.
bool IsDialChar(char c) {
  const char u = Up(c);
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+' || (u >= 'A' && u <= 'D') || c == ',' ||
         u == 'T' || u == 'P' || u == 'W' || c == '!' || c == '@';
}

// The first character of a dial string that arms the call switcher.
bool IsFirstDialChar(char c) {
  const char u = Up(c);
  return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+' || c == ',' || (u >= 'A' && u <= 'D') ||
         u == 'P' || u == 'T';
}

// Drops only one leading P or T in either case; e.g. "T123" gives "123".
std::string DropDialModifier(std::string s) {
  if (!s.empty() && (Up(s[0]) == 'P' || Up(s[0]) == 'T')) s.erase(0, 1);
  return s;
}

// The number a dial string calls: without the dial modifier and the one-call
// caller-identification prefix.
std::string DialledNumber(std::string s) {
  s = DropDialModifier(std::move(s));
  // The length test keeps a bare "*31#" as it is. "#31#5551" gives "5551".
  if (s.size() > 4 && (s.rfind("*31#", 0) == 0 || s.rfind("#31#", 0) == 0)) s.erase(0, 4);
  return s;
}

// State 4 is alerting for a call we dialled and ringing for one that comes in (a RING
// puts it there). A ringing call is an incoming one in everything the peripheral
// does, as a call listed incoming (7) is: it is answered with "A", hung up with "H",
// waits for nobody, and the next ring or listing finds it.
VZelModem_CallState KindState(const VZelModemPerifRecord_Call& c) {
  // For example, a record at state 4 with Incoming set has kind 7. An outgoing one keeps 4.
  return c.State() == 4 && c.Incoming ? 7 : c.State();
}

// States 0, 2, 5 and 6 take their direction from Incoming; 3 and 4 (not incoming) are always
// outgoing.
bool IsOutgoingKind(const VZelModemPerifRecord_Call& c) {
  const auto s = KindState(c);
  return s == 3 || s == 4 || ((s == 0 || s == 2 || s == 5 || s == 6) && !c.Incoming);
}
bool IsIncomingKind(const VZelModemPerifRecord_Call& c) {
  const auto s = KindState(c);
  return s == 7 || s == 8 || ((s == 0 || s == 2 || s == 5 || s == 6) && c.Incoming);
}

// Picks which record a report without a position belongs to. A wrong direction, or a finished
// incoming call, gives -2000. For example, an outgoing report of "123" scores 100+2000 against a
// dialling record of "123", and 80-2000 against an active outgoing record of "456".
int Score(const VZelModemPerifRecord_Call& c, std::int32_t direction, const std::string& phone) {
  int score = 0;
  const auto s = KindState(c);
  if (IsOutgoingKind(c)) {
    if (direction == 1) return -2000;
    score = s == 0 ? 20 : s == 2 ? 40 : (s == 3 || s == 4) ? 100 : s == 5 ? 80 : s == 6 ? 60 : 0;
  } else if (IsIncomingKind(c)) {
    if (direction == 0) return -2000;
    score = s == 0 ? -2000 : s == 2 ? 40 : s == 5 ? 80 : s == 6 ? 60 : (s == 7 || s == 8) ? 100 : 0;
    if (score == -2000) return score;
  }
  if (phone.empty()) score += 10;
  if (s != 0) {
    if (c.Phone().empty()) score += 10;
    else if (!phone.empty()) score += c.Phone() == phone ? 2000 : -2000;
  }
  return score;
}

// A number of an answer line ("\"+420...\",145") in its normalised form.
std::string NumberOf(const std::string& arg) {
  std::string number;
  std::uint8_t type = 0;
  // An unparsable argument gives an empty number, which callers treat as no number. Type 145 gets
  // a '+' in front.
  if (!ParseNumberArg(arg, number, type)) return {};
  return type == 145 && !number.empty() ? "+" + number : number;
}

// Reads one comma-separated field and its comma, or def when there is no number. For example, rest
// "1,0,2" gives 1 and leaves "0,2".
int NextInt(std::string& rest, int def) {
  CutWhite(rest);
  const int v = CutInt(rest, def);
  CutWhite(rest);
  CutPrefix(rest, ",");
  return v;
}

// Support states: what the device said of a command or value. kNoValue: it answered
// without anything readable; that holds for the connection only (ResetConnection).
constexpr std::uint8_t kUnknown = 0, kSupported = 1, kRejected = 2, kNoValue = 3;

// Reads a "(0,1)" or "(0-1)" test answer into the support of values 0 and 1; an
// answer that is no list says nothing about either.
void ReadSupport(const std::string& rest, std::uint8_t support[2]) {
  // For example, "(0,1)" marks both values kSupported, "(0)" gives {kSupported, kRejected}, and
  // text that is no list gives kNoValue for both.
  bool failed = false;
  std::string list;
  std::string group = rest;
  CutWhite(group);
  ParseRangeGroup(TrimCtl(group), failed, list);
  for (int v = 0; v < 2; ++v) support[v] = failed ? kNoValue : InRangeList(list, v) ? kSupported : kRejected;
}

// Neither value can be used: refused, or the test answered nothing readable.
bool Unusable(const std::uint8_t support[2]) { return support[0] >= kRejected && support[1] >= kRejected; }

// The answer prefix of the command in flight, for a device that gives the value
// bare; empty for a command whose answer is no value.
std::string BareAnswerName(VZelModemPerif_Calls::Phase phase) {
  using P = VZelModemPerif_Calls;
  // Handed to SplitAnswer, so a value the device sends without its prefix is read as the answer of
  // the command in flight.
  switch (phase) {
    case P::kCLCC: return "+CLCC";
    case P::kSCNI: return "^SCNI";
    case P::kCHLDTest: return "+CHLD";
    case P::kCPAS: return "+CPAS";
    case P::kECAMTest: case P::kECAMQuery: return "*ECAM";
    case P::kCRCTest: case P::kCRCQuery: return "+CRC";
    case P::kCLIPTest: case P::kCLIPQuery: return "+CLIP";
    default: return {};
  }
}

// Only the per-connection state is forgotten; kSupported and kRejected stay.
void ForgetNoValue(std::uint8_t& support) {
  if (support == kNoValue) support = kUnknown;
}

}  // namespace

const char* CallFinishReasonName(VZelModem_CallFinishReason r) {
  static const char* const kNames[] = {"vzmcfNone", "vzmcfHangup", "vzmcfAbort",
                                       "vzmcfLost", "vzmcfBUSY",   "vzmcfNOCARRIER"};
  // Relies on vzmcfNOCARRIER being the last enum value, in the order of kNames.
  return r <= vzmcfNOCARRIER ? kNames[r] : "?";
}

bool DialStringValid(std::string_view number) {
  // An empty number is never valid.
  return !number.empty() && std::all_of(number.begin(), number.end(), IsDialChar);
}

bool IsMMIString(std::string_view number) {
  if (number.empty()) return false;
  // Caller identification suppressed or shown for this call: the call follows.
  if (number.size() > 4 && (number.substr(0, 4) == "*31#" || number.substr(0, 4) == "#31#")) number.remove_prefix(4);
  return number.front() == '*' || number.front() == '#' || number.back() == '#';
}

// ---------------------------------------------------------------- call records

void VZelModemPerifRecord_Call::Changed() {
  // Every change of phone or state reaches the owner's OnChangedCall, which the peripheral
  // forwards to ChangedCall.
  if (owner_ != nullptr && owner_->OnChangedCall) owner_->OnChangedCall(this);
}

void VZelModemPerifRecord_Call::SetPhone(const std::string& phone) {
  // Equal numbers after normalising change nothing and raise no notification.
  const std::string n = NumberOf(DropDialModifier(phone));
  if (n == phone_) return;
  phone_ = n;
  Changed();
}

void VZelModemPerifRecord_Call::SetState(VZelModem_CallState s) {
  if (s == state_) return;
  state_ = s;
  // Only a non-zero state clears FinishReason. Hangup therefore sets the reason first and
  // SetState(0) keeps it.
  if (s != 0) FinishReason = vzmcfNone;
  Changed();
}

void VZelModemPerifRecord_Call::Hangup(VZelModem_CallFinishReason reason, std::uint32_t now) {
  // A call never set up (states 1, 2 or from 10): no command is needed. It goes back to idle and
  // its wish is dropped, so Poll never dials it.
  if (state_ == 1 || state_ == 2 || state_ >= 10) {
    if (!(state_ == 2 && reason == vzmcfAbort)) SetState(2);
    WantedState = -1;
    return;
  }
  if (owner_ != nullptr && owner_->OnTrace) owner_->OnTrace(std::string("hangup: reason=") + CallFinishReasonName(reason));
  // With a reason the call is over at once. HangupPending tells the owner a listing should follow.
  if (reason != vzmcfNone) {
    FinishReason = reason;
    if (owner_ != nullptr) owner_->HangupPending = true;
    SetState(0);
    WantedState = -1;
    return;
  }
  // A plain request: QueueCallControl or the abort step in Poll sends the command, and the answer
  // finishes the call.
  WantedState = 2;
  LastHangupRequest = now;
}

bool VZelModemPerifRecord_Call::HasWork() const {
  // A finished call, or one nobody wants anything of, has no work.
  if (state_ == 0 || WantedState < 0) return false;
  if (state_ == 2) return WantedState >= 3 && !WantedPhone.empty();
  if (WantedState == 2) return true;
  const auto s = KindState(*this);
  // Wanting 8 of a call that rings or waits (7 or 8) is already met, so an unanswered incoming
  // call does not hold up readiness.
  return WantedState != s && !(WantedState == 8 && (s == 7 || s == 8));
}

VZelModemPerifRecord_Call* VZelModemPerifRecord_Calls::Add() {
  // Records are owned by the list, and pointers to them stay valid until Purge erases them. That
  // is why Known checks dialled_ and control_ before use.
  calls_.push_back(std::make_unique<VZelModemPerifRecord_Call>(this));
  return calls_.back().get();
}

VZelModemPerifRecord_Call* VZelModemPerifRecord_Calls::Dial(const std::string& number, VZelModem_CallType type) {
  VZelModemPerifRecord_Call* c = Add();
  c->WantedPhone = number;
  c->WantedType = type;
  // Poll dials a record only while its state is 2 and its wanted state is at least 3.
  c->WantedState = 5;
  return c;
}

void VZelModemPerifRecord_Calls::Purge() {
  // Without vzmpCalls_deleteFinished, finished records stay in the list.
  if (!Options.Contains(vzmpCalls_deleteFinished)) return;
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [](const auto& c) { return c->State() == 0; }),
               calls_.end());
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_Calls::VZelModemPerif_Calls(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_Calls>()) {
  // Silent after Shutdown or when the peripheral has no modem.
  record_->OnChangedCall = [this](VZelModemPerifRecord_Call* c) {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && ChangedCall) ChangedCall(m, c, c->Phone(), c->CallType, c->State(), c->Position);
  };
  record_->OnTrace = [this](const std::string& text) {
    if (Modem() != nullptr) Modem()->Trace(3, text);
  };
}

VZelModemPerif_Calls::~VZelModemPerif_Calls() {
  // record_ is destroyed after this body, so anything it does then can no longer call back into
  // this peripheral.
  record_->OnChangedCall = nullptr;
  record_->OnTrace = nullptr;
}

void VZelModemPerif_Calls::Shutdown() {
  shutdown_ = true;
  ChangedCall = nullptr;
}

void VZelModemPerif_Calls::IdentityChanged(const std::string& manufacturer, const std::string& model) {
  // An empty manufacturer changes nothing. Otherwise ^SCNI is taken as rejected without a test on
  // any device but SIEMENS, and *ECAM on any but ERICSSON. "H" is sent alone on its line except on
  // SIEMENS, and WAVECOM hangs up with +CHUP.
  if (manufacturer.empty()) return;
  const bool siemens = manufacturer == "SIEMENS";
  if (!siemens) scni_ = 2;
  hExclusive_ = !siemens;
  if (manufacturer != "ERICSSON") ecam_ = 2;
  if (manufacturer == "WAVECOM") useCHUP_ = true;
}

void VZelModemPerif_Calls::InspectCommand(std::int32_t& extraMs, std::string& text) {
  if (text.empty()) return;
  // The text is not cut, so the engine also charges the standard answer time for the command. For
  // example, a dial gets 150000 ms plus that time.
  if (Up(text[0]) == 'D') extraMs += 150000;
  else if (Up(text[0]) == 'H') extraMs += 5000;
}

void VZelModemPerif_Calls::Reset(std::uint32_t now) {
  VZelModemPerif::Reset(now);
  // 0 is unknown for every support state, so each capability is tested again.
  cpas_ = clcc_ = scni_ = ecam_ = chldState_ = 0;
  crc_[0] = crc_[1] = clip_[0] = clip_[1] = 0;
  chld_.clear();
  record_->ActualECAM = record_->ActualCRC = record_->ActualCLIP = -1;
  record_->HangupPending = false;
  dialled_ = nullptr;
  control_ = nullptr;
  relist_ = false;
  record_->Clear();
}

// Unlike Reset, findings of supported or rejected survive, and records are kept.
void VZelModemPerif_Calls::ResetConnection(std::uint32_t now) {
  VZelModemPerif::ResetConnection(now);
  phase_ = kIdle;
  dialled_ = nullptr;
  SetBusy(false);
  // What a command answered without a usable value is asked again on a new connection.
  for (std::uint8_t* s : {&clcc_, &scni_, &ecam_, &chldState_, &crc_[0], &crc_[1], &clip_[0], &clip_[1]})
    ForgetNoValue(*s);
  crcNoValue_ = clipNoValue_ = false;
}

void VZelModemPerif_Calls::GetHint(std::string& text) { Translate(Modem(), "HintCalls", "Calls", text); }

bool VZelModemPerif_Calls::IsReadyToGo() {
  VZelDECTModem* m = Modem();
  const auto* op = m != nullptr ? m->FindPerif<VZelModemPerif_Operation>() : nullptr;
  // A fixed device never waits for the capability tests.
  if (op != nullptr && const_cast<VZelModemPerif_Operation*>(op)->Record().FixedDevice) return true;
  // A setting is settled when its value is known, when neither value is usable, or when its query
  // gave no value.
  auto settled = [](const std::uint8_t s[2], std::int32_t actual, bool noValue) {
    return actual >= 0 || Unusable(s) || noValue;
  };
  return clcc_ != 0 && scni_ != 0 && ecam_ != 0 && settled(crc_, record_->ActualCRC, crcNoValue_) &&
         settled(clip_, record_->ActualCLIP, clipNoValue_);
}

void VZelModemPerif_Calls::MarkNotReady(bool& notReady, bool& wantsData) {
  VZelModemPerif::MarkNotReady(notReady, wantsData);
  for (int i = 0; i < record_->Count(); ++i)
    if (record_->Call(i)->HasWork()) notReady = true;
}

// -2 means whichever value is supported, preferring 1. For example, support {1,2} gives 0, and
// {2,2} gives -1 (nothing to set).
std::int32_t VZelModemPerif_Calls::WantedOf(std::int32_t wanted, const std::uint8_t support[2]) {
  if (wanted != -2) return wanted;
  return support[1] == 1 ? 1 : support[0] == 1 ? 0 : -1;
}

VZelModemPerifRecord_Call* VZelModemPerif_Calls::FindOrAddCall(std::int32_t position, std::int32_t direction,
                                                               std::string phone, VZelModem_CallType type,
                                                               VZelModem_CallState state) {
  VZelModemPerifRecord_Calls& r = *record_;
  phone = DropDialModifier(phone);
  VZelModemPerifRecord_Call* call = nullptr;
  // A listing's position is the surest key, so it is tried first.
  if (position > 0) {
    for (int i = 0; i < r.Count() && call == nullptr; ++i)
      if (r.Call(i)->Position == position) call = r.Call(i);
  }
  if (call == nullptr) {
    // With no position match and no direction the caller must choose, as the ^SCNI and *ECAV
    // handling does.
    if (direction != 0 && direction != 1) return nullptr;
    int best = 0;
    for (int i = 0; i < r.Count(); ++i) {
      const int s = Score(*r.Call(i), direction, phone);
      // The first record is always taken and later ones only when they score higher, so a tie
      // keeps the earlier record.
      if (i == 0 || s > best) {
        best = s;
        call = r.Call(i);
      }
    }
    // A report of the other direction (or of another number) never takes over a
    // call: it is a call of its own.
    if (call != nullptr && best < 0) call = nullptr;
    if (call == nullptr) {
      call = r.Add();
      // A new outgoing dial nobody asked for gets wanted state 5. Otherwise Poll would treat it as
      // unwanted and abort it.
      if (direction == 0 && state == 3) call->WantedState = 5;
    }
  }
  if (position > 0) call->Position = position;
  if (direction == 0 || direction == 1) call->Incoming = direction == 1;
  // An incoming call with no wish is left as it is: wish 8 counts as met while it rings or waits.
  if (call->Incoming && call->WantedState < 0) call->WantedState = 8;
  if (type != vzmctUnknown) call->CallType = type;
  if (!phone.empty()) call->SetPhone(phone);
  if (state == 2 && call->State() != 2) {
    // Idle after it was set up: the call is over (and a finished one stays so). Taken
    // as idle it would keep its wanted state and number, and be dialled again: a
    // call nobody asked for.
    if (call->State() != 0) call->Hangup(vzmcfLost, 0);
    return call;
  }
  call->SetState(state);
  return call;
}

VZelModemPerifRecord_Call* VZelModemPerif_Calls::Known(VZelModemPerifRecord_Call* call) const {
  // A stale pointer is only compared with the list, never dereferenced.
  for (int i = 0; i < record_->Count(); ++i)
    if (record_->Call(i) == call) return call;
  return nullptr;
}

// Forgets dialled_ when its record has been purged.
VZelModemPerifRecord_Call* VZelModemPerif_Calls::DialledCall() { return dialled_ = Known(dialled_); }

// Returns true only when a command was queued, so Poll stops there. A line too full to take the
// command gives false, and Poll goes on.
bool VZelModemPerif_Calls::QueueCapabilities() {
  VZelModemPerifRecord_Calls& r = *record_;
  // One test or setting a poll: a refusal ends only its own command.
  if (chldState_ == 0) return AddCommand("+CHLD=?", false, false);
  if (clcc_ == 0) return AddCommand("+CLCC=?", false, false);
  if (scni_ == 0) return AddCommand("^SCNI=?", false, false);
  if (ecam_ == 0) return AddCommand("*ECAM=?", false, false);
  // WantedECAM -1 leaves ECAM alone; any other value but 0 means 1.
  if (ecam_ == 1 && r.WantedECAM != -1) {
    const std::int32_t w = r.WantedECAM == 0 ? 0 : 1;
    if (w != r.ActualECAM) return AddCommand("*ECAM=" + std::to_string(w), false, false);
  }
  struct Setting {
    const char* name;
    std::uint8_t* support;
    std::int32_t wanted, actual;
    bool noValue;  // the query answered without a value on this connection
  } settings[] = {{"+CRC", crc_, r.WantedCRC, r.ActualCRC, crcNoValue_},
                  {"+CLIP", clip_, r.WantedCLIP, r.ActualCLIP, clipNoValue_}};
  // Example: CRC support {1,1}, WantedCRC -2 and ActualCRC -1 queue "+CRC=1". Once that is OK,
  // CLIP gets its turn.
  for (const Setting& s : settings) {
    const std::string name = s.name;
    // Both unknown: the test comes first. A test answered by OK alone sets both to kNoValue, which
    // Unusable skips.
    if (s.support[0] == 0 && s.support[1] == 0) return AddCommand(name + "=?", false, false);
    if (Unusable(s.support)) continue;
    const std::int32_t w = WantedOf(s.wanted, s.support);
    if (w >= 0 && w <= 1 && s.support[w] == 1 && w != s.actual) return AddCommand(name + "=" + std::to_string(w), false, false);
    // The value is queried only while it is unknown and the query has not already come back empty
    // on this connection.
    if (s.actual < 0 && !s.noValue) return AddCommand(name + "?", false, false);
  }
  return false;
}

bool VZelModemPerif_Calls::QueueControl(VZelModemPerifRecord_Call& call, const std::string& command, bool exclusive,
                                        bool last) {
  if (!AddCommand(command, exclusive, last)) return false;
  // Remembered so ControlDone can count refusals against this call.
  control_ = &call;
  return true;
}

bool VZelModemPerif_Calls::QueueCallControl(std::uint32_t now) {
  VZelModemPerifRecord_Calls& r = *record_;
  // Records are visited in list order, and the first one needing a command gets it: one control
  // command per poll.
  const bool several = r.Count() > 1;
  for (int i = 0; i < r.Count(); ++i) {
    VZelModemPerifRecord_Call& c = *r.Call(i);
    const auto s = KindState(c);
    // Whether another call matches.
    auto other = [&](auto&& match) {
      for (int j = 0; j < r.Count(); ++j)
        if (j != i && match(*r.Call(j))) return true;
      return false;
    };
    // Each +CHLD goes as the last command of its line.
    const auto chld = [&](int v) { return QueueControl(c, "+CHLD=" + std::to_string(v), false, true); };
    if (c.WantedState == 2 && (s == 5 || s == 6 || s == 7 || s == 8 || s == 9)) {
      // For example, position 2 is released alone with "+CHLD=12" when the device listed 12 in its
      // +CHLD test.
      if (several && c.Position > 0 && InRangeList(chld_, 10 + c.Position)) return chld(10 + c.Position);
      // One of several calls whose place the listing has not given yet (a ring just
      // came): "H" could end the others too, so the listing comes first.
      if (several && c.Position <= 0 && ReleasesOne()) continue;
      // The active calls end and the call held or waiting for it is taken.
      if (s == 5 && InRangeList(chld_, 1) &&
          other([](const auto& o) { return (o.State() == 6 || o.State() == 8) && o.WantedState == 5; }) &&
          !other([](const auto& o) { return o.State() == 5 && o.WantedState != 2; }))
        return chld(1);
      // hExclusive_ is false only for SIEMENS. There "H" may share a line, otherwise it is sent
      // alone.
      if (useCHUP_) return QueueControl(c, "+CHUP", true, true);
      return QueueControl(c, "H", hExclusive_, hExclusive_);
    }
    // An active and a held call both to be finished: connected to each other.
    if (c.WantedState == 0 && (s == 5 || s == 6) && InRangeList(chld_, 4) &&
        other([s](const auto& o) { return o.WantedState == 0 && o.State() == (s == 5 ? 6 : 5); }))
      return chld(4);
    // Putting the active call on hold.
    if (c.WantedState == 6 && s == 5 && InRangeList(chld_, 2)) return chld(2);
    if (c.WantedState == 5 && s == 6) {
      // Beside an active call that is to stay active: the held one joins it.
      if (InRangeList(chld_, 3) && other([](const auto& o) { return o.State() == 5 && o.WantedState == 5; }))
        return chld(3);
      // For example, "+CHLD=23" makes position 3 active alone. Plain "+CHLD=2" swaps active and
      // held calls.
      if (c.Position > 0 && InRangeList(chld_, 20 + c.Position)) return chld(20 + c.Position);
      if (InRangeList(chld_, 2)) return chld(2);
    }
    // A waiting call is taken with "+CHLD=2" and a ringing one with "A", sent alone.
    if (c.WantedState == 5 && s == 8 && InRangeList(chld_, 2)) return chld(2);
    if (c.WantedState == 5 && s == 7) return QueueControl(c, "A", true, true);
  }
  return false;
}

bool VZelModemPerif_Calls::ReleasesOne() const {
  // Whether the device can release a single call (11 to 17) at all.
  for (int v = 11; v <= 17; ++v)
    if (InRangeList(chld_, v)) return true;
  return false;
}

bool VZelModemPerif_Calls::QueueListing() {
  // +CLCC is preferred, then ^SCNI, then +CPAS unless the device rejected it (2). A listing ends
  // the line.
  if (clcc_ == 1) return AddCommand("+CLCC", false, true);
  if (scni_ == 1) return AddCommand("^SCNI", false, true);
  if (cpas_ != 2) return AddCommand("+CPAS", false, true);
  return false;
}

void VZelModemPerif_Calls::ControlDone(Phase phase, std::int32_t code, std::uint32_t now) {
  // Makes Poll list the calls before it sends another control command.
  relist_ = true;
  VZelModemPerifRecord_Call* call = Known(control_);
  control_ = nullptr;
  const std::int32_t v = setValue_;
  // "+CHLD=1x" and "+CHLD=2x" name their call by position; e.g. 23 looks up position 3.
  if (phase == kCHLD && ((v >= 11 && v <= 17) || (v >= 21 && v <= 27))) {
    call = nullptr;
    for (int i = 0; i < record_->Count() && call == nullptr; ++i)
      if (record_->Call(i)->Position == v % 10) call = record_->Call(i);
  }
  if (code == 0) {
    if (call != nullptr) call->ControlRefusals = 0;
    if (phase != kCHLD) return;
    // Only that call ends. "+CHLD=1" ends every active call, and "+CHLD=4" joins the active and
    // held calls to each other, so the device drops both.
    if (v >= 11 && v <= 17) {
      if (call != nullptr) call->Hangup(vzmcfHangup, now);
    } else if (v == 1) {
      EndCalls([](const VZelModemPerifRecord_Call& c) { return c.State() == 5; }, vzmcfHangup, now);
    } else if (v == 4) {
      EndCalls([](const VZelModemPerifRecord_Call& c) { return c.State() == 5 || c.State() == 6; }, vzmcfHangup, now);
    }
    return;
  }
  // Only ERROR (4) counts as a refusal. Other codes neither count nor reset.
  if (code != 4 || call == nullptr || ++call->ControlRefusals < kMaxControlRefusals) return;
  // The device keeps refusing: asking again would only crowd out everything else.
  call->ControlRefusals = 0;
  call->WantedState = -1;
  if (Modem() != nullptr)
    Modem()->Trace(2, "Calls: call " + std::to_string(call->Position) + " left as it is, the device refuses: " +
                          TrimCtl(Modem()->LastResultLine()));
}

void VZelModemPerif_Calls::Poll(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  VZelModemPerifRecord_Calls& r = *record_;
  // Purged before anything else, so no command is queued for a finished record.
  r.Purge();
  // After the device answered busy to one of ours, nothing is sent until AfterError ms have passed
  // since then.
  if (GetBusy() && !Elapsed(MsTimeout(m->Timeouts().AfterError), now)) return;

  // A call being set up that is to end: the dialling is given up first.
  VZelModemPerifRecord_Call* first = nullptr;
  // An active data call is picked first. Its state is 5, so the abort step below does nothing
  // while it exists.
  for (int i = 0; i < r.Count() && first == nullptr; ++i)
    if (r.Call(i)->State() == 5 && r.Call(i)->CallType == vzmctData) first = r.Call(i);
  // The order of states decides which call the abort step looks at. From the end of the list, an
  // active (5) or ringing (7) call is picked before a dial, so a dial is aborted only when neither
  // exists.
  for (VZelModem_CallState s : {5, 7, 3, 4, 8, 6, 9}) {
    if (first != nullptr) break;
    for (int i = r.Count() - 1; i >= 0 && first == nullptr; --i)
      if (KindState(*r.Call(i)) == s) first = r.Call(i);
  }
  if (first != nullptr && (KindState(*first) == 3 || KindState(*first) == 4)) {
    // The first abort goes at once and a repeat only after kHangupRepeatMs.
    const bool due = !abortSent_ || TimeoutElapsed(lastAbort_, kHangupRepeatMs, now);
    // Not while an H1 or +CHUP is still in flight. The return below also skips everything else
    // this poll.
    if (first->WantedState == 2 && phase_ != kHangupH1 && phase_ != kCHUP && due) {
      if (AddCommand(useCHUP_ ? "+CHUP" : "H1", true, true)) {
        abortSent_ = true;
        lastAbort_ = now;
      }
      return;
    }
    if (first->WantedState < 0 && due) {
      // Nobody wants this call: any character stops a dial in progress.
      SendRaw("");
      abortSent_ = true;
      lastAbort_ = now;
      return;
    }
  }

  // Only one command of this peripheral is in flight at a time: phase_ goes back to kIdle with its
  // final result.
  if (!PerifMayPoll(*this, now) || phase_ != kIdle) return;
  if (QueueCapabilities()) return;
  // What a call-control command changed is seen before the next one is asked.
  if (relist_ && r.Count() > 0 && QueueListing()) return;
  if (QueueCallControl(now)) return;

  if (r.Count() > 0) {
    // The listing notices calls that ended or changed without a report.
    const std::uint32_t every = r.ActualECAM == 1 ? kListEveryECAMMs : kListEveryMs;
    if (TimeoutElapsed(lastListing_, every, now) && QueueListing()) return;
  }

  for (int i = 0; i < r.Count(); ++i) {
    VZelModemPerifRecord_Call& c = *r.Call(i);
    // Only one dial per poll, for the first record waiting to be dialled.
    if (c.State() != 2 || c.WantedState < 3 || c.WantedPhone.empty()) continue;
    const std::string number = DropDialModifier(c.WantedPhone);
    const bool voice = c.WantedType != vzmctData && c.WantedType != vzmctFax;
    if (!DialStringValid(c.WantedPhone) || IsMMIString(number)) {
      // Refused, never sent: it could end the command or be a service code.
      m->Trace(2, "Calls: number refused for dialling");
      c.WantedState = -1;
      c.FinishReason = vzmcfAbort;
      c.SetState(0);
      continue;
    }
    // A voice call needs the ';' ending; a data call is dialled without it.
    AddCommand("D" + c.WantedPhone + (voice ? ";" : ""), true, true);
    return;
  }
}

void VZelModemPerif_Calls::ClaimCommand(std::uint32_t now, std::string& text) {
  struct Name {
    const char* name;
    Phase phase;
  };
  // Tried in order; the first name CutCommandName accepts sets the phase.
  static const Name kNames[] = {
      {"+CPAS", kCPAS},         {"+CLCC=?", kCLCCTest}, {"+CLCC", kCLCC},        {"^SCNI=?", kSCNITest},
      {"^SCNI", kSCNI},         {"*ECAM=?", kECAMTest}, {"*ECAM?", kECAMQuery},  {"+CRC=?", kCRCTest},
      {"+CRC?", kCRCQuery},
      {"+CLIP=?", kCLIPTest},   {"+CLIP?", kCLIPQuery}, {"+CHUP", kCHUP},        {"+CHLD=?", kCHLDTest},
  };
  for (const Name& n : kNames) {
    if (!CutCommandName(text, n.name)) continue;
    phase_ = n.phase;
    gotValue_ = false;
    // A listing in flight fulfils relist_.
    if (phase_ == kCLCC || phase_ == kSCNI || phase_ == kCPAS) relist_ = false;
    // The final OK of the listing treats records still unseen as lost.
    if (phase_ == kCLCC || phase_ == kSCNI)
      for (int i = 0; i < record_->Count(); ++i) record_->Call(i)->Seen = false;
    return;
  }
  // The value is kept for HandleFinal and ControlDone, e.g. "+CHLD=12" gives setValue_ 12, or -1
  // when no number follows.
  static const Name kSets[] = {{"*ECAM=", kECAMSet}, {"+CRC=", kCRCSet}, {"+CLIP=", kCLIPSet}, {"+CHLD=", kCHLD}};
  for (const Name& n : kSets) {
    if (!StartsWithNoCase(text, n.name)) continue;
    text.erase(0, std::string_view(n.name).size());
    std::string params;
    TakeParamList(text, params);
    setValue_ = CutInt(params, -1);
    phase_ = n.phase;
    return;
  }
  if (text.empty()) return;
  const char c0 = Up(text[0]);
  // "A" alone or before a separator. The first ringing or waiting record becomes the call being
  // answered.
  if (c0 == 'A' && (text.size() == 1 || text[1] == ';' || text[1] == ' ')) {
    text.erase(0, 1);
    phase_ = kAnswer;
    dialled_ = nullptr;
    for (int i = 0; i < record_->Count() && dialled_ == nullptr; ++i)
      if (KindState(*record_->Call(i)) == 7 || record_->Call(i)->State() == 8) dialled_ = record_->Call(i);
    return;
  }
  if (c0 == 'H') {
    std::size_t n = 1;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    // "H1" has its own phase, so a refusal can switch to +CHUP; "H" or "H0" is a plain hangup.
    phase_ = n == 2 && text[1] == '1' ? kHangupH1 : kHangup;
    text.erase(0, n);
    return;
  }
  if (c0 != 'D') return;
  // "D", "DT" or "DP", an optional "*31#" / "#31#", the number, ";" for a voice call.
  std::size_t end = text.find(';');
  const bool voice = end != std::string::npos;
  const std::string whole = text.substr(1, voice ? end - 1 : std::string::npos);
  // A service code is not a call: left to whoever sent it.
  if (IsMMIString(DropDialModifier(whole))) return;
  const std::string dial = DialledNumber(whole);
  if (dial.empty()) return;
  text.erase(0, voice ? end + 1 : std::string::npos);
  phase_ = kDial;
  const VZelModem_CallType type = voice ? vzmctVoice : vzmctData;
  dialled_ = nullptr;
  // A dial Poll queued is matched by its number, so the record that asked becomes the dialling
  // one. Any other dial gets a new outgoing record through FindOrAddCall.
  for (int i = 0; i < record_->Count() && dialled_ == nullptr; ++i) {
    VZelModemPerifRecord_Call* c = record_->Call(i);
    if (c->State() == 2 && c->WantedState >= 3 && DialledNumber(c->WantedPhone) == dial) dialled_ = c;
  }
  if (dialled_ != nullptr) {
    dialled_->CallType = type;
    dialled_->Incoming = false;
    dialled_->SetState(3);
    dialled_->SetPhone(dial);
  } else {
    dialled_ = FindOrAddCall(0, 0, dial, type, 3);
  }
}

void VZelModemPerif_Calls::EndCalls(bool (*which)(const VZelModemPerifRecord_Call&),
                                    VZelModem_CallFinishReason reason, std::uint32_t now) {
  for (int i = 0; i < record_->Count(); ++i) {
    VZelModemPerifRecord_Call& c = *record_->Call(i);
    // Finished calls are skipped. With a reason, each chosen call is finished at once.
    if (c.State() != 0 && which(c)) c.Hangup(reason, now);
  }
}

bool VZelModemPerif_Calls::BusyLine() const {
  // Code 7 also stands for "DELAYED" and a busy SIM: only the far end's BUSY ends a call.
  return Modem() != nullptr && UpperAscii(TrimCtl(Modem()->LastResultLine())) == "BUSY";
}

void VZelModemPerif_Calls::HandleFinal(std::uint32_t now, std::int32_t code, bool& handled) {
  VZelModemPerifRecord_Calls& r = *record_;
  const Phase phase = phase_;
  // A final result reaches the walk without its text: NO CARRIER is code 3, BUSY
  // code 7. They come unsolicited too, once a voice call was dialled.
  const bool callResult = phase == kDial || phase == kAnswer || phase == kIdle;
  // NO CARRIER ends dialling, alerting and active calls. A call that still rings incoming has kind
  // 7 and stays.
  if (callResult && code == 3) {
    EndCalls(
        [](const VZelModemPerifRecord_Call& c) {
          const auto s = KindState(c);
          return s == 3 || s == 4 || s == 5;
        },
        vzmcfNOCARRIER, now);
  } else if (callResult && code == 7 && (phase != kIdle || BusyLine())) {
    EndCalls([](const VZelModemPerifRecord_Call& c) { return KindState(c) == 3 || KindState(c) == 4; }, vzmcfBUSY,
             now);
    // A busy answer to an unsolicited result is not claimed as understood.
    if (phase != kIdle) handled = true;
  }
  // An unsolicited result ends here: no command of ours is in flight.
  if (phase == kIdle) return;
  phase_ = kIdle;
  if (phase == kCHLD || phase == kHangup || phase == kHangupH1 || phase == kCHUP || phase == kAnswer)
    ControlDone(phase, code, now);
  // Only a dial or an answer refers to a record.
  VZelModemPerifRecord_Call* call = (phase == kDial || phase == kAnswer) ? DialledCall() : nullptr;
  dialled_ = nullptr;
  // CONNECT (1): the call is an active data call and nothing more is wanted of it.
  if (code == 1 && call != nullptr) {
    call->CallType = vzmctData;
    call->WantedState = -1;
    call->SetState(5);
    return;
  }
  if (code == 0) {
    switch (phase) {
      case kAnswer:
        if (call != nullptr) {
          call->WantedState = -1;
          call->SetState(5);
        }
        break;
      case kHangupH1:
      case kHangup:
      case kCHUP:
        // An H1 that went through lets the next abort go at once.
        if (phase == kHangupH1) abortSent_ = false;
        // Every record not finished ends. One not yet dialled (state 2) only loses its wish
        // through Hangup.
        EndCalls([](const VZelModemPerifRecord_Call&) { return true; }, vzmcfHangup, now);
        break;
      case kCLCC:
      case kSCNI:
        for (int i = 0; i < r.Count(); ++i) {
          VZelModemPerifRecord_Call& c = *r.Call(i);
          // Records the listing did not show are lost; those still waiting to be dialled are kept.
          if (c.Seen || c.State() == 0) continue;
          if (c.State() == 2) continue;  // not dialled yet: nothing to lose
          c.Hangup(vzmcfLost, now);
        }
        r.HangupPending = false;
        lastListing_ = now;
        break;
      case kCLCCTest: clcc_ = 1; break;
      case kSCNITest: scni_ = 1; break;
      case kCHLDTest: chldState_ = 1; break;
      case kCPAS: lastListing_ = now; break;
      // A test or query the device answered with OK alone: nothing to go on, and
      // asking again on this connection would only get the same.
      case kECAMTest: if (ecam_ == kUnknown) ecam_ = kNoValue; break;
      case kCRCTest: if (crc_[0] == kUnknown && crc_[1] == kUnknown) crc_[0] = crc_[1] = kNoValue; break;
      case kCLIPTest: if (clip_[0] == kUnknown && clip_[1] == kUnknown) clip_[0] = clip_[1] = kNoValue; break;
      case kCRCQuery: if (!gotValue_) crcNoValue_ = true; break;
      case kCLIPQuery: if (!gotValue_) clipNoValue_ = true; break;
      case kECAMSet: r.ActualECAM = setValue_; break;
      case kCRCSet: r.ActualCRC = setValue_; break;
      case kCLIPSet: r.ActualCLIP = setValue_; break;
      default: break;
    }
    return;
  }
  if (code == 4) {
    handled = true;
    switch (phase) {
      // ERROR marks the command or value as rejected (2), so it is not asked again until Reset. A
      // query that fails reads as value 0.
      case kCPAS: cpas_ = 2; break;
      case kCLCC: case kCLCCTest: clcc_ = 2; break;
      case kSCNI: case kSCNITest: scni_ = 2; break;
      case kECAMTest: case kECAMSet: case kECAMQuery: ecam_ = 2; break;
      case kCRCTest: crc_[0] = crc_[1] = 2; break;
      case kCRCSet: if (setValue_ >= 0 && setValue_ <= 1) crc_[setValue_] = 2; break;
      case kCLIPTest: clip_[0] = clip_[1] = 2; break;
      case kCLIPSet: if (setValue_ >= 0 && setValue_ <= 1) clip_[setValue_] = 2; break;
      case kCRCQuery: r.ActualCRC = 0; break;
      case kCLIPQuery: r.ActualCLIP = 0; break;
      case kCHLDTest: chldState_ = 2; break;
      // From now on the abort uses +CHUP.
      case kHangupH1: useCHUP_ = true; abortSent_ = false; break;
      // A refused dial finishes its call as aborted, so Poll does not dial it again.
      case kDial:
        if (call != nullptr) {
          call->FinishReason = vzmcfAbort;
          call->WantedState = -1;
          call->SetState(0);
        }
        break;
      default: break;
    }
    SetLastTime(now);
    return;
  }
  // Busy (7) to a non-call command starts the back-off Poll waits out.
  if (code == 7 && !callResult) {
    SetBusy(true);
    SetLastTime(now);
  }
}

void VZelModemPerif_Calls::HandleInfo(std::uint32_t now, const std::string& rest0, bool& completed, bool& handled) {
  VZelModemPerifRecord_Calls& r = *record_;
  std::string name;
  std::string rest;
  if (!SplitAnswer(rest0, BareAnswerName(phase_), name, rest)) return;
  // An answer of one of ours outside its phase belongs to a later command.
  auto own = [&](std::initializer_list<Phase> phases) {
    for (Phase p : phases)
      if (phase_ == p) {
        handled = true;
        return true;
      }
    completed = true;
    return false;
  };
  if (name == "+CLCC") {
    if (!own({kCLCC})) return;
    // Fields index, direction, status, mode and multiparty, then the number. For example,
    // "1,0,0,0,0,\"123\",129" is an active outgoing voice call at position 1.
    const int index = NextInt(rest, -1), dir = NextInt(rest, -1), stat = NextInt(rest, -1), mode = NextInt(rest, -1);
    NextInt(rest, 0);  // multiparty
    if (index < 1 || (dir != 0 && dir != 1)) return;  // malformed: dropped
    static const VZelModem_CallState kStat[] = {5, 6, 3, 4, 7, 8};
    // +CLCC status 0 to 5 maps to 5, 6, 3, 4, 7, 8; an unknown status is taken as active.
    const VZelModem_CallState state = stat >= 0 && stat <= 5 ? kStat[stat] : 5;
    const VZelModem_CallType type = mode == 0 ? vzmctVoice : mode == 1 ? vzmctData : mode == 2 ? vzmctFax : vzmctUnknown;
    if (VZelModemPerifRecord_Call* c = FindOrAddCall(index, dir, NumberOf(rest), type, state)) c->Seen = true;
  } else if (name == "^SCNI") {
    if (!own({kSCNI})) return;
    const int index = NextInt(rest, -1), stat = NextInt(rest, -1);
    if (index < 1) return;
    // No status gives idle (2), 0 held (6), 2 waiting (8), any other active (5). Without a
    // position match the report falls back to a direction guessed from the state.
    const VZelModem_CallState state = stat < 0 ? 2 : stat == 0 ? 6 : stat == 2 ? 8 : 5;
    if (VZelModemPerifRecord_Call* c = FindOrAddCall(index, -1, NumberOf(rest), vzmctUnknown, state)) c->Seen = true;
    else if (VZelModemPerifRecord_Call* c2 = FindOrAddCall(0, state == 8 ? 1 : 0, NumberOf(rest), vzmctUnknown, state)) {
      c2->Position = index;
      c2->Seen = true;
    }
  } else if (name == "+CHLD") {
    if (!own({kCHLDTest})) return;
    std::string list, item;
    std::string t = TrimCtl(rest);
    if (!t.empty() && t.front() == '(') t.erase(0, 1);
    if (!t.empty() && t.back() == ')') t.pop_back();
    while (!t.empty()) {
      CutToken(t, item);
      std::string add = item;
      // "1x" or "2x" stands for a whole range: "1x" adds "11-17". Items of anything but digits and
      // '-' are skipped. For example, "(0,1,1x,2,2x,3,4)" lists 0-4, 11-17 and 21-27.
      if (item.size() == 2 && (item[1] == 'X' || item[1] == 'x') && (item[0] == '1' || item[0] == '2'))
        add = std::string(1, item[0]) + "1-" + std::string(1, item[0]) + "7";
      else if (item.empty() || !std::all_of(item.begin(), item.end(), [](char ch) { return (ch >= '0' && ch <= '9') || ch == '-'; }))
        continue;
      AddToRangeList(list, add, list);
    }
    chld_ = list;
    chldState_ = 1;
  } else if (name == "+CPAS") {
    if (!own({kCPAS})) return;
    const int s = NextInt(rest, -1);
    cpas_ = 1;
    // Status 0: no call goes on, so every record past idle is lost. Status 4: dialling, alerting,
    // ringing and waiting records are taken as active.
    if (s == 0) {
      EndCalls([](const VZelModemPerifRecord_Call& c) { return c.State() != 2; }, vzmcfLost, now);
      r.HangupPending = false;
      lastListing_ = now;
    } else if (s == 4) {
      for (int i = 0; i < r.Count(); ++i) {
        VZelModemPerifRecord_Call& c = *r.Call(i);
        if (c.State() == 3 || c.State() == 4 || c.State() == 7 || c.State() == 8) c.SetState(5);
      }
    }
  } else if (name == "*ECAM") {
    if (!own({kECAMTest, kECAMQuery})) return;
    if (phase_ == kECAMQuery) {
      r.ActualECAM = NextInt(rest, -1);
      return;
    }
    std::uint8_t s[2];
    ReadSupport(rest, s);
    // Only value 1 matters for ECAM.
    ecam_ = s[1] == kNoValue ? kNoValue : s[1] == kSupported ? kSupported : kRejected;
  } else if (name == "+CRC") {
    if (!own({kCRCTest, kCRCQuery})) return;
    if (phase_ == kCRCTest) ReadSupport(rest, crc_);
    else r.ActualCRC = NextInt(rest, -1);
    // Tells the query's final OK whether any readable value came.
    gotValue_ = gotValue_ || r.ActualCRC >= 0;
  } else if (name == "+CLIP") {
    // Outside its phase, a +CLIP line with a quoted number is the caller of a ringing call.
    const bool report = rest.find('"') != std::string::npos;
    if (phase_ == kCLIPTest || phase_ == kCLIPQuery) {
      handled = true;
      if (phase_ == kCLIPTest) ReadSupport(rest, clip_);
      else r.ActualCLIP = NextInt(rest, -1);
      gotValue_ = gotValue_ || r.ActualCLIP >= 0;
    } else if (report) {
      // The caller of a ringing call.
      handled = true;
      FindOrAddCall(0, 1, NumberOf(rest), vzmctUnknown, 7);
    } else {
      completed = true;
    }
  } else if (name == "*ECAV") {
    // Fields id, status and type. Status 0 to 7 maps to states 2 to 9, and type 0 to 2 to the call
    // type after vzmctUnknown. Status 1 is outgoing and 5 or 6 incoming.
    const int id = NextInt(rest, -1), stat = NextInt(rest, -1), type = NextInt(rest, -1);
    if (id < 1) return;
    static const VZelModem_CallState kStat[] = {2, 3, 4, 5, 6, 7, 8, 9};
    const VZelModem_CallState state = stat >= 0 && stat <= 7 ? (stat == 3 ? 5 : kStat[stat]) : 5;
    const VZelModem_CallType t = type >= 0 && type <= 2 ? static_cast<VZelModem_CallType>(type + 1) : vzmctUnknown;
    const int dir = stat == 1 ? 0 : (stat == 5 || stat == 6) ? 1 : -1;
    if (state == 2) {
      // The end of a call we know; an idle report of any other call says nothing.
      for (int i = 0; i < r.Count(); ++i)
        if (r.Call(i)->Position == id && r.Call(i)->State() != 0) {
          FindOrAddCall(id, -1, "", t, state);
          break;
        }
      return;
    }
    std::string phone;
    // A calling report carries a process id and an exit cause before the number.
    if (state == 3) {
      NextInt(rest, 0);  // process id
      NextInt(rest, 0);  // exit cause
      phone = NumberOf(rest);
    }
    // With no position match and no direction, the report is taken as outgoing and the record gets
    // its position.
    if (FindOrAddCall(id, dir, phone, t, state) == nullptr) FindOrAddCall(0, 0, phone, t, state)->Position = id;
  } else if (name == "+CRING") {
    // A +CRING call rings and is wanted ringing, so it is left to whoever answers it.
    VZelModemPerifRecord_Call* c = FindOrAddCall(0, 1, "", UpperAscii(TrimCtl(rest)) == "VOICE" ? vzmctVoice : vzmctUnknown, 8);
    c->WantedState = 8;
  }
}

void VZelModemPerif_Calls::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  // The engine sets LastCode before each walk: -1 for an information line, otherwise the final
  // result code.
  const std::int32_t code = m->LastCode();
  if (code == 2) {
    // An unsolicited RING: somebody calls, the phone rings.
    FindOrAddCall(0, 1, "", vzmctUnknown, 4);
    return;
  }
  if (code != -1) HandleFinal(now, code, handled);
  else HandleInfo(now, TrimCtl(line), completed, handled);
}

// ---------------------------------------------------------------- switcher

namespace {

// Words a line in a command watch may become; kEndWords also ends a data call.
const char* const kWatchedWords[] = {"CONNECT", "ERROR", "+CME ERROR", "NO CARRIER", "NO DIALTONE", "NO ANSWER",
                                     "BUSY"};
const char* const kEndWords[] = {"NO CARRIER", "NO DIALTONE", "NO ANSWER", "BUSY"};

// Data mode only when the record knows it and its value is 1.
bool InData(const VZelDECTModemPerif_RecordDataMode& record) { return record.IsKnown() && record.GetActual() == 1; }

// Whether a line begun so far can still become one of the words (or "CONNECT" with
// anything after it).
bool CanBecomeWord(const std::string& s, bool dataMode) {
  // Outside data mode, CONNECT and +CME ERROR may carry anything after them. In data mode only the
  // end words count. For example, "CONN" can still match and "CONX" cannot.
  if (!dataMode && s.rfind("CONNECT", 0) == 0) return true;
  if (!dataMode && s.rfind("+CME ERROR", 0) == 0) return true;
  for (const char* w : kWatchedWords) {
    const std::string_view word(w);
    if (dataMode && (word == "CONNECT" || word == "ERROR" || word == "+CME ERROR")) continue;
    if (s.size() <= word.size() && word.substr(0, s.size()) == s) return true;
  }
  return false;
}

}  // namespace

void VZelModemModeSwitcher_ATXCONNECT::Reset(std::uint32_t now) {
  SetExprPointer(0);
  line_.clear();
}

void VZelModemModeSwitcher_ATXCONNECT::SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch,
                                                std::uint32_t now) {
  if (InData(record)) return;
  LastTime = now;
  int p = ExprPointer();
  // Values above 29 belong to the receive side, so a sent character starts the command match anew.
  if (p > 29) p = 0;
  const char u = Up(ch);
  switch (p) {
    case 0: case 1: p = u == 'A' ? 2 : p; break;
    case 2: p = u == 'T' ? 3 : u == 'A' ? 2 : 0; break;
    // After "AT": 'A' is an answer, 'D' a dial, separators stay, CR goes back to 0, and anything
    // else is another command. 4 waits for a separator, so in "ATH;A" the 'A' is still seen.
    case 3: p = u == 'A' ? 10 : u == 'D' ? 20 : (ch == ' ' || ch == ';') ? 3 : ch == '\r' ? 0 : 4; break;
    case 4: p = (ch == ' ' || ch == ';') ? 3 : ch == '\r' ? 0 : 4; break;
    case 10: p = ch == '\r' ? 30 : 4; break;
    // A dial whose first character is not in IsFirstDialChar, e.g. "ATDW", is not watched.
    case 20: p = IsFirstDialChar(ch) ? 21 : 4; break;
    case 21: p = ch == '\r' ? 30 : 21; break;
    default: break;
  }
  // An answer or dial was sent with its CR: 30 waits for the first line of the answer.
  if (p == 30) line_.clear();
  SetExprPointer(p);
}

void VZelModemModeSwitcher_ATXCONNECT::PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                                                 VZelDECTModemTimeouts& timeouts) {
  // 500 ms after a command not watched, 1 starts watching for lines the device sends by itself.
  if (ExprPointer() == 0 && TimeoutElapsed(LastTime, 500, now)) SetExprPointer(1);
}

void VZelModemModeSwitcher_ATXCONNECT::LineEnded(VZelDECTModemPerif_RecordDataMode& record, bool watch) {
  const std::string line = line_;
  line_.clear();
  const bool data = InData(record);
  bool ends = false;
  // Whole-line matches only: "BUSY" ends, while "BUSY 1" does not.
  for (const char* w : kEndWords) ends = ends || line == w;
  if (!data && line.rfind("CONNECT", 0) == 0) {
    if (Modem != nullptr) Modem->SetDataModeState(DataModePerif, record, 1, "ATXCONNECT.recvChar");
    else record.SetActual(1);
    return;  // the change has reset every switcher
  }
  // The watched command failed: back to waiting.
  if (!data && (line == "ERROR" || line.rfind("+CME ERROR", 0) == 0)) {
    SetExprPointer(0);
    return;
  }
  if (ends) {
    if (data) {
      if (Modem != nullptr) Modem->SetDataModeState(DataModePerif, record, 0, "ATXCONNECT.recvChar");
      else record.SetActual(0);
    } else if (record.OnChange) {
      // Already on the command lines: the record only says so, and the engine routes again.
      record.OnChange(&record, record.GetActual());
    }
    SetExprPointer(1);
    return;
  }
  // Any other line, e.g. an information line, leaves the watch waiting at the next line start.
  SetExprPointer(watch ? 71 : 30);
}

void VZelModemModeSwitcher_ATXCONNECT::RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch,
                                                std::uint32_t now) {
  const bool data = InData(record);
  int p = ExprPointer();
  // In data mode the command watch states ignore received characters.
  if (data && p >= 2 && p <= 69) return;
  const char u = Up(ch);
  switch (p) {
    case 1:
      // 1 waits for a CR, 70 for its LF; then 71 is a line start of the data watch.
      if (ch == '\r') SetExprPointer(70);
      return;
    case 70:
      SetExprPointer(ch == '\n' ? 71 : ch == '\r' ? 70 : 1);
      return;
    case 30:
    case 71:
    case 40:
    case 72: {
      // 30 / 71: line start (command / data watch); 40 / 72: inside a watched line.
      const bool watch = p == 71 || p == 72;
      if (ch == '\r') {
        SetExprPointer(watch ? 73 : 41);
        return;
      }
      if (ch == '\n') return;
      // Kept upper-cased, so the word tests ignore case.
      line_ += u;
      // A CONNECT line may carry a long report of the link (speed, protocol,
      // compression): as long as any line the engine takes.
      if (line_.size() > kMaxResponseLine || !CanBecomeWord(line_, watch)) {
        line_.clear();
        SetExprPointer(watch ? 1 : 31);
        return;
      }
      SetExprPointer(watch ? 72 : 40);
      return;
    }
    case 41:
    case 73:
      if (ch == '\n') {
        // An empty line keeps waiting at the line start; a CR not followed by LF drops the line.
        if (line_.empty()) SetExprPointer(p == 73 ? 71 : 30);
        else LineEnded(record, p == 73);
      } else if (ch != '\r') {
        line_.clear();
        SetExprPointer(p == 73 ? 1 : 31);
      }
      return;
    // 31 skips the rest of a dropped line and 32 waits for its LF. In data mode, 31 goes back to
    // the watch for lines.
    case 31:
      if (data) {
        SetExprPointer(ch == '\r' ? 70 : 1);
        return;
      }
      if (ch == '\r') SetExprPointer(32);
      return;
    case 32:
      SetExprPointer(ch == '\n' ? 30 : ch == '\r' ? 32 : 31);
      return;
    default:
      return;
  }
}
