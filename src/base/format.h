// Small formatting and conversion helpers shared across the program: time-of-day and
// duration text, a date encoder that never fails, "0"/"1" booleans, numbers with either
// decimal separator, bit helpers and the text of a system error code.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/string_list.h"
#include "base/types.h"

// A time of day (IsDuration false: the fraction of Value) or a duration (Value in days)
// as H:MM:SS, with Digits (0..7; more counts as 7) decimals of the second after a '.'.
// The separator is the thread locale's time separator (':' when it has none). Hours
// take as many digits as they need; seconds are limited to +-2,000,000,000. Rounding is
// to nearest with halves to even; with 4 or more decimals a value one last unit away
// from a whole second snaps to it. A negative duration is the text of its magnitude
// after a '-'; the time of day of a date before 1899-12-30 is its (positive) fraction.
std::string FormatDayTime(int Digits, bool IsDuration, TDateTime Value);

// Value (a date-time) in a date/time pattern of the locale data: d dd ddd dddd, M MM MMM
// MMMM, y yy yyyy, h hh H HH, m mm, s ss, t tt, '...' literal text ('' a quote), any other
// character as it is; day and month names and AM/PM come from the thread locale.
std::string FormatDateTimePattern(std::string_view Pattern, TDateTime Value);

// A date that never fails: a year below 100 is 2000 + Year up to 90 and 1900 + Year from
// 91; a day outside 1..31 and a month outside 1..12 become 1. A date that still does
// not exist (30 February) gives today's date. Replaced tells whether the day or month
// was replaced or today's date was taken.
TDateTime SafeEncodeDate(int Year, int Month, int Day, bool& Replaced);
TDateTime SafeEncodeDate(int Year, int Month, int Day);

// "1" or "0".
std::string BoolToStr01(bool Value);
// "0" false, "1" true, "false"/"true" in any case; anything else Default.
bool StrToBoolDef(std::string_view Text, bool Default);
// A decimal number with '.' or ',' as the decimal separator (never the C locale's),
// optional sign and exponent, surrounding blanks allowed; Default when the whole text
// is not one finite number.
double StrToFloatAnySep(std::string_view Text, double Default);

// Value |= Mask.
template <class T>
void OrBits(T& Value, std::type_identity_t<T> Mask) {
  static_assert(std::is_integral_v<T>);
  Value = static_cast<T>(Value | Mask);
}
// Sets (On) or clears Mask in Value.
template <class T>
void SetBits(T& Value, std::type_identity_t<T> Mask, bool On) {
  static_assert(std::is_integral_v<T>);
  Value = static_cast<T>(On ? (Value | Mask) : (Value & ~Mask));
}

// The 8 bytes of A and B are equal (for date-time values: bit for bit, so a change is
// seen even where == would not see one, NaN included).
template <class T>
bool SameInt64(const T& A, const T& B) {
  static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
  return std::memcmp(&A, &B, 8) == 0;
}

// The system's message for an error number (errno), without trailing line breaks and
// with one final '.'. A number without a message: 632 gives "Parameter dwSize of the
// passed structure is not filled.", any other "Error " + the number as 8 upper-case
// hex digits.
void WinErrorText(int Code, std::string& Text);
std::string WinErrorText(int Code);

// Deletes every object of Strings as a T (its slot is set to none).
template <class T>
void FreeStringsObjects(TStringList& Strings) {
  for (int i = 0; i < Strings.Count(); ++i) {
    T* object = Strings.template ObjectAs<T>(i);
    Strings.SetObject(i, nullptr);
    delete object;
  }
}
// FreeStringsObjects, then clears the list.
template <class T>
void ClearStringsAndObjects(TStringList& Strings) {
  FreeStringsObjects<T>(Strings);
  Strings.Clear();
}
