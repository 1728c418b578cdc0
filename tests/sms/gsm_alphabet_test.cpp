// The alphabet tables and the small PDU field codecs.
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/codepage.h"
#include "sms/gsm_alphabet.h"
#include "sms/pdu_codec.h"

namespace {

TEST(GsmAlphabet, SemiOctets) {
  EXPECT_EQ(SemiOctetValue('7', 15), 7);
  EXPECT_EQ(SemiOctetValue('*', 15), 10);
  EXPECT_EQ(SemiOctetValue('#', 15), 11);
  for (char c : {'+', 'C', 'P', 'c', 'p'}) EXPECT_EQ(SemiOctetValue(c, 15), 12) << c;
  EXPECT_EQ(SemiOctetValue('b', 15), 13);
  EXPECT_EQ(SemiOctetValue('D', 15), 14);
  EXPECT_EQ(SemiOctetValue('x', 15), 15);
  for (int v = 0; v < 15; ++v) EXPECT_EQ(SemiOctetValue(SemiOctetChar(v), -1), v == 12 ? 12 : v);
  EXPECT_EQ(SemiOctetChar(15), '?');
}

TEST(GsmAlphabet, OwnTablesKeepTheirDeliberateEntries) {
  struct Case {
    unsigned char ansi;
    int gsm;
  };
  // Codes that differ from the standard alphabet on purpose, and transliterations.
  for (const Case& c : std::vector<Case>{{'@', 0x00}, {'$', 0x02}, {'_', 0x11}, {0x60, 0x60}, {'\n', 0x0A},
                                         {'\r', 0x0D}, {0xE9, 0x05}, {0xF9, 0x06}, {0xED, 0x0B}, {0x9E, 0x1E},
                                         {0xDF, 0x1E}, {0xA3, 0x01}, {0xE8, 'c'}, {0xF8, 'r'}, {0x8A, 'S'},
                                         {0x80, 'E'}, {0xA0, ' '}, {'[', -1}, {'{', -1}, {0x09, -1}, {0x81, -1},
                                         // the extension table is never sent: these go out as '?'
                                         {']', -1}, {'}', -1}, {'~', -1}, {'^', -1}, {'|', -1}, {'\\', -1}})
    EXPECT_EQ(AnsiToGsm7(c.ansi), c.gsm) << std::hex << int(c.ansi);

  // Back: those codes give the letters, and '$'/'@' in 8-bit data have no character.
  EXPECT_EQ(Gsm7ToAnsi(0x00), '@');
  EXPECT_EQ(Gsm7ToAnsi(0x1E), 0x9E);
  EXPECT_EQ(Gsm7ToAnsi(0x01), 0xA3);
  EXPECT_EQ(Gsm7ToAnsi(0x09), 0xC7);
  EXPECT_EQ(Gsm7ToAnsi(0x24), '?');
  EXPECT_EQ(Gsm7ToAnsi(0x40), '?');
  EXPECT_EQ(Gsm7ToAnsi(0x1B), '?');
  EXPECT_EQ(Gsm7ToAnsi(-1), '?');
  // Code points (8-bit user data): letters of the code page, U+00F1 to 0xF1, not 0xF5.
  EXPECT_EQ(Gsm7ToAnsi(0x0161), 0x9A);
  EXPECT_EQ(Gsm7ToAnsi(0xE1), 0xE1);
  EXPECT_EQ(Gsm7ToAnsi(0xB0), 0xB0);
  EXPECT_EQ(Gsm7ToAnsi(0xF1), 0xF1);
  EXPECT_EQ(Gsm7ToAnsi(0x0151), '?');
  EXPECT_EQ(Gsm7ToAnsi(0x20AC), '?');

  // Every character that has a GSM code other than a transliteration comes back.
  for (int c = 0x20; c <= 0x7A; ++c) {
    if (c == '[' || c == '\\' || c == ']' || c == '^') continue;
    EXPECT_EQ(Gsm7ToAnsi(AnsiToGsm7(static_cast<unsigned char>(c))), c) << c;
  }
}

TEST(GsmAlphabet, Cp1250TableMatchesTheCodePageLayer) {
  const std::u16string wide = os::MultiByteToWide(1250, std::string("\x80\x8A\x9E\xA3\xE8\xF9\xFF", 7));
  const unsigned char bytes[] = {0x80, 0x8A, 0x9E, 0xA3, 0xE8, 0xF9, 0xFF};
  for (std::size_t i = 0; i < sizeof bytes; ++i) EXPECT_EQ(Cp1250ToUnicode(bytes[i]), wide[i]) << i;
  for (int c = 0x80; c < 0x100; ++c) {
    const char16_t u = Cp1250ToUnicode(static_cast<unsigned char>(c));
    if (c == 0x81 || c == 0x83 || c == 0x88 || c == 0x90 || c == 0x98) {
      EXPECT_EQ(u, u'?') << c;
    } else {
      EXPECT_EQ(u, os::MultiByteToWide(1250, std::string(1, static_cast<char>(c)))[0]) << c;
    }
  }
}

TEST(PduCodec, RelativeValidityPeriod) {
  struct Case {
    double seconds;
    int octet;
  };
  for (const Case& c : std::vector<Case>{{299, 0},
                                         {300, 0},
                                         {301, 1},
                                         {12 * 3600, 143},
                                         {24 * 3600, 167},
                                         {3 * 86400, 169},
                                         {30 * 86400, 196},
                                         {31 * 86400, 197},
                                         {441 * 86400, 255},
                                         {1000 * 86400, 255}})
    EXPECT_EQ(RelativeVPOctet(c.seconds / 86400.0), c.octet) << c.seconds;
  for (int v = 0; v < 256; ++v) EXPECT_EQ(RelativeVPOctet(RelativeVPDays(static_cast<std::uint8_t>(v))), v) << v;
}

TEST(PduCodec, BcdAndZone) {
  EXPECT_EQ(SemiOctetBCD(31), 0x13);
  EXPECT_EQ(SemiOctetBCDValue(0x13), 31);
  EXPECT_EQ(SemiOctetBCDValue(0x42), 24);  // nibbles are not checked
  EXPECT_EQ(TimeZoneFromOctet(0x40), 4);
  EXPECT_EQ(TimeZoneFromOctet(0x80), 8);
  EXPECT_EQ(TimeZoneFromOctet(0x48), -4);
  EXPECT_EQ(TimeZoneFromOctet(0x01), 10);
  for (int q = -79; q <= 79; ++q) EXPECT_EQ(TimeZoneFromOctet(TimeZoneOctet(q)), q);
}

TEST(PduCodec, SeptetPacking) {
  // The earlier septet takes the low bits: "abc" -> 61 F1 18.
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  std::uint8_t out[4] = {};
  EXPECT_EQ(PackSeptets(abc, 3, 0, out), 3);
  EXPECT_EQ(out[0], 0x61);
  EXPECT_EQ(out[1], 0xF1);
  EXPECT_EQ(out[2], 0x18);
  std::uint8_t back[3] = {};
  ASSERT_TRUE(UnpackSeptets(out, 3, 0, 3, back));
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), std::vector<std::uint8_t>(abc, abc + 3));
  // Eight septets fill seven octets exactly; one more does not fit in them.
  EXPECT_TRUE(UnpackSeptets(out, 3, 0, 3, back));
  EXPECT_FALSE(UnpackSeptets(out, 3, 1, 3, back));
  EXPECT_EQ(SeptetOctets(8), 7);
  EXPECT_EQ(SeptetOctets(160), 140);
}

}  // namespace
