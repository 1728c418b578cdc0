/*
 * Tracks a modem's network state over AT commands: signal, circuit and packet registration,
 * operator selection and names, bearer settings (CBST), and prepaid credit from USSD or the call
 * meters. The record holds the values and raises change events through Mark and EndUpdate in a
 * fixed order, batched between BeginUpdate and EndUpdate. The peripheral passes those events on to
 * its ChangedNetwork callbacks. Poll queues the commands still needed, ClaimCommand sets the phase
 * from each command sent and keeps its set parameters, and HandleLine reads answer lines and final
 * codes for that phase until HandleFinal returns it to 0. Per-command support states (0 not asked,
 * 1 works, 2 refused, kNoValue) decide what is asked again, and ResetConnection retries the
 * kNoValue ones.
 */
#include "modem/network.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "base/hex_codec.h"
#include "base/range_list.h"
#include "base/scan.h"
#include "base/timing.h"
#include "modem/modem.h"
#include "modem/operation.h"
#include "modem/perif_text.h"
#include "modem/sim_files.h"
#include "modem/sim_pin.h"
#include "platform/os/tick.h"

namespace {

// Phases name the command in flight whose answer is awaited. Phase 0 (SetPhase(0)) means none, so
// numbering starts at 1. Support() and BareName() map phases back to state bytes and answer
// prefixes.
enum : std::uint8_t {
  kCSQ = 1, kCSQTest, kRegQuery, kRegSet, kRegTest, kCOPSQuery, kCOPSSet, kCOPSTest,
  kCGATTQuery, kCGATTSet, kCGATTTest, kCBSTQuery, kCBSTSet, kCBSTTest,
  kCACMQuery, kCACMSet, kCACMTest, kCAMMQuery, kCAMMSet, kCAMMTest, kCPUCQuery, kCPUCSet, kCPUCTest,
  kCUSDQuery, kCUSDSet, kCUSDTest,
};

// A support state: the command ended without a usable value (OK alone, or a line that
// could not be read). Not asked again in this connection; the next one tries once more.
constexpr std::uint8_t kNoValue = 3;

// The call meters on the SIM: accumulated and its maximum.
constexpr std::uint16_t kMeterFiles[2] = {0x6F39, 0x6F37};
// Meter readings older than this are stale: UpdateCredit computes no credit from them and
// PollCredit asks for them again.
constexpr std::uint32_t kMeterPeriod = 10000;
// Tick drops a pending USSD code after this long, which ends the modem's 'C' busy state even if no
// result came.
constexpr std::uint32_t kUSSDLife = 60000;
// A registered device that names no operator is asked again after 5 s, then less
// often, at last once a minute.
constexpr std::uint32_t kNoNameFirstMs = 5000;
// Cap for the doubling wait: a device that keeps naming no operator is asked after 5, 10, 20 and
// 40 s, then every 60 s.
constexpr std::uint32_t kNoNameMaxMs = 60000;

// How long a registration status learned by asking stands before it is asked again
// (without reports, or while a "not registered" may never be reported over): the
// signal's period, whatever the state, so that a device that never reports is not
// kept busy answering.
constexpr std::uint32_t kRegRepeatMs = 15000;

// How the prepaid credit is found, by the operator's numeric code: 'D' a USSD dial,
// 'U' a "+CUSD" query, 'M' the SIM's charge meters.
struct CreditRule {
  // Compared in full against the current operator's numeric name.
  const char* numeric;
  char how;
  // The dial or USSD string. HandleUSSD compares it with the pending code before it accepts a
  // result as credit. It is empty for the meter rule.
  const char* code;
};
constexpr CreditRule kCreditRules[] = {{"23001", 'D', "*101#"}, {"23003", 'U', "*22#"}, {"23002", 'M', ""}};

// Linear scan for an exact match. Returns nullptr when no rule names this numeric code, and then
// no credit is asked.
const CreditRule* CreditRuleFor(const std::string& numeric) {
  for (const CreditRule& r : kCreditRules)
    if (numeric == r.numeric) return &r;
  return nullptr;
}

// The items of an answer, cut with the scanning kit (quoted items decoded).
std::vector<std::string> AnswerItems(std::string rest) {
  // Items come out in order, each with its control characters trimmed. Empty or all-white input
  // gives an empty vector.
  std::vector<std::string> items;
  CutWhite(rest);
  while (!rest.empty()) {
    const std::size_t before = rest.size();
    std::string item;
    CutToken(rest, item);
    items.push_back(TrimCtl(item));
    CutWhite(rest);
    if (rest.size() >= before) break;  // the kit always advances; never loop on a surprise
  }
  return items;
}

// True only when the whole item is an integer: CutInt must consume every character. INT_MIN is the
// failure sentinel, so an item that really is INT_MIN counts as no number.
bool IntItem(const std::string& item, int& value) {
  std::string s = item;
  value = CutInt(s, INT_MIN);
  return s.empty() && value != INT_MIN;
}

// Returns item i as an integer, or def when the item is missing or is not a whole number.
int IntOr(const std::vector<std::string>& items, std::size_t i, int def) {
  int v = 0;
  return i < items.size() && IntItem(items[i], v) ? v : def;
}

// A range list from the text inside a "=?" group.
std::string GroupList(const std::string& inner) {
  // The inner text is wrapped in parentheses again for ParseRangeGroup. A parse failure gives an
  // empty list, which callers take as no support information.
  bool failed = false;
  std::string list;
  ParseRangeGroup("(" + inner + ")", failed, list);
  return failed ? std::string() : list;
}

// Claims "name", "name?", "name=?" or "name=" with its parameters at the front of text.
enum class Form { None, Exec, Query, Test, Set };

// On a match, text is advanced past the form (and past the parameters for Set). On None it is left
// untouched, so the next name can be tried. "=?" is tested before "?" and before '=', so a test is
// never read as a query or a set. A name followed by other letters, such as "+CSQX", gives None.
Form ClaimForm(std::string& text, std::string_view name, std::string& params) {
  if (!StartsWithNoCase(text, name)) return Form::None;
  std::string rest = text.substr(name.size());
  Form f = Form::None;
  if (CutCommandName(rest, "=?")) f = Form::Test;
  else if (CutCommandName(rest, "?")) f = Form::Query;
  else if (!rest.empty() && rest[0] == '=') {
    rest.erase(0, 1);
    TakeParamList(rest, params);
    f = Form::Set;
  } else if (rest.empty() || rest[0] == ';' || rest[0] == ' ') {
    f = Form::Exec;
  }
  if (f != Form::None) text = rest;
  return f;
}

// Whether the second item of an answer's text stands in quotes.
bool SecondItemQuoted(const std::string& rest) {
  // Tracks the quote state so that a comma inside quotes is skipped, and checks only the first
  // unquoted comma. Example: `2,"0012","AB"` is true, `0,1` is false, and a text with no unquoted
  // comma is false.
  bool quoted = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '"') quoted = !quoted;
    if (rest[i] != ',' || quoted) continue;
    const std::size_t next = rest.find_first_not_of(' ', i + 1);
    return next != std::string::npos && rest[next] == '"';
  }
  return false;
}

// A line that may be a value without its prefix: a number, a group or a quoted text.
// Words ("SIM FAILURE") are not read as one.
bool BareValueLine(const std::string& t) {
  return !t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == '(' || t[0] == '"');
}

// Empty text is not digits. Used so that only a digit string is put between quotes in a +COPS set.
bool DigitsOnly(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Exchanges the two lowest bytes and keeps the rest: 0x1234 becomes 0x3412, and 0xAB1234 becomes
// 0xAB3412. Negative values, such as the -1 for unknown, pass unchanged.
std::int64_t SwapLowBytes(std::int64_t v) {
  if (v < 0) return v;
  return (v & ~std::int64_t{0xFFFF}) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}

}  // namespace

// Reads a location or cell as hex after trimming control characters. Returns -1 for empty text,
// for any non-hex character, or once the value passes 32 bits. Example: "00FF" gives 255 and "1G"
// gives -1. Overflow is checked after each digit, so the loop stops on the first digit that passes
// the limit.
std::int64_t ParseCellHex(const std::string& text) {
  const std::string t = TrimCtl(text);
  if (t.empty()) return -1;
  std::uint64_t v = 0;
  for (char c : t) {
    const int h = HexValue(c, -1);
    if (h < 0) return -1;
    v = v * 16 + static_cast<unsigned>(h);
    if (v > 0xFFFFFFFFull) return -1;
  }
  return static_cast<std::int64_t>(v);
}

// Shortest round-trip text from std::to_chars: 190.0 gives "190" and 0.5 gives "0.5". Returns
// empty text if the buffer is too small.
std::string FormatCredit(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Accepts only text that is one finite number in full. "1.50" gives 1.5, while "1.5 EUR", "inf"
// and "nan" fail and leave value untouched.
bool ParsePrice(const std::string& text, double& value) {
  const std::string t = TrimCtl(text);
  if (t.empty()) return false;
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// ---------------------------------------------------------------- operator

bool VZelModemPerif_Network_Operator::SetName(int format, const std::string& text) {
  if (format < 0 || format > 2 || text.empty()) return false;
  const auto i = static_cast<std::size_t>(format);
  if (format == 2 && text == "?????") return false;
  if (format == 0 && known_[0] && StartsWith(text, "CC")) return false;
  if (known_[i] && names_[i] == text) return false;
  names_[i] = text;
  known_[i] = true;
  if (owner_ != nullptr) owner_->OperatorChanged();
  return true;
}

// ---------------------------------------------------------------- record

void VZelModemPerifRecord_Network::SetWantedCBST(int i, std::int32_t v) {
  // at() throws std::out_of_range for an index outside 0-2. A change recomputes the peripheral's
  // effective CBST through OnWantedCBSTChange.
  if (wantedCBST_.at(static_cast<std::size_t>(i)) == v) return;
  wantedCBST_[static_cast<std::size_t>(i)] = v;
  if (OnWantedCBSTChange) OnWantedCBSTChange();
}

// Index -1 gives the current operator, which is the first with Status 2, or nullptr if there is
// none. Any other index out of range gives nullptr.
VZelModemPerif_Network_Operator* VZelModemPerifRecord_Network::GetOperator(int i) const {
  if (i == -1) {
    for (const auto& op : operators_)
      if (op->Status == 2) return op.get();
    return nullptr;
  }
  if (i < 0 || static_cast<std::size_t>(i) >= operators_.size()) return nullptr;
  return operators_[static_cast<std::size_t>(i)].get();
}

VZelModemPerif_Network_Operator* VZelModemPerifRecord_Network::AddOperator() {
  // Each added operator marks evCOPSList. Inside an update this event fires once, when the update
  // ends.
  operators_.push_back(std::make_unique<VZelModemPerif_Network_Operator>(this));
  Mark(evCOPSList);
  return operators_.back().get();
}

bool VZelModemPerifRecord_Network::SetOperatorName(int index, int format, const std::string& text) {
  // Returns whether anything changed. A non-negative index names a list slot, and the list grows
  // with empty operators up to it. Index -1 stands for the name the device gives for its current
  // operator.
  if (format < 0 || format > 2 || text.empty() || index < -1) return false;
  bool changed = false;
  VZelModemPerif_Network_Operator* op = nullptr;
  if (index >= 0) {
    while (static_cast<std::size_t>(index) >= operators_.size()) {
      AddOperator();
      changed = true;
    }
    return GetOperator(index)->SetName(format, text) || changed;
  }
  // When several operators have this name in this format, the last one in the list wins.
  for (const auto& o : operators_)
    if (o->Known(format) && o->Name(format) == text) op = o.get();
  VZelModemPerif_Network_Operator* current = GetOperator(-1);
  // The current operator takes a name it does not have yet; a name it has in that
  // format that differs means the device is on another operator.
  if (op == nullptr && current != nullptr && !current->Known(format)) op = current;
  if (op == nullptr) {
    op = AddOperator();
    changed = true;
  }
  changed = op->SetName(format, text) || changed;
  // In the end exactly one operator is current: any other with Status 2 drops to 1.
  for (const auto& o : operators_) {
    if (o.get() != op && o->Status == 2) {
      o->Status = 1;
      changed = true;
    }
  }
  if (op->Status != 2) {
    op->Status = 2;
    changed = true;
  }
  if (changed) Mark(evCOPS);
  return changed;
}

void VZelModemPerifRecord_Network::SetSignal(int signal, int errorRate) {
  // Change-checked like every setter here: setting equal values raises no event.
  if (signal_ == signal && errorRate_ == errorRate) return;
  signal_ = signal;
  errorRate_ = errorRate;
  Mark(evCSQ);
}

void VZelModemPerifRecord_Network::SetCREG(VZelModemPerifNetwork_CREGSolic solic, VZelModemPerifNetwork_CREGValue value,
                                           std::int64_t loc, std::int64_t cell) {
  if (solic_ == solic && value_ == value && locArea_ == loc && cellId_ == cell) return;
  solic_ = solic;
  value_ = value;
  locArea_ = loc;
  cellId_ = cell;
  Mark(evCREG);
}

void VZelModemPerifRecord_Network::SetCOPS(VZelModemPerifNetwork_COPSMode mode, VZelModemPerifNetwork_COPSFormat format) {
  if (copsMode_ == mode && copsFormat_ == format) return;
  copsMode_ = mode;
  copsFormat_ = format;
  Mark(evCOPS);
}

void VZelModemPerifRecord_Network::SetCBST(std::int32_t speed, std::int32_t name, std::int32_t ce) {
  const std::array<std::int32_t, 3> v{speed, name, ce};
  if (cbst_ == v) return;
  cbst_ = v;
  Mark(evCBST);
}

void VZelModemPerifRecord_Network::SetCredit(const std::string& text) {
  if (credit_ == text) return;
  credit_ = text;
  Mark(evCredit);
}

void VZelModemPerifRecord_Network::UpdateCredit(std::uint32_t now) {
  // A credit needs a currency and both meters. Example: maximum 500, accumulated 120, price 0.5
  // and currency EUR give (500-120)*0.5 = 190, so "190 EUR".
  if (currency_.empty() || acm_ < 0 || acmMax_ < 0) return;
  // If either reading is older than kMeterPeriod, no credit is computed; PollCredit refreshes the
  // readings.
  if (TimeoutElapsed(acmTime_, kMeterPeriod, now) || TimeoutElapsed(acmMaxTime_, kMeterPeriod, now)) return;
  SetCredit(FormatCredit(static_cast<double>(acmMax_ - acm_) * pricePerUnit_) + " " + currency_);
  // A meter-based credit ends the request, so IsReadyToGo stops waiting for it.
  RequestCredit = false;
}

void VZelModemPerifRecord_Network::Forget(std::uint32_t now) {
  // Returns all live network state to unknown (99 for signal, -1 for location and meters). The
  // wanted settings and RequestCredit are kept.
  RequestCOPSList = false;
  chosen_ = nullptr;
  signal_ = errorRate_ = 99;
  solic_ = vzmpNetwork_CREGSolic_Unknown;
  value_ = vzmpNetwork_CREGValue_Unknown;
  locArea_ = cellId_ = -1;
  copsMode_ = vzmpNetwork_COPSMode_Unknown;
  copsFormat_ = vzmpNetwork_COPSFormat_Unknown;
  cbst_ = {-1, -1, -1};
  credit_.clear();
  acm_ = acmMax_ = -1;
  // Older than the meters' period: a fresh reading is needed before any credit.
  acmTime_ = acmMaxTime_ = now;
  TickBackdate(acmTime_, kMeterPeriod + 1);
  TickBackdate(acmMaxTime_, kMeterPeriod + 1);
  currency_.clear();
  pricePerUnit_ = 1.0;
  pending_ = 0;
  // This event is raised directly rather than through Mark, and only when there was a list to
  // clear.
  if (!operators_.empty()) {
    operators_.clear();
    if (OnEvent) OnEvent(evCOPSList);
  }
  // Only evCREG is marked here; the other cleared values raise no event from Forget.
  Mark(evCREG);
}

void VZelModemPerifRecord_Network::Mark(unsigned event) {
  // Collects the event. Outside an update it fires at once through EndUpdate, whose decrement does
  // nothing at depth 0.
  pending_ |= event;
  if (updateDepth_ == 0) EndUpdate();
}

void VZelModemPerifRecord_Network::EndUpdate() {
  // Pending events fire only when the outermost update ends, in kOrder. A handler may mark further
  // events, so the outer loop runs until none is pending. Each bit is cleared before its handler
  // runs, so a fresh mark of the same event is kept.
  if (updateDepth_ > 0) --updateDepth_;
  if (updateDepth_ > 0) return;
  static constexpr Event kOrder[] = {evCSQ, evCREG, evCOPS, evCOPSList, evCBST, evCredit};
  while (pending_ != 0) {
    for (Event e : kOrder) {
      if ((pending_ & e) == 0) continue;
      pending_ &= ~static_cast<unsigned>(e);
      if (OnEvent) OnEvent(e);
    }
  }
}

void VZelModemPerifRecord_Network::Assign(const VZelModemPerifRecord_Network& source) {
  // Copies only the options and wanted settings, not the live state. CBST goes through
  // SetWantedCBST, so a change recomputes the effective values.
  Options = source.Options;
  WantedCREGSolic = source.WantedCREGSolic;
  WantedCOPSMode = source.WantedCOPSMode;
  WantedCOPSFormat = source.WantedCOPSFormat;
  RepeatCSQ = source.RepeatCSQ;
  for (int i = 0; i < 3; ++i) SetWantedCBST(i, source.WantedCBST(i));
}

void VZelModemPerifRecord_Network::CREGSolicToStr(VZelModemPerifNetwork_CREGSolic value, std::string& text) {
  static const char* const kNames[] = {"_Auto", "_Unknown", "No", "Yes", "Full"};
  // Solicitation values start at -2: -2 gives "_Auto", -1 "_Unknown", 0 "No" and 2 "Full". Any
  // value outside -2..2 gives empty text.
  const int i = static_cast<int>(value) + 2;
  text = i >= 0 && i < 5 ? kNames[i] : "";
}

void VZelModemPerifRecord_Network::CREGValueToStr(VZelModemPerifNetwork_CREGValue value, std::string& text) {
  static const char* const kNames[] = {"_Unknown", "NotSearch", "Regist", "Working", "Denied", "Unknown", "Roaming"};
  // The value is the index: 0 gives "_Unknown", 2 "Regist" and 6 "Roaming". A value of 7 or more
  // gives empty text.
  text = value < 7 ? kNames[value] : "";
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_Network::VZelModemPerif_Network(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_Network>()) {
  // Both record callbacks capture this, so the destructor clears them before the record is
  // released.
  record_->OnEvent = [this](VZelModemPerifRecord_Network::Event e) { FireEvent(e); };
  record_->OnWantedCBSTChange = [this] { ComputeEffectiveCBST(); };
}

VZelModemPerif_Network::~VZelModemPerif_Network() {
  record_->OnEvent = nullptr;
  record_->OnWantedCBSTChange = nullptr;
}

void VZelModemPerif_Network::FireEvent(VZelModemPerifRecord_Network::Event e) {
  VZelDECTModem* m = Modem();
  // After Shutdown, or without a modem, no callback runs. Each event reads the record's values at
  // the time it fires, not at the time it was marked.
  if (shutdown_ || m == nullptr) return;
  const VZelModemPerifRecord_Network& r = *record_;
  switch (e) {
    case VZelModemPerifRecord_Network::evCSQ:
      if (ChangedNetworkCSQ) ChangedNetworkCSQ(m, r.Signal(), r.ErrorRate());
      break;
    case VZelModemPerifRecord_Network::evCREG:
      if (ChangedNetworkCREG) ChangedNetworkCREG(m, r.Solic(), r.Value(), r.LocArea(), r.CellID());
      break;
    case VZelModemPerifRecord_Network::evCOPS:
      if (ChangedNetworkCOPS) ChangedNetworkCOPS(m, r.COPSMode(), r.COPSFormat(), r.GetOperator(-1));
      break;
    case VZelModemPerifRecord_Network::evCOPSList:
      if (ChangedNetworkCOPSList) ChangedNetworkCOPSList(m);
      break;
    case VZelModemPerifRecord_Network::evCBST:
      if (ChangedNetworkCBST) ChangedNetworkCBST(m, r.CBST(0), r.CBST(1), r.CBST(2));
      break;
    case VZelModemPerifRecord_Network::evCredit:
      if (ChangedNetworkCredit) ChangedNetworkCredit(m, r.Credit());
      break;
  }
}

void VZelModemPerif_Network::AssumeReady(std::uint32_t now, int x) {
  // A fixed device has no network of its own to follow: it counts as registered.
  fixed_ = true;
  VZelModemPerifRecord_Network& r = *record_;
  // Only the registration value changes; the reporting level, location and cell stay as they are.
  r.SetCREG(r.Solic(), vzmpNetwork_CREGValueRegist, r.LocArea(), r.CellID());
}

void VZelModemPerif_Network::Shutdown() {
  // The meter files' listeners capture this, so they are removed before the callbacks are cleared.
  if (VZelDECTModem* m = Modem()) {
    if (auto* sim = m->FindPerif<VZelModemPerif_SIM>()) {
      for (std::uint16_t id : kMeterFiles)
        if (VZelSIMfileE* ef = sim->Record().GetEF(id)) ef->RemoveListener(this);
    }
  }
  shutdown_ = true;
  ChangedNetworkCSQ = nullptr;
  ChangedNetworkCREG = nullptr;
  ChangedNetworkCOPS = nullptr;
  ChangedNetworkCOPSList = nullptr;
  ChangedNetworkCBST = nullptr;
  ChangedNetworkCredit = nullptr;
}

void VZelModemPerif_Network::Reset(std::uint32_t now) {
  VZelModemPerifRecord_Network& r = *record_;
  // Runs inside one update, so the events that Forget marks reach listeners once, after every
  // field is reset. The operator-list event is the exception and fires at once.
  r.BeginUpdate();
  VZelModemPerif::Reset(now);
  csq_ = 0;
  solic_ = {};
  regTest_ = {};
  copsMode_ = {};
  copsFormat_ = {};
  cops_ = 0;
  meters_ = {};
  ussdSupport_ = 0;
  cbstState_ = 0;
  cbstList_ = {};
  attach_ = 0;
  regCmd_ = 0;
  statusSince_ = false;
  notRegisteredAsked_ = false;
  locationMissing_ = false;
  regNoValue_ = false;
  csqNoValue_ = false;
  copsReread_ = false;
  copsNoNameMs_ = 0;
  csqTime_ = copsTime_ = statusTime_ = now;
  // Meter times are backdated past kMeterPeriod so that the first PollCredit asks at once.
  for (std::uint32_t& t : meterAsked_) {
    t = now;
    TickBackdate(t, kMeterPeriod + 1);
  }
  // Ends any pending USSD, and with it the modem's 'C' busy state.
  SetUSSD("", now);
  exclusiveCBST_ = true;
  ericsson_ = false;
  fixed_ = false;
  setCopsOper_ = nullptr;
  r.Forget(now);
  ComputeEffectiveCBST();
  r.EndUpdate();
}

void VZelModemPerif_Network::AfterReset(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  if (shutdown_ || m == nullptr) return;
  // The SIM file peripheral is optional: without it the meters are asked with AT commands.
  auto* sim = m->FindPerif<VZelModemPerif_SIM>();
  if (sim == nullptr) return;
  // k is captured by value: 0 is the accumulated meter and 1 its maximum, matching the order of
  // kMeterFiles.
  for (int k = 0; k < 2; ++k) {
    if (VZelSIMfileE* ef = sim->Record().GetEF(kMeterFiles[k]))
      ef->AddListener(this, [this, k](VZelSIMfileE* f) { MeterFileChanged(k, f); });
  }
}

void VZelModemPerif_Network::MeterFileChanged(int meter, VZelSIMfileE* file) {
  // Incomplete reads are ignored. The time of the last complete read stamps the value, so
  // UpdateCredit judges its age by the read and not by now.
  if (!file->IsComplete()) return;
  VZelModemPerifRecord_Network& r = *record_;
  const std::int64_t v = file->GetU24(0);
  if (meter == 0) r.SetACM(v, file->LastComplete());
  else r.SetACMmax(v, file->LastComplete());
  r.UpdateCredit(file->LastComplete());
}

void VZelModemPerif_Network::ResetConnection(std::uint32_t now) {
  // Any command in flight is forgotten.
  SetPhase(0);
  // What ended without a usable value is asked once more in the new connection.
  auto again = [](std::uint8_t& state) {
    if (state == kNoValue) state = 0;
  };
  for (std::uint8_t& t : regTest_) again(t);
  for (std::uint8_t& m : meters_) again(m);
  again(cops_);
  again(attach_);
  again(cbstState_);
  regNoValue_ = false;
  // What the checks gathered in the old connection is cleared.
  copsFormatCheck_.Clear();
  copsModeCheck_.Clear();
  for (auto& c : solicCheck_) c.Clear();
  // With mode and format unknown, PollOperators reads them again.
  record_->SetCOPS(vzmpNetwork_COPSMode_Unknown, vzmpNetwork_COPSFormat_Unknown);
  SetBusy(false);
}

void VZelModemPerif_Network::SetUSSD(const std::string& code, std::uint32_t now) {
  // The modem's 'C' busy state changes only when a code starts or stops being pending, never when
  // one code replaces another. The time stamp is set in every case.
  const bool was = !ussd_.empty();
  ussd_ = code;
  ussdTime_ = now;
  const bool is = !ussd_.empty();
  if (was == is || Modem() == nullptr) return;
  if (is) Modem()->BeginBusy('C');
  else Modem()->EndBusy('C');
}

void VZelModemPerif_Network::Tick(std::uint32_t now) {
  if (!ussd_.empty() && TimeoutElapsed(ussdTime_, kUSSDLife, now)) SetUSSD("", now);
}

void VZelModemPerif_Network::InspectCommand(std::int32_t& extraMs, std::string& text) {
  // Extra time is added to the command's timeout by its form. Commands not listed here add
  // nothing.
  if (CutCommandName(text, "+COPS=?")) {
    // An operator scan takes long; the engine adds nothing of its own for it.
    extraMs += 60000;
    return;
  }
  if (StartsWithNoCase(text, "+COPS=") && text.size() > 6) {
    // text[6] is the first parameter: '2' adds 5 s, and '0', '1' or '4' add 30 s. A '?' has
    // already been matched above.
    const char c = text[6];
    if (c == '2') extraMs += 5000;
    else if (c == '0' || c == '1' || c == '4') extraMs += 30000;
    return;
  }
  if (StartsWithNoCase(text, "+CGATT=") && text.size() > 7) {
    const char c = text[7];
    // A set of the attachment adds 10 s; a query or the bare name adds nothing.
    if (c != '?' && c != ';' && c != ' ') extraMs += 10000;
  }
}

bool VZelModemPerif_Network::SimReady() const {
  const VZelDECTModem* m = Modem();
  // The SIM counts as ready when the modem's CPIN peripheral answers true; without a modem it does
  // not.
  return m != nullptr && m->QueryPerif<VZelModemPerif_CPIN>();
}

VZelModemPerifNetwork_CREGSolic VZelModemPerif_Network::TargetSolic() const {
  // Auto, and anything above Full, aim at Full. The level then steps down past any level the
  // device refused (state 2) or that its check ignores. Example: with Full wanted and a test list
  // of (0-1), Full is refused, so Yes is the target. If every level is refused, the target is
  // Unknown. g selects the +CGREG row when regCmd_ is 1.
  int w = record_->WantedCREGSolic;
  if (w == vzmpNetwork_CREGSolic_Auto) w = vzmpNetwork_CREGSolicFull;
  if (w > vzmpNetwork_CREGSolicFull) w = vzmpNetwork_CREGSolicFull;
  const bool g = regCmd_ == 1;
  while (w >= 0 && (solic_[g][static_cast<std::size_t>(w)] == 2 || solicCheck_[g].Ignored(w))) --w;
  return w < 0 ? vzmpNetwork_CREGSolic_Unknown : static_cast<VZelModemPerifNetwork_CREGSolic>(w);
}

void VZelModemPerif_Network::ComputeEffectiveCBST() {
  const VZelModemPerifRecord_Network& r = *record_;
  // Gives the first value of the list's first range, as NextRange reports it, or -1 when it
  // reports none.
  auto first = [](const std::string& list) {
    std::int32_t pos = 1, a = -1, b = -1;
    NextRange(list, pos, a, b);
    return b < 0 ? -1 : a;
  };
  std::int32_t s = r.WantedCBSTspeed();
  // The wanted speed falls down a fixed chain until the device lists it: 75, 71, 70, 68, 0; 7, 6,
  // 0; 14 or 4 to 0; any other speed to the list's first value. Example: wanted 75 with a list of
  // 0-7,68-71 gives 71. The guard stops after 16 steps.
  for (int guard = 0; s >= 0 && !InRangeList(cbstList_[0], s) && guard < 16; ++guard) {
    switch (s) {
      case 75: s = 71; break;
      case 71: s = 70; break;
      case 70: s = 68; break;
      case 68: case 6: case 14: case 4: s = 0; break;
      case 7: s = 6; break;
      case 0: s = -1; break;
      default: s = first(cbstList_[0]); break;
    }
  }
  // A chain that ends below 0 keeps the device's current speed. A speed still outside the list
  // after the guard gives -1, so PollCBST only queries.
  if (s < 0 || !InRangeList(cbstList_[0], s)) s = s < 0 ? r.CBST(0) : -1;
  cbstEff_[0] = s;
  // For the name and the connection element, a wanted value the device does not list becomes the
  // list's first value. A first value of 0 instead keeps the current value, as a wanted -1 does.
  for (int i = 1; i < 3; ++i) {
    std::int32_t v = r.WantedCBST(i);
    if (v >= 0 && !InRangeList(cbstList_[static_cast<std::size_t>(i)], v)) {
      v = first(cbstList_[static_cast<std::size_t>(i)]);
      if (v == 0) v = -1;
    }
    cbstEff_[static_cast<std::size_t>(i)] = v < 0 ? r.CBST(i) : v;
  }
}

void VZelModemPerif_Network::PollCBST() {
  // When refused or without a value, no CBST command is sent. kNoValue is retried after
  // ResetConnection.
  if (cbstState_ == 2 || cbstState_ == kNoValue) return;
  const bool excl = exclusiveCBST_;
  // The test comes first, and again while any of the three lists is empty.
  if (cbstState_ == 0 || cbstList_[0].empty() || cbstList_[1].empty() || cbstList_[2].empty()) {
    AddCommand("+CBST=?", excl, false);
    return;
  }
  const VZelModemPerifRecord_Network& r = *record_;
  // A set is sent only when all three effective values are known and one of them differs from the
  // device's. If any effective value is unknown, the device's values are read with a query
  // instead.
  if (cbstEff_[0] >= 0 && cbstEff_[1] >= 0 && cbstEff_[2] >= 0) {
    if (cbstEff_[0] != r.CBST(0) || cbstEff_[1] != r.CBST(1) || cbstEff_[2] != r.CBST(2))
      AddCommand("+CBST=" + std::to_string(cbstEff_[0]) + "," + std::to_string(cbstEff_[1]) + "," +
                     std::to_string(cbstEff_[2]),
                 excl, false);
  } else {
    AddCommand("+CBST?", excl, false);
  }
}

// Queues at most one command and returns whether one was queued. It also returns false when
// nothing is due.
bool VZelModemPerif_Network::PollOperators(std::uint32_t now) {
  VZelModemPerifRecord_Network& r = *record_;
  if (r.RequestCOPSList) return AddCommand("+COPS=?", true, true);
  VZelModemPerif_Network_Operator* cur = r.GetOperator(-1);
  const int mode = r.COPSMode(), fmt = r.COPSFormat();
  // The wait before asking again when registered with no current operator. It is the doubled
  // no-name wait, or 500 ms when none is set.
  const std::uint32_t again = copsNoNameMs_ != 0 ? copsNoNameMs_ : 500;
  // A "not registered" the operator query told, on a device whose registration cannot
  // be asked: only the operator query can tell the return.
  const bool operatorOnly = notRegisteredAsked_ && !RegistrationAskable();
  // A device the registration query shows searching or refused names no operator: its
  // operator is asked once it registers (a wanted selection mode is asked for at once).
  const int wm0 = r.WantedCOPSMode;
  const bool plainWanted = wm0 == vzmpNetwork_COPSModeAuto || wm0 == vzmpNetwork_COPSModeManual ||
                           wm0 == vzmpNetwork_COPSModeUnreg;
  const bool unregisteredTold = r.Value() != vzmpNetwork_CREGValue_Unknown && !r.Registered() &&
                                RegistrationAskable() && !plainWanted;
  // The operator is read in four cases. The first is when the mode is unknown, unless an
  // unregistered state was just told. The second is after a set (copsReread_). The third is when
  // registered but nameless once the wait is over. The fourth is every kRegRepeatMs when only this
  // query can tell the registration.
  if ((mode < 0 && !unregisteredTold) || copsReread_ || (r.Registered() && cur == nullptr && TimeoutElapsed(copsTime_, again, now)) ||
      (operatorOnly && TimeoutElapsed(copsTime_, kRegRepeatMs, now)))
    return AddCommand("+COPS?", false, false);
  // Names are completed while registered: a device that just said it is not names
  // none, and asked at once it would only say so again.
  if (cur != nullptr && !notRegisteredAsked_) {
    // Complete the current operator's names, one format after the other.
    if (fmt >= 0 && copsFormat_[static_cast<std::size_t>(fmt)] != 2 && !cur->Known(fmt))
      return AddCommand("+COPS?", false, false);
    // Asks for the next name format that is neither refused nor known by setting it with mode 3,
    // so the following read gives the name in that format.
    for (int f = 0; f < 3; ++f) {
      if (f == fmt || FormatRefused(f) || cur->Known(f)) continue;
      // A selection mode still to be set goes with the first format: one read
      // afterwards checks both.
      const int wm = r.WantedCOPSMode;
      const bool withMode = (wm == vzmpNetwork_COPSModeAuto || wm == vzmpNetwork_COPSModeUnreg) && wm != mode &&
                            !ModeRefused(wm) && r.ChosenOperator() == nullptr;
      return AddCommand("+COPS=" + std::to_string(withMode ? wm : 3) + "," + std::to_string(f), false, false);
    }
  }
  // Selection.
  const int wf = r.WantedCOPSFormat;
  // The format to set: the wanted one unless it is refused, else the present one.
  const int fset = wf >= 0 && !FormatRefused(wf) ? wf : fmt;
  const int wm = r.WantedCOPSMode;
  VZelModemPerif_Network_Operator* chosen = r.ChosenOperator();
  VZelModemPerif_Network_Operator* op = nullptr;
  // An operator is selected in two cases. One is when the chosen operator is not the current one.
  // The other is a switch into manual mode, which uses the chosen operator or else the current
  // one.
  if (chosen != nullptr && chosen != cur) op = chosen;
  else if (wm == vzmpNetwork_COPSModeManual && mode != vzmpNetwork_COPSModeManual && !ModeRefused(wm))
    op = chosen != nullptr ? chosen : cur;
  // Only a well-formed numeric code goes between the quotes.
  if (op != nullptr && !(op->Known(2) && DigitsOnly(op->Numeric()) && op->Numeric().size() <= 8)) op = nullptr;
  std::string arg;
  if (op != nullptr) arg = ",2,\"" + op->Numeric() + "\"";
  else if (fset >= 0 && fset != fmt) arg = "," + std::to_string(fset);
  const bool plainMode = wm == vzmpNetwork_COPSModeAuto || wm == vzmpNetwork_COPSModeManual || wm == vzmpNetwork_COPSModeUnreg;
  if (op != nullptr) {
    // With an operator, a plain wanted mode is used, else the present mode. An unknown present
    // mode sends nothing.
    const int m = plainMode ? wm : mode;
    if (m < 0) return false;
    return AddCommand("+COPS=" + std::to_string(m) + arg, false, false);
  }
  // Without an operator, a plain wanted mode that is not yet in effect is set, carrying any format
  // change. A format change alone goes with mode 3.
  if (plainMode && !ModeRefused(wm) && wm != mode)
    return AddCommand("+COPS=" + std::to_string(wm) + arg, false, false);
  if (!arg.empty()) return AddCommand("+COPS=3" + arg, false, false);
  return false;
}

void VZelModemPerif_Network::PollRegistration(std::uint32_t now) {
  // regCmd_ 0 means no registration command has been learned yet, so nothing is asked. 1 means
  // +CGREG and 2 means +CREG.
  if (regCmd_ == 0) return;
  const bool g = regCmd_ == 1;
  // A refused test or query of this command stops all polling of it.
  if (regTest_[g] == 2) return;
  const std::string cmd = g ? "+CGREG" : "+CREG";
  const VZelModemPerifRecord_Network& r = *record_;
  const VZelModemPerifNetwork_CREGSolic target = TargetSolic();
  // The reporting level is set before any query. The query follows once OK has updated the
  // record's Solic.
  if (target != vzmpNetwork_CREGSolic_Unknown && target != r.Solic()) {
    AddCommand(cmd + "=" + std::to_string(static_cast<int>(target)), false, false);
    return;
  }
  const auto solic = r.Solic();
  const auto value = r.Value();
  const bool reporting = solic == vzmpNetwork_CREGSolicYes || solic == vzmpNetwork_CREGSolicFull;
  const bool due = TimeoutElapsed(statusTime_, kRegRepeatMs, now);
  // Missing means one of three things: the status was never known; reporting is on but no status
  // came since it was enabled; or reporting is full and the device is registered without a
  // location, unless a query has already shown none.
  const bool missing =
      value == vzmpNetwork_CREGValue_Unknown || (reporting && !statusSince_) ||
      (solic == vzmpNetwork_CREGSolicFull && r.Registered() && (r.LocArea() < 0 || r.CellID() < 0) &&
       !locationMissing_);
  // What the last query left out is asked for again at the interval, not at once.
  const bool ask = (missing && (!regNoValue_ || due)) ||
                   ((solic == vzmpNetwork_CREGSolicNo || notRegisteredAsked_) && due);
  if (ask) AddCommand(cmd + "?", false, false);
}

void VZelModemPerif_Network::PollCredit(std::uint32_t now) {
  VZelModemPerifRecord_Network& r = *record_;
  VZelModemPerif_Network_Operator* cur = r.GetOperator(-1);
  // Nothing is done until credit is requested and an operator is current. The rule is found by
  // that operator's numeric code.
  if (!r.RequestCredit || cur == nullptr) return;
  const CreditRule* rule = CreditRuleFor(cur->Numeric());
  if (rule == nullptr) return;
  if (rule->how == 'D' || rule->how == 'U') {
    // Only one USSD runs at a time, and none once USSD has been refused.
    if (!ussd_.empty() || ussdSupport_ == 2) return;
    if (rule->how == 'D') AddCommand(std::string("D") + rule->code + ";", true, true);
    else AddCommand(std::string("+CUSD=1,\"") + rule->code + "\"", true, true);
    return;
  }
  VZelDECTModem* m = Modem();
  auto* sim = m != nullptr ? m->FindPerif<VZelModemPerif_SIM>() : nullptr;
  // With a SIM file reader, each meter file is marked for reading when it is accessible, not
  // already requested, and older than the period. The value then arrives through MeterFileChanged.
  if (sim != nullptr && sim->CanReadFiles()) {
    for (int k = 0; k < 2; ++k) {
      VZelSIMfileE* ef = sim->Record().GetEF(kMeterFiles[k]);
      if (ef == nullptr || ef->NotAccessible || ef->ReadRequest() > 0) continue;
      if (!TimeoutElapsed(meterAsked_[static_cast<std::size_t>(k)], kMeterPeriod, now)) continue;
      ef->MarkRequested();
      meterAsked_[static_cast<std::size_t>(k)] = now;
    }
  } else {
    // Without the reader, the meters are asked with AT queries unless refused or valueless. Their
    // time stamps are set when ClaimCommand claims the queries.
    if (meters_[0] < 2 && TimeoutElapsed(meterAsked_[0], kMeterPeriod, now)) AddCommand("+CACM?", false, false);
    if (meters_[1] < 2 && TimeoutElapsed(meterAsked_[1], kMeterPeriod, now)) AddCommand("+CAMM?", false, false);
  }
  // The price per unit is asked for while the currency is unknown, in both paths.
  if (r.Currency().empty() && meters_[2] < 2) AddCommand("+CPUC?", false, false);
}

void VZelModemPerif_Network::Poll(std::uint32_t now) {
  // Nothing is polled for a fixed device, or while one of our commands is in flight (phase_ not
  // 0). CBST is polled before the SIM check; everything else waits for the SIM.
  if (!PerifMayPoll(*this, now) || Fixed() || phase_ != 0) return;

  PollCBST();
  if (!SimReady()) return;
  const VZelModemPerifRecord_Network& r = *record_;
  // csq_ 0 asks for the first time; 1 means answered, and the signal is asked again as below.
  if (csq_ == 0) {
    AddCommand("+CSQ", false, false);
  } else if (csq_ == 1) {
    // No signal yet is asked again soon; an answer without a value waits the period.
    if ((r.Signal() == 99 && !csqNoValue_ && TimeoutElapsed(csqTime_, 2000, now)) ||
        (r.RepeatCSQ != 0 && TimeoutElapsed(csqTime_, r.RepeatCSQ, now)))
      AddCommand("+CSQ", false, false);
  }
  // Operators are polled only with WorkCOPS set, and while +COPS? is neither refused nor
  // valueless.
  if (r.WorkCOPS() && cops_ != 2 && cops_ != kNoValue) PollOperators(now);
  // The attachment answer also picks the registration command, regCmd_.
  if (attach_ == 0) AddCommand("+CGATT?", false, true);
  // +CGREG is tested only once the attachment has chosen it; +CREG is always tested.
  if (regCmd_ == 1 && regTest_[1] == 0) AddCommand("+CGREG=?", false, false);
  if (regTest_[0] == 0) AddCommand("+CREG=?", false, false);
  PollRegistration(now);
  PollCredit(now);
}

void VZelModemPerif_Network::ClaimCommand(std::uint32_t now, std::string& text) {
  std::string params;
  Form f;
  // Sets the phase by the form: Test, then Set, else Query, which an Exec form also takes.
  auto claim = [&](std::uint8_t query, std::uint8_t set, std::uint8_t test) {
    SetPhase(f == Form::Test ? test : f == Form::Set ? set : query);
  };
  if ((f = ClaimForm(text, "+CSQ", params)) != Form::None) {
    if (f == Form::Set) return;  // no such form: not ours to answer
    SetPhase(f == Form::Test ? kCSQTest : kCSQ);
    return;
  }
  for (bool gprs : {false, true}) {
    if ((f = ClaimForm(text, gprs ? "+CGREG" : "+CREG", params)) == Form::None) continue;
    claim(kRegQuery, kRegSet, kRegTest);
    setGprs_ = gprs;
    // The set parameters are kept for HandleFinal and Reject, which see only the final code.
    if (f == Form::Set) setValue_ = CutInt(params, -1);
    return;
  }
  if ((f = ClaimForm(text, "+COPS", params)) != Form::None) {
    claim(kCOPSQuery, kCOPSSet, kCOPSTest);
    // The start of a query restarts the operator's wait.
    if (phase_ == kCOPSQuery) copsTime_ = now;
    if (f == Form::Set) {
      const std::vector<std::string> items = AnswerItems(params);
      setCopsMode_ = IntOr(items, 0, -1);
      setCopsFormat_ = IntOr(items, 1, -1);
      setCopsOper_ = nullptr;
      const VZelModemPerifRecord_Network& r = *record_;
      // The operator in the set is looked up by its name in the set's format, and the last match
      // wins. On OK, ChooseOperator is cleared only if it names this same operator.
      if (setCopsFormat_ >= 0 && setCopsFormat_ <= 2 && items.size() > 2) {
        for (int i = 0; i < r.OperatorCount(); ++i) {
          VZelModemPerif_Network_Operator* op = r.GetOperator(i);
          if (op->Known(setCopsFormat_) && op->Name(setCopsFormat_) == items[2]) setCopsOper_ = op;
        }
      }
    }
    return;
  }
  if ((f = ClaimForm(text, "+CGATT", params)) != Form::None) {
    claim(kCGATTQuery, kCGATTSet, kCGATTTest);
    if (f == Form::Set) setValue_ = CutInt(params, -1);
    return;
  }
  if ((f = ClaimForm(text, "+CBST", params)) != Form::None) {
    claim(kCBSTQuery, kCBSTSet, kCBSTTest);
    if (f == Form::Set) {
      const std::vector<std::string> items = AnswerItems(params);
      for (std::size_t i = 0; i < 3; ++i) setCBST_[i] = IntOr(items, i, -1);
    }
    return;
  }
  if ((f = ClaimForm(text, "+CACM", params)) != Form::None) {
    claim(kCACMQuery, kCACMSet, kCACMTest);
    if (phase_ == kCACMQuery) meterAsked_[0] = now;
    return;
  }
  if ((f = ClaimForm(text, "+CAMM", params)) != Form::None) {
    claim(kCAMMQuery, kCAMMSet, kCAMMTest);
    if (phase_ == kCAMMQuery) meterAsked_[1] = now;
    return;
  }
  if ((f = ClaimForm(text, "+CPUC", params)) != Form::None) {
    claim(kCPUCQuery, kCPUCSet, kCPUCTest);
    return;
  }
  if ((f = ClaimForm(text, "+CUSD", params)) != Form::None) {
    claim(kCUSDQuery, kCUSDSet, kCUSDTest);
    if (f == Form::Set) {
      const std::vector<std::string> items = AnswerItems(params);
      const int v = IntOr(items, 0, -1);
      // A +CUSD=1 set with a code starts a pending USSD, and any other set value ends it. A 1
      // without a code leaves the pending state as it is.
      if (v == 1 && items.size() > 1 && !items[1].empty()) SetUSSD(items[1], now);
      else if (v != 1) SetUSSD("", now);
    }
    return;
  }
  // A USSD code dialled: "D*...#;".
  if (StartsWithNoCase(text, "D*")) {
    // Example: for "D*101#;+CSQ", "#;" is found at 5, so "*101#" becomes pending and "+CSQ" is
    // left in text. Without "#;" the dial is not claimed.
    const std::size_t end = text.find("#;");
    if (end == std::string::npos) return;
    SetUSSD(text.substr(1, end), now);
    text.erase(0, end + 2);
    SetPhase(kCUSDSet);
  }
}

void VZelModemPerif_Network::HandleRegLine(std::uint32_t now, bool gprs, std::string rest, bool& completed,
                                           bool& handled) {
  CutWhite(rest);
  // The line is ours when the pending command is this registration kind and no answer line has
  // been taken for it yet.
  const bool ours = setGprs_ == gprs && !answered_;
  if (!rest.empty() && rest[0] == '(') {
    // A group answer outside our test belongs to a later command.
    if (!(ours && phase_ == kRegTest)) {
      completed = true;
      return;
    }
    handled = true;
    answered_ = true;
    std::string inner;
    CutToken(rest, inner);
    const std::string list = GroupList(inner);
    // Each of levels 0-2 is marked supported (1) or refused (2) by whether the list contains it.
    for (int v = 0; v < 3; ++v) solic_[gprs][static_cast<std::size_t>(v)] = InRangeList(list, v) ? 1 : 2;
    regTest_[gprs] = 1;
    gotValue_ = true;
    return;
  }
  const std::vector<std::string> items = AnswerItems(rest);
  const std::size_t n = items.size();
  int first = 0, second = 0;
  const bool firstNum = n > 0 && IntItem(items[0], first);
  // A query answer has the status second, a number; a report has the quoted location
  // there, which may look like one ("0012").
  const bool secondNum = n > 1 && !SecondItemQuoted(rest) && IntItem(items[1], second);
  // A query answer needs our query pending, two items or four or more, and the first two numeric.
  // Three items can only be a report.
  const bool query = ours && phase_ == kRegQuery && (n == 2 || n >= 4) && firstNum && secondNum;
  // Reports: the status alone, or with location and cell, and (27.007 full reports)
  // further items such as the access technology, which are not needed here.
  const bool unsolicited = !query && firstNum && (n == 1 || n == 3 || (n >= 4 && !secondNum));
  if (!query && !unsolicited) {
    // Not ours: the answer to a later command of the same line.
    completed = true;
    return;
  }
  VZelModemPerifRecord_Network& r = *record_;
  auto solic = r.Solic();
  auto value = r.Value();
  std::int64_t loc = r.LocArea(), cell = r.CellID();
  int stat = first;
  // Both items are read as hex, and each gives -1 where it is unreadable.
  auto location = [&](std::size_t i) {
    loc = ParseCellHex(items[i]);
    cell = ParseCellHex(items[i + 1]);
    if (ericsson_) {
      loc = SwapLowBytes(loc);
      cell = SwapLowBytes(cell);
    }
  };
  if (query) {
    handled = true;
    answered_ = true;
    gotValue_ = true;
    regNoValue_ = false;
    // The first item of a query is the reporting level. A level of 1 or 2 means reports are on,
    // and this status counts as seen since they were enabled.
    if (first >= 0 && first <= 2) {
      solic = static_cast<VZelModemPerifNetwork_CREGSolic>(first);
      if (first >= 1) statusSince_ = true;
    }
    solicCheck_[gprs].Shown(first >= 0 && first <= 2 ? first : -1);
    stat = second;
    if (n >= 4) {
      location(2);
    } else {
      // A two-item query answer has no location, so location and cell become unknown.
      loc = cell = -1;
    }
  } else if (n >= 3) {
    location(1);
    statusSince_ = true;
  }
  // A packet status of 1 or 5 selects +CGREG.
  if (gprs && (stat == 1 || stat == 5)) regCmd_ = 1;
  // Status 0-5 maps to values 1-6: 0 gives NotSearch, 1 Regist and 5 Roaming. Any other status
  // keeps the old value.
  if (stat >= 0 && stat <= 5) value = static_cast<VZelModemPerifNetwork_CREGValue>(stat + 1);
  statusTime_ = now;
  const bool registered = value == vzmpNetwork_CREGValueRegist || value == vzmpNetwork_CREGValueRoaming;
  // Registered again after an operator query that named none: the operator is asked
  // again after its wait from now, not at once, so that the registration holds a while
  // even on a device that names no operator for long.
  if (registered && notRegisteredAsked_ && copsNoNameMs_ != 0) copsTime_ = now;
  // A report tells the return too; an answer to a query says nothing of it.
  notRegisteredAsked_ = query && !registered;
  // A complete location clears locationMissing_. A full-reporting query while registered without a
  // location sets it, so PollRegistration and IsReadyToGo stop waiting for the location.
  if (loc >= 0 && cell >= 0) locationMissing_ = false;
  else if (query && solic == vzmpNetwork_CREGSolicFull && registered) locationMissing_ = true;
  r.SetCREG(solic, value, loc, cell);
}

void VZelModemPerif_Network::HandleCOPSQuery(std::uint32_t now, std::string rest) {
  VZelModemPerifRecord_Network& r = *record_;
  // Any answer, even a malformed one, ends the re-read that follows a set.
  copsReread_ = false;
  const std::vector<std::string> items = AnswerItems(rest);
  int mode = 0, fmt = 0;
  if (items.empty() || !IntItem(items[0], mode)) return;  // malformed: dropped
  if (mode < 0 || mode > 4) return;
  gotValue_ = true;
  // A mode the device shows is marked supported.
  copsMode_[static_cast<std::size_t>(mode)] = 1;
  copsModeCheck_.Shown(mode);
  auto format = r.COPSFormat();
  const bool hasFormat = items.size() >= 2 && IntItem(items[1], fmt) && fmt >= 0 && fmt <= 2;
  copsFormatCheck_.Shown(hasFormat ? fmt : -1);
  if (hasFormat) {
    format = static_cast<VZelModemPerifNetwork_COPSFormat>(fmt);
    copsFormat_[static_cast<std::size_t>(fmt)] = 1;
    if (items.size() >= 3 && !items[2].empty()) {
      // With a name, it goes to the current operator (or to a new one), and the no-name wait is
      // reset.
      r.SetOperatorName(-1, fmt, items[2]);
      copsNoNameMs_ = 0;
      if (!r.Registered() && !RegistrationAskable()) {
        // Named an operator, and nothing else tells the registration: registered.
        r.SetCREG(r.Solic(), vzmpNetwork_CREGValueRegist, r.LocArea(), r.CellID());
        notRegisteredAsked_ = false;
        statusTime_ = now;
      }
    } else if (r.GetOperator(-1) == nullptr && r.Registered()) {
      // Registered without a name (many modems until a format is set, or for a while
      // after registering): nothing waits for it, and it is asked less and less often.
      copsNoNameMs_ = std::min(copsNoNameMs_ == 0 ? kNoNameFirstMs : 2 * copsNoNameMs_, kNoNameMaxMs);
    } else if (VZelModemPerif_Network_Operator* cur = r.GetOperator(-1); cur != nullptr && !cur->Known(fmt)) {
      // The device names no operator in this format: stop asking for that name.
      copsFormat_[static_cast<std::size_t>(fmt)] = 2;
    }
  } else {
    // No operator: the device counts as not registered. Many say so for a while after
    // registering, and none reports the end of it: the registration is asked again,
    // and then the operator, later each time it still names none.
    if (r.Registered() && r.GetOperator(-1) == nullptr)
      copsNoNameMs_ = std::min(copsNoNameMs_ == 0 ? kNoNameFirstMs : 2 * copsNoNameMs_, kNoNameMaxMs);
    r.SetCREG(r.Solic(), vzmpNetwork_CREGValueNotSearch, r.LocArea(), r.CellID());
    notRegisteredAsked_ = true;
    statusTime_ = now;
  }
  // The mode is always stored; the format is stored only when the answer gave one.
  r.SetCOPS(static_cast<VZelModemPerifNetwork_COPSMode>(mode), format);
}

void VZelModemPerif_Network::HandleCOPSList(std::string rest) {
  VZelModemPerifRecord_Network& r = *record_;
  // Operator groups update the list. The bare range groups give the supported modes (the first
  // one) and formats (the second one).
  std::vector<std::string> lists;
  CutWhite(rest);
  while (!rest.empty()) {
    const std::size_t before = rest.size();
    const bool group = rest[0] == '(';
    std::string token;
    CutToken(rest, token);
    CutWhite(rest);
    // A group without quotes is a range list; a group with quotes is an operator.
    if (group && token.find('"') == std::string::npos) {
      lists.push_back(GroupList(token));
    } else if (group) {
      const std::vector<std::string> it = AnswerItems(token);
      // An operator group needs a status and three names; shorter groups are skipped.
      if (it.size() < 4) continue;
      int status = 0;
      // Status is 0-3; anything else counts as 0.
      if (!IntItem(it[0], status) || status < 0 || status > 3) status = 0;
      VZelModemPerif_Network_Operator* op = nullptr;
      // Matched by any non-empty name in the same format, so an operator already known from +COPS?
      // is not added twice.
      for (int i = 0; i < r.OperatorCount() && op == nullptr; ++i) {
        VZelModemPerif_Network_Operator* o = r.GetOperator(i);
        for (int f = 0; f < 3; ++f)
          if (!it[static_cast<std::size_t>(f + 1)].empty() && o->Known(f) && o->Name(f) == it[static_cast<std::size_t>(f + 1)])
            op = o;
      }
      if (op == nullptr) op = r.AddOperator();
      // Names go through SetName, so empty names and names it refuses change nothing.
      for (int f = 0; f < 3; ++f) op->SetName(f, it[static_cast<std::size_t>(f + 1)]);
      if (op->Status != status) {
        op->Status = status;
        r.OperatorChanged();
      }
    }
    if (rest.size() >= before) break;
  }
  if (!lists.empty())
    for (int m = 0; m < 5; ++m) copsMode_[static_cast<std::size_t>(m)] = InRangeList(lists[0], m) ? 1 : 2;
  if (lists.size() > 1)
    for (int f = 0; f < 3; ++f) copsFormat_[static_cast<std::size_t>(f)] = InRangeList(lists[1], f) ? 1 : 2;
}

void VZelModemPerif_Network::HandleUSSD(std::string rest) {
  // Only a pending USSD takes a +CUSD result.
  if (ussd_.empty()) return;
  VZelModemPerifRecord_Network& r = *record_;
  const std::vector<std::string> items = AnswerItems(rest);
  const int v = IntOr(items, 0, -1);
  VZelModemPerif_Network_Operator* cur = r.GetOperator(-1);
  const CreditRule* rule = cur != nullptr ? CreditRuleFor(cur->Numeric()) : nullptr;
  // The result counts as credit only when all of these hold: the pending code is the current
  // operator's rule code, the status is 0 or 2, and a text follows.
  if (rule != nullptr && ussd_ == rule->code && (v == 0 || v == 2) && items.size() > 1) {
    r.SetCredit(items[1]);
    r.RequestCredit = false;
  }
  // Ends the USSD without moving its time stamp.
  SetUSSD("", ussdTime_);
}

// Returns the support-state byte for a phase. Phases without a byte of their own share the scratch
// byte other_.
std::uint8_t& VZelModemPerif_Network::Support(std::uint8_t phase) {
  switch (phase) {
    case kCSQ:
      return csq_;
    case kCOPSQuery:
      return cops_;
    case kCACMQuery: case kCACMSet: case kCACMTest:
      return meters_[0];
    case kCAMMQuery: case kCAMMSet: case kCAMMTest:
      return meters_[1];
    case kCPUCQuery: case kCPUCSet: case kCPUCTest:
      return meters_[2];
    case kCUSDQuery: case kCUSDSet: case kCUSDTest:
      return ussdSupport_;
    default:
      return other_;
  }
}

void VZelModemPerif_Network::Reject(std::uint32_t now) {
  VZelModemPerifRecord_Network& r = *record_;
  const bool g = setGprs_;
  // Reached on final code 4 for our command; each phase marks what the refusal tells.
  switch (phase_) {
    case kRegQuery:
    case kRegTest:
      // A registration command the device refuses (its test only once the SIM is
      // ready: before that a refusal says nothing): "+CGREG" gives way to "+CREG".
      if (phase_ == kRegTest && !SimReady()) break;
      regTest_[g] = 2;
      // A refused test refuses every reporting level.
      if (phase_ == kRegTest) solic_[g] = {2, 2, 2};
      if (g) regCmd_ = 2;
      break;
    case kRegSet:
      // Only the refused level is marked, so TargetSolic steps below it.
      if (setValue_ >= 0 && setValue_ <= 2) solic_[g][static_cast<std::size_t>(setValue_)] = 2;
      break;
    case kCOPSSet:
      // Mode 3 with a format sets only the format, so its refusal marks the format. Any other
      // refusal marks the mode.
      if (setCopsMode_ == vzmpNetwork_COPSModeSetFormat) {
        if (setCopsFormat_ >= 0 && setCopsFormat_ <= 2) copsFormat_[static_cast<std::size_t>(setCopsFormat_)] = 2;
      } else if (setCopsMode_ >= 0 && setCopsMode_ <= 4) {
        copsMode_[static_cast<std::size_t>(setCopsMode_)] = 2;
      }
      break;
    case kCOPSTest:
      r.RequestCOPSList = false;
      break;
    case kCGATTQuery:
    case kCGATTSet:
    case kCGATTTest:
      // A refused attachment leaves +CREG as the registration command.
      attach_ = 2;
      regCmd_ = 2;
      break;
    case kCBSTQuery:
    case kCBSTSet:
    case kCBSTTest:
      cbstState_ = 2;
      break;
    case kCUSDQuery:
    case kCUSDSet:
    case kCUSDTest:
      ussdSupport_ = 2;
      // A refusal ends any pending code, and PollCredit tries no USSD credit again.
      SetUSSD("", now);
      break;
    default:
      Support(phase_) = 2;
      break;
  }
}

std::string VZelModemPerif_Network::BareName() const {
  // Gives the answer prefix expected for a bare value line in the current phase. It is empty where
  // a bare line cannot be taken.
  switch (phase_) {
    case kCSQ: return "+CSQ";
    case kRegQuery: case kRegTest: return setGprs_ ? "+CGREG" : "+CREG";
    case kCOPSQuery: case kCOPSTest: return "+COPS";
    case kCGATTQuery: return "+CGATT";
    case kCBSTQuery: case kCBSTTest: return "+CBST";
    case kCACMQuery: return "+CACM";
    case kCAMMQuery: return "+CAMM";
    case kCPUCQuery: return "+CPUC";
    default: return {};
  }
}

void VZelModemPerif_Network::NoValue(std::uint32_t now) {
  // OK came with no value line in our phase. The command was not refused, but it is marked
  // kNoValue so it is not asked again in this connection. A state of 2 is kept.
  auto mark = [](std::uint8_t& state) {
    if (state != 2) state = kNoValue;
  };
  switch (phase_) {
    case kCSQ:
      // A periodic query: asked again at its period, and nothing waits for the value.
      csq_ = 1;
      csqNoValue_ = true;
      csqTime_ = now;
      break;
    case kRegQuery:
      if (setGprs_) {
        // The packet registration gives way to the circuit one.
        if (regCmd_ == 1) regCmd_ = 2;
      } else {
        // Asked again at the registration's interval.
        regNoValue_ = true;
        statusTime_ = now;
      }
      break;
    case kRegTest:
      if (regTest_[setGprs_] == 0) regTest_[setGprs_] = kNoValue;
      break;
    case kCOPSQuery:
      copsReread_ = false;
      mark(cops_);
      break;
    case kCGATTQuery:
      if (attach_ == 0) attach_ = kNoValue;
      // With the attachment unknown, registration uses +CREG.
      if (regCmd_ == 0) regCmd_ = 2;
      break;
    case kCBSTQuery:
    case kCBSTTest:
      mark(cbstState_);
      break;
    case kCACMQuery:
      mark(meters_[0]);
      break;
    case kCAMMQuery:
      mark(meters_[1]);
      break;
    case kCPUCQuery:
      mark(meters_[2]);
      break;
    default:
      break;
  }
}

void VZelModemPerif_Network::HandleFinal(std::uint32_t now, std::int32_t code, bool& handled) {
  // Handles the final code of our command: 0 confirms a set, 4 goes to Reject, and 7 marks the
  // peripheral busy and stamps the time. Every code ends the phase.
  if (phase_ == 0) return;
  VZelModemPerifRecord_Network& r = *record_;
  if (code == 0) {
    switch (phase_) {
      case kRegSet:
        if (setValue_ >= 0 && setValue_ <= 2) {
          const auto s = static_cast<VZelModemPerifNetwork_CREGSolic>(setValue_);
          solic_[setGprs_][static_cast<std::size_t>(s)] = 1;
          solicCheck_[setGprs_].Taken(setValue_);
          const bool full = s == vzmpNetwork_CREGSolicFull;
          // After reports are enabled, a status must be seen again before IsReadyToGo passes.
          if (s != vzmpNetwork_CREGSolicNo) statusSince_ = false;
          locationMissing_ = false;
          // Only Full keeps location and cell; the other levels clear them.
          r.SetCREG(s, r.Value(), full ? r.LocArea() : -1, full ? r.CellID() : -1);
        }
        break;
      case kCOPSSet: {
        // The device took the operator: what it reports from now on is the truth,
        // whatever it registered on (choosing again would loop).
        if (setCopsOper_ != nullptr && setCopsOper_ == r.ChosenOperator()) r.ChooseOperator(nullptr);
        auto mode = r.COPSMode();
        auto format = r.COPSFormat();
        if (setCopsMode_ >= 0 && setCopsMode_ <= 4 && setCopsMode_ != vzmpNetwork_COPSModeSetFormat) {
          mode = static_cast<VZelModemPerifNetwork_COPSMode>(setCopsMode_);
          copsMode_[static_cast<std::size_t>(setCopsMode_)] = 1;
          copsModeCheck_.Taken(setCopsMode_);
        }
        if (setCopsFormat_ >= 0 && setCopsFormat_ <= 2) {
          format = static_cast<VZelModemPerifNetwork_COPSFormat>(setCopsFormat_);
          copsFormat_[static_cast<std::size_t>(setCopsFormat_)] = 1;
          copsFormatCheck_.Taken(setCopsFormat_);
        }
        r.SetCOPS(mode, format);
        // The next poll reads +COPS? to see what the set did.
        copsReread_ = true;
        break;
      }
      case kCOPSTest:
        r.RequestCOPSList = false;
        break;
      case kCGATTSet:
        // Attachment 1 selects +CGREG and 0 selects +CREG.
        if (setValue_ == 1) regCmd_ = 1;
        else if (setValue_ == 0) regCmd_ = 2;
        break;
      case kCBSTSet:
        // The device took the values: they are its values now (asking again would
        // only send the same command for ever).
        r.SetCBST(setCBST_[0], setCBST_[1], setCBST_[2]);
        ComputeEffectiveCBST();
        break;
      default:
        // Queries that gave no value line fall through to NoValue.
        if (!gotValue_) NoValue(now);
        break;
    }
  } else if (code == 4) {
    Reject(now);
    handled = true;
  } else if (code == 7) {
    SetBusy(true);
    SetLastTime(now);
  }
  SetPhase(0);
}

void VZelModemPerif_Network::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING ends no command
  VZelModemPerifRecord_Network& r = *record_;
  // A final code and its line handling run inside one record update, so all events of a line fire
  // once at the end. The catch keeps the update depth balanced when a handler throws.
  r.BeginUpdate();
  try {
    if (code != -1) {
      HandleFinal(now, code, handled);
    } else {
      const std::string t = TrimCtl(line);
      std::string name, up, rest;
      if (AnswerName(t, name)) {
        up = UpperAscii(name);
        // Rest is the text after the name and the one character that follows it.
        rest = t.substr(name.size() + 1);
      } else if (!answered_ && BareValueLine(t)) {
        // Some devices leave the prefix off: a value line while our query waits is its
        // answer.
        up = BareName();
        rest = t;
      }
      if (!up.empty()) {
        // Our own answer in the phase of its command; in any other phase the line
        // belongs to a later command of the same line.
        auto own = [&](std::initializer_list<std::uint8_t> phases) {
          // An answer is taken only once per command (answered_) and only in one of the listed
          // phases. Otherwise the line is passed on as completed.
          const bool mine = !answered_ && std::find(phases.begin(), phases.end(), phase_) != phases.end();
          if (mine) handled = answered_ = true;
          else completed = true;
          return mine;
        };
        if (up == "+CSQ") {
          // Any +CSQ line shows that the command works.
          csq_ = 1;
          if (own({kCSQ, kCSQTest}) && phase_ == kCSQ) {
            const std::vector<std::string> items = AnswerItems(rest);
            int rssi = 0;
            if (!items.empty() && IntItem(items[0], rssi)) {
              // An RSSI outside 0-31 counts as 99; a missing error rate also gives 99.
              r.SetSignal(rssi >= 0 && rssi < 32 ? rssi : 99, IntOr(items, 1, 99));
              gotValue_ = true;
              csqNoValue_ = false;
            }
            csqTime_ = now;
          }
        } else if (up == "+CREG" || up == "+CGREG") {
          HandleRegLine(now, up == "+CGREG", rest, completed, handled);
        } else if (up == "+COPS") {
          if (own({kCOPSQuery, kCOPSTest})) {
            if (phase_ == kCOPSQuery) HandleCOPSQuery(now, rest);
            else HandleCOPSList(rest);
          }
        } else if (up == "+CGATT") {
          if (own({kCGATTQuery, kCGATTTest}) && phase_ == kCGATTQuery) {
            const int v = IntOr(AnswerItems(rest), 0, -1);
            // Only 0 or 1 counts as an attachment value. 1 selects +CGREG and anything else
            // selects +CREG.
            attach_ = v == 0 || v == 1 ? 1 : 2;
            regCmd_ = v == 1 ? 1 : 2;
            gotValue_ = true;
          }
        } else if (up == "+CBST") {
          if (own({kCBSTQuery, kCBSTTest})) {
            if (phase_ == kCBSTQuery) {
              const std::vector<std::string> items = AnswerItems(rest);
              const int s = IntOr(items, 0, -1), n = IntOr(items, 1, -1), c = IntOr(items, 2, -1);
              r.SetCBST(s, n, c);
              if (s < 0 || n < 0 || c < 0) cbstState_ = 2;  // malformed: never asked for ever
            } else {
              std::string rest2 = rest, token;
              // The three groups come in order: speeds, names, connection elements.
              for (std::size_t i = 0; i < 3; ++i) {
                CutWhite(rest2);
                CutToken(rest2, token);
                cbstList_[i] = GroupList(token);
              }
              const bool lists = !cbstList_[0].empty() && !cbstList_[1].empty() && !cbstList_[2].empty();
              // If any of the three lists is empty, CBST is marked refused.
              cbstState_ = lists ? 1 : 2;
            }
            ComputeEffectiveCBST();
            gotValue_ = true;
          }
        } else if (up == "+CACM" || up == "+CAMM") {
          const bool acm = up == "+CACM";
          if (own(acm ? std::initializer_list<std::uint8_t>{kCACMQuery, kCACMTest}
                      : std::initializer_list<std::uint8_t>{kCAMMQuery, kCAMMTest}) &&
              phase_ == (acm ? kCACMQuery : kCAMMQuery)) {
            const std::vector<std::string> items = AnswerItems(rest);
            // Meters are hex. An unreadable answer leaves the value unset and gotValue_ false, so
            // HandleFinal's OK marks it valueless.
            const std::int64_t v = items.empty() ? -1 : ParseCellHex(items[0]);
            if (v >= 0) {
              gotValue_ = true;
              if (acm) r.SetACM(v, now);
              else r.SetACMmax(v, now);
              r.UpdateCredit(now);
            }
          }
        } else if (up == "+CPUC") {
          if (own({kCPUCQuery, kCPUCTest}) && phase_ == kCPUCQuery) {
            const std::vector<std::string> items = AnswerItems(rest);
            double price = 1.0;
            // Example: "EUR","0.20" sets currency EUR at 0.2. A price that does not parse is
            // traced and nothing is set. Without a price item, the price is 1.0.
            if (items.size() > 1 && !items[1].empty() && !ParsePrice(items[1], price)) {
              m->Trace(3, "Price per unit not understood: " + items[1]);
            } else if (!items.empty() && !items[0].empty()) {
              gotValue_ = true;
              r.SetCurrency(items[0], price);
              r.UpdateCredit(now);
            }
          }
        } else if (up == "+CUSD") {
          // The answer to our own query or test carries no result.
          if (!((phase_ == kCUSDQuery || phase_ == kCUSDTest) && !answered_)) HandleUSSD(rest);
        }
      }
    }
  } catch (...) {
    r.EndUpdate();
    throw;
  }
  r.EndUpdate();
}

void VZelModemPerif_Network::GetHint(std::string& text) { Translate(Modem(), "HintNetwork", "Network", text); }

bool VZelModemPerif_Network::Fixed() const {
  // The device is fixed when AssumeReady said so, or when the operation peripheral's record marks
  // it fixed.
  if (fixed_) return true;
  const VZelDECTModem* m = Modem();
  const auto* op = m != nullptr ? m->FindPerif<VZelModemPerif_Operation>() : nullptr;
  return op != nullptr && op->Record().FixedDevice;
}

bool VZelModemPerif_Network::RegistrationAskable() const {
  // The registration can be asked when the last query did not end without a value, and +CREG is
  // not refused or +CGREG is chosen and not refused.
  return !regNoValue_ && (regTest_[0] != 2 || (regCmd_ == 1 && regTest_[1] != 2));
}

bool VZelModemPerif_Network::RegistrationUntold() const {
  // The registration is untold when its status is unknown and cannot be learned, because +CREG is
  // refused or gave no value.
  if (record_->Value() != vzmpNetwork_CREGValue_Unknown) return false;
  return regTest_[0] == 2 || regNoValue_;
}

bool VZelModemPerif_Network::QueryState() {
  // Fixed and untold devices count as registered. With reporting unknown while the registration
  // can still be asked, the answer is false.
  if (Fixed() || RegistrationUntold()) return true;
  // The reporting is never learned where the registration cannot be asked.
  if (record_->Solic() == vzmpNetwork_CREGSolic_Unknown && RegistrationAskable()) return false;
  return record_->Registered();
}

bool VZelModemPerif_Network::IsReadyToGo() {
  // Ready only when nothing the polls would still ask is outstanding. That means registered, with
  // the signal read (unless valueless or refused) and fresh, and operator names and modes complete
  // under WorkCOPS. It also means the registration command learned, its reporting level reached
  // and reported, and no credit or USSD pending.
  if (Fixed() || regTest_[0] == 2 || RegistrationUntold()) return true;
  const VZelModemPerifRecord_Network& r = *record_;
  const std::uint32_t now = os::GetTickCount();
  const auto solic = r.Solic();
  if (solic == vzmpNetwork_CREGSolic_Unknown || !r.Registered()) return false;
  // A signal query that gave no value, or was refused, is waited for no longer.
  if (r.Signal() == 99 && !csqNoValue_ && csq_ != 2) return false;
  // With RepeatCSQ 0 the signal is asked once and never goes stale.
  if (csq_ != 2 && r.RepeatCSQ != 0 && TimeoutElapsed(csqTime_, r.RepeatCSQ, now)) return false;
  if (r.WorkCOPS() && cops_ != 2 && cops_ != kNoValue) {
    const VZelModemPerif_Network_Operator* cur = r.GetOperator(-1);
    // A device registered that names no operator is ready all the same: sending needs
    // the registration, not the name.
    if (r.RequestCOPSList || r.COPSMode() < 0 || (cur == nullptr && copsNoNameMs_ == 0)) return false;
    // Every format not refused gives its name (its support is learned by asking).
    for (int f = 0; f < 3 && cur != nullptr; ++f)
      if (!FormatRefused(f) && !cur->Known(f)) return false;
    const int wf = r.WantedCOPSFormat, wm = r.WantedCOPSMode;
    if (wf >= 0 && !FormatRefused(wf) && wf != r.COPSFormat()) return false;
    if ((wm == vzmpNetwork_COPSModeAuto || wm == vzmpNetwork_COPSModeUnreg) && !ModeRefused(wm) &&
        wm != r.COPSMode())
      return false;
  }
  // The attachment, the registration tests and the registration command must all be learned first.
  if (attach_ == 0 || regTest_[0] == 0 || (regCmd_ == 1 && regTest_[1] == 0) || regCmd_ == 0) return false;
  const auto target = TargetSolic();
  if (target != vzmpNetwork_CREGSolic_Unknown && target != solic) return false;
  if ((solic == vzmpNetwork_CREGSolicYes || solic == vzmpNetwork_CREGSolicFull) && !statusSince_) return false;
  if (solic == vzmpNetwork_CREGSolicFull && (r.LocArea() < 0 || r.CellID() < 0) && !locationMissing_) return false;
  // With reports off, a Working or Roaming value is not ready.
  if (solic == vzmpNetwork_CREGSolicNo &&
      (r.Value() == vzmpNetwork_CREGValueWorking || r.Value() == vzmpNetwork_CREGValueRoaming))
    return false;
  return !r.RequestCredit && ussd_.empty();
}

void VZelModemPerif_Network::Assign(const VZelDECTModemPerif* source) {
  VZelModemPerif::Assign(source);
  // Only a source of the same class copies the record's settings.
  if (auto* src = dynamic_cast<const VZelModemPerif_Network*>(source)) record_->Assign(*src->record_);
}

void VZelModemPerif_Network::IdentityChanged(const std::string& manufacturer, const std::string& model) {
  // An exact match of the manufacturer name selects the swapped byte order for location and cell.
  // exclusiveCBST_ follows the model name (empty, or containing the listed code) and is set on
  // every call.
  const bool ericsson = manufacturer == "ERICSSON";
  exclusiveCBST_ = model.empty() || model.find("MC35") != std::string::npos;
  if (ericsson == ericsson_) return;
  ericsson_ = ericsson;
  // The registration is usually read before the identity: a location taken with the
  // other byte order is stale and is asked again.
  VZelModemPerifRecord_Network& r = *record_;
  locationMissing_ = false;
  r.SetCREG(r.Solic(), r.Value(), -1, -1);
}
