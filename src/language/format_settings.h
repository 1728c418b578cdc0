// The process's format settings: names of months and days, separators, date and time
// formats, currency. The language component fills them from the active language's
// locale data each time a language is activated; date and number formatting reads them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct TFormatSettings {
  std::uint16_t PrimaryLanguage = 0x09;
  std::uint16_t SubLanguage = 0x01;
  std::string CurrencyString = "$";
  std::uint8_t CurrencyFormat = 0;
  std::uint8_t NegCurrFormat = 0;
  std::uint8_t CurrencyDecimals = 2;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The process-wide settings (GUI thread).
TFormatSettings& FormatSettings();

// Fills FormatSettings from a language: each value from the platform's locale data,
// else the language's [General] entry named after the locale constant, else the
// current value or the default the routine names. Separators come from the platform's
// data only.
void LoadFormatSettings(std::int32_t LanguageId);
