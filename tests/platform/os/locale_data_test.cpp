/*
 * Checks the locale table behind os::GetLocaleInfo for the locales it ships, and the mapping
 * between LocaleField constants and their names. It also checks language-id arithmetic and default
 * code pages, and how the user default language follows the POSIX locale name. Expected texts are
 * written in UTF-8 and converted to the locale's code page before comparison, because
 * GetLocaleInfo answers in that code page. Tests that change process-wide state (the user language
 * override, the thread locale, LC_ALL) set it back at the end.
 */
#include "platform/os/locale_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/os/codepage.h"

namespace {

TEST(LocaleData, Values) {
  // An empty expectation means the table has no value: for the neutral id 0x0005, for 0x0407's
  // short date, and for the font signature.
  struct Case {
    std::uint16_t lcid;
    os::LocaleField field;
    const char* utf8;
  } cases[] = {
      {0x0405, os::LOCALE_SSHORTDATE, "d.M.yyyy"},
      {0x0405, os::LOCALE_STIMEFORMAT, "H:mm:ss"},
      {0x0405, os::LOCALE_STIME, ":"},
      {0x0405, os::LOCALE_SDECIMAL, ","},
      {0x0405, os::LOCALE_SLIST, ";"},
      {0x0405, os::LOCALE_IDEFAULTANSICODEPAGE, "1250"},
      {0x0405, os::LOCALE_SNATIVELANGNAME, "čeština"},
      {0x0405, os::LOCALE_SENGLANGUAGE, "Czech"},
      {0x0405, os::LOCALE_SISO639LANGNAME, "cs"},
      {0x0405, os::LOCALE_SDAYNAME1, "pondělí"},
      {0x0405, os::LOCALE_SMONTHNAME12, "prosinec"},
      {0x0405, os::LOCALE_SCURRENCY, "Kč"},
      {0x0409, os::LOCALE_SSHORTDATE, "M/d/yyyy"},
      {0x0409, os::LOCALE_ITIME, "0"},
      {0x0409, os::LOCALE_IDEFAULTANSICODEPAGE, "1252"},
      {0x0409, os::LOCALE_SNATIVELANGNAME, "English"},
      {0x0409, os::LOCALE_SDAYNAME7, "Sunday"},
      {0x0809, os::LOCALE_SSHORTDATE, "dd/MM/yyyy"},
      {0x0809, os::LOCALE_ITIME, "1"},
      {0x0809, os::LOCALE_SCURRENCY, "£"},
      {0x0809, os::LOCALE_SISO3166CTRYNAME, "GB"},
      {0x0005, os::LOCALE_IDEFAULTANSICODEPAGE, ""},  // neutral: no data
      {0x0407, os::LOCALE_SSHORTDATE, ""},
      {0x0405, os::LOCALE_FONTSIGNATURE, ""},
  };
  for (const Case& c : cases) {
    // Texts come in the locale's own code page.
    const unsigned cp = c.lcid == 0x0405 ? 1250 : 1252;
    EXPECT_EQ(os::GetLocaleInfo(c.lcid, c.field), os::Utf8ToCodePage(cp, c.utf8))
        << std::hex << c.lcid << " " << c.field;
  }
}

TEST(LocaleData, EveryNamedFieldHasAValueForShippedLocales) {
  for (std::uint16_t lcid : {0x0405, 0x0409, 0x0809})
    for (os::LocaleField f : os::NamedLocaleFields()) {
      // These four fields may stay empty for every shipped locale; every other named field must
      // have text.
      if (f == os::LOCALE_FONTSIGNATURE || f == os::LOCALE_SMONTHNAME13 || f == os::LOCALE_SABBREVMONTHNAME13 ||
          f == os::LOCALE_SPOSITIVESIGN)
        continue;
      EXPECT_FALSE(os::GetLocaleInfo(lcid, f).empty()) << std::hex << lcid << " " << os::LocaleFieldName(f);
    }
}

TEST(LocaleData, ConstantNames) {
  EXPECT_EQ(os::NamedLocaleFields().size(), 109u);
  os::LocaleField f{};
  ASSERT_TRUE(os::LocaleFieldFromName("LOCALE_IDEFAULTANSICODEPAGE", &f));
  EXPECT_EQ(f, 4100u);
  ASSERT_TRUE(os::LocaleFieldFromName("LOCALE_ICALENDARTYPE", &f));
  EXPECT_EQ(f, 4105u);
  ASSERT_TRUE(os::LocaleFieldFromName("LOCALE_SNATIVELANGNAME", &f));
  EXPECT_EQ(f, 4u);
  // Lookup by name is case-sensitive.
  EXPECT_FALSE(os::LocaleFieldFromName("locale_snativelangname", &f));
  // LOCALE_ILANGUAGE is a constant with no name entry, so both directions of the mapping fail for
  // it.
  EXPECT_FALSE(os::LocaleFieldFromName("LOCALE_ILANGUAGE", &f));
  EXPECT_EQ(os::LocaleFieldName(os::LOCALE_ILANGUAGE), nullptr);
  EXPECT_STREQ(os::LocaleFieldName(os::LOCALE_SDAYNAME3), "LOCALE_SDAYNAME3");
}

TEST(LocaleData, LanguagesAndCodePages) {
  // An id splits into the low ten bits for the primary language and the bits above them for the
  // sublanguage. For example, 0x0809 is 2057: 2057 & 0x3FF = 0x09 and 2057 >> 10 = 2.
  // MakeLangId(0x05, 1) builds 1 << 10 | 0x05 = 0x0405.
  EXPECT_EQ(os::PrimaryLangId(0x0809), 0x09);
  EXPECT_EQ(os::SubLangId(0x0809), 2);
  EXPECT_EQ(os::MakeLangId(0x05, 1), 0x0405);
  EXPECT_EQ(os::DefaultAnsiCodePage(0x05), 1250u);
  EXPECT_EQ(os::DefaultAnsiCodePage(0x09), 1252u);
  EXPECT_EQ(os::DefaultAnsiCodePage(0x19), 1251u);

  EXPECT_EQ(os::DefaultAnsiCodePage(0x11), 932u);
  // LocaleAnsiCodePage takes a whole language id, while DefaultAnsiCodePage takes only a primary
  // one.
  EXPECT_EQ(os::LocaleAnsiCodePage(0x0804), 936u);
  EXPECT_EQ(os::LocaleAnsiCodePage(0x0404), 950u);
  EXPECT_EQ(os::LocaleAnsiCodePage(0x0412), 949u);
  EXPECT_EQ(os::LocaleAnsiCodePage(0x0C1A), 1251u);
  EXPECT_EQ(os::LocaleAnsiCodePage(0x0405), 1250u);

  os::SetUserDefaultLangIDForTests(0x0405);
  EXPECT_EQ(os::GetUserDefaultLangID(), 0x0405);
  // The neutral id has no table data and is refused as a thread locale.
  EXPECT_FALSE(os::SetThreadLocale(0x0005));
  EXPECT_TRUE(os::SetThreadLocale(0x0809));
  EXPECT_EQ(os::GetThreadLocale(), 0x0809);
  EXPECT_TRUE(os::SetThreadLocale(0x0405));
  // Zero removes the override, leaving GetUserDefaultLangID to the environment, as the LC_ALL
  // check below relies on.
  os::SetUserDefaultLangIDForTests(0);
}

// Every locale the table knows is taken from the environment's locale name, by its
// territory or script where that decides the sublanguage.
TEST(LocaleData, UserDefaultLanguageFromTheLocaleName) {
  // Encoding suffixes do not change the result, but "@latin" does (sr_RS@latin differs from
  // sr_RS). Unknown names, the empty name, C and POSIX fall back to 0x0409. A bare language takes
  // a default territory ("zh" gives 0x0804, "pt" gives 0x0816), and case is ignored.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"cs_CZ.UTF-8", 0x0405}, {"en_GB", 0x0809},        {"en_US.UTF-8", 0x0409}, {"C.UTF-8", 0x0409},
      {"POSIX", 0x0409},       {"", 0x0409},             {"xx_YY", 0x0409},       {"de_DE.UTF-8", 0x0407},
      {"de_AT", 0x0C07},       {"sk_SK.ISO-8859-2", 0x041B}, {"pl_PL", 0x0415},   {"ru_RU.KOI8-R", 0x0419},
      {"ja_JP.eucJP", 0x0411}, {"zh_TW.Big5", 0x0404},   {"zh_CN.GB18030", 0x0804}, {"zh", 0x0804},
      {"ko_KR.UTF-8", 0x0412}, {"pt_BR", 0x0416},        {"pt", 0x0816},          {"sr_RS@latin", 0x081A},
      {"sr_RS", 0x0C1A},       {"el_GR@euro", 0x0408},   {"EN_gb", 0x0809},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(os::LangIdFromLocaleName(name), id) << name;

  const char* saved = std::getenv("LC_ALL");
  // A pointer from getenv may not survive setenv, so the value is copied first.
  const std::string keep = saved ? saved : "";
  setenv("LC_ALL", "de_CH.UTF-8", 1);
  EXPECT_EQ(os::GetUserDefaultLangID(), 0x0807);
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}

}  // namespace
