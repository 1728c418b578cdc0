#include "base/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideToUtf8, EachUnitByItself) {
  EXPECT_EQ(WideToUtf8(u"A"), "A");
  EXPECT_EQ(WideToUtf8(u"\u0161"), "\xC5\xA1");  // s with caron
  EXPECT_EQ(WideToUtf8(u"\u07FF\u0800"), "\xDF\xBF\xE0\xA0\x80");
  // A surrogate pair is not joined: each half is its own three-byte sequence.
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Utf8ToWide, LenientDecoding) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xC5\xA1", u"\u0161"},
      {"a\xC5\xA1" "b", u"a\u0161b"},
      // A four-byte sequence keeps the low 16 bits of its value.
      {"\xF0\x9F\x98\x80", u"\xF600"},
      // Sequences that add up to 0 produce nothing; a real NUL byte is a character.
      {std::string("\xC0\x80x", 3), u"x"},
      {std::string("\0", 1), std::u16string(1, u'\0')},
      // U+10000 adds up to a value whose low 16 bits are 0: it is still a character.
      {"\xF0\x90\x80\x80", std::u16string(1, u'\0')},
      // Continuation bytes without a lead just accumulate; a new lead ends the value.
      {"\x81\x82\xC3\xA9", u"\x0042\x00E9"},
      // Lead bytes FE/FF carry no payload.
      {"\xFE\x81", u"\x0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
}

TEST(Utf8ToWide, LongRunOfContinuationBytesKeepsLow16Bits) {
  // 1000 continuation bytes would overflow any fixed-width accumulator many times over;
  // only the last 16 bits matter: the last two bytes give 0x3F << 6 | 0x01 and the one
  // before adds 0x3F << 12 (the top 4 bits of which fall off).
  std::string s = "\xE1" + std::string(997, '\xBF') + "\xBF\xBF\x81";
  EXPECT_EQ(Utf8ToWide(s), std::u16string(1, static_cast<char16_t>(0xFFC1)));
}

TEST(EncodeXmlText, EscapesMarkupAndControls) {
  EXPECT_EQ(EncodeXmlText(u"a<b & \"c\" 'd' >"), "a&lt;b &amp; &quot;c&quot; 'd' &gt;");
  EXPECT_EQ(EncodeXmlText(u"x\r\ny"), "x&#013;&#010;y");
  // XML 1.0 holds no other control character, not even as a reference: they become
  // their pictures, and a real picture a reference, so that each reads back as itself.
  EXPECT_EQ(EncodeXmlText(std::u16string(1, u'\0') + u"\x1F\t\x1B"), "\xE2\x90\x80\xE2\x90\x9F&#009;\xE2\x90\x9B");
  EXPECT_EQ(EncodeXmlText(u"\u241B\u2400\u2420"), "&#x241B;&#x2400;\xE2\x90\xA0");
  EXPECT_EQ(EncodeXmlText(u"\u0161"), "\xC5\xA1");
}

TEST(DecodeXmlText, References) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", u"<>&\"'"},
      {"&LT;&Amp;&QuOt;&APOS;", u"<&\"'"},
      {"x&#013;&#010;y", u"x\r\ny"},
      {"&#001;&#27;", u"\x01\x1B"},  // as files written before the pictures hold them
      {"\xE2\x90\x81\xE2\x90\x9B&#x2401;\xE2\x90\xA0", u"\x01\x1B\u2401\u2420"},
      {"\xC5\xA1", u"\u0161"},
      // Numeric references are code points, written back as UTF-8.
      {"&#233;&#x161;&#X1f600;", u"\u00E9\u0161\xF600"},
      {"&#65a", u"Aa"},      // a non-digit ends the number and is read again
      {"&#65 b", u"A b"},
      {"&#;x", u"?x"},       // no digits
      {"&#x;", u"?"},
      {"&#1114112;", u"?"},  // above U+10FFFF
      {"&#99999999999999999999;", u"?"},
      {"a & b", u"a & b"},   // '&' that cannot begin a reference stays
      {"&&lt;", u"&<"},
      {"ab&lt", u"ab?"},     // input ends inside a reference
      {"ab&l", u"ab?"},
      {"ab&", u"ab?"},
      {"ab&#12", u"ab?"},
      {"&ltx;z", u"?z"},     // broken name skipped to the next ';'
      {"&am;z", u"?z"},
      {"&lte;&gt;", u"?>"},
      {"&ax", u"?"},         // broken and no ';' follows
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeXmlText(c.in), c.out) << c.in;
}

TEST(DecodeXmlText, NulReferenceDoesNotEndTheText) {
  EXPECT_EQ(DecodeXmlText("a&#000;b"), std::u16string(u"a\0b", 3));
}

TEST(XmlText, EveryUnitRoundTrips) {
  std::u16string all;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const std::u16string one(1, static_cast<char16_t>(u));
    const std::string encoded = EncodeXmlText(one);
    ASSERT_EQ(DecodeXmlText(encoded), one) << "unit " << u;
    // Escaped text never holds a raw control byte or markup character.
    for (char ch : encoded) {
      const auto b = static_cast<unsigned char>(ch);
      ASSERT_TRUE(b >= 32 && ch != '<' && ch != '>' && ch != '"') << "unit " << u;
    }
    all.push_back(static_cast<char16_t>(u));
  }
  EXPECT_EQ(DecodeXmlText(EncodeXmlText(all)), all);
}

}  // namespace
