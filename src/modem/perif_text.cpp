/*
 * Text helpers shared by the peripherals: ASCII case folding and comparison, cutting a command
 * name off a command text, and splitting an answer line into an upper-cased name and its trimmed
 * value. PerifMayPoll is the poll gate: it first ends an error hold-off, then asks the presence
 * check and the modem whether a command may go now.
 */
#include "modem/perif_text.h"

#include <algorithm>

#include "base/scan.h"
#include "modem/modem.h"
#include "modem/presence.h"

namespace {

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperChar(c);
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool CutCommandName(std::string& text, std::string_view name) {
  if (!StartsWithNoCase(text, name)) return false;
  // Example with name "+CPBS": "+CPBSX" fails because 'X' follows, while "+CPBS;" and "+CPBS"
  // alone both pass.
  if (text.size() > name.size() && text[name.size()] != ';' && text[name.size()] != ' ') return false;
  text.erase(0, name.size());
  return true;
}

bool AnswerName(std::string_view line, std::string& name) {
  if (line.empty()) return false;
  const char lead = line[0];
  if (lead != '+' && lead != '^' && lead != '*' && lead != '%' && lead != '$') return false;
  std::size_t i = 1;
  while (i < line.size() && IsNameChar(line[i])) ++i;
  // A lone lead character, a name running to the end of the line, or a name followed by anything
  // but ':' gives no name; "+CPBR: 1" gives "+CPBR".
  if (i == 1 || i >= line.size() || line[i] != ':') return false;
  name.assign(line.substr(0, i));
  return true;
}

bool SplitAnswer(std::string_view line, std::string_view bare, std::string& name, std::string& value) {
  if (AnswerName(line, name)) {
    name = UpperAscii(name);
    // name.size() + 1 skips the name and its colon; upper-casing keeps the length, so the offset
    // still fits the line.
    value.assign(line.substr(name.size() + 1));
    CutWhite(value);
    return true;
  }
  if (bare.empty() || line.empty()) return false;
  name.assign(bare);
  value.assign(line);
  return true;
}

bool PerifMayPoll(VZelDECTModemPerif& perif, std::uint32_t now) {
  VZelDECTModem* m = perif.Modem();
  if (m == nullptr) return false;
  if (perif.GetBusy()) {
    if (!perif.Elapsed(static_cast<std::uint32_t>(std::max(m->Timeouts().AfterError, 0)), now)) return false;
    perif.SetBusy(false);
  }
  return m->QueryPerif<VZelDECTModemPerif_Active>() && !m->MustWait(now, &perif);
}
