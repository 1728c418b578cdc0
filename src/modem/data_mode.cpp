/*
 * Keeps the DataMode record matching the mode the peripherals need. Tick works out the next escape
 * step from state_ and the switchers, and AnyPoll acts on it. AnyPoll sends "ATO" when data is
 * wanted; otherwise it sends "+++", NUL ESC or "AT", or moves on to the next serial setting.
 * ClaimCommand and HandleLine confirm an "ATO" by its OK. SetState holds busy level 'D' for as
 * long as the state is 1, so that level is begun and ended in pairs.
 */
#include "modem/data_mode.h"

#include "base/scan.h"
#include "base/timing.h"
#include "modem/modem.h"
#include "serial/comm_channel.h"

namespace {
}  // namespace

VZelDECTModemPerif_DataMode::VZelDECTModemPerif_DataMode(VZelDECTModem* modem,
                                                         VZelDECTModemPerif_RecordDataMode* record)
    : VZelDECTModemPerif(modem), Record(record) {
  // DataModeChanged runs on every change, even after Shutdown; only the public Changed_DataMode
  // event is suppressed then.
  Record->OnChange = [this](VZelRecordIRO*, std::int32_t value) {
    VZelDECTModem* m = Modem();
    if (m == nullptr) return;
    m->DataModeChanged(this, value);
    if (!shutdown_ && m->Changed_DataMode) m->Changed_DataMode(this, value);
  };
}

void VZelDECTModemPerif_DataMode::SetState(std::uint8_t s) {
  if (s == state_) return;
  const std::uint8_t old = state_;
  state_ = s;
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  // The early return for an unchanged state keeps BeginBusy and EndBusy balanced.
  if (s == 1) m->BeginBusy('D');
  else if (old == 1) m->EndBusy('D');
}

void VZelDECTModemPerif_DataMode::Assign(const VZelDECTModemPerif* source) {
  VZelDECTModemPerif::Assign(source);
  if (auto* src = dynamic_cast<const VZelDECTModemPerif_DataMode*>(source)) Record->Assign(*src->Record);
}

void VZelDECTModemPerif_DataMode::Reset(std::uint32_t now) {
  VZelDECTModemPerif::Reset(now);
  Record->Forget();
  // The port search starts from the last configuration, and wraps from there when looking for the
  // current setting.
  ConfigIndex = static_cast<std::int32_t>(Record->CommConfigs.size()) - 1;
  ConfigAttempts = 0;
}

void VZelDECTModemPerif_DataMode::ResetConnection(std::uint32_t now) {
  VZelDECTModemPerif::ResetConnection(now);
  SetState(0);
  // An "ATO" left without an answer: a later OK answers another command.
  ATOClaimed = false;
}

void VZelDECTModemPerif_DataMode::ClaimCommand(std::uint32_t now, std::string& text) {
  // Every claimed command overwrites the flag, so only the command sent last counts as an
  // unanswered "ATO".
  ATOClaimed = !text.empty() && text[0] == 'O';
  TimeStamp = now;
}

void VZelDECTModemPerif_DataMode::HandleLine(std::uint32_t now, const std::string& line, bool& completed,
                                             bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  if (m->LastCode() == 0 && ATOClaimed) {
    // Confirmed: a later OK (say to the "AT" after an escape) must not count again.
    ATOClaimed = false;
    ATOAttempts = 0;
    Record->SetActual(1);
  }
}

void VZelDECTModemPerif_DataMode::GetHint(std::string& text) {
  Translate(Modem(), "HintDataMode", "Data mode", text);
}

bool VZelDECTModemPerif_DataMode::IsReadyToGo() {
  if (!Record->IsKnown()) return false;
  return !Record->WantedValid() || Record->GetActual() == Record->WantedValue();
}

bool VZelDECTModemPerif_DataMode::IsWaiting() {
  if (!Record->IsKnown()) return true;
  VZelDECTModem* m = Modem();
  if (m == nullptr) return false;
  for (int i = 0; i < m->SwitcherCount(); ++i)
    if (!m->Switcher(i)->CanLeave()) return true;
  return false;
}

void VZelDECTModemPerif_DataMode::Tick(std::uint32_t now) {
  std::uint8_t v;
  // Guard time over (5) advances to NUL ESC due (6); a pending step (2-4, 6-9) is kept; any other
  // state (0, 1, 10) falls back to idle.
  switch (state_) {
    case 5: v = 6; break;
    case 2: case 3: case 4: case 6: case 7: case 8: case 9: v = state_; break;
    default: v = 0; break;
  }
  // An unknown mode always restarts the escape. For example, idle with the record unknown gives 2,
  // and a Plus3OKrn switcher at ExprPointer 1 turns that into 3.
  if ((state_ == 0 || state_ == 2) && !Record->IsKnown()) v = 2;
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  for (int i = 0; i < m->SwitcherCount(); ++i) {
    VZelDECTModemModeSwitcher* sw = m->Switcher(i);
    if (dynamic_cast<VZelDECTModemModeSwitcher_Plus3OKrn*>(sw) != nullptr) {
      if (sw->ExprPointer() == 1 && v == 2) v = 3;
      if (sw->ExprPointer() == 4 && v == 3) v = 4;
    }
    // The first switcher that is mid-exchange pins state 1, and the switchers after it are not
    // looked at.
    if (!sw->CanLeave()) {
      SetState(1);
      return;
    }
  }
  SetState(v);
}

void VZelDECTModemPerif_DataMode::AnyPoll(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  if (!Elapsed(MsTimeout(m->Timeouts().AfterCommand()), now)) return;
  // The "+++" guard time only holds back polling while the mode is not known to be command mode.
  if (!Elapsed(MsTimeout(m->Timeouts().AfterPlus3), now) && Record->GetActual() != 0) return;

  bool notReady = false, wantsData = false;
  for (int i = 0; i < m->PerifCount(); ++i) m->Perif(i)->MarkNotReady(notReady, wantsData);

  const bool known = Record->IsKnown();
  const std::int32_t actual = Record->GetActual();
  bool wanted;
  // If exactly one peripheral flag is set, it decides. With both or neither set (and nothing
  // wanted), the current mode is kept. Only otherwise does the wanted value decide.
  if (!known) wanted = false;
  else if (notReady != wantsData) wanted = wantsData;
  else if (notReady && wantsData) wanted = actual == 1;
  else if (!Record->WantedValid()) wanted = actual == 1;
  else wanted = Record->WantedValue() == 1;

  // Nothing to do: command mode that is not wanted, or a non-zero mode that is.
  if (known && ((actual == 0) == !wanted)) return;

  if (wanted) {
    if (m->Present().Ready) {
      if (ATOClaimed) {
        ++ATOAttempts;
        // Attempts 1 to 3 resend "ATO"; the fourth increment gives up.
        if (ATOAttempts < 4) {
          SendRaw("ATO");
          TimeStamp = now;
        } else {
          // Four unconfirmed "ATO": forget the mode, so the escape sequence starts
          // again, and count afresh for the next round.
          ATOAttempts = 0;
          ATOClaimed = false;
          Record->Forget();
          m->Trace(0, std::string());
        }
      } else {
        SendRaw("ATO");
        ATOAttempts = 0;
      }
    }
    return;
  }

  // States not listed here advance only through Tick.
  switch (state_) {
    case 0: SetState(2); return;
    case 3: SendRawNoCR("+++"); return;
    // The length argument keeps the leading NUL, which the plain C-string constructor would drop.
    case 6: SendRawNoCR(std::string("\0\x1b", 2)); return;
    case 8: SendRaw("AT"); return;
    case 9: SearchPortSetting(now); break;
    default: return;
  }
  // Only reached after a port-search step; the switchers start over on the new setting.
  for (int i = 0; i < m->SwitcherCount(); ++i) m->Switcher(i)->Reset(now);
  SetState(0);
}

bool CommConfigMatches(const std::string& line, const std::string& current) {
  std::string l = line, c = current;
  // Seven fields in the channel's configuration string; a few spare for safety.
  for (int field = 0; field < 16 && !l.empty(); ++field) {
    std::string want, have;
    CutToken(l, want);
    CutToken(c, have);
    if (want.empty() || want == "*") continue;
    if (want != have) return false;
  }
  return true;
}

void VZelDECTModemPerif_DataMode::SearchPortSetting(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  VZelCommunicationComponent* handler = m->ComHandler();
  if (handler == nullptr) return;
  if (ConfigIndex < 0) ConfigIndex = 0;
  const std::string current = handler->GetConfigAsString();
  auto& configs = Record->CommConfigs;
  std::int32_t i;
  const auto count0 = static_cast<std::int32_t>(configs.size());
  // If ConfigIndex is past the list (an empty list included), the current setting becomes entry 0.
  // Otherwise the search starts at ConfigIndex, and with no match i stays there.
  if (count0 > ConfigIndex) {
    i = ConfigIndex;
    for (std::int32_t k = 0; k < count0; ++k) {
      const std::int32_t j = (ConfigIndex + k) % count0;
      if (CommConfigMatches(configs[static_cast<std::size_t>(j)], current)) {
        i = j;
        break;
      }
    }
  } else {
    configs.insert(configs.begin(), current);
    i = 0;
  }
  ++ConfigAttempts;
  // Each setting gets two search calls before the next one is applied.
  if (ConfigAttempts < 2) return;
  ConfigAttempts = 0;
  const auto count = static_cast<std::int32_t>(configs.size());
  ConfigIndex = (i + 1) % count;
  // With one entry the index wraps onto itself, so the channel is not reconfigured.
  if (ConfigIndex != i) {
    handler->SetConfigAsString(configs[static_cast<std::size_t>(ConfigIndex)]);
    if (!handler->IsOpen()) handler->Open();
  }
  // With 3 settings and i == 2, the index wraps to 0 and the device is marked absent.
  if (i == count - 1) {
    // Every setting was tried: the device is taken as absent.
    if (!m->Present().SetActual(false) && m->Changed_Present) m->Changed_Present(m, TristateFalse);
    if (Record->Bypass()) SetState(0);
  }
}
