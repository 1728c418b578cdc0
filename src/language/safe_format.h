// Formatting with a pattern that may come from outside the program (a language file,
// the settings store). The pattern is never handed to printf: it is parsed here and
// checked against the arguments actually supplied, and a pattern that asks for more
// arguments than there are, or for the wrong kind of argument, is not used; the
// caller's own default pattern is used instead.
//
// Pattern syntax: "%%" is a percent sign; a conversion is
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with type d (signed integer, precision = least digits), u (unsigned integer),
// x (upper-case hex), s (text, precision = most characters), f, e, g (number with
// precision decimals, default 2 for f and e, significant digits for g). Types are
// case-insensitive. An index selects the argument (from 0); later conversions go on
// from the one after it. Width and precision are at most 1024.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

class FormatArg {
 public:
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>,
                                      int> = 0>
  FormatArg(T v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : v_(v) {}
  FormatArg(std::string v) : v_(std::move(v)) {}
  FormatArg(const char* v) : v_(std::string(v)) {}
  FormatArg(std::string_view v) : v_(std::string(v)) {}

  bool IsInteger() const { return std::holds_alternative<std::int64_t>(v_); }
  bool IsFloat() const { return std::holds_alternative<double>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  std::int64_t Integer() const { return std::get<std::int64_t>(v_); }
  double Float() const { return std::get<double>(v_); }
  const std::string& Text() const { return std::get<std::string>(v_); }

 private:
  std::variant<std::int64_t, double, std::string> v_;
};

// Whether pattern is well-formed and every conversion names a supplied argument of its kind.
bool FormatPatternFits(std::string_view pattern, std::span<const FormatArg> args);

// pattern formatted with args when it fits them; otherwise fallback formatted with
// them; when neither fits (a fault of the program's own text), fallback as it stands.
std::string SafeFormat(std::string_view pattern, std::string_view fallback, std::span<const FormatArg> args);
inline std::string SafeFormat(std::string_view pattern, std::string_view fallback,
                              std::initializer_list<FormatArg> args) {
  return SafeFormat(pattern, fallback, std::span<const FormatArg>(args.begin(), args.size()));
}
