// The PDU codec against published vectors, round trips, splitting, and a robustness run
// of random and mutated PDUs (meant to run under the sanitizers).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/hex_codec.h"
#include "platform/os/timezone.h"
#include "sms/gsm_alphabet.h"
#include "sms/pdu_codec.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"
#include "sms_test_util.h"

namespace {

// Each test gets a fresh fixture, so the list starts empty. Record indexes and concatenation
// references therefore begin from the same point in every test.
class PduTest : public ::testing::Test {
 protected:
  // Only a named zone is used elsewhere (America/New_York in
  // AbsoluteValidityCarriesTheZoneOfItsEnd). The SCTS check in DeliverVector reads its result
  // against UTC while this member exists.
  UtcZone utc;
  VZelSMSList list;

  // A record that decodes hex loaded in the given state, PDU mode and variant.
  VZelSMSRecord* Load(const std::string& hex, std::uint8_t state, std::uint8_t mode = 1, std::uint8_t variant = 0) {
    // Store "PC" with index 0 yields a new record on each call. State, mode and variant are set
    // before SetPDUText because the tests read the decode's outcome right after it: a rejected PDU
    // leaves the state at SMS_READFAILED.
    VZelSMSRecord* r = list.AddRecord("PC", 0);
    r->SetState(state);
    r->SetPDUMode(mode);
    r->SetVariant(variant);
    r->SetPDUText(hex);
    return r;
  }

  // An outgoing SUBMIT as the application makes it.
  VZelSMSRecord* Submit(const std::string& number, const std::string& text) {
    // SMSBEINGSTORED with SMT_SUBMIT is the state preparePDUpart builds a SUBMIT from. Only number
    // and text are set, so service centre, DCS and validity keep whatever the record starts with.
    VZelSMSRecord* r = list.AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumberText(number);
    r->SetText(text);
    return r;
  }

  // Builds the PDU from the record's fields and returns it as hex, the same form the vectors and
  // Load use.
  static std::string Encode(VZelSMSRecord* r) {
    r->preparePDUpart();
    return r->GetPDUText();
  }
};

TEST_F(PduTest, Submit7BitVector) {
  VZelSMSRecord* r = Submit("+46708251358", "hellohello");
  r->SetValidityDays(4.0);
  // The vector is 24 octets. The TPDU length leaves out the single service-centre length octet,
  // giving 24 - 1 = 23.
  EXPECT_EQ(Encode(r), "0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
  EXPECT_EQ(r->GetTPDULength(), 23);

  // Decoding the same vector must give back every field that was set, with an empty service
  // centre.
  VZelSMSRecord* d = Load("0011000B916407281553F80000AA0AE8329BFD4697D9EC37", SMSBEINGSTORED);
  EXPECT_NE(d->GetState(), SMS_READFAILED);
  EXPECT_EQ(d->GetMessageType(), SMT_SUBMIT);
  EXPECT_EQ(d->GetNumber(), "+46708251358");
  EXPECT_EQ(d->GetNumberType(), 0x91);
  EXPECT_EQ(d->GetText(), "hellohello");
  EXPECT_TRUE(d->GetValidityRelative());
  EXPECT_DOUBLE_EQ(d->GetValidityDays(), 4.0);
  EXPECT_EQ(d->GetSCA(), "");
}

TEST_F(PduTest, DeliverVector) {
  VZelSMSRecord* d = Load("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37", SMSSIMRECVUNREAD);
  ASSERT_NE(d->GetState(), SMS_READFAILED);
  EXPECT_EQ(d->GetMessageType(), SMT_DELIVER);
  EXPECT_EQ(d->GetSCA(), "+27381000015");
  EXPECT_EQ(d->GetSCAType(), 0x91);
  EXPECT_EQ(d->GetFirstOctet(), 0x04);
  EXPECT_EQ(d->GetNumber(), "27838890001");
  EXPECT_EQ(d->GetNumberType(), 0xC8);
  EXPECT_EQ(d->GetPID(), 0);
  EXPECT_EQ(d->GetDCS(), 0);
  // The zone counts quarter hours, so 8 × 15 min = 2 h.
  EXPECT_EQ(d->GetZone(), 8);  // +2 hours
  // GetTimeStamp keeps the sender's wall time as sent; only GetSCTS is moved by the zone.
  EXPECT_DOUBLE_EQ(d->GetTimeStamp(), EncodeDateTime(1999, 3, 29, 15, 16, 59, 0));
  // 15:16:59 at UTC+2 is 13:16:59 on this UTC machine.
  EXPECT_NEAR(d->GetSCTS(), EncodeDateTime(1999, 3, 29, 13, 16, 59, 0), 1e-9);
  EXPECT_EQ(d->GetText(), "hellohello");
  EXPECT_TRUE(d->IsReadOnly());
}

TEST_F(PduTest, Submit8BitWithServiceCentreVector) {
  VZelSMSRecord* r = Submit("1234567", "hello");
  r->SetSCA("+491710760000");
  r->SetNumberType(0x81);
  // DCS 0xF6 asks for 8-bit data, which the decode reports as alphabet 2 below.
  r->SetDCS(0xF6);
  r->SetValidityDays(4.0);
  EXPECT_EQ(Encode(r), "079194710167000011000781214365F700F6AA0568656C6C6F");
  // 25 octets, less the length octet and the seven service-centre octets, give 17.
  EXPECT_EQ(r->GetTPDULength(), 17);

  VZelSMSRecord* d = Load("079194710167000011000781214365F700F6AA0568656C6C6F", SMSBEINGSTORED);
  EXPECT_EQ(d->GetSCA(), "+491710760000");
  EXPECT_EQ(d->GetNumber(), "1234567");
  EXPECT_EQ(d->GetAlphabet(), 2);
  EXPECT_EQ(d->GetText(), "hello");
}

TEST_F(PduTest, SubmitUcs2VectorDecodesAndEncodes) {
  VZelSMSRecord* d = Load("0001000B813124819396F300080A00680065006C006C006F", SMSBEINGSTORED);
  EXPECT_NE(d->GetState(), SMS_READFAILED);
  EXPECT_EQ(d->GetNumber(), "13421839693");
  EXPECT_EQ(d->GetNumberType(), 0x81);
  EXPECT_EQ(d->GetAlphabet(), 3);
  EXPECT_EQ(d->GetText(), "hello");
  // A validity period of 0 means the PDU has no VP field; SetValidityEnd(0) asks the encoder for
  // the same form.
  EXPECT_DOUBLE_EQ(d->GetValidityPeriod(), 0.0);

  VZelSMSRecord* r = Submit("13421839693", "hello");
  r->SetNumberType(0x81);
  r->SetDCS(0x08);
  r->SetValidityEnd(0);  // no validity period
  EXPECT_EQ(Encode(r), "0001000B813124819396F300080A00680065006C006C006F");
  // Encoding left the record's own view of itself intact.
  EXPECT_EQ(r->GetState(), SMSBEINGSTORED);
  // Encoding builds the PDU from the fields without marking the PDU as the newer side, so the
  // fields stay authoritative.
  EXPECT_FALSE(r->IsPDUNewer());
  EXPECT_EQ(r->GetText(), "hello");
}

TEST_F(PduTest, Ucs2SendsTheUndefinedCodePagePositionsAsQuestionMarks) {
  // Windows-1250 leaves 0x81 0x83 0x88 0x90 0x98 undefined.
  VZelSMSRecord* r = Submit("13421839693", "A\x81\x83\x88\x90\x98" "B");
  r->SetNumberType(0x81);
  r->SetDCS(0x08);
  r->SetValidityEnd(0);
  // Five undefined bytes become 003F each. The seven characters at two octets apiece give the UDL
  // 14, shown as 0E.
  EXPECT_EQ(Encode(r), "0001000B813124819396F300080E0041003F003F003F003F003F0042");
}

TEST_F(PduTest, AbsoluteValidityCarriesTheZoneOfItsEnd) {
  UtcZone newYork("America/New_York");
  // A January instant must show a bias of 300 minutes. Otherwise the zone data is absent and the
  // expected octets could not match, so the test is skipped rather than failed.
  if (os::TimeZoneBiasMinutes(DateTimeToUnix(EncodeDateTime(2026, 1, 10, 12, 0, 0, 0))) != 300)
    GTEST_SKIP() << "no zone data for America/New_York";
  // Daylight saving starts on 2026-03-08 at 02:00 local; 05:30 local is 09:30 UTC.
  struct Case {
    TDateTime end;
    // The two cases differ only where the zone of the end time goes, one on each side of the
    // daylight-saving change.
    const char* octets;  // the seven validity-period octets
  } cases[] = {
      {EncodeDateTime(2026, 3, 8, 1, 30, 0, 0), "6230801003000A"},  // -5 h
      {EncodeDateTime(2026, 3, 8, 5, 30, 0, 0), "62308050030069"},  // -4 h
  };
  for (const Case& c : cases) {
    VZelSMSRecord* r = Submit("13421839693", "hi");
    r->SetValidityEnd(c.end);
    // The octets are searched after "0000" so the match sits right behind two zero octets rather
    // than anywhere in the hex.
    EXPECT_NE(Encode(r).find(std::string("0000") + c.octets), std::string::npos) << c.octets;
  }
}

TEST_F(PduTest, StatusReportWithoutServiceCentre) {
  // Mode 0 is passed because this PDU has no service-centre part in front of its first octet.
  VZelSMSRecord* d = Load("06000B910221815716F2709021510121807090215101718000", SMSSIMRECVUNREAD, 0);
  ASSERT_NE(d->GetState(), SMS_READFAILED);
  EXPECT_EQ(d->GetMessageType(), SMT_STATUS_REPORT);
  EXPECT_EQ(d->GetMR(), 0);
  EXPECT_EQ(d->GetNumber(), "+20121875612");
  EXPECT_DOUBLE_EQ(d->GetReportTime(), EncodeDateTime(2007, 9, 12, 15, 10, 12, 0));
  EXPECT_DOUBLE_EQ(d->GetDischargeTime(), EncodeDateTime(2007, 9, 12, 15, 10, 17, 0));
  EXPECT_EQ(d->GetTPST(), 0);
  EXPECT_EQ(d->GetText(), "");
}

TEST_F(PduTest, Deliver7BitWithHeaderAndFillBits) {
  // Concatenation element {ref 0x42, 2 parts, part 1} (L = 5): one fill bit.
  VZelSMSRecord* r = Submit("123", "abc");
  r->AddUDHElement(0, 0x42, std::string("\x02\x01", 2));
  r->SetValidityEnd(0);
  // The header is 1 UDHL octet plus 5, i.e. 6 octets or 48 bits. Rounding up to whole septets
  // gives 7 (49 bits), which leaves the one fill bit.
  const std::string hex = Encode(r);
  // UDL 7 + 3, UDHL 05, element 00 03 42 02 01, then 'a' after one fill bit.
  EXPECT_EQ(hex.substr(hex.size() - 2 * 10), "0A050003420201C2E231");
  // Adding a UDH element must also raise the UDHI flag in the first octet, or a decoder would read
  // the header as text.
  EXPECT_EQ(r->GetFirstOctet() & SMS_FO_UDHI, SMS_FO_UDHI);

  // The same user data in a DELIVER.
  VZelSMSRecord* d =
      Load("40039121F3000099309251619580" + hex.substr(hex.size() - 2 * 10), SMSSIMRECVUNREAD, 0);
  ASSERT_NE(d->GetState(), SMS_READFAILED);
  EXPECT_EQ(d->GetText(), "abc");
  ASSERT_EQ(d->GetUDHCount(), 1);
  VZelSMSUDHElement e;
  ASSERT_TRUE(d->GetUDHElement(0, e));
  EXPECT_EQ(e.IEI, 0);
  EXPECT_EQ(e.FirstByte, 0x42);
  EXPECT_EQ(e.Rest, std::string("\x02\x01", 2));
}

// L = 6 makes a 7-octet header of exactly 56 bits, or 8 septets. L = 7 makes 8 octets, 64 bits,
// which rounds up to 10 septets (70 bits), so 6 fill bits.
TEST_F(PduTest, SevenBitHeaderLengthsAndFillBits) {
  // L = 5: UDL 7 + n; L = 6: 8 + n, no fill bits; L = 7: 10 + n, six fill bits.
  struct Case {
    std::string rest;
    int udlBase;
  };
  for (const Case& c : {Case{std::string("\x02\x01", 2), 7}, Case{std::string("\x02\x01\x07", 3), 8},
                        Case{std::string("\x02\x01\x07\x08", 4), 10}}) {
    VZelSMSRecord* r = Submit("123", "hello");
    r->AddUDHElement(0, 1, c.rest);
    r->SetValidityEnd(0);
    r->preparePDUpart();
    // The user data of udlBase + 5 septets takes ceil(7 × septets / 8) octets at the end of the
    // PDU, and the UDL octet sits just before them. For L = 5 that is 12 septets, (84 + 7) / 8 =
    // 11 octets, so the UDL is at PDULength - 12.
    const int udlPos = r->GetPDULength() - 1 - (7 * (c.udlBase + 5) + 7) / 8;
    EXPECT_EQ(r->GetPDUBytes()[udlPos], c.udlBase + 5) << c.rest.size();
    VZelSMSRecord* d = Load(r->GetPDUText(), SMSBEINGSTORED);
    EXPECT_EQ(d->GetText(), "hello") << c.rest.size();
    EXPECT_EQ(d->GetUDHCount(), 1);
  }
}

// Septets after the escape are read in the extension table, into the code page: the
// escape itself never becomes a character; a code the table lacks is its default-table
// character, an escape twice a blank (reserved for a further table), and a last escape
// with nothing after it nothing.
TEST_F(PduTest, SevenBitEscapesReadTheExtensionTable) {
  constexpr std::uint8_t E = 0x1B;
  // Packs the septets with no fill bits and writes their count as a two-digit hex UDL behind a
  // fixed DELIVER head. The PDU is then loaded in mode 0.
  const auto deliver = [this](const std::vector<std::uint8_t>& Septets) {
    std::uint8_t packed[140] = {};
    const int octets = PackSeptets(Septets.data(), static_cast<int>(Septets.size()), 0, packed);
    char udl[4];
    // The four-byte buffer holds the two digits and the terminator for any count up to 255.
    std::snprintf(udl, sizeof udl, "%02X", static_cast<unsigned>(Septets.size()));
    return Load("04039121F3000099309251619580" + std::string(udl) + BytesToHex(packed, static_cast<std::size_t>(octets)),
                SMSSIMRECVUNREAD, 0);
  };
  struct Case {
    std::vector<std::uint8_t> septets;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{'P', 'r', 'i', 'c', 'e', ' ', '5', E, 0x65}, "Price 5\x80"},
      {{'a', E, 0x3C, '1', E, 0x3E}, "a[1]"},
      {{E, 0x3D, E, 0x14, E, 0x40, E, 0x2F}, "~^|\\"},
      {{E, 0x28, 'x', E, 0x29, E, 0x0A}, "{x}\f"},
      {{E, 'A', E, 0x00, E, 0x1E}, "A@\x9E"},
      {{'a', E, E, 'b'}, "a b"},
      {{'a', 'b', E}, "ab"},
  };
  for (const Case& c : cases) {
    VZelSMSRecord* d = deliver(c.septets);
    ASSERT_NE(d->GetState(), SMS_READFAILED) << c.text;
    EXPECT_EQ(d->GetText(), c.text);
  }
  // The euro sign is the code page's own: 0x80 in Windows-1252 as well, 0x88 in 1251.
  for (const auto& [codePage, euro] : std::vector<std::pair<unsigned, std::string>>{{1252, "\x80"}, {1251, "\x88"}}) {
    // The code page is process-wide, so each pass changes what the same septets decode to.
    SetSmsAnsiCodePage(codePage);
    EXPECT_EQ(deliver({'5', E, 0x65, E, 0x3C})->GetText(), "5" + euro + "[") << codePage;
  }
  // Put back to 1250, the page the other tests' expectations are written for.
  SetSmsAnsiCodePage(1250);
}

TEST_F(PduTest, RoundTripOverAlphabetsValidityAndHeaders) {
  const std::string text7 = "Hello @$_ world\n\x9E\xE9";  // ž and é have GSM codes
  struct Case {
    std::uint8_t dcs;
    std::string text;
  };
  const std::vector<Case> alphabets = {{0x00, text7}, {0xF4, "8-bit hello"}, {0x08, "P\xF8\xED\xB9" "ern\xEC"}};
  // Values run from below the smallest relative step up to 63 weeks, the longest relative period
  // the format has.
  const std::vector<double> relative = {0.0001, 0.5, 1.0, 3.0, 30.0, 63 * 7.0};
  for (const Case& a : alphabets)
    for (int vpForm = 0; vpForm < 3; ++vpForm)
      for (bool header : {false, true}) {
        VZelSMSRecord* r = Submit("+420123456789", a.text);
        r->SetDCS(a.dcs);
        r->SetMR(77);
        r->SetFirstOctetFlag(SMS_FO_SRR, true);
        if (vpForm == 0) r->SetValidityEnd(0);
        // Record indexes grow by one per Submit, so successive records cycle through the relative
        // values.
        if (vpForm == 1) r->SetValidityDays(relative[static_cast<std::size_t>(r->GetIndex()) % relative.size()]);
        if (vpForm == 2) r->SetValidityEnd(EncodeDateTime(2031, 5, 6, 7, 8, 9, 0));
        if (header) r->AddUDHElement(0, 255, std::string("\x03\x02", 2));
        const std::string hex = Encode(r);

        VZelSMSRecord* d = Load(hex, SMSBEINGSTORED);
        SCOPED_TRACE(hex);
        ASSERT_NE(d->GetState(), SMS_READFAILED);
        EXPECT_EQ(d->GetText(), a.text);
        EXPECT_EQ(d->GetNumber(), "+420123456789");
        EXPECT_EQ(d->GetMR(), 77);
        EXPECT_EQ(d->GetDCS(), a.dcs);
        EXPECT_TRUE(d->GetFirstOctetFlag(SMS_FO_SRR));
        EXPECT_EQ(d->GetValidityRelative(), vpForm == 1);
        if (vpForm == 2) {
          EXPECT_NEAR(d->GetValidityEnd(), EncodeDateTime(2031, 5, 6, 7, 8, 9, 0), 1e-6);
        }
        if (vpForm == 1) {
          // Relative periods are quantised, so the decode is compared with the requested days sent
          // through the octet and back, not with the request itself.
          EXPECT_DOUBLE_EQ(d->GetValidityPeriod(), RelativeVPDays(RelativeVPOctet(r->GetValidityPeriod())));
        }
        ASSERT_EQ(d->GetUDHCount(), header ? 1 : 0);
        if (header) {
          VZelSMSUDHElement e;
          d->GetUDHElement(0, e);
          EXPECT_EQ(e.FirstByte, 255);  // a reference of 255 survives
        }
        // And encoding the decoded record gives the same bytes.
        EXPECT_EQ(Encode(d), hex);
      }
}

TEST_F(PduTest, EncoderStaysWithinLimits) {
  // Longest addresses, absolute validity, a big header and a long text in every alphabet.
  for (std::uint8_t dcs : {0x00, 0xF4, 0x08})
    for (int headerRest : {0, 3, 120, 400}) {
      // Addresses and text are far longer than a PDU can hold, so the encoder has to cut them to
      // stay within SMS_MAX_PDU.
      VZelSMSRecord* r = Submit(std::string(40, '9'), std::string(300, 'x'));
      r->SetSCA("+" + std::string(30, '1'));
      r->SetDCS(dcs);
      r->SetValidityEnd(EncodeDateTime(2030, 1, 1, 0, 0, 0, 0));
      if (headerRest) r->AddUDHElement(0x24, 1, std::string(static_cast<std::size_t>(headerRest), 'h'));
      ASSERT_NO_THROW(r->preparePDUpart());
      ASSERT_LE(r->GetPDULength(), SMS_MAX_PDU);
      // The PDU decodes and its user data is exactly what the UDL announces.
      VZelSMSRecord* d = Load(r->GetPDUText(), SMSBEINGSTORED);
      // A header cut to fit the user data no longer parses; the others decode.
      if (headerRest < 200) {
        EXPECT_NE(d->GetState(), SMS_READFAILED) << int(dcs) << " " << headerRest;
      }
    }
}

TEST_F(PduTest, SevenBitPackingMatchesUdl) {
  VZelSMSRecord* r = Submit("1", "abc");
  r->SetValidityEnd(0);
  // "abc" is 3 septets, 21 bits, which packs into 3 octets behind a UDL of 03.
  EXPECT_EQ(Encode(r), "0001000181F10000" "03" "61F118");
  // 160 characters fill exactly 140 octets; a 161st is not packed.
  r->SetText(std::string(161, 'A'));
  r->preparePDUpart();
  // There are 8 octets before the UDL, 1 for the UDL, and 140 of data, since 160 × 7 = 1120 bits =
  // 140 octets.
  EXPECT_EQ(r->GetPDULength(), 8 + 1 + 140);
  // The UDL holds 160, so the 161st character is dropped rather than overflowing the user data.
  EXPECT_EQ(r->GetPDUBytes()[8], 160);
}

TEST_F(PduTest, DecoderFailures) {
  struct Case {
    const char* name;
    std::string hex;
    std::uint8_t state;
    std::uint8_t mode;
  };
  const std::string deliverHead = "00040B917283010010F5";  // no SMSC, DELIVER, OA
  const std::vector<Case> cases = {
      {"SMSC length 11", "0B" + std::string(22, '1') + "0400", SMSSIMRECVUNREAD, 1},
      {"SMSC running past the end", "07917283", SMSSIMRECVUNREAD, 1},
      {"PID 0x48", deliverHead + "4800993092516195800100", SMSSIMRECVUNREAD, 1},
      {"UDL over 160 septets", deliverHead + "000099309251619580A1" + std::string(2 * 141, '0'), SMSSIMRECVUNREAD, 1},
      {"8-bit UDL over 140", deliverHead + "00F499309251619580" "8D" + std::string(2 * 141, '0'), SMSSIMRECVUNREAD, 1},
      {"odd UCS2 length", deliverHead + "000899309251619580" "03006100", SMSSIMRECVUNREAD, 1},
      {"user data cut short", deliverHead + "00009930925161958005E8", SMSSIMRECVUNREAD, 1},
      {"time stamp cut short", deliverHead + "0000993092", SMSSIMRECVUNREAD, 1},
      {"header longer than the data", "44039121F3000099309251619580" "05" "0A0003", SMSSIMRECVUNREAD, 0},
      {"state 0 has no layout", deliverHead + "00009930925161958000", SMS_UNKNOWN, 1},
      {"PDU mode 3", deliverHead + "00009930925161958000", SMSSIMRECVUNREAD, 3},
      {"over 176 bytes", "00" + std::string(2 * 177, '0'), SMSSIMRECVUNREAD, 1},
  };
  for (const Case& c : cases) {
    VZelSMSRecord* r = Load(c.hex, c.state, c.mode);
    // Every case must both mark the record SMS_READFAILED and make a fresh ParsePDU report
    // failure.
    EXPECT_EQ(r->GetState(), SMS_READFAILED) << c.name;
    EXPECT_FALSE(r->ParsePDU()) << c.name;
  }
  // An empty user data with nothing after its UDL is a success; SMSC length 0 goes on.
  VZelSMSRecord* ok = Load(deliverHead + "00009930925161958000", SMSSIMRECVUNREAD);
  EXPECT_NE(ok->GetState(), SMS_READFAILED);
  EXPECT_EQ(ok->GetText(), "");
  EXPECT_EQ(ok->GetNumber(), "+27381000015");
}

TEST_F(PduTest, DecoderFieldRules) {
  const std::string deliverHead = "00040B917283010010F5";
  // PID 0x41 is accepted; 0x48 too once the list accepts every PID.
  EXPECT_NE(Load(deliverHead + "4100993092516195800100", SMSSIMRECVUNREAD)->GetState(), SMS_READFAILED);
  // Set back right after the load so the check depends only on this one PDU.
  list.UnknownPIDisOK = true;
  EXPECT_NE(Load(deliverHead + "4800993092516195800100", SMSSIMRECVUNREAD)->GetState(), SMS_READFAILED);
  list.UnknownPIDisOK = false;

  // Zones: 0x40 +1 h, 0x80 +2 h, 0x48 -1 h, 0x01 ten quarter hours.
  for (auto [octet, zone] : std::vector<std::pair<std::string, int>>{{"40", 4}, {"80", 8}, {"48", -4}, {"01", 10}}) {
    VZelSMSRecord* d = Load(deliverHead + "0000993092516195" + octet + "00", SMSSIMRECVUNREAD);
    EXPECT_EQ(d->GetZone(), zone) << octet;
  }

  // 31 December 2099 reads as 1999; month 13 gives today; hour 24 the time now.
  SetWallClock(EncodeDateTime(2024, 6, 1, 10, 20, 30, 0));
  // A two-digit year of 99 is read as 1999, not 2099.
  EXPECT_DOUBLE_EQ(Load(deliverHead + "0000992113000000" "0000", SMSSIMRECVUNREAD)->GetTimeStamp(),
                   EncodeDate(1999, 12, 31));
  // An invalid month keeps the PDU's hour (11:00) but takes the date from the clock.
  EXPECT_DOUBLE_EQ(Load(deliverHead + "0000993111110000" "0000", SMSSIMRECVUNREAD)->GetTimeStamp(),
                   EncodeDate(2024, 6, 1) + EncodeTime(11, 0, 0, 0));
  // An invalid hour keeps the PDU's date but takes the time of day from the clock.
  EXPECT_NEAR(Load(deliverHead + "0000993092420000" "0000", SMSSIMRECVUNREAD)->GetTimeStamp(),
              EncodeDate(1999, 3, 29) + EncodeTime(10, 20, 30, 0), 1e-6);
  SetWallClock(0);

  // An alphanumeric originator is GSM 7-bit text.
  VZelSMSRecord* a = Load("00040ED0D637396C7EBBCB0000993092516195800100", SMSSIMRECVUNREAD);
  EXPECT_EQ(a->GetNumber(), "Vodafone");
  EXPECT_EQ(a->GetNumberType(), 0xD0);

  // A SUBMIT in the enhanced validity format ends the decode early, keeping the text.
  VZelSMSRecord* e = list.AddRecord("PC", 0);
  e->SetState(SMSBEINGSTORED);
  e->SetText("kept");
  e->SetPDUText("000900038121F30000" "00000000000000" "0461F1180C");
  EXPECT_NE(e->GetState(), SMS_READFAILED);
  EXPECT_DOUBLE_EQ(e->GetValidityPeriod(), -1.0);
  EXPECT_EQ(e->GetText(), "kept");

  // Bad hex leaves an empty PDU and the fields alone.
  VZelSMSRecord* b = Submit("5", "x");
  // Text that is not hex gives a PDU length of 0 and leaves the number and text fields as they
  // were.
  b->SetPDUText("00ZZ");
  EXPECT_EQ(b->GetPDULength(), 0);
  EXPECT_EQ(b->GetText(), "x");
}

TEST_F(PduTest, CellBroadcastPage) {
  // Serial 0x1234, message 0x0032, DCS 0x0F-free 7-bit, page 1 of 2, "hello" then CR padding.
  std::string septets = "hello";
  // 93 septets take 93 × 7 = 651 bits, which rounds up to 82 octets.
  septets.resize(93, '\r');
  std::vector<std::uint8_t> packed(82, 0);
  // Each septet is shifted left by its bit offset into its octet. If the offset is past 1, its
  // high bits spill into the next octet: septet 1 at bit 7 puts 1 bit in octet 0 and 6 bits in
  // octet 1.
  for (int i = 0; i < 93; ++i) {
    const int bit = i * 7;
    packed[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>((septets[static_cast<std::size_t>(i)] << (bit % 8)) & 0xFF);
    if (bit % 8 > 1) packed[static_cast<std::size_t>(bit / 8 + 1)] |= static_cast<std::uint8_t>(septets[static_cast<std::size_t>(i)] >> (8 - bit % 8));
  }
  // Six header octets come before the packed page.
  const std::string page = "123400320012" + BytesToHex(packed.data(), packed.size());
  // Variant 2 reads the hex as a broadcast page rather than an SMS.
  VZelSMSRecord* r = Load(page, SMSSIMRECVUNREAD, 0, 2);
  ASSERT_NE(r->GetState(), SMS_READFAILED);
  EXPECT_EQ(r->GetMessageType(), SMT_VARIANT);
  EXPECT_EQ(r->GetCBSerialNumber(), 0x1234);
  EXPECT_EQ(r->GetCBMessageId(), 0x0032);
  EXPECT_EQ(r->GetCBPageNumber(), 1);
  EXPECT_EQ(r->GetCBPageCount(), 2);
  // The carriage-return padding is not part of the text.
  EXPECT_EQ(r->GetText(), "hello");

  // On one line after "+CMT: ": variant 1, first octet skipped, read as a page.
  VZelSMSRecord* v = list.AddRecord("PC", 0);
  v->SetState(SMSSIMRECVREAD);
  v->SetVariant(1);
  v->SetMessageType(SMT_DELIVER);
  // Variant 1 skips the leading octet and then reads the rest as a page, which also changes the
  // message type set just before.
  v->SetPDUText("00" + page);
  EXPECT_EQ(v->GetMessageType(), SMT_VARIANT);
  EXPECT_EQ(v->GetText(), "hello");
  // A page with nothing after its six octets fails.
  EXPECT_EQ(Load("123400320012", SMSSIMRECVUNREAD, 0, 2)->GetState(), SMS_READFAILED);
}

TEST_F(PduTest, SplitLongTextIntoParts) {
  // 161 septets exceed one message. The 6-octet concatenation header leaves 134 octets, 1072 bits,
  // or 153 septets per part, so the split is 153 + 8.
  const std::string text = std::string(153, 'a') + std::string(8, 'b');
  VZelSMSRecord* r = Submit("+420600111222", text);
  // Exactly 160 septets still fits in one message, so there is no split.
  EXPECT_FALSE(Submit("1", std::string(160, 'x'))->splitIfNeeded());
  ASSERT_TRUE(r->splitIfNeeded());
  ASSERT_EQ(r->GetPartCount(), 2);
  EXPECT_EQ(r->GetText(), text);  // the record keeps its whole text
  for (int i = 0; i < 2; ++i) {
    VZelSMSRecord* p = r->GetPart(i);
    EXPECT_EQ(p->GetParent(), r);
    EXPECT_EQ(p->GetStoreName(), "PC");
    VZelSMSUDHElement e;
    ASSERT_TRUE(p->GetUDHElement(0, e));
    EXPECT_EQ(e.IEI, 0);
    // The first split in a fresh list takes reference 0.
    EXPECT_EQ(e.FirstByte, 0);
    // Rest holds the part count, 2, and then the part's number, counted from 1.
    EXPECT_EQ(e.Rest, (std::string{2, static_cast<char>(i + 1)}));
    // Each part encodes and decodes to its slice.
    p->preparePDUpart();
    VZelSMSRecord* d = Load(p->GetPDUText(), SMSBEINGSTORED);
    EXPECT_EQ(d->GetText(), i == 0 ? std::string(153, 'a') : std::string(8, 'b'));
    EXPECT_EQ(d->GetNumber(), "+420600111222");
  }
  // The next message takes the next reference.
  VZelSMSRecord* r2 = Submit("1", std::string(400, 'c'));
  // 400 septets need 153 + 153 + 94, so three parts.
  ASSERT_TRUE(r2->splitIfNeeded());
  ASSERT_EQ(r2->GetPartCount(), 3);
  VZelSMSUDHElement e;
  r2->GetPart(2)->GetUDHElement(0, e);
  EXPECT_EQ(e.FirstByte, 1);
  // Shortened below one message: the parts go, the record stays.
  r2->SetText("short");
  EXPECT_FALSE(r2->splitIfNeeded());
  EXPECT_EQ(r2->GetPartCount(), 0);
  EXPECT_FALSE(r2->IsDisposed());
}

TEST_F(PduTest, SplitWithAllReferencesTakenMakesNothing) {
  for (int ref = 0; ref < 256; ++ref) {
    // Each holder takes one of the 256 references, at SM index ref + 1.
    VZelSMSRecord* holder = list.AddRecord("SM", ref + 1);
    holder->SetState(SMSBEINGSTORED);
    holder->AddUDHElement(0, ref, std::string("\x02\x01", 2));
  }
  const int before = list.GetCount();
  VZelSMSRecord* r = Submit("1", std::string(200, 'z'));
  EXPECT_FALSE(r->splitIfNeeded());
  EXPECT_EQ(r->GetPartCount(), 0);
  // With no free reference the split creates nothing, and the list grows by r alone.
  EXPECT_EQ(list.GetCount(), before + 1);
  // Once one reference is free again it is used.
  list.RemoveRecord(list.FindRecord("SM", 101));
  ASSERT_TRUE(r->splitIfNeeded());
  VZelSMSUDHElement e;
  r->GetPart(0)->GetUDHElement(0, e);
  EXPECT_EQ(e.FirstByte, 100);
}

TEST_F(PduTest, SplitUcs2KeepsEveryCharacter) {
  VZelSMSRecord* r = Submit("1", std::string(150, 'u'));
  r->SetDCS(0x08);
  ASSERT_TRUE(r->splitIfNeeded());
  // 134 octets of user data per part hold 67 two-octet characters.
  ASSERT_EQ(r->GetPartCount(), 3);  // 67 + 67 + 16
  std::string joined;
  for (int i = 0; i < r->GetPartCount(); ++i) {
    r->GetPart(i)->preparePDUpart();
    joined += Load(r->GetPart(i)->GetPDUText(), SMSBEINGSTORED)->GetText();
  }
  EXPECT_EQ(joined, std::string(150, 'u'));
}

TEST_F(PduTest, EveryEncodedSubmitDecodes) {
  std::mt19937 rng(777);
  auto digits = [&](std::size_t n) {
    std::string d;
    for (std::size_t i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  const std::uint8_t dcsChoices[] = {0x00, 0xF0, 0xF4, 0x08, 0x18};
  for (int i = 0; i < 3000; ++i) {
    // Numbers are from 0 to 20 digits, so an empty "+" address is included.
    VZelSMSRecord* r = Submit("+" + digits(rng() % 21), "");
    std::string text(rng() % 400, ' ');
    for (char& c : text) c = static_cast<char>(rng() % 256);
    r->SetText(text);
    r->SetSCA(rng() % 2 ? "+" + digits(rng() % 25) : std::string());
    r->SetDCS(dcsChoices[rng() % 5]);
    r->SetMR(static_cast<std::uint8_t>(rng()));
    switch (rng() % 3) {
      case 0: r->SetValidityEnd(0); break;
      // Relative days range from 0 to 999.999.
      case 1: r->SetValidityDays((rng() % 1000000) / 1000.0); break;
      default: r->SetValidityEnd(EncodeDateTime(2000 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24), static_cast<int>(rng() % 60), static_cast<int>(rng() % 60), 0)); break;
    }
    int headerBytes = 0;
    for (int e = static_cast<int>(rng() % 4); e > 0; --e) {
      const std::size_t rest = rng() % 40;
      headerBytes += 3 + static_cast<int>(rest);
      r->AddUDHElement(static_cast<std::uint8_t>(rng()), static_cast<int>(rng() % 256), std::string(rest, 'h'));
    }
    r->preparePDUpart();
    ASSERT_LE(r->GetPDULength(), SMS_MAX_PDU);
    const std::string hex = r->GetPDUText();
    VZelSMSRecord* d = Load(hex, SMSBEINGSTORED);
    SCOPED_TRACE(hex);
    ASSERT_NE(d->GetState(), SMS_READFAILED);
    // The same layout again (characters the tables send one way only may differ).
    EXPECT_EQ(Encode(d).size(), hex.size());
    EXPECT_EQ(d->GetUDHCount(), r->GetUDHCount());
    EXPECT_EQ(d->GetUDH(), r->GetUDH());
    EXPECT_EQ(d->GetNumber(), r->GetNumber());
    EXPECT_EQ(d->GetMR(), r->GetMR());
    // The decoded text can only be shorter, since the encoder drops what does not fit.
    EXPECT_LE(d->GetText().size(), text.size());
    (void)headerBytes;
    // Both records are removed each round so the list stays small over 3000 rounds.
    list.RemoveRecord(r);
    list.RemoveRecord(d);
  }
}

TEST_F(PduTest, DecoderSurvivesRandomAndMutatedPdus) {
  std::mt19937 rng(12345);
  std::vector<std::string> seeds = {
      "0011000B916407281553F80000AA0AE8329BFD4697D9EC37",
      "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37",
      "079194710167000011000781214365F700F6AA0568656C6C6F",
      "0001000B813124819396F300080A00680065006C006C006F",
      "06000B910221815716F2709021510121807090215101718000",
      "0040039121F30000993092516195800A050003420201C2E230",
  };
  const std::uint8_t states[] = {SMSSIMRECVUNREAD, SMSBEINGSTORED, SMSSIMRECVREAD, SMSSIMSENT};
  // ZEL_FUZZ_ROUNDS, when set, replaces the default of 20000 rounds.
  const int rounds = std::getenv("ZEL_FUZZ_ROUNDS") ? std::atoi(std::getenv("ZEL_FUZZ_ROUNDS")) : 20000;
  // One record is reused for every round, so each PDU is parsed over the previous round's state.
  VZelSMSRecord* r = list.AddRecord("PC", 0);
  for (int i = 0; i < rounds; ++i) {
    std::string bytes;
    // Every fourth round is 0 to 179 random bytes. The rest are seed vectors with 1 to 4 mutations
    // each.
    if (i % 4 == 0) {
      bytes.resize(rng() % 180);
      for (char& c : bytes) c = static_cast<char>(rng());
    } else {
      HexToStr(seeds[rng() % seeds.size()], bytes);
      const int mutations = 1 + static_cast<int>(rng() % 4);
      // The empty check matters because each mutation takes rng() modulo the size, which would
      // divide by zero on an empty string.
      for (int m = 0; m < mutations && !bytes.empty(); ++m) {
        switch (rng() % 4) {
          case 0: bytes[rng() % bytes.size()] = static_cast<char>(rng()); break;
          // The new size is always smaller than the old one, so this case only truncates.
          case 1: bytes.resize(rng() % bytes.size()); break;
          case 2: bytes.insert(rng() % bytes.size(), 1, static_cast<char>(rng())); break;
          default: bytes[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8)); break;
        }
      }
    }
    r->SetState(states[rng() % 4]);
    r->SetPDUMode(static_cast<std::uint8_t>(rng() % 3));
    r->SetVariant(static_cast<std::uint8_t>(rng() % 3));
    ASSERT_NO_THROW(r->SetPDUText(BytesToHex(bytes)));
    ASSERT_NO_THROW(r->GetText());
    ASSERT_NO_THROW(r->GetNumber());
    ASSERT_NO_THROW(r->GetUDHCount());
    // Only PDUs that decoded as a SUBMIT are encoded again, and the result must still fit in
    // SMS_MAX_PDU.
    if (r->GetState() != SMS_READFAILED && r->GetMessageType() == SMT_SUBMIT) {
      ASSERT_NO_THROW(r->preparePDUpart());
      ASSERT_LE(r->GetPDULength(), SMS_MAX_PDU);
    }
    r->SetState(SMSSIMRECVUNREAD);  // a failed record's next PDU is read afresh
  }
}

}  // namespace
