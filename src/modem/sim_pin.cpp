#include "modem/sim_pin.h"

#include <algorithm>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "base/timing.h"
#include "modem/identity.h"
#include "modem/modem.h"
#include "modem/perif_text.h"

namespace {

constexpr std::uint32_t kNoCardRepeatMs = 5000;
constexpr std::uint32_t kNoCodeRepeatMs = 10000;
// "+CPIN?" answered without a state is a periodic query from then on: asked no more
// often than the signal.
constexpr std::uint32_t kNoStateRepeatMs = 15000;
// Entries of one code that may end without the card's verdict while it goes on asking
// for that code: the device may have lost the first on its way, but a code that keeps
// getting no verdict could be a wrong one counted each time.
constexpr std::uint8_t kMaxDoubts = 2;

struct StateName {
  const char* text;
  VZelModemPerifCPINState state;
};

constexpr StateName kStates[] = {
    {"READY", vzmpCPIN_Ready},     {"SIM PIN", vzmpCPIN_SIMPIN},  {"SIM PIN2", vzmpCPIN_SIMPIN2},
    {"SIM PUK", vzmpCPIN_SIMPUK},  {"SIM PUK2", vzmpCPIN_SIMPUK2}, {"PH-SIM PIN", vzmpCPIN_PHSIMPIN},
    {"BLOCKED", vzmpCPIN_Blocked},
};

// One code of an entry command as it was sent: a quoted run, or plain text up to one
// of the delimiters.
std::string ReadCode(std::string& text, std::string_view delims) {
  std::string code;
  if (!text.empty() && text[0] == '"') {
    const std::size_t close = text.find('"', 1);
    const std::size_t end = close == std::string::npos ? text.size() : close;
    code = text.substr(1, end - 1);
    text.erase(0, close == std::string::npos ? text.size() : close + 1);
    return code;
  }
  const std::size_t end = text.find_first_of(delims);
  code = text.substr(0, end);
  text.erase(0, end == std::string::npos ? text.size() : end);
  return code;
}

bool Contains(const std::string& upper, const char* what) { return upper.find(what) != std::string::npos; }

constexpr const char* kKindNames[] = {"PIN", "PIN2", "PUK", "PUK2", "PH-SIM PIN"};

// The card states in which a powered-up device waits for the card's own code.
bool AsksAtPowerUp(VZelModemPerifCPINState s) {
  return s == vzmpCPIN_SIMPIN || s == vzmpCPIN_SIMPUK || s == vzmpCPIN_PHSIMPIN;
}

}  // namespace

bool CPINCodeValid(std::string_view code, bool puk) {
  const std::size_t n = code.size();
  if (puk ? n != 8 : (n < 4 || n > 8)) return false;
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------- record

TStringList& VZelModemPerifRecord_CPIN::Database() {
  if (!database_) {
    database_ = std::make_unique<TStringList>();
    EnsureComments();
  }
  return *database_;
}

void VZelModemPerifRecord_CPIN::SetDatabase(const TStringList& lines) {
  Database().Assign(lines);
  EnsureComments();
}

void VZelModemPerifRecord_CPIN::EnsureComments() {
  TStringList& db = *database_;
  auto isComment = [&](int i) { return i < db.Count() && !db[i].empty() && db[i][0] == ';'; };
  if (!isComment(0)) db.Insert(0, kCPINDatabaseComment1);
  if (!isComment(1)) db.Insert(1, kCPINDatabaseComment2);
}

void VZelModemPerifRecord_CPIN::SetState(VZelModemPerifCPINState s) {
  if (s == state_) return;
  state_ = s;
  if (OnChange) OnChange(this, s);
}

void VZelModemPerifRecord_CPIN::Assign(const VZelModemPerifRecord_CPIN& source) {
  pin_ = source.pin_;
  pin2_ = source.pin2_;
  puk_ = source.puk_;
  puk2_ = source.puk2_;
  phpin_ = source.phpin_;
  if (source.database_) SetDatabase(*source.database_);
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_CPIN::VZelModemPerif_CPIN(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_CPIN>()) {
  record_->OnChange = [this](VZelModemPerifRecord_CPIN*, VZelModemPerifCPINState s) {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && ChangedCPIN) ChangedCPIN(m, s);
  };
}

void VZelModemPerif_CPIN::AssumeReady(std::uint32_t now, int x) {
  record_->SetState(vzmpCPIN_Ready);
  assumedReady_ = true;
}

void VZelModemPerif_CPIN::Shutdown() {
  shutdown_ = true;
  ChangedCPIN = nullptr;
}

void VZelModemPerif_CPIN::Reset(std::uint32_t now) {
  VZelModemPerif::Reset(now);
  stamp_ = now;
  // The refused codes are kept: a restart after the device dropped out is no reason
  // to try a code the card has already refused.
  record_->ClearState();
  assumedReady_ = false;
  recheck_ = false;
  noValue_ = false;
}

void VZelModemPerif_CPIN::ResetConnection(std::uint32_t now) {
  // An entry the connection lost on its way: the card may have counted the code or
  // not. Only a fresh state tells, and that code is not tried again while the card
  // asks for it (EntryUnconfirmed).
  if (phase_ == 3 || phase_ == 4) EntryUnconfirmed();
  phase_ = 0;
  SetBusy(false);
  // A code the device took but the card did not act on is tried once per connection.
  for (auto& code : taken_) code.clear();
}

std::string VZelModemPerif_CPIN::GetCode(const std::string& explicitCode, int index, bool byICCID) {
  if (!explicitCode.empty()) return explicitCode;
  VZelDECTModem* m = Modem();
  auto* identity = m != nullptr ? m->FindPerif<VZelModemPerif_Identity>() : nullptr;
  if (identity == nullptr) return {};
  const std::string& key = byICCID ? identity->Record().CCID() : identity->Record().IMEI();
  // An unknown key matches no line (a line with an empty name is no wildcard).
  if (key.empty()) return {};
  const TStringList& db = record_->Database();
  for (int i = 0; i < db.Count(); ++i) {
    const std::string& line = db[i];
    if (line.empty() || line[0] == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (UnquoteLiteral(TrimCtl(line.substr(0, eq))) != key) continue;
    std::string rest = line.substr(eq + 1);
    std::string item;
    for (int k = 0; k <= index; ++k) {
      if (k > 0 && rest.empty()) return {};
      bool ended = true;
      CutTokenEx(rest, ended, ",", item);
    }
    return TrimCtl(item);
  }
  return {};
}

std::string VZelModemPerif_CPIN::CardKey(std::uint32_t now, bool& settled) {
  settled = true;
  VZelDECTModem* m = Modem();
  auto* identity = m != nullptr ? m->FindPerif<VZelModemPerif_Identity>() : nullptr;
  if (identity == nullptr || !identity->Record().Enabled) return {};
  const bool late = TimeoutElapsed(codeAskedAt_, kIdentityWaitMs, now);
  bool known = false;
  const std::string card = identity->CardIdentity(known);
  settled = known || late;
  // Waited long enough for an ICCID that does not come: the device's IMEI will do.
  if (card.empty() && late && !identity->Record().IMEI().empty()) return "IMEI " + identity->Record().IMEI();
  return card;
}

bool VZelModemPerif_CPIN::Enter(std::uint32_t now, const char* command, Kind kind, const std::string& code,
                                const std::string& newPin) {
  const bool puk = kind == kPUK || kind == kPUK2;
  if (code.empty() || code == rejected_[kind]) return false;
  // The card still asks for a code that got no verdict, or that the device took
  // without the card acting on it: sending it again could only cost attempts.
  if ((code == doubtful_[kind] && doubts_[kind] >= kMaxDoubts) || code == taken_[kind]) {
    if (!heldBack_[kind] && Modem() != nullptr)
      Modem()->Trace(1, std::string("SIM: the card still asks for its ") + kKindNames[kind] + " after " +
                            (code == taken_[kind] ? "the device took it" : "entries that got no answer") +
                            "; it is not entered again " +
                            (code == taken_[kind] ? "on this connection" : "while the card asks for it"));
    heldBack_[kind] = true;
    return false;
  }
  // A malformed code is never sent: the card would count it as a wrong one.
  if (!CPINCodeValid(code, puk)) return false;
  if (puk && !CPINCodeValid(newPin, false)) return false;
  entryCard_.clear();
  if (RefusedCodes != nullptr) {
    bool settled = false;
    entryCard_ = CardKey(now, settled);
    if (!settled) return true;  // the identity commands are on their way
    if (!entryCard_.empty() && RefusedCodes->WasRefused(entryCard_, kKindNames[kind], code)) {
      rejected_[kind] = code;
      if (OnCodeRefused) OnCodeRefused(this, kKindNames[kind], true);
      return false;
    }
  }
  std::string cmd = std::string(command) + "\"" + code + "\"";
  if (puk) cmd += ",\"" + newPin + "\"";
  const bool joinable = kind == kPHPIN;
  AddCommand(cmd, !joinable, !joinable);
  return true;
}

void VZelModemPerif_CPIN::Poll(std::uint32_t now) {
  if (!PerifMayPoll(*this, now)) return;
  const VZelModemPerifRecord_CPIN& r = *record_;
  bool entered = false;
  switch (r.State()) {
    case vzmpCPIN_Unknown:
      if (!noValue_ || TimeoutElapsed(stamp_, kNoStateRepeatMs, now)) AddCommand("+CPIN?", false, false);
      return;
    case vzmpCPIN_NoCard:
    case vzmpCPIN_Blocked:
      if (TimeoutElapsed(stamp_, kNoCardRepeatMs, now)) AddCommand("+CPIN?", true, true);
      return;
    case vzmpCPIN_Ready:
      // A refusal while the card counts as ready: is it still?
      if (recheck_ && TimeoutElapsed(recheckAt_, kRecheckMs, now) && AddCommand("+CPIN?", false, false)) {
        recheck_ = false;
        recheckAt_ = now;
      }
      return;
    default: break;
  }
  // One entry per state the card reports: after an entry only a fresh "+CPIN?" answer
  // may ask for another.
  if (!awaitReport_) {
    switch (r.State()) {
      case vzmpCPIN_SIMPIN: entered = Enter(now, "+CPIN=", kPIN, GetCode(r.PIN(), 0, true), {}); break;
      case vzmpCPIN_SIMPIN2: entered = Enter(now, "+CPIN2=", kPIN2, GetCode(r.PIN2(), 1, true), {}); break;
      case vzmpCPIN_SIMPUK: entered = Enter(now, "+CPIN=", kPUK, GetCode(r.PUK(), 2, true), r.PIN()); break;
      case vzmpCPIN_SIMPUK2: entered = Enter(now, "+CPIN2=", kPUK2, GetCode(r.PUK2(), 3, true), r.PIN2()); break;
      case vzmpCPIN_PHSIMPIN: entered = Enter(now, "+CPIN=", kPHPIN, GetCode(r.PHPIN(), 0, false), {}); break;
      default: break;
    }
  }
  if (!entered && (reportWanted_ || TimeoutElapsed(stamp_, kNoCodeRepeatMs, now))) AddCommand("+CPIN?", false, false);
}

void VZelModemPerif_CPIN::ClaimCommand(std::uint32_t now, std::string& text) {
  if (!StartsWithNoCase(text, "+CPIN")) return;
  static constexpr struct {
    const char* tail;
    std::uint8_t phase;
  } kTails[] = {{"2=?", 6}, {"2=", 4}, {"2?", 2}, {"=?", 5}, {"=", 3}, {"?", 1}};
  std::string rest = text.substr(5);
  for (const auto& t : kTails) {
    if (!StartsWithNoCase(rest, t.tail)) continue;
    rest.erase(0, std::char_traits<char>::length(t.tail));
    if (t.phase == 3 || t.phase == 4) {
      code1_ = ReadCode(rest, ",; ");
      code2_.clear();
      // Only a comma continues the entry; a ';' starts the next command of the line.
      if (!rest.empty() && rest[0] == ',') {
        rest.erase(0, 1);
        code2_ = ReadCode(rest, "; ");
      }
    }
    text = rest;
    phase_ = t.phase;
    if (phase_ == 1) reportWanted_ = false;
    if (phase_ == 3 || phase_ == 4) awaitReport_ = true;
    return;
  }
}

VZelModemPerif_CPIN::Kind VZelModemPerif_CPIN::EntryKind() const {
  const VZelModemPerifCPINState state = record_->State();
  const bool twoCodes = !code2_.empty();
  if (phase_ == 4) return twoCodes ? kPUK2 : kPIN2;
  if (twoCodes) return state == vzmpCPIN_SIMPUK2 ? kPUK2 : kPUK;
  return state == vzmpCPIN_SIMPIN2 ? kPIN2 : state == vzmpCPIN_PHSIMPIN ? kPHPIN : kPIN;
}

void VZelModemPerif_CPIN::EntryUnconfirmed() {
  const Kind kind = EntryKind();
  if (doubtful_[kind] != code1_) {
    doubtful_[kind] = code1_;
    doubts_[kind] = 0;
  }
  if (doubts_[kind] < kMaxDoubts) ++doubts_[kind];
  reportWanted_ = true;
}

void VZelModemPerif_CPIN::Remember(Kind kind, const std::string& code) {
  rejected_[kind] = code;
  if (RefusedCodes != nullptr && !entryCard_.empty()) RefusedCodes->Refused(entryCard_, kKindNames[kind], code);
  if (OnCodeRefused) OnCodeRefused(this, kKindNames[kind], false);
}

void VZelModemPerif_CPIN::Forgive(Kind kind, const std::string& code) {
  if (rejected_[kind] == code) rejected_[kind].clear();
  if (RefusedCodes != nullptr && !entryCard_.empty()) RefusedCodes->Accepted(entryCard_, kKindNames[kind]);
}

void VZelModemPerif_CPIN::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING answers nothing
  const VZelModemPerifCPINState state = record_->State();

  if (code == -1) {
    // Devices write the prefix in either case, or give the bare state.
    std::string value = TrimCtl(line);
    if (StartsWithNoCase(value, "+CPIN:")) {
      value.erase(0, 6);
      CutWhite(value);
    } else if (phase_ != 1 || std::none_of(std::begin(kStates), std::end(kStates),
                                           [&](const StateName& s) { return EqualsNoCase(value, s.text); })) {
      return;
    }
    stamp_ = now;
    noValue_ = false;
    if (phase_ == 1) {
      const std::string v = TrimCtl(value);
      const auto named = std::find_if(std::begin(kStates), std::end(kStates),
                                      [&](const StateName& s) { return EqualsNoCase(v, s.text); });
      if (named == std::end(kStates)) {
        // No state in it: the query goes on to its final result, which decides (an
        // ERROR says no card, an OK alone says nothing).
        handled = true;
        return;
      }
      const VZelModemPerifCPINState before = record_->State();
      // Ready only by assumption (a device taken for one without GSM features): the
      // card never said so, and asking for its PIN now is no sign of a restart.
      const bool wasReady = before == vzmpCPIN_Ready && !assumedReady_;
      assumedReady_ = false;
      record_->SetState(named->state);
      // A fresh state: the card's word on any entry before it.
      awaitReport_ = false;
      if (named->state == vzmpCPIN_Ready)
        for (int k = 0; k < kKinds; ++k) {
          doubtful_[k].clear();
          doubts_[k] = 0;
          taken_[k].clear();
          heldBack_[k] = false;
        }
      const VZelModemPerifCPINState after = record_->State();
      if (after != before && after >= vzmpCPIN_SIMPIN && after <= vzmpCPIN_PHSIMPIN) codeAskedAt_ = now;
      // A card that had taken its PIN asks for it only after a power-up.
      if (wasReady && AsksAtPowerUp(after)) m->DeviceRestarted("the SIM asks for its PIN again");
    }
    if (phase_ == 1 || phase_ == 5) {
      handled = true;
      phase_ = 7;
      m->ClearClaimed();
    } else {
      completed = true;
    }
    return;
  }

  const bool entry = phase_ == 3 || phase_ == 4;
  const bool twoCodes = !code2_.empty();
  // Someone else's command refused while the card counts as ready: a device that
  // restarted refuses most commands until its PIN is entered again.
  if (phase_ == 0 && state == vzmpCPIN_Ready && (code == 4 || code == -2)) recheck_ = true;
  if (code == 0 && entry) {
    if (phase_ == 3) {
      if (twoCodes) {
        Forgive(kPUK, code1_);
        Forgive(kPIN, code2_);
      } else {
        Forgive(state == vzmpCPIN_PHSIMPIN ? kPHPIN : kPIN, code1_);
      }
    } else if (twoCodes) {
      Forgive(kPUK2, code1_);
      Forgive(kPIN2, code2_);
    } else {
      Forgive(kPIN2, code1_);
    }
    const Kind kind = EntryKind();
    taken_[kind] = code1_;
    if (doubtful_[kind] == code1_) {
      doubtful_[kind].clear();
      doubts_[kind] = 0;
    }
    record_->SetState(vzmpCPIN_Unknown);
  }

  // An entry refused in the middle of a joined line arrives as -2 with the error
  // line itself: a refusal all the same, and the code must not be tried again.
  const bool refused = code == 4 || (code == -2 && m->ResultCode(line) == 4);
  if (refused && entry) {
    if (phase_ == 3) {
      if (twoCodes) Remember(state == vzmpCPIN_SIMPUK2 ? kPUK2 : kPUK, code1_);
      else if (state == vzmpCPIN_SIMPIN2) Remember(kPIN2, code1_);
      else if (state == vzmpCPIN_PHSIMPIN) Remember(kPHPIN, code1_);
      else Remember(kPIN, code1_);
    } else if (twoCodes && state == vzmpCPIN_SIMPUK2) {
      Remember(kPUK2, code1_);
    } else if (!twoCodes && state == vzmpCPIN_SIMPIN2) {
      Remember(kPIN2, code1_);
    }
    handled = true;
  }

  // The query ended without the state: asked again at the pace of an unknown code,
  // not at every poll, while the others get the line.
  if (code == 0 && phase_ == 1) {
    stamp_ = now;
    noValue_ = true;
  }
  if (code == 4 && phase_ == 1) {
    stamp_ = now;
    const std::string up = UpperAscii(line);
    if (!Contains(up, "BUSY") && !Contains(up, "DELAYED")) {
      record_->SetState(vzmpCPIN_NoCard);
      handled = true;
    }
  } else if (code == -2 && phase_ == 1 && Contains(UpperAscii(line), "INSERTED")) {
    stamp_ = now;
    record_->SetState(vzmpCPIN_NoCard);
    handled = true;
  } else if (code == 7 && (phase_ == 1 || phase_ == 3)) {
    SetBusy(true);
    SetLastTime(now);
  }
  // An entry that ended neither taken nor refused: the card says busy (nothing was
  // checked), or something else came. The state is asked before anything more.
  if (entry && code != 0 && !refused) {
    if (code == 7) reportWanted_ = true;
    else EntryUnconfirmed();
  }
  if (phase_ != 0) {
    phase_ = 0;
    m->ClearClaimed();
  }
}

void VZelModemPerif_CPIN::InspectCommand(std::int32_t& extraMs, std::string& text) {
  if (StartsWithNoCase(text, "+CPIN?")) {
    if (text.size() > 6) extraMs += 1000;
  } else if (StartsWithNoCase(text, "+CPIN=") && text.size() > 6 && text[6] != '?') {
    extraMs += 120000;  // the card takes its time to check a code
  }
}

void VZelModemPerif_CPIN::GetHint(std::string& text) { Translate(Modem(), "HintCPIN", "AT+CPIN", text); }

void VZelModemPerif_CPIN::Assign(const VZelDECTModemPerif* source) {
  VZelModemPerif::Assign(source);
  if (auto* src = dynamic_cast<const VZelModemPerif_CPIN*>(source)) record_->Assign(*src->record_);
}
