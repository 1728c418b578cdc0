/*
 * Tracks, one character at a time, two ways the device is seen entering command mode: "+++" sent
 * after a quiet period, and an "AT" command line, each answered by a final result ("OK", a numeric
 * code or an error). Each switcher keeps its place in the match as ExprPointer and the time of the
 * last relevant character as LastTime. SentChar and RecvChar advance the place, PollTimer moves it
 * on when a guard time or answer wait runs out, and CanLeave reports whether an exchange is under
 * way. A completed final result line sets the data mode to 0 through CommandModeSeen, and both
 * switchers also step the data-mode peripheral's state as the exchange goes.
 */
#include "modem/switchers.h"

#include "base/timing.h"
#include "modem/data_mode.h"
#include "modem/modem.h"

namespace {

// Whether ms milliseconds have passed from since to now, with ms wrapped by MsTimeout for
// TimeoutElapsed.
bool Elapsed(std::uint32_t since, std::int32_t ms, std::uint32_t now) {
  return TimeoutElapsed(since, MsTimeout(ms), now);
}

// Moves the data-mode peripheral from one state to another, only from that state.
void StepPerif(VZelDECTModemPerif_DataMode* p, std::uint8_t from, std::uint8_t to) {
  if (p != nullptr && p->State() == from) p->SetState(to);
}

// Command mode recognised: the record goes to 0 (which resets every switcher).
void CommandModeSeen(VZelDECTModemModeSwitcher& sw, VZelDECTModemPerif_RecordDataMode& record, const char* reason) {
  if (sw.Modem != nullptr) sw.Modem->SetDataModeState(sw.DataModePerif, record, 0, reason);
  else record.SetActual(0);
}

// True when the record does not know the mode yet, or when its actual mode is a or b; b has a
// default so callers can test a single mode.
bool ModeIsUnknownOr(const VZelDECTModemPerif_RecordDataMode& record, std::int32_t a, std::int32_t b = -1000) {
  if (!record.IsKnown()) return true;
  const std::int32_t v = record.GetActual();
  return v == a || v == b;
}

// The common tail of a final answer, "OK" or a numeric code, up to its CR (state 11):
// the next state, or -1 when ch does not fit. nineTakesFour: "04" as well as "00".
std::int32_t AnswerTail(std::int32_t p, char ch, bool nineTakesFour) {
  // Example "00\r": the caller enters 7 on the first '0', then '0' gives 9 and '\r' gives 11. At 9
  // a '4' gives 10 only when nineTakesFour is set.
  switch (p) {
    case 5: return ch == 'K' ? 6 : -1;
    case 6: return ch == '\r' ? 11 : -1;
    case 7: return ch == '\r' ? 11 : ch == '0' ? 9 : -1;
    case 8: return ch == '0' ? 9 : -1;
    case 9: return ch == '\r' ? 11 : (ch == '0' || (nineTakesFour && ch == '4')) ? 10 : -1;
    case 10: return ch == '\r' ? 11 : -1;
    default: return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------- "+++" then OK

void VZelDECTModemModeSwitcher_Plus3OKrn::SetExprPointer(std::int32_t value) {
  // old is read before the base setter runs so the trace can show both values; an unchanged value
  // returns before any trace.
  const std::int32_t old = ExprPointer();
  if (old == value) return;
  VZelDECTModemModeSwitcher::SetExprPointer(value);
  if (Modem != nullptr)
    Modem->Trace(3, "Plus3OKrn.ExprPointer " + std::to_string(old) + " -> " + std::to_string(value));
}

void VZelDECTModemModeSwitcher_Plus3OKrn::Reset(std::uint32_t now) {
  SetExprPointer(0);
  // The AfterBoot quiet time that PollTimer waits for in state 0 counts from this reset.
  LastTime = now;
}

void VZelDECTModemModeSwitcher_Plus3OKrn::SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch,
                                                   std::uint32_t now) {
  // Sent characters are only watched while the mode is unknown or 1.
  if (!ModeIsUnknownOr(record, 1)) return;
  const std::int32_t p = ExprPointer();
  std::int32_t next = p;
  // ESC from any state moves to 40, left by the next received character or by a 300 ms timeout.
  if (ch == 27) {
    next = 40;
    StepPerif(DataModePerif, 6, 7);
  } else if (p == 0) {
    next = 0;
  } else if (p == 1 || p == 51 || p == 52) {
    if (ch == '+') {
      LastTime = now;
      next = 2;
    } else {
      next = p == 52 ? 50 : 0;
    }
  } else if (p == 2) {
    next = ch == '+' ? 3 : 0;
  } else if (p == 3) {
    // The third '+' starts the wait for an answer: "+++" sent from state 1 goes 2, 3, 4.
    if (ch == '+') {
      LastTime = now;
      next = 4;
      StepPerif(DataModePerif, 3, 4);
    } else {
      next = 0;
    }
  } else if (p >= 4 && p <= 39) {
    // A character sent while an answer is awaited restarts the answer match at 4 without touching
    // LastTime.
    next = 4;
  } else if (p >= 40 && p <= 49) {
    next = ch == '+' ? 0 : 40;
  } else if (p == 50) {
    next = 50;
  } else if (p >= 53) {
    // States from 53 up are reached from 22 by PollTimer; a '+' there goes to 0, anything else to
    // 50.
    next = ch == '+' ? 0 : 50;
  }
  SetExprPointer(next);
  // Every sent character that lands in 0 or 50 restarts their timers, so those waits need silence
  // on the sending side.
  if (next == 0 || next == 50) LastTime = now;
}

void VZelDECTModemModeSwitcher_Plus3OKrn::RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch,
                                                   std::uint32_t now) {
  if (!ModeIsUnknownOr(record, 1)) return;
  std::int32_t p = ExprPointer();
  // Only 4..49 read answers: below 4 no "+++" is complete, and from 50 up only timers move the
  // state.
  if (p < 4 || p >= 50) return;
  // A character that fits no transition starts the answer afresh at 4 and is looked
  // at once more as its first character.
  for (int pass = 0; pass < 2; ++pass) {
    std::int32_t next = -1;
    switch (p) {
      case 4:
        // State 4 takes the first character of an answer: 'O' for "OK", 'E' for "ERROR", '0', '4',
        // 'X' or 'x' for numeric forms; other text keeps waiting here.
        if (ch == 'O') next = 5;
        else if (ch == 'E') next = 30;
        else if (ch == '0') next = 7;
        else if (ch == '4') next = 10;
        else if (ch == 'X' || ch == 'x') next = 8;
        else next = 4;
        SetExprPointer(next);
        return;
      // Example "OK\r\n": 'O' gives 5, 'K' 6, '\r' 11, and '\n' at 11 completes the match.
      case 5: case 6: case 7: case 8: case 9: case 10: next = AnswerTail(p, ch, true); break;
      case 11:
        // At 11 any character but '\n' is ignored and the state stays 11.
        if (ch == '\n') CommandModeSeen(*this, record, "Plus3OKrn.recvChar");
        return;
      // 20 and 21 count '+' characters; at 22 a further '+' only restarts the 300 ms wait that
      // PollTimer ends by moving to 53.
      case 20: case 21: if (ch == '+') next = p + 1; break;
      case 22:
        if (ch == '+') {
          LastTime = now;
          return;
        }
        break;
      // "ERROR" goes 30, 31, 32, 33, then joins the numeric tail at 10, which needs only '\r'.
      case 30: case 31: if (ch == 'R') next = p + 1; break;
      case 32: if (ch == 'O') next = 33; break;
      case 33: if (ch == 'R') next = 10; break;
      case 40:
        // Any character received after ESC ends the ESC wait and steps the peripheral from 7 to 8.
        SetExprPointer(0);
        StepPerif(DataModePerif, 7, 8);
        return;
      default: break;
    }
    if (next >= 0) {
      SetExprPointer(next);
      return;
    }
    // The second pass tries the same character at 4, which always sets a state and returns; "OOK"
    // thus goes 5, back through 4 to 5, then 6.
    SetExprPointer(4);
    p = 4;
  }
}

void VZelDECTModemModeSwitcher_Plus3OKrn::PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                                                    VZelDECTModemTimeouts& timeouts) {
  const std::int32_t p = ExprPointer();
  if (p == 0) {
    if (Elapsed(LastTime, timeouts.AfterBoot, now)) SetExprPointer(1);
  } else if (p >= 1 && p <= 3) {
    if (Elapsed(LastTime, timeouts.AfterPlus3, now)) SetExprPointer(1);
  } else if (p == 22) {
    if (Elapsed(LastTime, 300, now)) SetExprPointer(53);
  } else if (p >= 4 && p <= 39) {
    // No final result within AfterPlus3: matching returns to 1 and the peripheral moves to 5 from
    // 1 or from 4.
    if (Elapsed(LastTime, timeouts.AfterPlus3, now)) {
      SetExprPointer(1);
      StepPerif(DataModePerif, 1, 5);
      StepPerif(DataModePerif, 4, 5);
    }
  } else if (p >= 40 && p <= 49) {
    if (Elapsed(LastTime, 300, now)) {
      SetExprPointer(0);
      StepPerif(DataModePerif, 7, 8);
    }
  } else if (p == 50) {
    // After 500 ms in 50 the state becomes 52, which accepts a new '+'.
    if (Elapsed(LastTime, 500, now)) SetExprPointer(52);
  }
}

// False only in 2, 3 and 4, from the second '+' until the first character of an answer.
bool VZelDECTModemModeSwitcher_Plus3OKrn::CanLeave() { return ExprPointer() < 2 || ExprPointer() >= 5; }

// ---------------------------------------------------------------- "AT..." then OK

void VZelDECTModemModeSwitcher_UATXrOKrn::SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch,
                                                   std::uint32_t now) {
  // Every sent character refreshes LastTime, so PollTimer's AfterCommand wait counts from the last
  // one.
  LastTime = now;
  const std::int32_t p = ExprPointer();
  const bool isA = ch == 'A' || ch == 'a';
  const bool isT = ch == 'T' || ch == 't';
  // Example "AT+X\r": 'A' gives 1 through the check below the switch, 'T' 2, '+' 3, 'X' stays 3,
  // and '\r' 4, where the answer is awaited.
  switch (p) {
    case 1: SetExprPointer(isT ? 2 : 0); break;
    case 2:
      if (ch == '\r') {
        SetExprPointer(4);
        // A bare "AT": the data-mode peripheral's "AT" went out.
        if (DataModePerif != nullptr) DataModePerif->SetState(10);
      } else {
        // After "AT" an 'A' goes to 13, where a following 'T' restarts the line as a new "AT".
        SetExprPointer(isA ? 13 : 3);
      }
      break;
    case 3:
      if (ch == '\r') SetExprPointer(4);
      break;
    case 13:
      if (ch == '\r') SetExprPointer(4);
      else if (isT) SetExprPointer(2);
      else if (!isA) SetExprPointer(3);
      break;
    default: break;
  }
  const std::int32_t q = ExprPointer();
  // An 'A' from 0, 12 or 50 opens a new line; this runs after the switch and replaces its result
  // for those states.
  if ((q == 0 || q == 12 || q == 50) && isA) SetExprPointer(1);
}

void VZelDECTModemModeSwitcher_UATXrOKrn::RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch,
                                                   std::uint32_t now) {
  LastTime = now;
  std::int32_t p = ExprPointer();
  if (!ModeIsUnknownOr(record, 0, 2) && p < 4) return;
  // Answers are read only in 4..40; states below 4 are still matching the sent line.
  if (p < 4 || p > 40) return;
  static const char kCme[] = "CME ERROR:";  // positions 30..39; 'S' also allowed at 32
  for (int pass = 0; pass < 2; ++pass) {
    std::int32_t next = -1;
    switch (p) {
      case 4:
        if (ch == 'O') next = 5;
        else if (ch == '0') next = 7;
        else if (ch == 'X' || ch == 'x') next = 8;
        else if (ch == 'E') next = 20;
        else if (ch == '+') next = 30;
        else next = 4;
        SetExprPointer(next);
        return;
      // Here state 4 has no '4' entry and 9 does not take '4', so "04" is not a final result for
      // this switcher.
      case 5: case 6: case 7: case 8: case 9: case 10: next = AnswerTail(p, ch, false); break;
      case 11:
        if (ch == '\n') {
          CommandModeSeen(*this, record, "UATXrOKrn.recvChar");
          // 12 is set after CommandModeSeen, so a reset of every switcher caused by that mode
          // change does not undo it.
          SetExprPointer(12);
        }
        return;
      // "ERROR" runs 20, 21, 22, 23 and joins the "OK" tail at 6, which then needs '\r'.
      case 20: case 21: if (ch == 'R') next = p + 1; break;
      case 22: if (ch == 'O') next = 23; break;
      case 23: if (ch == 'R') next = 6; break;
      case 40:
        if (ch == '\r') SetExprPointer(11);
        return;
      default:
        // "+CME ERROR:" and "+CMS ERROR:" are matched letter by letter against kCme; after the ':'
        // state 40 skips the error text up to '\r'.
        if (p >= 30 && p <= 39) {
          const char want = kCme[p - 30];
          if (ch == want || (p == 32 && ch == 'S')) next = p + 1;
        } else {
          return;  // states without transitions ignore received characters
        }
        break;
    }
    if (next >= 0) {
      SetExprPointer(next);
      return;
    }
    SetExprPointer(4);
    p = 4;
  }
}

void VZelDECTModemModeSwitcher_UATXrOKrn::PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                                                    VZelDECTModemTimeouts& timeouts) {
  const std::int32_t p = ExprPointer();
  // 12 returns to 0 after AfterResponse without activity, ready for the next line.
  if (p == 12 && Elapsed(LastTime, timeouts.AfterResponse, now)) {
    SetExprPointer(0);
    return;
  }
  // AfterCommand includes the extra answer time of the line in flight: a slow
  // command is not taken for a device that fell silent.
  if (p != 0 && p != 50 && Elapsed(LastTime, timeouts.AfterCommand(), now)) {
    // An unanswered line while the mode is not 1 and the peripheral is in 1 makes the mode unknown
    // and moves the peripheral to 9.
    if (record.GetActual() != 1 && DataModePerif != nullptr && DataModePerif->State() == 1) {
      record.Forget();
      DataModePerif->SetState(9);
    }
    SetExprPointer(50);
  }
}

// Only the idle states 0 and 50 allow leaving.
bool VZelDECTModemModeSwitcher_UATXrOKrn::CanLeave() { return ExprPointer() == 0 || ExprPointer() == 50; }
