#include "base/range_list.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "platform/os/checked.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at 1-based P (P moves past all of them); false when the number does
// not fit in 32 bits.
bool ReadNumber(std::string_view text, std::int64_t& p, std::int32_t& value) {
  std::int64_t v = 0;
  bool ok = true;
  for (; p <= static_cast<std::int64_t>(text.size()) && IsDigit(text[p - 1]); ++p) {
    if (ok) {
      v = v * 10 + (text[p - 1] - '0');
      ok = v <= std::numeric_limits<std::int32_t>::max();
    }
  }
  value = ok ? static_cast<std::int32_t>(v) : 0;
  return ok;
}

// Walks the well-formed ranges of a list (a <= b); reversed ones are passed over.
struct RangeReader {
  std::string_view text;
  std::int32_t pos = 1;
  std::int32_t a = 0, b = -1;

  explicit RangeReader(std::string_view t) : text(t) { Next(); }
  bool Valid() const { return b != -1; }
  void Next() {
    for (;;) {
      b = -1;
      if (pos > static_cast<std::int64_t>(text.size())) return;
      NextRange(text, pos, a, b);
      if (b != -1 && a <= b) return;
    }
  }
};

}  // namespace

void NextRange(std::string_view Text, std::int32_t& Pos, std::int32_t& A, std::int32_t& B) {
  if (B != -1) return;
  const auto len = static_cast<std::int64_t>(Text.size());
  if (Pos < 1 || Pos > len) return;
  std::int64_t p = Pos;
  if (IsDigit(Text[p - 1])) {
    std::int32_t a = 0, b = 0;
    const bool okA = ReadNumber(Text, p, a);
    if (okA) A = a;
    if (p > len || Text[p - 1] == ',') {
      if (okA) B = a;
    } else if (Text[p - 1] == '-' && p + 1 <= len && IsDigit(Text[p])) {
      ++p;
      if (ReadNumber(Text, p, b) && okA) B = b;
    }
  }
  if (p <= len) ++p;
  Pos = os::CheckedCast<std::int32_t>(p);  // a text beyond 2 GB is refused, never wrapped
}

std::string FormatRange(std::string_view Prefix, std::int64_t A, std::int64_t B) {
  std::string out(Prefix);
  if (!out.empty()) out += ',';
  out += std::to_string(A);
  if (A != B) {
    out += '-';
    out += std::to_string(B);
  }
  return out;
}

void MergeRange(std::int32_t& A1, std::int32_t& B1, std::int32_t& A2, std::int32_t& B2) {
  if (B2 == -1) return;
  if (B1 == -1) {
    A1 = A2;
    B1 = B2;
  } else if (std::max(A1, A2) <= static_cast<std::int64_t>(std::min(B1, B2)) + 1) {
    // Overlapping or touching, in either order, the second inside the first included.
    A1 = std::min(A1, A2);
    B1 = std::max(B1, B2);
  } else {
    return;
  }
  A2 = -1;
  B2 = -1;
}

void AddToRangeList(std::string_view List1, std::string_view List2, std::string& Result) {
  RangeReader r1(List1), r2(List2);
  std::string out;
  std::int32_t pa = -1, pb = -1;  // the pending range
  while (r1.Valid() || r2.Valid()) {
    RangeReader& first = (r1.Valid() && (!r2.Valid() || r1.a <= r2.a)) ? r1 : r2;
    std::int32_t a = first.a, b = first.b;
    first.Next();
    MergeRange(pa, pb, a, b);
    if (b != -1) {  // does not touch the pending range: that one is complete
      out = FormatRange(out, pa, pb);
      pa = a;
      pb = b;
    }
  }
  if (pb != -1) out = FormatRange(out, pa, pb);
  Result = std::move(out);
}

void SubtractRangeLists(std::string_view List1, std::string_view List2, std::string& Result) {
  std::string out;
  RangeReader cut(List2);
  for (RangeReader r(List1); r.Valid(); r.Next()) {
    std::int64_t a = r.a;
    const std::int64_t b = r.b;
    while (a <= b) {
      while (cut.Valid() && cut.b < a) cut.Next();
      if (!cut.Valid() || cut.a > b) {
        out = FormatRange(out, a, b);
        break;
      }
      if (cut.a > a) out = FormatRange(out, a, cut.a - 1);
      a = static_cast<std::int64_t>(cut.b) + 1;  // the part after it waits for the next cut
    }
  }
  Result = std::move(out);
}

bool InRangeList(std::string_view List, std::int32_t N) {
  for (RangeReader r(List); r.Valid(); r.Next())
    if (r.a <= N && N <= r.b) return true;
  return false;
}

void ParseRangeGroup(std::string_view Text, bool& Failed, std::string& List) {
  Failed = Text.size() < 2 || Text.front() != '(' || Text.back() != ')';
  std::string rest(Text);
  if (!rest.empty() && rest.front() == '(') rest.erase(0, 1);
  if (!rest.empty() && rest.back() == ')') rest.pop_back();
  std::string list, token;
  // Until the text is used up: an empty token (",,") must not end the walk early.
  while (!rest.empty()) {
    const std::size_t before = rest.size();
    CutToken(rest, token);
    if (rest.size() >= before) rest.erase(0, 1);  // never loop on text the scanner left
    AddToRangeList(list, token, list);
  }
  List = std::move(list);
}

void FormatNumberArg(std::string_view Number, std::uint8_t Type, std::string& Arg) {
  std::string n = TrimCtl(Number);
  if (n.empty()) {
    Arg.clear();
    return;
  }
  if (Type == 145 && n.front() != '+') n.insert(0, 1, '+');
  if (n.find_first_of(" ,") != std::string::npos) n = '"' + n + '"';
  if (Type != 0 && Type != 129 && Type != 145) n += ',' + std::to_string(Type);
  Arg = std::move(n);
}

bool NumberArgTextValid(std::string_view Number) {
  for (char c : Number) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || b < 32 || b == 127) return false;
  }
  return true;
}

bool ParseNumberArg(std::string_view Text, std::string& Number, std::uint8_t& Type) {
  if (Text.empty()) {
    Number.clear();
    Type = 0;
    return true;
  }
  Type = 129;
  std::string_view rest;
  if (Text.front() == '"') {
    const std::size_t close = Text.find('"', 1);
    if (close == std::string_view::npos) {  // unclosed: not a number argument
      Number.clear();
      return false;
    }
    Number.assign(Text.substr(1, close - 1));
    if (Number.empty()) return false;
    rest = Text.substr(close + 1);
  } else {
    const std::size_t comma = Text.find(',');
    Number.assign(Text.substr(0, comma));
    if (comma != std::string_view::npos) rest = Text.substr(comma);
  }
  Number = TrimCtl(Number);
  if (!Number.empty() && Number.front() == '+') {
    Type = 145;
    Number.erase(0, 1);
  }
  // The number goes back between quotes in later commands: refuse what would break out.
  if (!NumberArgTextValid(Number)) {
    Number.clear();
    Type = 0;
    return false;
  }
  if (!rest.empty() && rest.front() == ',') {
    const std::string t = TrimCtl(rest.substr(1));
    int value = -1;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < 0 || value > 255) return false;
    Type = static_cast<std::uint8_t>(value);
  }
  return true;
}
