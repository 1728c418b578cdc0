/*
 * Gives every peripheral its shared plumbing: a reset that clears connection state before
 * restamping the time, command queuing that goes to the modem or only counts, the error hold-off
 * flag whose changes the modem tallies, text translation, and the parameter cutter used when
 * claiming commands.
 */
#include "modem/perif.h"

#include <stdexcept>

#include "base/scan.h"
#include "base/timing.h"
#include "modem/modem.h"
#include "platform/os/tick.h"

VZelDECTModemPerif::VZelDECTModemPerif(VZelDECTModem* modem) : modem_(modem) {}

VZelDECTModemPerif::~VZelDECTModemPerif() { modem_ = nullptr; }

// Runs ResetConnection first, so the new TimeStamp that Elapsed measures from follows the cleared
// state.
void VZelDECTModemPerif::Reset(std::uint32_t now) {
  ResetConnection(now);
  TimeStamp = now;
}

void VZelDECTModemPerif::MarkNotReady(bool& notReady, bool& wantsData) {
  if (!IsReadyToGo()) notReady = true;
}

void VZelDECTModemPerif::Assign(const VZelDECTModemPerif* source) {
  if (source == nullptr) throw std::invalid_argument("Cannot assign nil to VZelDECTModemPerif");
}

bool VZelDECTModemPerif::AddCommand(const std::string& command, bool exclusive, bool last) {
  // In count-only mode nothing reaches the modem; the would-be command is only tallied and
  // reported as queued.
  if (CountOnly) {
    ++Count;
    return true;
  }
  if (modem_ == nullptr) return false;
  return modem_->AddCommand(command, exclusive, last);
}

void VZelDECTModemPerif::SendRaw(const std::string& text) {
  if (modem_ != nullptr) modem_->SendRawLine(os::GetTickCount(), text + "\r");
}

void VZelDECTModemPerif::SendRawNoCR(const std::string& text) {
  if (modem_ != nullptr) modem_->SendRawLine(os::GetTickCount(), text);
}

bool VZelDECTModemPerif::GetBusy() const {
  // While the modem asks IsWaiting in MustWait, the hold-off reads false so it cannot keep the
  // peripheral waiting.
  if (modem_ != nullptr && modem_->InMustWait()) return false;
  return busy_;
}

void VZelDECTModemPerif::SetBusy(bool on) {
  // Only real transitions reach CountBusyPerif, which keeps the modem's tally of busy peripherals
  // balanced.
  if (busy_ == on) return;
  busy_ = on;
  if (modem_ != nullptr) modem_->CountBusyPerif(this, on);
}

bool VZelDECTModemPerif::Elapsed(std::uint32_t ms, std::uint32_t now) const {
  return TimeoutElapsed(TimeStamp, ms, now);
}

void VZelDECTModemPerif::Translate(VZelDECTModem* modem, const std::string& key, const std::string& def,
                                   std::string& text) {
  if (modem != nullptr && modem->TranslateText) {
    text = modem->TranslateText(modem->LanguageSection, key, def);
    return;
  }
  text = def;
}

void TakeParamList(std::string& text, std::string& params) {
  params.clear();
  while (!text.empty() && text[0] != ' ' && text[0] != ';') {
    const char first = text[0];
    // Leave the delimiter in place: the next command of the line follows it.
    bool ended = false;
    std::string item;
    CutTokenEx(text, ended, " ;", item);
    if (!params.empty()) params += ",";
    if (first == '"') params += "\"" + item + "\"";
    else if (first == '(') params += "(" + item + ")";
    else params += item;
    // Only a comma continues the list; anything else leaves the rest in text for the next claimer.
    if (!text.empty() && text[0] == ',') {
      text.erase(0, 1);
    } else {
      break;
    }
  }
}
