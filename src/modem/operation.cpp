/*
 * Tracks and steers a modem's operating state (radio functionality level, clock, alarms, battery,
 * extended error reporting) through AT commands. Poll queues commands from what the application
 * wants and what the device is known to support. ClaimCommand then records the phase of the
 * command sent. HandleLine passes each reply line to Information, Accept (OK) or Reject (ERROR),
 * which update the record and the support tables. Support slots hold 0 for unknown, 1 for
 * supported and 2 for not supported. Record changes made while one line is handled are batched
 * between BeginUpdate and EndUpdate, so their events fire once that line is done.
 */
#include "modem/operation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/datetime.h"
#include "base/hex_codec.h"
#include "base/range_list.h"
#include "base/scan.h"
#include "base/timing.h"
#include "modem/modem.h"
#include "modem/perif_text.h"
#include "platform/os/timezone.h"

namespace {

// Phases: the command in flight.
enum : std::uint8_t {
  // Zero is never a phase; phase_ == 0 means no command of this peripheral is in flight, and Poll
  // waits for it.
  pCFUNQuery = 1, pCFUNSet = 2, pCFUNTest = 3, pSMSO = 5, pSMSOTest = 6, pCCLKQuery = 7, pCCLKSet = 8,
  pCCLKTest = 9, pCALAQuery = 10, pCALASet = 11, pCALATest = 12, pCALDSet = 13, pCALDTest = 14, pCBC = 15,
  pCBCTest = 16, pSBCQuery = 17, pSBCTest = 18, pEBCAQuery = 19, pEBCASet = 20, pEBCATest = 21,
  pCMEEQuery = 22, pCMEESet = 23, pCMEETest = 24,
};

// Converts the record's clock offset and wanted offset, both in days, to and from milliseconds;
// 0.5 days is 43'200'000 ms.
constexpr std::int64_t kMsPerDay = 86'400'000;
// A clock offset within this many milliseconds of the wanted one is left alone, so rounding to
// whole seconds does not set the clock again on every poll.
constexpr std::int64_t kClockTolerance = 1000;  // one second
// Floor for every polling period and the pause after an unreadable functionality answer.
constexpr std::uint32_t kMinRepeat = 5000;

// Maps the start of an outgoing command to its phase; a text ending in '=' marks a set command
// whose parameters are read.
struct Claim {
  const char* text;
  std::uint8_t phase;
};

// Longest forms first.
constexpr Claim kClaims[] = {
    {"+CFUN=?", pCFUNTest}, {"+CFUN=", pCFUNSet},   {"+CFUN?", pCFUNQuery}, {"^SMSO=?", pSMSOTest},
    {"^SMSO", pSMSO},       {"+CCLK=?", pCCLKTest}, {"+CCLK=", pCCLKSet},   {"+CCLK?", pCCLKQuery},
    {"+CALA=?", pCALATest}, {"+CALA=", pCALASet},   {"+CALA?", pCALAQuery}, {"+CALD=?", pCALDTest},
    {"+CALD=", pCALDSet},   {"+CBC=?", pCBCTest},   {"+CBC", pCBC},         {"^SBC=?", pSBCTest},
    {"^SBC?", pSBCQuery},   {"*EBCA=?", pEBCATest}, {"*EBCA=", pEBCASet},   {"*EBCA?", pEBCAQuery},
    {"+CMEE=?", pCMEETest}, {"+CMEE=", pCMEESet},   {"+CMEE?", pCMEEQuery},
};

// Answers by prefix and the phases whose own answer they are.
struct AnswerKind {
  // Prefix with its trailing space; Information drops the space and the colon to compare against
  // the answer name.
  const char* prefix;
  // The query phase and the test phase that this prefix answers; any other phase sees it as a
  // foreign line.
  std::uint8_t phases[2];
};

// Only the first entry whose name matches is used; Information returns after it.
constexpr AnswerKind kAnswers[] = {
    {"+CFUN: ", {pCFUNQuery, pCFUNTest}}, {"+CCLK: ", {pCCLKQuery, pCCLKTest}},
    {"+CALA: ", {pCALAQuery, pCALATest}}, {"+CBC: ", {pCBC, pCBCTest}},
    {"^SBC: ", {pSBCQuery, pSBCTest}},    {"*EBCA: ", {pEBCAQuery, pEBCATest}},
    {"+CMEE: ", {pCMEEQuery, pCMEETest}},
};

// A configured period of 1000 ms becomes 5000; 8000 stays 8000.
std::uint32_t Repeat(std::uint32_t ms) { return std::max(ms, kMinRepeat); }

// A stamp never set counts as due, so the first request goes out at once.
bool Due(const std::optional<std::uint32_t>& stamp, std::uint32_t ms, std::uint32_t now) {
  return !stamp || TimeoutElapsed(*stamp, ms, now);
}

// "(0-2)" or "0-2" as a normalised range list.
std::string GroupList(const std::string& token) {
  // Starts as failed, so an empty list comes back unless ParseRangeGroup clears the flag.
  bool failed = true;
  std::string list;
  ParseRangeGroup("(" + token + ")", failed, list);
  return failed ? std::string() : list;
}

// Walks the list range by range from position 1 and keeps the largest upper bound; an empty or
// failed list gives -1, which callers treat as no known limit.
std::int32_t RangeMax(const std::string& list) {
  std::int32_t best = -1;
  std::int32_t pos = 1;
  while (pos >= 1 && pos <= static_cast<std::int32_t>(list.size())) {
    std::int32_t a = -1, b = -1;
    NextRange(list, pos, a, b);
    best = std::max(best, b);
  }
  return best;
}

// Only the last two digits are kept: 7 gives "07" and 123 gives "23".
std::string TwoDigits(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

// "yy/mm/dd,hh:mm:ss" of a local wall-clock time.
std::string FormatClock(std::int64_t wallMs) {
  // Whole seconds only: the fraction of a second in wallMs does not appear in the text.
  const TDateTimeParts p = DecodeDateTime(UnixMsToDateTime(wallMs));
  return TwoDigits(p.Year) + "/" + TwoDigits(p.Month) + "/" + TwoDigits(p.Day) + "," + TwoDigits(p.Hour) + ":" +
         TwoDigits(p.Min) + ":" + TwoDigits(p.Sec);
}

// Reads "yy/mm/dd,hh:mm:ss" and what follows it (the zone suffix, in quarter hours,
// kept as text). Two-digit years up to 90 are this century's. A time alone
// ("hh:mm:ss", a weekly alarm) gives dateKnown false and a time of day.
bool ParseClock(const std::string& text, std::int64_t& wallMs, std::string& zone, bool& dateKnown) {
  // Reads each number and separator in turn from the left; any missing piece makes the whole parse
  // fail, and the outputs may then be partly written.
  std::size_t pos = 0;
  // A number counts only if IntAt advanced and the value is not negative, so a sign or text in its
  // place fails the parse.
  auto number = [&](int& v) {
    const std::size_t start = pos;
    v = IntAt(pos, text, -1, true);
    return pos != start && v >= 0;
  };
  // Consumes the separator only when it is the next character.
  auto sep = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  // Month and day default to 1 so a time-only reading still encodes a valid date.
  int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0;
  int first = 0;
  if (!number(first)) return false;
  // A '/' after the first number decides between the dated form and the time-only form.
  dateKnown = sep('/');
  if (dateKnown) {
    y = first;
    if (!number(mo) || !sep('/') || !number(d) || !sep(',') || !number(h)) return false;
    // 90 becomes 2090 and 91 becomes 1991; four-digit years are kept as they are.
    if (y < 100) y += y <= 90 ? 2000 : 1900;
  } else {
    // Time-only readings are placed on the first day of 1970, so wallMs is just the time of day in
    // milliseconds.
    y = 1970;
    h = first;
  }
  if (!sep(':') || !number(mi) || !sep(':') || !number(s)) return false;
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return false;
  // Seconds since the epoch times 1000, so the result is always a whole number of seconds.
  wallMs = DateTimeToUnix(date + time) * 1000;
  // Everything after the seconds, quotes included if the token had them, is kept as the zone and
  // later appended unchanged to a clock set.
  zone = text.substr(pos);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- alarm

std::string VZelModemPerif_Operation_Alarm::WantedDaysOfWeek() const {
  // Builds an ascending comma list of the wanted weekdays, such as "1,3,7"; with no day set the
  // result is empty, which PollCALA treats as a dated one-off alarm.
  std::string out;
  for (int d = 1; d <= 7; ++d) {
    if (!days_[d - 1]) continue;
    if (!out.empty()) out += ",";
    out += std::to_string(d);
  }
  return out;
}

// Each of the days 1 to 7 is checked against the range list; numbers outside 1 to 7 are ignored.
void VZelModemPerif_Operation_Alarm::SetWantedDaysOfWeek(const std::string& days) {
  for (int d = 1; d <= 7; ++d) days_[d - 1] = InRangeList(days, d);
}

// ---------------------------------------------------------------- record

void VZelModemPerifRecord_Operation::SetWantedCFUNState(VZelModemPerifOperation_CFUNState v) {
  // Only a real change calls OnWantedChange, so the peripheral recomputes its effective values
  // only when needed.
  if (v == wantedCFUN_) return;
  wantedCFUN_ = v;
  if (OnWantedChange) OnWantedChange();
}

// Same pattern as the functionality setter: equal values are ignored and a change calls
// OnWantedChange.
void VZelModemPerifRecord_Operation::SetWantedCMEEValue(VZelModemPerifOperation_CMEEValue v) {
  if (v == wantedCMEE_) return;
  wantedCMEE_ = v;
  if (OnWantedChange) OnWantedChange();
}

// The stored offset in milliseconds is turned into days; 43'200'000 ms gives 0.5, and no reading
// gives kOperationNoTime.
double VZelModemPerifRecord_Operation::ClockOffset() const {
  return ClockOffsetMs ? static_cast<double>(*ClockOffsetMs) / static_cast<double>(kMsPerDay) : kOperationNoTime;
}

// Slots are numbered from 1; indexes outside 1 to 255, including the -1 that CutInt gives for an
// unreadable index, return nullptr.
VZelModemPerif_Operation_Alarm* VZelModemPerifRecord_Operation::Alarm(int index) {
  // The list grows with fresh alarms up to the index, so asking for slot 4 of an empty list
  // creates slots 1 to 4.
  if (index < 1 || index > 255) return nullptr;
  while (static_cast<int>(Alarms.size()) < index) Alarms.push_back(std::make_unique<VZelModemPerif_Operation_Alarm>());
  return Alarms.at(static_cast<std::size_t>(index - 1)).get();
}

// Clears everything learned from the device, inside one update so each event kind fires at most
// once; an event is marked only for a part that held a value, and wanted values are kept.
void VZelModemPerifRecord_Operation::Forget() {
  BeginUpdate();
  FixedDevice = false;
  if (CFUNState != vzmpOperation_CFUNState_Unknown) Changed(evCFUN);
  CFUNState = vzmpOperation_CFUNState_Unknown;
  if (ClockOffsetMs) Changed(evCCLK);
  ClockOffsetMs.reset();
  if (CMEEValue != vzmpOperation_CMEEValue_Unknown) Changed(evCMEE);
  CMEEValue = vzmpOperation_CMEEValue_Unknown;
  if (!Alarms.empty()) Changed(evCALA);
  Alarms.clear();
  if (Battery.Connection != 0 || Battery.Level != -1) Changed(evBatt);
  Battery = VZelModemPerif_Operation_Battery{};
  EndUpdate();
}

// Copies only the application's settings; the wanted values go through their setters so the target
// recomputes when they differ.
void VZelModemPerifRecord_Operation::Assign(const VZelModemPerifRecord_Operation& source) {
  Options = source.Options;
  WantedCCLKofs = source.WantedCCLKofs;
  RepeatCCLK = source.RepeatCCLK;
  RepeatCBC = source.RepeatCBC;
  RepeatEBCA = source.RepeatEBCA;
  SetWantedCFUNState(source.wantedCFUN_);
  SetWantedCMEEValue(source.wantedCMEE_);
}

// Outside an update the mark is flushed at once through EndUpdate, which then finds the depth
// already zero.
void VZelModemPerifRecord_Operation::Changed(EventKind kind) {
  pending_.at(kind) = true;
  if (updateDepth_ == 0) EndUpdate();
}

// Undoes one level of nesting; at the outermost level it reports the pending kinds in enum order.
void VZelModemPerifRecord_Operation::EndUpdate() {
  if (updateDepth_ > 0) --updateDepth_;
  if (updateDepth_ > 0) return;
  // Each flag is cleared before its callback runs, so a callback that marks the same kind again
  // gets a fresh report.
  for (int k = 0; k < evCount; ++k) {
    if (!pending_[k]) continue;
    pending_[k] = false;
    if (OnChange) OnChange(static_cast<EventKind>(k));
  }
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_Operation::VZelModemPerif_Operation(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_Operation>()) {
  // A change of a wanted value recomputes the effective values used by the polls.
  record_->OnWantedChange = [this] { Recompute(); };
  // Routes each record event to the modem-level callback of the same kind, passing the modem.
  record_->OnChange = [this](VZelModemPerifRecord_Operation::EventKind kind) {
    VZelDECTModem* m = Modem();
    if (shutdown_ || m == nullptr) return;
    switch (kind) {
      case VZelModemPerifRecord_Operation::evCFUN:
        if (ChangedOperationCFUN) ChangedOperationCFUN(m);
        break;
      case VZelModemPerifRecord_Operation::evCCLK:
        if (ChangedOperationCCLK) ChangedOperationCCLK(m);
        break;
      case VZelModemPerifRecord_Operation::evCALA:
        if (ChangedOperationCALA) ChangedOperationCALA(m);
        break;
      case VZelModemPerifRecord_Operation::evBatt:
        if (ChangedOperationBatt) ChangedOperationBatt(m);
        break;
      default:
        // The remaining kind is error reporting, whose callback also receives the current value.
        if (ChangedOperationCMEE) ChangedOperationCMEE(m, record_->CMEEValue);
        break;
    }
  };
  // Effective values start from the wanted values while no support is known.
  Recompute();
}

// The flag blocks any further events and the callbacks are dropped.
void VZelModemPerif_Operation::Shutdown() {
  shutdown_ = true;
  ChangedOperationCFUN = nullptr;
  ChangedOperationCCLK = nullptr;
  ChangedOperationCALA = nullptr;
  ChangedOperationBatt = nullptr;
  ChangedOperationCMEE = nullptr;
}

// Forgets all support knowledge and device state; the next polls start again with test commands.
void VZelModemPerif_Operation::Reset(std::uint32_t now) {
  VZelModemPerif::Reset(now);
  // Zero marks every feature as unknown.
  support_.fill(0);
  cmeeSupport_.fill(0);
  cfunSupport_.fill(0);
  zone_.clear();
  clockAnswer_.reset();
  batteryAnswer_.reset();
  batteryTest_.reset();
  cfunOddAnswer_.reset();
  cmeeNoValue_ = false;
  alarmCommandsTaken_.clear();
  ebcaCycle_.reset();
  ebcaReported_ = false;
  alarmTextMax_ = -1;
  // What the device said goes; what the application wants (the wanted clock offset
  // among it) stays.
  record_->Forget();
  // The support tables were just cleared, so the effective values go back to the wanted ones.
  Recompute();
}

// Drops the command in flight and the per-connection memory, but keeps what is known about support
// and device state.
void VZelModemPerif_Operation::ResetConnection(std::uint32_t now) {
  phase_ = 0;
  SetBusy(false);
  // What gave no value, or was taken and not honoured, is tried again on a new connection.
  cmeeNoValue_ = false;
  alarmCommandsTaken_.clear();
}

// Off uses slot 0, On slot 1, and any other value, such as 5, slot 2.
std::uint8_t& VZelModemPerif_Operation::CFUNSupportRef(std::int32_t value) {
  return cfunSupport_.at(value == vzmpOperation_CFUNStateOff ? 0 : value == vzmpOperation_CFUNStateOn ? 1 : 2);
}

// Read-only access through the same slot mapping; the cast only lets the non-const reference be
// reused.
std::uint8_t VZelModemPerif_Operation::CFUNSupport(VZelModemPerifOperation_CFUNState s) const {
  return const_cast<VZelModemPerif_Operation*>(this)->CFUNSupportRef(s);
}

// Derives the functionality level and the error-reporting value that Poll actually sends from the
// wanted ones, stepping down through fallbacks the device supports.
void VZelModemPerif_Operation::Recompute() {
  auto cfun = record_->WantedCFUNState();
  // Only a value known to be unsupported falls back: Sleep falls back to On, and anything else to
  // Unknown. Wanting Sleep with both Sleep and On unsupported ends at Unknown, so nothing is set.
  while (cfun != vzmpOperation_CFUNState_Unknown && CFUNSupportRef(cfun) == 2)
    cfun = cfun == vzmpOperation_CFUNStateSleep ? vzmpOperation_CFUNStateOn : vzmpOperation_CFUNState_Unknown;
  effCFUN_ = cfun;

  // Here any value not known to be supported falls back, even one whose support is still unknown.
  auto cmee = record_->WantedCMEEValue();
  // Auto tries 2, then 1, then 0; with support {1,1,2} it ends at 1. The >= 0 test keeps a
  // negative value such as Auto from indexing the table.
  while (cmee != vzmpOperation_CMEEValue_Unknown && !(cmee >= 0 && cmeeSupport_.at(cmee) == 1)) {
    cmee = cmee == vzmpOperation_CMEEValue_Auto ? vzmpOperation_CMEEValue2
           : cmee == vzmpOperation_CMEEValue0   ? vzmpOperation_CMEEValue_Unknown
                                                : static_cast<VZelModemPerifOperation_CMEEValue>(cmee - 1);
  }
  effCMEE_ = cmee;
}

// Local wall time in milliseconds: UTC minus the zone bias for that moment.
std::int64_t VZelModemPerif_Operation::ComputerWallMs() {
  const std::int64_t ms = os::UnixTimeMs();
  // Rounds toward negative infinity, so -1500 ms gives second -2 and not -1.
  const std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  // The bias is in minutes; a bias of -60 adds 3'600'000 ms.
  return ms - static_cast<std::int64_t>(os::TimeZoneBiasMinutes(secs)) * 60000;
}

// ---------------------------------------------------------------- polls

void VZelModemPerif_Operation::Poll(std::uint32_t now) {
  // One command at a time: nothing is queued while a command of this peripheral is in flight.
  if (!PerifMayPoll(*this, now) || phase_ != 0) return;
  const auto& options = record_->Options;
  PollCMEE(now);
  if (options.Contains(vzmpOpOp_workCFUN)) PollCFUN(now);
  if (options.Contains(vzmpOpOp_workCCLK)) PollCCLK(now);
  if (options.Contains(vzmpOpOp_workCALA)) PollCALA();
  if (options.Contains(vzmpOpOp_workBatt)) PollBattery(now);
}

// Queues a test, set or query for error reporting. It is skipped for good once the feature is
// known to be unsupported.
void VZelModemPerif_Operation::PollCMEE(std::uint32_t now) {
  if (support_[fCMEE] == 2) return;
  // Any of the values 0 to 2 with unknown support makes the test command come first.
  const bool unknown = std::any_of(cmeeSupport_.begin(), cmeeSupport_.end(), [](std::uint8_t s) { return s == 0; });
  const auto actual = record_->CMEEValue;
  // The branches are exclusive: test, then set to the effective value, then a query only when
  // nothing is known and no earlier query came back without a value.
  if (unknown) AddCommand("+CMEE=?", false, false);
  else if (effCMEE_ != vzmpOperation_CMEEValue_Unknown && effCMEE_ != actual)
    AddCommand("+CMEE=" + std::to_string(effCMEE_), false, false);
  else if (effCMEE_ == vzmpOperation_CMEEValue_Unknown && actual == vzmpOperation_CMEEValue_Unknown && !cmeeNoValue_)
    AddCommand("+CMEE?", false, false);
}

// Works through test, shutdown test, shutdown, set and query in that order; each poll queues at
// most one of them.
void VZelModemPerif_Operation::PollCFUN(std::uint32_t now) {
  const bool unknown = std::any_of(cfunSupport_.begin(), cfunSupport_.end(), [](std::uint8_t s) { return s == 0; });
  const auto actual = record_->CFUNState;
  // Skipped once the whole command is unsupported, because Reject then fills every slot with 2.
  if (support_[fCFUN] != 2 && unknown) {
    AddCommand("+CFUN=?", false, false);
  } else if (CFUNSupportRef(vzmpOperation_CFUNStateOff) == 2 && support_[fSMSO] == 0) {
    AddCommand("^SMSO=?", false, false);
  } else if (support_[fCFUN] == 2) {
    if (support_[fSMSO] == 1 && actual != vzmpOperation_CFUNStateOff &&
        record_->WantedCFUNState() == vzmpOperation_CFUNStateOff)
      AddCommand("^SMSO", false, false);
  } else if (effCFUN_ != vzmpOperation_CFUNState_Unknown && effCFUN_ != actual) {
    // Only a known effective level that differs from the device's is sent.
    AddCommand("+CFUN=" + std::to_string(effCFUN_), false, false);
  } else if (actual == vzmpOperation_CFUNState_Unknown && Due(cfunOddAnswer_, kMinRepeat, now)) {
    // After an answer without a readable level, the query waits kMinRepeat before going out again.
    AddCommand("+CFUN?", false, false);
  }
}

// The first query doubles as the support test; with support known absent nothing is sent.
void VZelModemPerif_Operation::PollCCLK(std::uint32_t now) {
  if (support_[fCCLK] == 0) {
    AddCommand("+CCLK?", false, false);
    return;
  }
  if (support_[fCCLK] != 1) return;
  const double wanted = record_->WantedCCLKofs;
  // With no wanted offset the clock is only read, at the configured period and never more often
  // than every 5 s.
  if (wanted == kOperationNoTime) {
    // An answer that could not be read waits for the next period like any other.
    if (Due(clockAnswer_, Repeat(record_->RepeatCCLK), now)) AddCommand("+CCLK?", false, false);
    return;
  }
  // A wanted offset of 0.5 days becomes 43'200'000 ms.
  const std::int64_t wantedMs = std::llround(wanted * static_cast<double>(kMsPerDay));
  const auto& actual = record_->ClockOffsetMs;
  // Already within a second of the wanted offset: no set.
  if (actual && std::llabs(*actual - wantedMs) <= kClockTolerance) return;
  const std::int64_t computer = ComputerWallMs();
  // The device keeps whole seconds: what it will hold is the time sent.
  const std::int64_t sent = (computer + wantedMs) - (((computer + wantedMs) % 1000) + 1000) % 1000;
  // The offset the device will hold is remembered and adopted only when Accept sees the OK.
  if (AddCommand("+CCLK=\"" + FormatClock(sent) + zone_ + "\"", true, true)) setOffsetMs_ = sent - computer;
}

// Queues at most one alarm command per poll, for the first slot that needs one, after the support
// test when support is unknown.
void VZelModemPerif_Operation::PollCALA() {
  if (support_[fCALA] == 0) {
    AddCommand("+CALA=?", false, false);
    return;
  }
  if (support_[fCALA] != 1) return;
  // Alarms are compared with the device's expected clock, which is the computer's time shifted by
  // the wanted offset (none when no offset is wanted).
  const double wantedOfs = record_->WantedCCLKofs == kOperationNoTime ? 0.0 : record_->WantedCCLKofs;
  const std::int64_t deviceNow = ComputerWallMs() + std::llround(wantedOfs * static_cast<double>(kMsPerDay));
  // Slots are visited in order; each returns after queuing a command.
  for (std::size_t i = 0; i < record_->Alarms.size(); ++i) {
    const VZelModemPerif_Operation_Alarm& a = *record_->Alarms[i];
    const std::string index = std::to_string(i + 1);
    // A slot the application does not want is cleared only if the device is known to hold an alarm
    // there.
    if (a.WantedTime == kOperationNoTime) {
      if (!a.Known || !a.Set) continue;
      // Deletes with the delete command unless it is known unsupported; then the slot is
      // overwritten with an all-zero time.
      const std::string cmd =
          support_[fCALD] != 2 ? "+CALD=" + index : "+CALA=" + index + ",\"00/00/00,00:00:00\"";
      // A command already accepted on this connection is not sent again.
      if (Taken(cmd)) continue;
      AddAlarmCommand(cmd);
      return;
    }
    // An unknown slot first needs the device's listing.
    if (!a.Known) {
      AddCommand("+CALA?", false, false);
      return;
    }
    // A wanted time of the whole seconds the date-time holds.
    const std::int64_t wantedMs = DateTimeToUnix(a.WantedTime) * 1000;
    const std::string days = a.WantedDaysOfWeek();
    // Weekly alarms repeat, so only dated ones are skipped once past.
    if (days.empty() && wantedMs < deviceNow) continue;  // a dated alarm already past
    // A slot already matching in time, text and days needs nothing.
    if (a.Set && a.ActualWallMs == wantedMs && a.ActualText == a.WantedText && a.ActualDays == days) continue;
    // Time first, then the slot index: "+CALA=\"<time>\",3" for slot 3.
    std::string cmd = "+CALA=\"" + FormatClock(wantedMs) + "\"," + index;
    // A negative maximum means no limit is known, so any text fits; a text that is too long is
    // sent as empty.
    const bool textFits = alarmTextMax_ < 0 || static_cast<std::int32_t>(a.WantedText.size()) <= alarmTextMax_;
    // The empty type field keeps the text and days in their positions; they are only added when
    // one of them is present.
    if (!a.WantedText.empty() || !days.empty()) {
      cmd += ",," + QuoteLiteral(textFits ? a.WantedText : std::string());
      if (!days.empty()) cmd += ",\"" + days + "\"";
    }
    if (Taken(cmd)) continue;
    AddAlarmCommand(cmd);
    return;
  }
}

// Linear search of the commands accepted on this connection.
bool VZelModemPerif_Operation::Taken(const std::string& command) const {
  return std::find(alarmCommandsTaken_.begin(), alarmCommandsTaken_.end(), command) != alarmCommandsTaken_.end();
}

// Remembers the command so Accept can add it to the taken list after the OK.
void VZelModemPerif_Operation::AddAlarmCommand(const std::string& command) {
  if (AddCommand(command, true, true)) alarmCommand_ = command;
}

void VZelModemPerif_Operation::PollBattery(std::uint32_t now) {
  VZelModemPerif_Operation_Battery& b = record_->Battery;
  // Readings and retests share this period, never below 5 s.
  const std::uint32_t period = Repeat(record_->RepeatCBC);
  // Queues a support test for the standard battery command first. The vendor command is tested
  // only when the standard one is unsupported.
  if (support_[fCBC] == 0) {
    AddCommand("+CBC=?", false, false);
  } else if (support_[fCBC] == 2 && support_[fSBC] == 0) {
    // The test is repeated, with whichever command is supported, while no maximum level is known.
    AddCommand("^SBC=?", false, false);
  } else if (b.MaxLevel < 0 && Due(batteryTest_, period, now)) {
    // A test answer without the level range (a device that has not measured its
    // battery yet says only what it reports): asked again, at the pace of the
    // readings, once per max(RepeatCBC, 5 s) after the last answer, so it never takes
    // more of the line than the readings do.
    if (support_[fCBC] == 1) AddCommand("+CBC=?", false, false);
    else if (support_[fSBC] == 1) AddCommand("^SBC=?", false, false);
  }
  // The reading is independent of the tests above, so one poll may queue both a test and a
  // reading.
  if (Due(batteryAnswer_, period, now)) {
    if (support_[fCBC] == 1) AddCommand("+CBC", false, false);
    else if (support_[fSBC] == 1) AddCommand("^SBC?", false, false);
  }
  // The report switch is tested first. When supported it toggles between on for a new cycle and
  // off once a report arrived.
  if (support_[fEBCA] == 0) {
    AddCommand("*EBCA=?", false, false);
  } else if (support_[fEBCA] == 1) {
    // One report per cycle: reporting on when a cycle is due, off once it reported.
    if (b.EBCAState == 0 && Due(ebcaCycle_, Repeat(record_->RepeatEBCA), now)) AddCommand("*EBCA=1", false, false);
    else if (b.EBCAState == 1 && ebcaReported_) AddCommand("*EBCA=0", false, false);
  }
}

// ---------------------------------------------------------------- command traffic

void VZelModemPerif_Operation::InspectCommand(std::int32_t& extraMs, std::string& text) {
  // Adds time to the wait for slow commands: any text after "+CALA=", even "+CALA=?", or after
  // "+CPOF" adds 1 s. Only "+CFUN=" followed by a digit adds 3 s, so "+CFUN=?" gets none.
  if ((StartsWithNoCase(text, "+CALA=") && text.size() > 6) || (StartsWithNoCase(text, "+CPOF") && text.size() > 5))
    extraMs += 1000;
  else if (StartsWithNoCase(text, "+CFUN=") && text.size() > 6 && text[6] >= '0' && text[6] <= '9')
    extraMs += 3000;  // switching the radio takes the device a while
}

// Phase of the command now in flight, cleared when its final result arrives.
void VZelModemPerif_Operation::SetPhase(std::uint8_t p) { phase_ = p; }

// Finds the phase of an outgoing command and reads its set value. It leaves the part after this
// command, such as what follows a ';', in text; an unmatched text keeps both the text and the
// phase unchanged.
void VZelModemPerif_Operation::ClaimCommand(std::uint32_t now, std::string& text) {
  // The table order matters: "+CFUN=?" must be tried before "+CFUN=" so a test is not read as a
  // set.
  for (const Claim& c : kClaims) {
    if (!StartsWithNoCase(text, c.text)) continue;
    // What follows the matched prefix; for set forms TakeParamList moves the parameters from it
    // into params.
    std::string rest = text.substr(std::char_traits<char>::length(c.text));
    std::string params;
    // A prefix ending in '=' marks a set form.
    const bool set = c.text[std::char_traits<char>::length(c.text) - 1] == '=';
    if (set) TakeParamList(rest, params);
    // "+CBCX" must not match "+CBC": the prefix must be followed by the end, a ';' or a space,
    // else later entries are tried.
    if (!rest.empty() && rest[0] != ';' && rest[0] != ' ') continue;
    // -1 stands for no value, so Accept and Reject ignore it.
    setValue_ = -1;
    if (set) {
      // The value set ("+CFUN=1", "+CMEE=2", "*EBCA=1") or the alarm's index
      // ("+CALD=2", "+CALA=<time>,2").
      std::string item;
      // The alarm set carries its time first, so that token is dropped and the index is read next.
      if (c.phase == pCALASet) CutToken(params, item);
      std::string p = params;
      // "+CFUN=5" gives 5; unreadable parameters give -1.
      setValue_ = CutInt(p, -1);
    }
    // The phase is set before the text is cut, so the remaining text no longer holds this command.
    SetPhase(c.phase);
    // Only the text after this command's parameters is left for later handling.
    text = rest;
    return;
  }
}

// Reads one answer line for this peripheral's commands; an unsolicited battery report is also
// taken while reporting is on.
void VZelModemPerif_Operation::Information(std::uint32_t now, const std::string& line, bool& completed,
                                           bool& handled) {
  // Blank lines carry nothing.
  const std::string trimmed = TrimCtl(line);
  if (trimmed.empty()) return;
  std::string name;
  // Whether the line starts with a name, and which one; an unnamed line can only answer the
  // command in flight.
  const bool prefixed = AnswerName(trimmed, name);
  // The first kind that applies decides; the loop returns after it.
  for (const AnswerKind& k : kAnswers) {
    std::string rest = trimmed;
    // The line answers the command in flight when that command is this kind's query or test.
    const bool own = phase_ == k.phases[0] || phase_ == k.phases[1];
    // Devices write the prefix in either case; a value without it can only answer the
    // command in flight.
    const std::string_view prefix = std::string_view(k.prefix).substr(0, std::char_traits<char>::length(k.prefix) - 1);
    if (prefixed) {
      // Names are compared ignoring case.
      if (!EqualsNoCase(name, prefix.substr(0, prefix.size() - 1))) continue;
      rest.erase(0, prefix.size());
    } else if (!own) {
      continue;
    }
    // Leading white space before the values is dropped.
    CutWhite(rest);
    // A battery report line outside our own query counts only while reporting is switched on.
    const bool report = k.phases[0] == pEBCAQuery && record_->Battery.EBCAState == 1 && !own;
    // A known answer meant for another command sets completed and is not read here.
    if (!own && !report) {
      completed = true;
      return;
    }
    if (own) handled = true;
    VZelModemPerifRecord_Operation& r = *record_;
    // A report is read as if it answered the query.
    switch (report ? static_cast<std::uint8_t>(pEBCAQuery) : phase_) {
      case pCFUNQuery: {
        // -100 marks an unreadable value; only 0, 1 and 5 are taken as levels.
        const int v = CutInt(rest, -100);
        // An accepted level clears the pause of an earlier odd answer.
        if (v == 0 || v == 1 || v == 5) {
          if (r.CFUNState != v) r.Changed(VZelModemPerifRecord_Operation::evCFUN);
          r.CFUNState = static_cast<VZelModemPerifOperation_CFUNState>(v);
          cfunOddAnswer_.reset();
        } else {
          // Any other level stamps the time, so PollCFUN waits kMinRepeat before asking again.
          cfunOddAnswer_ = now;
        }
        support_[fCFUN] = 1;
        break;
      }
      case pCFUNTest: {
        std::string group;
        CutToken(rest, group);
        // "(0,1,5)" or "(0-1)" as the first field gives the supported levels.
        const std::string list = GroupList(group);
        // Each of 0, 1 and 5 becomes 1 when listed and 2 when not; "(0-1)" makes 5 unsupported.
        for (int v : {0, 1, 5}) CFUNSupportRef(v) = InRangeList(list, v) ? 1 : 2;
        support_[fCFUN] = 1;
        Recompute();
        break;
      }
      case pCCLKQuery:
      case pCCLKTest: {
        std::string time;
        // The time is the first field; a test answer goes through the same reading.
        CutToken(rest, time);
        std::int64_t wall = 0;
        bool dated = false;
        std::string zone;
        support_[fCCLK] = 1;
        clockAnswer_ = now;
        // Any answer counts as support and restarts the period, but only a dated reading updates
        // the zone and offset.
        if (ParseClock(time, wall, zone, dated) && dated) {
          zone_ = zone;
          // Device time minus computer time: a device 5 s ahead gives 5000.
          const std::int64_t ofs = wall - ComputerWallMs();
          if (r.ClockOffsetMs != ofs) r.Changed(VZelModemPerifRecord_Operation::evCCLK);
          r.ClockOffsetMs = ofs;
        }
        break;
      }
      case pCALAQuery: {
        std::string time, index, type, text, days;
        CutToken(rest, time);
        CutToken(rest, index);
        CutToken(rest, type);
        CutToken(rest, text);
        CutToken(rest, days);
        std::string idx = index;
        // An unreadable index gives -1, for which Alarm returns nullptr and the line is dropped.
        const int n = CutInt(idx, -1);
        // Alarm grows the list, so a listed slot beyond the known ones adds slots.
        VZelModemPerif_Operation_Alarm* a = r.Alarm(n);
        std::int64_t wall = 0;
        bool dated = false;
        std::string zone;
        if (a != nullptr && ParseClock(time, wall, zone, dated)) {
          a->Known = true;
          a->Set = true;
          a->ActualWallMs = wall;
          a->ActualText = text;
          a->ActualDays = days;
          // 1 for a dated one-off alarm, 2 for a time-only or weekly one.
          a->Kind = dated && days.empty() ? 1 : 2;
          // Accept uses this list to mark every slot not listed as empty.
          alarmsSeen_.push_back(n);
          r.Changed(VZelModemPerifRecord_Operation::evCALA);
        }
        break;
      }
      case pCALATest: {
        std::string indexes, types, tlength;
        CutToken(rest, indexes);
        CutToken(rest, types);
        CutToken(rest, tlength);
        // "(1-3)" as the index field gives three slots.
        const std::int32_t last = RangeMax(GroupList(indexes));
        // Creating the last slot creates all before it.
        if (last >= 1) r.Alarm(last);
        // -1 when the length field gives no range, which PollCALA treats as no limit.
        alarmTextMax_ = RangeMax(GroupList(tlength));
        support_[fCALA] = 1;
        r.Changed(VZelModemPerifRecord_Operation::evCALA);
        break;
      }
      case pCBC:
      case pSBCQuery: {
        std::string status, level;
        CutToken(rest, status);
        CutToken(rest, level);
        const int s = CutInt(status, -1);
        const int l = CutInt(level, -1);
        int connection = 0;
        // The standard status 0 to 2 maps to connection 1 to 3. The vendor status maps 0 to 1, 1
        // to 3 and 2 to 5 to 2; anything else gives 0.
        if (phase_ == pCBC) connection = s >= 0 && s <= 2 ? s + 1 : 0;
        else connection = s == 0 ? 1 : s == 1 ? 3 : s >= 2 && s <= 5 ? 2 : 0;
        if (r.Battery.Connection != connection || r.Battery.Level != l)
          r.Changed(VZelModemPerifRecord_Operation::evBatt);
        r.Battery.Connection = connection;
        r.Battery.Level = l;
        batteryAnswer_ = now;
        break;
      }
      case pCBCTest:
      case pSBCTest: {
        std::string statuses, levels;
        CutToken(rest, statuses);
        CutToken(rest, levels);
        // The maximum of the level field, such as 100 for "(0-100)"; -1 keeps the retest going in
        // PollBattery.
        r.Battery.MaxLevel = RangeMax(GroupList(levels));
        support_[phase_ == pCBCTest ? fCBC : fSBC] = 1;
        break;
      }
      case pEBCAQuery:
        // A battery report while reporting is on: the cycle has its report.
        r.Battery.ReportTime = now;
        // PollBattery switches reporting off once this is set.
        ebcaReported_ = true;
        r.Changed(VZelModemPerifRecord_Operation::evBatt);
        break;
      case pEBCATest:
        support_[fEBCA] = 1;
        break;
      case pCMEEQuery: {
        // Values 0 to 2 are taken; anything else counts as no value and stops further queries on
        // this connection.
        const int v = CutInt(rest, -100);
        if (v >= 0 && v <= 2) {
          if (r.CMEEValue != v) r.Changed(VZelModemPerifRecord_Operation::evCMEE);
          r.CMEEValue = static_cast<VZelModemPerifOperation_CMEEValue>(v);
          cmeeNoValue_ = false;
        } else {
          cmeeNoValue_ = true;
        }
        support_[fCMEE] = 1;
        break;
      }
      case pCMEETest: {
        std::string group;
        CutToken(rest, group);
        const std::string list = GroupList(group);
        // Each of 0 to 2 becomes 1 when listed and 2 when not.
        for (int v = 0; v <= 2; ++v) cmeeSupport_[v] = InRangeList(list, v) ? 1 : 2;
        support_[fCMEE] = 1;
        Recompute();
        break;
      }
      default:
        break;
    }
    return;
  }
}

// An OK: a set command's value is now the device's.
void VZelModemPerif_Operation::Accept() {
  // Handles the OK of the command in flight; each phase records what the success means.
  VZelModemPerifRecord_Operation& r = *record_;
  switch (phase_) {
    case pCFUNSet:
      // Only the levels 0, 1 and 5 are stored; an unreadable set value changes nothing.
      if (setValue_ == 0 || setValue_ == 1 || setValue_ == 5) {
        if (r.CFUNState != setValue_) r.Changed(VZelModemPerifRecord_Operation::evCFUN);
        r.CFUNState = static_cast<VZelModemPerifOperation_CFUNState>(setValue_);
        // A level the device took is supported, whatever a test said.
        CFUNSupportRef(setValue_) = 1;
      }
      break;
    case pSMSO:
      support_[fSMSO] = 1;
      // A shutdown that succeeded means the device is off.
      if (r.CFUNState != vzmpOperation_CFUNStateOff) r.Changed(VZelModemPerifRecord_Operation::evCFUN);
      r.CFUNState = vzmpOperation_CFUNStateOff;
      break;
    case pSMSOTest:
      support_[fSMSO] = 1;
      break;
    case pCFUNTest:
      // A test answered without a list: what it did not name is not there.
      for (auto& s : cfunSupport_)
        if (s == 0) s = 2;
      Recompute();
      break;
    case pCCLKSet:
      // Adopts the offset computed when the set was queued.
      if (r.ClockOffsetMs != setOffsetMs_) r.Changed(VZelModemPerifRecord_Operation::evCCLK);
      r.ClockOffsetMs = setOffsetMs_;
      break;
    case pCCLKQuery:
      // Whatever came with it, the reading waits for its next period.
      support_[fCCLK] = 1;
      // TimeStamp stamps the time here, whether or not Information read a time.
      clockAnswer_ = TimeStamp;
      break;
    case pCFUNQuery:
      // No functionality level in the answer: asked again after a pause.
      if (r.CFUNState == vzmpOperation_CFUNState_Unknown) cfunOddAnswer_ = TimeStamp;
      break;
    case pCBC:
    case pSBCQuery:
      // Restarts the reading period even when no value could be read.
      batteryAnswer_ = TimeStamp;
      break;
    case pCALAQuery:
      // Every slot the listing did not name is empty.
      for (std::size_t i = 0; i < r.Alarms.size(); ++i) {
        // Slot numbers start at 1.
        const int index = static_cast<int>(i) + 1;
        // Slots named in the listing were filled by Information.
        if (std::find(alarmsSeen_.begin(), alarmsSeen_.end(), index) != alarmsSeen_.end()) continue;
        VZelModemPerif_Operation_Alarm& a = *r.Alarms[i];
        // An event is raised only when the slot was unknown or held an alarm.
        if (!a.Known || a.Set) r.Changed(VZelModemPerifRecord_Operation::evCALA);
        a.Known = true;
        a.Set = false;
      }
      break;
    case pCALATest:
      support_[fCALA] = 1;
      break;
    case pCALASet:
    case pCALDSet:
      // Read the slot back rather than guess what the device made of it; a device
      // that takes the command but keeps its old alarm is not asked again on this
      // connection.
      if (!alarmCommand_.empty()) alarmCommandsTaken_.push_back(alarmCommand_);
      alarmCommand_.clear();
      // The set value is the slot index; marking it unknown makes PollCALA ask for the listing.
      if (auto* a = r.Alarm(setValue_)) a->Known = false;
      if (phase_ == pCALDSet) support_[fCALD] = 1;
      r.Changed(VZelModemPerifRecord_Operation::evCALA);
      break;
    case pCBCTest:
      support_[fCBC] = 1;
      // Stamps the test so a retest for the level range waits a full period.
      batteryTest_ = TimeStamp;
      break;
    case pSBCTest:
      support_[fSBC] = 1;
      batteryTest_ = TimeStamp;
      break;
    case pEBCATest:
      support_[fEBCA] = 1;
      break;
    case pEBCASet:
      // Only switching on starts a new cycle; off leaves the cycle stamp as it is.
      if (setValue_ == 1) ebcaCycle_ = TimeStamp;
      ebcaReported_ = false;
      // Any set value other than 1 is recorded as reporting off.
      r.Battery.EBCAState = setValue_ == 1 ? 1 : 0;
      break;
    case pCMEESet:
      // Only values 0 to 2 are stored and marked as supported.
      if (setValue_ >= 0 && setValue_ <= 2) {
        if (r.CMEEValue != setValue_) r.Changed(VZelModemPerifRecord_Operation::evCMEE);
        r.CMEEValue = static_cast<VZelModemPerifOperation_CMEEValue>(setValue_);
        // A value the device took is supported.
        cmeeSupport_.at(setValue_) = 1;
      }
      break;
    case pCMEETest:
      for (auto& s : cmeeSupport_)
        if (s == 0) s = 2;
      support_[fCMEE] = 1;
      Recompute();
      break;
    case pCMEEQuery:
      // A setting read that gave no value is not asked again on this connection.
      support_[fCMEE] = 1;
      // An OK with no readable value stops further queries on this connection.
      if (r.CMEEValue == vzmpOperation_CMEEValue_Unknown) cmeeNoValue_ = true;
      break;
    default:
      break;
  }
}

// An ERROR: the command (or the value set) is not supported.
void VZelModemPerif_Operation::Reject(std::uint32_t now) {
  // Handles the ERROR of the command in flight by marking what failed as unsupported, then
  // recomputes the effective values.
  VZelModemPerifRecord_Operation& r = *record_;
  switch (phase_) {
    case pCFUNQuery:
    case pCFUNTest:
      // Without the command the device is taken to be on, so IsReadyToGo passes.
      support_[fCFUN] = 2;
      // Every level is marked unsupported, so PollCFUN stops testing them.
      cfunSupport_.fill(2);
      if (r.CFUNState != vzmpOperation_CFUNStateOn) r.Changed(VZelModemPerifRecord_Operation::evCFUN);
      r.CFUNState = vzmpOperation_CFUNStateOn;
      break;
    case pCFUNSet:
      // Only this one level is unsupported; Recompute then falls back from it.
      if (setValue_ == 0 || setValue_ == 1 || setValue_ == 5) CFUNSupportRef(setValue_) = 2;
      break;
    case pSMSO:
    case pSMSOTest: support_[fSMSO] = 2; break;
    case pCCLKQuery:
    case pCCLKSet:
    case pCCLKTest: support_[fCCLK] = 2; break;
    case pCALAQuery:
    case pCALASet:
    case pCALATest: support_[fCALA] = 2; break;
    case pCALDSet:
    case pCALDTest: support_[fCALD] = 2; break;
    case pCBC:
    case pCBCTest: support_[fCBC] = 2; break;
    case pSBCQuery:
    case pSBCTest: support_[fSBC] = 2; break;
    case pEBCAQuery:
    case pEBCASet:
    case pEBCATest: support_[fEBCA] = 2; break;
    case pCMEEQuery: support_[fCMEE] = 2; break;
    case pCMEESet:
      // Only the rejected value is marked; the others keep their state.
      if (setValue_ >= 0 && setValue_ <= 2) cmeeSupport_.at(setValue_) = 2;
      break;
    case pCMEETest: {
      // No error reporting at all: nothing more to ask about it. A device without it
      // may be a fixed terminal with no GSM features behind it.
      cmeeSupport_.fill(2);
      support_[fCMEE] = 2;
      // Only with the detection option set is the device taken as fixed and the modem told to
      // assume readiness.
      if (r.Options.Contains(vzmpOpOp_detectFixed)) {
        r.FixedDevice = true;
        if (Modem() != nullptr) Modem()->AssumeReadyAll(now, 0);
      }
      break;
    }
    default:
      break;
  }
  // Runs for every phase, so any change of support reaches the effective values.
  Recompute();
}

// Sends each reply line to Information, or a final result to Accept or Reject, inside one record
// update, then clears the phase.
void VZelModemPerif_Operation::HandleLine(std::uint32_t now, const std::string& line, bool& completed,
                                          bool& handled) {
  // Without a modem no line is read.
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  // The modem's classification of the line: -1 for an information line, 0 for OK, 4 for ERROR, and
  // 2 for an unsolicited ring.
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING answers nothing
  SetLastTime(now);
  // Batches the record's events so they fire once, after the whole line is handled.
  record_->BeginUpdate();
  // Information lines are read even with no command in flight, so unsolicited reports arrive.
  if (code == -1) {
    Information(now, line, completed, handled);
  } else if (phase_ != 0) {
    if (code == 0) {
      // Accept still needs phase_ and the listing of seen slots, so both are cleared only after
      // it.
      Accept();
    } else if (code == 4) {
      Reject(now);
      handled = true;
    } else if (code == 7) {
      // Code 7 also ends the command in flight and marks the peripheral busy.
      SetBusy(true);
    }
    // The listing of seen slots belongs to one query and is dropped once Accept has used it.
    if (phase_ == pCALAQuery) alarmsSeen_.clear();
    phase_ = 0;
  }
  // Fires the events gathered while this line was handled.
  record_->EndUpdate();
}

// Looks up the translated hint text through the modem.
void VZelModemPerif_Operation::GetHint(std::string& text) { Translate(Modem(), "HintOperation", "Operation", text); }

// Readiness depends on the functionality level only when that work is enabled; an unknown level or
// Off is not ready.
bool VZelModemPerif_Operation::IsReadyToGo() {
  if (!record_->Options.Contains(vzmpOpOp_workCFUN)) return true;
  const auto s = record_->CFUNState;
  return s != vzmpOperation_CFUNState_Unknown && s != vzmpOperation_CFUNStateOff;
}

// Copies the base settings, then the record's settings when the source is the same peripheral
// type.
void VZelModemPerif_Operation::Assign(const VZelDECTModemPerif* source) {
  VZelModemPerif::Assign(source);
  if (auto* src = dynamic_cast<const VZelModemPerif_Operation*>(source)) record_->Assign(*src->record_);
}

// Uses the reported manufacturer to rule out vendor commands early; an empty manufacturer changes
// nothing.
void VZelModemPerif_Operation::IdentityChanged(const std::string& manufacturer, const std::string& model) {
  if (manufacturer.empty()) return;
  // Any other manufacturer has neither the shutdown command nor the vendor battery command, so
  // neither is tested.
  if (manufacturer != "SIEMENS") {
    support_[fSMSO] = 2;
    support_[fSBC] = 2;
  }
  // The battery report switch is only tested for the one manufacturer named here.
  if (manufacturer != "ERICSSON") support_[fEBCA] = 2;
}
