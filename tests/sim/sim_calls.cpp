// The simulated phone's calls: voice calls dialled with "ATD<number>;", answered
// with ATA, ended with ATH or AT+CHUP, listed with +CLCC; an incoming call rings
// (RING, or +CRING with +CRC=1) and names its caller with +CLIP when enabled; a
// remote hang-up says NO CARRIER. "ATD<number>" without ';' is a data call that
// answers CONNECT and enters data mode. +CHLD releases (1, 1x), swaps or picks (2,
// 2x), joins (3) and transfers (4). A SIEMENS lists the calls with ^SCNI too, an
// ERICSSON reports every change with *ECAV once *ECAM=1 asks for it.
#include "sim/sim_args.h"
#include "sim/sim_engine.h"

namespace sim {

using args::Quoted;
using args::ToInt;

// Clears the call list, the +CRC, +CLIP and *ECAM switches and any half-received OBEX bytes, and
// puts the phonebook store back to "SM"; Reset runs this after resetting its own fields.
void Engine::ResetPhone() {
  calls_.clear();
  crc_ = clip_ = ecam_ = 0;
  obexIn_.clear();
  obexBody_.clear();
  cpbs_ = "SM";
}

// Offers the command to each feature handler in turn and returns the first answer given; nullopt
// lets ExecuteExtended go on to the SMS commands and then to ERROR.
std::optional<Engine::Result> Engine::PhoneCommand(const std::string& name, const std::string& rest) {
  if (auto r = VendorCallCommand(name, rest)) return r;
  if (auto r = CallCommand(name, rest)) return r;
  if (auto r = PhonebookCommand(name, rest)) return r;
  if (auto r = LockCommand(name, rest)) return r;
  // *EOBEX exists only when the profile lists it in extra, which MakeProfile does for ERICSSON;
  // "=?" answers OK, any argument ERROR, and the bare command answers CONNECT and hands later
  // bytes to FeedObex.
  if (name == "*EOBEX" && settings_.profile.extra.count(name)) {
    if (rest == "=?") return Result{};
    if (!rest.empty()) return Result{{}, Fin::Error};
    state_ = State::Obex;
    obexIn_.clear();
    obexBody_.clear();
    return Result{{}, Fin::Text, 0, "CONNECT"};
  }
  return std::nullopt;
}

// The pointer points into calls_, so any push_back or erase on calls_ invalidates it; the timer
// callbacks in DialCmd look the call up again by id for this reason.
SimCall* Engine::FindCall(int id) {
  for (auto& c : calls_)
    if (c.id == id) return &c;
  return nullptr;
}

namespace {

// Picks the lowest positive id not in use: with calls 1 and 3 present the next call gets 2.
int FreeCallId(const std::vector<SimCall>& calls) {
  for (int id = 1;; ++id) {
    bool used = false;
    for (const auto& c : calls) used = used || c.id == id;
    if (!used) return id;
  }
}

// Matches strings such as "*#06#" or "#21#": first character '*' or '#', last character '#'.
bool IsServiceCode(const std::string& n) { return !n.empty() && (n.front() == '*' || n.front() == '#') && n.back() == '#'; }

}  // namespace

Engine::Result Engine::DialCmd(const std::string& arg) {
  if (auto e = SimNotReady(false)) return *e;
  std::string number = arg;
  // A trailing ';' marks a voice call: "ATD123;" arrives as "123;" and dials voice number "123".
  const bool voice = !number.empty() && number.back() == ';';
  if (voice) number.pop_back();
  // Drops the tone or pulse selector, so "DT123;" dials "123".
  if (!number.empty() && (number[0] == 'T' || number[0] == 'P')) number.erase(0, 1);
  if (IsServiceCode(number)) return Result{};  // a service code: done, no call
  // Strips a *31# or #31# caller-ID prefix, so "*31#123" dials "123"; a bare "*31#" already
  // returned above as a service code.
  if (number.rfind("*31#", 0) == 0 || number.rfind("#31#", 0) == 0) number.erase(0, 4);
  if (number.empty()) return Result{{}, Fin::Error};
  SimCall call;
  call.id = FreeCallId(calls_);
  call.dir = 0;
  call.number = number;
  // A data call is active at once (stat 0), enters data mode and answers CONNECT with connectBaud
  // after connectMs; it sends no *ECAV here.
  if (!voice) {
    call.mode = 1;
    call.stat = 0;
    calls_.push_back(call);
    callActive_ = true;
    state_ = State::Data;
    lastDataByte_ = clock_();
    return Result{{}, Fin::Text, 0, "CONNECT " + std::to_string(settings_.connectBaud), settings_.connectMs};
  }
  // A voice call starts dialling (stat 2); the copy taken before the push lets CallEvents report
  // it.
  call.stat = 2;
  const auto before = calls_;
  calls_.push_back(call);
  CallEvents(before);
  const int id = call.id;
  // After alertMs the call turns alerting (3), or with remoteBusy is removed and BUSY follows; the
  // lookup by id and the stat check skip a call that ended or changed in the meantime.
  After(settings_.alertMs, [this, id] {
    SimCall* c = FindCall(id);
    if (c == nullptr || c->stat != 2) return;
    const auto before = calls_;
    if (settings_.remoteBusy) {
      // Subtracting calls_.data() turns the pointer into the index erase needs.
      calls_.erase(calls_.begin() + (c - calls_.data()));
      CallEvents(before);
      Unsolicited(Line("BUSY"));
      return;
    }
    c->stat = 3;
    CallEvents(before);
    // A negative remoteAnswerMs leaves the call alerting until RemoteAnswer or a hang-up.
    if (settings_.remoteAnswerMs >= 0)
      After(settings_.remoteAnswerMs, [this, id] {
        if (SimCall* d = FindCall(id); d != nullptr && d->stat == 3) {
          const auto before = calls_;
          d->stat = 0;
          CallEvents(before);
        }
      });
  });
  return Result{};
}

// Takes the first incoming call that rings or waits (stat 4 or 5): a voice call becomes active
// with OK, while a data call leaves the loop for the CONNECT path below.
Engine::Result Engine::AnswerCmd() {
  const auto before = calls_;
  for (auto& c : calls_) {
    if (c.dir != 1 || (c.stat != 4 && c.stat != 5)) continue;
    if (c.mode == 1) break;  // a data call: connects below
    c.stat = 0;
    ringing_ = false;
    CallEvents(before);
    return Result{};
  }
  // ringing_ is set only by IncomingCall for data calls and by Ring; without it ATA answers NO
  // CARRIER.
  if (!ringing_) return Result{{}, Fin::Text, 0, "NO CARRIER"};
  ringing_ = false;
  callActive_ = true;
  // Every incoming data call becomes active here without *ECAV lines, since CallEvents is not
  // called on this path.
  for (auto& c : calls_)
    if (c.dir == 1 && c.mode == 1) c.stat = 0;
  state_ = State::Data;
  lastDataByte_ = clock_();
  return Result{{}, Fin::Text, 0, "CONNECT " + std::to_string(settings_.connectBaud), settings_.connectMs};
}

// Ends every call, reports each as gone, and answers OK even when there was no call.
Engine::Result Engine::HangUpCmd() {
  const auto before = calls_;
  calls_.clear();
  CallEvents(before);
  callActive_ = false;
  ringing_ = false;
  return Result{};
}

std::optional<Engine::Result> Engine::CallCommand(const std::string& name, const std::string& rest) {
  // "=?" is test, "?" query, empty exec, and "=<n>" set, with hasV true only when <n> is all
  // digits; "=" alone is set with hasV false.
  const bool test = rest == "=?", query = rest == "?", exec = rest.empty();
  const bool set = !test && !rest.empty() && rest[0] == '=';
  int v = -1;
  const bool hasV = set && ToInt(rest.substr(1), v);
  Result ok, err{{}, Fin::Error};
  auto info = [](std::string line) {
    Result r;
    r.lines.push_back(std::move(line));
    return r;
  };
  if (name == "+CPAS") {
    if (test) return info("+CPAS: (0-5)");
    if (!exec) return err;
    int s = 0;
    // The last call in the list decides: 3 when it is an incoming ringing call, 4 otherwise; with
    // no calls the answer is 0.
    for (const auto& c : calls_) s = c.dir == 1 && c.stat == 4 ? 3 : 4;
    return info("+CPAS: " + std::to_string(s));
  }
  if (name == "+CHUP") return exec ? HangUpCmd() : test ? ok : err;
  if (name == "+CLCC") {
    if (settings_.clccUnsupported) return err;
    if (test) return ok;
    if (!exec) return err;
    Result r;
    // One line per call: id, dir, stat, mode, multiparty 0, quoted number, and type 145 for a
    // number starting with '+' or 129 otherwise, e.g. +CLCC: 1,0,2,0,0,"+4201",145.
    for (const auto& c : calls_)
      r.lines.push_back("+CLCC: " + std::to_string(c.id) + "," + std::to_string(c.dir) + "," + std::to_string(c.stat) +
                        "," + std::to_string(c.mode) + ",0," + Quoted(c.number) + "," +
                        (c.number.rfind('+', 0) == 0 ? "145" : "129"));
    return r;
  }
  if (name == "+CRC" || name == "+CLIP") {
    int& value = name == "+CRC" ? crc_ : clip_;
    if (test) return info(name + ": (0,1)");
    // The +CLIP query adds ",1" after the switch; +CRC shows only its own value.
    if (query) return info(name + ": " + std::to_string(value) + (name == "+CLIP" ? ",1" : ""));
    if (!hasV || v > 1) return err;
    value = v;
    return ok;
  }
  if (name == "+CHLD") {
    if (test) return info("+CHLD: (0,1,1x,2,2x,3,4)");
    if (!hasV) return err;
    // The snapshot taken before HoldCommand lets every change it makes, removed calls included,
    // come out as *ECAV.
    const auto before = calls_;
    Result r = HoldCommand(v);
    CallEvents(before);
    return r;
  }
  return std::nullopt;
}

// Codes 11..17 and 21..27 carry a call id in the last digit, so "1x" and "2x" reach ids 1 to 7
// only; refusals are +CME 3 and an unknown code +CME 4.
Engine::Result Engine::HoldCommand(int v) {
  Result ok, notAllowed{{}, Fin::Cme, 3};
  // 1x releases call x whatever its state; an id not in the list is refused.
  if (v >= 11 && v <= 17) {
    SimCall* c = FindCall(v - 10);
    if (c == nullptr) return notAllowed;
    calls_.erase(calls_.begin() + (c - calls_.data()));
    return ok;
  }
  // 2x makes x the only active call: x must be active, held or waiting, and other active calls go
  // on hold; with call 1 active and 2 held, AT+CHLD=22 leaves 1 held and 2 active.
  if (v >= 21 && v <= 27) {
    SimCall* x = FindCall(v - 20);
    if (x == nullptr || (x->stat != 0 && x->stat != 1 && x->stat != 5)) return notAllowed;
    for (auto& c : calls_) c.stat = &c == x ? 0 : c.stat == 0 ? 1 : c.stat;
    return ok;
  }
  // 1 ends the active calls and then activates every held or waiting one; 0 ends the held and
  // waiting calls and keeps the rest.
  if (v == 1 || v == 0) {
    std::vector<SimCall> kept;
    for (const auto& c : calls_)
      if (v == 1 ? c.stat != 0 : (c.stat != 1 && c.stat != 5)) kept.push_back(c);
    calls_ = kept;
    if (v == 1)
      for (auto& c : calls_)
        if (c.stat == 1 || c.stat == 5) c.stat = 0;
    return ok;
  }
  if (v == 2) {
    // Swap: active calls go on hold and held or waiting ones become active; dialling, alerting and
    // ringing calls keep their state.
    for (auto& c : calls_) c.stat = c.stat == 0 ? 1 : (c.stat == 1 || c.stat == 5) ? 0 : c.stat;
    return ok;
  }
  int active = 0, held = 0;
  for (const auto& c : calls_) {
    if (c.stat == 0) ++active;
    if (c.stat == 1) ++held;
  }
  if (v == 3) {  // the held calls join the conversation
    if (held == 0 || active == 0) return notAllowed;
    for (auto& c : calls_)
      if (c.stat == 1) c.stat = 0;
    return ok;
  }
  if (v == 4) {  // the two parties are connected to each other; the phone leaves
    // Transfer needs exactly one active and one held call; both leave the list while calls in
    // other states stay.
    if (active != 1 || held != 1) return notAllowed;
    std::vector<SimCall> kept;
    for (const auto& c : calls_)
      if (c.stat != 0 && c.stat != 1) kept.push_back(c);
    calls_ = kept;
    return ok;
  }
  return Result{{}, Fin::Cme, 4};
}

std::optional<Engine::Result> Engine::VendorCallCommand(const std::string& name, const std::string& rest) {
  const std::string& maker = settings_.profile.manufacturer;
  if (name == "^SCNI" && maker == "SIEMENS") {
    if (rest == "=?") return Result{};
    if (!rest.empty()) return Result{{}, Fin::Error};
    // Call status: 0 held, 1 active, 2 waiting.
    Result r;
    for (const auto& c : calls_)
      r.lines.push_back("^SCNI: " + std::to_string(c.id) + "," + (c.stat == 1 ? "0" : c.stat == 5 ? "2" : "1") + "," +
                        Quoted(c.number) + "," + (c.number.rfind('+', 0) == 0 ? "145" : "129"));
    return r;
  }
  if (name == "*ECAM" && maker == "ERICSSON") {
    Result r;
    int v = -1;
    if (rest == "=?") r.lines.push_back("*ECAM: (0,1)");
    else if (rest == "?") r.lines.push_back("*ECAM: " + std::to_string(ecam_));
    else if (rest.size() > 1 && rest[0] == '=' && ToInt(rest.substr(1), v) && v <= 1) ecam_ = v;
    else return Result{{}, Fin::Error};
    return r;
  }
  return std::nullopt;
}

// Compares the list with a snapshot taken before a change: calls now missing get an idle line, new
// calls or calls whose stat changed get their new status; nothing is sent unless *ECAM=1.
void Engine::CallEvents(const std::vector<SimCall>& before) {
  if (ecam_ != 1) return;
  // *ECAV: id, status (0 idle, 1 calling, 2 alerting, 3 active, 4 held, 5 incoming,
  // 6 waiting), type (0 voice, 1 data); a call being dialled names its number, an
  // ended one its exit cause.
  static const char* const kStatus[] = {"3", "4", "1", "2", "5", "6"};
  for (const auto& b : before) {
    bool gone = true;
    for (const auto& c : calls_) gone = gone && c.id != b.id;
    if (gone) Unsolicited(Line("*ECAV: " + std::to_string(b.id) + ",0," + std::to_string(b.mode) + ",8,16"));
  }
  for (const auto& c : calls_) {
    const SimCall* old = nullptr;
    for (const auto& b : before)
      if (b.id == c.id) old = &b;
    // Calls whose stat did not change are skipped, as is any stat outside the table.
    if ((old != nullptr && old->stat == c.stat) || c.stat < 0 || c.stat > 5) continue;
    std::string line = "*ECAV: " + std::to_string(c.id) + "," + kStatus[c.stat] + "," + std::to_string(c.mode);
    if (c.stat == 2) line += ",,," + Quoted(c.number) + "," + (c.number.rfind('+', 0) == 0 ? "145" : "129");
    Unsolicited(Line(line));
  }
}

// A call arriving while another is active waits (stat 5), otherwise it rings (stat 4); only a data
// call sets ringing_, which the CONNECT path of ATA needs.
void Engine::IncomingCall(std::string_view number, bool voice) {
  SimCall call;
  call.id = FreeCallId(calls_);
  call.dir = 1;
  call.mode = voice ? 0 : 1;
  call.number = std::string(number);
  bool busy = false;
  for (const auto& c : calls_) busy = busy || c.stat == 0;
  call.stat = busy ? 5 : 4;
  const auto before = calls_;
  calls_.push_back(call);
  CallEvents(before);
  if (!voice) ringing_ = true;
  // With +CRC=1 the ring names the call type; Unsolicited holds these lines back while in data or
  // OBEX mode.
  Unsolicited(Line(crc_ ? (voice ? "+CRING: VOICE" : "+CRING: ASYNC") : "RING"));
  if (clip_ && !number.empty())
    Unsolicited(Line("+CLIP: " + Quoted(number) + "," + (number.front() == '+' ? "145" : "129")));
}

// The far end picks up: each outgoing call still dialling or alerting becomes active.
void Engine::RemoteAnswer() {
  const auto before = calls_;
  for (auto& c : calls_)
    if (c.dir == 0 && (c.stat == 2 || c.stat == 3)) c.stat = 0;
  CallEvents(before);
}

// When a data call was in data mode, NO CARRIER is a final result that ends data mode and releases
// held unsolicited lines; otherwise a voice call or a data call in online command state gets an
// unsolicited NO CARRIER, and no call at all gets nothing.
void Engine::RemoteHangUp() {
  const bool hadVoice = [&] {
    for (const auto& c : calls_)
      if (c.mode == 0) return true;
    return false;
  }();
  const auto before = calls_;
  calls_.clear();
  CallEvents(before);
  ringing_ = false;
  const bool hadData = callActive_;
  callActive_ = false;
  if (hadData && state_ == State::Data) {
    state_ = State::Idle;
    Emit(Frame(Result{{}, Fin::Text, 0, "NO CARRIER"}));
    for (auto& u : heldUnsolicited_) Emit(u);
    heldUnsolicited_.clear();
    return;
  }
  if (hadVoice || hadData) Unsolicited(Line("NO CARRIER"));
}

}  // namespace sim
