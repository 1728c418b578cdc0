/*
 * A state machine that decides whether the device answers and publishes the result in the Present
 * record. ClaimCommand moves it into a command-out state as each command leaves. HandleLine treats
 * incoming lines as proof of life, and Tick times out commands that get no answer. Each time-out
 * costs one of four lives and restarts the connection, except a line that goes unanswered twice,
 * which ends in a synthetic ERROR. Poll tracks the port, probes with a bare "AT" in state 0, and
 * restarts the whole modem once lives run out. SetState keeps the record, Ready and busy level 'A'
 * in step.
 */
#include "modem/presence.h"

#include "base/timing.h"
#include "modem/modem.h"
#include "modem/perif_text.h"
#include "modem/sim_pin.h"
#include "serial/comm_channel.h"

namespace {

// 'S', a register number, '?': an S-register query.
bool IsSRegisterQuery(const std::string& text) {
  // Both cases of 'S' are accepted, and at least one digit must come before the '?': "S7?" passes,
  // "S?" fails. Nothing after the '?' is checked.
  if (text.size() < 3 || (text[0] != 'S' && text[0] != 's')) return false;
  std::size_t i = 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > 1 && i < text.size() && text[i] == '?';
}

// Digits followed by exactly CR LF.
bool IsNumericLine(const std::string& line) {
  // At least one digit is required: "12\r\n" passes, while "\r\n" (too short) and "12\n" fail.
  if (line.size() < 3 || line.compare(line.size() - 2, 2, "\r\n") != 0) return false;
  for (std::size_t i = 0; i + 2 < line.size(); ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// A line that sends or stores a message (its prompt may be open on the device) or
// enters a SIM code (an error there reads as a wrong code): these keep the start-over,
// and their peripherals bound how often they are tried.
bool KeepsStartOver(const std::string& text) {
  // Matching is case-insensitive and finds a name anywhere in the line, parameters included.
  const std::string up = UpperAscii(text);
  for (const char* c : {"+CMGS", "+CMGW", "+CMSS", "+CPIN", "+CPWD", "+CLCK"})
    if (up.find(c) != std::string::npos) return true;
  return false;
}

}  // namespace

// The handler is installed after the first SetState(1), so that initial change raises no
// Changed_Present.
VZelDECTModemPerif_Active::VZelDECTModemPerif_Active(VZelDECTModem* modem, VZelDECTModemPerif_RecordPresent* record)
    : VZelDECTModemPerif(modem), PresentRecord(record) {
  SetState(1);
  PresentRecord->OnChange = [this](VZelRecordB*, Tristate value) {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && m->Changed_Present) m->Changed_Present(this, value);
  };
}

// States 3 to 7 set Present true, state 0 sets it false and state 1 makes it unknown. Busy 'A'
// changes only when HoldsBusy flips: going 7→3 begins it, 3→6 leaves it held, and 6→7 ends it.
void VZelDECTModemPerif_Active::SetState(std::uint8_t s) {
  if (s == state_) return;
  state_ = s;
  if (s == 1) PresentRecord->Forget();
  else PresentRecord->SetActual(s >= 3 && s <= 7);
  PresentRecord->Ready = (s == 4 || s == 5 || s == 7);
  const bool holds = (s != 1 && s != 7);
  VZelDECTModem* m = Modem();
  if (holds != PresentRecord->HoldsBusy) {
    PresentRecord->HoldsBusy = holds;
    if (m != nullptr) {
      if (holds) m->BeginBusy('A');
      else m->EndBusy('A');
    }
  }
  if (m == nullptr) return;
  // In states 1 and 7 nothing is awaited, so the modem's current time-out is cleared before
  // CheckReadyToGo looks at the new state.
  if (s == 1 || s == 7) m->Timeouts().SetCurrentTimeout(0);
  m->CheckReadyToGo();
}

// Restores all four lives and forgets the remembered unanswered line, so the "unanswered twice"
// rule starts fresh.
void VZelDECTModemPerif_Active::Reset(std::uint32_t now) {
  VZelDECTModemPerif::Reset(now);
  PresentRecord->Forget();
  Lives = 4;
  unanswered_.clear();
}

// Clearing PortOpen makes the next Poll restamp TimeStamp when it sees the port open. A pending
// reset question is dropped.
void VZelDECTModemPerif_Active::ResetConnection(std::uint32_t now) {
  SetState(1);
  PortOpen = false;
  ResetFlagged = false;
  StateTime = now;
}

// Starts the post-answer pause, which Tick ends in state 7 after AfterResponse ms.
void VZelDECTModemPerif_Active::Answered(std::uint32_t now) {
  StateTime = now;
  SetState(6);
}

void VZelDECTModemPerif_Active::LoseLife() {
  --Lives;
  // ResetFlagged is raised only when the count reaches exactly zero.
  if (Lives == 0) {
    ResetFlagged = true;
    if (Modem() != nullptr) Modem()->Trace(2, std::string());
  }
}

void VZelDECTModemPerif_Active::Tick(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  if (state_ == 3) {
    if (TimeoutElapsed(StateTime, MsTimeout(m->Timeouts().AfterCommand()), now)) {
      const std::string line = m->LastCommandLine();
      // For example, a line that times out is stored in unanswered_, the connection restarts and a
      // life is lost. If the same line times out again after the restart, it is finished as
      // refused instead.
      if (!line.empty() && line == unanswered_ && !KeepsStartOver(line)) {
        m->Trace(1, "No answer from the modem within " + std::to_string(m->Timeouts().AfterCommand()) +
                        " ms to \"AT" + MaskSecretCodes(line) + "\" once more: taken as refused");
        // Ends the command as the device's ERROR would. It is no answer: the life is
        // lost all the same, so a device that answers nothing still starts over.
        const std::int32_t lives = Lives;
        // An ERROR line reaches HandleLine while the state is below 6, and that path resets Lives
        // to 4. Lives is saved and restored around the call so the lost life still counts.
        m->ProcessResponseLine(now, "ERROR\r\n");
        Lives = lives;
        LoseLife();
        return;
      }
      // Remembered so the next time-out of this same line is recognised above.
      unanswered_ = line;
      // Said before the reset clears the time-out of the line in flight. The command
      // may carry a SIM code: it is masked like everything else shown or logged.
      m->Trace(1, "No answer from the modem within " + std::to_string(m->Timeouts().AfterCommand()) +
                      " ms to \"AT" + MaskSecretCodes(m->LastCommandLine()) +
                      "\": the connection is started again (" + std::to_string(Lives - 1 > 0 ? Lives - 1 : 0) +
                      " of 4 lives left)");
      // SetState(7) runs after the restart and the lost life, so the test ends up idle-present
      // rather than waiting.
      m->ResetConnectionAll(now);
      LoseLife();
      SetState(7);
    }
  } else if (state_ == 6) {
    // The post-answer pause ends after AfterResponse ms counted from Answered.
    if (TimeoutElapsed(StateTime, MsTimeout(m->Timeouts().AfterResponse), now)) SetState(7);
  }
}

void VZelDECTModemPerif_Active::Poll(std::uint32_t now) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  VZelCommunicationComponent* handler = m->ComHandler();
  if (handler != nullptr && handler->IsOpen()) {
    // TimeStamp is set only on the transition to open, and again after each probe.
    if (!PortOpen) {
      PortOpen = true;
      TimeStamp = now;
    }
  } else {
    PortOpen = false;
  }

  if (ResetFlagged) {
    bool yes = m->Options().AutoRestartOnDisconnect;
    if (!yes) {
      std::string text;
      Translate(m, "DeviceReseted", "Za\xF8\xEDzen\xED bylo pravd\xECpodobn\xEC odpojeno. Za\xE8\xEDt od za\xE8\xE1tku?",
                text);
      yes = m->AskQuestion(text);
    }
    if (yes) {
      m->ResetAll(now);
      Lives = 4;
    }
    // The flag is cleared whether or not the restart was accepted. If the user declines, Lives
    // stays at 0, so later lost lives do not ask again.
    ResetFlagged = false;
  }

  switch (state_) {
    case 0:
      // The probe needs probing enabled, an open port and a known data mode. It repeats at most
      // every 1000 ms.
      if (ProbeEnabled && PortOpen && m->DataMode().IsKnown() && Elapsed(1000, now)) {
        SendRaw("AT");
        TimeStamp = now;
      }
      break;
    case 7:
      // With probing off, an idle-present test falls back to waiting, which makes Present unknown
      // again.
      if (!ProbeEnabled) SetState(1);
      break;
    default:
      break;
  }
}

// Runs as each command leaves. For example, from state 7 "S0?" moves to 5, which Tick never times
// out, while "+CSQ" moves to 3 with a fresh timer. In state 3 each further command restarts the
// timer, and from 1 a probe becomes due. States 0, 4 and 5 are left as they are.
void VZelDECTModemPerif_Active::ClaimCommand(std::uint32_t now, std::string& text) {
  switch (state_) {
    case 1:
      SetState(0);
      break;
    case 3:
      StateTime = now;
      break;
    case 6:
    case 7:
      if (IsSRegisterQuery(text)) {
        SetState(5);
      } else {
        SetState(3);
        StateTime = now;
      }
      break;
    default:
      break;
  }
}

void VZelDECTModemPerif_Active::HandleLine(std::uint32_t now, const std::string& line, bool& completed,
                                           bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  const std::int32_t code = m->LastCode();
  // An unsolicited RING proves the device alive but answers no command.
  const bool answer = code != -1 && code != 2;
  if (state_ < 6) {
    // In state 5 a digits-only line is the S-register reply.
    if (state_ == 5 && IsNumericLine(line)) {
      if (!m->NumericAnswerHandled()) m->AnsweredAll(now);
      Lives = 4;
    } else if (answer) {
      m->AnsweredAll(now);
      Lives = 4;
    }
    if (code == 9) m->CheckReadyToGo();
    // Any line received in states below 6 restores the lives, even one that is neither an answer
    // nor numeric.
    Lives = 4;
  } else if (state_ == 6) {
    // In state 6, code 9 reopens a command-out wait with a new timer.
    if (code == 9) {
      SetState(3);
      StateTime = now;
    }
  }
}

void VZelDECTModemPerif_Active::GetHint(std::string& text) { Translate(Modem(), "HintAT", "(Presence test)", text); }

// State 6 counts as both ready to go and waiting.
bool VZelDECTModemPerif_Active::IsReadyToGo() { return state_ == 4 || state_ == 5 || state_ == 6 || state_ == 7; }

bool VZelDECTModemPerif_Active::IsWaiting() { return !(state_ == 4 || state_ == 5 || state_ == 7); }

void VZelDECTModemPerif_Active::SetTimeStamp(std::uint32_t ticks) {
  VZelDECTModemPerif::SetTimeStamp(ticks);
  RateTried = true;
}

void VZelDECTModemPerif_Active::Assign(const VZelDECTModemPerif* source) {
  VZelDECTModemPerif::Assign(source);
  // Only the Present record is copied, and only from another presence test. The copy goes through
  // SetActualTristate, so OnChange may fire.
  if (auto* src = dynamic_cast<const VZelDECTModemPerif_Active*>(source)) PresentRecord->Assign(*src->PresentRecord);
}
