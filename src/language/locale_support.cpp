/*
 * Answers locale questions for language identifiers, first from the platform's locale data and
 * then from the [General] entries of the first VZelLanguage instance. From these it derives code
 * pages, charsets, native language names and date formats. GetLocaleString is the shared path, and
 * LanguageCodePage builds on it with a guard against re-entry. The charset helpers map code pages
 * and names to charsets and rank charsets. TranslateDateFormatFor rewrites era and year letters in
 * date patterns. StrToWideCheckOff switches a process-wide flag on for as long as an instance
 * lives.
 */
#include "language/locale_support.h"

#include <cctype>

#include "base/hex_codec.h"
#include "language/format_settings.h"
#include "language/language.h"
#include "language/language_texts.h"
#include "platform/os/codepage.h"
#include "platform/os/locale_data.h"

namespace {

// Process-wide flag read through StrToWideCheckOff::Active; each instance sets it and restores
// what it found.
bool g_checkOff = false;

struct CharsetName {
  const char* name;
  std::uint8_t value;
};
// VIETNAMESE_CHARSET has no entry here; ParseCharsetName handles it separately.
constexpr CharsetName kCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},         {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET},     {"MAC_CHARSET", MAC_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}, {"HANGEUL_CHARSET", HANGEUL_CHARSET},
    {"JOHAB_CHARSET", JOHAB_CHARSET},       {"GB2312_CHARSET", GB2312_CHARSET},
    {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET}, {"GREEK_CHARSET", GREEK_CHARSET},
    {"TURKISH_CHARSET", TURKISH_CHARSET},   {"HEBREW_CHARSET", HEBREW_CHARSET},
    {"ARABIC_CHARSET", ARABIC_CHARSET},     {"BALTIC_CHARSET", BALTIC_CHARSET},
    {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},   {"THAI_CHARSET", THAI_CHARSET},
    {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET}, {"OEM_CHARSET", OEM_CHARSET},
};

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

std::string PlatformLocaleString(std::int32_t LanguageId, std::uint32_t LCType) {
  // A language identifier is not a locale identifier: only 0..0xFFFF can name a locale,
  // and -1 must not wrap to 0xFFFF.
  if (LanguageId < 0 || LanguageId > 0xFFFF) return std::string();
  const auto lcid = static_cast<std::uint16_t>(LanguageId);
  std::string v = os::GetLocaleInfo(lcid, static_cast<os::LocaleField>(LCType));
  // The platform's table holds full data for a few locales only, but every real locale
  // has an ANSI code page, known from its primary language. Neutral identifiers
  // (sub-language 0) have no locale data at all.
  if (v.empty() && LCType == os::LOCALE_IDEFAULTANSICODEPAGE && !IsAnyLanguageId(LanguageId) &&
      LangPrimary(LanguageId) != 0)
    v = std::to_string(os::LocaleAnsiCodePage(lcid));
  return v;
}

std::string GetLocaleString(std::int32_t LanguageId, std::uint32_t LCType, const std::string& Default) {
  std::string v = PlatformLocaleString(LanguageId, LCType);
  if (!v.empty()) return v;
  // The field's name doubles as the key in a language file's [General] section; a field without a
  // name skips that step.
  const char* name = os::LocaleFieldName(static_cast<os::LocaleField>(LCType));
  if (VZelLanguage* lang = VZelLanguage::Instance(); lang && name) {
    // The lookup uses LanguageId rather than the active language. An empty answer counts as
    // missing, so Default follows.
    v = lang->GetTextEx("General", name, std::string(), LanguageId, -1);
    if (!v.empty()) return v;
  }
  return Default;
}

unsigned LanguageCodePage(std::int32_t LanguageId) {
  // Reading a language's [General] entry may convert a fallback answer, which asks for a
  // code page again; a nested ask answers the process's code page instead.
  static int depth = 0;
  if (depth > 0) return 0;
  // The guard's destructor lowers depth on every way out, including an exception from the lookup.
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } guard;
  // The answer may be decimal or hex; a missing, malformed or negative value gives 0.
  auto cp = ParseLangInteger(GetLocaleString(LanguageId, os::LOCALE_IDEFAULTANSICODEPAGE, "0"));
  return cp && *cp >= 0 ? static_cast<unsigned>(*cp) : 0u;
}

std::string NativeLanguageName(std::int32_t LanguageId, const std::string& Default) {
  std::string s = GetLocaleString(LanguageId, os::LOCALE_SNATIVELANGNAME, Default);
  const unsigned cp = LanguageCodePage(LanguageId);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Example: 'english (united states)' becomes 'English (United states)'. Only the first byte
    // and each byte right after '(' are upper-cased, in the language's own code page.
    if (i == 0 || s[i - 1] == '(') s.replace(i, 1, os::AnsiUpperCase(s.substr(i, 1), cp));
  }
  return s;
}

std::uint8_t CharsetOfCodePage(unsigned CodePage, std::uint8_t Default) {
  // Code pages without a case here return Default.
  switch (CodePage) {
    case 949: return HANGEUL_CHARSET;
    case 950: return GB2312_CHARSET;
    case 1250: return EASTEUROPE_CHARSET;
    case 1251: return RUSSIAN_CHARSET;
    case 1252: return ANSI_CHARSET;
    case 1253: return GREEK_CHARSET;
    case 1256: return ARABIC_CHARSET;
    default: return Default;
  }
}

std::optional<std::uint8_t> ParseCharsetName(std::string_view Value) {
  // Names match case-insensitively, with or without the _CHARSET suffix: 'russian',
  // 'Russian_Charset' and 'RUSSIAN_CHARSET' all give RUSSIAN_CHARSET.
  std::string v = AsciiUpper(TrimCtl(Value));
  if (v.empty()) return std::nullopt;
  std::string base, ident;
  constexpr std::string_view kSuffix = "_CHARSET";
  if (v.size() >= kSuffix.size() && v.compare(v.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    ident = v;
    base = v.substr(0, v.size() - kSuffix.size());
  } else {
    base = v;
    ident = v + std::string(kSuffix);
  }
  for (const auto& c : kCharsets)
    if (ident == c.name) return c.value;
  if (base == "VIETNAMESE") return VIETNAMESE_CHARSET;
  auto n = ParseLangInteger(base);
  // Numbers count only as plain decimal 0..255: '238' and '238_charset' give 238. '0xEE' parses
  // but fails the digit check, and '-1' fails the range.
  if (n && *n >= 0 && *n <= 255 && base.find_first_not_of("0123456789") == std::string::npos)
    return static_cast<std::uint8_t>(*n);
  return std::nullopt;
}

int CharsetRank(std::uint8_t c, std::uint8_t user) {
  // The user's own charset gets 0 whatever it is; other charsets get fixed ranks, with
  // DEFAULT_CHARSET at 11 and any unlisted charset at 10.
  if (c == user) return 0;
  switch (c) {
    case ANSI_CHARSET: case EASTEUROPE_CHARSET: return 2;
    case RUSSIAN_CHARSET: return 4;
    case OEM_CHARSET: case MAC_CHARSET: return 6;
    case BALTIC_CHARSET: case TURKISH_CHARSET: return 7;
    case GREEK_CHARSET: case VIETNAMESE_CHARSET: case HEBREW_CHARSET: case ARABIC_CHARSET: case THAI_CHARSET:
    case SHIFTJIS_CHARSET: case HANGEUL_CHARSET: case JOHAB_CHARSET: case GB2312_CHARSET: case CHINESEBIG5_CHARSET:
      return 8;
    case DEFAULT_CHARSET: return 11;
    default: return 10;
  }
}

std::string TranslateDateFormat(const std::string& Format) {
  const std::int32_t locale = os::GetThreadLocale();
  // The calendar type comes from the thread locale; a missing or malformed value falls back to 1.
  auto cal = ParseLangInteger(GetLocaleString(locale, os::LOCALE_ICALENDARTYPE, "1"));
  return TranslateDateFormatFor(Format, cal ? *cal : 1, FormatSettings().PrimaryLanguage, LanguageCodePage(locale));
}

std::string TranslateDateFormatFor(const std::string& Format, int Calendar, std::uint16_t PrimaryLanguage,
                                   unsigned CodePage) {
  std::string out;
  // Calendars 3 to 5 rewrite era and year letters regardless of case: 'gg yyyy/mm/dd' becomes 'ggg
  // eeee/mm/dd', and 'yyy' becomes 'eee', as 'yy' plus 'y'.
  if (Calendar >= 3 && Calendar <= 5) {
    auto at = [&](std::size_t i, char c) {
      return i < Format.size() && std::toupper(static_cast<unsigned char>(Format[i])) == c;
    };
    for (std::size_t i = 0; i < Format.size();) {
      const char c = Format[i];
      // A lead byte is copied together with its trail byte, so a trail byte that looks like 'g' or
      // 'y' is never rewritten.
      if (os::IsDbcsLeadByte(CodePage, static_cast<unsigned char>(c))) {
        out += c;
        if (i + 1 < Format.size()) out += Format[i + 1];
        i += 2;
      } else if (at(i, 'G') && at(i + 1, 'G')) {
        out += "ggg";
        i += 2;
      } else if (at(i, 'Y') && at(i + 1, 'Y') && at(i + 2, 'Y') && at(i + 3, 'Y')) {
        out += "eeee";
        i += 4;
      } else if (at(i, 'Y') && at(i + 1, 'Y')) {
        out += "ee";
        i += 2;
      } else if (at(i, 'Y')) {
        out += "e";
        i += 1;
      } else {
        out += c;
        i += 1;
      }
    }
    return out;
  }
  // For these primary languages, every 'g' and 'G' outside double-byte pairs is dropped: 'gg yyyy'
  // becomes ' yyyy'.
  if (PrimaryLanguage == 4 || PrimaryLanguage == 17 || PrimaryLanguage == 18) {
    for (std::size_t i = 0; i < Format.size(); ++i) {
      const char c = Format[i];
      if (os::IsDbcsLeadByte(CodePage, static_cast<unsigned char>(c))) {
        out += c;
        if (i + 1 < Format.size()) out += Format[++i];
      } else if (c != 'g' && c != 'G') {
        out += c;
      }
    }
    return out;
  }
  // Every other calendar and language leaves the pattern unchanged.
  return Format;
}

// Keeping the previous value lets nested instances unwind: the flag stays on until the outermost
// one is destroyed.
StrToWideCheckOff::StrToWideCheckOff() : previous_(g_checkOff) { g_checkOff = true; }
StrToWideCheckOff::~StrToWideCheckOff() { g_checkOff = previous_; }
bool StrToWideCheckOff::Active() { return g_checkOff; }
