#include "modem/pdu_switcher.h"

#include <string_view>

#include "base/timing.h"
#include "modem/modem.h"
#include "modem/records.h"

namespace {

constexpr char kCtrlZ = 26;
constexpr char kEsc = 27;
constexpr std::size_t kMaxLine = 80;  // enough to tell an answer by its start
constexpr int kEnter = -1;
constexpr int kLeave = -2;

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ModeIs(const VZelDECTModemPerif_RecordDataMode& record, std::int32_t v) {
  return record.IsKnown() && record.GetActual() == v;
}

// The switcher acts while the mode is unknown, the command lines or the PDU channel.
bool Watched(const VZelDECTModemPerif_RecordDataMode& record) {
  return !record.IsKnown() || record.GetActual() == 0 || record.GetActual() == 2;
}

std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string r(s.substr(b, e - b));
  for (char& c : r) c = Up(c);
  return r;
}

bool Begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A "+..." line that answers the message command itself.
bool IsCommandAnswer(const std::string& up) {
  return Begins(up, "+CMGS") || Begins(up, "+CMGW") || Begins(up, "+CMSS") || Begins(up, "+CMS ERROR");
}

// A whole received line that ends the message command without a prompt.
bool EndsCommand(const std::string& line) {
  const std::string up = Trimmed(line);
  if (up == "OK" || up == "ERROR" || up == "NO CARRIER" || up == "BUSY" || up == "NO ANSWER" ||
      up == "NO DIALTONE")
    return true;
  return Begins(up, "+CME ERROR:") ||
         (IsCommandAnswer(up) && up.find(':') != std::string::npos);
}

// The received-character table; kEnter / kLeave stand for the mode changes.
int NextRecv(int p, char c) {
  switch (p) {
    case 10: return c == 'A' ? 11 : c == '+' ? 25 : c == '>' ? 23 : 10;
    case 11: return c == 'T' ? 12 : c == 'A' ? 11 : 10;
    case 12: return c == '+' ? 13 : c == 'A' ? 11 : 10;
    case 13: return c == 'C' ? 14 : c == 'A' ? 11 : 0;
    case 14: return c == 'M' ? 15 : c == 'A' ? 11 : 0;
    case 15: return c == 'S' ? 16 : c == 'G' ? 46 : c == 'A' ? 11 : 0;
    case 16: return c == 'S' ? 17 : c == 'A' ? 11 : 10;
    case 17: return c == '=' ? 18 : c == 'A' ? 11 : 10;
    case 18: return IsDigit(c) ? 19 : c == 'A' ? 11 : 10;
    case 19: return IsDigit(c) ? 19 : c == '\r' ? 20 : c == 'A' ? 11 : 10;
    case 20: return c == '\r' ? 21 : c == 'A' ? 11 : 10;
    case 21: return c == '\n' ? 22 : c == 'A' ? 11 : 10;
    case 22: return c == '>' ? 23 : c == 'A' ? 11 : 10;
    case 23: return c == ' ' ? kEnter : c == 'A' ? 11 : 10;
    case 24: return c == '+' ? 25 : 24;
    case 25: return c == 'C' ? 26 : c == '+' ? 25 : 29;
    case 26: return c == 'M' ? 27 : c == '+' ? 25 : 29;
    case 27: return c == 'G' ? 28 : c == 'S' ? 31 : c == '+' ? 25 : 24;
    case 28: return c == 'W' ? 29 : c == '+' ? 25 : 29;
    case 29: return c == ':' ? kLeave : c == '+' ? 25 : 29;
    case 31: return c == 'S' ? 29 : c == '+' ? 25 : 29;
    case 46: return c == 'W' || c == 'S' ? 17 : c == 'A' ? 11 : 0;
    default: return p;
  }
}

// States in which received characters are read: waiting for the prompt, on the PDU
// channel, and inside a "+..." line.
bool ReadsReceived(int p) { return (p >= 10 && p <= 29) || p == 31 || p == 46; }

}  // namespace

void VZelModemModeSwitcher_ATCMXS::Reset(std::uint32_t now) {
  SetExprPointer(0);
  line_.clear();
}

void VZelModemModeSwitcher_ATCMXS::Leave(VZelDECTModemPerif_RecordDataMode& record, const char* reason) {
  if (Modem != nullptr) Modem->SetDataModeState(DataModePerif, record, 0, reason);
  else record.SetActual(0);
  // A change of mode has reset every switcher; when the command lines already were
  // the mode nothing did, and waiting on would hold the engine for good.
  SetExprPointer(0);
  line_.clear();
}

void VZelModemModeSwitcher_ATCMXS::Enter(VZelDECTModemPerif_RecordDataMode& record, const char* reason) {
  if (Modem != nullptr) Modem->SetDataModeState(DataModePerif, record, 2, reason);
  else record.SetActual(2);
  SetExprPointer(24);
  line_.clear();
}

void VZelModemModeSwitcher_ATCMXS::RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) {
  if (!Watched(record)) return;
  const bool onPdu = ModeIs(record, 2);
  if (onPdu && (ch == kCtrlZ || ch == kEsc)) {
    Leave(record, "ATCMxS.recvChar");
    return;
  }
  const int p = ExprPointer();
  if (!ReadsReceived(p)) return;
  if (ch != '\n' && line_.size() < kMaxLine) line_ += ch;

  int next = NextRecv(p, Up(ch));
  if (next == kEnter) {
    Enter(record, "ATCMxS.recvChar");
    return;
  }
  // Before the prompt, "back to the PDU channel" means back to waiting for it.
  const int home = onPdu ? 24 : 10;
  if (next == 24) next = home;
  if (next == kLeave) {
    // Only the answer of the message command ends the exchange; any other "+...:"
    // line is unsolicited and read past.
    if (IsCommandAnswer(Trimmed(line_))) {
      Leave(record, "ATCMxS.recvChar");
      return;
    }
    next = home;
  }
  SetExprPointer(next);
  if (ch == '\n') {
    if (!onPdu && EndsCommand(line_)) {
      Leave(record, "ATCMxS.recvChar");
      return;
    }
    line_.clear();
  }
}

void VZelModemModeSwitcher_ATCMXS::SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t time) {
  if (!Watched(record)) return;
  const char c = Up(ch);
  const int p = ExprPointer();
  // Characters that may start or continue a command once the name went wrong.
  auto common = [c](int fallback) {
    if (c == 'A') return 1;
    if (c == ' ' || c == ';') return 2;
    if (c == '+') return 3;
    return fallback;
  };
  // On the PDU channel (24, or 25-31 while the device's own "+..." line is being read,
  // which the line may deliver in pieces around what the client sends): the PDU and
  // its Ctrl-Z or ESC leave whatever the received side is reading.
  if (p == 24 || (p >= 25 && p <= 31 && ModeIs(record, 2))) {
    LastTime = time;
    if ((ch == kCtrlZ || ch == kEsc) && ModeIs(record, 2)) Leave(record, "ATCMxS.sentChar");
    return;
  }
  int next = 0;
  switch (p) {
    case 0: next = c == 'A' ? 1 : 0; break;
    case 1: next = c == 'T' ? 2 : c == 'A' ? 1 : 0; break;
    case 2: next = c == '+' ? 3 : common(0); break;
    case 3: next = c == 'C' ? 4 : common(0); break;
    case 4: next = c == 'M' ? 5 : common(47); break;
    case 5: next = c == 'S' ? 6 : c == 'G' ? 45 : common(47); break;
    case 6: next = c == 'S' ? 7 : common(47); break;
    case 7: next = c == '=' ? 8 : common(47); break;
    case 8: next = IsDigit(c) ? 9 : common(47); break;
    case 9: next = IsDigit(c) ? 9 : c == '\r' ? 10 : common(47); break;
    case 45: next = c == 'W' || c == 'S' ? 7 : common(47); break;
    case 47: next = c == '\r' ? 0 : c == ' ' || c == ';' ? 2 : c == '+' ? 3 : 47; break;
    default: next = c == 'A' ? 1 : 0; break;
  }
  SetExprPointer(next);
  if (next == 10) line_.clear();
  LastTime = time;
}

void VZelModemModeSwitcher_ATCMXS::PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                                             VZelDECTModemTimeouts& timeouts) {
  const int p = ExprPointer();
  if ((p == 10 || p == 22) && Watched(record) && TimeoutElapsed(LastTime, kPromptTimeoutMs, now))
    Leave(record, "ATCMxS.poll_Timer");
}

bool VZelModemModeSwitcher_ATCMXS::CanLeave() {
  const int p = ExprPointer();
  return p != 10 && p != 22;
}
