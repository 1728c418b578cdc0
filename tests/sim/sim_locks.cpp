// The simulated phone's facility locks: +CLCK queries and changes of the SIM lock
// ("SC", with the PIN as password), fixed dialling ("FD", with the PIN2) and the call
// barrings ("AO", "OI", "OX", "AI", "IR"; "AB", "AG", "AC" change several at once)
// per class (1 voice, 2 data, 4 fax, 8 SMS; 7 when none is named), one "+CLCK: "
// line for each barred class of a query; +CPWD changes the passwords. A wrong
// password answers +CME ERROR: 16.
#include "sim/sim_args.h"
#include "sim/sim_engine.h"

namespace sim {

using args::Quoted;
using args::Split;
using args::ToInt;
using args::Upper;

namespace {

const char* const kBarrings[] = {"AO", "OI", "OX", "AI", "IR"};

bool IsBarring(const std::string& f) {
  for (const char* b : kBarrings)
    if (f == b) return true;
  return false;
}

// The facilities a barring command changes.
std::vector<std::string> Barrings(const std::string& f) {
  if (f == "AB") return {"AO", "OI", "OX", "AI", "IR"};
  if (f == "AG") return {"AO", "OI", "OX"};
  if (f == "AC") return {"AI", "IR"};
  if (IsBarring(f)) return {f};
  return {};
}

}  // namespace

void Engine::SetBarring(std::string_view facility, int classes) { barred_[std::string(facility)] = classes; }

int Engine::barring(std::string_view facility) const {
  auto it = barred_.find(std::string(facility));
  return it == barred_.end() ? 0 : it->second;
}

std::optional<Engine::Result> Engine::LockCommand(const std::string& name, const std::string& rest) {
  if (name != "+CLCK" && name != "+CPWD") return std::nullopt;
  const bool test = rest == "=?";
  Result ok, err{{}, Fin::Error}, wrong{{}, Fin::Cme, 16}, notAllowed{{}, Fin::Cme, 3};
  if (name == "+CPWD") {
    if (test) return Result{{"+CPWD: (\"SC\",8),(\"P2\",8),(\"AB\",4)"}};
    if (rest.empty() || rest[0] != '=') return err;
    const auto a = Split(rest.substr(1));
    if (a.size() < 3) return err;
    const std::string f = Upper(a[0].text);
    std::string* password = f == "SC" ? &settings_.pin : f == "P2" ? &settings_.pin2
                            : (f == "AB" || !Barrings(f).empty()) ? &barringPassword_ : nullptr;
    if (password == nullptr) return notAllowed;
    if (a[1].text != *password) return wrong;
    *password = a[2].text;
    return ok;
  }
  if (test) return Result{{"+CLCK: (\"SC\",\"AO\",\"OI\",\"OX\",\"AI\",\"IR\",\"AB\",\"AG\",\"AC\",\"FD\")"}};
  if (rest.empty() || rest[0] != '=') return err;
  if (auto e = SimNotReady(false)) return *e;
  const auto a = Split(rest.substr(1));
  int mode = -1, classes = 7;
  if (a.size() < 2 || !ToInt(a[1].text, mode) || mode > 2) return err;
  if (a.size() > 3 && !ToInt(a[3].text, classes)) return err;
  const std::string f = Upper(a[0].text);
  const std::string password = a.size() > 2 ? a[2].text : "";
  if (f == "SC" || f == "FD") {
    if (mode == 2) {
      const bool on = f == "SC" ? settings_.pinRequired : barring("FD") != 0;
      return Result{{"+CLCK: " + std::string(on ? "1" : "0")}};
    }
    if (password != (f == "SC" ? settings_.pin : settings_.pin2)) return wrong;
    if (f == "SC") settings_.pinRequired = mode == 1;
    else barred_["FD"] = mode;
    return ok;
  }
  const std::vector<std::string> facilities = Barrings(f);
  if (facilities.empty()) return notAllowed;
  if (mode == 2) {
    if (facilities.size() != 1) return notAllowed;
    Result r;
    const int barred = barring(f) & classes;
    for (int c = 1; c <= 128; c <<= 1)
      if (barred & c) r.lines.push_back("+CLCK: 1," + std::to_string(c));
    if (r.lines.empty()) r.lines.push_back("+CLCK: 0," + std::to_string(classes));
    return r;
  }
  if (password != barringPassword_) return wrong;
  for (const auto& b : facilities) barred_[b] = mode == 1 ? (barring(b) | classes) : (barring(b) & ~classes);
  return ok;
}

}  // namespace sim
