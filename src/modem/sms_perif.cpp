#include "modem/sms_perif.h"

#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "base/range_list.h"
#include "base/scan.h"
#include "base/timing.h"
#include "modem/modem.h"
#include "modem/perif_text.h"
#include "modem/presence.h"
#include "platform/os/tick.h"

namespace {

// "+CMS ERROR: 321" (invalid memory index), in numbers or in words: what some
// devices answer to a listing of an empty store.
bool IsEmptyListing(const std::string& finalLine) {
  const std::string up = UpperAscii(finalLine);
  return up == "+CMS ERROR: 321\r\n" || up == "+CMS ERROR: INVALID MEMORY INDEX\r\n";
}

constexpr char kCtrlZ = 26;
constexpr char kEsc = 27;

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Up(c);
  return r;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

bool BeginsNoCase(std::string_view s, std::string_view p) { return s.size() >= p.size() && SameNoCase(s.substr(0, p.size()), p); }

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The line without its line end.
std::string Body(const std::string& line) {
  std::size_t e = line.size();
  while (e > 0 && (line[e - 1] == '\r' || line[e - 1] == '\n')) --e;
  return line.substr(0, e);
}

// When text begins with prefix (any case): rest := what follows, true.
bool After(const std::string& text, std::string_view prefix, std::string& rest) {
  if (!BeginsNoCase(text, prefix)) return false;
  rest = text.substr(prefix.size());
  return true;
}

// A command form at the front of a claimed text: the name, then the end of the text,
// ';' or a blank. Cut when present.
bool CutForm(std::string& text, std::string_view form) {
  if (!BeginsNoCase(text, form)) return false;
  if (text.size() > form.size() && text[form.size()] != ';' && text[form.size()] != ' ') return false;
  text.erase(0, form.size());
  return true;
}

bool CutNamePrefix(std::string& text, std::string_view name) {
  if (!BeginsNoCase(text, name)) return false;
  text.erase(0, name.size());
  return true;
}

// The comma-separated fields of an answer, each trimmed, quoted literals decoded and
// a parenthesised group given without its parentheses.
std::vector<std::string> Fields(std::string s) {
  std::vector<std::string> out;
  while (true) {
    CutWhite(s);
    bool ended = true;
    std::string token;
    CutTokenEx(s, ended, ",", token);
    out.push_back(Trim(token));
    if (!ended || s.empty()) {
      if (ended && s.empty()) out.emplace_back();  // a trailing comma: one more empty field
      break;
    }
  }
  return out;
}

// The whole field as a decimal integer.
bool FieldInt(const std::string& f, int& v) {
  std::size_t pos = 0;
  const int r = IntAt(pos, f, 0, true);
  if (pos == 0 || pos != f.size()) return false;
  v = r;
  return true;
}

int FieldIntOr(const std::vector<std::string>& f, std::size_t i, int def) {
  int v = def;
  if (i < f.size() && FieldInt(f[i], v)) return v;
  return def;
}

bool IsHex(std::string_view s) {
  if (s.empty() || s.size() % 2 != 0) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A service-centre number that may go into "+CSCA=": an optional '+' and 1 to 20
// digits, nothing else.
bool ValidSCAText(const std::string& text) {
  const std::string t = Trim(text);
  const std::size_t b = !t.empty() && t[0] == '+' ? 1 : 0;
  if (t.size() == b || t.size() - b > 20) return false;
  for (std::size_t i = b; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// "+CNMI=" arguments as the poll composes them: the values up to the first one not
// given (-100).
std::string CNMIArg(const std::int32_t (&values)[5]) {
  std::string arg;
  for (std::int32_t v : values) {
    if (v == -100) break;
    arg += (arg.empty() ? "" : ",") + std::to_string(v);
  }
  return arg;
}

// List update bracket that ends even when a record setter throws.
struct ListUpdate {
  explicit ListUpdate(VZelSMSList* l) : list(l) { list->BeginUpdate(); }
  ~ListUpdate() { list->EndUpdate(); }
  VZelSMSList* list;
};

struct RecordUpdate {
  explicit RecordUpdate(VZelModemPerifRecord_SMSs& r) : rec(r) { rec.BeginUpdate(); }
  ~RecordUpdate() { rec.EndUpdate(); }
  VZelModemPerifRecord_SMSs& rec;
};

}  // namespace

VZelModemPerifSMSs_CNMImode CNMImodeFromNumber(int n, VZelModemPerifSMSs_CNMImode Fallback) {
  return n >= -2 && n <= 3 ? static_cast<VZelModemPerifSMSs_CNMImode>(n) : Fallback;
}

VZelModemPerifSMSs_CNMImt CNMImtFromNumber(int n, VZelModemPerifSMSs_CNMImt Fallback) {
  return n >= -2 && n <= 3 ? static_cast<VZelModemPerifSMSs_CNMImt>(n) : Fallback;
}

// ================================================================ stores record

std::string VZelModemPerifRecord_SMSs_Storages::Wanted(int i) const {
  return i >= 1 && i <= 3 ? wanted_[i - 1] : std::string();
}

void VZelModemPerifRecord_SMSs_Storages::SetWanted(int i, const std::string& name) {
  if (i >= 1 && i <= 3) wanted_[i - 1] = name;
}

std::string VZelModemPerifRecord_SMSs_Storages::Actual(int i) const {
  return i >= 1 && i <= 3 ? actual_[i - 1] : std::string();
}

void VZelModemPerifRecord_SMSs_Storages::SetActual(int i, const std::string& name) {
  if (i < 1 || i > 3 || actual_[i - 1] == name) return;
  actual_[i - 1] = name;
  if (owner_ != nullptr) owner_->Changed();
}

bool VZelModemPerifRecord_SMSs_Storages::IsIgnored(const std::string& name) const {
  const std::string wanted = Upper(name);
  std::size_t i = 0;
  while (i < Ignored.size()) {
    const std::size_t end = Ignored.find_first_of(" ,;\t", i);
    const std::size_t stop = end == std::string::npos ? Ignored.size() : end;
    if (stop > i && Upper(std::string_view(Ignored).substr(i, stop - i)) == wanted) return true;
    i = stop + 1;
  }
  return false;
}

void VZelModemPerifRecord_SMSs_Storages::Assign(const VZelModemPerifRecord_SMSs_Storages& s) {
  Ignored = s.Ignored;
  for (int i = 0; i < 3; ++i) wanted_[i] = s.wanted_[i];
}

void VZelModemPerifRecord_SMSs_Storages::ForgetActual() {
  for (auto& a : actual_) a.clear();
}

// ================================================================ settings record

VZelModemPerifRecord_SMSs::VZelModemPerifRecord_SMSs() { ResetActual(); }

void VZelModemPerifRecord_SMSs::EndUpdate() {
  if (updateDepth_ > 0) --updateDepth_;
  if (updateDepth_ == 0 && changePending_) {
    changePending_ = false;
    if (OnChange) OnChange();
  }
}

void VZelModemPerifRecord_SMSs::Changed() {
  if (updateDepth_ > 0) {
    changePending_ = true;
    return;
  }
  if (OnChange) OnChange();
}

void VZelModemPerifRecord_SMSs::SetActualSCA(const std::string& v) {
  if (actualSCA_ == v) return;
  actualSCA_ = v;
  Changed();
}

#define ZEL_SMS_SETTER(Name, Type, field) \
  void VZelModemPerifRecord_SMSs::Name(Type v) { \
    if (field == v) return;                     \
    field = v;                                  \
    Changed();                                  \
  }
ZEL_SMS_SETTER(SetActualCNMImode, VZelModemPerifSMSs_CNMImode, actualMode_)
ZEL_SMS_SETTER(SetActualCNMImt, VZelModemPerifSMSs_CNMImt, actualMt_)
ZEL_SMS_SETTER(SetActualCNMIbm, VZelModemPerifSMSs_CNMImt, actualBm_)
ZEL_SMS_SETTER(SetActualCNMIds, std::int32_t, actualDs_)
ZEL_SMS_SETTER(SetActualCNMIbfr, std::int32_t, actualBfr_)
#undef ZEL_SMS_SETTER

void VZelModemPerifRecord_SMSs::SetWantedCSCA(const std::string& v) {
  wantedCSCA_ = v;
  WantedChanged();
}
void VZelModemPerifRecord_SMSs::SetWantedCNMImode(VZelModemPerifSMSs_CNMImode v) {
  wantedMode_ = v;
  WantedChanged();
}
void VZelModemPerifRecord_SMSs::SetWantedCNMImt(VZelModemPerifSMSs_CNMImt v) {
  wantedMt_ = v;
  WantedChanged();
}
void VZelModemPerifRecord_SMSs::SetWantedCNMIbt(VZelModemPerifSMSs_CNMImt v) {
  wantedBm_ = v;
  WantedChanged();
}
void VZelModemPerifRecord_SMSs::SetWantedCNMIds(std::int32_t v) {
  wantedDs_ = v;
  WantedChanged();
}
void VZelModemPerifRecord_SMSs::SetWantedCNMIbfr(std::int32_t v) {
  wantedBfr_ = v;
  WantedChanged();
}

void VZelModemPerifRecord_SMSs::ResetActual() {
  actualSCA_.clear();
  SCAKnown = false;
  ActualFormat = -1;
  actualMode_ = vzmpSMSs_CNMImode_Unknown;
  actualMt_ = actualBm_ = vzmpSMSs_CNMImt_Unknown;
  actualDs_ = actualBfr_ = -100;
  storages_.ForgetActual();
}

void VZelModemPerifRecord_SMSs::Assign(const VZelModemPerifRecord_SMSs& s) {
  wantedCSCA_ = s.wantedCSCA_;
  wantedMode_ = s.wantedMode_;
  wantedMt_ = s.wantedMt_;
  wantedBm_ = s.wantedBm_;
  wantedDs_ = s.wantedDs_;
  wantedBfr_ = s.wantedBfr_;
  TimeoutAfterMessage = s.TimeoutAfterMessage;
  FullRereadPeriod = s.FullRereadPeriod;
  Options = s.Options;
  storages_.Assign(s.storages_);
  WantedChanged();
}

// ================================================================ peripheral

VZelModemPerif_SMSs::VZelModemPerif_SMSs(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_SMSs>()) {
  record_->OnChange = [this] {
    if (!shutdown_ && ChangedSMSs && Modem() != nullptr) ChangedSMSs(Modem());
  };
  record_->OnWantedChange = [this] {
    // New wishes are written even where the old ones were refused.
    scaWriteRefused_ = false;
    cnmiWritten_.clear();
    ComputeTargets();
  };
  ComputeTargets();
}

VZelModemPerif_SMSs::~VZelModemPerif_SMSs() {
  // Also frees the list it made (the modem, its owner, is going too).
  BindList(nullptr);
}

VZelSMSList* VZelModemPerif_SMSs::SMSList() {
  if (list_ == nullptr) {
    auto* gsm = dynamic_cast<VZelModem*>(Modem());
    if (gsm != nullptr && gsm->SMSList() != nullptr) {
      BindList(gsm->SMSList());
    } else {
      auto* list = new VZelSMSList(Modem());
      ownList_ = list;
      SetSMSList(list);
    }
  }
  return list_;
}

// Stores named in Storages.Ignored are marked as the list creates them (and those it
// already holds now).
void VZelModemPerif_SMSs::HookStorages(VZelSMSList* list) {
  list->OnStorageChange = [this](VZelSMSList* l, const std::string& name, bool added) {
    if (!added || !record_->Storages().IsIgnored(name)) return;
    if (VZelSMSStorage* s = l->FindStorage(name)) s->SetIgnored(true);
  };
  for (int i = 0; VZelSMSStorage* s = list->GetStorageByIndex(i); ++i)
    if (record_->Storages().IsIgnored(s->GetName())) s->SetIgnored(true);
}

void VZelModemPerif_SMSs::SetSMSList(VZelSMSList* list) {
  // Through the modem, which holds the list's removal notice and binds it back here.
  if (auto* gsm = dynamic_cast<VZelModem*>(Modem())) gsm->SetSMSList(list);
  // A peripheral not (yet) in the modem's array is not reached through the modem.
  if (list_ != list) BindList(list);
}

void VZelModemPerif_SMSs::BindList(VZelSMSList* list) {
  if (list == list_) return;
  if (list_ != nullptr) {
    list_->RemoveChangeListener(&ChangedSMS);
    list_->OnStorageChange = nullptr;
  }
  list_ = list;
  if (list_ != nullptr) {
    list_->AddChangeListener(&ChangedSMS);
    HookStorages(list_);
  }
  // Handles name records of the old list.
  waitingSerial_ = inFlightSerial_ = 0;
  waitingPDU_.clear();
  refused_.clear();
  // A list it made that is no longer worked on serves no one: it goes. Its removal
  // notice reaches the modem, whose SMSList no longer names it.
  if (ownList_ != nullptr && ownList_ != list_) delete std::exchange(ownList_, nullptr);
}

void VZelModemPerif_SMSs::ListGoing(VZelSMSList* list) {
  if (list == ownList_) ownList_ = nullptr;
}

void VZelModemPerif_SMSs::Shutdown() {
  shutdown_ = true;
  ChangedSMSs = nullptr;
  ChangedSMS = nullptr;
  OnSendingSMS = nullptr;
}

void VZelModemPerif_SMSs::Reset(std::uint32_t now) {
  VZelModemPerif::Reset(now);
  lastFullReread_ = now;
  lastAnswer_ = now;
  for (auto& s : supported_) s.clear();
  storeTestAnswered_ = false;
  cnmiTestAnswered_ = false;
  for (auto& r : cnmiRange_) r.clear();
  scaSupport_ = 0;
  cmgfRead_ = 0;
  cmgfMode_[0] = cmgfMode_[1] = 0;
  quirkT39_ = quirkM1_ = false;
  deleteFailures_.clear();
  storeQueryFailed_ = false;
  listing_ = {};
  cnmiCheckedAt_ = now;
  checkingCNMI_ = false;
  ComputeTargets();
  record_->ResetActual();
}

bool VZelModemPerif_SMSs::PacedQuery::Due(std::uint32_t now) const {
  return refusals < kRefusalsBeforeGoingOn || TimeoutElapsed(refusedAt, kRefusedQueryRetryMs, now);
}

void VZelModemPerif_SMSs::ResetConnection(std::uint32_t now) {
  // A message typed whose answer will never come may have left all the same; its
  // entry is still pending, so it goes again.
  if (state_ == 24 && typedInFlight_) {
    if (unconfirmedSends_ < INT32_MAX) ++unconfirmedSends_;
    VZelDECTModem* m = Modem();
    if (m != nullptr && !shutdown_) {
      m->Trace(1, "SMSs: a message typed was left without an answer; it is sent again");
      if (OnSendUnconfirmed) OnSendUnconfirmed(m, Lookup(inFlightSerial_));
    }
  }
  // A message command whose prompt never came: a late prompt would take the next
  // command for the PDU, so the command is cancelled.
  if ((state_ == 24 || state_ == 26) && !typedInFlight_ && !shutdown_ && Modem() != nullptr) {
    SendRawNoCR(std::string(1, kEsc));
    // A device that was at the prompt after all answers the ESC: that answer must
    // not be taken for the next command's.
    cancelledAt_ = now;
    cancelQuiet_ = true;
  }
  // A command left without an answer may mean a device that restarted without a
  // word: what it was told is read back at once instead of at the next period.
  cnmiCheckedAt_ = now - kReadBackMs;
  typedInFlight_ = false;
  checkingCNMI_ = false;
  scaNoValue_ = cnmiNoValue_ = false;
  scaWriteRefused_ = storeQueryFailed_ = false;
  cnmiWritten_.clear();
  cpmsRefused_.clear();
  // The engine keeps its claims across this; only our own command is forgotten.
  state_ = 0;
  SetBusy(false);
  waitingSerial_ = inFlightSerial_ = 0;
  waitingPDU_.clear();
  promptIdle_ = false;
  readIndex_ = readStatus_ = readLength_ = -1;
}

void VZelModemPerif_SMSs::IdentityChanged(const std::string& manufacturer, const std::string& model) {
  quirkT39_ = model.find("T39") != std::string::npos || model.find("T68") != std::string::npos;
  quirkM1_ = model.find("M1") != std::string::npos && manufacturer.find("SIEMENS") != std::string::npos;
}

void VZelModemPerif_SMSs::SetState(std::uint8_t s) {
  if (s == state_) return;
  state_ = s;
  if ((s == 0 || s == 1) && Modem() != nullptr) Modem()->ClearClaimed();
}

VZelSMSRecord* VZelModemPerif_SMSs::Lookup(std::uint32_t serial) {
  if (serial == 0) return nullptr;
  VZelSMSRecord* r = SMSList()->FindRecordBySerial(serial);
  return r != nullptr && !r->IsDisposed() ? r : nullptr;
}

std::string VZelModemPerif_SMSs::UpperStore(const std::string& s) const { return Upper(Trim(s)); }

void VZelModemPerif_SMSs::ComputeTargets() {
  const VZelModemPerifRecord_SMSs& r = *record_;
  auto pick = [this](int wanted, int idx, std::initializer_list<int> candidates) {
    if (wanted == -1) return -1;
    const std::string& range = cnmiRange_[idx];
    if (wanted >= 0 && InRangeList(range, wanted)) return wanted;
    for (int c : candidates)
      if (InRangeList(range, c)) return c;
    return -1;
  };
  tMode_ = CNMImodeFromNumber(pick(r.WantedCNMImode(), 0, {2, 3, 1, 0}), vzmpSMSs_CNMImode_Unknown);
  tMt_ = CNMImtFromNumber(pick(r.WantedCNMImt(), 1, {1, 3, 2, 0}), vzmpSMSs_CNMImt_Unknown);
  tBm_ = CNMImtFromNumber(pick(r.WantedCNMIbt(), 2, {2, 3, 1, 0}), vzmpSMSs_CNMImt_Unknown);
  tDs_ = pick(r.WantedCNMIds(), 3, {1, 2, 0});
  tBfr_ = pick(r.WantedCNMIbfr(), 4, {0, 1});
  // Only a plain number is ever put into "+CSCA="; anything else is only read.
  std::string number;
  std::uint8_t type = 0;
  targetSCA_.clear();
  if (ValidSCAText(r.WantedCSCA()) && ParseNumberArg(Trim(r.WantedCSCA()), number, type))
    FormatNumberArg(number, type, targetSCA_);
}

// ---------------------------------------------------------------- answer time

void VZelModemPerif_SMSs::InspectCommand(std::int32_t& extraMs, std::string& text) {
  std::string rest;
  if (BeginsNoCase(text, "+CNMI")) {
    extraMs += 10000;
  } else if (After(text, "+CSCA", rest)) {
    if (BeginsNoCase(rest, "?") || (BeginsNoCase(rest, "=") && !BeginsNoCase(rest, "=?"))) extraMs += 10000;
  } else if (After(text, "+CPMS", rest)) {
    if (rest.size() < 3 || rest[0] != '=' || rest[1] == '?') extraMs += 10000;
    else extraMs = 50000;
  } else if (BeginsNoCase(text, "+CMGL=") || BeginsNoCase(text, "+CMGR=") || BeginsNoCase(text, "+CMGD=")) {
    extraMs += 10000;
  } else if (BeginsNoCase(text, "+CMSS=")) {
    extraMs += kWriteAnswerMs;
  } else if (BeginsNoCase(text, "+CMGW=") || BeginsNoCase(text, "+CMGS=")) {
    // Until the PDU is typed only the prompt is awaited; the answer time of the
    // message itself starts with the PDU (PDUSend).
    extraMs += kPromptWaitMs;
  }
}

// ---------------------------------------------------------------- claiming

void VZelModemPerif_SMSs::ClaimCommand(std::uint32_t now, std::string& text) {
  if (!BeginsNoCase(text, "+C")) return;
  std::string params;
  auto take = [&] {
    params.clear();
    TakeParamList(text, params);
  };
  auto paramInt = [&](int def) {
    std::vector<std::string> f = Fields(params);
    return FieldIntOr(f, 0, def);
  };
  if (CutForm(text, "+CSCA=?")) return SetState(4);
  if (CutForm(text, "+CSCA?")) return SetState(3);
  if (CutNamePrefix(text, "+CSCA=")) {
    take();
    sentCSCA_ = params;
    return SetState(2);
  }
  if (CutForm(text, "+CMGF=?")) return SetState(7);
  if (CutForm(text, "+CMGF?")) return SetState(6);
  if (CutNamePrefix(text, "+CMGF=")) {
    take();
    sentCMGF_ = params;
    return SetState(5);
  }
  if (CutForm(text, "+CNMI=?")) return SetState(10);
  if (CutForm(text, "+CNMI?")) return SetState(9);
  if (CutNamePrefix(text, "+CNMI=")) {
    take();
    const std::vector<std::string> f = Fields(params);
    for (std::size_t i = 0; i < 5; ++i) {
      int v = 0;
      sentCNMI_[i] = i < f.size() && FieldInt(f[i], v) ? v : -100;
    }
    cnmiWritten_.insert(CNMIArg(sentCNMI_));
    return SetState(8);
  }
  if (CutForm(text, "+CPMS=?")) return SetState(16);
  if (CutForm(text, "+CPMS?")) return SetState(12);
  if (CutNamePrefix(text, "+CPMS=")) {
    take();
    const std::vector<std::string> f = Fields(params);
    for (std::size_t i = 0; i < 3; ++i) sentCPMS_[i] = i < f.size() ? f[i] : std::string();
    return SetState(11);
  }
  if (CutNamePrefix(text, "+CMGL=")) {
    take();
    const std::string what = Upper(Trim(Fields(params).front()));
    return SetState(what == "4" || what == "ALL" ? 17 : 18);
  }
  if (CutForm(text, "+CMGL")) return SetState(18);
  if (CutNamePrefix(text, "+CMGR=")) {
    take();
    readIndex_ = paramInt(-1);
    readStatus_ = -1;
    return SetState(22);
  }
  if (CutNamePrefix(text, "+CMGD=")) {
    take();
    readIndex_ = paramInt(-1);
    return SetState(23);
  }
  if (CutNamePrefix(text, "+CMSS=")) {
    take();
    readIndex_ = paramInt(-1);
    return SetState(25);
  }
  // Two tests on the same text, one after the other.
  if (CutNamePrefix(text, "+CMGS=")) {
    take();
    readLength_ = paramInt(-1);
    inFlightSerial_ = waitingSerial_;
    typedInFlight_ = false;
    SetState(24);
  }
  if (CutNamePrefix(text, "+CMGW=")) {
    take();
    readLength_ = paramInt(-1);
    inFlightSerial_ = waitingSerial_;
    inFlightKey_ = waitingKey_;
    typedInFlight_ = false;
    SetState(26);
  }
}

// ---------------------------------------------------------------- poll

void VZelModemPerif_SMSs::Poll(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  if (m == nullptr || shutdown_) return;
  if (!CountOnly) promptIdle_ = false;  // on the command lines no prompt is open
  if (cancelQuiet_ && !CountOnly && TimeoutElapsed(cancelledAt_, kCancelQuietMs, now)) cancelQuiet_ = false;
  if (busy_) {
    if (!Elapsed(static_cast<std::uint32_t>(std::max(m->Timeouts().AfterError, 0)), now)) return;
    if (!CountOnly) SetBusy(false);
  }
  if (state_ == 19) {
    if (!TimeoutElapsed(headerTime_, kHeaderPduWaitMs, now)) return;
    if (!CountOnly) state_ = stateBeforeHeader_;  // no PDU came: the header's message is lost
  }
  if (!m->QueryPerif<VZelDECTModemPerif_Active>() || m->MustWait(now, this)) {
    if (CountOnly) ++Count;
    return;
  }
  const VZelModemPerifRecord_SMSs& r = *record_;
  if (!r.Options.Contains(vzmpSMSs_work) || !SimIsReady()) return;

  // Service centre.
  if (scaSupport_ != 2) {
    if (!targetSCA_.empty() && !scaWriteRefused_) {
      if (targetSCA_ != r.ActualSCA()) {
        std::string number;
        std::uint8_t type = 0;
        ParseNumberArg(targetSCA_, number, type);
        if (!Queue("+CSCA=\"" + number + "\"," + std::to_string(type))) return;
      }
    } else if (!r.SCAKnown && !scaNoValue_ && !Queue("+CSCA?")) {
      return;
    }
  }
  // Message format.
  if ((cmgfRead_ == 0 || cmgfMode_[0] == 0 || cmgfMode_[1] == 0) && !Queue("+CMGF=?")) return;
  if (cmgfMode_[0] == 1 && r.ActualFormat != 0) {
    if (!Queue("+CMGF=0")) return;
  } else if (r.ActualFormat == -1 && cmgfRead_ != 2 && !Queue("+CMGF?")) {
    return;
  }
  if (!PollCNMI(now)) return;
  if (!PollStores(now)) return;
  PollMessages(now);
}

bool VZelModemPerif_SMSs::PollCNMI(std::uint32_t now) {
  const VZelModemPerifRecord_SMSs& r = *record_;
  if (!cnmiTestAnswered_ && !Queue("+CNMI=?")) return false;
  if (cnmiRange_[0].empty()) return true;
  const bool ask = !cnmiNoValue_ &&
                   ((r.ActualCNMIds() == -100 && tDs_ == -1) || (r.ActualCNMIbfr() == -100 && tBfr_ == -1) ||
                    (r.ActualCNMIbm() == vzmpSMSs_CNMImt_Unknown && tBm_ == vzmpSMSs_CNMImt_Unknown) ||
                    (r.ActualCNMImt() == vzmpSMSs_CNMImt_Unknown && tMt_ == vzmpSMSs_CNMImt_Unknown) ||
                    (r.ActualCNMImode() == vzmpSMSs_CNMImode_Unknown && tMode_ == vzmpSMSs_CNMImode_Unknown));
  if (ask && !Queue("+CNMI?")) return false;
  // Composed from the right: once a value is written, every value left of it is too.
  const int target[5] = {tMode_, tMt_, tBm_, tDs_, tBfr_};
  const int actual[5] = {r.ActualCNMImode(), r.ActualCNMImt(), r.ActualCNMIbm(), r.ActualCNMIds(),
                         r.ActualCNMIbfr()};
  const int none[5] = {-1, -1, -1, -1, -1};
  const int unknown[5] = {-1, -1, -1, -100, -100};
  std::string arg;
  bool writing = false, missing = false;
  for (int i = 4; i >= 0; --i) {
    const bool set = target[i] != none[i];
    if (!writing && !(set && target[i] != actual[i])) continue;
    writing = true;
    const int v = set ? target[i] : actual[i];
    // A value neither wanted nor known yet cannot be written: the "+CNMI?" answer
    // brings it first.
    if (!set && actual[i] == unknown[i]) missing = true;
    arg.insert(0, (i > 0 ? "," : "") + std::to_string(v));
  }
  // Written once in a connection: refused, or taken and not kept, it is not written
  // again; the device goes on with what it has.
  if (writing && cnmiWritten_.count(arg) != 0) writing = false;
  if (writing && !missing && !Queue("+CNMI=" + arg)) return false;
  // Everything as wanted: now and then read it back, the one sign of a device that
  // restarted without a word (no PIN to ask for, no start-up line).
  if (!writing && !ask && r.ActualCNMImt() > 0 && TimeoutElapsed(cnmiCheckedAt_, kReadBackMs, now) && !CountOnly) {
    if (!Queue("+CNMI?")) return false;
    checkingCNMI_ = true;
    cnmiCheckedAt_ = now;
  }
  return true;
}

bool VZelModemPerif_SMSs::PollStores(std::uint32_t now) {
  const VZelModemPerifRecord_SMSs& r = *record_;
  const VZelModemPerifRecord_SMSs_Storages& st = r.Storages();
  VZelSMSList* list = SMSList();
  if (!storeTestAnswered_ && !Queue("+CPMS=?")) return false;
  // A device that names no store can still send: the poll goes on without stores.
  if (supported_[0].empty()) return storeTestAnswered_;
  auto supported = [this](int i, const std::string& name) {
    for (const std::string& s : supported_[static_cast<std::size_t>(i - 1)])
      if (SameNoCase(s, name)) return true;
    return false;
  };
  const std::string a1 = st.Actual(1), a2 = st.Actual(2), a3 = st.Actual(3);
  std::string third = UpperStore(st.Wanted(3));
  if (!supported(3, third)) third = a3;
  std::string first, second;
  Pick pick;
  // An entry for a store the device cannot take as its second store picks no store.
  if (NextPending(a2, pick, [&](const std::string& key) { return key.empty() || supported(2, key); })) {
    first = pick.record->GetStoreName();
    second = pick.key;
  } else {
    second = UpperStore(st.Wanted(2));
  }
  if (!supported(2, second)) second = a2;
  std::string store = first;
  std::int32_t index = 0;
  // Messages already on disk are deleted from the selected store before another store
  // is listed: a gateway restarted again and again would otherwise list and write them
  // anew each time and never get to deleting them, until the store is full and the
  // network's new messages are refused.
  if (!a1.empty() && DeletionDue(a1, now)) {
    first = a1;
  } else if (list->GetNextToRead(store, index, true)) {
    first = store;
  } else {
    store = first;
    index = 0;
    first = list->GetNextToDelete(store, index) ? store : UpperStore(st.Wanted(1));
  }
  if (!supported(1, first)) first = a1;
  // Stores the device refused are not asked for again in this connection: the work
  // goes on in the stores it has.
  const std::string stores =
      "\"" + UpperStore(first) + "\",\"" + UpperStore(second) + "\",\"" + UpperStore(third) + "\"";
  if (!first.empty() && !second.empty() && !third.empty() && cpmsRefused_.count(stores) == 0 &&
      (!SameNoCase(first, a1) || !SameNoCase(second, a2) || !SameNoCase(third, a3))) {
    Queue("+CPMS=" + stores);
    return false;
  }
  auto countsBad = [list](const std::string& name) {
    const VZelSMSStorage* s = name.empty() ? nullptr : list->FindStorage(name);
    return s != nullptr && (s->GetUsed() < 0 || s->GetTotal() < 0);
  };
  if ((a1.empty() || a2.empty() || countsBad(a1) || countsBad(a2)) && !storeQueryFailed_) Queue("+CPMS?");
  return true;
}

void VZelModemPerif_SMSs::PollMessages(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  const VZelModemPerifRecord_SMSs& r = *record_;
  const std::string a1 = r.Storages().Actual(1), a2 = r.Storages().Actual(2);
  VZelSMSList* list = SMSList();

  // Deleting comes first: a message on disk that is still in the device is written
  // again by every run that lists it after a stop. In a burst of new messages the
  // reads would always win a line that takes one command, and the deletions would
  // wait until the burst is over.
  bool deletesQueued = true;
  if (!a1.empty()) {
    ForEachToDelete(a1, [&](const std::string& store, std::int32_t index) {
      if (DeleteResting(store, index, now)) return true;
      deletesQueued = Queue("+CMGD=" + std::to_string(index), !quirkT39_, false);
      return deletesQueued;
    });
  }
  // Reading.
  if (!a1.empty()) {
    std::string store = a1;
    std::int32_t index = 0;
    if (list->GetNextToRead(store, index, true) && SameNoCase(store, a1)) {
      if (index == 0) {
        if (listing_.Due(now)) Queue("+CMGL=4", false, true);
      }
      else if (index > 0) Queue("+CMGR=" + std::to_string(index));
    }
  }
  if (!deletesQueued) return;
  // Storing or sending, after the pause.
  const std::int32_t pause = std::max(r.TimeoutAfterMessage, 0);
  Pick pick;
  // A store entry is written only into the store in use; one for another store waits
  // until the stores are switched (PollStores), and holds up nothing after it.
  if (TimeoutElapsed(lastAnswer_, static_cast<std::uint32_t>(pause), now) &&
      NextPending(a2, pick, [&](const std::string& key) { return StoreKeyNames(key, a2); })) {
    VZelSMSRecord* rec = pick.record;
    // The PDU is built here, with the length the command announces, and typed as it
    // is at the prompt.
    auto prepare = [&](std::string& pdu, int& length) {
      try {
        if (quirkM1_) rec->SetPDUMode(0);  // the device takes and gives PDUs without the SMSC part
        rec->preparePDUpart();
        pdu = rec->GetPDUText();
        length = rec->GetTPDULength();
        return !pdu.empty() && length > 0;
      } catch (const std::exception& e) {
        m->Trace(1, std::string("SMSs: message not encodable: ") + e.what());
        rec->SetOperationStatus(pick.key, pick.isStore ? SMSOP_WRITE : SMSOP_SEND, SMSOP_FAILED, false);
        return false;
      }
    };
    std::string pdu;
    int length = 0;
    if (pick.isStore) {
      if (StoreKeyNames(pick.key, a2)) {
        if (CountOnly) {
          Queue("+CMGW=", true, true);
        } else if (prepare(pdu, length) && Queue("+CMGW=" + std::to_string(length), true, true)) {
          waitingSerial_ = rec->GetSerial();
          waitingPDU_ = pdu;
          waitingKey_ = pick.key;
        }
      }
    } else if (IsRegistered()) {
      if (SameNoCase(rec->GetStoreName(), a2) && rec->GetNumberText() == pick.key) {
        if (CountOnly) Queue("+CMSS=", true, true);
        else if (prepare(pdu, length)) Queue("+CMSS=" + std::to_string(rec->GetIndex()), true, true);
      } else if (CountOnly) {
        Queue("+CMGS=", true, true);
      } else {
        const std::uint32_t serial = rec->GetSerial();
        if (!pick.key.empty()) rec->SetNumberText(pick.key);
        if (OnSendingSMS) OnSendingSMS(m, rec, pick.key);
        rec = Lookup(serial);  // the handler may have removed it
        if (rec != nullptr && prepare(pdu, length) && Queue("+CMGS=" + std::to_string(length), true, true)) {
          waitingSerial_ = serial;
          waitingPDU_ = pdu;
          waitingKey_ = pick.key;
        }
      }
    }
  }
  // Full re-read.
  const std::int64_t period = r.FullRereadPeriod;
  if (period != 0 && !CountOnly) {
    const bool indicationsQuiet = r.ActualCNMImode() == vzmpSMSs_CNMImodeNo ||
                                  r.ActualCNMImode() == vzmpSMSs_CNMImodeSendRej ||
                                  r.ActualCNMImt() == vzmpSMSs_CNMImtNo;
    const std::int64_t ms = std::min<std::int64_t>(std::llabs(period), UINT32_MAX);
    if ((period < 0 || indicationsQuiet) && TimeoutElapsed(lastFullReread_, static_cast<std::uint32_t>(ms), now))
      list->MarkStoragesUnread();
  }
}

bool VZelModemPerif_SMSs::NextPending(const std::string& preferredStore, Pick& pick,
                                      const std::function<bool(const std::string& key)>& canStore) {
  VZelSMSList* list = SMSList();
  bool found = false;
  std::uint64_t best = 0;
  // Only records with such an entry are visited: a long backlog of messages waiting
  // costs nothing more than its first few on a poll.
  for (const std::string* store : {&preferredStore, static_cast<const std::string*>(nullptr)}) {
    list->ForEachWithPendingOperation(store, [&](VZelSMSRecord* r) {
      if (r->IsDisposed() || r->GetPartCount() > 0) return true;
      for (int j = 0; j < r->GetOperationCount(); ++j) {
        std::string key;
        std::uint8_t status = 0;
        if (!r->GetOperation(j, key, status) || (status != SMSOP_WRITE && status != SMSOP_SEND)) continue;
        if (status == SMSOP_WRITE && !canStore(key)) continue;
        const auto it = refused_.find(r->GetSerial());
        const std::uint64_t penalty = it == refused_.end() ? 0 : it->second;
        if (!found || penalty < best) {
          found = true;
          best = penalty;
          pick.record = r;
          pick.key = key;
          pick.isStore = status == SMSOP_WRITE;
        }
        break;
      }
      return !(found && best == 0);
    });
    if (found && best == 0) return true;
  }
  return found;
}

// ---------------------------------------------------------------- typing the PDU

void VZelModemPerif_SMSs::PDUPoll(std::uint32_t now) {
  if (shutdown_ || Modem() == nullptr) return;
  VZelSMSRecord* r = Lookup(waitingSerial_);
  if (r != nullptr && !waitingPDU_.empty()) {
    const std::string pdu = waitingPDU_ + kCtrlZ;
    waitingSerial_ = 0;
    waitingPDU_.clear();
    promptIdle_ = false;
    SendRawNoCR(pdu);
    return;
  }
  waitingSerial_ = 0;
  waitingPDU_.clear();
  Modem()->Trace(3, "SMSs.poll_RegulPDU");
  // Nobody will type at this prompt: leave it after a short grace time, so that the
  // device does not swallow the next command as a PDU.
  if (!promptIdle_) {
    promptIdle_ = true;
    promptIdleSince_ = now;
  } else if (TimeoutElapsed(promptIdleSince_, kPromptGraceMs, now)) {
    promptIdle_ = false;
    SendRawNoCR(std::string(1, kEsc));
  }
}

void VZelModemPerif_SMSs::PDUSend(std::uint32_t now, const std::string& data) {
  if (!data.empty() && data.back() == kCtrlZ) lastPDU_ = data.substr(0, data.size() - 1);
  else lastPDU_.clear();
  if ((state_ == 24 || state_ == 26) && !lastPDU_.empty() && !typedInFlight_) {
    typedInFlight_ = true;
    // The message is on its way: now the network's answer is awaited, for as long as
    // a message may take.
    if (VZelDECTModem* m = Modem()) {
      VZelDECTModemTimeouts& t = m->Timeouts();
      const std::int64_t extended =
          static_cast<std::int64_t>(t.CurrentTimeout()) + (state_ == 24 ? kSendAnswerMs : kWriteAnswerMs);
      t.SetCurrentTimeout(static_cast<std::int32_t>(std::min<std::int64_t>(extended, INT32_MAX)));
    }
  }
}

// ---------------------------------------------------------------- lines

void VZelModemPerif_SMSs::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr || shutdown_) return;
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING answers nothing
  const std::string body = Body(line);
  if (state_ >= 19 && state_ <= 21) {
    if (code == -1 && TakePDULine(now, body, handled)) return;
    // No PDU came: the header's message is lost, the line is read as any other.
    if (state_ == 19) state_ = stateBeforeHeader_;
    else SetState(state_ == 20 ? 18 : 17);
  }
  if (HandleAnswer(now, body, code, completed, handled)) return;
  if (code == 4 && (state_ == 17 || state_ == 18) && IsEmptyListing(m->LastResultLine())) {
    // Some devices answer a listing of an empty store so: nothing at any index.
    handled = true;
    HandleFinal(now, 0, handled);
    return;
  }
  if (state_ != 0) HandleFinal(now, code, handled);
}

bool VZelModemPerif_SMSs::TakePDULine(std::uint32_t now, const std::string& body, bool& handled) {
  const std::string hex = Trim(body);
  if (hex.empty()) {
    handled = true;  // a blank line before the PDU
    return true;
  }
  if (!IsHex(hex)) return false;
  handled = true;
  Stamp(now);
  VZelSMSList* list = SMSList();
  if (state_ == 19) {
    VZelSMSRecord* r = nullptr;
    std::uint32_t serial = 0;
    {
      ListUpdate update(list);
      r = list->AddRecord("PC", 0);
      serial = r->GetSerial();
      if (quirkM1_) r->SetPDUMode(0);
      r->SetState(SMSSIMRECVUNREAD);
      r->SetVariant(variant_);
      r->SetPDUText(hex);
    }
    r = Lookup(serial);
    if (r != nullptr && r->GetMessageType() == SMT_VARIANT) DropDuplicatePage(r);
    state_ = stateBeforeHeader_;
    return true;
  }
  const std::string a1 = record_->Storages().Actual(1);
  if (readIndex_ >= 1 && !a1.empty()) {
    ListUpdate update(list);
    if (KeepTaken(list, a1, hex)) {
      SetState(state_ == 20 ? 18 : 17);
      return true;
    }
    VZelSMSRecord* r = list->AddRecord(a1, readIndex_);
    if (quirkM1_) r->SetPDUMode(0);
    static constexpr std::uint8_t kByStatus[4] = {SMSSIMRECVUNREAD, SMSSIMRECVREAD, SMSSIMUNSENT, SMSSIMSENT};
    if (readStatus_ >= 0 && readStatus_ <= 3) r->SetState(kByStatus[readStatus_]);
    r->SetPDUText(hex);
  } else if (Modem() != nullptr) {
    Modem()->Trace(2, "SMSs: PDU of a message without a valid index dropped");
  }
  SetState(state_ == 20 ? 18 : 17);
  return true;
}

bool VZelModemPerif_SMSs::KeepTaken(VZelSMSList* list, const std::string& store, const std::string& hex) {
  VZelSMSRecord* r = list->FindRecord(store, readIndex_);
  if (r == nullptr) return false;
  const bool recheck = takenRecheck_.erase(r->GetSerial()) != 0;
  if (r->GetState() != SMS_DELETING && !recheck) return false;
  std::string held;
  try {
    held = r->GetPDUText();
  } catch (const std::exception&) {
    held.clear();
  }
  if (!held.empty() && held == Upper(hex)) {
    // Still the message the application has written: its deletion stays owed.
    r->SetState(SMS_DELETING);
    return true;
  }
  // The slot holds another message now: the old record goes, a new one is read.
  list->RemoveRecord(r);
  return false;
}

void VZelModemPerif_SMSs::DropDuplicatePage(VZelSMSRecord* r) {
  VZelSMSList* list = SMSList();
  const std::uint16_t id = r->GetCBMessageId();
  const std::uint8_t page = r->GetCBPageNumber();
  for (int i = 0; i < list->GetCount(); ++i) {
    VZelSMSRecord* o = list->GetRecord(i);
    if (o == nullptr || o == r || o->IsDisposed() || o->GetMessageType() != SMT_VARIANT) continue;
    if (o->GetCBMessageId() == id && o->GetCBPageNumber() == page) {
      list->RemoveRecord(o);
      return;
    }
  }
}

bool VZelModemPerif_SMSs::HandleAnswer(std::uint32_t now, const std::string& body, std::int32_t code,
                                       bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  VZelSMSList* list = SMSList();
  VZelModemPerifRecord_SMSs& r = *record_;
  VZelModemPerifRecord_SMSs_Storages& st = r.Storages();
  std::string rest;

  // A refused send taken as sent with reference 0 (for devices that answer ERROR
  // although they sent the message).
  const auto* gsmOptions = dynamic_cast<const VZelModemOptions*>(&m->Options());
  const bool simulated = code == 4 && (state_ == 24 || state_ == 25 || state_ == 26) && gsmOptions != nullptr &&
                         gsmOptions->SimulateSuccessSendSMS;
  std::string sendAnswer;
  bool isSendAnswer = false;
  if (simulated) {
    sendAnswer = "0";
    isSendAnswer = true;
  }

  if (After(body, "+CSCA: ", rest)) {
    scaSupport_ = 1;
    Stamp(now);
    if (state_ == 3) {
      handled = true;
      const std::vector<std::string> f = Fields(rest);
      const int type = FieldIntOr(f, 1, 0);
      if (type >= 0 && type <= 255 && NumberArgTextValid(f[0])) {
        std::string arg;
        FormatNumberArg(f[0], static_cast<std::uint8_t>(type), arg);
        r.SCAKnown = true;
        r.SetActualSCA(arg);
      } else {
        scaNoValue_ = true;  // whatever the final result, there is nothing to ask again for
      }
      SetState(1);
    } else if (state_ == 4) {
      handled = true;
      SetState(1);
    } else {
      completed = true;
    }
    return true;
  }
  if (After(body, "+CMGF: ", rest)) {
    cmgfRead_ = 1;
    Stamp(now);
    if (state_ == 6) {
      handled = true;
      int v = -1;
      r.ActualFormat = FieldInt(Trim(rest), v) && v >= 0 ? v : -1;
      if (r.ActualFormat == -1) cmgfRead_ = 2;
      SetState(1);
    } else if (state_ == 7) {
      handled = true;
      // "(0)", "(0,1)" or "(0-1)": the modes supported.
      std::string group = Trim(rest);
      if (group.size() < 2 || group.front() != '(' || group.back() != ')') group = "(" + group + ")";
      bool failed = false;
      std::string modes;
      ParseRangeGroup(group, failed, modes);
      cmgfMode_[0] = InRangeList(modes, 0) ? 1 : 2;
      cmgfMode_[1] = InRangeList(modes, 1) ? 1 : 2;
      SetState(1);
    } else {
      completed = true;
    }
    return true;
  }
  if (After(body, "+CNMI: ", rest)) {
    Stamp(now);
    if (state_ == 10) {
      handled = true;
      const std::vector<std::string> f = Fields(rest);
      for (std::size_t i = 0; i < 5; ++i) {
        cnmiRange_[i].clear();
        if (i >= f.size() || f[i].empty()) continue;
        bool failed = false;
        ParseRangeGroup("(" + f[i] + ")", failed, cnmiRange_[i]);
      }
      cnmiTestAnswered_ = true;
      ComputeTargets();
      SetState(1);
    } else if (state_ == 9) {
      handled = true;
      const std::vector<std::string> f = Fields(rest);
      int mode = 0;
      if (!checkingCNMI_ && !FieldInt(f[0], mode)) cnmiNoValue_ = true;
      if (checkingCNMI_) {
        checkingCNMI_ = false;
        // Routing of new messages and status reports set and then gone: the device
        // lost what it was told. Once only until a read-back agrees again, so a
        // device that never shows what it keeps cannot restart us in a loop.
        const bool lost = FieldIntOr(f, 1, r.ActualCNMImt()) != r.ActualCNMImt() ||
                          (f.size() > 3 && FieldIntOr(f, 3, r.ActualCNMIds()) != r.ActualCNMIds());
        if (!lost) {
          readBackArmed_ = true;
        } else if (readBackArmed_) {
          readBackArmed_ = false;
          Modem()->DeviceRestarted("the new-message indications read back different");
        }
      }
      {
        RecordUpdate update(r);
        r.SetActualCNMImode(CNMImodeFromNumber(FieldIntOr(f, 0, r.ActualCNMImode()), r.ActualCNMImode()));
        if (f.size() > 1) r.SetActualCNMImt(CNMImtFromNumber(FieldIntOr(f, 1, r.ActualCNMImt()), r.ActualCNMImt()));
        if (f.size() > 2) r.SetActualCNMIbm(CNMImtFromNumber(FieldIntOr(f, 2, r.ActualCNMIbm()), r.ActualCNMIbm()));
        if (f.size() > 3) r.SetActualCNMIds(FieldIntOr(f, 3, r.ActualCNMIds()));
        if (f.size() > 4) r.SetActualCNMIbfr(FieldIntOr(f, 4, r.ActualCNMIbfr()));
      }
      SetState(1);
    } else {
      completed = true;
    }
    return true;
  }
  for (const char* prefix : {"+CMTI:", "+CBMI: ", "+CDSI: "}) {
    if (!After(body, prefix, rest)) continue;
    handled = true;
    Stamp(now);
    const std::vector<std::string> f = Fields(rest);
    const std::string store = UpperStore(f[0]);
    const int index = FieldIntOr(f, 1, 0);
    if (!store.empty() && index >= 1) {
      // A taken message announced again is read again before anything is deleted.
      if (VZelSMSRecord* old = list->FindRecord(store, index); old != nullptr && old->GetState() == SMS_DELETING)
        takenRecheck_.insert(old->GetSerial());
      VZelSMSRecord* rec = list->NewRecord(store, index);
      if (prefix[2] == 'B') rec->SetPDUMode(0);
    } else {
      m->Trace(2, "SMSs: indication without a store or index dropped");
    }
    return true;
  }
  for (const char* prefix : {"+CMT: ", "+CBM: ", "+CDS: "}) {
    if (!After(body, prefix, rest)) continue;
    handled = true;
    Stamp(now);
    CutWhite(rest);
    bool ended = true;
    std::string token;
    CutTokenEx(rest, ended, TokenDelims, token);
    const bool broadcast = prefix[2] == 'B';
    if (Trim(rest).empty() && token.size() >= 5) {
      // The whole PDU on the header line.
      if (!IsHex(token)) return true;
      ListUpdate update(list);
      VZelSMSRecord* rec = list->AddRecord("PC", 0);
      if (quirkM1_) rec->SetPDUMode(0);
      rec->SetState(SMSSIMRECVREAD);
      rec->SetVariant(1);
      rec->SetMessageType(SMT_DELIVER);
      rec->SetVariant(1);
      rec->SetPDUText(token);
      if (broadcast && !rec->IsDisposed()) DropDuplicatePage(rec);
      return true;
    }
    std::string lengthText = Trim(rest).empty() ? token : Trim(rest);
    int length = 0;
    readLength_ = FieldInt(lengthText, length) ? length : 0;
    variant_ = broadcast ? 2 : 0;
    // The PDU line comes next; whatever was going on resumes after it.
    stateBeforeHeader_ = state_;
    headerTime_ = now;
    state_ = 19;
    return true;
  }
  if (After(body, "+CPMS: ", rest)) {
    Stamp(now);
    if (state_ >= 12 && state_ <= 14) {
      handled = true;
      ReadCPMSAnswer(rest);
    } else if (state_ == 16) {
      handled = true;
      std::string t = Trim(rest);
      if (t.size() >= 4 && t.compare(0, 2, "((") == 0 && t.compare(t.size() - 2, 2, "))") == 0)
        t = t.substr(1, t.size() - 2);
      const std::vector<std::string> groups = Fields(t);
      for (std::size_t i = 0; i < 3; ++i) {
        supported_[i].clear();
        if (i >= groups.size()) continue;
        for (const std::string& name : Fields(groups[i])) {
          const std::string n = UpperStore(name);
          if (n.empty()) continue;
          supported_[i].push_back(n);
          list->GetStorage(n);
        }
      }
      storeTestAnswered_ = true;
      SetState(1);
    } else if (state_ == 11) {
      // The stores are taken as set by the final OK: a refusal may still follow.
      handled = true;
    } else if (state_ == 15) {
      handled = true;
    } else {
      completed = true;
    }
    return true;
  }
  if (After(body, "+CMGL: ", rest)) {
    if (state_ != 17 && state_ != 18) {
      completed = true;
      return true;
    }
    // A long listing must not trip the presence test.
    if (auto* t = dynamic_cast<VZelModemTimeouts*>(&m->Timeouts()))
      t->SetCurrentTimeout(t->CurrentTimeout() + t->ReadSMS);
    handled = true;
    Stamp(now);
    const std::vector<std::string> f = Fields(rest);
    readIndex_ = FieldIntOr(f, 0, 0);
    readStatus_ = FieldIntOr(f, 1, -1);
    readLength_ = FieldIntOr(f, f.size() >= 4 ? 3 : 2, 0);
    SetState(state_ == 17 ? 21 : 20);
    return true;
  }
  if (After(body, "+CMGR: ", rest)) {
    if (state_ != 22) {
      completed = true;
      return true;
    }
    handled = true;
    Stamp(now);
    const std::vector<std::string> f = Fields(rest);
    const int status = FieldIntOr(f, 0, -1);
    int length = f.size() >= 3 ? FieldIntOr(f, 2, -1) : FieldIntOr(f, 1, -1);
    if (status == 0 && length == 0) {
      list->RemoveRecordsAt(st.Actual(1), readIndex_);
      SetState(1);
    } else if (status < 0 && length <= 0) {
      // A header without a message: the final result ends the read as one that
      // brought none.
    } else {
      readStatus_ = status;
      readLength_ = std::max(length, 0);
      SetState(20);
    }
    return true;
  }
  if (!isSendAnswer && After(body, "+CMGS: ", rest)) {
    if (state_ != 24) {
      completed = true;
      return true;
    }
    sendAnswer = rest;
    isSendAnswer = true;
  } else if (!isSendAnswer && After(body, "+CMSS: ", rest)) {
    if (state_ != 25) {
      completed = true;
      return true;
    }
    sendAnswer = rest;
    isSendAnswer = true;
  } else if (!isSendAnswer && After(body, "+CMGW: ", rest)) {
    if (state_ != 26) {
      completed = true;
      return true;
    }
    sendAnswer = rest;
    isSendAnswer = true;
  }
  if (!isSendAnswer) return false;

  handled = true;
  Stamp(now);
  int value = 0;
  const bool haveValue = FieldInt(Trim(sendAnswer), value);
  {
    ListUpdate update(list);
    if (state_ == 24 || state_ == 25) {
      VZelSMSRecord* rec =
          state_ == 24 ? Lookup(inFlightSerial_) : list->FindRecord(st.Actual(2), readIndex_);
      if (rec != nullptr) {
        refused_.erase(rec->GetSerial());
        if (state_ == 25 && quirkM1_) rec->SetPDUMode(0);
        if (haveValue && value >= 0 && value <= 255) rec->SetMR(static_cast<std::uint8_t>(value));
        rec->SetState(SMSSIMSENT);
        FinishSent(rec);
      }
    } else {
      VZelSMSRecord* rec = Lookup(inFlightSerial_);
      const std::string a2 = st.Actual(2);
      if (rec != nullptr) {
        refused_.erase(rec->GetSerial());
        rec->SetOperationStatus(inFlightKey_, SMSOP_WRITE, SMSOP_NONE, false);
        if (rec->GetDropOnSuccess() != 0 && rec->GetStoreName() == "PC" && rec->GetOperationCount() == 0)
          list->RemoveRecord(rec);
      }
      if (haveValue && value >= 1 && !a2.empty() && !lastPDU_.empty()) {
        VZelSMSRecord* stored = list->AddRecord(a2, value);
        if (quirkM1_) stored->SetPDUMode(0);
        stored->SetState(SMSSIMUNSENT);
        stored->SetMessageType(SMT_SUBMIT);
        stored->SetPDUText(lastPDU_);
      }
    }
  }
  StoreSendFinish(now, code);
  return true;
}

void VZelModemPerif_SMSs::FinishSent(VZelSMSRecord* rec) {
  const std::string key = rec->GetNumberText();
  if (rec->GetDropOnSuccess() != 0) {
    rec->SetOperationStatus(key, SMSOP_SEND, SMSOP_NONE, false);
    if (rec->GetStoreName() == "PC" && rec->GetOperationCount() == 0) SMSList()->RemoveRecord(rec);
  } else {
    rec->SetOperationStatus(key, SMSOP_SEND, SMSOP_SUCCESS, false);
  }
}

void VZelModemPerif_SMSs::StoreSendFinish(std::uint32_t now, std::int32_t code) {
  inFlightSerial_ = 0;
  SetState(code == 4 ? 0 : 1);
  lastAnswer_ = now;
}

void VZelModemPerif_SMSs::ReadCPMSAnswer(std::string text) {
  VZelModemPerifRecord_SMSs& r = *record_;
  VZelModemPerifRecord_SMSs_Storages& st = r.Storages();
  VZelSMSList* list = SMSList();
  const std::vector<std::string> f = Fields(std::move(text));
  RecordUpdate update(r);
  std::size_t pos = 0;
  while (state_ >= 12 && state_ <= 14) {
    const int slot = state_ - 11;
    if (pos >= f.size() || f[pos].empty()) {
      if (slot == 3) st.SetActual(3, st.Actual(1));
      return;
    }
    int number = 0;
    if (FieldInt(f[pos], number)) return;  // counts without store names: nothing to learn
    const std::string name = UpperStore(f[pos]);
    st.SetActual(slot, name);
    VZelSMSStorage* s = list->GetStorage(name);
    const int used = FieldIntOr(f, pos + 1, s->GetUsed());
    const int total = FieldIntOr(f, pos + 2, s->GetTotal());
    bool changed = false;
    if (used >= 0) changed |= s->SetUsed(used);
    if (total >= 0) changed |= s->SetTotal(total);
    if (changed) r.Changed();
    pos += 3;
    state_ = static_cast<std::uint8_t>(state_ + 1);
  }
}

void VZelModemPerif_SMSs::HandleFinal(std::uint32_t now, std::int32_t code, bool& handled) {
  VZelModemPerifRecord_SMSs& r = *record_;
  VZelModemPerifRecord_SMSs_Storages& st = r.Storages();
  VZelSMSList* list = SMSList();
  if (code == -1 || code == 7) return;
  const bool readBack = state_ == 9 && checkingCNMI_;
  if (state_ == 9) checkingCNMI_ = false;
  if (code == 0) {
    // A query still in its own state was answered OK alone (or with lines nobody could
    // read): it brought no value, and is not asked again in this connection.
    switch (state_) {
      case 3: scaNoValue_ = true; break;
      case 6:
      case 7:
        cmgfRead_ = 2;
        for (std::uint8_t& mode : cmgfMode_)
          if (mode == 0) mode = 2;
        break;
      case 9:
        if (!readBack) cnmiNoValue_ = true;
        break;
      case 10: cnmiTestAnswered_ = true; break;
      case 12:
        storeQueryFailed_ = true;
        SetState(0);
        Stamp(now);
        return;
      case 16: storeTestAnswered_ = true; break;
      default: break;
    }
    if (state_ == 17 || state_ == 18) listing_ = {};
    switch (state_) {
      case 2: {
        std::string number, arg;
        std::uint8_t type = 0;
        if (ParseNumberArg(sentCSCA_, number, type)) {
          FormatNumberArg(number, type, arg);
          list->SetSCAText(arg);
          r.SCAKnown = true;
          r.SetActualSCA(arg);
        }
        break;
      }
      case 5: {
        int v = -1;
        r.ActualFormat = FieldInt(Trim(sentCMGF_), v) ? v : -1;
        break;
      }
      case 8: {
        RecordUpdate update(r);
        if (sentCNMI_[0] != -100) r.SetActualCNMImode(CNMImodeFromNumber(sentCNMI_[0], r.ActualCNMImode()));
        if (sentCNMI_[1] != -100) r.SetActualCNMImt(CNMImtFromNumber(sentCNMI_[1], r.ActualCNMImt()));
        if (sentCNMI_[2] != -100) r.SetActualCNMIbm(CNMImtFromNumber(sentCNMI_[2], r.ActualCNMIbm()));
        if (sentCNMI_[3] != -100) r.SetActualCNMIds(sentCNMI_[3]);
        if (sentCNMI_[4] != -100) r.SetActualCNMIbfr(sentCNMI_[4]);
        break;
      }
      case 11:
        // Taken: the names sent.
        for (int i = 0; i < 3; ++i) {
          const std::string n = UpperStore(sentCPMS_[i]);
          if (n.empty()) continue;
          st.SetActual(i + 1, n);
          list->GetStorage(n);
        }
        break;
      case 14: st.SetActual(3, st.Actual(1)); break;
      case 17:
        if (!st.Actual(1).empty())
          if (VZelSMSStorage* s = list->FindStorage(st.Actual(1))) s->SetRead(true);
        readIndex_ = readStatus_ = -1;
        lastFullReread_ = now;
        break;
      case 22:
        ReadFailed();
        readIndex_ = readStatus_ = -1;
        break;
      case 23:
        if (readIndex_ > 0) {
          deleteFailures_.erase({st.Actual(1), readIndex_});
          deleteResting_.erase({st.Actual(1), readIndex_});
          list->RemoveRecordsAt(st.Actual(1), readIndex_);
        }
        break;
      case 24:
      case 26:
        // Finished without an answer line (the prompt was left with ESC).
        inFlightSerial_ = 0;
        waitingSerial_ = 0;
        waitingPDU_.clear();
        break;
      default: break;
    }
    SetState(0);
    Stamp(now);
    return;
  }
  if (code == 4) {
    switch (state_) {
      case 2: scaWriteRefused_ = true; break;
      case 3:
        scaSupport_ = 2;
        handled = true;
        break;
      case 5: {
        int v = -1;
        if (FieldInt(Trim(sentCMGF_), v) && (v == 0 || v == 1)) cmgfMode_[v] = 2;
        break;
      }
      case 6:
      case 7:
        cmgfRead_ = 2;
        cmgfMode_[0] = cmgfMode_[1] = 2;
        handled = true;
        break;
      case 9:
        if (!readBack) cnmiNoValue_ = true;
        handled = true;
        break;
      case 10:
        cnmiTestAnswered_ = true;
        handled = true;
        break;
      case 11: cpmsRefused_.insert(SentStores()); break;
      case 12:
        handled = true;
        SetBusy(true);
        storeQueryFailed_ = true;
        break;
      case 17:
      case 18:
        listing_.refusals = std::min(listing_.refusals + 1, kRefusalsBeforeGoingOn);
        listing_.refusedAt = now;
        break;
      case 16:
        storeTestAnswered_ = true;
        handled = true;
        break;
      case 22: ReadFailed(); break;
      case 23: DeleteFailed(now); break;
      case 24:
      case 26:
        if (VZelSMSRecord* rec = Lookup(inFlightSerial_)) ChargeAttempt(rec, state_ == 26);
        // Refused before the prompt: nothing will be typed for it.
        inFlightSerial_ = 0;
        waitingSerial_ = 0;
        waitingPDU_.clear();
        break;
      default: break;
    }
    if (!handled && state_ != 0 && state_ != 1) SetBusy(true);
    SetState(0);
    Stamp(now);
    return;
  }
  SetState(0);
}

void VZelModemPerif_SMSs::ChargeAttempt(VZelSMSRecord* rec, bool store) {
  // Behind every other pending message from now on.
  refused_[rec->GetSerial()] = ++refusals_;
  const std::int32_t limit = rec->GetSendAttemptLimit();
  if (limit == 1) {
    if (store) rec->SetOperationStatus(inFlightKey_, SMSOP_WRITE, SMSOP_FAILED, false);
    else rec->SetOperationStatus(rec->GetNumberText(), SMSOP_SEND, SMSOP_FAILED, false);
  } else if (limit > 1) {
    rec->SetSendAttemptLimit(limit - 1);
  }
  // Forget refusals of records that are gone.
  if (refused_.size() > static_cast<std::size_t>(SMSList()->GetCount()) + 16)
    for (auto it = refused_.begin(); it != refused_.end();)
      it = Lookup(it->first) == nullptr ? refused_.erase(it) : std::next(it);
}

std::string VZelModemPerif_SMSs::SentStores() const {
  std::string stores;
  for (int i = 0; i < 3; ++i) stores += std::string(i > 0 ? "," : "") + "\"" + UpperStore(sentCPMS_[i]) + "\"";
  return stores;
}

void VZelModemPerif_SMSs::ReadFailed() {
  // The slot gave no message (empty, unreadable or refused): the record waiting to be
  // read there goes, or it would be asked for again and again; a message that is
  // there after all comes with the next listing. A taken message put back to be
  // checked still owes its deletion.
  const std::string store = record_->Storages().Actual(1);
  if (readIndex_ < 1 || store.empty()) return;
  VZelSMSList* list = SMSList();
  VZelSMSRecord* r = list->FindRecord(store, readIndex_);
  if (r == nullptr || r->GetState() != SMS_UNKNOWN) return;
  if (takenRecheck_.erase(r->GetSerial()) != 0) r->SetState(SMS_DELETING);
  else list->RemoveRecord(r);
}

void VZelModemPerif_SMSs::DeleteFailed(std::uint32_t now) {
  const std::string store = record_->Storages().Actual(1);
  if (readIndex_ < 1) return;
  int& n = deleteFailures_[{store, readIndex_}];
  if (++n < kDeleteAttempts) return;
  // Dropping the record would hand the message over again at the next listing: it
  // stays, and the device is asked again later.
  deleteFailures_.erase({store, readIndex_});
  deleteResting_[{store, readIndex_}] = now;
  if (Modem() != nullptr)
    Modem()->Trace(1, "SMSs: message " + store + ":" + std::to_string(readIndex_) + " not deletable, tried again in " +
                          std::to_string(kDeleteRetryMs / 1000) + " s");
}

void VZelModemPerif_SMSs::ForEachToDelete(const std::string& store,
                                           const std::function<bool(const std::string&, std::int32_t)>& Visit) {
  VZelSMSList* list = SMSList();
  std::int32_t previous = 0;
  while (true) {
    std::string at = store;
    std::int32_t index = previous;
    if (!list->GetNextToDelete(at, index) || !SameNoCase(at, store) || index <= previous) return;
    previous = index;
    if (!Visit(at, index)) return;
  }
}

bool VZelModemPerif_SMSs::DeletionDue(const std::string& store, std::uint32_t now) {
  bool due = false;
  ForEachToDelete(store, [&](const std::string& at, std::int32_t index) {
    const auto it = deleteResting_.find({at, index});
    due = it == deleteResting_.end() || TimeoutElapsed(it->second, kDeleteRetryMs, now);
    return !due;
  });
  return due;
}

bool VZelModemPerif_SMSs::DeleteResting(const std::string& store, std::int32_t index, std::uint32_t now) {
  const auto it = deleteResting_.find({store, index});
  if (it == deleteResting_.end()) return false;
  if (!TimeoutElapsed(it->second, kDeleteRetryMs, now)) return true;
  deleteResting_.erase(it);
  return false;
}

// ---------------------------------------------------------------- readiness

void VZelModemPerif_SMSs::GetHint(std::string& text) { Translate(Modem(), "HintSMSs", "SMSs", text); }

bool VZelModemPerif_SMSs::IsReadyToGo() {
  if (Modem() == nullptr) return true;
  CountOnly = true;
  Count = 0;
  struct Restore {
    bool& flag;
    ~Restore() { flag = false; }
  } restore{CountOnly};
  Poll(os::GetTickCount());
  return Count == 0 && !SMSList()->PendingSomeOperations() && !IsWaiting();
}

bool VZelModemPerif_SMSs::IsWaiting() { return GetBusy() || state_ != 0 || cancelQuiet_; }

void VZelModemPerif_SMSs::Assign(const VZelDECTModemPerif* source) {
  VZelModemPerif::Assign(source);
  if (auto* s = dynamic_cast<const VZelModemPerif_SMSs*>(source)) record_->Assign(*s->record_);
}
