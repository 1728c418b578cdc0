#include "base/hex_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/scan.h"

using namespace std::string_literals;

TEST(HexCodec, DigitsBothWays) {
  EXPECT_EQ(HexValue('0', -1), 0);
  EXPECT_EQ(HexValue('9', -1), 9);
  EXPECT_EQ(HexValue('a', -1), 10);
  EXPECT_EQ(HexValue('F', -1), 15);
  EXPECT_EQ(HexValue('g', -7), -7);
  EXPECT_EQ(HexValue('\xC1', -7), -7);  // a high byte is no digit whatever char's sign
  EXPECT_EQ(HexChar(0), '0');
  EXPECT_EQ(HexChar(10), 'A');
  EXPECT_EQ(HexChar(15), 'F');
  EXPECT_EQ(HexChar(16), '?');
  EXPECT_EQ(HexChar(-1), '?');
}

TEST(HexCodec, BytesToHexAndDump) {
  const std::string Bytes = "\x00\x7F\x80\xFF"s;
  EXPECT_EQ(BytesToHex(Bytes), "007F80FF");
  EXPECT_EQ(BytesToHex(Bytes.data(), 2), "007F");
  EXPECT_EQ(BytesToHex(""), "");
  EXPECT_EQ(HexDump(Bytes), "00 7F 80 FF ");
  EXPECT_EQ(HexDump(""), "");
}

TEST(HexCodec, HexToStrFlagsBadPairs) {
  bool Failed = false;
  std::string Bytes;
  HexToStrEx("4a0Z", Failed, Bytes);
  EXPECT_EQ(Bytes, "\x4A\x00"s);
  EXPECT_TRUE(Failed);
  HexToStrEx("ABC", Failed, Bytes);
  EXPECT_EQ(Bytes, "\xAB");
  EXPECT_FALSE(Failed);
  HexToStr("00ff", Bytes);
  EXPECT_EQ(Bytes, "\x00\xFF"s);
}

TEST(HexCodec, ParseHexDumpIsTolerant) {
  std::string Bytes;
  ParseHexDump("41 42 4 x", Bytes);
  EXPECT_EQ(Bytes, "AB\x04x");
  // Controls only separate; bytes from 0x80 up are bytes of their own.
  ParseHexDump("41\t\r\n42\xE9\x01" "7", Bytes);
  EXPECT_EQ(Bytes, "AB\xE9\x07");
  ParseHexDump("4142434", Bytes);
  EXPECT_EQ(Bytes, "ABC\x04");
  ParseHexDump("", Bytes);
  EXPECT_EQ(Bytes, "");
}

TEST(HexCodec, QuoteLiteral) {
  struct Case {
    std::string Text;
    bool WithControls;
    std::string Literal;
  } Cases[] = {
      {"a\r\nb", false, "\"a\"#13#10\"b\""},
      {"a\"b", false, "\"a\"\"b\""},
      {"\"", false, "\"\"\"\""},
      {"\t", true, "#9"},
      {"\t", false, ""},
      {"a\0b"s, false, "\"ab\""},
      {"a\0b"s, true, "\"a\"#0\"b\""},
      {"\x1F\x7F\xE9\xFF", true, "#31\"\x7F\xE9\xFF\""},
      {"\n\n", false, "#10#10"},
      {"", true, ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(QuoteLiteral(C.Text, C.WithControls), C.Literal) << C.Literal;
}

TEST(HexCodec, UnquoteLiteral) {
  struct Case {
    std::string Literal, Text;
  } Cases[] = {
      {"#65#66\"C\"", "ABC"},
      {"\"abc", "abc"},           // no closing quote: its text
      {"\"a\"x\"b\"", "a"},       // stops at what cannot continue
      {"plain text", "plain text"},
      {"\"a\"\"b\"", "a\"b"},
      {"#13#10", "\r\n"},
      {"#0", "\0"s},
      {"#255", "\xFF"},
      {"#0651", "A1"},            // a code has at most three digits
      {"#65x", "A"},
      {"#", ""},
      {"\"a\"#300\"b\"", "a"},    // no such byte: decoding stops there
      {"\"a\"#", "a"},
      {"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(UnquoteLiteral(C.Literal), C.Text) << C.Literal;
}

TEST(HexCodec, TrimCtlKeepsHighBytes) {
  EXPECT_EQ(TrimCtl("\x01 ab c\x1F "), "ab c");
  EXPECT_EQ(TrimCtl("\xA0" "ab\xFF"), "\xA0" "ab\xFF");
  EXPECT_EQ(TrimCtl(" \t\r\n\0"s), "");
  EXPECT_EQ(TrimCtl("x\0"s), "x");
}

// Any byte string survives quoting and unquoting, and the token scanner reads the same
// literal back whether or not a delimiter and more text follow it.
TEST(HexCodec, LiteralRoundTripAndTokenScannerAgree) {
  std::mt19937 Rng(20240501);
  std::uniform_int_distribution<int> Len(0, 40), Byte(0, 255), Pick(0, 3);
  for (int Round = 0; Round < 3000; ++Round) {
    std::string Text(static_cast<std::size_t>(Len(Rng)), '\0');
    for (char& C : Text) {
      // Bias towards the bytes the codec treats specially.
      static const char Special[] = {'\0', '"', '#', '\r'};
      C = Pick(Rng) == 0 ? Special[Pick(Rng)] : static_cast<char>(Byte(Rng));
    }
    const std::string Lit = QuoteLiteral(Text, true);
    ASSERT_EQ(UnquoteLiteral(Lit), Text) << BytesToHex(Text);

    std::string S = Lit, Token;
    CutToken(S, Token);
    ASSERT_EQ(Token, Text) << BytesToHex(Text);
    ASSERT_EQ(S, "");

    S = Lit + ",next";
    bool Ended = true;
    CutTokenEx(S, Ended, TokenDelims, Token);
    if (!Text.empty()) {
      ASSERT_EQ(Token, Text) << BytesToHex(Text);
      ASSERT_TRUE(Ended);
      ASSERT_EQ(S, "next");
    }
  }
}
