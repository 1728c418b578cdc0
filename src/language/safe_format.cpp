/*
 * Formats a pattern by walking it one character at a time: plain text is copied, "%%" gives a
 * percent sign, and each other '%' goes to Convert. Convert reads an optional index, the '-' flag,
 * width, precision and type, checks the chosen argument's kind, and appends the padded text. The
 * first conversion that does not fit makes TryFormat give nullopt. FormatPatternFits reports that
 * as false, and SafeFormat falls back to its second pattern. The counter next is shared by all
 * conversions of one pattern, so an explicit index moves where later unindexed conversions
 * continue.
 */
#include "language/safe_format.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace {

// Bounds width and precision. ReadNumber tests the value after each digit, so it never gets past
// 10249 before it stops and the int cannot overflow.
constexpr int kMaxField = 1024;

// Reads a decimal number of at most kMaxField; nullopt when absent or too large.
std::optional<int> ReadNumber(std::string_view p, std::size_t& i) {
  if (i >= p.size() || !std::isdigit(static_cast<unsigned char>(p[i]))) return std::nullopt;
  int v = 0;
  while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i]))) {
    v = v * 10 + (p[i] - '0');
    // For example "1025" reads 1, 10, 102 and then 1025, which is rejected. i is left inside the
    // digits, but every caller then fails or rewinds.
    if (v > kMaxField) return std::nullopt;
    ++i;
  }
  return v;
}

// A width of 0, or a body already that long, leaves the body unchanged. Otherwise, e.g. "42" with
// width 5 gives "   42", or "42   " when left is set.
std::string Pad(std::string body, int width, bool left) {
  if (width > 0 && body.size() < static_cast<std::size_t>(width)) {
    std::string fill(static_cast<std::size_t>(width) - body.size(), ' ');
    body = left ? body + fill : fill + body;
  }
  return body;
}

std::string Digits(std::uint64_t v, unsigned base) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  // A do-while, so 0 still yields "0". Base 16 gives upper-case digits from kDigits.
  do {
    s.insert(s.begin(), kDigits[v % base]);
    v /= base;
  } while (v != 0);
  return s;
}

std::string FloatText(char type, int prec, double v) {
  // The format is built here from a checked type and a bounded precision, never from input.
  const char fmt[] = {'%', '.', '*', type, '\0'};
  // The first call only measures the text. The buffer gets one extra byte for the terminating
  // null, which resize then drops. A negative count means the conversion failed, and an empty text
  // is returned.
  int n = std::snprintf(nullptr, 0, fmt, prec, v);
  if (n < 0) return std::string();
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, prec, v);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The conversion at p[i] (just after '%'); appends its text; false when it does not fit.
bool Convert(std::string_view p, std::size_t& i, std::span<const FormatArg> args, std::size_t& next,
             std::string& out) {
  // Without an index the conversion takes the argument after the previous one, so "%d %d" uses
  // arguments 0 and 1.
  std::size_t argIndex = next;
  // An index is digits followed by ':'; otherwise the digits are the width.
  std::size_t save = i;
  // "%1:s" selects argument 1. In "%12s" the digits are not followed by ':', so i is rewound and
  // the same 12 is read again below as the width.
  if (auto n = ReadNumber(p, i); n && i < p.size() && p[i] == ':') {
    argIndex = static_cast<std::size_t>(*n);
    ++i;
  } else {
    i = save;
  }
  bool left = false;
  if (i < p.size() && p[i] == '-') {
    left = true;
    ++i;
  }
  int width = 0;
  if (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i]))) {
    auto w = ReadNumber(p, i);
    if (!w) return false;
    width = *w;
  }
  std::optional<int> prec;
  if (i < p.size() && p[i] == '.') {
    ++i;
    prec = ReadNumber(p, i);
    if (!prec) return false;
  }
  if (i >= p.size()) return false;
  // Lower-cased so 'X' and 'x' mean the same; the hex digits stay upper-case either way.
  char type = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
  ++i;
  if (argIndex >= args.size()) return false;
  const FormatArg& a = args[argIndex];
  // After "%2:d %d", the second conversion takes argument 3.
  next = argIndex + 1;
  std::string body;
  switch (type) {
    case 'd': {
      if (!a.IsInteger()) return false;
      std::int64_t v = a.Integer();
      // The magnitude is negated as unsigned, so the most negative int64 gives 2^63 without
      // overflow.
      std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      body = Digits(mag, 10);
      // The zeros go before the sign is added: -5 with precision 3 gives "005", then "-005".
      if (prec && body.size() < static_cast<std::size_t>(*prec)) body.insert(0, static_cast<std::size_t>(*prec) - body.size(), '0');
      if (v < 0) body.insert(body.begin(), '-');
      break;
    }
    case 'u':
    case 'x': {
      if (!a.IsInteger() || a.Integer() < 0) return false;
      body = Digits(static_cast<std::uint64_t>(a.Integer()), type == 'u' ? 10 : 16);
      if (prec && body.size() < static_cast<std::size_t>(*prec)) body.insert(0, static_cast<std::size_t>(*prec) - body.size(), '0');
      break;
    }
    case 's': {
      if (!a.IsText()) return false;
      body = a.Text();
      if (prec && body.size() > static_cast<std::size_t>(*prec)) body.resize(static_cast<std::size_t>(*prec));
      break;
    }
    case 'f':
    case 'e':
    case 'g': {
      double v;
      if (a.IsFloat()) v = a.Float();
      else if (a.IsInteger()) v = static_cast<double>(a.Integer());
      else return false;
      body = FloatText(type, prec.value_or(type == 'g' ? 15 : 2), v);
      break;
    }
    default:
      return false;
  }
  out += Pad(std::move(body), width, left);
  return true;
}

std::optional<std::string> TryFormat(std::string_view p, std::span<const FormatArg> args) {
  std::string out;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    // A '%' at the very end of the pattern reaches Convert with i at the end, which returns false,
    // so the whole pattern is refused.
    if (i < p.size() && p[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (!Convert(p, i, args, next, out)) return std::nullopt;
  }
  return out;
}

}  // namespace

bool FormatPatternFits(std::string_view pattern, std::span<const FormatArg> args) {
  return TryFormat(pattern, args).has_value();
}

std::string SafeFormat(std::string_view pattern, std::string_view fallback, std::span<const FormatArg> args) {
  // The fallback is formatted with the same arguments. Only when it also fails is its raw text
  // returned.
  if (auto s = TryFormat(pattern, args)) return *s;
  if (auto s = TryFormat(fallback, args)) return *s;
  return std::string(fallback);
}
