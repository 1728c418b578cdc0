#include "app/file_line.h"

#include "base/hex_codec.h"
#include "base/scan.h"
#include "platform/os/codepage.h"

void ParseFileLine(std::string Line, TFileLine& Out) {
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
