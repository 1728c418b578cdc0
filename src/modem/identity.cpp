#include "modem/identity.h"

#include <algorithm>
#include <string_view>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "modem/modem.h"
#include "modem/perif_text.h"
#include "modem/sim_pin.h"

namespace {

struct IdentityCommand {
  const char* command;
  // Answer prefixes removed in this order (as the device sent them); for the ICCID
  // forms the prefixes of which one must stand there ("+CCID" may also answer bare).
  const char* prefixes[2];
};

// Index = phase.
constexpr IdentityCommand kCommands[] = {
    {"", {nullptr, nullptr}},
    {"+GMI", {"+CGMI:", "+GMI:"}},   {"+CGMI", {"+CGMI:", "+GMI:"}}, {"+GMM", {"+CGMM:", "+GMM:"}},
    {"+CGMM", {"+CGMM:", "+GMM:"}},  {"+GMR", {"+CGMR:", "+GMR:"}},  {"+CGMR", {"+CGMR:", "+GMR:"}},
    {"+GSN", {"+CGSN:", "+GSN:"}},   {"+CGSN", {"+CGSN:", "+GSN:"}}, {"+CIMI", {"+CIMI:", nullptr}},
    {"+CCID", {"+CCID: ", "+ICCID: "}}, {"+CXXCID", {"+CXXCID: ", nullptr}}, {"^SCID", {"^SCID: ", nullptr}},
};

constexpr std::uint8_t kGMI = 1, kCGMI = 2, kGMM = 3, kCGMM = 4, kGMR = 5, kCGMR = 6, kGSN = 7, kCGSN = 8,
                       kCIMI = 9, kCCID = 10, kCXXCID = 11, kSCID = 12;

// The answer belongs to this phase's command: either it carries no "+NAME:" style
// prefix at all (identity answers usually do not), or the prefix is one the command
// is known to answer with. Anything else is another command's answer or an
// unsolicited report and must not become an identity value.
bool IsOwnAnswer(std::uint8_t phase, const std::string& trimmed) {
  std::string name;
  if (!AnswerName(trimmed, name)) return true;
  for (const char* p : kCommands[phase].prefixes) {
    if (p == nullptr) continue;
    std::string_view own(p);
    own = own.substr(0, own.find(':'));
    if (EqualsNoCase(name, own)) return true;
  }
  return false;
}

bool CutPrefixNoCase(std::string& s, std::string_view prefix) {
  if (!StartsWithNoCase(s, prefix)) return false;
  s.erase(0, prefix.size());
  return true;
}

// Several modems answer "+CCID" with the bare ICCID: digits, sometimes with hex
// fillers ("F").
bool IsBareIccid(const std::string& value) {
  return !value.empty() &&
         std::all_of(value.begin(), value.end(), [](char c) { return HexValue(c, -1) >= 0; });
}

}  // namespace

// ---------------------------------------------------------------- record

VZelModemPerifRecord_Identity::~VZelModemPerifRecord_Identity() {
  SetReReadIMEI(false);
  SetReReadIMSI(false);
  SetReReadCCID(false);
}

void VZelModemPerifRecord_Identity::Changed() {
  if (OnChange) OnChange(this);
}

bool VZelModemPerifRecord_Identity::SetText(std::string& field, const std::string& v) {
  if (field == v) return false;
  field = v;
  Changed();
  return true;
}

void VZelModemPerifRecord_Identity::SetRevision(const std::string& v) { SetText(revision_, v); }
void VZelModemPerifRecord_Identity::SetManufacturer(const std::string& v) { SetText(manufacturer_, v); }
void VZelModemPerifRecord_Identity::SetModel(const std::string& v) { SetText(model_, v); }
bool VZelModemPerifRecord_Identity::SetIMEI(const std::string& v) { return SetText(imei_, v); }
bool VZelModemPerifRecord_Identity::SetIMSI(const std::string& v) { return SetText(imsi_, v); }
bool VZelModemPerifRecord_Identity::SetCCID(const std::string& v) { return SetText(ccid_, v); }

void VZelModemPerifRecord_Identity::SetFlag(bool& flag, bool v, char tag) {
  if (flag == v) return;
  flag = v;
  if (owner_ == nullptr) return;
  if (v) owner_->BeginBusy(tag);
  else owner_->EndBusy(tag);
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_Identity::VZelModemPerif_Identity(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_Identity>(modem)) {
  record_->OnChange = [this](VZelModemPerifRecord_Identity*) {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && ChangedIdentity) ChangedIdentity(m);
  };
}

VZelModemPerif_Identity::~VZelModemPerif_Identity() {
  // The modem may already be half gone: the flags give back no busy levels now.
  record_->DetachOwner();
}

void VZelModemPerif_Identity::Shutdown() {
  shutdown_ = true;
  ChangedIdentity = nullptr;
}

void VZelModemPerif_Identity::Reset(std::uint32_t now) {
  VZelModemPerif::Reset(now);
  support_.fill(0);
  record_->SetRevision({});
  record_->SetManufacturer({});
  record_->SetModel({});
  record_->SetIMEI({});
  record_->SetIMSI({});
  record_->SetCCID({});
  record_->Changed();
}

void VZelModemPerif_Identity::ResetConnection(std::uint32_t now) {
  phase_ = 0;
  noValue_ = 0;
  heldCmd_ = 0;
  empty_.fill(false);
  SetBusy(false);
}

void VZelModemPerif_Identity::SetPhase(std::uint8_t p) {
  if (p == phase_) return;
  phase_ = p;
  if ((p == 0 || p == kPhaseAnswered) && Modem() != nullptr) Modem()->ClearClaimed();
}

bool VZelModemPerif_Identity::Askable(std::uint8_t command) const {
  return support_[command] != 2 && !empty_[command];
}

bool VZelModemPerif_Identity::AskFirst(std::uint8_t a, std::uint8_t b, bool exclusive) {
  if (Askable(a)) AddCommand(kCommands[a].command, exclusive, false);
  else if (Askable(b)) AddCommand(kCommands[b].command, exclusive, false);
  else return false;
  return true;
}

void VZelModemPerif_Identity::Poll(std::uint32_t now) {
  if (!PerifMayPoll(*this, now) || !record_->Enabled) return;

  // A re-read that no command form is left to answer ends here: its busy level would
  // otherwise hold every other peripheral off for good.
  VZelModemPerifRecord_Identity& r = *record_;
  if (r.Model().empty()) AskFirst(kGMM, kCGMM, true);
  if (r.Manufacturer().empty()) AskFirst(kGMI, kCGMI, exclusive_);
  if (r.Revision().empty()) AskFirst(kGMR, kCGMR, exclusive_);
  if ((r.IMEI().empty() || r.ReReadIMEI()) && !AskFirst(kGSN, kCGSN, false)) r.SetReReadIMEI(false);
  if (r.IMSI().empty() || r.ReReadIMSI()) {
    if (!Askable(kCIMI)) r.SetReReadIMSI(false);
    else if (SimReady()) AddCommand(kCommands[kCIMI].command, false, false);
  }
  if (r.CCID().empty() || r.ReReadCCID()) {
    std::uint8_t form = 0;
    for (std::uint8_t c : {kCCID, kCXXCID, kSCID}) {
      if (!Askable(c)) continue;
      form = c;
      break;
    }
    if (form == 0) r.SetReReadCCID(false);
    else if (CardPresent()) AddCommand(kCommands[form].command, false, false);
  }
}

bool VZelModemPerif_Identity::SimReady() const {
  const VZelDECTModem* m = Modem();
  return m != nullptr && m->QueryPerif<VZelModemPerif_CPIN>();
}

bool VZelModemPerif_Identity::CardPresent() const {
  const VZelDECTModem* m = Modem();
  const VZelModemPerif_CPIN* pin = m != nullptr ? m->FindPerif<VZelModemPerif_CPIN>() : nullptr;
  return pin != nullptr && pin->State() >= 2;
}

std::string VZelModemPerif_Identity::CardIdentity(bool& settled) const {
  settled = true;
  const VZelModemPerifRecord_Identity& r = *record_;
  if (!r.CCID().empty()) return "ICCID " + r.CCID();
  const bool noCCID = support_[kCCID] == 2 && support_[kCXXCID] == 2 && support_[kSCID] == 2;
  if (noCCID && !r.IMEI().empty()) return "IMEI " + r.IMEI();
  settled = noCCID && support_[kGSN] == 2 && support_[kCGSN] == 2;
  return {};
}

void VZelModemPerif_Identity::ClaimCommand(std::uint32_t now, std::string& text) {
  for (std::uint8_t c = 1; c <= kCommandCount; ++c) {
    if (!CutCommandName(text, kCommands[c].command)) continue;
    SetPhase(c);
    return;
  }
}

void VZelModemPerif_Identity::StoreAnswer(std::uint32_t now, const std::string& trimmed) {
  const std::uint8_t cmd = phase_;
  std::string value = trimmed;
  if (cmd <= kCIMI) {
    for (const char* p : kCommands[cmd].prefixes)
      if (p != nullptr) CutPrefixNoCase(value, p);
    value = TrimCtl(value);
  } else {
    // The ICCID answers carry one of their prefixes, in any case; "+CCID" may also
    // give the bare number.
    std::string probe = UpperAscii(trimmed);
    bool prefixed = false;
    for (const char* p : kCommands[cmd].prefixes)
      if (!prefixed && p != nullptr) prefixed = CutPrefix(probe, p);
    probe = TrimCtl(probe);
    if (cmd == kCCID) CutToken(probe, value);
    else value = probe;
    if (!prefixed && !(cmd == kCCID && IsBareIccid(value))) value.clear();
  }
  // The value counts only once its command ends OK: a line and then an error is no
  // answer ("SIM FAILURE" is not an IMSI).
  if (value.empty()) noValue_ = cmd;
  else heldCmd_ = cmd, held_ = value;
  SetPhase(kPhaseAnswered);
}

void VZelModemPerif_Identity::Store(std::uint8_t cmd, const std::string& value) {
  VZelModemPerifRecord_Identity& r = *record_;
  support_[cmd] = 1;
  auto reread = [&](bool changed, bool wasFlagged) {
    if (!changed && wasFlagged) r.Changed();
  };
  switch (cmd) {
    case kGMI:
    case kCGMI:
      r.SetManufacturer(value);
      break;
    case kGMM:
    case kCGMM:
      r.SetModel(value);
      break;
    case kGMR:
    case kCGMR:
      r.SetRevision(value);
      break;
    case kGSN:
    case kCGSN: {
      const bool flagged = r.ReReadIMEI();
      r.SetReReadIMEI(false);
      reread(r.SetIMEI(value), flagged);
      break;
    }
    case kCIMI: {
      const bool flagged = r.ReReadIMSI();
      r.SetReReadIMSI(false);
      reread(r.SetIMSI(value), flagged);
      break;
    }
    default: {
      const bool flagged = r.ReReadCCID();
      r.SetReReadCCID(false);
      reread(r.SetCCID(value), flagged);
      break;
    }
  }
  if (cmd <= kCGMM && cmd != 0) {
    if (auto* gsm = dynamic_cast<VZelModem*>(Modem())) gsm->BroadcastIdentityChanged(r.Manufacturer(), r.Model());
  }
}

void VZelModemPerif_Identity::HandleLine(std::uint32_t now, const std::string& line, bool& completed,
                                         bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  SetLastTime(now);
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING answers nothing
  if (code == -1) {
    const std::string trimmed = TrimCtl(line);
    if (trimmed.empty() || phase_ == 0 || phase_ == kPhaseAnswered) return;
    if (!IsOwnAnswer(phase_, trimmed)) return;
    handled = true;
    StoreAnswer(now, trimmed);
    return;
  }
  // Only a command of ours that is still waiting can be the one the device refused.
  const bool inFlight = phase_ >= 1 && phase_ <= kCommandCount;
  // The command that has given no usable value: still waiting for its answer line,
  // or answered with a line that held none ("+CCID: ", "SIM FAILURE").
  std::uint8_t noValue = inFlight ? phase_ : phase_ == kPhaseAnswered ? noValue_ : 0;
  const std::uint8_t held = phase_ == kPhaseAnswered ? heldCmd_ : 0;
  noValue_ = 0;
  heldCmd_ = 0;
  if (held != 0) {
    if (code == 0) Store(held, held_);
    else if (code != 7 && code != 9 && code != -2) noValue = held;
  }
  if (code == 7 || code == 9) {
    // The device asks for time: the command goes again after the hold-off.
    if (phase_ != 0) SetBusy(true);
  } else if (code == 4 && inFlight) {
    // Refused outright: the command is not known to this device.
    support_[phase_] = 2;
    handled = true;
  } else if (noValue != 0 && code != -2) {
    // Ended without a usable value (OK alone, a text line and then an error): not
    // asked again in this connection, its fallback form goes next. Asked at every
    // poll, it would keep the line from every other peripheral.
    empty_[noValue] = true;
    if (code == 4) handled = true;
  }
  SetPhase(0);
}

void VZelModemPerif_Identity::GetHint(std::string& text) { Translate(Modem(), "HintIdentity", "Identity", text); }

bool VZelModemPerif_Identity::IsReadyToGo() {
  return !record_->Enabled || !record_->Model().empty() || (!Askable(kGMM) && !Askable(kCGMM));
}

bool VZelModemPerif_Identity::IsWaiting() {
  const VZelModemPerifRecord_Identity& r = *record_;
  if (GetBusy() || phase_ != 0) return true;
  // A re-read holds the others off only once its command can go: one that waits for
  // the SIM state must leave the line to the SIM PIN peripheral, which learns it.
  if (!r.Enabled) return false;
  return r.ReReadIMEI() || (r.ReReadIMSI() && SimReady()) || (r.ReReadCCID() && CardPresent());
}

void VZelModemPerif_Identity::Assign(const VZelDECTModemPerif* source) {
  VZelModemPerif::Assign(source);
  if (auto* src = dynamic_cast<const VZelModemPerif_Identity*>(source)) record_->Assign(*src->record_);
}

void VZelModemPerif_Identity::IdentityChanged(const std::string& manufacturer, const std::string& model) {
  const std::string& stored = record_->Model();
  exclusive_ = stored.empty() || stored.find("35i") != std::string::npos ||
               stored.find("ME45") != std::string::npos || stored.find("Gipsy") != std::string::npos;
}
