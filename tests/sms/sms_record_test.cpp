// The SMS record: message types and read-only rules, alphabets, lazy decoding, times,
// operation entries and their aggregation over parts.
#include <gtest/gtest.h>

#include <vector>

#include "base/datetime.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"
#include "sms_test_util.h"

namespace {

class RecordTest : public ::testing::Test {
 protected:
  VZelSMSList list;
  std::vector<std::pair<int, VZelSMSRecord*>> changes;
  TSMSListChangeMethod listener = [this](VZelSMSList*, int kind, VZelSMSRecord* r) { changes.push_back({kind, r}); };

  void SetUp() override { list.AddChangeListener(&listener); }

  // Builds a writable outgoing record: the state is set before the message type because
  // SetMessageType does nothing while the state is still 0, and a SUBMIT record is the one type
  // besides 0 that IsReadOnly lets through.
  VZelSMSRecord* Outgoing(const std::string& number = "+420777000111") {
    VZelSMSRecord* r = list.AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumberText(number);
    return r;
  }
};

TEST_F(RecordTest, MessageTypeAndReadOnly) {
  struct Case {
    std::uint8_t state, variant, mti;
    bool valid;
    std::uint8_t type;
  };
  // Reading the rows: an unknown or read-failed state gives type 0 whatever the octet; an invalid
  // first octet gives 0 unless variant is 2; variant 1 or 2 gives SMT_VARIANT; otherwise state and
  // mti choose together, so mti 1 is SMT_SUBMIT when being stored but 4 when received.
  const std::vector<Case> cases = {
      {SMS_UNKNOWN, 0, 1, true, 0},          {SMS_READFAILED, 2, 0, true, 0},
      {SMSSIMRECVUNREAD, 0, 0, false, 0},    {SMSSIMRECVUNREAD, 2, 0, false, SMT_VARIANT},
      {SMSSIMRECVUNREAD, 0, 0, true, SMT_DELIVER}, {SMSSIMRECVREAD, 1, 0, true, SMT_VARIANT},
      {SMSSIMUNSENT, 0, 0, true, 2},         {SMSBEINGSTORED, 0, 1, true, SMT_SUBMIT},
      {SMSSIMRECVUNREAD, 0, 1, true, 4},     {SMSSIMRECVREAD, 0, 2, true, SMT_STATUS_REPORT},
      {SMSSIMSENT, 0, 2, true, SMT_COMMAND}, {SMSSIMSENT, 0, 3, true, 7},
  };
  for (const Case& c : cases) {
    VZelSMSRecord* r = list.AddRecord("PC", 0);
    r->SetState(c.state);
    r->SetVariant(c.variant);
    // Byte field 1 and bool field 0 are loaded from the case's mti and valid members.
    r->SetByteField(1, c.mti);
    r->SetBoolField(0, c.valid);
    EXPECT_EQ(r->GetMessageType(), c.type) << int(c.state) << " " << int(c.variant) << " " << int(c.mti);
    // Read-only holds for every type other than 0 and SMT_SUBMIT.
    EXPECT_EQ(r->IsReadOnly(), c.type != 0 && c.type != SMT_SUBMIT);
  }

  // A received SUBMIT is type 4 and refuses a new text; a queued one takes it.
  VZelSMSRecord* received = list.AddRecord("SM", 3);
  received->SetState(SMSSIMRECVUNREAD);
  received->SetByteField(1, 1);
  received->SetBoolField(0, true);
  received->SetText("new");
  EXPECT_EQ(received->GetText(), "");
  received->SetState(SMSBEINGSTORED);  // the state is never refused
  received->SetText("new");
  EXPECT_EQ(received->GetText(), "new");
}

TEST_F(RecordTest, SetMessageTypePicksTheMtiByState) {
  // A fresh record still has state 0, so the first SetMessageType leaves the first octet invalid.
  VZelSMSRecord* r = list.AddRecord("PC", 0);
  r->SetMessageType(SMT_SUBMIT);  // state 0: nothing
  EXPECT_FALSE(r->GetFirstOctetValid());
  r->SetState(SMSBEINGSTORED);
  r->SetMessageType(SMT_SUBMIT);
  EXPECT_TRUE(r->GetFirstOctetValid());
  EXPECT_EQ(r->GetFirstOctet() & SMS_FO_MTI, 1);
  EXPECT_TRUE(r->IsFieldsNewer());

  VZelSMSRecord* in = list.AddRecord("PC", 0);
  in->SetState(SMSSIMRECVREAD);
  in->SetMessageType(SMT_DELIVER);
  EXPECT_EQ(in->GetMessageType(), SMT_DELIVER);
  // Clearing here keeps only events from the repeated call; setting the same type must not notify.
  changes.clear();
  in->SetMessageType(SMT_DELIVER);  // already so: no change
  EXPECT_TRUE(changes.empty());
}

TEST_F(RecordTest, AlphabetFromDcs) {
  struct Case {
    std::uint8_t dcs, alphabet;
  };
  // Case 0xF1 and case 0xF5 differ only in bit 2 and give alphabets 1 and 2; 0x08 and 0x18 give 3.
  for (const Case& c : std::vector<Case>{{0x00, 1}, {0x10, 1}, {0xF1, 1}, {0x08, 3}, {0x18, 3}, {0xF5, 2},
                                         {0x04, 0}, {0x0C, 0}, {0x20, 0}, {0xC0, 0}}) {
    VZelSMSRecord* r = Outgoing();
    r->SetDCS(c.dcs);
    EXPECT_EQ(r->GetAlphabet(), c.alphabet) << std::hex << int(c.dcs);
  }
}

TEST_F(RecordTest, NumbersAndServiceCentre) {
  // The quoted number and the ",145" suffix are parsed apart: the number loses its quotes, the
  // type goes to GetNumberType.
  VZelSMSRecord* r = Outgoing("\"+420 777-000 11\",145");
  EXPECT_EQ(r->GetNumberType(), 145);
  EXPECT_EQ(r->GetNumber(), "+420 777-000 11");
  // The address field carries digits only: nine of them after removing blanks and '-'.
  r->SetNumber("+ 12-345 6789");
  r->SetValidityEnd(0);
  r->preparePDUpart();
  // Removing blanks and '-' from "+ 12-345 6789" leaves nine digits, so byte 3 holds 9 and byte 4
  // the type 145.
  EXPECT_EQ(r->GetPDUBytes()[3], 9);
  EXPECT_EQ(r->GetPDUBytes()[4], 145);

  r->SetNumberText("12345,161");
  EXPECT_EQ(r->GetNumberText(), "12345,161");
  // Neither the number nor the type changes when the text is refused.
  r->SetNumberText("999,300");  // refused as a whole
  EXPECT_EQ(r->GetNumberText(), "12345,161");

  r->SetSCA("+420603052000");
  EXPECT_EQ(r->GetSCAType(), 145);
  EXPECT_EQ(r->GetSCAText(), "+420603052000");
  // The ",129" suffix replaces the type that the '+' number gave.
  r->SetSCAText("603052000,129");
  EXPECT_EQ(r->GetSCA(), "603052000");
  EXPECT_EQ(r->GetSCAType(), 129);
}

TEST_F(RecordTest, LocalTimeOfTheTimeStamp) {
  UtcZone utc;
  VZelSMSRecord* r = list.AddRecord("PC", 0);
  const TDateTime noon = EncodeDateTime(2024, 1, 10, 12, 0, 0, 0);
  // The time stamp is written by the decoder only; load one with 12:00 at UTC-2.
  r->SetState(SMSSIMRECVUNREAD);
  r->SetPDUMode(0);
  r->SetPDUText("0003912143" "0000" "421001210000" "88" "00");
  EXPECT_DOUBLE_EQ(r->GetTimeStamp(), noon);
  // The zone is kept in quarter hours: -8 quarters is the two hours behind UTC, so the UTC instant
  // of 12:00 there is 14:00.
  EXPECT_EQ(r->GetZone(), -8);
  EXPECT_NEAR(r->GetSCTS(), EncodeDateTime(2024, 1, 10, 14, 0, 0, 0), 1e-9);

  // In Prague the machine's bias at that instant applies (winter: one hour).
  UtcZone prague("Europe/Prague");
  // Without zone data the bias check fails and the test is skipped rather than failed.
  if (os::TimeZoneBiasMinutes(DateTimeToUnix(noon)) != -60) GTEST_SKIP() << "no zone data for Europe/Prague";
  EXPECT_NEAR(r->GetSCTS(), EncodeDateTime(2024, 1, 10, 15, 0, 0, 0), 1e-9);
}

TEST_F(RecordTest, ValidityPeriodForms) {
  // A fixed clock makes the default relative validity give exactly three days from a known
  // midnight.
  SetWallClock(EncodeDateTime(2024, 3, 1, 0, 0, 0, 0));
  UtcZone utc;
  VZelSMSRecord* r = Outgoing();
  EXPECT_TRUE(r->GetValidityRelative());
  EXPECT_DOUBLE_EQ(r->GetValidityDays(), 3.0);
  EXPECT_DOUBLE_EQ(r->GetValidityEnd(), EncodeDateTime(2024, 3, 4, 0, 0, 0, 0));
  r->SetValidityEnd(EncodeDateTime(2024, 3, 11, 0, 0, 0, 0));
  EXPECT_FALSE(r->GetValidityRelative());
  EXPECT_DOUBLE_EQ(r->GetValidityDays(), 10.0);
  // Setting the same end again must produce no change event.
  changes.clear();
  r->SetValidityEnd(EncodeDateTime(2024, 3, 11, 0, 0, 0, 0));
  EXPECT_TRUE(changes.empty());
  // The fixed clock stays in effect for later tests until it is set back to 0 here.
  SetWallClock(0);
}

TEST_F(RecordTest, LazyDecodingAndSynchronisation) {
  VZelSMSRecord* r = list.AddRecord("SM", 1);
  r->SetState(SMSSIMRECVUNREAD);
  for (unsigned char b : {0x00, 0x04, 0x03, 0x91, 0x21, 0xF3, 0x00, 0x00, 0x99, 0x30, 0x92, 0x51, 0x61, 0x95,
                          0x80, 0x03, 0x61, 0xF1, 0x18})
    r->addPDUbyte(b);
  // Raw bytes mark the PDU newer than the fields until a getter decodes them.
  EXPECT_TRUE(r->IsPDUNewer());
  EXPECT_EQ(r->GetText(), "abc");  // the getter decoded
  EXPECT_FALSE(r->IsPDUNewer());
  EXPECT_EQ(r->GetNumber(), "+123");

  // The PDU buffer holds 176 bytes; a 177th raw byte is refused.
  VZelSMSRecord* full = list.AddRecord("SM", 2);
  for (int i = 0; i < SMS_MAX_PDU; ++i) full->addPDUbyte(0);
  // One byte past SMS_MAX_PDU throws instead of being stored.
  EXPECT_THROW(full->addPDUbyte(0), std::runtime_error);

  // GetPDUText refuses while the fields are newer; GetTPDULength only settles marks.
  VZelSMSRecord* out = Outgoing();
  out->SetText("x");
  // While the fields are newer than the PDU, GetPDUText throws; preparePDUpart encodes them first.
  EXPECT_THROW(out->GetPDUText(), std::runtime_error);
  out->preparePDUpart();
  EXPECT_NO_THROW(out->GetPDUText());
  // For this record the transfer part is one byte shorter than the whole PDU.
  EXPECT_EQ(out->GetTPDULength(), out->GetPDULength() - 1);
}

TEST_F(RecordTest, StateChangesTellTheListOnce) {
  VZelSMSRecord* r = list.AddRecord("PC", 0);
  int events = 0;
  list.OnMessageStateChange = [&](VZelSMSList*, VZelSMSRecord*) { ++events; };
  changes.clear();
  r->SetState(SMSBEINGSTORED);
  // A repeated identical state fires neither the state event nor a second list change.
  r->SetState(SMSBEINGSTORED);
  EXPECT_EQ(events, 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, smsChangeChanged);
  EXPECT_EQ(list.GetStateText(SMS_READFAILED), "Chyba \xE8ten\xED PDU");
  EXPECT_EQ(list.GetStateText(42), "???");
}

TEST_F(RecordTest, AddOperationRules) {
  VZelSMSRecord* noNumber = list.AddRecord("PC", 0);
  noNumber->SetState(SMSBEINGSTORED);
  noNumber->AddOperation("", SMSOP_SEND);
  noNumber->AddOperation("", SMSOP_SUCCESS);
  noNumber->AddOperation("x", SMSOP_NONE);
  // All three calls are refused, so nothing is pending on the list.
  EXPECT_EQ(noNumber->GetOperationCount(), 0);
  EXPECT_FALSE(list.PendingSomeOperations());

  VZelSMSRecord* r = Outgoing();
  r->AddOperation("", SMSOP_SEND);
  r->AddOperation(" +420123 ", SMSOP_SEND);  // normalised through the argument form
  std::string key;
  std::uint8_t status = 0;
  ASSERT_TRUE(r->GetOperation(1, key, status));
  EXPECT_EQ(key, "+420123");
  EXPECT_EQ(list.GetPendingCount(), 2);
  EXPECT_TRUE(r->HasPendingOperation());
  // Index 2 is past the two entries and returns false.
  EXPECT_FALSE(r->GetOperation(2, key, status));

  // An empty key matches the record's own number.
  r->SetOperationStatus(r->GetNumberText(), SMSOP_SEND, SMSOP_SUCCESS, false);
  EXPECT_TRUE(r->HasOperation("", SMSOP_SUCCESS));
  EXPECT_EQ(list.GetPendingCount(), 1);
  // Moving the entry to SMSOP_NONE with the last argument true removes it, leaving one entry and
  // nothing pending.
  r->SetOperationStatus("+420123", SMSOP_SEND, SMSOP_NONE, true);
  EXPECT_EQ(r->GetOperationCount(), 1);
  EXPECT_EQ(list.GetPendingCount(), 0);
}

TEST_F(RecordTest, PartStatusesAggregateInTheParent) {
  struct Case {
    std::vector<std::uint8_t> parts;
    std::uint8_t parent;
  };
  // From the rows: status 4 yields to any other part status, 2 wins over 5, and equal parts keep
  // their value.
  for (const Case& c : std::vector<Case>{{{4, 5, 2}, 2}, {{4, 3}, 3}, {{5, 4}, 5}, {{4, 4}, 4}}) {
    VZelSMSRecord* r = Outgoing();
    // At 153 characters per part, n parts need 153*(n-1)+10 characters; three parts take 316.
    r->SetText(std::string(153 * (c.parts.size() - 1) + 10, 'p'));
    ASSERT_TRUE(r->splitIfNeeded());
    ASSERT_EQ(static_cast<std::size_t>(r->GetPartCount()), c.parts.size());
    r->AddOperation("", SMSOP_SEND);
    // AddOperation on the parent also adds the entry to each part.
    EXPECT_EQ(r->GetPart(0)->GetOperationCount(), 1);  // the parts got the entry too
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      VZelSMSRecord* p = r->GetPart(static_cast<int>(i));
      p->SetOperationStatus(p->GetNumberText(), SMSOP_SEND, c.parts[i], false);
    }
    std::string key;
    std::uint8_t status = 0;
    ASSERT_TRUE(r->GetOperation(0, key, status));
    EXPECT_EQ(status, c.parent);
  }
  // Setting the parent spreads to every part.
  VZelSMSRecord* r = Outgoing();
  // 300 characters need more than one part.
  r->SetText(std::string(300, 'q'));
  ASSERT_TRUE(r->splitIfNeeded());
  r->AddOperation("", SMSOP_SEND);
  r->SetOperationStatus(r->GetNumberText(), SMSOP_SEND, SMSOP_FAILED, false);
  for (int i = 0; i < r->GetPartCount(); ++i) EXPECT_TRUE(r->GetPart(i)->HasOperation("", SMSOP_FAILED));
}

}  // namespace
