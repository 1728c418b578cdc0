#include "modem/locks.h"

#include "base/hex_codec.h"
#include "base/scan.h"
#include "modem/modem.h"
#include "modem/perif_text.h"

VZelModemPerif_Locks::VZelModemPerif_Locks(VZelDECTModem* modem) : VZelModemPerif(modem) {
  record_.OnChange = [this](const std::string& status) {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && ChangedLocks) ChangedLocks(m, status);
  };
}

void VZelModemPerif_Locks::Shutdown() {
  shutdown_ = true;
  ChangedLocks = nullptr;
}

void VZelModemPerif_Locks::Reset(std::uint32_t now) {
  state_ = 0;
  VZelModemPerif::Reset(now);
  capability_ = 0;
  params_.clear();
}

void VZelModemPerif_Locks::ResetConnection(std::uint32_t now) {
  // A lock query may wait on the network for a long time, and the device may never
  // answer it: the line is not held past the command's answer time.
  state_ = 0;
  params_.clear();
  SetBusy(false);
}

void VZelModemPerif_Locks::InspectCommand(std::int32_t& extraMs, std::string& text) {
  if (!StartsWithNoCase(text, "+CLCK=") || StartsWithNoCase(text, "+CLCK=?")) return;
  std::string rest = text.substr(6);
  std::string facility;
  CutToken(rest, facility);
  // The fixed-dialling lock asks the SIM only; every other lock may ask the network.
  extraMs += UpperAscii(facility) == "FD" ? 2000 : 10000;
}

void VZelModemPerif_Locks::Poll(std::uint32_t now) {
  // Nothing of its own to send: only the error hold-off runs out here.
  PerifMayPoll(*this, now);
}

void VZelModemPerif_Locks::ClaimCommand(std::uint32_t now, std::string& text) {
  if (CutCommandName(text, "+CLCK?")) {
    state_ = 3;
  } else if (CutCommandName(text, "+CLCK=?")) {
    state_ = 1;
  } else if (StartsWithNoCase(text, "+CLCK=")) {
    text.erase(0, 6);
    TakeParamList(text, params_);
    state_ = 2;
  }
}

void VZelModemPerif_Locks::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING ends no command
  if (code != -1) {
    const std::uint8_t state = state_;
    state_ = 0;
    params_.clear();
    if (code == 4 && (state == 1 || state == 2)) {
      capability_ = 2;
      SetLastTime(now);
      handled = true;
    }
    return;
  }
  std::string rest = TrimCtl(line);
  if (!StartsWithNoCase(rest, "+CLCK: ")) return;
  // A query per class answers one line a class: each is the answer to the same
  // command, so every one is taken and reported.
  if (state_ != 2 && state_ != 4) {
    completed = true;
    return;
  }
  handled = true;
  state_ = 4;
  rest.erase(0, 7);
  CutWhite(rest);
  std::string status;
  CutToken(rest, status);
  if (record_.OnChange) record_.OnChange(status);
}
