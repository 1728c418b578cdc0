/*
 * Fills the one shared format-settings object from a language identifier. Each value is looked up
 * with GetLocaleString and falls back to the value already held or to a fixed default. Separators
 * are read from platform data only, and the time formats are assembled from three integer flags.
 * LoadFormatSettings overwrites every field it sets, so calling it again switches the settings to
 * another language.
 */
#include "language/format_settings.h"

#include "language/language_texts.h"
#include "language/locale_support.h"
#include "platform/os/locale_data.h"

// A function-local static, so every caller shares one object, created on first use.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

// An integer locale value that fits the one byte the settings hold; a value outside
// 0..255 from a language file keeps the default.
std::uint8_t ByteValue(std::int32_t id, os::LocaleField f, std::uint8_t def) {
  // The default is passed as text, so a missing value parses back to def.
  auto v = ParseLangInteger(GetLocaleString(id, f, std::to_string(def)));
  return v && *v >= 0 && *v <= 255 ? static_cast<std::uint8_t>(*v) : def;
}

bool IntNonZero(std::int32_t id, os::LocaleField f) {
  // A missing or unparsable value counts as zero, that is false.
  auto v = ParseLangInteger(GetLocaleString(id, f, "0"));
  return v && *v != 0;
}

// Separators come from the platform's data alone; their first character.
char Separator(std::int32_t id, os::LocaleField f, char def) {
  std::string v = PlatformLocaleString(id, f);
  return v.empty() ? def : v[0];
}

os::LocaleField Field(std::uint32_t base, int offset) { return static_cast<os::LocaleField>(base + offset); }

}  // namespace

void LoadFormatSettings(std::int32_t id) {
  TFormatSettings& s = FormatSettings();
  s.PrimaryLanguage = static_cast<std::uint16_t>(LangPrimary(id));
  s.SubLanguage = static_cast<std::uint16_t>(LangSub(id));
  for (int i = 0; i < 12; ++i) {
    // The fallback is the name the settings already hold, so a language lacking a name keeps the
    // earlier one.
    s.ShortMonthNames[static_cast<std::size_t>(i)] =
        GetLocaleString(id, Field(os::LOCALE_SABBREVMONTHNAME1, i), s.ShortMonthNames[static_cast<std::size_t>(i)]);
    s.LongMonthNames[static_cast<std::size_t>(i)] =
        GetLocaleString(id, Field(os::LOCALE_SMONTHNAME1, i), s.LongMonthNames[static_cast<std::size_t>(i)]);
  }
  for (int i = 1; i <= 7; ++i) {
    // The settings start with Sunday, the locale constants with Monday.
    const int d = ((i + 5) % 7) + 1;
    auto& shortName = s.ShortDayNames[static_cast<std::size_t>(i - 1)];
    auto& longName = s.LongDayNames[static_cast<std::size_t>(i - 1)];
    shortName = GetLocaleString(id, Field(os::LOCALE_SABBREVDAYNAME1, d - 1), shortName);
    longName = GetLocaleString(id, Field(os::LOCALE_SDAYNAME1, d - 1), longName);
  }
  // No currency string for the language leaves it empty.
  s.CurrencyString = GetLocaleString(id, os::LOCALE_SCURRENCY, "");
  s.CurrencyFormat = ByteValue(id, os::LOCALE_ICURRENCY, 0);
  s.NegCurrFormat = ByteValue(id, os::LOCALE_INEGCURR, 0);
  s.CurrencyDecimals = ByteValue(id, os::LOCALE_ICURRDIGITS, 0);
  s.ThousandSeparator = Separator(id, os::LOCALE_STHOUSAND, ',');
  s.DecimalSeparator = Separator(id, os::LOCALE_SDECIMAL, '.');
  s.DateSeparator = Separator(id, os::LOCALE_SDATE, '/');
  s.TimeSeparator = Separator(id, os::LOCALE_STIME, ':');
  s.ListSeparator = Separator(id, os::LOCALE_SLIST, ',');
  s.ShortDateFormat = TranslateDateFormat(GetLocaleString(id, os::LOCALE_SSHORTDATE, "m/d/yy"));
  s.LongDateFormat = TranslateDateFormat(GetLocaleString(id, os::LOCALE_SLONGDATE, "mmmm d, yyyy"));
  s.TimeAMString = GetLocaleString(id, os::LOCALE_S1159, "am");
  s.TimePMString = GetLocaleString(id, os::LOCALE_S2359, "pm");
  std::string hour = IntNonZero(id, os::LOCALE_ITLZERO) ? "hh" : "h";
  std::string markBefore, markAfter;
  // Worked: ITIME 0, ITIMEMARKPOSN 0 and ITLZERO 0 give "h:mm AMPM" and "h:mm:ss AMPM"; ITIME
  // nonzero drops the mark.
  if (!IntNonZero(id, os::LOCALE_ITIME)) {
    if (IntNonZero(id, os::LOCALE_ITIMEMARKPOSN)) markBefore = "AMPM ";
    else markAfter = " AMPM";
  }
  s.ShortTimeFormat = markBefore + hour + ":mm" + markAfter;
  s.LongTimeFormat = markBefore + hour + ":mm:ss" + markAfter;
}
