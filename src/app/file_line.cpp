#include "app/file_line.h"

#include <algorithm>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "platform/os/codepage.h"

namespace {

// Value with each #code of 128-255 outside its quotes written as the #codes of the
// code page character's UTF-8 bytes ("#200" in Windows-1250 -> "#196#140"); the rest of
// the literal, and any value that is not one, as it stands.
std::string CodesAsUtf8(const std::string& Value, unsigned CodePage) {
  if (Value.empty() || (Value[0] != '"' && Value[0] != '#') || Value.find('#') == std::string::npos) return Value;
  std::string out;
  out.reserve(Value.size() + 8);
  bool quoted = false;
  for (std::size_t i = 0; i < Value.size();) {
    const char c = Value[i];
    if (c == '"') quoted = !quoted;  // a doubled quote closes and opens again: the same
    if (quoted || c != '#') {
      out += c;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    unsigned code = 0;
    while (j < Value.size() && Value[j] >= '0' && Value[j] <= '9')
      code = std::min(code * 10 + static_cast<unsigned>(Value[j++] - '0'), 1000u);
    if (j == i + 1 || code < 128 || code > 255) {
      out.append(Value, i, j - i);  // left for the literal's own reading
      i = j;
      continue;
    }
    for (unsigned char b : os::CodePageToUtf8(CodePage, std::string(1, static_cast<char>(code))))
      out += "#" + std::to_string(b);
    i = j;
  }
  return out;
}

}  // namespace

void ParseFileLine(std::string Line, TFileLine& Out, unsigned CodePage) {
  Out = TFileLine();
  std::string rest = TrimCtl(Line);
  std::string item;
  std::size_t valuePos = 0;
  while (CutItem(rest, valuePos, item)) {
    std::string value = item;
    std::string name;
    bool ended = true;
    CutTokenEx(value, ended, "=", name);
    name = os::AnsiUpperCase(name);
    std::string decoded;
    const bool known = name == "STATE" || name == "PHONE" || name == "TEXT" || name == "MR" || name == "TIME";
    if (known && CodePage != 0) value = CodesAsUtf8(value, CodePage);
    CutToken(value, decoded);
    if (name == "STATE") {
      Out.State = decoded;
      Out.HasState = true;
    } else if (name == "PHONE") {
      Out.Phone = decoded;
    } else if (name == "TEXT") {
      Out.Text = decoded;
    } else if (name == "MR") {
      Out.MR = decoded;
    } else if (name == "TIME") {
      Out.Time = decoded;
    } else {
      Out.Kept += ' ';
      Out.Kept += item;
    }
  }
  CutSpaces(rest, " ,");
  if (!rest.empty()) {
    Out.Kept += ' ';
    Out.Kept += rest;
    // Every quote the item cutter met was a whole literal; an odd count in what it
    // could not cut is one left open.
    Out.Unclosed = std::count(rest.begin(), rest.end(), '"') % 2 != 0;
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
