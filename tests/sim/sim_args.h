// Small text helpers of the simulator's phone features (calls, OBEX, phonebook,
// locks): command arguments as the command interpreter sees them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim::args {

inline bool ToInt(std::string_view s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

struct Arg {
  std::string text;
  bool quoted = false;
};

// Splits "a,\"b,c\",d" at commas outside quotes; quotes are removed.
inline std::vector<Arg> Split(std::string_view s) {
  std::vector<Arg> out(1);
  bool quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      out.back().quoted = true;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back().text += c;
    }
  }
  return out;
}

inline std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

inline std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace sim::args
