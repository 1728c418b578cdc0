// Every command the modem sends on its way to the first message, answered in one of
// the forms real devices give: the usual answer, the bare value, the value with its
// prefix in another letter case, OK alone, a text line then ERROR, ERROR,
// "+CME ERROR: <n>", no answer once, the usual answer 30 s late. A run also picks the
// situations around it: the registration reported unasked or not, a re-read of the
// IMSI or ICCID asked before start, a lock or SIM-file query typed in the terminal or
// asked by the network peripheral, a store entry for a store the device lacks, a
// device that takes automatic operator selection but stays manual, an operator query
// that names nobody for a while after registering, a SIM that asks for its PIN, and
// now and then a SIM that is really absent.
//
// Whatever was picked, a queued message must leave within kSendBoundMs of virtual
// time, and kRestartCostMs more for each command left unanswered once or answered late
// (unless the device said the SIM is absent or blocked, or refused the PIN or took it
// without effect, and the modem reported it; or never told the card's state), and no
// command may be sent more than a few times in one connection beyond what its period
// allows.
//
// The choices come from a Picker: a seeded generator in the unit test, the input
// bytes in the fuzz target. RunAnswerForms does one run and returns what it saw.
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modem/network.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"
#include "sim_device_rig.h"

namespace answer_forms {

enum class Form : std::uint8_t { Normal, Bare, OtherCase, OkAlone, TextThenError, Error, CmeError, NoAnswerOnce, Late };
constexpr unsigned kForms = 9;
inline const char* FormName(Form f) {
  static const char* const names[] = {"normal", "bare",  "other-case", "ok-alone", "text+ERROR",
                                      "ERROR",  "+CME", "no-answer",  "late"};
  return names[static_cast<unsigned>(f)];
}

// A number below n (n > 0).
using Picker = std::function<unsigned(unsigned n)>;

// The message must be out within this much virtual time.
constexpr std::uint32_t kSendBoundMs = 300000;
// More for every command left unanswered once or answered late: each starts the
// connection over, and the start-up runs again.
constexpr std::uint32_t kRestartCostMs = 30000;
// Sends of one command allowed in one connection beyond its period.
constexpr int kSendsPerConnection = 3;
// The shortest period of a query that is asked again by design (the signal's is 15 s).
constexpr std::uint32_t kShortestPeriodMs = 15000;

struct Situations {
  int registration = 0;   // 0 registered throughout; 1 and a report unasked at reportAt; 2 searching until reportAt
  std::uint32_t reportAt = 0;
  bool reReadImsi = false, reReadCcid = false;
  int typed = 0;          // 0 nothing; 1 a lock query, 2 a SIM-file query typed at typedAt
  std::uint32_t typedAt = 0;
  bool credit = false;    // the network peripheral reads the credit (SIM files)
  bool pendingMe = false; // an entry to be stored in "ME" on a device with SM only
  bool autoIgnored = false;  // automatic selection wanted; the device keeps reporting mode 1
  int unnamedCops = 0;    // "+COPS?" names no operator the first so many times
  bool pin = false;       // the SIM asks for its PIN (the right one is configured)
  bool simAbsent = false;

  std::string Text() const {
    std::ostringstream o;
    o << "registration " << registration << "@" << reportAt;
    if (reReadImsi) o << ", re-read IMSI";
    if (reReadCcid) o << ", re-read ICCID";
    if (typed) o << ", typed " << (typed == 1 ? "+CLCK" : "+CRSM") << "@" << typedAt;
    if (credit) o << ", credit";
    if (pendingMe) o << ", entry for ME on an SM-only device";
    if (autoIgnored) o << ", automatic selection not honoured";
    if (unnamedCops) o << ", +COPS: 0 x" << unnamedCops;
    if (pin) o << ", PIN";
    if (simAbsent) o << ", SIM absent";
    return o.str();
  }
};

// Zero everywhere picks the plain device: nothing special, every answer as usual.
inline Situations PickSituations(const Picker& pick) {
  Situations s;
  s.registration = static_cast<int>(pick(3));
  s.reportAt = 1000 + pick(60) * 1000;
  s.reReadImsi = pick(6) == 1;
  s.reReadCcid = pick(6) == 1;
  s.typed = pick(4) == 1 ? 1 + static_cast<int>(pick(2)) : 0;
  s.typedAt = pick(30) * 1000;
  s.credit = pick(8) == 1;
  s.pendingMe = pick(6) == 1;
  s.autoIgnored = pick(6) == 1;
  s.unnamedCops = s.autoIgnored || pick(5) != 1 ? 0 : 1 + static_cast<int>(pick(3));
  s.pin = pick(6) == 1;
  s.simAbsent = pick(40) == 1;
  return s;
}

// Counts connection resets: every peripheral's ResetConnection is called at once, this
// one's too. It asks nothing and holds nothing.
class ConnectionProbe : public VZelDECTModemPerif {
 public:
  using VZelDECTModemPerif::VZelDECTModemPerif;
  void ResetConnection(std::uint32_t now) override { ++connection; }
  void GetHint(std::string& text) override { text.clear(); }
  bool IsReadyToGo() override { return true; }
  bool IsWaiting() override { return false; }
  int connection = 0;
};

struct Outcome {
  bool sent = false;
  std::uint32_t sentAfterMs = 0;
  std::string failure;  // empty: the run keeps the rule
  std::string report;   // forms, counts and the end of the transcript
};

// The command's name: "+CPMS" of "+CPMS=?", "" for a basic command.
inline std::string CommandName(const std::string& cmd) {
  if (cmd.empty() || std::string("+^*$%#").find(cmd[0]) == std::string::npos) return {};
  return cmd.substr(0, cmd.find_first_of("=?"));
}

inline std::string Upper(std::string s) {
  bool quoted = false;
  for (char& c : s) {
    if (c == '"') quoted = !quoted;
    if (!quoted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

// The commands of one line as the device takes them apart: "AT" off, split at the
// semicolons outside quotes.
inline std::vector<std::string> Commands(const std::string& line) {
  std::string body = line;
  if (body.size() >= 2 && (body[0] == 'A' || body[0] == 'a') && (body[1] == 'T' || body[1] == 't')) body.erase(0, 2);
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : body) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.push_back(Upper(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(Upper(cur));
  return out;
}

class AnswerFormsRun {
 public:
  explicit AnswerFormsRun(Picker pick) : pick_(std::move(pick)) {}

  Outcome Run() {
    situations_ = PickSituations(pick_);
    const Situations& s = situations_;
    SimDeviceRig d;
    rig_ = &d;
    d.Device([&](sim::Settings& st) {
      st.pinRequired = s.pin;
      st.simInserted = !s.simAbsent;
    });
    if (s.registration == 2) d.device->SetRegistration(2);
    SetUpModem(d);
    auto probe = std::make_unique<ConnectionProbe>(d.modem);
    probe_ = probe.get();
    d.modem->AddPerif(std::move(probe));
    InstallSituationScripts();

    // Every line the modem sends is looked at before the device takes it.
    d.rig.channel.onSend = [this](const std::string& chunk) { Forward(chunk); };

    VZelSMSRecord* message = nullptr;
    VZelSMSList* list = d.Sms().SMSList();
    if (s.pendingMe) {
      VZelSMSRecord* r = list->AddRecord("PC", 0);
      r->SetState(SMSBEINGSTORED);
      r->SetMessageType(SMT_SUBMIT);
      r->SetNumber("+420600333444");
      r->SetText("kept");
      r->AddOperation("ME", SMSOP_WRITE);
    }
    message = list->AddRecord("PC", 0);
    message->SetState(SMSBEINGSTORED);
    message->SetMessageType(SMT_SUBMIT);
    message->SetNumber("+420600111222");
    message->SetText("answer forms");
    message->AddOperation("", SMSOP_SEND);

    const std::uint32_t start = d.rig.Now();
    d.Start();
    bool typedDone = s.typed == 0, reported = s.registration == 0;
    Outcome out;
    while (true) {
      const std::uint32_t elapsed = d.rig.Now() - start;
      if (!typedDone && elapsed >= s.typedAt) {
        typedDone = true;
        d.modem->SendRawLine(d.rig.Now(), s.typed == 1 ? "AT+CLCK=\"SC\",2\r" : "AT+CRSM=242,28473\r");
      }
      if (!reported && elapsed >= s.reportAt) {
        reported = true;
        if (s.registration == 1) d.device->SetRegistration(1, 0x00A2, 0x1B2D);
        else d.device->SetRegistration(1);
      }
      if (!d.device->sent().empty() || looping_) break;
      if (elapsed >= SendBound()) break;
      d.Run(50);
    }
    out.sent = !d.device->sent().empty();
    out.sentAfterMs = d.rig.Now() - start;
    out.failure = Judge(out);
    out.report = Report(d, out);
    rig_ = nullptr;
    return out;
  }

  const Situations& situations() const { return situations_; }

 private:
  struct Seen {
    Form form = Form::Normal;
    int total = 0;
    std::map<int, std::vector<std::uint32_t>> byConnection;  // connection: times sent
  };

  // The modem as the gateway sets it up.
  void SetUpModem(SimDeviceRig& d) {
    d.WantMessages(500);
    d.modem->Timeouts().SetAfterCommand(3000);
    d.modem->Options().MaxCommandLength = 0;
    auto& op = d.Operation().Record();
    op.Options = {vzmpOpOp_detectFixed};
    op.WantedCCLKofs = -10000;
    op.SetWantedCMEEValue(static_cast<VZelModemPerifOperation_CMEEValue>(2));
    auto& net = d.modem->FindPerif<VZelModemPerif_Network>()->Record();
    net.SetWantedCBSTspeed(0);
    net.SetWantedCBSTname(0);
    net.SetWantedCBSTce(0);
    if (situations_.autoIgnored) net.WantedCOPSMode = vzmpNetwork_COPSModeAuto;
    if (situations_.credit) net.RequestCredit = true;
    auto& sms = d.Sms().Record();
    sms.Options = VZelModemPerifSMSs_Options{vzmpSMSs_work};
    sms.Storages().SetWantedOperating("ME");
    sms.Storages().SetWantedReceiving("ME");
    sms.FullRereadPeriod = -60000;
    if (situations_.pin) d.Pin().Record().SetPIN("1234");
    if (situations_.reReadImsi) d.Identity().Record().SetReReadIMSI(true);
    if (situations_.reReadCcid) d.Identity().Record().SetReReadCCID(true);
    d.modem->OnError = [this](VZelDECTModem*, int level, const std::string& text) {
      if (level <= 1) Log(text);
    };
    d.Pin().ChangedCPIN = [this](TObject*, VZelModemPerifCPINState st) {
      if (st == vzmpCPIN_NoCard) Log("SIM: no card");
      if (st == vzmpCPIN_Blocked) Log("SIM: blocked");
    };
    d.Pin().OnCodeRefused = [this](VZelModemPerif_CPIN*, const std::string& kind, bool) {
      Log("SIM: the card refused the " + kind);
    };
  }

  void Log(const std::string& text) {
    log_.push_back(std::to_string(rig_->rig.Now()) + " " + text);
  }

  // The device's own answers in the situations picked; the forms picked for single
  // commands come before them.
  void InstallSituationScripts() {
    sim::Engine& e = *rig_->device;
    const Situations& s = situations_;
    if (s.pendingMe) {
      e.Script("+CPMS=?", sim::Scripted::Answer({"+CPMS: (\"SM\"),(\"SM\"),(\"SM\")"}));
      e.Script("+CPMS=\"ME\"", sim::Scripted::Cms(302));
      e.Script("+CPMS=\"SM\",\"ME\"", sim::Scripted::Cms(302));
      e.Script("+CPMS=\"SM\",\"SM\",\"ME\"", sim::Scripted::Cms(302));
    }
    if (s.autoIgnored) e.Script("+COPS?", sim::Scripted::Answer({"+COPS: 1,0,\"SIM Mobile\""}));
    if (s.unnamedCops > 0) e.Script("+COPS?", sim::Scripted::Answer({"+COPS: 0"}), s.unnamedCops);
  }

  // Whether a command takes part: the message's own command ends the run.
  static bool Answered(const std::string& cmd) { return cmd.rfind("+CMGS", 0) != 0; }

  void Forward(const std::string& chunk) {
    std::size_t b = 0;
    while (b < chunk.size()) {
      const std::size_t cr = chunk.find('\r', b);
      const std::size_t e = cr == std::string::npos ? chunk.size() : cr + 1;
      const std::string piece = chunk.substr(b, e - b);
      if (rig_->device->atPrompt()) {
        rig_->device->Feed(piece);
      } else {
        line_ += piece;
        if (cr != std::string::npos) {
          std::string line = line_.substr(0, line_.size() - 1);
          line_.clear();
          SeeLine(line);
        }
        rig_->device->Feed(piece);
      }
      b = e;
    }
  }

  void SeeLine(const std::string& line) {
    const std::string trimmed = Upper(line);
    if (trimmed.size() < 2 || trimmed.compare(0, 2, "AT") != 0) return;
    bool fresh = false;
    std::vector<std::string> once;
    for (const std::string& cmd : Commands(line)) {
      if (cmd.rfind("+CMGS", 0) == 0) cmgsSeen_ = true;
      if (!Answered(cmd)) continue;
      auto [it, added] = seen_.try_emplace(cmd);
      Seen& s = it->second;
      if (added) {
        s.form = static_cast<Form>(pick_(kForms));
        // A device that refuses PDU mode cannot send at all: that command is answered,
        // if late or not at once.
        if (cmd.rfind("+CMGF=0", 0) == 0 && s.form >= Form::TextThenError && s.form <= Form::CmeError)
          s.form = Form::OkAlone;
        order_.push_back(cmd);
        fresh = true;
        if (s.form == Form::TextThenError) textLine_[cmd] = pick_(2) == 0 ? CommandName(cmd) + ": " : "SIM FAILURE";
        if (s.form == Form::CmeError) cmeCode_[cmd] = std::vector<int>{3, 4, 100}[pick_(3)];
        if (s.form == Form::NoAnswerOnce || s.form == Form::Late) once.push_back(cmd);
      }
      ++s.total;
      auto& times = s.byConnection[probe_->connection];
      times.push_back(rig_->rig.Now());
      // Well past its allowance: the run has shown what it had to.
      const VZelModemPerifCPINState card = rig_->Pin().State();
      const bool cardPace = cmd == "+CPIN?" && (card == vzmpCPIN_NoCard || card == vzmpCPIN_Blocked);
      if (!cardPace && static_cast<int>(times.size()) > Allowed(cmd, times) + 10) looping_ = true;
    }
    if (!fresh) return;
    // Rules are matched in the order given: the forms first, the situations after.
    sim::Engine& e = *rig_->device;
    e.ClearScripts();
    for (const std::string& cmd : once) {
      if (seen_[cmd].form == Form::NoAnswerOnce) e.Script(cmd, sim::Scripted::Silence(), 1);
      else e.Script(cmd, sim::Scripted::DelayBy(30000), 1);
    }
    for (const std::string& cmd : order_) {
      const std::string name = CommandName(cmd);
      switch (seen_[cmd].form) {
        case Form::OkAlone: e.Script(cmd, sim::Scripted::Answer({})); break;
        case Form::TextThenError: e.Script(cmd, sim::Scripted::Answer({textLine_[cmd]}, "ERROR")); break;
        case Form::Error: e.Script(cmd, sim::Scripted::Error()); break;
        case Form::CmeError:
          e.Script(cmd, sim::Scripted::FinalText("+CME ERROR: " + std::to_string(cmeCode_[cmd])));
          break;
        case Form::Bare:
          if (!name.empty()) e.Rewrite(cmd, [name](std::vector<std::string>& lines) { Bare(name, lines); });
          break;
        case Form::OtherCase:
          if (!name.empty()) e.Rewrite(cmd, [name](std::vector<std::string>& lines) { OtherCase(name, lines); });
          break;
        default: break;
      }
    }
    InstallSituationScripts();
  }

  static int Allowed(const std::string& cmd, const std::vector<std::uint32_t>& times) {
    // The operator is read once in each of its three name formats, and once more after
    // a registration report says the device registered.
    const int extra = cmd == "+COPS?" ? 2 : 0;
    return kSendsPerConnection + extra + static_cast<int>((times.back() - times.front()) / kShortestPeriodMs);
  }

  static bool HasPrefix(const std::string& line, const std::string& name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
  }
  // "+CSQ: 20,99" -> "20,99".
  static void Bare(const std::string& name, std::vector<std::string>& lines) {
    for (std::string& l : lines) {
      if (!HasPrefix(l, name)) continue;
      std::size_t v = name.size() + 1;
      while (v < l.size() && l[v] == ' ') ++v;
      l.erase(0, v);
    }
  }
  // "+CSQ: 20,99" -> "+csq: 20,99"; a bare single value gets the prefix so.
  static void OtherCase(const std::string& name, std::vector<std::string>& lines) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool any = false;
    for (std::string& l : lines)
      if (HasPrefix(l, name)) {
        l.replace(0, name.size(), lower);
        any = true;
      }
    if (!any && lines.size() == 1) lines[0] = lower + ": " + lines[0];
  }

  std::uint32_t SendBound() const {
    std::uint32_t restarts = 0;
    for (const auto& [cmd, s] : seen_) restarts += s.form == Form::NoAnswerOnce || s.form == Form::Late;
    return kSendBoundMs + restarts * kRestartCostMs;
  }

  std::string Judge(const Outcome& out) const {
    std::ostringstream why;
    const VZelModemPerifCPINState sim = rig_->Pin().State();
    const bool simNamed = std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
      return l.find(" SIM: ") != std::string::npos;
    });
    const bool simExcused = simNamed && (sim == vzmpCPIN_NoCard || sim == vzmpCPIN_Blocked ||
                                         std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
                                           // Refused, or taken without effect: the card stays locked.
                                           return l.find("refused the") != std::string::npos ||
                                                  l.find("still asks for its") != std::string::npos;
                                         }));
    // An absent card the device never names ("+CPIN?" answered OK alone) cannot be
    // told from a ready one: nothing can go out, and nothing names it.
    const auto cpin = seen_.find("+CPIN?");
    // Likewise a card that needs its PIN: the device refuses the message for it.
    const bool absentUntold = (situations_.simAbsent || situations_.pin) && cpin != seen_.end() &&
                              cpin->second.form == Form::OkAlone;
    if (!out.sent && !simExcused && !absentUntold && !looping_)
      why << "no message sent within " << SendBound() / 1000 << " s (SIM state " << int(sim) << ", registered "
          << rig_->modem->FindPerif<VZelModemPerif_Network>()->Record().Registered() << "); ";
    if (situations_.simAbsent && !simNamed && !absentUntold) why << "the absent SIM was not reported; ";
    for (const auto& [cmd, s] : seen_) {
      // A card reported absent is asked about at its own pace.
      if (simExcused && cmd == "+CPIN?") continue;
      for (const auto& [conn, times] : s.byConnection) {
        const std::uint32_t span = times.back() - times.front();
        if (static_cast<int>(times.size()) > Allowed(cmd, times))
          why << cmd << " sent " << times.size() << " times in connection " << conn << " (" << span / 1000
              << " s); ";
      }
    }
    return why.str();
  }

  std::string Report(SimDeviceRig& d, const Outcome& out) const {
    std::ostringstream o;
    o << "situations: " << situations_.Text() << "\n";
    o << (out.sent ? "sent after " : looping_ ? "stopped, a command looping, after " : "not sent; gave up after ")
      << out.sentAfterMs << " ms, "
      << probe_->connection << " connection resets\n";
    o << "commands (form: sends):";
    for (const std::string& cmd : order_) {
      const Seen& s = seen_.at(cmd);
      o << "\n  " << cmd << " (" << FormName(s.form) << "): " << s.total;
    }
    o << "\nlog:";
    const std::size_t from = log_.size() > 12 ? log_.size() - 12 : 0;
    for (std::size_t i = from; i < log_.size(); ++i) o << "\n  " << log_[i];
    const std::string t = d.device->TranscriptText();
    std::size_t cut = t.size();
    for (int n = 0; n < 40 && cut != std::string::npos && cut > 0; ++n) cut = t.rfind('\n', cut - 1);
    o << "\ntranscript, last lines:\n" << (cut == std::string::npos ? t : t.substr(cut + 1));
    return o.str();
  }

  Picker pick_;
  Situations situations_;
  SimDeviceRig* rig_ = nullptr;
  ConnectionProbe* probe_ = nullptr;
  std::map<std::string, Seen> seen_;
  std::vector<std::string> order_;
  std::map<std::string, std::string> textLine_;
  std::map<std::string, int> cmeCode_;
  std::vector<std::string> log_;
  std::string line_;
  bool cmgsSeen_ = false;
  bool looping_ = false;
};

inline Outcome RunAnswerForms(const Picker& pick, std::string* situations = nullptr) {
  AnswerFormsRun run(pick);
  Outcome out = run.Run();
  if (situations != nullptr) *situations = run.situations().Text();
  return out;
}

}  // namespace answer_forms
