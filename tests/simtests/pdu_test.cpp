// The simulated modem's own PDU reader and writer: known vectors from real
// clients, round trips through every alphabet, concatenation, and the faults
// the reader must refuse.
#include <gtest/gtest.h>

#include "sim/sim_pdu.h"

namespace sim {
namespace {

// Unwraps the parsed bytes with value(), so each test vector here is expected to be valid hex.
Bytes Hex(std::string_view h) { return HexToBytes(h).value(); }

TEST(SimPdu, DecodesSubmitsTypedByRealClients) {
  struct Case {
    const char* pdu;  // as typed after the prompt, service-centre part first
    const char* destination;
    const char* text;
  };
  const Case cases[] = {
      {"0011000C912470772143650000FF09C8329BFD06CDD36D", "+420777123456", "Hello sim"},
      {"0011000C912470770010110000FF0FC8329BFD0699E5EF3668DE9E9301", "+420777000111", "Hello from smsd"},
      // Status report requested, national number, UCS2 text.
      {"0031000A81065040302000080004010C0041", "6005040302", "\u010C" "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdu);
    Bytes smsc, tpdu;
    // The flag says the PDU begins with a service-centre part. Each vector starts with "00", a
    // zero-length service centre, so the TPDU begins at the first octet, "11" or "31".
    ASSERT_TRUE(SplitSmsc(Hex(c.pdu), true, smsc, tpdu));
    Submit s = DecodeSubmit(tpdu);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.destination, c.destination);
    EXPECT_EQ(s.text, c.text);
  }
  Bytes smsc, tpdu;
  // The third vector is split again to check the status-report flag: its first octet 0x31 differs
  // from 0x11 by the 0x20 bit. Its address "0A81" holds 10 digits of national type, so the decoded
  // destination has no '+'.
  ASSERT_TRUE(SplitSmsc(Hex("0031000A81065040302000080004010C0041"), true, smsc, tpdu));
  EXPECT_TRUE(DecodeSubmit(tpdu).statusReportRequest);
}

TEST(SimPdu, RefusesMalformedSubmits) {
  // These are bare TPDUs with no service-centre octet, passed straight to DecodeSubmit.
  const char* bad[] = {
      "",                                        // empty
      "04",                                      // a DELIVER, not a SUBMIT
      "11000C9124707721436500",                  // ends before DCS
      "11000C912470772143650000FF09C8329BFD06",  // shorter than TP-UDL
      "11000C912470772143650000FF01C8AA",        // a byte after the user data
      "51000C912470772143650004FF020500",        // header longer than the user data
      "11000C912470772143650008FF03004100",      // odd UCS2
  };
  for (const char* h : bad) {
    SCOPED_TRACE(h);
    // Only the ok flag is checked, not which error text is produced.
    EXPECT_FALSE(DecodeSubmit(Hex(h)).ok);
  }
}

TEST(SimPdu, SevenBitPackingMatchesTheStandardExample) {
  DeliverParams msg;
  msg.text = "hellohello";
  // The 10 septets of "hellohello" pack into 9 octets, so the last 20 hex digits are the UDL octet
  // 0A followed by those 9 octets.
  auto parts = EncodeDeliver(msg, 1);
  ASSERT_EQ(parts.size(), 1u);
  std::string hex = ToHex(parts[0]);
  EXPECT_EQ(hex.substr(hex.size() - 20), "0AE8329BFD4697D9EC37");  // UDL 10, packed septets
}

TEST(SimPdu, DeliverRoundTripsInEveryAlphabet) {
  struct Case {
    std::string text;
    std::optional<Alphabet> forced;
    Alphabet expected;
  };
  // With no forced alphabet, the encoder must choose one. The Latin text with @, £, € and [ stays
  // GSM 7-bit, with € and [ sent as escapes. The Czech letters and the emoji force UCS2. The
  // binary case is forced to 8-bit and built with an explicit length of 10, so the leading NUL is
  // kept.
  const Case cases[] = {
      {"Plain text @ \u00A3 \u20AC [x]", std::nullopt, Alphabet::Gsm7},
      {"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD", std::nullopt, Alphabet::Ucs2},
      {"emoji \U0001F600", std::nullopt, Alphabet::Ucs2},
      {std::string("\x00\x01\xFF binary", 10), Alphabet::Eight, Alphabet::Eight},
  };
  for (const auto& c : cases) {
    DeliverParams msg;
    msg.sender = "+420600111222";
    msg.text = c.text;
    msg.alphabet = c.forced;
    // Reference 7 is passed, but a single part must not be marked as concatenated.
    auto parts = EncodeDeliver(msg, 7);
    ASSERT_EQ(parts.size(), 1u);
    Deliver d = DecodeDeliver(parts[0]);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.alphabet, c.expected);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.sender, "+420600111222");
    EXPECT_FALSE(d.concatenated);
  }
}

TEST(SimPdu, LongTextsSplitIntoNumberedParts) {
  struct Case {
    std::string text;
    size_t parts;
  };
  std::string euro;
  // Each euro sign costs an escape plus a code, so 80 of them fill 160 septets, exactly one part.
  // The extra "x" forces a split, and the split must not fall between an escape and its code.
  for (int i = 0; i < 80; ++i) euro += "\u20AC";  // 160 septets: escapes must not be cut
  // 160 'a' fit one part and 161 do not. With a concatenation header each part holds 153 septets,
  // so 306 = 2 × 153 fits two parts and 307 needs three. The UCS2 case has 72 characters, more
  // than the 70 of a single part; at 67 per part it needs two.
  const Case cases[] = {
      {std::string(160, 'a'), 1},
      {std::string(161, 'a'), 2},
      {std::string(306, 'b'), 2},
      {std::string(307, 'b'), 3},
      {euro + "x", 2},
      {std::string(71, 'x') + "\u0159", 2},  // UCS2: 67 per part
  };
  for (const auto& c : cases) {
    DeliverParams msg;
    msg.text = c.text;
    // The reference 0x42 must come back as concatRef on every part.
    auto parts = EncodeDeliver(msg, 0x42);
    ASSERT_EQ(parts.size(), c.parts) << c.text.size();
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
      Deliver d = DecodeDeliver(parts[i]);
      ASSERT_TRUE(d.ok) << d.error;
      joined += d.text;
      if (c.parts > 1) {
        EXPECT_TRUE(d.concatenated);
        EXPECT_EQ(d.concatRef, 0x42);
        EXPECT_EQ(d.concatTotal, static_cast<int>(c.parts));
        // Sequence numbers start at 1 and follow the order of the encoded parts.
        EXPECT_EQ(d.concatSeq, static_cast<int>(i + 1));
      }
    }
    EXPECT_EQ(joined, c.text);
  }
}

TEST(SimPdu, AlphanumericSenderAndStatusReport) {
  DeliverParams msg;
  msg.sender = "InfoSMS";
  msg.text = "x";
  // An alphanumeric sender must survive encoding and decoding unchanged.
  Deliver d = DecodeDeliver(EncodeDeliver(msg, 0)[0]);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.sender, "InfoSMS");

  // The message reference 200 is echoed in octet 1. Octets 2 to 9 are the recipient: length 0C (12
  // digits), type 91 (international) and six swapped-BCD octets of 420777000111. Then come two
  // 7-octet timestamps (14 octets) and a final status octet of 0, making 25 octets in all.
  Bytes sr = EncodeStatusReport(200, "+420777000111", 0, 1700000000, 1700000010);
  EXPECT_EQ(sr[0] & 3, 2);  // SMS-STATUS-REPORT
  EXPECT_EQ(sr[1], 200);
  EXPECT_EQ(ToHex(Bytes(sr.begin() + 2, sr.begin() + 10)), "0C91247077001011");
  EXPECT_EQ(sr.size(), 2u + 8u + 14u + 1u);
  EXPECT_EQ(sr.back(), 0);
}

}  // namespace
}  // namespace sim
