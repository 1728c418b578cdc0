/*
 * Drives OBEX object fetches from a phone and follows the same exchange on the raw character
 * streams. The peripheral sends "AT*EOBEX" while any object is wanted, and reads the final result
 * codes in HandleLine. OBEXPoll then sends CONNECT, one GET per wanted object and DISCONNECT
 * according to state_, and OBEXRecv parses each answer and advances state_; Tick gives up after a
 * silent stretch. Separately, the mode switcher matches the sent command and its answer character
 * by character, then counts OBEX packets by their length fields to move the data-mode record to 3
 * and back to 0. Objects live in the record, and each finished or failed one is reported through
 * OnObjectChanged.
 */
#include "modem/obex.h"

#include <algorithm>

#include "base/timing.h"
#include "language/language.h"
#include "modem/modem.h"
#include "modem/perif_text.h"

namespace {

// Request opcodes carry the final bit 0x80; 0x90 and 0xA0 are the response codes that count as
// accepted.
constexpr unsigned char kConnect = 0x80, kDisconnect = 0x81, kGet = 0x83;
constexpr unsigned char kContinue = 0x90, kSuccess = 0xA0;
constexpr unsigned char kName = 0x01, kBody = 0x48, kEndOfBody = 0x49;
// Advertised to the phone in our CONNECT as the largest packet we take.
constexpr std::size_t kOwnMaxPacket = 128;

// Reads a char as a byte 0..255, so bytes of 0x80 and above do not sign-extend.
unsigned U(char c) { return static_cast<unsigned char>(c); }

// Big-endian 16-bit field holding only the low 16 bits of v; for example, 300 gives bytes 0x01
// 0x2C.
std::string Word(std::size_t v) {
  return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// The length field counts the 3-byte head too: an empty header set gives exactly opcode, 0x00,
// 0x03.
std::string Packet(unsigned char opcode, const std::string& headers) {
  return std::string(1, static_cast<char>(opcode)) + Word(headers.size() + 3) + headers;
}

}  // namespace

std::string OBEXGetRequest(const std::string& name, std::size_t maxPacket) {
  std::u16string wide;
  try {
    wide = VZelLanguage::StrToWide(name, -1);
  } catch (const std::exception&) {
    return {};  // not writable in UCS-2 from this code page
  }
  std::string header(1, static_cast<char>(kName));
  // Header head of 3 bytes, two bytes per UTF-16 unit and a two-byte zero; for example, "ab" gives
  // 3+4+2=9, and the whole packet is 12.
  const std::size_t len = 3 + 2 * wide.size() + 2;
  // The 3 extra bytes are the packet head; a maxPacket of 0 (not connected) rejects every name.
  if (len + 3 > maxPacket) return {};
  header += Word(len);
  for (char16_t c : wide) header += Word(c);
  header += Word(0);
  return Packet(kGet, header);
}

VZelOBEXObject* VZelModemPerifRecord_OBEX::GetObject(const std::string& name) {
  // Linear search, so the first object with that exact name is reused and no duplicates are
  // created.
  for (auto& o : objects_)
    if (o->Name == name) return o.get();
  objects_.push_back(std::make_unique<VZelOBEXObject>(name));
  return objects_.back().get();
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_OBEX::VZelModemPerif_OBEX(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_OBEX>()) {
  // Reports nothing after Shutdown or once the modem is gone.
  record_->OnObjectChanged = [this](VZelOBEXObject* o) {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && ChangedOBEX) ChangedOBEX(m, o);
  };
}

// The lambda captures this, so the record must not keep calling into a destroyed peripheral.
VZelModemPerif_OBEX::~VZelModemPerif_OBEX() { record_->OnObjectChanged = nullptr; }

void VZelModemPerif_OBEX::Shutdown() {
  shutdown_ = true;
  // Later object changes still fire OnObjectChanged but reach no handler.
  ChangedOBEX = nullptr;
}

void VZelModemPerif_OBEX::Reset(std::uint32_t now) {
  // Capability survives Reset; only ResetConnection clears it so that a new connection probes the
  // phone again.
  state_ = 0;
  record_->MaxPacketLength = -1;
  VZelModemPerif::Reset(now);
}

void VZelModemPerif_OBEX::ResetConnection(std::uint32_t now) {
  VZelModemPerif::ResetConnection(now);
  capability_ = 0;
  state_ = 0;
  SetBusy(false);
}

void VZelModemPerif_OBEX::IdentityChanged(const std::string& manufacturer, const std::string& model) {
  // An empty maker leaves capability untouched; any other maker than "ERICSSON" is never asked.
  if (!manufacturer.empty() && manufacturer != "ERICSSON") capability_ = 2;
}

void VZelModemPerif_OBEX::Poll(std::uint32_t now) {
  // Polls only while idle and not known unusable, and sends the command once if at least one
  // object is still wanted.
  if (!PerifMayPoll(*this, now) || capability_ == 2 || state_ != 0) return;
  for (int i = 0; i < record_->Count(); ++i) {
    if (!record_->Object(i)->Wanted()) continue;
    SendRaw("AT*EOBEX");
    return;
  }
}

void VZelModemPerif_OBEX::Tick(std::uint32_t now) {
  // States 2..7 expect the phone on the OBEX channel; a silent phone there must not hold the
  // channel forever.
  if (state_ < 2 || state_ > 7) return;
  if (!TimeoutElapsed(lastExchange_, kExchangeTimeoutMs, now)) return;
  // The object whose GET got no answer is marked failed first, so it is not asked for again after
  // the reset.
  if (state_ == 5 || state_ == 6) Fail(0);
  Abandon("no answer");
}

void VZelModemPerif_OBEX::ClaimCommand(std::uint32_t now, std::string& text) {
  // Only the *EOBEX command moves the peripheral to state 1 and starts the timeout clock.
  if (!CutCommandName(text, "*EOBEX")) return;
  state_ = 1;
  lastExchange_ = now;
}

void VZelModemPerif_OBEX::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  const std::int32_t code = m->LastCode();
  // Codes -1 and 2 are not final for this exchange and leave everything as it was.
  if (code == -1 || code == 2) return;
  if (code == 1) {
    // A code-1 line that this peripheral did not start is only completed here.
    if (state_ != 1) {
      completed = true;
      return;
    }
    capability_ = 1;
    state_ = 2;
    lastExchange_ = now;
    return;
  }
  if (code == 4) {
    if (state_ != 1) return;
    capability_ = 2;
    state_ = 0;
    SetLastTime(now);
    handled = true;
    return;
  }
  // The channel command answered OK alone: the phone took it but opened nothing.
  // Asked again it would answer the same at every poll: not on this connection.
  if (code == 0 && state_ == 1) capability_ = 2;
  // Any other final result: the device is on its command lines, so no exchange is
  // going on whatever state it had reached (a phone that left OBEX mode in the middle
  // of a GET). The object in flight is still wanted and asked for again.
  if (state_ >= 2) {
    // The OBEX connection is gone, so its packet length and any partial body no longer apply.
    record_->MaxPacketLength = -1;
    body_.clear();
  }
  state_ = 0;
}

void VZelModemPerif_OBEX::Send(std::uint32_t now, const std::string& packet, std::uint8_t state) {
  // The state is set before sending, so an answer arriving at once is read in the new state;
  // lastExchange_ restarts the Tick timeout.
  state_ = state;
  lastExchange_ = now;
  SendRawNoCR(packet);
}

void VZelModemPerif_OBEX::OBEXPoll(std::uint32_t now) {
  switch (state_) {
    case 1:
      // The channel opened on the CONNECT line before the line itself came round.
      capability_ = 1;
      [[fallthrough]];
    case 2: {
      std::string connect;
      // CONNECT fields: version, flags, then our maximum packet length, giving a 7-byte packet 80
      // 00 07 10 00 00 80.
      connect += static_cast<char>(0x10);  // OBEX 1.0
      connect += static_cast<char>(0x00);
      connect += Word(kOwnMaxPacket);
      Send(now, Packet(kConnect, connect), 3);
      return;
    }
    case 4:
      // Takes the first wanted object in record order; objects that failed or were fetched are
      // skipped.
      for (int i = 0; i < record_->Count(); ++i) {
        VZelOBEXObject* o = record_->Object(i);
        if (!o->Wanted()) continue;
        name_ = o->Name;
        body_.clear();
        // A request may be as long as the phone said it takes.
        const std::string get =
            OBEXGetRequest(name_, static_cast<std::size_t>(std::max<std::int32_t>(record_->MaxPacketLength, 0)));
        if (get.empty()) {
          state_ = 5;
          // Fail uses name_, just set, so this object gets Error 0xFF, stops being wanted, and the
          // loop moves to the next one.
          Fail(0);
          continue;
        }
        Send(now, get, 5);
        return;
      }
      // Nothing left to fetch: close the session; state 7 awaits the phone's answer.
      Send(now, Packet(kDisconnect, ""), 7);
      return;
    case 6:
      // A GET with no headers asks the phone for the next part of the same object.
      Send(now, Packet(kGet, ""), 5);
      return;
    default:
      return;
  }
}

void VZelModemPerif_OBEX::Fail(std::uint8_t code) {
  VZelOBEXObject* o = record_->GetObject(name_);
  // Code 0 becomes 0xFF so Error is never 0 after a failure, and Wanted() turns false.
  o->Error = code == 0 ? 0xFF : code;
  body_.clear();
  state_ = 4;
  if (Modem() != nullptr) Modem()->Trace(3, "OBEX: object refused, code " + std::to_string(o->Error));
  if (record_->OnObjectChanged) record_->OnObjectChanged(o);
}

void VZelModemPerif_OBEX::Finish() {
  VZelOBEXObject* o = record_->GetObject(name_);
  // Replaces any earlier content; an empty body still counts as fetched.
  o->Content = body_;
  o->Fetched = true;
  body_.clear();
  state_ = 4;
  if (record_->OnObjectChanged) record_->OnObjectChanged(o);
}

void VZelModemPerif_OBEX::Abandon(const char* why) {
  state_ = 0;
  record_->MaxPacketLength = -1;
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  m->Trace(2, std::string("OBEX: exchange given up: ") + why);
  // The data mode is forgotten only while it says 3, so a record already moved elsewhere is left
  // alone.
  if (m->DataMode().IsKnown() && m->DataMode().GetActual() == 3) {
    m->Trace(3, "DataMode 3 -> unknown: OBEX");
    m->DataMode().Forget();
  }
}

void VZelModemPerif_OBEX::OBEXRecv(std::uint32_t now, const std::string& data) {
  VZelDECTModem* m = Modem();
  // Bytes 1-2 are the big-endian total length; the packet must match it exactly, so a split or
  // joined packet is dropped.
  const std::size_t len = data.size() >= 3 ? U(data[1]) * 256 + U(data[2]) : 0;
  if (len < 3 || len != data.size()) {
    if (m != nullptr) m->Trace(2, "OBEX: malformed packet dropped");
    return;
  }
  lastExchange_ = now;
  const unsigned code = U(data[0]);
  const bool ok = code == kContinue || code == kSuccess;
  const std::string rest = data.substr(3);
  switch (state_) {
    case 3:
      // A CONNECT answer carries version, flags and a two-byte maximum packet length, hence at
      // least 4 bytes after the head.
      if (!ok || rest.size() < 4) {
        // The phone would not connect: nothing to fetch from it.
        capability_ = 2;
        Send(now, Packet(kDisconnect, ""), 7);
        return;
      }
      // For example, rest 10 00 04 00 gives 1024, which then limits OBEXGetRequest.
      record_->MaxPacketLength = static_cast<std::int32_t>(U(rest[2]) * 256 + U(rest[3]));
      state_ = 4;
      return;
    case 5: {
      if (!ok) {
        // The phone's own code is kept, for example 0xC4 becomes Error 0xC4.
        Fail(static_cast<std::uint8_t>(code));
        return;
      }
      std::size_t i = 0;
      bool end = false;
      while (i < rest.size()) {
        const unsigned id = U(rest[i]);
        std::size_t hl;
        // The top two bits of the header id fix its size: 0 and 1 carry a two-byte length
        // including the 3-byte head, 2 is one byte of value (2 in all), and 3 is four bytes of
        // value (5 in all).
        switch (id >> 6) {
          case 0:
          case 1:
            hl = i + 2 < rest.size() ? U(rest[i + 1]) * 256 + U(rest[i + 2]) : 0;
            // A length below 3 would not advance i past its own head, so it is treated as
            // malformed.
            if (hl < 3) hl = 0;
            break;
          case 2: hl = 2; break;
          default: hl = 5; break;
        }
        if (hl == 0 || i + hl > rest.size()) {
          // A header that does not fit its packet: what the object holds is unknown.
          if (m != nullptr) m->Trace(2, "OBEX: malformed header");
          Fail(0);
          return;
        }
        if (id == kBody || id == kEndOfBody) {
          // For example, header 48 00 08 followed by 5 bytes gives hl 8 and appends 5 bytes, if
          // the total stays within kMaxBody.
          if (body_.size() + (hl - 3) > kMaxBody) {
            Fail(0);
            return;
          }
          body_.append(rest, i + 3, hl - 3);
          end = end || id == kEndOfBody;
        }
        i += hl;
      }
      // 0xA0 or an end-of-body header completes the object; otherwise state 6 makes OBEXPoll send
      // a continuation GET.
      if (code == kSuccess || end) Finish();
      else state_ = 6;  // 0x90: ask for more
      return;
    }
    case 7:
      state_ = 0;
      record_->MaxPacketLength = -1;
      // Only 0xA0 lets the switcher see the channel closed; any other answer forces the data mode
      // to be found again.
      if (code != kSuccess) Abandon("DISCONNECT refused");
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- switcher

namespace {

// ASCII-only upper-casing; other bytes pass through unchanged.
char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Watched(const VZelDECTModemPerif_RecordDataMode& r) {
  // An unknown mode is watched too, as are modes 0, 1 and 3.
  if (!r.IsKnown()) return true;
  const std::int32_t v = r.GetActual();
  return v == 0 || v == 1 || v == 3;
}

// Matches "AT", optional spaces or semicolons, "*EOBEX", any text, then CR, case-insensitively:
// "at*eobex\r" walks 0 through 8 to 9. An 'A' restarts the match at 1.
int SentNext(int p, char c) {
  const char u = Up(c);
  auto common = [&](int otherwise) {
    return u == 'A' ? 1 : (c == ' ' || c == ';') ? 2 : c == '*' ? 3 : otherwise;
  };
  switch (p) {
    case 0: return u == 'A' ? 1 : 0;
    case 1: return u == 'T' ? 2 : u == 'A' ? 1 : 0;
    case 2: return c == '*' ? 3 : u == 'A' ? 1 : (c == ' ' || c == ';') ? 2 : 0;
    case 3: return u == 'E' ? 4 : common(0);
    case 4: return u == 'O' ? 5 : common(0);
    case 5: return u == 'B' ? 6 : common(0);
    case 6: return u == 'E' ? 7 : common(0);
    case 7: return u == 'X' ? 8 : common(0);
    case 8: return c == '\r' ? 9 : common(8);
    default: return p;
  }
}

// The answer to "AT*EOBEX"; -1 enters the OBEX channel.
int RecvNext(int p, char u) {
  // Matches CONNECT CR LF to give -1, while OK, ERROR and "NO CARRIER" lines each end at 0; for
  // example, "CONNECT\r\n" walks 9, 10, 11, 12, 13, 14, 15, 16, 17 and then gives -1.
  switch (p) {
    case 9: return u == 'C' ? 10 : u == 'O' ? 18 : u == 'E' ? 21 : u == 'N' ? 27 : 9;
    case 10: return u == 'O' ? 11 : 9;
    case 11: return u == 'N' ? 12 : u == 'K' ? 19 : 9;
    case 12: return u == 'N' ? 13 : u == 'O' ? 28 : 9;
    case 13: return u == 'E' ? 14 : u == 'O' ? 28 : 9;
    case 14: return u == 'C' ? 15 : u == 'R' ? 22 : 9;
    case 15: return u == 'T' ? 16 : 9;
    case 16: return u == '\r' ? 17 : 9;
    case 17: return u == '\n' ? -1 : 9;
    case 18: return u == 'K' ? 19 : 9;
    case 19: return u == '\r' ? 20 : 9;
    case 20: return u == '\n' ? 0 : 9;
    case 21: return u == 'R' ? 22 : 9;
    case 22: return u == 'R' ? 23 : 9;
    case 23: return u == 'O' ? 24 : 9;
    case 24: return u == 'R' ? 25 : 9;
    case 25: return u == '\r' ? 26 : 9;
    case 26: return u == '\n' ? 0 : 9;
    case 27: return u == 'O' ? 28 : 9;
    case 28: return u == ' ' ? 29 : u == 'K' ? 19 : 9;
    case 29: return u == 'C' ? 30 : 29;
    case 30: return u == 'A' ? 31 : u == 'O' ? 11 : 9;
    case 31: return u == 'R' ? 32 : 9;
    case 32: return u == 'R' ? 33 : 9;
    case 33: return u == 'I' ? 34 : 9;
    case 34: return u == 'E' ? 35 : 9;
    case 35: return u == 'R' ? 36 : 9;
    case 36: return u == '\r' ? 37 : u == 'R' ? 23 : 9;
    case 37: return u == '\n' ? 0 : 9;
    default: return p;
  }
}

}  // namespace

void VZelModemModeSwitcher_ATEOBEX::Reset(std::uint32_t now) {
  SetExprPointer(0);
  remaining_ = length_ = 0;
}

void VZelModemModeSwitcher_ATEOBEX::Change(VZelDECTModemPerif_RecordDataMode& record, std::int32_t mode) {
  if (Modem != nullptr) Modem->SetDataModeState(DataModePerif, record, mode, "ATEOBEX.recvChar");
  else record.SetActual(mode);
}

void VZelModemModeSwitcher_ATEOBEX::SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) {
  if (!Watched(record)) return;
  const int p = ExprPointer();
  // Sent command text; LastTime moves only when the match progresses.
  if (p <= 8) {
    const int n = SentNext(p, ch);
    if (n != p) LastTime = now;
    SetExprPointer(n);
    return;
  }
  // Pointers 50..56 follow our packets on the OBEX channel; the leading opcode byte chooses the
  // DISCONNECT track 51..53 or the other-packet track 54..56.
  if (p < 50 || p > 56) return;
  LastTime = now;
  const unsigned b = U(ch);
  if (p == 50) SetExprPointer(b == kDisconnect ? 51 : 54);
  else if (p <= 53 && PassPacketByte(p, 50, b)) SetExprPointer(60);  // the answer to the DISCONNECT next
  else if (p >= 54 && PassPacketByte(p, 53, b)) SetExprPointer(50);
}

// For example, length bytes 00 07 leave 4 bytes to pass, and the fourth returns true; a length of
// 3 returns true at once on its second length byte.
bool VZelModemModeSwitcher_ATEOBEX::PassPacketByte(int p, int base, unsigned b) {
  if (p == base + 1) {
    length_ = static_cast<std::int32_t>(b) << 8;
    SetExprPointer(p + 1);
    return false;
  }
  if (p == base + 2) {
    // A length below the 3-byte head is malformed: the packet ends here.
    remaining_ = std::max<std::int32_t>(0, (length_ | static_cast<std::int32_t>(b)) - 3);
    if (remaining_ == 0) return true;
    SetExprPointer(p + 1);
    return false;
  }
  return --remaining_ <= 0;
}

void VZelModemModeSwitcher_ATEOBEX::RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) {
  if (!Watched(record)) return;
  const int p = ExprPointer();
  if (p >= 9 && p <= 37) {
    const char u = Up(ch);
    int n = RecvNext(p, u);
    // A mismatch in mid-word rereads the same character from state 9, so "CCONNECT" still matches.
    if (n == 9 && p != 9) n = RecvNext(9, u);  // the character may begin a new word
    if (n == -1) {
      Change(record, 3);
      SetExprPointer(50);  // after the reset the change made
      LastTime = now;
      return;
    }
    SetExprPointer(n);
    return;
  }
  // Pointers 60..66 follow the phone's answer to our DISCONNECT: 0xA0 leads to mode 0 at its last
  // byte, while any other answer goes back to following our packets at 50.
  if (p < 60 || p > 66) return;
  LastTime = now;
  const unsigned b = U(ch);
  if (p == 60) SetExprPointer(b == kSuccess ? 61 : 64);
  else if (p <= 63 && PassPacketByte(p, 60, b)) Change(record, 0);  // DISCONNECT acknowledged
  else if (p >= 64 && PassPacketByte(p, 63, b)) SetExprPointer(50);
}
