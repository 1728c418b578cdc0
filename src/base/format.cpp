/*
 * Turns date-time values into text and parses a few kinds of text into values. Separators, day and
 * month names and AM/PM marks are read from the thread locale on each call. FormatDateTimePattern
 * walks a pattern once, taking each run of one letter as a field. FormatDayTime works from whole
 * seconds plus a scaled fraction.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/datetime.h"
#include "platform/os/locale_data.h"

namespace {

std::string TimeSeparator() {
  std::string sep = os::GetLocaleInfo(os::GetThreadLocale(), os::LOCALE_STIME);
  return sep.empty() ? ":" : sep;
}

std::string LocaleText(os::LocaleField field) { return os::GetLocaleInfo(os::GetThreadLocale(), field); }

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::string FormatDateTimePattern(std::string_view Pattern, TDateTime Value) {
  const TDateTimeParts t = DecodeDateTime(Value);
  std::string out;
  std::size_t i = 0;
  while (i < Pattern.size()) {
    const char c = Pattern[i];
    if (c == '\'') {  // literal text; '' stands for one quote
      ++i;
      while (i < Pattern.size()) {
        if (Pattern[i] == '\'') {
          // Inside a literal, two quotes in a row give one quote and the literal goes on, while a
          // lone quote ends it. A pattern that ends before the closing quote just ends the
          // literal.
          if (i + 1 < Pattern.size() && Pattern[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += Pattern[i++];
      }
      continue;
    }
    // A run of one letter is one field, so dddd has run 4. Runs longer than the longest form fall
    // to it: yyy and yyyyy both print the full year.
    std::size_t run = 1;
    while (i + run < Pattern.size() && Pattern[i + run] == c) ++run;
    i += run;
    switch (c) {
      case 'd':
        if (run == 1) out += std::to_string(t.Day);
        else if (run == 2) out += TwoDigits(t.Day);
        else {
          // Locale day names run Monday (1) to Sunday (7); DayOfWeek is 1 for Sunday.
          const int index = t.DayOfWeek == 1 ? 6 : t.DayOfWeek - 2;
          out += LocaleText(static_cast<os::LocaleField>((run == 3 ? os::LOCALE_SABBREVDAYNAME1 : os::LOCALE_SDAYNAME1) + index));
        }
        break;
      // MMM and longer pick the month name by offset from the first month's field, so March is
      // that field plus 2. This relies on the locale fields being consecutive.
      case 'M':
        if (run == 1) out += std::to_string(t.Month);
        else if (run == 2) out += TwoDigits(t.Month);
        else out += LocaleText(static_cast<os::LocaleField>((run == 3 ? os::LOCALE_SABBREVMONTHNAME1 : os::LOCALE_SMONTHNAME1) + t.Month - 1));
        break;
      case 'y':
        if (run == 1) out += std::to_string(t.Year % 100);
        else if (run == 2) out += TwoDigits(t.Year % 100);
        else out += std::to_string(t.Year);
        break;
      case 'h': {
        // Midnight and noon, where Hour % 12 is 0, read as 12: Hour 0 gives 12 and Hour 13 gives
        // 1.
        const int h12 = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
        out += run == 1 ? std::to_string(h12) : TwoDigits(h12);
        break;
      }
      case 'H':
        out += run == 1 ? std::to_string(t.Hour) : TwoDigits(t.Hour);
        break;
      case 'm':
        out += run == 1 ? std::to_string(t.Min) : TwoDigits(t.Min);
        break;
      case 's':
        out += run == 1 ? std::to_string(t.Sec) : TwoDigits(t.Sec);
        break;
      case 't': {
        const std::string mark = LocaleText(t.Hour < 12 ? os::LOCALE_S1159 : os::LOCALE_S2359);
        out += run == 1 ? mark.substr(0, 1) : mark;
        break;
      }
      case 'g':
        break;  // no eras in the Gregorian calendar the program uses
      default:
        out.append(run, c);
    }
  }
  return out;
}

std::string FormatDayTime(int Digits, bool IsDuration, TDateTime Value) {
  static constexpr double kScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
  if (Digits > 7) Digits = 7;
  if (Digits < 0) Digits = 0;
  const double scale = kScales[Digits];

  // A time of day takes only the magnitude of the fraction. For -1.25, trunc gives -1, the
  // difference is -0.25, and fabs makes it 0.25 of a day, 21600 seconds.
  double seconds = IsDuration ? Value * SecsPerDay : std::fabs(Value - std::trunc(Value)) * SecsPerDay;
  if (std::isnan(seconds)) seconds = 0;
  seconds = std::fmax(-2e9, std::fmin(2e9, seconds));
  const bool negative = seconds < 0;
  seconds = std::fabs(seconds);

  // nearbyint rounds halves to even in the default rounding mode; std::round would not.
  double f = std::nearbyint((seconds - std::floor(seconds)) * scale);
  // With 3 decimals, 12.3456 seconds gives f = nearbyint(0.3456 * 1000) = 346. With 4 or more
  // decimals, a fraction that rounds to one unit below scale is lifted to scale, and one that
  // rounds to 1 drops to 0.
  if (Digits >= 4) {
    if (f == scale - 1) f = scale;
    else if (f == 1) f = 0;
  }
  std::int64_t s;
  // The fraction is taken off before rounding the whole seconds: 12.3456 with f = 346 gives
  // nearbyint(11.9996) = 12. If the fraction rounded up to a whole second, f equals scale: 59.9996
  // at 3 decimals gives s = 60 and f = 0, which prints 0:01:00.000.
  if (f < scale) {
    s = static_cast<std::int64_t>(std::nearbyint(seconds - f / scale));
  } else {
    s = static_cast<std::int64_t>(std::nearbyint(seconds));
    f = 0;
  }

  const std::string sep = TimeSeparator();
  char buf[32];
  std::string text = negative ? "-" : "";
  // Hours are not wrapped at 24, so a 30-hour duration prints 30:00:00.
  text += std::to_string(s / 3600);
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(s % 3600 / 60));
  text += sep + buf;
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(s % 60));
  text += sep + buf;
  if (Digits > 0) {
    std::snprintf(buf, sizeof buf, ".%0*lld", Digits, static_cast<long long>(f));
    text += buf;
  }
  return text;
}

TDateTime SafeEncodeDate(int Year, int Month, int Day, bool& Replaced) {
  Replaced = false;
  // Two-digit years pivot at 90: 90 gives 2090 and 91 gives 1991.
  if (Year < 100) Year += Year <= 90 ? 2000 : 1900;
  if (Day < 1 || Day > 31) {
    Day = 1;
    Replaced = true;
  }
  if (Month < 1 || Month > 12) {
    Month = 1;
    Replaced = true;
  }
  TDateTime result;
  // Days 29 to 31 pass the range check above but can still be refused here for a shorter month,
  // which then gives today's date.
  if (TryEncodeDate(Year, Month, Day, result)) return result;
  Replaced = true;
  return Date();
}

TDateTime SafeEncodeDate(int Year, int Month, int Day) {
  bool replaced;
  return SafeEncodeDate(Year, Month, Day, replaced);
}

std::string BoolToStr01(bool Value) { return Value ? "1" : "0"; }

bool StrToBoolDef(std::string_view Text, bool Default) {
  auto equalsCI = [&](std::string_view word) {
    if (Text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = Text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (Text == "0" || equalsCI("false")) return false;
  if (Text == "1" || equalsCI("true")) return true;
  return Default;
}

double StrToFloatAnySep(std::string_view Text, double Default) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  // from_chars takes no '+': drop one, but only before a digit or separator.
  if (Text.size() > 1 && Text.front() == '+' && Text[1] != '-' && Text[1] != '+') Text.remove_prefix(1);
  // Only digits, one sign, separators and an exponent: no "inf", "nan" or hex floats.
  std::string s(Text);
  // Commas become points, so 1,5 and 1.5 both read as 1.5. Any letter other than e or E, as in
  // inf, rejects the text.
  for (char& c : s) {
    if (c == ',') c = '.';
    else if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return Default;
  }
  if (s.empty() || s.front() == '+') return Default;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The whole text must be consumed: 1.5.2 stops after 1.5 and gives Default. So does 1e999, which
  // from_chars reports as out of range.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return Default;
  return value;
}

void WinErrorText(int Code, std::string& Text) {
  if (strerrorname_np(Code) == nullptr) {  // glibc: no such error number
    if (Code == 632) {
      Text = "Parameter dwSize of the passed structure is not filled.";
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Error %08X", static_cast<unsigned>(Code));
      Text = buf;
    }
    return;
  }
  char buf[256];
  Text = strerror_r(Code, buf, sizeof buf);  // the GNU form returns the message
  while (!Text.empty() && (Text.back() == '\r' || Text.back() == '\n' || Text.back() == '.')) Text.pop_back();
  Text += '.';
}

std::string WinErrorText(int Code) {
  std::string text;
  WinErrorText(Code, text);
  return text;
}
