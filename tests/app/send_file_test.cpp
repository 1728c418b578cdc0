#include "app/send_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "files_fixture.h"

namespace {

using SendFileTest = FilesTest;

std::string Line(const std::string& State, const std::string& Phone, const std::string& Text, const std::string& MR,
                  const std::string& Kept = "") {
  return "STATE=\"" + State + "\" PHONE=\"" + Phone + "\" TEXT=" + Text + " MR=\"" + MR + "\"" + Kept + "\r\n";
}

class SendRoadTest : public SendFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SendRoadTest, LineGoesWorkingSentDoneAndKeepsForeignTokens) {
  send.Leave = GetParam();
  Write(send.FileName, "PHONE=\"+420600111222\" TEXT=\"Hello, \"\"you\"\"\" ID=77 X=(a b)\r\n");
  send.Pass();
  const std::string kept = " ID=77 X=(a b)";
  const std::string text = "\"Hello, \"\"you\"\"\"";
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "+420600111222", text, "", kept));
  VZelSMSRecord* r = Queued(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetStoreName(), "PC");
  EXPECT_EQ(r->GetState(), SMSBEINGSTORED);
  EXPECT_EQ(r->GetMessageType(), SMT_SUBMIT);
  EXPECT_EQ(r->GetNumber(), "+420600111222");
  EXPECT_EQ(r->GetText(), "Hello, \"you\"");
  EXPECT_TRUE(r->GetFirstOctetFlag(SMS_FO_SRR));
  EXPECT_EQ(r->GetSendAttemptLimit(), 0);
  EXPECT_TRUE(r->HasOperation("", SMSOP_SEND));
  EXPECT_EQ(send.PendingCount(), 1);

  // Nothing changed, nothing finished: the file is not even read.
  const auto processed = send.FilesProcessed();
  send.Pass();
  EXPECT_EQ(send.FilesProcessed(), processed);
  EXPECT_EQ(send.FilesSkipped(), 1);

  MarkSent(r, 42);
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "+420600111222", text, "42", kept));
  EXPECT_EQ(list.FindRecordBySerial(send.RecordOfId(1)), nullptr);
  EXPECT_EQ(ctx.SentCount, 1);
  EXPECT_NE(Log().find(": Message sent: PHONE=\"+420600111222\" TEXT=\"Hello, \"you\"\"\r\n"), std::string::npos);

  VZelSMSRecord* report = StatusReport(3, 42);
  EXPECT_EQ(report->GetState(), SMS_DELETING);  // handed back to the modem for deletion
  EXPECT_TRUE(send.IsDelivered(42));
  send.Pass();
  EXPECT_EQ(Read(send.FileName), GetParam() ? Line("DONE", "+420600111222", text, "", kept) : "");
  EXPECT_FALSE(send.IsDelivered(42));
  EXPECT_EQ(send.PendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(LeaveOrNot, SendRoadTest, ::testing::Bool());

TEST_F(SendFileTest, WithoutConfirmationTheLineIsDoneAtOnce) {
  send.NoConfirm = true;
  send.Leave = false;
  Write(send.FileName, "PHONE=\"123\" TEXT=\"a\"\r\nSTATE=\"ERROR\" PHONE=\"5\" TEXT=\"b\" MR=\"\"\r\n");
  send.Pass();
  VZelSMSRecord* r = Queued(1);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->GetFirstOctetFlag(SMS_FO_SRR));
  MarkSent(r, 9);
  send.Pass();
  EXPECT_EQ(Read(send.FileName), "STATE=\"ERROR\" PHONE=\"5\" TEXT=\"b\" MR=\"\"\r\n");
  EXPECT_EQ(ctx.SentCount, 1);
  EXPECT_EQ(send.PendingCount(), 0);
}

TEST_F(SendFileTest, AFailedMessageEndsInErrorWithItsLogLine) {
  send.ThreeAttempts = true;
  Write(send.FileName, "PHONE=\"123\" TEXT=\"x\"\r\n");
  send.Pass();
  VZelSMSRecord* r = Queued(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSendAttemptLimit(), 3);
  MarkFailed(r);
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("ERROR", "123", "\"x\"", "0"));
  EXPECT_NE(Log().find(": MSG CANNOT BE SENT: PHONE=\"123\" TEXT=\"x\""), std::string::npos);
  EXPECT_EQ(send.PendingCount(), 0);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(SendFileTest, LongMessageFinishesWhenAllItsPartsHave) {
  send.ThreeAttempts = true;
  const std::string text(200, 'x');
  Write(send.FileName, "PHONE=\"123\" TEXT=\"" + text + "\"\r\n");
  send.Pass();
  VZelSMSRecord* msg = Queued(1);
  ASSERT_NE(msg, nullptr);
  ASSERT_EQ(msg->GetPartCount(), 2);
  VZelSMSRecord* p1 = msg->GetPart(0);
  VZelSMSRecord* p2 = msg->GetPart(1);
  EXPECT_EQ(p1->GetSendAttemptLimit(), 3);
  EXPECT_EQ(p2->GetSendAttemptLimit(), 3);

  MarkSent(p2, 7);
  send.Pass();  // one part found, one missing: still working, its reference kept
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "123", "\"" + text + "\"", "7"));
  EXPECT_EQ(msg->GetPartCount(), 1);
  MarkSent(p1, 6);
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "123", "\"" + text + "\"", "7,6"));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(ctx.SentCount, 0);  // parted messages are neither counted nor logged
  EXPECT_EQ(Log().find("Message sent"), std::string::npos);

  // One failed part fails the message and takes the other parts along.
  Write(send.FileName, "PHONE=\"123\" TEXT=\"" + text + "\"\r\n");
  send.Pass();
  msg = Queued(2);
  ASSERT_NE(msg, nullptr);
  MarkFailed(msg->GetPart(0));
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("ERROR", "123", "\"" + text + "\"", ""));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(SendFileTest, StatesAndUnusableLines) {
  const std::string tooLong(153 * 255 + 1, 'y');
  struct Case {
    std::string in, state;
  } cases[] = {
      {"STATE=\"DONE\" PHONE=\"1\" TEXT=\"t\"", "DONE"},
      {"STATE=\"done\" PHONE=\"1\" TEXT=\"t\"", "INVALID"},
      {"STATE=\"ERROR\" PHONE=\"1\" TEXT=\"t\"", "ERROR"},
      {"STATE=\"Error\" PHONE=\"1\" TEXT=\"t\"", "INVALID"},
      {"STATE=\"PAUSED\" PHONE=\"1\" TEXT=\"t\"", "INVALID"},
      {"STATE=\"NEW\" TEXT=\"no phone\"", "INVALID"},
      {"STATE=\"NEW\" PHONE=\"\" TEXT=\"empty phone\"", "INVALID"},
      {"PHONE=\" \" TEXT=\"blank phone\"", "INVALID"},
      {"PHONE=\"1\" TEXT=\"" + tooLong + "\"", "INVALID"},
      {"STATE=\"WORKING-" + std::string(kRun) + "-$000000FF\" PHONE=\"1\" TEXT=\"t\"",
       "WORKING-" + std::string(kRun) + "-$000000FF"},
      {"STATE=\"WORKING-FEDCBA9876543210-$00000001\" PHONE=\"1\" TEXT=\"t\"", Working(1)},
      {"STATE=\"new.x\" PHONE=\"1\" TEXT=\"t\"", Working(2)},
  };
  std::string file;
  for (const auto& c : cases) file += c.in + "\r\n";
  Write(send.FileName, file);
  send.Pass();
  TStringList out;
  out.SetText(Read(send.FileName));
  ASSERT_EQ(out.Count(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < out.Count(); ++i) {
    TFileLine f;
    ParseFileLine(out[i], f);
    EXPECT_EQ(f.State, cases[i].state) << cases[i].in.substr(0, 80);
  }
  EXPECT_EQ(list.GetCount(), 2);  // only the two lines sent (again)
}

TEST_F(SendFileTest, SentLinesLoseDeliveredAndMalformedReferences) {
  StatusReport(1, 12);
  StatusReport(2, 200);
  EXPECT_EQ(send.DeliveredCount(), 2);
  Write(send.FileName,
        "STATE=\"sent\" PHONE=\"1\" TEXT=\"t\" MR=\"x1, 300,12x ,5,-3,7q\"\r\n"
        "STATE=\"SENT\" PHONE=\"1\" TEXT=\"t\" MR=\"200\"\r\n");
  send.Pass();
  // "12x" and "7q" keep their numbers: 12 meets its report, 7 waits.
  EXPECT_EQ(Read(send.FileName),
            "STATE=\"sent\" PHONE=\"1\" TEXT=\"t\" MR=\"5,7\"\r\n" + Line("DONE", "1", "\"t\"", ""));
  EXPECT_EQ(send.DeliveredCount(), 0);
}

TEST_F(SendFileTest, AReportBeforeTheLineIsSentWaitsInItsFlag) {
  Write(send.FileName, "PHONE=\"1\" TEXT=\"t\"\r\n");
  send.Pass();
  VZelSMSRecord* r = Queued(1);
  MarkSent(r, 77);
  StatusReport(4, 77);  // the report overtakes the pass
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "1", "\"t\"", "77"));
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("DONE", "1", "\"t\"", ""));
}

TEST_F(SendFileTest, EmptyLinesGoAndLineBreaksOfAnyKindSplit) {
  const std::string nul("Z=\"a\0b\"", 7);
  Write(send.FileName, "\r\n  \r\nSTATE=\"DONE\" PHONE=\"1\" TEXT=\"a\" MR=\"\" " + nul +
                           "\n\n\rSTATE=\"DONE\" PHONE=\"2\" TEXT=\"b\" MR=\"\"\r\r\n");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), "STATE=\"DONE\" PHONE=\"1\" TEXT=\"a\" MR=\"\" " + nul +
                                     "\r\nSTATE=\"DONE\" PHONE=\"2\" TEXT=\"b\" MR=\"\"\r\n");
}

TEST_F(SendFileTest, QuotesAndLineBreaksInValuesStayInTheirLine) {
  Write(send.FileName, "STATE=\"DONE\" PHONE=\"1\"\"2\" TEXT=\"a\"#13#10\"b\"#9 MR=\"1\"#10\r\n");
  send.Pass();
  // A phone with a quote is still one token; TEXT keeps CR LF, loses the tab.
  EXPECT_EQ(Read(send.FileName), "STATE=\"DONE\" PHONE=\"1\"\"2\" TEXT=\"a\"#13#10\"b\" MR=\"1\"#10\r\n");
}

TEST_F(SendFileTest, AWorkingLineWhoseRecordIsGoneLeavesTheStoreAlone) {
  Write(send.FileName, "PHONE=\"1\" TEXT=\"t\"\r\n");
  send.Pass();
  list.DeleteSMS(Queued(1));  // someone else removed it
  VZelSMSRecord* other = list.AddRecord("PC", 0);
  other->SetMessageType(SMT_SUBMIT);
  MarkSent(other, 5);  // not ours: never enters the finished list
  EXPECT_EQ(send.FinishedCount(), 0);
  Append(send.FileName, "");
  send.ClearAttributeBlock();
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "1", "\"t\"", ""));
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(other->GetState(), SMSSIMSENT);
}

TEST_F(SendFileTest, AFailedWriteUndoesThePass) {
  // A name so long that the temporary file beside it cannot be made.
  send.FileName = dir / std::string(250, 's');
  Write(send.FileName, "PHONE=\"1\" TEXT=\"t\"\r\n");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), "PHONE=\"1\" TEXT=\"t\"\r\n");
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(send.PendingCount(), 0);
  send.Pass();  // read again, not skipped
  EXPECT_EQ(send.FilesProcessed(), 2);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(SendFileTest, LinesAppendedToTheReplacedFileAreCarriedOver) {
  Write(send.FileName, "PHONE=\"1\" TEXT=\"first\"\r\n");
  // A writer that takes no lock and opened the file before the pass replaced it.
  const int fd = ::open(send.FileName.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  send.Pass();
  const std::string late = "PHONE=\"2\" TEXT=\"late\"\r\n";
  ASSERT_EQ(::write(fd, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  ::close(fd);
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "1", "\"first\"", "") + Line(Working(2), "2", "\"late\"", ""));
  send.Pass();
  EXPECT_EQ(list.GetCount(), 2);  // each once
}

TEST(SharedTextFile, BytesAppendedBetweenReadAndReplaceFollowTheNewContent) {
  TempDir dir;
  const std::string path = dir / "f";
  FilesTest::Write(path, "a\r\n");
  TSharedTextFile f;
  ASSERT_TRUE(f.Open(path, false));
  std::string bytes;
  ASSERT_TRUE(f.ReadAll(bytes));
  FilesTest::Append(path, "b\r\n");
  bool carried = false;
  ASSERT_TRUE(f.Replace("A\r\n", carried));
  EXPECT_TRUE(carried);
  EXPECT_EQ(FilesTest::Read(path), "A\r\nb\r\n");
  // A cooperating writer is held off while a pass has the file open.
  ASSERT_TRUE(f.Open(path, false));
  os::File other;
  EXPECT_FALSE(other.Open(path, os::FileAccess::Write, os::FileShare::Read, os::FileDisposition::OpenExisting));
  f.Close();
  EXPECT_TRUE(other.Open(path, os::FileAccess::Write, os::FileShare::Read, os::FileDisposition::OpenExisting));
}

}  // namespace
