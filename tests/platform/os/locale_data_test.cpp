#include "platform/os/locale_data.h"

#include <gtest/gtest.h>

#include "platform/os/codepage.h"

namespace {

TEST(LocaleData, Values) {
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
  EXPECT_FALSE(os::LocaleFieldFromName("locale_snativelangname", &f));
  EXPECT_FALSE(os::LocaleFieldFromName("LOCALE_ILANGUAGE", &f));
  EXPECT_EQ(os::LocaleFieldName(os::LOCALE_ILANGUAGE), nullptr);
  EXPECT_STREQ(os::LocaleFieldName(os::LOCALE_SDAYNAME3), "LOCALE_SDAYNAME3");
}

TEST(LocaleData, LanguagesAndCodePages) {
  EXPECT_EQ(os::PrimaryLangId(0x0809), 0x09);
  EXPECT_EQ(os::SubLangId(0x0809), 2);
  EXPECT_EQ(os::MakeLangId(0x05, 1), 0x0405);
  EXPECT_EQ(os::DefaultAnsiCodePage(0x05), 1250u);
  EXPECT_EQ(os::DefaultAnsiCodePage(0x09), 1252u);
  EXPECT_EQ(os::DefaultAnsiCodePage(0x19), 1251u);

  os::SetUserDefaultLangIDForTests(0x0405);
  EXPECT_EQ(os::GetUserDefaultLangID(), 0x0405);
  EXPECT_FALSE(os::SetThreadLocale(0x0005));
  EXPECT_TRUE(os::SetThreadLocale(0x0809));
  EXPECT_EQ(os::GetThreadLocale(), 0x0809);
  EXPECT_TRUE(os::SetThreadLocale(0x0405));
  os::SetUserDefaultLangIDForTests(0);
}

}  // namespace
