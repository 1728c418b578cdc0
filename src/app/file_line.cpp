#include "app/file_line.h"

#include <algorithm>
#include <string_view>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "platform/os/codepage.h"

namespace {

// The number of the digits at j (moved past them), capped at 1000; 0 without digits.
unsigned ReadCode(std::string_view Value, std::size_t& j) {
  unsigned code = 0;
  while (j < Value.size() && Value[j] >= '0' && Value[j] <= '9')
    code = std::min(code * 10 + static_cast<unsigned>(Value[j++] - '0'), 1000u);
  return code;
}

bool IsHighCode(unsigned Code) { return Code >= 128 && Code <= 255; }

// The field of a known name (upper case); none for a name of the producer's own.
std::string* FieldOf(TFileLine& Line, const std::string& Name) {
  return Name == "STATE"   ? &Line.State
         : Name == "PHONE" ? &Line.Phone
         : Name == "TEXT"  ? &Line.Text
         : Name == "MR"    ? &Line.MR
         : Name == "TIME"  ? &Line.Time
                           : nullptr;
}

// Rest (upper case) holds an item Name= at its start or after a blank or a comma.
bool HoldsItem(const std::string& Rest, const std::string& Name) {
  for (std::size_t at = Rest.find(Name + "="); at != std::string::npos; at = Rest.find(Name + "=", at + 1))
    if (at == 0 || Rest[at - 1] == ' ' || Rest[at - 1] == ',') return true;
  return false;
}

// A #code of 128-255 anywhere in Value (quoted or not): without one there is nothing to
// rewrite, which is what nearly every line holds.
bool HasHighCode(std::string_view Value) {
  for (std::size_t i = Value.find('#'); i != std::string_view::npos; i = Value.find('#', i))
    if (IsHighCode(ReadCode(Value, ++i))) return true;
  return false;
}

// Rewrites each #code of 128-255 outside the quotes of a literal Value as the #codes of
// the code page character's UTF-8 bytes ("#200" in Windows-1250 -> "#196#140"); the
// rest of the literal, and any value that is not one, stay as they are.
void CodesAsUtf8(std::string& Value, unsigned CodePage) {
  if (Value.empty() || (Value[0] != '"' && Value[0] != '#') || !HasHighCode(Value)) return;
  std::string out;  // made only once a code is rewritten
  std::size_t copied = 0;
  bool quoted = false;
  for (std::size_t i = Value.find_first_of("\"#"); i < Value.size(); i = Value.find_first_of("\"#", i)) {
    if (Value[i] == '"') quoted = !quoted;  // a doubled quote closes and opens again: the same
    if (quoted || Value[i] != '#') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const unsigned code = ReadCode(Value, j);
    if (IsHighCode(code)) {
      out.append(Value, copied, i - copied);
      for (unsigned char b : os::CodePageToUtf8(CodePage, std::string(1, static_cast<char>(code))))
        out += "#" + std::to_string(b);
      copied = j;
    }
    i = j;  // anything else is left for the literal's own reading
  }
  if (copied == 0) return;
  out.append(Value, copied, std::string::npos);
  Value = std::move(out);
}

}  // namespace

void ParseFileLine(std::string Line, TFileLine& Out, unsigned CodePage) {
  Out = TFileLine();
  std::string rest = TrimCtl(Line);
  std::string item;
  std::size_t valuePos = 0;
  bool readPhone = false, readText = false;
  while (CutItem(rest, valuePos, item)) {
    std::string value = item;
    std::string name;
    bool ended = true;
    CutTokenEx(value, ended, "=", name);
    name = os::AnsiUpperCase(name);
    std::string* field = FieldOf(Out, name);
    if (field == nullptr) {
      Out.Kept += ' ';
      Out.Kept += item;
      continue;
    }
    if (field == &Out.State) Out.HasState = true;
    if (field == &Out.Phone) readPhone = true;
    if (field == &Out.Text) readText = true;
    if (CodePage != 0) CodesAsUtf8(value, CodePage);
    CutToken(value, *field);
  }
  CutSpaces(rest, " ,");
  if (!rest.empty()) {
    Out.Kept += ' ';
    Out.Kept += rest;
    // Every quote the item cutter met was a whole literal; an odd count in what it
    // could not cut is one left open.
    Out.Unclosed = std::count(rest.begin(), rest.end(), '"') % 2 != 0;
    std::string name, after = rest;
    bool named = true;
    CutTokenEx(after, named, "=", name);
    const std::string upper = os::AnsiUpperCase(rest);
    Out.Unreadable = (named && FieldOf(Out, os::AnsiUpperCase(name)) != nullptr) ||
                     (!readPhone && (Out.Unclosed || HoldsItem(upper, "PHONE"))) ||
                     (!readText && (Out.Unclosed || HoldsItem(upper, "TEXT")));
  }
}

std::string QuoteValue(std::string_view Value) {
  if (Value.empty()) return "\"\"";
  return QuoteLiteral(Value);
}

std::string EscapeLineBreaks(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}
