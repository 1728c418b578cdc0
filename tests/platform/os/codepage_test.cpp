#include "platform/os/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::string AllBytes() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return s;
}

class EveryCodePage : public ::testing::TestWithParam<unsigned> {};

// Every byte becomes one distinct wide character and comes back unchanged, the
// undefined ones included.
TEST_P(EveryCodePage, AllBytesRoundTrip) {
  const unsigned cp = GetParam();
  ASSERT_TRUE(os::IsCodePageSupported(cp)) << cp;
  const std::u16string wide = os::MultiByteToWide(cp, AllBytes());
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(std::set<char16_t>(wide.begin(), wide.end()).size(), 256u);
  bool usedDefault = true;
  EXPECT_EQ(os::WideToMultiByte(cp, wide, &usedDefault), AllBytes());
  EXPECT_FALSE(usedDefault);
}

INSTANTIATE_TEST_SUITE_P(Tables, EveryCodePage,
                         ::testing::Values(1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 874u, 437u, 850u, 852u, 866u,
                                           28591u, 28592u, 28597u, 28605u, 10000u, 10010u, 10079u));

// The Mac code pages: Roman, and Romanian and Icelandic with their own letters.
TEST(CodePage, MacCodePages) {
  struct Case {
    unsigned cp;
    unsigned char byte;
    char16_t wide;
  } cases[] = {
      {10000, 0xA1, u'°'}, {10000, 0xB0, u'∞'}, {10000, 0x8A, u'ä'}, {10000, 0xAE, u'Æ'},
      {10010, 0xAE, u'Ă'}, {10010, 0xBE, u'ă'}, {10010, 0xAF, u'Ş'}, {10010, 0xDF, u'ţ'}, {10010, 0x8A, u'ä'},
      {10079, 0xA0, u'Ý'}, {10079, 0xE0, u'ý'}, {10079, 0xDC, u'Ð'}, {10079, 0xDF, u'þ'}, {10079, 0xA1, u'°'},
  };
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(os::MultiByteToWide(c.cp, byte), std::u16string(1, c.wide)) << c.cp << " " << int(c.byte);
    EXPECT_EQ(os::WideToMultiByte(c.cp, std::u16string(1, c.wide)), byte) << c.cp << " " << int(c.byte);
  }
  // Romanian letters with a comma below are written as the code page's cedilla forms.
  EXPECT_EQ(os::WideToMultiByte(10010, u"ȘșȚț"), "\xAF\xBF\xDE\xDF");
}

// The double-byte code pages: a lead and a trail byte make one character; ASCII and
// single-byte characters stand alone, and bytes that start no character survive a
// round trip.
TEST(CodePage, DoubleByteCodePages) {
  struct Case {
    unsigned cp;
    const char* bytes;
    std::u16string wide;
  } cases[] = {
      {932, "A\x82\xA0" "b\xB1" "B", u"AあbｱB"},
      {936, "\xC4\xE3\xBA\xC3!", u"你好!"},
      {949, "\xB0\xA1\xB3\xAA", u"가나"},
      {950, "\xA4\x40 \xA4\x48", u"一 人"},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes;
    ASSERT_TRUE(os::IsCodePageSupported(c.cp)) << c.cp;
    EXPECT_EQ(os::MultiByteToWide(c.cp, bytes), c.wide) << c.cp;
    bool usedDefault = true;
    EXPECT_EQ(os::WideToMultiByte(c.cp, c.wide, &usedDefault), bytes) << c.cp;
    EXPECT_FALSE(usedDefault) << c.cp;
  }
  for (unsigned cp : {932u, 936u, 949u, 950u}) {
    // A lead byte at the end, a lead byte before a blank, and undefined bytes.
    const std::string odd = "\x81 \x81" "\xFF\x80x\xFE";
    const std::u16string wide = os::MultiByteToWide(cp, odd);
    EXPECT_EQ(os::WideToMultiByte(cp, wide), odd) << cp;
    bool usedDefault = false;
    EXPECT_EQ(os::WideToMultiByte(cp, u"č \U0001F600", &usedDefault), "c ?") << cp;
    EXPECT_TRUE(usedDefault) << cp;
  }
  // A trail byte that looks like a letter stays as it is.
  EXPECT_EQ(os::AnsiUpperCase("\x83\x61" "a", 932), "\x83\x61" "A");
}

TEST(CodePage, KnownCharacters) {
  struct Case {
    unsigned cp;
    unsigned char byte;
    char16_t wide;
  } cases[] = {
      {1250, 0x8A, u'Š'}, {1250, 0xE8, u'č'}, {1250, 0xF8, u'ř'}, {1250, 0xF9, u'ů'}, {1250, 0x80, u'€'},
      {1252, 0x80, u'€'}, {1252, 0xE9, u'é'}, {1252, 0x9F, u'Ÿ'}, {28592, 0xA9, u'Š'}, {437, 0x82, u'é'},
      {1251, 0xC0, u'А'}, {1250, 0x41, u'A'}, {1250, 0x00, u'\0'},
  };
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(os::MultiByteToWide(c.cp, byte), std::u16string(1, c.wide)) << c.cp << " " << int(c.byte);
    EXPECT_EQ(os::WideToMultiByte(c.cp, std::u16string(1, c.wide)), byte) << c.cp << " " << int(c.byte);
  }
}

TEST(CodePage, UndefinedBytesTakeTheirOwnCodePoint) {
  // 0x81 is undefined in both; it reads as U+0081 and writes back as 0x81.
  for (unsigned cp : {1250u, 1252u}) {
    EXPECT_EQ(os::MultiByteToWide(cp, "\x81"), std::u16string(1, char16_t{0x81}));
    EXPECT_EQ(os::WideToMultiByte(cp, std::u16string(1, char16_t{0x81})), "\x81");
  }
}

TEST(CodePage, MissingCharactersFallBackToBaseLetterOrDefault) {
  struct Case {
    unsigned cp;
    std::u16string in;
    std::string out;
    bool usedDefault;
  } cases[] = {
      {1252, u"Příliš žluťoučký kůň", "Pr\xEDli\x9A \x9Elutouck\xFD kun", false},  // í š ž ý exist
      {28591, u"\u201Cquoted\u201D \u2013 dash", "\"quoted\" - dash", false},
      {1250, u"Grüße Ærø", "Gr\xFC\xDF" "e Aro", false},  // ü, ß exist in 1250; Æ -> A, ø -> o
      {1250, u"\u4E2D", "?", true},
      {1252, u"a\U0001F600b", "a?b", true},  // a surrogate pair is one character
      {1250, u"\xD800x", "?x", true},        // a lone surrogate
  };
  for (const Case& c : cases) {
    bool usedDefault = !c.usedDefault;
    EXPECT_EQ(os::WideToMultiByte(c.cp, c.in, &usedDefault), c.out) << c.out;
    EXPECT_EQ(usedDefault, c.usedDefault) << c.out;
  }
}

TEST(CodePage, Utf8) {
  const std::u16string text = u"Žluť € \U0001F600";
  const std::string utf8 = os::WideToMultiByte(os::CP_UTF8, text);
  EXPECT_EQ(utf8, "\xC5\xBD" "lu\xC5\xA5 \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(os::MultiByteToWide(os::CP_UTF8, utf8), text);
  // Malformed input: one replacement per bad byte, the rest kept.
  EXPECT_EQ(os::MultiByteToWide(os::CP_UTF8, "a\xC3(b\xE2\x82"), u"a\uFFFD(b\uFFFD\uFFFD");
  EXPECT_EQ(os::MultiByteToWide(os::CP_UTF8, "\xC0\xAF\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(os::WideToMultiByte(os::CP_UTF8, u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(os::CodePageToUtf8(1250, std::string_view("\xE8\x00", 2)), std::string("\xC4\x8D\x00", 3));  // NUL kept
  EXPECT_EQ(os::Utf8ToCodePage(1250, "\xC4\x8D"), "\xE8");
}

TEST(CodePage, WellFormedUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"P\xC5\x99\xC3\xADli\xC5\xA1", true},      // Czech letters
      {"\xF0\x9F\x91\x8B", true},                    // outside the 16-bit range
      {"P\xF8\xEDli\x9A", false},                    // the same word in Windows-1250
      {"\xC5", false},                                 // cut short
      {"\xC0\xAF", false},                            // overlong '/'
      {"\xE0\x80\xAF", false},                       // overlong, three bytes
      {"\xED\xA0\x80", false},                       // a surrogate
      {"\xF4\x90\x80\x80", false},                  // above U+10FFFF
      {"a\x80" "b", false},                            // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(os::IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(CodePage, UnsupportedAndAnsi) {
  EXPECT_FALSE(os::IsCodePageSupported(12345));
  const unsigned saved = os::GetAnsiCodePage();
  os::SetAnsiCodePage(1250);
  EXPECT_EQ(os::GetAnsiCodePage(), 1250u);
  EXPECT_EQ(os::MultiByteToWide(os::CP_ACP, "\xE8"), u"č");
  os::SetAnsiCodePage(12345);  // ignored
  EXPECT_EQ(os::GetAnsiCodePage(), 1250u);
  os::SetAnsiCodePage(saved);
}

TEST(CodePage, CaseMapping) {
  EXPECT_EQ(os::AnsiUpperCase("p\xF8\xEDli\x9A \x9Eluou\xE8k\xFD k\xF9\xF2 abc", 1250),
            "P\xD8\xCDLI\x8A \x8ELUOU\xC8K\xDD K\xD9\xD2 ABC");
  EXPECT_EQ(os::AnsiLowerCase("\xC8\x8A\xD8 XYZ", 1250), "\xE8\x9A\xF8 xyz");
  EXPECT_EQ(os::AnsiUpperCase("\xDF\xFF", 1252), "\xDF\x9F");  // ß has no capital; ÿ -> Ÿ
  EXPECT_EQ(os::AnsiUpperCase("\xE0\xFF", 1251), "\xC0\xDF");  // Cyrillic а, я
  EXPECT_EQ(os::WideCharUpper(u'ς'), u'Σ');
  EXPECT_EQ(os::WideCharLower(u'Σ'), u'σ');
  EXPECT_EQ(os::WideCharLower(u'I'), u'i');
}

}  // namespace
