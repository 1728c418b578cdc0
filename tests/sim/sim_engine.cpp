// The simulated modem's AT dialogue (see sim_engine.h): command-line framing,
// result codes, the commands of GSM 07.07/07.05 in PDU mode, the SMS stores,
// data mode and the scripted misbehaviour tests ask for.
#include "sim/sim_engine.h"

#include "sim/sim_args.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace sim {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
// A line keeps at most kMaxLine + 1 characters, so ExecuteLine can still see that it was too long
// and answer ERROR.
constexpr size_t kMaxLine = 1024;
// Hex text for a PDU of at most 200 octets; FeedPrompt stops storing beyond this and sets
// overflow, which FinishSubmit refuses.
constexpr size_t kMaxPduHex = 2 * 200;

// substr clamps to the string, so a string shorter than the prefix simply fails to match.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string UpperText(std::string_view s) { return args::Upper(s); }

// Upper-cases and drops blanks outside double quotes, as the command
// interpreter of a modem does.
std::string NormaliseLine(std::string_view s) {
  std::string out;
  bool quoted = false;
  for (char c : s) {
    // The quote toggles before the test, so quote characters are kept and text inside quotes keeps
    // its case and blanks: +cpbw=1, "ab c" becomes +CPBW=1,"ab c".
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ' ') continue;
    out += quoted ? c : Upper(c);
  }
  return out;
}

using args::Arg;
using args::ToInt;
std::vector<Arg> ParseArgs(std::string_view s) { return args::Split(s); }
std::string Quote(std::string_view s) { return args::Quoted(s); }

// Keeps the low 16 bits as four upper-case hex digits: 0x1A2B gives "1A2B", 0x12345 gives "2345".
std::string Hex4(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// Text for +CMEE=2 answers; a code not listed comes out as "unknown".
const char* CmeText(int code) {
  switch (code) {
    case 0: return "phone failure";
    case 3: return "operation not allowed";
    case 4: return "operation not supported";
    case 5: return "PH-SIM PIN required";
    case 10: return "SIM not inserted";
    case 11: return "SIM PIN required";
    case 12: return "SIM PUK required";
    case 13: return "SIM failure";
    case 14: return "SIM busy";
    case 16: return "incorrect password";
    case 17: return "SIM PIN2 required";
    case 18: return "SIM PUK2 required";
    case 20: return "memory full";
    case 21: return "invalid index";
    case 22: return "not found";
    case 24: return "text string too long";
    case 26: return "dial string too long";
    case 30: return "no network service";
    default: return "unknown";
  }
}

// NotInserted and Blocked have no name; Cpin answers those with a +CME error before ever asking
// for one.
const char* PinName(PinState s) {
  switch (s) {
    case PinState::Ready: return "READY";
    case PinState::SimPin: return "SIM PIN";
    case PinState::SimPuk: return "SIM PUK";
    case PinState::SimPin2: return "SIM PIN2";
    case PinState::SimPuk2: return "SIM PUK2";
    case PinState::PhSimPin: return "PH-SIM PIN";
    default: return "";
  }
}

// Names handled by Sms; ExecuteLine also uses this to give scripted errors the +CMS form.
bool IsSmsCommand(std::string_view name) {
  static const char* const kSms[] = {"+CMGS", "+CMGW", "+CMGL", "+CMGR", "+CMGD", "+CMSS", "+CPMS",
                                     "+CSCA", "+CNMI", "+CMGF", "+CSMS", "+CSMP", "+CNMA"};
  for (const char* n : kSms)
    if (name == n) return true;
  return false;
}

// Splits one command off the front of a normalised command line: extended
// commands run to the next ';' outside quotes, D takes the rest of the line,
// S registers and the other basic commands take their digits.
bool NextCommand(const std::string& s, size_t& pos, std::string& cmd) {
  // Needs pos < s.size(), which the loop in ExecuteLine keeps. "E0V1+CMEE=1;+CREG?" splits into
  // "E0", "V1", "+CMEE=1" and "+CREG?".
  size_t b = pos;
  char c = s[pos];
  if (c == '+' || c == '^' || c == '*' || c == '$' || c == '%' || c == '#') {
    bool quoted = false;
    while (pos < s.size() && (quoted || s[pos] != ';')) {
      if (s[pos] == '"') quoted = !quoted;
      ++pos;
    }
    cmd = s.substr(b, pos - b);
    if (pos < s.size()) ++pos;  // the ';'
    return true;
  }
  // D takes everything left, so the ';' after a voice number reaches DialCmd as part of its
  // argument.
  if (c == 'D') {
    cmd = s.substr(b);
    pos = s.size();
    return true;
  }
  auto digits = [&] {
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  };
  if (c == '&') {
    ++pos;
    // & needs a letter after it; "&" alone or "&1" fails and the line ends with ERROR.
    if (pos >= s.size() || s[pos] < 'A' || s[pos] > 'Z') return false;
    ++pos;
    digits();
  } else if (c == 'S') {
    ++pos;
    digits();
    if (pos < s.size() && s[pos] == '?') {
      ++pos;
    } else if (pos < s.size() && s[pos] == '=') {
      ++pos;
      digits();
    }
  } else if (c >= 'A' && c <= 'Z') {
    ++pos;
    digits();
  } else {
    return false;
  }
  cmd = s.substr(b, pos - b);
  return true;
}

}  // namespace

// The maker is upper-cased; an empty maker gives a generic profile with only +CCID. A SIEMENS
// model containing "M1" sends PDUs without the SMSC octets.
Profile MakeProfile(std::string_view manufacturer, std::string_view model) {
  Profile p;
  std::string maker = UpperText(manufacturer);
  if (maker.empty()) {
    p.extra = {"+CCID"};
    return p;
  }
  p.manufacturer = maker;
  p.model = std::string(model);
  if (maker == "SIEMENS") {
    p.extra = {"^SCID", "^SBC", "^SMSO"};
    p.revision = "21";
    p.smscInPdu = p.model.find("M1") == std::string::npos;
  } else if (maker == "ERICSSON") {
    p.extra = {"+CCID", "*EOBEX"};
    p.revision = "R101";
    p.swapLacCi = true;
  } else if (maker == "WAVECOM") {
    p.extra = {"+CCID", "+CXXCID"};
    p.revision = "641b09gg.Q2406B";
  } else {
    p.extra = {"+CCID"};
  }
  return p;
}

Engine::Engine(Clock clock) : clock_(std::move(clock)) {
  settings_.profile = MakeProfile("", "");
  Reset();
}

// pinTries_ and pukTries_ are kept across the reset, so a SIM whose PIN tries ran out comes back
// asking for its PUK, and Blocked when those are gone too. Runs from the constructor, from Restart
// and after +CFUN=...,1.
void Engine::Reset() {
  echo_ = settings_.echoDefault;
  verbose_ = true;
  quiet_ = false;
  cmee_ = settings_.cmeeDefault;
  state_ = State::Idle;
  line_.clear();
  silent_ = false;
  // S3 is the line terminator (13, CR), S5 the backspace (8) and S12 the escape guard time that
  // FeedData reads in units of 20 ms.
  sregs_ = {{0, 0}, {3, 13}, {4, 10}, {5, 8}, {6, 2}, {7, 50}, {8, 2}, {10, 14}, {12, 50}};
  if (!settings_.simInserted) pin_ = PinState::NotInserted;
  else if (!settings_.pinRequired) pin_ = PinState::Ready;
  else pin_ = pinTries_ > 0 ? PinState::SimPin : pukTries_ > 0 ? PinState::SimPuk : PinState::Blocked;
  cfun_ = 1;
  cregN_ = cgregN_ = 0;
  copsFormat_ = 0;
  cscs_ = "IRA";
  cbst_ = "7,0,1";
  std::fill(std::begin(cnmi_), std::end(cnmi_), 0);
  heldIndications_.clear();
  heldUnsolicited_.clear();
  for (auto& m : mem_) m = "SM";
  csms_ = 0;
  smsc_ = settings_.smsc;
  callActive_ = ringing_ = false;
  ResetPhone();
  plusCount_ = 0;
  pending_ = {};
  beforePrompt_.clear();
  timers_.clear();
  // resize keeps messages in the slots that still fit and drops the rest; a negative capacity
  // gives an empty store.
  stores_["SM"].resize(static_cast<size_t>(std::max(0, settings_.smCapacity)));
  stores_["ME"].resize(static_cast<size_t>(std::max(0, settings_.meCapacity)));
}

// ---- Bytes in -------------------------------------------------------------

void Engine::Feed(std::string_view bytes) {
  // Every byte is recorded on arrival, even while the modem is silent.
  Record(false, bytes);
  if (baud_ <= 0) {
    if (silent_) return;
    for (char c : bytes) FeedByte(c);
    return;
  }
  // On a paced line each byte reaches the modem one character time after the one
  // before it, so a long command line is heard (and echoed) a character at a time.
  const int64_t usPerByte = 10'000'000 / baud_;
  const int64_t nowUs = clock_() * 1000;
  for (char c : bytes) {
    // Each byte is complete one character time after the later of now and the previous byte's
    // completion.
    inFreeUs_ = std::max(inFreeUs_, nowUs) + usPerByte;
    in_.push_back(InByte{inFreeUs_, c});
  }
  FeedDue();
}

void Engine::FeedDue() {
  const int64_t nowUs = clock_() * 1000;
  // With pacing off the whole queue is released at once, which SetBaud(0) relies on.
  while (!in_.empty() && (baud_ <= 0 || in_.front().doneUs <= nowUs)) {
    const char c = in_.front().c;
    in_.pop_front();
    // Bytes are still taken off the queue while silent, so they are lost, not delayed.
    if (!silent_) FeedByte(c);
  }
}

void Engine::FeedByte(char c) {
  switch (state_) {
    case State::Prompt:
      FeedPrompt(c);
      return;
    case State::Data:
      FeedData(c);
      return;
    case State::Obex:
      FeedObex(c);
      return;
    case State::Idle:
      // Anything before "AT" is line noise: NUL, ESC, a stray "+++", CR LF.
      if (c == 'A' || c == 'a') {
        state_ = State::GotA;
        if (echo_) Emit(std::string(1, c));
      }
      return;
    case State::GotA:
      if (c == 'T' || c == 't') {
        state_ = State::Line;
        line_.clear();
        if (echo_) Emit(std::string(1, c));
      } else if (c == '/') {
        if (echo_) Emit(std::string(1, c));
        state_ = State::Idle;
        // "A/" reruns the previous command line at once, with no terminator needed.
        ExecuteLine(lastLine_);
      } else if (c == 'A' || c == 'a') {
        // "AAT" still starts a line: a repeated A keeps waiting for T.
        if (echo_) Emit(std::string(1, c));
      } else {
        state_ = State::Idle;
      }
      return;
    case State::Line:
      break;
  }
  // Terminator and backspace are read from S3 and S5 on every byte, so ATS3 and ATS5 take effect
  // on the next line.
  auto s3 = static_cast<char>(sregs_[3]), s5 = static_cast<char>(sregs_[5]);
  // The terminator is echoed but not stored; line_ holds only the text after "AT".
  if (c == s3) {
    if (echo_) Emit(std::string(1, c));
    state_ = State::Idle;
    std::string body = line_;
    line_.clear();
    ExecuteLine(body);
  } else if (c == '\0' || c == '\n') {
    // NUL and LF inside a command line are dropped, as the clients expect.
  } else if (c == kEsc) {
    // ESC abandons the line: no answer at all.
    state_ = State::Idle;
    line_.clear();
  } else if (c == s5) {
    if (!line_.empty()) line_.pop_back();
    if (echo_) Emit(std::string(1, c));
  } else {
    // Characters past the limit are echoed but not kept.
    if (line_.size() <= kMaxLine) line_ += c;
    if (echo_) Emit(std::string(1, c));
  }
}

// In the PDU prompt Ctrl-Z submits, ESC cancels, and CR, LF, blanks and NUL are ignored; only the
// hex itself is echoed.
void Engine::FeedPrompt(char c) {
  if (c == kCtrlZ) {
    state_ = State::Idle;
    Result r = FinishSubmit();
    Emit(Frame(r), r.delay);
    return;
  }
  if (c == kEsc) {
    state_ = State::Idle;
    pending_ = {};
    // Cancelling clears the pending message, sends nothing and answers OK.
    Emit(Frame(Result{}));
    return;
  }
  if (c == '\r' || c == '\n' || c == ' ' || c == '\0') return;
  if (pending_.hex.size() < kMaxPduHex) pending_.hex += c;
  else pending_.overflow = true;
  if (echo_) Emit(std::string(1, c));
}

// Escape: the first escape character needs a full guard time of silence before it, the next two
// must each follow within the guard time, and a timer then waits one guard time more; with S12=50
// that is 1000 ms. Every byte bumps dataGeneration_, so any byte after the third escape character
// cancels the escape.
void Engine::FeedData(char c) {
  Ms now = clock_();
  Ms guard = static_cast<Ms>(sregs_[12]) * 20;
  ++dataGeneration_;
  // A zero S2 means '+'.
  if (c == static_cast<char>(sregs_[2] ? sregs_[2] : '+')) {
    bool ok = plusCount_ == 0 ? now - lastDataByte_ >= guard : now - lastDataByte_ < guard;
    plusCount_ = ok ? plusCount_ + 1 : 0;
  } else {
    plusCount_ = 0;
  }
  lastDataByte_ = now;
  // data_ keeps every byte sent in data mode, escape characters included.
  data_ += c;
  if (plusCount_ == 3) {
    plusCount_ = 0;
    uint64_t gen = dataGeneration_;
    After(guard, [this, gen] {
      if (gen != dataGeneration_ || state_ != State::Data) return;
      state_ = State::Idle;  // online command state: the call stays up
      Emit(Frame(Result{}));
      for (auto& u : heldUnsolicited_) Emit(u);
      heldUnsolicited_.clear();
    });
  }
}

// ---- Command lines --------------------------------------------------------

void Engine::ExecuteLine(const std::string& raw) {
  // Saved before the length check, so "A/" repeats even a line that was refused.
  lastLine_ = raw;
  std::string framed;
  Ms delay = 0;
  if (raw.size() > kMaxLine) {
    Emit(Frame(Result{{}, Fin::Error}));
    return;
  }
  std::string s = NormaliseLine(raw);
  if (s.empty()) {
    // A bare "AT" answers OK unless a rule with an empty prefix scripts it.
    const Rule* rule = MatchRule("");
    Result r = rule ? ScriptedResult(rule->answer, false) : Result{};
    if (rule && rule->answer.kind == Scripted::Kind::NoAnswer) return;
    Emit(Frame(r), r.delay);
    return;
  }
  size_t pos = 0;
  // Info lines of each command build up in framed; an OK goes on to the next command, any other
  // final result sends everything gathered and stops.
  while (pos < s.size()) {
    if (s[pos] == ';') {
      ++pos;
      continue;
    }
    std::string cmd;
    Result r;
    if (!NextCommand(s, pos, cmd)) {
      r.fin = Fin::Error;
      pos = s.size();
    } else {
      bool submit = StartsWith(cmd, "+CMGS=") || StartsWith(cmd, "+CMGW=");
      const Rule* rule = MatchRule(cmd);
      std::optional<Scripted> later;
      // A scripted answer for +CMGS or +CMGW that is not marked beforePrompt answers the PDU: it
      // is held in later and moves into pending_.scripted once the prompt is issued.
      if (rule && submit && !rule->answer.beforePrompt && rule->answer.kind != Scripted::Kind::NoAnswer) {
        later = rule->answer;  // it answers the PDU, not the command
        rule = nullptr;
      }
      if (rule && rule->answer.kind == Scripted::Kind::NoAnswer) {
        Emit(framed, delay);  // what came before, then nothing
        return;
      }
      // A Delay rule does not replace the answer: its delay is added and the command runs as
      // usual.
      if (rule && rule->answer.kind != Scripted::Kind::Delay) {
        // The name before '=' or '?' decides whether a scripted error takes the +CMS form.
        r = ScriptedResult(rule->answer, IsSmsCommand(cmd.substr(0, cmd.find_first_of("=?"))));
      } else {
        if (rule) delay += rule->answer.delay;
        r = Execute(cmd);
        if (r.fin == Fin::Prompt) pending_.scripted = later;
      }
      // A rewriter edits the info lines of each command that starts with its prefix; a positive
      // times counts down, 0 means spent, and a negative one never runs out.
      for (auto& w : rewriters_) {
        if (w.times == 0 || !StartsWith(cmd, w.prefix)) continue;
        if (w.times > 0) --w.times;
        w.rewrite(r.lines);
      }
    }
    delay += r.delay;
    framed += Lines(r.lines);
    if (r.fin == Fin::Ok) continue;
    if (r.fin == Fin::Prompt) {
      // Lines queued by InjectBeforeNextPrompt go out just before the prompt, and only once.
      for (const auto& u : beforePrompt_) framed += Line(u);
      beforePrompt_.clear();
      framed += settings_.prompt;
      Emit(framed, delay);
      state_ = State::Prompt;
      return;
    }
    // Any other final result ends the line; what follows is dropped.
    Result fin = r;
    fin.lines.clear();
    framed += Frame(fin);
    Emit(framed, delay);
    return;
  }
  framed += Frame(Result{});
  Emit(framed, delay);
}

// Extended names end at the first '=' or '?': "+CMGL=4" gives "+CMGL" and "=4", "+CSQ" gives rest
// "".
Engine::Result Engine::Execute(const std::string& cmd) {
  if (cmd[0] == '+' || cmd[0] == '^' || cmd[0] == '*' || cmd[0] == '$' || cmd[0] == '%' || cmd[0] == '#') {
    size_t split = cmd.find_first_of("=?");
    std::string name = cmd.substr(0, split);
    std::string rest = split == std::string::npos ? "" : cmd.substr(split);
    return ExecuteExtended(name, rest);
  }
  return ExecuteBasic(cmd);
}

Engine::Result Engine::ExecuteBasic(const std::string& cmd) {
  Result ok;
  Result err{{}, Fin::Error};
  char c = cmd[0];
  std::string arg = cmd.substr(1);
  int n = 0;
  // An empty argument counts as 0, so "E" acts as "E0"; any non-digit argument leaves hasN false.
  bool hasN = ToInt(arg, n);
  if (arg.empty()) {
    n = 0;
    hasN = true;
  }
  switch (c) {
    case 'E':
      if (!hasN || n > 1) return err;
      echo_ = n == 1;
      return ok;
    case 'V':
      if (!hasN || n > 1) return err;
      verbose_ = n == 1;
      return ok;
    case 'Q':
      if (!hasN || n > 1) return err;
      quiet_ = n == 1;
      return ok;
    case 'Z': {
      // Back to the stored profile; the SIM and the stores are untouched.
      echo_ = settings_.echoDefault;
      verbose_ = true;
      quiet_ = false;
      cmee_ = settings_.cmeeDefault;
      cregN_ = cgregN_ = 0;
      std::fill(std::begin(cnmi_), std::end(cnmi_), 0);
      return ok;
    }
    case 'I':
      ok.lines = {settings_.profile.manufacturer, settings_.profile.model, "REVISION " + settings_.profile.revision};
      return ok;
    // X, L and M accept any number and change nothing.
    case 'X': case 'L': case 'M':
      return hasN ? ok : err;
    case '&': {
      if (arg.empty()) return err;
      char sub = arg[0];
      if (sub == 'F') {
        echo_ = settings_.echoDefault;
        cmee_ = settings_.cmeeDefault;
        return ok;
      }
      // These &-commands answer OK and change nothing.
      if (sub == 'W' || sub == 'C' || sub == 'D' || sub == 'K' || sub == 'V' || sub == 'S') return ok;
      return err;
    }
    case 'S': {
      size_t q = arg.find_first_of("=?");
      int reg = 0;
      // "S3" with neither '=' nor '?' is ERROR, as is a register above 255; a query prints three
      // digits, S3? giving "013".
      if (!ToInt(arg.substr(0, q), reg) || reg > 255 || q == std::string::npos) return err;
      if (arg[q] == '?') {
        char b[8];
        std::snprintf(b, sizeof b, "%03d", sregs_[reg]);
        ok.lines = {b};
        return ok;
      }
      int v = 0;
      if (!ToInt(arg.substr(q + 1), v) || v > 255) return err;
      sregs_[reg] = v;
      return ok;
    }
    case 'H':
      return HangUpCmd();
    case 'O':
      // O goes back to data mode in a call left with the escape; without a call the answer is NO
      // CARRIER.
      if (!callActive_) return Result{{}, Fin::Text, 0, "NO CARRIER"};
      state_ = State::Data;
      lastDataByte_ = clock_();
      return Result{{}, Fin::Text, 0, "CONNECT " + std::to_string(settings_.connectBaud)};
    case 'A':
      return AnswerCmd();
    case 'D':
      return DialCmd(arg);
    default:
      return err;
  }
}

Engine::Result Engine::ExecuteExtended(const std::string& name, const std::string& rest) {
  Result ok;
  Result err{{}, Fin::Error};
  const Profile& prof = settings_.profile;
  bool test = rest == "=?", query = rest == "?", exec = rest.empty();
  bool set = !test && StartsWith(rest, "=");
  // Split returns at least one element, so args[0] exists whenever set is true.
  std::vector<Arg> args = set ? ParseArgs(rest.substr(1)) : std::vector<Arg>{};
  auto argInt = [&](size_t i, int& v) { return i < args.size() && ToInt(args[i].text, v); };
  auto info = [&](std::string line) {
    Result r;
    r.lines.push_back(std::move(line));
    return r;
  };

  // Identity.
  auto ident = [&](const std::string& value) -> Result { return test ? ok : exec ? info(value) : err; };
  if (name == "+CGMI" || name == "+GMI") return ident(prof.manufacturer);
  if (name == "+CGMM" || name == "+GMM") return ident(prof.model);
  if (name == "+CGMR" || name == "+GMR") return ident(prof.revision);
  if (name == "+CGSN" || name == "+GSN") return ident(prof.imei);
  if (name == "+CIMI") {
    if (auto e = SimNotReady(false)) return *e;
    return ident(prof.cimiPrefixed ? "+CIMI: " + prof.imsi : prof.imsi);
  }
  // These ICCID commands exist only when listed in the profile's extra; ccidAnswer picks a bare
  // value, "+ICCID:" or the command's own prefix.
  if (name == "+CCID" || name == "^SCID" || name == "+CXXCID") {
    if (!prof.extra.count(name)) return err;
    if (pin_ == PinState::NotInserted) return CmeFor(10);
    if (test) return ok;
    if (!exec && !query) return err;
    if (name == "+CCID" && prof.ccidAnswer == Profile::CcidAnswer::Bare) return info(prof.ccid);
    if (name == "+CCID" && prof.ccidAnswer == Profile::CcidAnswer::Iccid) return info("+ICCID: " + prof.ccid);
    return info(name + ": " + prof.ccid);
  }

  // SIM PIN.
  if (name == "+CPIN") return Cpin(rest, false);
  if (name == "+CPIN2") return Cpin(rest, true);

  // Operation.
  if (name == "+CMEE") {
    if (test) return info("+CMEE: (0-2)");
    if (query) return info("+CMEE: " + std::to_string(cmee_));
    int v = 0;
    // "+CMEE" and "+CMEE=" both set 0.
    if (exec || (set && args[0].text.empty())) v = 0;
    else if (!argInt(0, v) || v > 2) return err;
    cmee_ = v;
    return ok;
  }
  if (name == "+CFUN") {
    if (test) return info("+CFUN: (0,1,4),(0,1)");
    if (query) return info("+CFUN: " + std::to_string(cfun_));
    int v = 0, rst = 0;
    // Any bad argument is +CME 4. With a reset flag of 1, Reset runs on a later Tick, so this OK
    // is framed under the old settings first.
    if (!set || !argInt(0, v) || (v != 0 && v != 1 && v != 4)) return CmeFor(4);
    if (args.size() > 1 && (!argInt(1, rst) || rst > 1)) return CmeFor(4);
    cfun_ = v;
    if (rst == 1) After(0, [this] { Reset(); });
    return ok;
  }
  if (name == "+CCLK") {
    if (test) return ok;
    if (query) {
      // Host time plus the offset set by +CCLK=; the zone is in quarter hours from tm_gmtoff, so
      // UTC+1 shows "+04".
      std::time_t t = std::time(nullptr) + clockOffsetS_;
      std::tm tm{};
      localtime_r(&t, &tm);
      long q = tm.tm_gmtoff / 900;
      char b[64];
      std::snprintf(b, sizeof b, "+CCLK: \"%02d/%02d/%02d,%02d:%02d:%02d%c%02ld\"", tm.tm_year % 100, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, q < 0 ? '-' : '+', q < 0 ? -q : q);
      return info(b);
    }
    if (!set || args.empty()) return err;
    int y, mo, d, h, mi, s, z = 0;
    char sign = '+';
    // Form "yy/MM/dd,hh:mm:ss" with an optional sign and zone in quarter hours; got is 8 only when
    // the zone is given, and "+04" subtracts 3600 s to get UTC.
    int got = std::sscanf(args[0].text.c_str(), "%d/%d/%d,%d:%d:%d%c%d", &y, &mo, &d, &h, &mi, &s, &sign, &z);
    if (got < 6 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return CmeFor(4);
    std::tm tm{};
    // Two-digit years count from 2000: tm_year counts from 1900.
    tm.tm_year = y + 100;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    std::time_t set_t = timegm(&tm) - (got == 8 ? (sign == '-' ? -z : z) * 900 : 0);
    // Only the offset is kept, so later queries show the set time running on with the host clock.
    clockOffsetS_ = set_t - std::time(nullptr);
    return ok;
  }
  if (name == "+CBC") {
    if (test) return info("+CBC: (0-3)" + (settings_.batteryLevels.empty() ? "" : "," + settings_.batteryLevels));
    return exec ? info("+CBC: 0," + std::to_string(settings_.batteryLevel)) : err;
  }
  if (name == "^SBC" && prof.extra.count(name)) {
    if (test)
      return info("^SBC: (0-5)" +
                  (settings_.batteryLevels.empty() ? "" : "," + settings_.batteryLevels + ",(0-5000)"));
    return query ? info("^SBC: 0," + std::to_string(settings_.batteryLevel) + ",0") : err;
  }
  if (name == "^SMSO" && prof.extra.count(name)) {
    if (test) return ok;
    if (!exec) return err;
    ok.lines = {"^SMSO: MS OFF"};
    After(0, [this] { silent_ = true; });  // switched off once the answer is out
    return ok;
  }

  // Network.
  if (name == "+CSQ") {
    if (test) return info("+CSQ: (0-31,99),(0-7,99)");
    return exec ? info("+CSQ: " + std::to_string(settings_.rssi) + "," + std::to_string(settings_.ber)) : err;
  }
  if (name == "+CREG") return Creg(rest, false);
  if (name == "+CGREG") return Creg(rest, true);
  if (name == "+COPS") {
    if (test) {
      Result r;
      r.lines = {"+COPS: (2," + Quote(settings_.operatorLong) + "," + Quote(settings_.operatorShort) + "," +
                 Quote(settings_.operatorNumeric) + "),(3,\"Other Net\",\"OTHER\",\"23003\"),,(0-4),(0-2)"};
      r.delay = settings_.copsScanMs;  // a network scan takes a while on any device
      return r;
    }
    if (query) {
      // Unregistered, the answer is "+COPS: 0" with no operator.
      if (!registered()) return info("+COPS: 0");
      if (settings_.noOperatorName) return info("+COPS: 0,0,\"\"");
      const std::string& oper = copsFormat_ == 0   ? settings_.operatorLong
                                : copsFormat_ == 1 ? settings_.operatorShort
                                                   : settings_.operatorNumeric;
      return info("+COPS: 0," + std::to_string(copsFormat_) + "," + Quote(oper));
    }
    int mode = 0, fmt = 0;
    if (!set || !argInt(0, mode) || mode > 4) return err;
    if (args.size() > 1 && (!argInt(1, fmt) || fmt > 2)) return err;
    // A format the device does not honour is taken with OK all the same.
    const bool honoured = settings_.copsFormats.find(static_cast<char>('0' + fmt)) != std::string::npos;
    // Mode 3 only sets the format and needs no SIM.
    if (mode == 3) {
      if (honoured) copsFormat_ = fmt;
      return ok;
    }
    if (auto e = SimNotReady(false)) return *e;
    if (args.size() > 1 && honoured) copsFormat_ = fmt;
    // Mode 2 deregisters; any other mode registers (stat 1) only when unregistered, leaving states
    // such as roaming or searching as they are.
    if (mode == 2) cregStat_ = 0;
    else if (cregStat_ == 0) cregStat_ = 1;
    return ok;
  }
  if (name == "+CGATT") {
    if (test) return info("+CGATT: (0,1)");
    if (query) return info("+CGATT: " + std::to_string(cgatt_));
    int v = 0;
    if (!set || !argInt(0, v) || v > 1) return err;
    cgatt_ = v;
    return ok;
  }
  if (name == "+CBST") {
    if (test) return info("+CBST: (0-7,12,14,65,66,68,70,71,75),(0),(0-3)");
    if (query) return info("+CBST: " + cbst_);
    if (!set) return err;
    // The +CBST text is stored unchecked and returned as is by the query.
    cbst_ = rest.substr(1);
    return ok;
  }
  if (name == "+CSCS") {
    if (test) return info("+CSCS: (\"IRA\",\"GSM\",\"UCS2\")");
    if (query) return info("+CSCS: " + Quote(cscs_));
    if (!set) return err;
    // Only the first argument is read, in any case.
    std::string cs = UpperText(args[0].text);
    if (cs != "IRA" && cs != "GSM" && cs != "UCS2") return CmeFor(4);
    cscs_ = cs;
    return ok;
  }
  if (auto r = PhoneCommand(name, rest)) return *r;

  if (IsSmsCommand(name)) return Sms(name, rest);
  return err;  // unknown command
}

// "=?" is OK; a query reports the PIN state, with +CPIN2? showing READY unless PIN2 or PUK2 is
// wanted; "=<code>[,<new>]" checks a code and moves the state.
Engine::Result Engine::Cpin(const std::string& rest, bool second) {
  Result ok;
  const char* prefix = second ? "+CPIN2: " : "+CPIN: ";
  if (rest == "=?") return ok;
  if (rest == "?") {
    if (pin_ == PinState::NotInserted) return CmeFor(10);
    if (pin_ == PinState::Blocked) return CmeFor(13);
    Result r;
    PinState shown = pin_;
    if (second && pin_ != PinState::SimPin2 && pin_ != PinState::SimPuk2) shown = PinState::Ready;
    r.lines.push_back(prefix + std::string(PinName(shown)));
    return r;
  }
  if (!StartsWith(rest, "=")) return Result{{}, Fin::Error};
  std::vector<Arg> a = ParseArgs(rest.substr(1));
  // "=" alone gives one empty argument and is ERROR, as is a third argument.
  if (a[0].text.empty() || a.size() > 2) return Result{{}, Fin::Error};
  if (pin_ == PinState::NotInserted) return CmeFor(10);
  if (pin_ == PinState::Blocked) return CmeFor(13);
  // Which secret this state asks for, and the state a wrong one leads to.
  bool wantPuk = second ? pin_ == PinState::SimPuk2 : pin_ == PinState::SimPuk;
  bool wantPin2 = second || pin_ == PinState::SimPin2 || pin_ == PinState::SimPuk2;
  // +CPIN with a code while the SIM is ready is not allowed.
  if (!second && pin_ == PinState::Ready) return CmeFor(3);
  // PH-SIM PIN is checked against settings_.pin and counts no tries.
  if (!second && pin_ == PinState::PhSimPin) {
    if (a[0].text != settings_.pin) return CmeFor(16);
    pin_ = PinState::Ready;
    return ok;
  }
  std::string& code = wantPin2 ? settings_.pin2 : settings_.pin;
  int& tries = wantPuk ? (wantPin2 ? puk2Tries_ : pukTries_) : (wantPin2 ? pin2Tries_ : pinTries_);
  const std::string& expect = wantPuk ? (wantPin2 ? settings_.puk2 : settings_.puk) : code;
  // A PUK must come with the new PIN; "=<puk>" alone gives +CME 12, or 18 for PUK2.
  if (wantPuk && a.size() != 2) return CmeFor(wantPin2 ? 18 : 12);
  if (a[0].text != expect) {
    if (tries > 0) --tries;
    // A try count reaching zero moves PIN to PUK, PIN2 to PUK2 and PUK to Blocked, while PUK2
    // stays PUK2; with one PIN try left, a wrong PIN gives SimPuk.
    if (tries == 0) {
      if (wantPuk) pin_ = wantPin2 ? PinState::SimPuk2 : PinState::Blocked;
      else pin_ = wantPin2 ? PinState::SimPuk2 : PinState::SimPuk;
    }
    return CmeFor(16);
  }
  // A right PUK stores the new PIN and gives the PIN three tries again.
  if (wantPuk) {
    code = a[1].text;
    (wantPin2 ? pin2Tries_ : pinTries_) = 3;
  }
  // The counter just used is refilled: 10 for a PUK, 3 for a PIN.
  tries = wantPuk ? 10 : 3;
  // +CPIN2 leaves the state alone unless it was asking for PIN2 or PUK2.
  if (!second || pin_ == PinState::SimPin2 || pin_ == PinState::SimPuk2) pin_ = PinState::Ready;
  return ok;
}

// Gives "<prefix>[n,]stat[,lac,ci[,7]]": n only in a query answer, LAC and CI only for n=2 while
// registered home (1) or roaming (5), and in a query answer only with cregFourFields.
std::string Engine::RegLine(const char* prefix, int n, int stat, bool query) const {
  std::string s = prefix;
  if (query) s += std::to_string(n) + ",";
  s += std::to_string(stat);
  bool full = n == 2 && (stat == 1 || stat == 5) && (!query || settings_.cregFourFields);
  if (full) {
    // swapLacCi swaps the two bytes: LAC 0x1234 shows as "3412".
    auto swap = [&](int v) { return settings_.profile.swapLacCi ? ((v & 0xFF) << 8 | (v >> 8 & 0xFF)) : v; };
    // An unsolicited line with cregAccessTech gets an eight-digit CI starting "0000" and access
    // technology 7.
    const bool act = !query && settings_.cregAccessTech;
    s += "," + Quote(Hex4(swap(lac_))) + "," + Quote((act ? "0000" : "") + Hex4(swap(ci_)));
    if (act) s += ",7";
  }
  return s;
}

Engine::Result Engine::Creg(const std::string& rest, bool gprs) {
  const char* prefix = gprs ? "+CGREG: " : "+CREG: ";
  int& n = gprs ? cgregN_ : cregN_;
  Result r;
  if (rest == "=?") {
    r.lines = {std::string(prefix) + "(0-2)"};
    return r;
  }
  if (rest == "?") {
    r.lines = {RegLine(prefix, n, gprs ? cgregStat_ : cregStat_, true)};
    return r;
  }
  int v = 0;
  // "=" or no argument sets 0; a value above 2 is ERROR, and a set answers OK with no lines.
  if (rest == "=" || rest.empty()) v = 0;
  else if (!StartsWith(rest, "=") || !ToInt(rest.substr(1), v) || v > 2) return Result{{}, Fin::Error};
  n = v;
  return r;
}

// ---- SMS ------------------------------------------------------------------

Engine::Result Engine::Sms(const std::string& name, const std::string& rest) {
  Result ok;
  Result err{{}, Fin::Error};
  bool test = rest == "=?", query = rest == "?";
  bool set = !test && StartsWith(rest, "=");
  std::vector<Arg> args = set ? ParseArgs(rest.substr(1)) : std::vector<Arg>{};
  auto argInt = [&](size_t i, int& v) { return i < args.size() && ToInt(args[i].text, v); };
  auto info = [&](std::string line) {
    Result r;
    r.lines.push_back(std::move(line));
    return r;
  };

  if (name == "+CMGF") {
    if (test) return info("+CMGF: (0)");
    if (query) return info("+CMGF: 0");
    int v = 0;
    if (!set || !argInt(0, v)) return err;
    // Only PDU mode: asking for text mode is +CMS 303.
    return v == 0 ? ok : CmsFor(303);
  }
  if (name == "+CSMS") {
    if (test) return info("+CSMS: (0,1)");
    if (query) return info("+CSMS: " + std::to_string(csms_) + ",1,1,1");
    int v = 0;
    if (!set || !argInt(0, v) || v > 1) return CmsFor(303);
    csms_ = v;
    // A set answers with the three supported services.
    return info("+CSMS: 1,1,1");
  }
  // +CSMP takes any setting; its query is a fixed line.
  if (name == "+CSMP") return query ? info("+CSMP: 17,167,0,0") : ok;
  if (name == "+CNMA") return ok;
  if (name == "+CNMI") {
    if (test) return info("+CNMI: (0-3),(0-3),(0,2),(0-2),(0,1)");
    if (query) {
      std::string s = "+CNMI: ";
      for (int i = 0; i < 5; ++i) s += (i ? "," : "") + std::to_string(cnmi_[i]);
      return info(s);
    }
    // Empty fields keep their current value, and the third field may not be 1; any field over its
    // kMax limit is +CMS 303.
    if (!set || args.size() > 5) return CmsFor(303);
    static const int kMax[5] = {3, 3, 2, 2, 1};
    int v[5];
    std::copy(std::begin(cnmi_), std::end(cnmi_), v);
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i].text.empty()) continue;
      if (!argInt(i, v[i]) || v[i] > kMax[i] || (i == 2 && v[i] == 1)) return CmsFor(303);
    }
    std::copy(v, v + 5, cnmi_);
    // Once the mode is above 0, buffered indications follow the OK if the last field is 0 and are
    // thrown away if it is 1; the timer checks the mode again, as a later command may have set 0.
    if (cnmi_[0] > 0) {
      // Buffered indications follow the command's own answer.
      After(0, [this] {
        if (cnmi_[0] == 0) return;
        if (cnmi_[4] == 0)
          for (auto& h : heldIndications_) Unsolicited(h);
        heldIndications_.clear();
      });
    }
    return ok;
  }
  if (name == "+CSCA") {
    if (test) return ok;
    // The test form answers OK without a SIM; query and set need one.
    if (auto e = SimNotReady(true)) return *e;
    if (query) {
      std::string number = smsc_;
      // In UCS2 each character becomes "00" followed by its byte in hex.
      if (cscs_ == "UCS2") {
        std::string hex;
        for (char c : number) hex += "00" + ToHex(Bytes{static_cast<uint8_t>(c)});
        number = hex;
      }
      return info("+CSCA: " + Quote(number) + "," + (StartsWith(smsc_, "+") ? "145" : "129"));
    }
    if (!set || args[0].text.empty()) return CmsFor(304);
    std::string number = args[0].text;
    // Only digits with one leading '+' are taken; an empty number is +CMS 304.
    for (size_t i = 0; i < number.size(); ++i)
      if (!((number[i] >= '0' && number[i] <= '9') || (i == 0 && number[i] == '+'))) return CmsFor(304);
    // An explicit type decides (27.005): 145 international, any other value not.
    if (args.size() > 1 && !args[1].text.empty()) {
      int type = 0;
      if (!argInt(1, type) || type > 255) return CmsFor(304);
      const bool plus = number[0] == '+';
      if (type == 145 && !plus) number.insert(0, "+");
      if (type != 145 && plus) number.erase(0, 1);
    }
    smsc_ = number;
    return ok;
  }
  // Every SMS command below needs a usable SIM.
  if (auto e = SimNotReady(true)) return *e;
  if (name == "+CPMS") {
    if (test) return info("+CPMS: (\"ME\",\"SM\"),(\"ME\",\"SM\"),(\"ME\",\"SM\")");
    // Gives "used,total" for a store.
    auto count = [&](const std::string& m) {
      auto& st = StoreRef(m);
      int used = static_cast<int>(std::count_if(st.begin(), st.end(), [](const auto& s) { return s.has_value(); }));
      return std::to_string(used) + "," + std::to_string(st.size());
    };
    if (query && settings_.cpmsQueryRefused) return Result{{}, Fin::Error};
    if (query) {
      std::string s = "+CPMS: ";
      for (int i = 0; i < 3; ++i) s += (i ? "," : "") + Quote(mem_[i]) + "," + count(mem_[i]);
      return info(s);
    }
    if (!set || args.size() > 3) return CmsFor(302);
    // Fields not given keep their store: "+CPMS="ME"" changes only the first.
    std::string m[3] = {mem_[0], mem_[1], mem_[2]};
    for (size_t i = 0; i < args.size(); ++i) {
      m[i] = UpperText(args[i].text);
      if (!KnownStore(m[i])) return CmsFor(302);
    }
    for (int i = 0; i < 3; ++i) mem_[i] = m[i];
    return info("+CPMS: " + count(mem_[0]) + "," + count(mem_[1]) + "," + count(mem_[2]));
  }
  // Read, list and delete use the first store; +CMSS uses the second; incoming messages go to the
  // third.
  auto& readStore = StoreRef(mem_[0]);
  auto slotAt = [&](std::vector<std::optional<Slot>>& st, int index) -> std::optional<Slot>* {
    // Indexes are 1-based; one outside the store gives nullptr.
    if (index < 1 || static_cast<size_t>(index) > st.size()) return nullptr;
    return &st[static_cast<size_t>(index - 1)];
  };
  // Gives "<head><stat>,[,]<length>" with the TPDU length in octets, SMSC excluded;
  // AlphaField::Empty adds an empty alpha field, as in "+CMGL: 1,0,,23".
  auto header = [&](const std::string& head, int stat, const Slot& s) {
    std::string h = head + std::to_string(stat) + ",";
    if (settings_.alpha == AlphaField::Empty) h += ",";
    return h + std::to_string(s.tpdu.size());
  };
  if (name == "+CMGL") {
    if (test) return info("+CMGL: (0-4)");
    int stat = 0;
    // No argument lists stat 0, the unread received messages; 4 lists all.
    if (set && !argInt(0, stat)) return CmsFor(304);
    if (stat > 4) return CmsFor(304);
    Result r;
    for (size_t i = 0; i < readStore.size(); ++i) {
      auto& s = readStore[i];
      if (!s || (stat != 4 && s->stat != stat)) continue;
      r.lines.push_back(header("+CMGL: " + std::to_string(i + 1) + ",", s->stat, *s));
      r.lines.push_back(PduText(*s));
      // An unread message is marked read after its lines are built, so this listing still shows 0.
      if (s->stat == 0) s->stat = 1;
    }
    // Nothing listed gives +CMS 321 with emptyListError, otherwise a bare OK.
    if (r.lines.empty() && settings_.emptyListError) return CmsFor(321);
    return r;
  }
  if (name == "+CMGR") {
    if (test) return ok;
    int index = 0;
    if (!argInt(0, index)) return CmsFor(304);
    auto* s = slotAt(readStore, index);
    if (!s || !*s) return CmsFor(321);  // an empty slot is an error, as on real devices
    Result r;
    r.lines.push_back(header("+CMGR: ", (*s)->stat, **s));
    r.lines.push_back(PduText(**s));
    if ((*s)->stat == 0) (*s)->stat = 1;
    return r;
  }
  if (name == "+CMGD") {
    if (test) return info("+CMGD: (1-" + std::to_string(readStore.size()) + "),(0-4)");
    int index = 0, flag = 0;
    if (!argInt(0, index) || (args.size() > 1 && !argInt(1, flag)) || flag > 4) return CmsFor(304);
    // Flag 0 deletes one index: an empty slot in range still answers OK, an index out of range
    // gives 321.
    if (flag == 0) {
      auto* s = slotAt(readStore, index);
      if (!s) return CmsFor(321);
      s->reset();
      return ok;
    }
    for (auto& s : readStore) {
      if (!s) continue;
      // Flag 1 deletes read messages, 2 adds sent ones (stat 3), 3 adds unsent ones (stat 2), 4
      // deletes all; the index is ignored.
      bool del = flag == 4 || s->stat == 1 || (flag >= 2 && s->stat == 3) || (flag >= 3 && s->stat == 2);
      if (del) s.reset();
    }
    return ok;
  }
  if (name == "+CMGS" || name == "+CMGW") {
    if (test) return ok;
    int length = 0, stat = 2;
    // The length counts TPDU octets only and must lie in 7..164.
    if (!argInt(0, length) || length < 7 || length > 164) return CmsFor(304);
    if (name == "+CMGW" && args.size() > 1 && (!argInt(1, stat) || stat > 3)) return CmsFor(304);
    pending_ = {};
    pending_.write = name == "+CMGW";
    pending_.length = length;
    pending_.stat = stat;
    return Result{{}, Fin::Prompt};
  }
  if (name == "+CMSS") {
    if (test) return ok;
    int index = 0;
    if (!argInt(0, index)) return CmsFor(304);
    auto* s = slotAt(StoreRef(mem_[1]), index);
    if (!s) return CmsFor(321);
    if (!*s) return CmsFor(321);
    SentMessage m;
    // The stored TPDU must decode as a SUBMIT, otherwise +CMS 302.
    m.submit = DecodeSubmit((*s)->tpdu);
    if (!m.submit.ok) return CmsFor(302);
    // A destination argument changes only what sent_ records; the PDU hex is the stored one.
    if (args.size() > 1 && !args[1].text.empty()) m.submit.destination = args[1].text;
    m.pduHex = ToHex((*s)->tpdu);
    m.via = "+CMSS";
    m.at = clock_();
    m.mr = TakeReference();
    (*s)->stat = 3;
    sent_.push_back(m);
    if (m.submit.statusReportRequest && settings_.statusReportMs >= 0)
      QueueStatusReport(m.mr, settings_.statusReportMs, settings_.statusReportStatus);
    return info("+CMSS: " + std::to_string(m.mr));
  }
  return err;
}

// pending_ is moved out and cleared first, so any return leaves no message pending. The hex must
// parse, split into SMSC and TPDU as the profile says, and give exactly the length from
// +CMGS/+CMGW: "+CMGS=20" needs 20 TPDU octets.
Engine::Result Engine::FinishSubmit() {
  PendingPdu p = std::move(pending_);
  pending_ = {};
  auto bad = [&] { return CmsFor(304); };
  auto pdu = HexToBytes(p.hex);
  Bytes smsc, tpdu;
  if (p.overflow || !pdu || !SplitSmsc(*pdu, settings_.profile.smscInPdu, smsc, tpdu)) return bad();
  if (tpdu.size() != static_cast<size_t>(p.length)) return bad();  // the length must match the PDU
  Submit sub = DecodeSubmit(tpdu);
  if (!sub.ok) return bad();
  Ms delay = 0;
  if (p.scripted) {
    // A scripted answer other than a delay replaces the normal +CMGS or +CMGW answer; the message
    // is then neither stored nor sent.
    if (p.scripted->kind != Scripted::Kind::Delay) return ScriptedResult(*p.scripted, true);
    delay = p.scripted->delay;
  }
  Result r;
  r.delay = delay;
  if (p.write) {
    // +CMGW stores in the second store with the given stat; without SMSC octets it stores
    // EncodeSmsc("").
    int index = Store(mem_[1], p.stat, smsc.empty() ? EncodeSmsc("") : smsc, tpdu);
    if (index < 0) return CmsFor(322);
    r.lines.push_back("+CMGW: " + std::to_string(index));
    return r;
  }
  SentMessage m;
  m.submit = sub;
  m.pduHex = ToHex(tpdu);
  m.via = "+CMGS";
  m.at = clock_();
  m.mr = TakeReference();
  sent_.push_back(m);
  if (sub.statusReportRequest && settings_.statusReportMs >= 0)
    QueueStatusReport(m.mr, delay + settings_.statusReportMs, settings_.statusReportStatus);
  r.lines.push_back("+CMGS: " + std::to_string(m.mr));
  return r;
}

int Engine::TakeReference() {
  int mr = nextMr_;
  nextMr_ = (nextMr_ + 1) & 0xFF;  // TP-MR is one octet: 255 is followed by 0
  return mr;
}

// ---- Results and framing --------------------------------------------------

Engine::Result Engine::CmeFor(int code) const { return Result{{}, Fin::Cme, code}; }
Engine::Result Engine::CmsFor(int code) const { return Result{{}, Fin::Cms, code}; }

// PIN2 and PUK2 states do not block; each other state maps to a +CME code, or a +CMS code for SMS
// commands.
std::optional<Engine::Result> Engine::SimNotReady(bool sms) const {
  int cme = 0, cms = 0;
  switch (pin_) {
    case PinState::Ready:
    case PinState::SimPin2:
    case PinState::SimPuk2:
      return std::nullopt;
    case PinState::NotInserted: cme = 10; cms = 310; break;
    case PinState::SimPin: cme = 11; cms = 311; break;
    case PinState::SimPuk: cme = 12; cms = 316; break;
    case PinState::PhSimPin: cme = 5; cms = 312; break;
    case PinState::Blocked: cme = 13; cms = 313; break;
  }
  return sms ? CmsFor(cms) : CmeFor(cme);
}

Engine::Result Engine::ScriptedResult(const Scripted& s, bool sms) const {
  switch (s.kind) {
    case Scripted::Kind::Error: return Result{{}, Fin::Error};
    case Scripted::Kind::CmeError: return CmeFor(s.code);
    case Scripted::Kind::CmsError: return CmsFor(s.code);
    case Scripted::Kind::Final: return Result{{}, Fin::Text, 0, s.text};
    case Scripted::Kind::Lines: {
      // Scripted lines end in OK when the text is "OK", otherwise the text is the final result.
      Result r{s.lines, s.text == "OK" ? Fin::Ok : Fin::Text, 0, s.text};
      return r;
    }
    // Delay and NoAnswer give OK here; ExecuteLine handles those kinds before calling this.
    default: return Result{};
  }
}

std::string Engine::Line(std::string_view s) const {
  // With V1 a line is "\r\nX\r\n", with V0 it is "X\r\n".
  return verbose_ ? "\r\n" + std::string(s) + "\r\n" : std::string(s) + "\r\n";
}

std::string Engine::Lines(const std::vector<std::string>& lines) const {
  // One command's information text: CR LF before it and after each line,
  // as "+CMGL: ..." CR LF "<pdu>" CR LF on real devices.
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += i == 0 ? Line(lines[i]) : lines[i] + "\r\n";
  return out;
}

std::string Engine::Frame(const Result& r) const {
  std::string out = Lines(r.lines);
  // Q1 drops the final result code but keeps the info lines; a prompt or Fin::None has no final
  // result.
  if (quiet_ || r.fin == Fin::None || r.fin == Fin::Prompt) return out;
  std::string text;
  int numeric = 0;
  switch (r.fin) {
    case Fin::Ok: text = "OK"; break;
    case Fin::Error: text = "ERROR"; numeric = 4; break;
    case Fin::Cme:
      // CMEE 0 gives plain ERROR, 1 the number, 2 the text from CmeText.
      text = cmee_ == 0 ? "ERROR" : cmee_ == 1 ? "+CME ERROR: " + std::to_string(r.code)
                                               : std::string("+CME ERROR: ") + CmeText(r.code);
      numeric = 4;
      break;
    case Fin::Cms:
      text = cmee_ == 0 ? "ERROR" : "+CMS ERROR: " + std::to_string(r.code);
      numeric = 4;
      break;
    default:
      text = r.text;
      // V0 numbers: CONNECT 1, NO CARRIER 3, BUSY 7, OK 0, anything else 4.
      numeric = StartsWith(text, "CONNECT") ? 1 : text == "NO CARRIER" ? 3 : text == "BUSY" ? 7 : 4;
      if (text == "OK") numeric = 0;
      break;
  }
  if (verbose_) return out + "\r\n" + text + "\r\n";
  // With V0, +CME and +CMS errors keep their text followed by CR LF; other results become a number
  // followed by CR alone, ERROR giving "4\r".
  if (StartsWith(text, "+C")) return out + text + "\r\n";
  return out + std::to_string(numeric) + "\r";
}

// The first rule that matches and has uses left wins; an empty prefix matches only an empty line.
// A positive count goes down on use, a negative one never runs out, and the pointer into rules_ is
// used straight away.
const Engine::Rule* Engine::MatchRule(const std::string& cmd) {
  for (size_t i = 0; i < rules_.size(); ++i) {
    Rule& r = rules_[i];
    bool match = r.prefix.empty() ? cmd.empty() : StartsWith(cmd, r.prefix);
    if (!match || r.times == 0) continue;
    if (r.times > 0) --r.times;
    return &r;
  }
  return nullptr;
}

void Engine::Script(std::string prefix, Scripted answer, int times) {
  // "at+cmgs" becomes "+CMGS", the form NextCommand produces.
  prefix = UpperText(prefix);
  if (StartsWith(prefix, "AT")) prefix = prefix.substr(2);
  rules_.push_back(Rule{std::move(prefix), std::move(answer), times});
}

void Engine::Rewrite(std::string prefix, std::function<void(std::vector<std::string>&)> rewrite, int times) {
  prefix = UpperText(prefix);
  if (StartsWith(prefix, "AT")) prefix = prefix.substr(2);
  rewriters_.push_back(Rewriter{std::move(prefix), std::move(rewrite), times});
}

void Engine::ClearScripts() {
  rules_.clear();
  rewriters_.clear();
}

// ---- Output, timers, transcript -------------------------------------------

void Engine::Emit(std::string bytes, Ms delay) {
  // Output while silent, and empty output, is dropped.
  if (silent_ || bytes.empty()) return;
  Ms due = clock_() + delay;
  // A chunk never falls due before the one ahead of it, so a delayed answer also holds back
  // whatever follows.
  if (!out_.empty()) due = std::max(due, out_.back().due);
  out_.push_back(Chunk{due, std::move(bytes)});
}

void Engine::Unsolicited(std::string framed) {
  // Data and OBEX mode hold unsolicited lines until the mode ends.
  if (state_ == State::Data || state_ == State::Obex) heldUnsolicited_.push_back(std::move(framed));
  else Emit(std::move(framed));
}

void Engine::After(Ms delay, std::function<void()> fn) { timers_.push_back(Timer{clock_() + delay, std::move(fn)}); }

void Engine::Tick() {
  FeedDue();
  Ms now = clock_();
  std::vector<Timer> due;
  // stable_sort keeps timers with equal times in the order they were set; due ones are moved out
  // first, so a timer set by a callback, even with delay 0, waits for a later Tick.
  std::stable_sort(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
  while (!timers_.empty() && timers_.front().due <= now) {
    due.push_back(std::move(timers_.front()));
    timers_.erase(timers_.begin());
  }
  for (auto& t : due) t.fn();
}

std::string Engine::TakeOutput() {
  FeedDue();  // what the client's bytes that arrived by now made the modem say
  Ms now = clock_();
  std::string out;
  if (baud_ <= 0) {
    // Whole answers: every chunk that is due.
    if (!pieces_) {
      while (!out_.empty() && out_.front().due <= now) {
        out += out_.front().bytes;
        out_.pop_front();
      }
    } else if (now >= nextPieceAt_) {
      while (!out_.empty() && out_.front().due <= now) {
        lineBuf_ += out_.front().bytes;
        out_.pop_front();
      }
      if (!lineBuf_.empty()) {
        out = TakePiece(lineBuf_);
        nextPieceAt_ = now + 1 + static_cast<Ms>(rng_() % 2);
      }
    }
  } else {
    int64_t usPerByte = 10'000'000 / baud_;
    int64_t nowUs = now * 1000;
    bool complete = false;
    while (!complete && !out_.empty() && out_.front().due <= now) {
      // Each byte holds the line for one character time, from the later of when the line is free
      // and when its chunk falls due; a byte not yet fully sent stays queued.
      int64_t start = std::max(lineFreeUs_, out_.front().due * 1000);
      if (start + usPerByte > nowUs) break;
      lineFreeUs_ = start + usPerByte;
      const char c = out_.front().bytes[0];
      out_.front().bytes.erase(0, 1);
      if (out_.front().bytes.empty()) out_.pop_front();
      if (!pieces_) {
        out += c;
        continue;
      }
      // The adapter hands on what crossed the line when its piece is full, after a
      // CR now and then (its LF follows in the next piece), or when the line is idle.
      lineBuf_ += c;
      // A piece ends when it reaches pieceLen_, or at random after a CR.
      complete = lineBuf_.size() >= pieceLen_ || (c == '\r' && rng_() % 2 == 0);
    }
    // The line is idle when nothing more is due now; whatever is gathered is handed on then.
    const bool idle = out_.empty() || out_.front().due > now;
    if (pieces_ && !lineBuf_.empty() && (complete || idle)) {
      out.swap(lineBuf_);
      NewPieceLength();
    }
  }
  if (!out.empty()) Record(true, out);
  return out;
}

// Pieces are 1 to 16 bytes long.
void Engine::NewPieceLength() { pieceLen_ = 1 + rng_() % 16; }

std::string Engine::TakePiece(std::string& from) {
  size_t n = std::min(pieceLen_, from.size());
  for (size_t i = 0; i < n; ++i) {
    // At random the piece is cut after a CR, leaving its LF for the next piece.
    if (from[i] == '\r' && i + 1 < from.size() && from[i + 1] == '\n' && rng_() % 2 == 0) {
      n = i + 1;  // the CR leaves without its LF
      break;
    }
  }
  std::string piece = from.substr(0, n);
  from.erase(0, n);
  NewPieceLength();
  return piece;
}

void Engine::SetPieces(uint32_t seed) {
  pieces_ = true;
  // A fixed seed gives the same piece lengths and cuts in every run.
  rng_.seed(seed);
  NewPieceLength();
}

void Engine::SetWholeAnswers() {
  pieces_ = false;
  // Bytes gathered for an unfinished piece go back to the front of the queue, due now.
  out_.push_front(Chunk{clock_(), lineBuf_});
  lineBuf_.clear();
  if (out_.front().bytes.empty()) out_.pop_front();
}

// The earliest time at which Tick or TakeOutput could change anything: a timer, an input byte
// completing, the next piece, or the next output byte crossing the line.
std::optional<Ms> Engine::NextWakeup() const {
  std::optional<Ms> next;
  auto take = [&](Ms t) { next = next ? std::min(*next, t) : t; };
  for (const auto& t : timers_) take(t.due);
  // Adding 999 before dividing rounds microseconds up to whole milliseconds.
  if (!in_.empty()) take((in_.front().doneUs + 999) / 1000);
  // A paced line hands on what it holds when its next byte has crossed or it idles.
  if (pieces_ && !lineBuf_.empty() && baud_ <= 0) take(nextPieceAt_);
  if (!out_.empty()) {
    Ms due = out_.front().due;
    if (baud_ > 0) {
      int64_t usPerByte = 10'000'000 / baud_;
      int64_t done = std::max(lineFreeUs_, due * 1000) + usPerByte;
      due = std::max(due, (done + 999) / 1000);
    } else if (pieces_) {
      due = std::max(due, nextPieceAt_);
    }
    take(due);
  }
  return next;
}

void Engine::DropOutput() {
  out_.clear();
  lineBuf_.clear();
}

void Engine::Restart() {
  DropOutput();
  Reset();
  // Startup lines follow the reset, after any older output has been dropped.
  for (const auto& l : settings_.startupLines) Emit(Line(l));
}

void Engine::SetBaud(int baud) {
  baud_ = std::max(0, baud);
  // Both line clocks restart from now, so no time spent before counts toward pacing.
  lineFreeUs_ = clock_() * 1000;
  inFreeUs_ = lineFreeUs_;
  // Pacing off: bytes still queued reach the modem at once.
  if (baud_ == 0) FeedDue();
}

void Engine::Record(bool fromModem, std::string_view bytes) {
  Ms now = clock_();
  // Bytes in the same direction within the same millisecond join one entry.
  if (!transcript_.empty() && transcript_.back().fromModem == fromModem && transcript_.back().at == now) {
    transcript_.back().bytes += bytes;
    return;
  }
  transcript_.push_back(TranscriptEntry{now, fromModem, std::string(bytes)});
}

std::string Engine::TranscriptText() const {
  std::string out;
  for (const auto& e : transcript_) {
    // Each entry is "<ms> > " for bytes to the modem and "<ms> < " for bytes from it; CR and LF
    // are named and other control bytes shown in hex.
    out += std::to_string(e.at) + (e.fromModem ? " < " : " > ");
    for (char c : e.bytes) {
      auto u = static_cast<unsigned char>(c);
      if (c == '\r') out += "<CR>";
      else if (c == '\n') out += "<LF>";
      else if (u < 0x20 || u >= 0x7F) out += "<" + ToHex(Bytes{u}) + ">";
      else out += c;
    }
    out += "\n";
  }
  return out;
}

// ---- Scripting ------------------------------------------------------------

void Engine::SetPinState(PinState s) { pin_ = s; }

void Engine::InjectLine(std::string_view line) { Emit(Line(line)); }

void Engine::InjectBeforeNextPrompt(std::string_view line) { beforePrompt_.emplace_back(line); }

void Engine::ReleaseHeld() {
  const Ms now = clock_();
  // Delays are cut, so all queued output is due now.
  for (auto& c : out_) c.due = std::min(c.due, now);
}

void Engine::SetSilent(bool silent) {
  silent_ = silent;
  // Switching off drops queued output and any half-typed line; Feed then ignores input.
  if (silent) {
    out_.clear();
    state_ = State::Idle;
    line_.clear();
  }
}

void Engine::SetRegistration(int stat, int lac, int ci) {
  cregStat_ = stat;
  lac_ = lac;
  ci_ = ci;
  // An unsolicited +CREG line goes out only once +CREG=1 or 2 asked for it; the GPRS variant below
  // works the same way with +CGREG.
  if (cregN_ > 0) Unsolicited(Line(RegLine("+CREG: ", cregN_, stat, false)));
}

void Engine::SetGprsRegistration(int stat) {
  cgregStat_ = stat;
  if (cgregN_ > 0) Unsolicited(Line(RegLine("+CGREG: ", cgregN_, stat, false)));
}

void Engine::Ring() {
  // ringing_ makes the next ATA answer CONNECT.
  ringing_ = true;
  Unsolicited(Line("RING"));
}

void Engine::RemoteData(std::string_view bytes) {
  // Far-end data reaches the client only in data mode; otherwise it is dropped.
  if (state_ == State::Data) Emit(std::string(bytes));
}

// ---- Stores and incoming messages -------------------------------------------

bool Engine::KnownStore(const std::string& name) const { return name == "SM" || name == "ME"; }

std::vector<std::optional<Engine::Slot>>& Engine::StoreRef(const std::string& name) { return stores_[name]; }

// Takes the first free slot and returns its 1-based index, or -1 for an unknown or full store.
int Engine::Store(const std::string& name, int stat, const Bytes& smsc, const Bytes& tpdu) {
  if (!KnownStore(name)) return -1;
  auto& st = StoreRef(name);
  for (size_t i = 0; i < st.size(); ++i) {
    if (!st[i]) {
      st[i] = Slot{stat, smsc, tpdu};
      return static_cast<int>(i + 1);
    }
  }
  return -1;
}

int Engine::StoreMessage(std::string_view store, int stat, const Bytes& tpdu) {
  // The message gets the current service centre address.
  return Store(UpperText(store), stat, EncodeSmsc(smsc_), tpdu);
}

std::string Engine::PduText(const Slot& s) const {
  // The SMSC octets lead the PDU only when the profile sends them.
  return (settings_.profile.smscInPdu ? ToHex(s.smsc) : std::string()) + ToHex(s.tpdu);
}

std::vector<StoredMessage> Engine::stored(std::string_view store) const {
  std::vector<StoredMessage> out;
  auto it = stores_.find(UpperText(store));
  if (it == stores_.end()) return out;
  for (size_t i = 0; i < it->second.size(); ++i) {
    const auto& s = it->second[i];
    if (s) out.push_back(StoredMessage{it->first, static_cast<int>(i + 1), s->stat, s->smsc, s->tpdu});
  }
  return out;
}

std::vector<StoredMessage> Engine::stored() const {
  std::vector<StoredMessage> out;
  for (const auto& [name, st] : stores_) {
    auto part = stored(name);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

void Engine::DeliverIncoming(const Bytes& smsc, const Bytes& tpdu) {
  int mt = cnmi_[1];
  int dcs = 0;
  // Class from the DCS decides direct display for mt 3 (class 3) and mt 2.
  {
    Deliver d = DecodeDeliver(tpdu);
    dcs = d.dcs;
  }
  // The class is the low two bits of a general coding DCS with its class bit set ((dcs & 0xD0) ==
  // 0x10) or of the 0xF0 group, otherwise -1: 0xF2 gives class 2.
  int cls = (dcs & 0xD0) == 0x10 || (dcs & 0xF0) == 0xF0 ? dcs & 3 : -1;
  // mt 2 sends every message but class 2 straight to the terminal as +CMT; mt 3 does so only for
  // class 3.
  bool direct = (mt == 2 && cls != 2) || (mt == 3 && cls == 3);
  std::string pdu = (settings_.profile.smscInPdu ? ToHex(smsc) : std::string()) + ToHex(tpdu);
  std::string text;
  if (direct) {
    text = Line("+CMT: ," + std::to_string(tpdu.size())) + pdu + "\r\n";
  } else {
    int index = Store(mem_[2], 0, smsc, tpdu);
    // A full store loses the message with no indication; mt 0 stores it with none.
    if (index < 0 || mt == 0) return;
    text = Line("+CMTI: " + Quote(mem_[2]) + "," + std::to_string(index));
  }
  // Mode 0 buffers the indication until +CNMI sets a mode above 0.
  if (cnmi_[0] == 0) heldIndications_.push_back(text);
  else Unsolicited(text);
}

void Engine::DeliverStatusReport(const Bytes& tpdu) {
  int ds = cnmi_[3];
  Bytes smsc = EncodeSmsc(smsc_);
  std::string text;
  // ds 1 sends the report as +CDS, ds 2 stores it and sends +CDSI.
  if (ds == 1) {
    std::string pdu = (settings_.profile.smscInPdu ? ToHex(smsc) : std::string()) + ToHex(tpdu);
    text = Line("+CDS: " + std::to_string(tpdu.size())) + pdu + "\r\n";
  } else if (ds == 2) {
    int index = Store(mem_[2], 0, smsc, tpdu);
    if (index < 0) return;
    text = Line("+CDSI: " + Quote(mem_[2]) + "," + std::to_string(index));
  } else {
    return;  // reports not routed to the terminal are lost, as on a real device
  }
  if (cnmi_[0] == 0) heldIndications_.push_back(text);
  else Unsolicited(text);
}

bool Engine::ReceivePdu(const Bytes& tpdu, Ms delay) {
  Bytes smsc = EncodeSmsc(smsc_);
  // A delayed message is accepted at once, so the result is true whatever happens later.
  if (delay > 0) {
    After(delay, [this, smsc, tpdu] { DeliverIncoming(smsc, tpdu); });
    return true;
  }
  auto& st = StoreRef(mem_[2]);
  // Room is checked before delivery; with mt 2 a message counts as taken even when the store is
  // full.
  bool room = std::any_of(st.begin(), st.end(), [](const auto& s) { return !s.has_value(); });
  DeliverIncoming(smsc, tpdu);
  return room || cnmi_[1] == 2;
}

bool Engine::ReceiveText(const DeliverParams& msg, Ms delay) {
  int ref = concatRef_;
  // Every part of one message shares the reference; it wraps at 8 or 16 bits, 255 being followed
  // by 0 with 8-bit references.
  concatRef_ = (concatRef_ + 1) & (msg.use16BitRef ? 0xFFFF : 0xFF);
  bool ok = true;
  // Every part is delivered even after one fails; the result is true only when all were taken.
  for (const auto& part : EncodeDeliver(msg, ref)) ok = ReceivePdu(part, delay) && ok;
  return ok;
}

void Engine::QueueStatusReport(int mr, Ms delay, int status, std::string recipient) {
  // The recipient comes from the latest sent message with this reference.
  for (auto it = sent_.rbegin(); it != sent_.rend() && recipient.empty(); ++it)
    if (it->mr == mr) recipient = it->submit.destination;
  if (recipient.empty()) recipient = "+420600000000";
  std::time_t now = std::time(nullptr);
  // The discharge time lies delay/1000 seconds after now.
  Bytes tpdu = EncodeStatusReport(mr, recipient, status, now, now + delay / 1000);
  After(delay, [this, tpdu] { DeliverStatusReport(tpdu); });
}

}  // namespace sim
