// Locale data for the languages the program ships, in the platform's pattern syntax
// ("d.M.yyyy", "H:mm:ss"), keyed by language identifier and the platform's locale
// constants (the enumerators keep the constants' names and numbers, because language
// files name them). Only Czech (0x0405), English US (0x0409) and English UK (0x0809)
// have data; any other identifier, a neutral one such as 0x0005 included, answers
// empty, and callers fall back to their own defaults. Texts come in the locale's own
// ANSI code page (Czech in 1250). Never touches the C library's locale.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum LocaleField : std::uint32_t {
  LOCALE_ILANGUAGE = 0x0001,
  LOCALE_SLANGUAGE = 0x0002,
  LOCALE_SENGLANGUAGE = 0x1001,
  LOCALE_SABBREVLANGNAME = 0x0003,
  LOCALE_SNATIVELANGNAME = 0x0004,
  LOCALE_ICOUNTRY = 0x0005,
  LOCALE_SCOUNTRY = 0x0006,
  LOCALE_SENGCOUNTRY = 0x1002,
  LOCALE_SABBREVCTRYNAME = 0x0007,
  LOCALE_SNATIVECTRYNAME = 0x0008,
  LOCALE_IDEFAULTLANGUAGE = 0x0009,
  LOCALE_IDEFAULTCOUNTRY = 0x000A,
  LOCALE_IDEFAULTCODEPAGE = 0x000B,
  LOCALE_IDEFAULTANSICODEPAGE = 0x1004,
  LOCALE_IDEFAULTMACCODEPAGE = 0x1011,
  LOCALE_SLIST = 0x000C,
  LOCALE_IMEASURE = 0x000D,
  LOCALE_SDECIMAL = 0x000E,
  LOCALE_STHOUSAND = 0x000F,
  LOCALE_SGROUPING = 0x0010,
  LOCALE_IDIGITS = 0x0011,
  LOCALE_ILZERO = 0x0012,
  LOCALE_INEGNUMBER = 0x1010,
  LOCALE_SNATIVEDIGITS = 0x0013,
  LOCALE_SCURRENCY = 0x0014,
  LOCALE_SINTLSYMBOL = 0x0015,
  LOCALE_SMONDECIMALSEP = 0x0016,
  LOCALE_SMONTHOUSANDSEP = 0x0017,
  LOCALE_SMONGROUPING = 0x0018,
  LOCALE_ICURRDIGITS = 0x0019,
  LOCALE_IINTLCURRDIGITS = 0x001A,
  LOCALE_ICURRENCY = 0x001B,
  LOCALE_INEGCURR = 0x001C,
  LOCALE_SDATE = 0x001D,
  LOCALE_STIME = 0x001E,
  LOCALE_STIMEFORMAT = 0x1003,
  LOCALE_SSHORTDATE = 0x001F,
  LOCALE_SLONGDATE = 0x0020,
  LOCALE_IDATE = 0x0021,
  LOCALE_ILDATE = 0x0022,
  LOCALE_ITIME = 0x0023,
  LOCALE_ITIMEMARKPOSN = 0x1005,
  LOCALE_ICENTURY = 0x0024,
  LOCALE_ITLZERO = 0x0025,
  LOCALE_IDAYLZERO = 0x0026,
  LOCALE_IMONLZERO = 0x0027,
  LOCALE_S1159 = 0x0028,
  LOCALE_S2359 = 0x0029,
  LOCALE_ICALENDARTYPE = 0x1009,
  LOCALE_IOPTIONALCALENDAR = 0x100B,
  LOCALE_IFIRSTDAYOFWEEK = 0x100C,
  LOCALE_IFIRSTWEEKOFYEAR = 0x100D,
  LOCALE_SDAYNAME1 = 0x002A,  // Monday; ...7 = 0x0030 Sunday
  LOCALE_SDAYNAME2 = 0x002B,
  LOCALE_SDAYNAME3 = 0x002C,
  LOCALE_SDAYNAME4 = 0x002D,
  LOCALE_SDAYNAME5 = 0x002E,
  LOCALE_SDAYNAME6 = 0x002F,
  LOCALE_SDAYNAME7 = 0x0030,
  LOCALE_SABBREVDAYNAME1 = 0x0031,
  LOCALE_SABBREVDAYNAME2 = 0x0032,
  LOCALE_SABBREVDAYNAME3 = 0x0033,
  LOCALE_SABBREVDAYNAME4 = 0x0034,
  LOCALE_SABBREVDAYNAME5 = 0x0035,
  LOCALE_SABBREVDAYNAME6 = 0x0036,
  LOCALE_SABBREVDAYNAME7 = 0x0037,
  LOCALE_SMONTHNAME1 = 0x0038,  // ...12 = 0x0043
  LOCALE_SMONTHNAME2 = 0x0039,
  LOCALE_SMONTHNAME3 = 0x003A,
  LOCALE_SMONTHNAME4 = 0x003B,
  LOCALE_SMONTHNAME5 = 0x003C,
  LOCALE_SMONTHNAME6 = 0x003D,
  LOCALE_SMONTHNAME7 = 0x003E,
  LOCALE_SMONTHNAME8 = 0x003F,
  LOCALE_SMONTHNAME9 = 0x0040,
  LOCALE_SMONTHNAME10 = 0x0041,
  LOCALE_SMONTHNAME11 = 0x0042,
  LOCALE_SMONTHNAME12 = 0x0043,
  LOCALE_SMONTHNAME13 = 0x100E,
  LOCALE_SABBREVMONTHNAME1 = 0x0044,  // ...12 = 0x004F
  LOCALE_SABBREVMONTHNAME2 = 0x0045,
  LOCALE_SABBREVMONTHNAME3 = 0x0046,
  LOCALE_SABBREVMONTHNAME4 = 0x0047,
  LOCALE_SABBREVMONTHNAME5 = 0x0048,
  LOCALE_SABBREVMONTHNAME6 = 0x0049,
  LOCALE_SABBREVMONTHNAME7 = 0x004A,
  LOCALE_SABBREVMONTHNAME8 = 0x004B,
  LOCALE_SABBREVMONTHNAME9 = 0x004C,
  LOCALE_SABBREVMONTHNAME10 = 0x004D,
  LOCALE_SABBREVMONTHNAME11 = 0x004E,
  LOCALE_SABBREVMONTHNAME12 = 0x004F,
  LOCALE_SABBREVMONTHNAME13 = 0x100F,
  LOCALE_SPOSITIVESIGN = 0x0050,
  LOCALE_SNEGATIVESIGN = 0x0051,
  LOCALE_IPOSSIGNPOSN = 0x0052,
  LOCALE_INEGSIGNPOSN = 0x0053,
  LOCALE_IPOSSYMPRECEDES = 0x0054,
  LOCALE_IPOSSEPBYSPACE = 0x0055,
  LOCALE_INEGSYMPRECEDES = 0x0056,
  LOCALE_INEGSEPBYSPACE = 0x0057,
  LOCALE_FONTSIGNATURE = 0x0058,
  LOCALE_SISO639LANGNAME = 0x0059,
  LOCALE_SISO3166CTRYNAME = 0x005A,
  LOCALE_IDEFAULTEBCDICCODEPAGE = 0x1012,
  LOCALE_IPAPERSIZE = 0x100A,
  LOCALE_SENGCURRNAME = 0x1007,
  LOCALE_SNATIVECURRNAME = 0x1008,
  LOCALE_SYEARMONTH = 0x1006,
  LOCALE_SSORTNAME = 0x1013,
  LOCALE_IDIGITSUBSTITUTION = 0x1014,
};

// Language identifiers: the low 10 bits are the primary language, the top 6 the
// sublanguage (0x0405 = Czech, primary 0x05; 0x0809 = English UK, primary 0x09).
constexpr std::uint16_t PrimaryLangId(std::uint16_t lcid) { return lcid & 0x3FF; }
constexpr std::uint16_t SubLangId(std::uint16_t lcid) { return lcid >> 10; }
constexpr std::uint16_t MakeLangId(std::uint16_t primary, std::uint16_t sub) {
  return static_cast<std::uint16_t>((sub << 10) | primary);
}

// The value of field for lcid; empty when there is none (unknown identifier or field,
// LOCALE_FONTSIGNATURE which is binary).
std::string GetLocaleInfo(std::uint16_t lcid, LocaleField field);
// True for the identifiers the table holds.
bool IsValidLocale(std::uint16_t lcid);

// The constant names language files use ("LOCALE_SNATIVELANGNAME") and their values.
// FieldFromName is exact (case-sensitive); false for a name outside the set.
bool LocaleFieldFromName(std::string_view name, LocaleField* field);
const char* LocaleFieldName(LocaleField field);  // nullptr when it has no name
const std::vector<LocaleField>& NamedLocaleFields();

// The ANSI code page a primary language's texts are written in (Czech, Slovak,
// Polish, Hungarian, ... 1250; Russian, ... 1251; Greek 1253; Turkish 1254; Hebrew
// 1255; Arabic 1256; Baltic 1257; Vietnamese 1258; Thai 874; Japanese 932; Chinese
// 936; Korean 949; others 1252).
unsigned DefaultAnsiCodePage(std::uint16_t primaryLanguage);

// The ANSI code page of a locale: its own when the table holds it, else its primary
// language's, except where the sublanguage decides (Traditional Chinese 950, Serbian
// in Cyrillic 1251).
unsigned LocaleAnsiCodePage(std::uint16_t lcid);

// The user's default language, from LC_ALL / LC_MESSAGES / LANG: the language and
// territory of a name such as "de_AT.UTF-8" or "sr_RS@latin" give the identifier
// (0x0C07, 0x081A); a language without its territory gives its main locale ("de" ->
// 0x0407, "zh" -> 0x0804); "C", "POSIX" and languages the table does not know give
// 0x0409. Tests may override it.
std::uint16_t GetUserDefaultLangID();
// The identifier for one locale name as above.
std::uint16_t LangIdFromLocaleName(std::string_view name);
void SetUserDefaultLangIDForTests(std::uint16_t lcid);  // 0 restores the environment's

// The thread locale the format settings follow. SetThreadLocale fails (false, nothing
// changes) for an identifier without locale data.
std::uint16_t GetThreadLocale();
bool SetThreadLocale(std::uint16_t lcid);

}  // namespace os
