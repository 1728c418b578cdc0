// The locale table, written in UTF-8 and converted to each locale's ANSI code page
// when first asked for.
#include "platform/os/locale_data.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/codepage.h"

namespace os {
namespace {

// One field's text for one locale, kept as UTF-8 so that each table can hold any language's
// letters; GetLocaleInfo converts it to the locale's code page only when it is first asked for.
struct Entry {
  LocaleField field;
  const char8_t* utf8;
};

// Full list for the locale kLocales pairs with 0x0405, with no fallback. A field listed with u8""
// yields an empty string that gets cached. A field not listed also yields an empty string, but
// nothing is cached for it.
const Entry kCzech[] = {
    {LOCALE_SLANGUAGE, u8"Czech"},
    {LOCALE_SENGLANGUAGE, u8"Czech"},
    {LOCALE_SABBREVLANGNAME, u8"CSY"},
    {LOCALE_SNATIVELANGNAME, u8"čeština"},
    {LOCALE_ICOUNTRY, u8"420"},
    {LOCALE_SCOUNTRY, u8"Czech Republic"},
    {LOCALE_SENGCOUNTRY, u8"Czech Republic"},
    {LOCALE_SABBREVCTRYNAME, u8"CZE"},
    {LOCALE_SNATIVECTRYNAME, u8"Česká republika"},
    {LOCALE_IDEFAULTLANGUAGE, u8"0405"},
    {LOCALE_IDEFAULTCOUNTRY, u8"420"},
    {LOCALE_IDEFAULTCODEPAGE, u8"852"},
    {LOCALE_IDEFAULTANSICODEPAGE, u8"1250"},
    {LOCALE_IDEFAULTMACCODEPAGE, u8"10029"},
    {LOCALE_IDEFAULTEBCDICCODEPAGE, u8"500"},
    {LOCALE_SLIST, u8";"},
    {LOCALE_IMEASURE, u8"0"},
    {LOCALE_SDECIMAL, u8","},
    {LOCALE_STHOUSAND, u8" "},
    {LOCALE_SGROUPING, u8"3;0"},
    {LOCALE_IDIGITS, u8"2"},
    {LOCALE_ILZERO, u8"1"},
    {LOCALE_INEGNUMBER, u8"1"},
    {LOCALE_SNATIVEDIGITS, u8"0123456789"},
    {LOCALE_SCURRENCY, u8"Kč"},
    {LOCALE_SINTLSYMBOL, u8"CZK"},
    {LOCALE_SMONDECIMALSEP, u8","},
    {LOCALE_SMONTHOUSANDSEP, u8" "},
    {LOCALE_SMONGROUPING, u8"3;0"},
    {LOCALE_ICURRDIGITS, u8"2"},
    {LOCALE_IINTLCURRDIGITS, u8"2"},
    {LOCALE_ICURRENCY, u8"3"},
    {LOCALE_INEGCURR, u8"8"},
    {LOCALE_SDATE, u8"."},
    {LOCALE_STIME, u8":"},
    {LOCALE_STIMEFORMAT, u8"H:mm:ss"},
    {LOCALE_SSHORTDATE, u8"d.M.yyyy"},
    {LOCALE_SLONGDATE, u8"d. MMMM yyyy"},
    {LOCALE_IDATE, u8"1"},
    {LOCALE_ILDATE, u8"1"},
    {LOCALE_ITIME, u8"1"},
    {LOCALE_ITIMEMARKPOSN, u8"0"},
    {LOCALE_ICENTURY, u8"1"},
    {LOCALE_ITLZERO, u8"0"},
    {LOCALE_IDAYLZERO, u8"0"},
    {LOCALE_IMONLZERO, u8"0"},
    {LOCALE_S1159, u8"dop."},
    {LOCALE_S2359, u8"odp."},
    {LOCALE_ICALENDARTYPE, u8"1"},
    {LOCALE_IOPTIONALCALENDAR, u8"0"},
    {LOCALE_IFIRSTDAYOFWEEK, u8"0"},
    {LOCALE_IFIRSTWEEKOFYEAR, u8"2"},
    {LOCALE_SPOSITIVESIGN, u8""},
    {LOCALE_SNEGATIVESIGN, u8"-"},
    {LOCALE_IPOSSIGNPOSN, u8"3"},
    {LOCALE_INEGSIGNPOSN, u8"3"},
    {LOCALE_IPOSSYMPRECEDES, u8"0"},
    {LOCALE_IPOSSEPBYSPACE, u8"1"},
    {LOCALE_INEGSYMPRECEDES, u8"0"},
    {LOCALE_INEGSEPBYSPACE, u8"1"},
    {LOCALE_SISO639LANGNAME, u8"cs"},
    {LOCALE_SISO3166CTRYNAME, u8"CZ"},
    {LOCALE_IPAPERSIZE, u8"9"},
    {LOCALE_SENGCURRNAME, u8"Czech Koruna"},
    {LOCALE_SNATIVECURRNAME, u8"koruna česká"},
    {LOCALE_SYEARMONTH, u8"MMMM yyyy"},
    {LOCALE_SSORTNAME, u8"Default"},
    {LOCALE_IDIGITSUBSTITUTION, u8"1"},
    {LOCALE_SDAYNAME1, u8"pondělí"},
    {LOCALE_SABBREVDAYNAME1, u8"po"},
    {LOCALE_SDAYNAME2, u8"úterý"},
    {LOCALE_SABBREVDAYNAME2, u8"út"},
    {LOCALE_SDAYNAME3, u8"středa"},
    {LOCALE_SABBREVDAYNAME3, u8"st"},
    {LOCALE_SDAYNAME4, u8"čtvrtek"},
    {LOCALE_SABBREVDAYNAME4, u8"čt"},
    {LOCALE_SDAYNAME5, u8"pátek"},
    {LOCALE_SABBREVDAYNAME5, u8"pá"},
    {LOCALE_SDAYNAME6, u8"sobota"},
    {LOCALE_SABBREVDAYNAME6, u8"so"},
    {LOCALE_SDAYNAME7, u8"neděle"},
    {LOCALE_SABBREVDAYNAME7, u8"ne"},
    {LOCALE_SMONTHNAME1, u8"leden"},
    {LOCALE_SABBREVMONTHNAME1, u8"I"},
    {LOCALE_SMONTHNAME2, u8"únor"},
    {LOCALE_SABBREVMONTHNAME2, u8"II"},
    {LOCALE_SMONTHNAME3, u8"březen"},
    {LOCALE_SABBREVMONTHNAME3, u8"III"},
    {LOCALE_SMONTHNAME4, u8"duben"},
    {LOCALE_SABBREVMONTHNAME4, u8"IV"},
    {LOCALE_SMONTHNAME5, u8"květen"},
    {LOCALE_SABBREVMONTHNAME5, u8"V"},
    {LOCALE_SMONTHNAME6, u8"červen"},
    {LOCALE_SABBREVMONTHNAME6, u8"VI"},
    {LOCALE_SMONTHNAME7, u8"červenec"},
    {LOCALE_SABBREVMONTHNAME7, u8"VII"},
    {LOCALE_SMONTHNAME8, u8"srpen"},
    {LOCALE_SABBREVMONTHNAME8, u8"VIII"},
    {LOCALE_SMONTHNAME9, u8"září"},
    {LOCALE_SABBREVMONTHNAME9, u8"IX"},
    {LOCALE_SMONTHNAME10, u8"říjen"},
    {LOCALE_SABBREVMONTHNAME10, u8"X"},
    {LOCALE_SMONTHNAME11, u8"listopad"},
    {LOCALE_SABBREVMONTHNAME11, u8"XI"},
    {LOCALE_SMONTHNAME12, u8"prosinec"},
    {LOCALE_SABBREVMONTHNAME12, u8"XII"},
    {LOCALE_SMONTHNAME13, u8""},
    {LOCALE_SABBREVMONTHNAME13, u8""},
};

// Full list for 0x0409. It is also the fallback for 0x0809, so a change to a field that kEnglishUK
// does not list changes what the UK locale returns too.
const Entry kEnglishUS[] = {
    {LOCALE_SLANGUAGE, u8"English (United States)"},
    {LOCALE_SENGLANGUAGE, u8"English"},
    {LOCALE_SABBREVLANGNAME, u8"ENU"},
    {LOCALE_SNATIVELANGNAME, u8"English"},
    {LOCALE_ICOUNTRY, u8"1"},
    {LOCALE_SCOUNTRY, u8"United States"},
    {LOCALE_SENGCOUNTRY, u8"United States"},
    {LOCALE_SABBREVCTRYNAME, u8"USA"},
    {LOCALE_SNATIVECTRYNAME, u8"United States"},
    {LOCALE_IDEFAULTLANGUAGE, u8"0409"},
    {LOCALE_IDEFAULTCOUNTRY, u8"1"},
    {LOCALE_IDEFAULTCODEPAGE, u8"437"},
    {LOCALE_IDEFAULTANSICODEPAGE, u8"1252"},
    {LOCALE_IDEFAULTMACCODEPAGE, u8"10000"},
    {LOCALE_IDEFAULTEBCDICCODEPAGE, u8"037"},
    {LOCALE_SLIST, u8","},
    {LOCALE_IMEASURE, u8"1"},
    {LOCALE_SDECIMAL, u8"."},
    {LOCALE_STHOUSAND, u8","},
    {LOCALE_SGROUPING, u8"3;0"},
    {LOCALE_IDIGITS, u8"2"},
    {LOCALE_ILZERO, u8"1"},
    {LOCALE_INEGNUMBER, u8"1"},
    {LOCALE_SNATIVEDIGITS, u8"0123456789"},
    {LOCALE_SCURRENCY, u8"$"},
    {LOCALE_SINTLSYMBOL, u8"USD"},
    {LOCALE_SMONDECIMALSEP, u8"."},
    {LOCALE_SMONTHOUSANDSEP, u8","},
    {LOCALE_SMONGROUPING, u8"3;0"},
    {LOCALE_ICURRDIGITS, u8"2"},
    {LOCALE_IINTLCURRDIGITS, u8"2"},
    {LOCALE_ICURRENCY, u8"0"},
    {LOCALE_INEGCURR, u8"0"},
    {LOCALE_SDATE, u8"/"},
    {LOCALE_STIME, u8":"},
    {LOCALE_STIMEFORMAT, u8"h:mm:ss tt"},
    {LOCALE_SSHORTDATE, u8"M/d/yyyy"},
    {LOCALE_SLONGDATE, u8"dddd, MMMM dd, yyyy"},
    {LOCALE_IDATE, u8"0"},
    {LOCALE_ILDATE, u8"0"},
    {LOCALE_ITIME, u8"0"},
    {LOCALE_ITIMEMARKPOSN, u8"0"},
    {LOCALE_ICENTURY, u8"1"},
    {LOCALE_ITLZERO, u8"0"},
    {LOCALE_IDAYLZERO, u8"0"},
    {LOCALE_IMONLZERO, u8"0"},
    {LOCALE_S1159, u8"AM"},
    {LOCALE_S2359, u8"PM"},
    {LOCALE_ICALENDARTYPE, u8"1"},
    {LOCALE_IOPTIONALCALENDAR, u8"0"},
    {LOCALE_IFIRSTDAYOFWEEK, u8"6"},
    {LOCALE_IFIRSTWEEKOFYEAR, u8"0"},
    {LOCALE_SPOSITIVESIGN, u8""},
    {LOCALE_SNEGATIVESIGN, u8"-"},
    {LOCALE_IPOSSIGNPOSN, u8"3"},
    {LOCALE_INEGSIGNPOSN, u8"0"},
    {LOCALE_IPOSSYMPRECEDES, u8"1"},
    {LOCALE_IPOSSEPBYSPACE, u8"0"},
    {LOCALE_INEGSYMPRECEDES, u8"1"},
    {LOCALE_INEGSEPBYSPACE, u8"0"},
    {LOCALE_SISO639LANGNAME, u8"en"},
    {LOCALE_SISO3166CTRYNAME, u8"US"},
    {LOCALE_IPAPERSIZE, u8"1"},
    {LOCALE_SENGCURRNAME, u8"US Dollar"},
    {LOCALE_SNATIVECURRNAME, u8"US Dollar"},
    {LOCALE_SYEARMONTH, u8"MMMM, yyyy"},
    {LOCALE_SSORTNAME, u8"Default"},
    {LOCALE_IDIGITSUBSTITUTION, u8"1"},
    {LOCALE_SDAYNAME1, u8"Monday"},
    {LOCALE_SABBREVDAYNAME1, u8"Mon"},
    {LOCALE_SDAYNAME2, u8"Tuesday"},
    {LOCALE_SABBREVDAYNAME2, u8"Tue"},
    {LOCALE_SDAYNAME3, u8"Wednesday"},
    {LOCALE_SABBREVDAYNAME3, u8"Wed"},
    {LOCALE_SDAYNAME4, u8"Thursday"},
    {LOCALE_SABBREVDAYNAME4, u8"Thu"},
    {LOCALE_SDAYNAME5, u8"Friday"},
    {LOCALE_SABBREVDAYNAME5, u8"Fri"},
    {LOCALE_SDAYNAME6, u8"Saturday"},
    {LOCALE_SABBREVDAYNAME6, u8"Sat"},
    {LOCALE_SDAYNAME7, u8"Sunday"},
    {LOCALE_SABBREVDAYNAME7, u8"Sun"},
    {LOCALE_SMONTHNAME1, u8"January"},
    {LOCALE_SABBREVMONTHNAME1, u8"Jan"},
    {LOCALE_SMONTHNAME2, u8"February"},
    {LOCALE_SABBREVMONTHNAME2, u8"Feb"},
    {LOCALE_SMONTHNAME3, u8"March"},
    {LOCALE_SABBREVMONTHNAME3, u8"Mar"},
    {LOCALE_SMONTHNAME4, u8"April"},
    {LOCALE_SABBREVMONTHNAME4, u8"Apr"},
    {LOCALE_SMONTHNAME5, u8"May"},
    {LOCALE_SABBREVMONTHNAME5, u8"May"},
    {LOCALE_SMONTHNAME6, u8"June"},
    {LOCALE_SABBREVMONTHNAME6, u8"Jun"},
    {LOCALE_SMONTHNAME7, u8"July"},
    {LOCALE_SABBREVMONTHNAME7, u8"Jul"},
    {LOCALE_SMONTHNAME8, u8"August"},
    {LOCALE_SABBREVMONTHNAME8, u8"Aug"},
    {LOCALE_SMONTHNAME9, u8"September"},
    {LOCALE_SABBREVMONTHNAME9, u8"Sep"},
    {LOCALE_SMONTHNAME10, u8"October"},
    {LOCALE_SABBREVMONTHNAME10, u8"Oct"},
    {LOCALE_SMONTHNAME11, u8"November"},
    {LOCALE_SABBREVMONTHNAME11, u8"Nov"},
    {LOCALE_SMONTHNAME12, u8"December"},
    {LOCALE_SABBREVMONTHNAME12, u8"Dec"},
    {LOCALE_SMONTHNAME13, u8""},
    {LOCALE_SABBREVMONTHNAME13, u8""},
};

// English UK: where it differs from English US.
const Entry kEnglishUK[] = {
    {LOCALE_SLANGUAGE, u8"English (United Kingdom)"},
    {LOCALE_SABBREVLANGNAME, u8"ENG"},
    {LOCALE_ICOUNTRY, u8"44"},
    {LOCALE_SCOUNTRY, u8"United Kingdom"},
    {LOCALE_SENGCOUNTRY, u8"United Kingdom"},
    {LOCALE_SABBREVCTRYNAME, u8"GBR"},
    {LOCALE_SNATIVECTRYNAME, u8"United Kingdom"},
    {LOCALE_IDEFAULTLANGUAGE, u8"0809"},
    {LOCALE_IDEFAULTCOUNTRY, u8"44"},
    {LOCALE_IDEFAULTCODEPAGE, u8"850"},
    {LOCALE_IDEFAULTEBCDICCODEPAGE, u8"285"},
    {LOCALE_IMEASURE, u8"0"},
    {LOCALE_SCURRENCY, u8"£"},
    {LOCALE_SINTLSYMBOL, u8"GBP"},
    {LOCALE_INEGCURR, u8"1"},
    {LOCALE_STIMEFORMAT, u8"HH:mm:ss"},
    {LOCALE_SSHORTDATE, u8"dd/MM/yyyy"},
    {LOCALE_SLONGDATE, u8"dd MMMM yyyy"},
    {LOCALE_IDATE, u8"1"},
    {LOCALE_ILDATE, u8"1"},
    {LOCALE_ITIME, u8"1"},
    {LOCALE_ITLZERO, u8"1"},
    {LOCALE_IDAYLZERO, u8"1"},
    {LOCALE_IMONLZERO, u8"1"},
    {LOCALE_IFIRSTDAYOFWEEK, u8"0"},
    {LOCALE_INEGSIGNPOSN, u8"1"},
    {LOCALE_SISO3166CTRYNAME, u8"GB"},
    {LOCALE_IPAPERSIZE, u8"9"},
    {LOCALE_SENGCURRNAME, u8"UK Pound Sterling"},
    {LOCALE_SNATIVECURRNAME, u8"Pound Sterling"},
    {LOCALE_SYEARMONTH, u8"MMMM yyyy"},
};

// Ties a field to the spelling of its constant, so that fields can be named in text and looked up
// from it.
struct NamedField {
  LocaleField field;
  const char* name;
};

// The order here is the order NamedLocaleFields returns. LOCALE_FONTSIGNATURE can be named here,
// but no locale table lists it, so GetLocaleInfo gives an empty string for it. Each field and each
// name should appear once, because the lookups stop at the first match.
const NamedField kNames[] = {
    {LOCALE_SLANGUAGE, "LOCALE_SLANGUAGE"},
    {LOCALE_SENGLANGUAGE, "LOCALE_SENGLANGUAGE"},
    {LOCALE_SABBREVLANGNAME, "LOCALE_SABBREVLANGNAME"},
    {LOCALE_SNATIVELANGNAME, "LOCALE_SNATIVELANGNAME"},
    {LOCALE_ICOUNTRY, "LOCALE_ICOUNTRY"},
    {LOCALE_SCOUNTRY, "LOCALE_SCOUNTRY"},
    {LOCALE_SENGCOUNTRY, "LOCALE_SENGCOUNTRY"},
    {LOCALE_SABBREVCTRYNAME, "LOCALE_SABBREVCTRYNAME"},
    {LOCALE_SNATIVECTRYNAME, "LOCALE_SNATIVECTRYNAME"},
    {LOCALE_IDEFAULTLANGUAGE, "LOCALE_IDEFAULTLANGUAGE"},
    {LOCALE_IDEFAULTCOUNTRY, "LOCALE_IDEFAULTCOUNTRY"},
    {LOCALE_IDEFAULTCODEPAGE, "LOCALE_IDEFAULTCODEPAGE"},
    {LOCALE_IDEFAULTANSICODEPAGE, "LOCALE_IDEFAULTANSICODEPAGE"},
    {LOCALE_IDEFAULTMACCODEPAGE, "LOCALE_IDEFAULTMACCODEPAGE"},
    {LOCALE_SLIST, "LOCALE_SLIST"},
    {LOCALE_IMEASURE, "LOCALE_IMEASURE"},
    {LOCALE_SDECIMAL, "LOCALE_SDECIMAL"},
    {LOCALE_STHOUSAND, "LOCALE_STHOUSAND"},
    {LOCALE_SGROUPING, "LOCALE_SGROUPING"},
    {LOCALE_IDIGITS, "LOCALE_IDIGITS"},
    {LOCALE_ILZERO, "LOCALE_ILZERO"},
    {LOCALE_INEGNUMBER, "LOCALE_INEGNUMBER"},
    {LOCALE_SNATIVEDIGITS, "LOCALE_SNATIVEDIGITS"},
    {LOCALE_SCURRENCY, "LOCALE_SCURRENCY"},
    {LOCALE_SINTLSYMBOL, "LOCALE_SINTLSYMBOL"},
    {LOCALE_SMONDECIMALSEP, "LOCALE_SMONDECIMALSEP"},
    {LOCALE_SMONTHOUSANDSEP, "LOCALE_SMONTHOUSANDSEP"},
    {LOCALE_SMONGROUPING, "LOCALE_SMONGROUPING"},
    {LOCALE_ICURRDIGITS, "LOCALE_ICURRDIGITS"},
    {LOCALE_IINTLCURRDIGITS, "LOCALE_IINTLCURRDIGITS"},
    {LOCALE_ICURRENCY, "LOCALE_ICURRENCY"},
    {LOCALE_INEGCURR, "LOCALE_INEGCURR"},
    {LOCALE_SDATE, "LOCALE_SDATE"},
    {LOCALE_STIME, "LOCALE_STIME"},
    {LOCALE_STIMEFORMAT, "LOCALE_STIMEFORMAT"},
    {LOCALE_SSHORTDATE, "LOCALE_SSHORTDATE"},
    {LOCALE_SLONGDATE, "LOCALE_SLONGDATE"},
    {LOCALE_IDATE, "LOCALE_IDATE"},
    {LOCALE_ILDATE, "LOCALE_ILDATE"},
    {LOCALE_ITIME, "LOCALE_ITIME"},
    {LOCALE_ITIMEMARKPOSN, "LOCALE_ITIMEMARKPOSN"},
    {LOCALE_ICENTURY, "LOCALE_ICENTURY"},
    {LOCALE_ITLZERO, "LOCALE_ITLZERO"},
    {LOCALE_IDAYLZERO, "LOCALE_IDAYLZERO"},
    {LOCALE_IMONLZERO, "LOCALE_IMONLZERO"},
    {LOCALE_S1159, "LOCALE_S1159"},
    {LOCALE_S2359, "LOCALE_S2359"},
    {LOCALE_ICALENDARTYPE, "LOCALE_ICALENDARTYPE"},
    {LOCALE_IOPTIONALCALENDAR, "LOCALE_IOPTIONALCALENDAR"},
    {LOCALE_IFIRSTDAYOFWEEK, "LOCALE_IFIRSTDAYOFWEEK"},
    {LOCALE_IFIRSTWEEKOFYEAR, "LOCALE_IFIRSTWEEKOFYEAR"},
    {LOCALE_SDAYNAME1, "LOCALE_SDAYNAME1"},
    {LOCALE_SDAYNAME2, "LOCALE_SDAYNAME2"},
    {LOCALE_SDAYNAME3, "LOCALE_SDAYNAME3"},
    {LOCALE_SDAYNAME4, "LOCALE_SDAYNAME4"},
    {LOCALE_SDAYNAME5, "LOCALE_SDAYNAME5"},
    {LOCALE_SDAYNAME6, "LOCALE_SDAYNAME6"},
    {LOCALE_SDAYNAME7, "LOCALE_SDAYNAME7"},
    {LOCALE_SABBREVDAYNAME1, "LOCALE_SABBREVDAYNAME1"},
    {LOCALE_SABBREVDAYNAME2, "LOCALE_SABBREVDAYNAME2"},
    {LOCALE_SABBREVDAYNAME3, "LOCALE_SABBREVDAYNAME3"},
    {LOCALE_SABBREVDAYNAME4, "LOCALE_SABBREVDAYNAME4"},
    {LOCALE_SABBREVDAYNAME5, "LOCALE_SABBREVDAYNAME5"},
    {LOCALE_SABBREVDAYNAME6, "LOCALE_SABBREVDAYNAME6"},
    {LOCALE_SABBREVDAYNAME7, "LOCALE_SABBREVDAYNAME7"},
    {LOCALE_SMONTHNAME1, "LOCALE_SMONTHNAME1"},
    {LOCALE_SMONTHNAME2, "LOCALE_SMONTHNAME2"},
    {LOCALE_SMONTHNAME3, "LOCALE_SMONTHNAME3"},
    {LOCALE_SMONTHNAME4, "LOCALE_SMONTHNAME4"},
    {LOCALE_SMONTHNAME5, "LOCALE_SMONTHNAME5"},
    {LOCALE_SMONTHNAME6, "LOCALE_SMONTHNAME6"},
    {LOCALE_SMONTHNAME7, "LOCALE_SMONTHNAME7"},
    {LOCALE_SMONTHNAME8, "LOCALE_SMONTHNAME8"},
    {LOCALE_SMONTHNAME9, "LOCALE_SMONTHNAME9"},
    {LOCALE_SMONTHNAME10, "LOCALE_SMONTHNAME10"},
    {LOCALE_SMONTHNAME11, "LOCALE_SMONTHNAME11"},
    {LOCALE_SMONTHNAME12, "LOCALE_SMONTHNAME12"},
    {LOCALE_SMONTHNAME13, "LOCALE_SMONTHNAME13"},
    {LOCALE_SABBREVMONTHNAME1, "LOCALE_SABBREVMONTHNAME1"},
    {LOCALE_SABBREVMONTHNAME2, "LOCALE_SABBREVMONTHNAME2"},
    {LOCALE_SABBREVMONTHNAME3, "LOCALE_SABBREVMONTHNAME3"},
    {LOCALE_SABBREVMONTHNAME4, "LOCALE_SABBREVMONTHNAME4"},
    {LOCALE_SABBREVMONTHNAME5, "LOCALE_SABBREVMONTHNAME5"},
    {LOCALE_SABBREVMONTHNAME6, "LOCALE_SABBREVMONTHNAME6"},
    {LOCALE_SABBREVMONTHNAME7, "LOCALE_SABBREVMONTHNAME7"},
    {LOCALE_SABBREVMONTHNAME8, "LOCALE_SABBREVMONTHNAME8"},
    {LOCALE_SABBREVMONTHNAME9, "LOCALE_SABBREVMONTHNAME9"},
    {LOCALE_SABBREVMONTHNAME10, "LOCALE_SABBREVMONTHNAME10"},
    {LOCALE_SABBREVMONTHNAME11, "LOCALE_SABBREVMONTHNAME11"},
    {LOCALE_SABBREVMONTHNAME12, "LOCALE_SABBREVMONTHNAME12"},
    {LOCALE_SABBREVMONTHNAME13, "LOCALE_SABBREVMONTHNAME13"},
    {LOCALE_SPOSITIVESIGN, "LOCALE_SPOSITIVESIGN"},
    {LOCALE_SNEGATIVESIGN, "LOCALE_SNEGATIVESIGN"},
    {LOCALE_IPOSSIGNPOSN, "LOCALE_IPOSSIGNPOSN"},
    {LOCALE_INEGSIGNPOSN, "LOCALE_INEGSIGNPOSN"},
    {LOCALE_IPOSSYMPRECEDES, "LOCALE_IPOSSYMPRECEDES"},
    {LOCALE_IPOSSEPBYSPACE, "LOCALE_IPOSSEPBYSPACE"},
    {LOCALE_INEGSYMPRECEDES, "LOCALE_INEGSYMPRECEDES"},
    {LOCALE_INEGSEPBYSPACE, "LOCALE_INEGSEPBYSPACE"},
    {LOCALE_FONTSIGNATURE, "LOCALE_FONTSIGNATURE"},
    {LOCALE_SISO639LANGNAME, "LOCALE_SISO639LANGNAME"},
    {LOCALE_SISO3166CTRYNAME, "LOCALE_SISO3166CTRYNAME"},
    {LOCALE_IDEFAULTEBCDICCODEPAGE, "LOCALE_IDEFAULTEBCDICCODEPAGE"},
    {LOCALE_IPAPERSIZE, "LOCALE_IPAPERSIZE"},
    {LOCALE_SENGCURRNAME, "LOCALE_SENGCURRNAME"},
    {LOCALE_SNATIVECURRNAME, "LOCALE_SNATIVECURRNAME"},
    {LOCALE_SYEARMONTH, "LOCALE_SYEARMONTH"},
    {LOCALE_SSORTNAME, "LOCALE_SSORTNAME"},
    {LOCALE_IDIGITSUBSTITUTION, "LOCALE_IDIGITSUBSTITUTION"},
};

// One supported locale. codePage is used both to convert its texts and to answer
// LocaleAnsiCodePage. [begin, end) is its table.
struct LocaleSource {
  std::uint16_t lcid;
  unsigned codePage;
  const Entry* begin;
  const Entry* end;
  std::uint16_t fallback;  // the locale asked for a field this one does not list; 0: none
};

// Only these three identifiers count as valid locales. A fallback must name another row here, and
// a chain of fallbacks must end in 0 and never loop back, or FindEntry would loop forever on a
// field that none of them lists.
const LocaleSource kLocales[] = {
    {0x0405, 1250, std::begin(kCzech), std::end(kCzech), 0},
    {0x0409, 1252, std::begin(kEnglishUS), std::end(kEnglishUS), 0},
    {0x0809, 1252, std::begin(kEnglishUK), std::end(kEnglishUK), 0x0409},
};

// Linear search. Returns nullptr for any identifier not in kLocales.
const LocaleSource* FindLocale(std::uint16_t lcid) {
  for (const LocaleSource& l : kLocales)
    if (l.lcid == lcid) return &l;
  return nullptr;
}

// Guards g_converted. The lock is held across the conversion, so two threads asking for the same
// field convert it only once.
std::mutex g_mutex;
// Converted text keyed by (locale identifier, field). Entries are never removed, so the map grows
// to at most one entry per field that some locale actually lists.
std::map<std::pair<std::uint16_t, std::uint32_t>, std::string> g_converted;

// A nonzero value replaces the environment's answer in GetUserDefaultLangID. 0 means no override.
std::atomic<std::uint16_t> g_userLangOverride{0};
// One process-wide value shared by every thread, not one per thread. 0 means the user default is
// used.
std::atomic<std::uint16_t> g_threadLocale{0};

// Searches the locale's own table first, then each fallback in turn. For example, 0x0809 asked for
// LOCALE_SDECIMAL finds nothing in kEnglishUK, follows fallback 0x0409, and returns ".". The first
// match wins, so a locale's own entry hides its fallback's.
const char8_t* FindEntry(const LocaleSource* l, LocaleField field) {
  for (; l; l = l->fallback ? FindLocale(l->fallback) : nullptr)
    for (const Entry* e = l->begin; e != l->end; ++e)
      if (e->field == field) return e->utf8;
  return nullptr;
}

}  // namespace

// Unknown identifiers return empty without taking the lock. The text is converted with the asking
// locale's code page, even when the entry came from a fallback's table, so "£" for 0x0809 is
// converted to code page 1252. A cache hit returns a copy.
std::string GetLocaleInfo(std::uint16_t lcid, LocaleField field) {
  const LocaleSource* l = FindLocale(lcid);
  if (!l) return {};
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto key = std::make_pair(lcid, static_cast<std::uint32_t>(field));
  if (auto it = g_converted.find(key); it != g_converted.end()) return it->second;
  const char8_t* utf8 = FindEntry(l, field);
  // Absent fields return here before anything is cached, so every later call for them searches
  // again.
  if (!utf8) return {};
  std::string text = Utf8ToCodePage(l->codePage, reinterpret_cast<const char*>(utf8));
  g_converted.emplace(key, text);
  return text;
}

// True only for the identifiers listed in kLocales, even though LangIdFromLocaleName can produce
// many others.
bool IsValidLocale(std::uint16_t lcid) { return FindLocale(lcid) != nullptr; }

// Exact, case-sensitive match against the constant's spelling. field may be null when the caller
// only wants to know whether the name exists. It is left unchanged when the name is unknown.
bool LocaleFieldFromName(std::string_view name, LocaleField* field) {
  for (const NamedField& n : kNames)
    if (name == n.name) {
      if (field) *field = n.field;
      return true;
    }
  return false;
}

// Reverse of LocaleFieldFromName. Returns nullptr for a field that kNames does not list.
const char* LocaleFieldName(LocaleField field) {
  for (const NamedField& n : kNames)
    if (n.field == field) return n.name;
  return nullptr;
}

// Built on first call by a function-local static, so concurrent first callers see one fully built
// vector. It lists every field in kNames in kNames order, including fields that no locale lists.
const std::vector<LocaleField>& NamedLocaleFields() {
  static const std::vector<LocaleField> fields = [] {
    std::vector<LocaleField> v;
    for (const NamedField& n : kNames) v.push_back(n.field);
    return v;
  }();
  return fields;
}

// Takes only the primary language part of an identifier. Any language that is not listed gets
// 1252.
unsigned DefaultAnsiCodePage(std::uint16_t primaryLanguage) {
  switch (primaryLanguage) {
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24:
      return 1250;  // Czech, Hungarian, Polish, Romanian, Croatian/Serbian, Slovak, Albanian, Slovenian
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: case 0x3F: case 0x40: case 0x44: case 0x50:
      return 1251;  // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian, Kazakh, Kyrgyz, Tatar, Mongolian
    case 0x08: return 1253;                  // Greek
    case 0x1F: case 0x2C: case 0x43: return 1254;  // Turkish, Azeri, Uzbek
    case 0x0D: return 1255;                  // Hebrew
    case 0x01: case 0x20: case 0x29: return 1256;  // Arabic, Urdu, Farsi
    case 0x25: case 0x26: case 0x27: return 1257;  // Estonian, Latvian, Lithuanian
    case 0x2A: return 1258;                  // Vietnamese
    case 0x1E: return 874;                   // Thai
    case 0x11: return 932;                   // Japanese
    case 0x04: return 936;                   // Chinese (Simplified; Traditional by sublanguage)
    case 0x12: return 949;                   // Korean
    default: return 1252;
  }
}

// A locale in kLocales answers with its own code page. Otherwise the exact identifiers in the
// switch are checked before the per-language choice, so they override what DefaultAnsiCodePage
// would give for their language. Every other identifier falls through to that choice.
unsigned LocaleAnsiCodePage(std::uint16_t lcid) {
  if (const LocaleSource* l = FindLocale(lcid)) return l->codePage;
  switch (lcid) {
    case 0x0404: case 0x0C04: case 0x1404: return 950;  // Taiwan, Hong Kong, Macao
    case 0x0C1A: return 1251;                             // Serbian in Cyrillic
    default: return DefaultAnsiCodePage(PrimaryLangId(lcid));
  }
}

namespace {

// Languages by their two-letter code, with the identifier of their main locale.
struct LanguageCode {
  const char* code;
  std::uint16_t lcid;
};
// Codes are matched after lowercasing, so the strings here must be lowercase. "he" and "iw" give
// the same identifier, and so do "nb" and "no". Codes are unique, so order does not matter.
constexpr LanguageCode kLanguages[] = {
    {"af", 0x0436}, {"ar", 0x0401}, {"az", 0x042C}, {"be", 0x0423}, {"bg", 0x0402}, {"ca", 0x0403},
    {"cs", 0x0405}, {"da", 0x0406}, {"de", 0x0407}, {"el", 0x0408}, {"en", 0x0409}, {"es", 0x0C0A},
    {"et", 0x0425}, {"eu", 0x042D}, {"fa", 0x0429}, {"fi", 0x040B}, {"fo", 0x0438}, {"fr", 0x040C},
    {"gl", 0x0456}, {"he", 0x040D}, {"iw", 0x040D}, {"hr", 0x041A}, {"hu", 0x040E}, {"id", 0x0421},
    {"is", 0x040F}, {"it", 0x0410}, {"ja", 0x0411}, {"kk", 0x043F}, {"ko", 0x0412}, {"ky", 0x0440},
    {"lt", 0x0427}, {"lv", 0x0426}, {"mk", 0x042F}, {"mn", 0x0450}, {"ms", 0x043E}, {"nb", 0x0414},
    {"nl", 0x0413}, {"nn", 0x0814}, {"no", 0x0414}, {"pl", 0x0415}, {"pt", 0x0816}, {"ro", 0x0418},
    {"ru", 0x0419}, {"sk", 0x041B}, {"sl", 0x0424}, {"sq", 0x041C}, {"sr", 0x0C1A}, {"sv", 0x041D},
    {"sw", 0x0441}, {"th", 0x041E}, {"tr", 0x041F}, {"tt", 0x0444}, {"uk", 0x0422}, {"ur", 0x0420},
    {"uz", 0x0443}, {"vi", 0x042A}, {"zh", 0x0804},
};

// Locales whose territory (or script) picks another sublanguage than the main one.
struct TerritoryCode {
  const char* name;  // language "_" territory, or language "@" modifier
  std::uint16_t lcid;
};
// Consulted before kLanguages, so a matching territory or modifier overrides the language's main
// locale. Names must pair a lowercase language with an uppercase territory, because
// LangIdFromLocaleName folds both cases that way before comparing.
constexpr TerritoryCode kTerritories[] = {
    {"ar_EG", 0x0C01}, {"ar_IQ", 0x0801}, {"ar_JO", 0x2C01}, {"ar_LB", 0x3001}, {"ar_MA", 0x1801},
    {"ar_AE", 0x3801}, {"ar_DZ", 0x1401}, {"ar_TN", 0x1C01}, {"ar_SY", 0x2801}, {"ar_KW", 0x3401},
    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"de_LI", 0x1407}, {"de_LU", 0x1007},
    {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_GB", 0x0809}, {"en_IE", 0x1809}, {"en_IN", 0x4009},
    {"en_NZ", 0x1409}, {"en_ZA", 0x1C09},
    {"es_AR", 0x2C0A}, {"es_CL", 0x340A}, {"es_CO", 0x240A}, {"es_MX", 0x080A}, {"es_US", 0x540A},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"it_CH", 0x0810}, {"nl_BE", 0x0813}, {"pt_BR", 0x0416}, {"sv_FI", 0x081D},
    {"sr@latin", 0x081A}, {"uz@cyrillic", 0x0843},
    {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

}  // namespace

std::uint16_t LangIdFromLocaleName(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  const std::size_t at = name.find('@');
  // Everything after the first '@', with no further parsing. An '@' at the very end gives an empty
  // modifier, which the match below ignores.
  const std::string_view modifier = at == std::string_view::npos ? std::string_view() : name.substr(at + 1);
  // The search for '.' covers the whole string, and min keeps whichever of '.' or '@' comes first.
  // For "en_gb.UTF-8", find('.') is 5 and at is npos, so name becomes "en_gb". With neither
  // present, substr(0, npos) keeps the whole string.
  name = name.substr(0, std::min(name.find('.'), at));
  const std::size_t us = name.find('_');
  // The text before the first '_', or the whole name when there is none, lowercased. From "en_gb"
  // this gives "en".
  std::string language(name.substr(0, us));
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The text after the first '_', uppercased. It is empty when there is no '_', so "en_gb" gives
  // "GB".
  std::string territory(us == std::string_view::npos ? std::string_view() : name.substr(us + 1));
  for (char& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string byTerritory = language + "_" + territory;
  // When modifier is empty this is just "lang@", which the empty check below keeps from ever being
  // compared.
  const std::string byModifier = language + "@" + std::string(modifier);
  for (const TerritoryCode& t : kTerritories)
    if ((!modifier.empty() && byModifier == t.name) || (!territory.empty() && byTerritory == t.name)) return t.lcid;
  for (const LanguageCode& l : kLanguages)
    if (language == l.code) return l.lcid;
  // An unknown language, "C", "POSIX" or an empty name gives 0x0409.
  return 0x0409;
}

std::uint16_t GetUserDefaultLangID() {
  // A nonzero test override wins over the environment and is returned unchecked.
  if (std::uint16_t o = g_userLangOverride.load(std::memory_order_relaxed)) return o;
  const char* env = nullptr;
  // The variables are tried in order, and the first one that is set and non-empty wins. If none
  // is, env is either null or an empty value, and both are parsed as "" to give 0x0409.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    env = std::getenv(name);
    if (env && *env) break;
  }
  // The environment is read and parsed again on every call. Nothing is cached, so changes to the
  // variables take effect on the next call.
  return LangIdFromLocaleName(env ? env : "");
}

// Any value is stored without validation. Storing 0 removes the override.
void SetUserDefaultLangIDForTests(std::uint16_t lcid) { g_userLangOverride.store(lcid, std::memory_order_relaxed); }

// While nothing has been set, the result follows GetUserDefaultLangID and therefore the
// environment at each call.
std::uint16_t GetThreadLocale() {
  std::uint16_t l = g_threadLocale.load(std::memory_order_relaxed);
  return l ? l : GetUserDefaultLangID();
}

// Only identifiers in kLocales are accepted. Anything else returns false and leaves the stored
// value alone. Since 0 is never valid, this cannot return GetThreadLocale to following the user
// default once it has been set.
bool SetThreadLocale(std::uint16_t lcid) {
  if (!IsValidLocale(lcid)) return false;
  g_threadLocale.store(lcid, std::memory_order_relaxed);
  return true;
}

}  // namespace os
