// Locale facts of a language: its locale strings (the platform's data, else the
// language's own [General] entries named after the locale constants), its native name,
// its ANSI code page, the date-format rewrite for other calendars, and the font
// charset names language files may use.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The platform's value of LCType for LanguageId; when empty, the [General] entry named
// after the constant in the language with that identifier (through the first language
// component, with its fallbacks); when that is empty too, Default.
std::string GetLocaleString(std::int32_t LanguageId, std::uint32_t LCType, const std::string& Default);
// The platform's value alone (empty for an identifier outside 0..0xFFFF).
std::string PlatformLocaleString(std::int32_t LanguageId, std::uint32_t LCType);

// LOCALE_SNATIVELANGNAME with its first letter and every letter after '(' upper-cased.
std::string NativeLanguageName(std::int32_t LanguageId, const std::string& Default);

// The ANSI code page a language's 8-bit texts are in: the integer of its
// LOCALE_IDEFAULTANSICODEPAGE, 0 (the process's ANSI code page) when there is none.
unsigned LanguageCodePage(std::int32_t LanguageId);

// The charset that follows from a code page (949 -> 129, 950 -> 134, 1250 -> 238,
// 1251 -> 204, 1252 -> 0, 1253 -> 161, 1256 -> 178), else Default.
std::uint8_t CharsetOfCodePage(unsigned CodePage, std::uint8_t Default);
// A "LanguageCharset" value: a charset identifier with or without its "_CHARSET"
// ending (any case), "VIETNAMESE", or a decimal number; nullopt when it is none of these.
std::optional<std::uint8_t> ParseCharsetName(std::string_view Value);
// The order of charsets in the language list: 0 for the user's charset, then by family.
int CharsetRank(std::uint8_t Charset, std::uint8_t UserCharset);

// Rewrites a date format for the thread locale's calendar (years as era years for the
// Japanese, Taiwanese and Korean calendars; no era for Chinese, Japanese and Korean
// with the Gregorian calendar).
std::string TranslateDateFormat(const std::string& Format);
// The same rule for a given calendar type, primary language and code page.
std::string TranslateDateFormatFor(const std::string& Format, int Calendar, std::uint16_t PrimaryLanguage,
                                   unsigned CodePage);

// While an instance lives, StrToWide does not test that its result converts back.
class StrToWideCheckOff {
 public:
  StrToWideCheckOff();
  ~StrToWideCheckOff();
  StrToWideCheckOff(const StrToWideCheckOff&) = delete;
  StrToWideCheckOff& operator=(const StrToWideCheckOff&) = delete;
  static bool Active();

 private:
  bool previous_;
};
