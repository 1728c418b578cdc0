#include "language/locale_support.h"

#include <gtest/gtest.h>

#include "lang_fixture.h"
#include "language/format_settings.h"

namespace {

// Built-in languages plus two "any" languages that only language files could give:
// 0x0007 with a native name, 0x0011 with UTF-8 as its code page.
class LocaleSupport : public ::testing::Test {
 protected:
  UserLanguage user_{0x0809};
  TempDir dir_;
  LanguageHolder MakeLanguage() {
    LanguageOptions o;
    o.cfgDir = dir_.Sub("cfg");
    o.extraAny = {CrLf({"[General]", "LanguageId=0x0007", "LOCALE_SNATIVELANGNAME=deutsch (\xF6sterreich) xY",
                        "LOCALE_IDEFAULTANSICODEPAGE=1252"}),
                  CrLf({"[General]", "LanguageId=0x0011", "LOCALE_IDEFAULTANSICODEPAGE=65001"}),
                  CrLf({"[General]", "LanguageId=0x0013", "LOCALE_IDEFAULTANSICODEPAGE=10000"})};
    return LanguageHolder(o);
  }
};

}  // namespace

TEST_F(LocaleSupport, TextConvertsThroughTheLanguagesCodePage) {
  LanguageHolder l = MakeLanguage();
  // Windows-1250 and -1252 round trips.
  EXPECT_EQ(VZelLanguage::StrToWide("\x9A\xE8\xF8", 0x0405), u"\u0161\u010D\u0159");
  EXPECT_EQ(VZelLanguage::WideToStr(u"\u0161\u010D\u0159", 0x0405), "\x9A\xE8\xF8");
  EXPECT_EQ(VZelLanguage::StrToWide("\xE9\x80", 0x0809), u"\u00E9\u20AC");
  EXPECT_EQ(VZelLanguage::WideToStr(u"\u00E9\u20AC", 0x0809), "\xE9\x80");
  // A neutral language has no platform data: its [General] entry gives 1250.
  EXPECT_EQ(VZelLanguage::StrToWide("\x9A", 0x0005), u"\u0161");
  // Best fit, then '?', one byte per character.
  EXPECT_EQ(VZelLanguage::WideToStr(u"a\u010Db\u4E2Dc", 0x0809), "acb?c");
  // An undefined byte of 1252 survives the round trip.
  std::u16string w = VZelLanguage::StrToWide("\x81", 0x0809);
  EXPECT_EQ(w.size(), 1u);
  EXPECT_EQ(VZelLanguage::WideToStr(w, 0x0809), "\x81");
  // -1: the current language (English here).
  EXPECT_EQ(VZelLanguage::WideToStr(u"\u010D", -1), "c");
  // Mac code pages keep the degree sign at 0xB0; the rest converts through the code
  // page (a-umlaut is 0x8A in Mac Roman, 0xE4 in Latin-1).
  EXPECT_EQ(VZelLanguage::WideToStr(u"20\u00B0C \u00E4", 0x0013), "20\xB0" "C \x8A");
  EXPECT_EQ(VZelLanguage::StrToWide("\x8A", 0x0013), u"\u00E4");
}

// The East Asian languages take their double-byte code pages from their locale.
TEST_F(LocaleSupport, EastAsianLanguagesUseTheirDoubleByteCodePages) {
  LanguageHolder l = MakeLanguage();
  const struct {
    std::int32_t id;
    const char* bytes;
    std::u16string wide;
  } cases[] = {
      {0x0411, "\x82\xA0!", u"\u3042!"},       // Japanese, 932
      {0x0804, "\xC4\xE3", u"\u4F60"},         // Chinese (PRC), 936
      {0x0412, "\xB0\xA1", u"\uAC00"},         // Korean, 949
      {0x0404, "\xA4\x40", u"\u4E00"},         // Chinese (Taiwan), 950
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VZelLanguage::StrToWide(c.bytes, c.id), c.wide) << c.id;
    EXPECT_EQ(VZelLanguage::WideToStr(c.wide, c.id), c.bytes) << c.id;
  }
}

TEST_F(LocaleSupport, StrToWideRefusesTextThatDoesNotComeBack) {
  LanguageHolder l = MakeLanguage();
  EXPECT_THROW(VZelLanguage::StrToWide("\xFF", 0x0011), std::runtime_error);
  {
    StrToWideCheckOff off;
    EXPECT_NO_THROW(VZelLanguage::StrToWide("\xFF", 0x0011));
    {
      StrToWideCheckOff nested;
    }
    EXPECT_TRUE(StrToWideCheckOff::Active());
  }
  EXPECT_FALSE(StrToWideCheckOff::Active());
}

TEST_F(LocaleSupport, CharsetOfALanguage) {
  LanguageHolder l = MakeLanguage();
  auto with = [&](int id, const char* value) {
    TLangTexts t;
    t.Lines = {"[General]", std::string("LanguageCharset=") + value};
    return static_cast<int>(l->LanguageCharsetOf(id, DEFAULT_CHARSET, "", &t));
  };
  EXPECT_EQ(with(0x0809, "EastEurope"), 238);
  EXPECT_EQ(with(0x0809, "easteurope_charset"), 238);
  EXPECT_EQ(with(0x0809, "238"), 238);
  EXPECT_EQ(with(0x0809, "VIETNAMESE"), 163);
  EXPECT_EQ(with(0x0809, "Vietnamese_Charset"), 163);
  EXPECT_EQ(with(0x0405, "nonsense"), 238);  // the code page's charset
  EXPECT_EQ(with(0x0405, ""), 238);
  EXPECT_EQ(with(-1, "nonsense"), DEFAULT_CHARSET);
  TLangTexts none;
  EXPECT_EQ(l->LanguageCharsetOf(0x0405, DEFAULT_CHARSET, "", &none), EASTEUROPE_CHARSET);
  EXPECT_EQ(l->LanguageCharsetOf(0x0809, DEFAULT_CHARSET, "", &none), ANSI_CHARSET);
  EXPECT_EQ(l->LanguageCharsetOf(0x0419, DEFAULT_CHARSET, "", &none), RUSSIAN_CHARSET);
  // Without texts the value is read from the file.
  std::string file = dir_.Path() + "/x.lng";
  TempDir::Write(file, "[General]\r\nLanguageId=0x0809\r\nLanguageCharset=GREEK\r\n");
  EXPECT_EQ(l->LanguageCharsetOf(0x0809, DEFAULT_CHARSET, file, nullptr), GREEK_CHARSET);
  EXPECT_EQ(CharsetOfCodePage(950, 1), GB2312_CHARSET);
  EXPECT_EQ(CharsetOfCodePage(1257, 1), 1);
}

TEST_F(LocaleSupport, NativeNameUpperCasesOnlyItsFirstLetterAndThoseAfterAParenthesis) {
  LanguageHolder l = MakeLanguage();
  EXPECT_EQ(NativeLanguageName(0x0007, "x"), "Deutsch (\xD6sterreich) xY");
  EXPECT_EQ(NativeLanguageName(0x0405, "x"), "\xC8" "e\x9Atina");
  EXPECT_EQ(NativeLanguageName(0x0012, "default"), "Default");
}

TEST(LocaleDates, DateFormatsForOtherCalendarsAndEastAsianLanguages) {
  struct Case {
    const char* in;
    int calendar;
    int primary;
    unsigned cp;
    std::string want;
  } cases[] = {
      {"gg yyyy/MM/dd", 3, 17, 932, "ggg eeee/MM/dd"},
      {"YY-y", 4, 4, 950, "ee-e"},
      {"d.M.yyyy", 1, 5, 1250, "d.M.yyyy"},
      {"gg d MMMM", 1, 18, 949, " d MMMM"},
      // A double-byte character whose trail byte looks like 'y' or 'g' stays whole.
      {"\x8Ey yy", 3, 17, 932, "\x8Ey ee"},
      {"\x81g g", 1, 4, 936, "\x81g "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TranslateDateFormatFor(c.in, c.calendar, static_cast<std::uint16_t>(c.primary), c.cp), c.want) << c.in;
}

TEST_F(LocaleSupport, ActivationLoadsTheLanguagesFormatSettings) {
  LanguageHolder l = MakeLanguage();
  l->SetLanguageById(0x0405);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(FormatSettings().PrimaryLanguage, 5);
  EXPECT_EQ(FormatSettings().LongDayNames[0], "ned\xECle");  // Sunday first
  EXPECT_EQ(FormatSettings().LongTimeFormat.find("AMPM"), std::string::npos);
  l->SetLanguageById(0x0809);
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
  EXPECT_EQ(FormatSettings().LongDayNames[1], "Monday");
}
