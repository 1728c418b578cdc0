#include "app/send_file.h"

#include <fcntl.h>
#include <ctime>
#include <memory>
#include <filesystem>
#include <unistd.h>

#include "files_fixture.h"
#include "platform/os/codepage.h"
#include "platform/os/tick.h"

namespace {

using SendFileTest = FilesTest;

std::string Line(const std::string& State, const std::string& Phone, const std::string& Text, const std::string& MR,
                  const std::string& Kept = "") {
  return "STATE=\"" + State + "\" PHONE=\"" + Phone + "\" TEXT=" + Text + " MR=\"" + MR + "\"" + Kept + "\r\n";
}

int CountOf(const std::string& Text, const std::string& What) {
  int n = 0;
  for (std::size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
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
  StatusReport(1, 12, 0, "1");
  StatusReport(2, 200, 0, "1");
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

TEST_F(SendFileTest, AReportBeforeTheLineIsSentWaitsForIt) {
  Write(send.FileName, "PHONE=\"+420 600-111-222\" TEXT=\"t\"\r\n");
  send.Pass();
  VZelSMSRecord* r = Queued(1);
  MarkSent(r, 77);
  StatusReport(4, 77);  // the report overtakes the pass
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "+420 600-111-222", "\"t\"", "77"));
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("DONE", "+420 600-111-222", "\"t\"", ""));
}

// References are one octet: after 256 messages one comes round again, and a late
// report for the old message must finish the old line, not the new one.
TEST_F(SendFileTest, AReportFinishesOnlyTheLineOfItsReferenceAndRecipient) {
  Write(send.FileName,
        "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"old\" MR=\"9\"\r\n"
        "STATE=\"SENT\" PHONE=\"+420777000111\" TEXT=\"new\" MR=\"9\"\r\n"
        "STATE=\"SENT\" PHONE=\"00420600111222\" TEXT=\"other ref\" MR=\"10\"\r\n");
  send.Pass();
  StatusReport(1, 9, 0, "+420600111222");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("DONE", "+420600111222", "\"old\"", "") +
                                     Line("SENT", "+420777000111", "\"new\"", "9") +
                                     Line("SENT", "00420600111222", "\"other ref\"", "10"));
  // National and international forms of one number are one recipient; a short code
  // is not the tail of a longer number.
  StatusReport(2, 10, 0, "+420600111222");
  StatusReport(3, 9, 0, "111");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("DONE", "+420600111222", "\"old\"", "") +
                                     Line("SENT", "+420777000111", "\"new\"", "9") +
                                     Line("DONE", "00420600111222", "\"other ref\"", ""));
  EXPECT_TRUE(send.IsDelivered(9, "111"));
}

TEST_F(SendFileTest, AReportNoLineClaimsIsLoggedAndDroppedAfterTheValidity) {
  Write(send.FileName, "STATE=\"SENT\" PHONE=\"+420777000111\" TEXT=\"t\" MR=\"5\"\r\n");
  send.Pass();
  StatusReport(1, 5, 0, "+420600111222");
  send.Pass();
  const auto processed = send.FilesProcessed();
  send.Pass();  // offered to every line once already: the file is not read for it again
  EXPECT_EQ(send.FilesProcessed(), processed);
  EXPECT_EQ(send.DeliveredCount(), 1);
  os::SetTickOffset(os::GetTickOffset() + TSendFile::kReportKeepMs + 1000);
  send.Pass();
  os::SetTickOffset(0);
  EXPECT_EQ(send.DeliveredCount(), 0);
  EXPECT_NE(Log().find(": Status report matches no message: MR=\"5\" PHONE=\"+420600111222\""), std::string::npos);
  EXPECT_EQ(Read(send.FileName), Line("SENT", "+420777000111", "\"t\"", "5"));
}

// References wrap: when a message's report was lost and a later message to the same
// number got its reference, the report belongs to the later one. Lines this run sent
// come first, in the order it sent them; lines of earlier runs from the end of the file.
TEST_F(SendFileTest, AReportFinishesTheLineSentLastWithItsReferenceAndRecipient) {
  Write(send.FileName,
        "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"oldest\" MR=\"9\"\r\n"
        "PHONE=\"+420600111222\" TEXT=\"this run\"\r\n"
        "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"older\" MR=\"9\"\r\n");
  send.Pass();
  MarkSent(Queued(1), 9);
  send.Pass();
  StatusReport(1, 9, 0, "+420600111222");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "+420600111222", "\"oldest\"", "9") +
                                     Line("DONE", "+420600111222", "\"this run\"", "") +
                                     Line("SENT", "+420600111222", "\"older\"", "9"));
  StatusReport(2, 9, 0, "+420600111222");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "+420600111222", "\"oldest\"", "9") +
                                     Line("DONE", "+420600111222", "\"this run\"", "") +
                                     Line("DONE", "+420600111222", "\"older\"", ""));
}

// A report read while no line can take it yet is kept beside the send file, so the
// next run finds it; once its line is finished it is gone from there too.
TEST_F(SendFileTest, AWaitingReportOutlivesTheRunThatReadIt) {
  const std::string kept = TSendFile::ReportsPath(send.FileName);
  StatusReport(1, 33, 0, "+420600111222");
  StatusReport(2, 34, 0, "+420777000111");
  EXPECT_TRUE(std::filesystem::exists(kept));
  {
    VZelSMSList otherList;
    TSendFile next(otherList, ctx);  // the next run
    next.FileName = send.FileName;
    next.RunId = "FEDCBA9876543210";
    Write(send.FileName, "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"t\" MR=\"33\"\r\n");
    next.Pass();
    EXPECT_EQ(Read(send.FileName), Line("DONE", "+420600111222", "\"t\"", ""));
    EXPECT_FALSE(next.IsDelivered(33));
    EXPECT_TRUE(next.IsDelivered(34, "+420777000111"));
  }
  // What was taken left the side file; what waits is still there, with its age: past
  // its validity it is dropped with its log line.
  VZelSMSList thirdList;
  TSendFile third(thirdList, ctx);
  third.FileName = send.FileName;
  third.Pass();
  EXPECT_FALSE(third.IsDelivered(33));
  EXPECT_TRUE(third.IsDelivered(34, "+420777000111"));
  os::SetTickOffset(os::GetTickOffset() + TSendFile::kReportKeepMs + 1000);
  third.Pass();
  os::SetTickOffset(0);
  EXPECT_FALSE(third.IsDelivered(34));
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_NE(Log().find(": Status report matches no message: MR=\"34\" PHONE=\"+420777000111\""), std::string::npos);
}

// The side file holds each waiting report once, as it came: one listed again after a
// restart (the side file has it already) is not kept a second time, and of two reports
// whose numbers end alike the second is written as itself.
TEST_F(SendFileTest, EachWaitingReportIsKeptOnceAsItCame) {
  const std::string kept = TSendFile::ReportsPath(send.FileName);
  Write(kept, "MR=\"33\" PHONE=\"420600111222\" TIME=\"" + std::to_string(std::time(nullptr)) + "\"\r\n");
  StatusReport(1, 33, 0, "+420600111222");  // before the first pass
  EXPECT_EQ(send.DeliveredCount(), 1);
  EXPECT_EQ(CountOf(Read(kept), "MR=\"33\""), 1);
  StatusReport(2, 33, 0, "600111222");
  EXPECT_EQ(send.DeliveredCount(), 2);
  EXPECT_EQ(CountOf(Read(kept), "PHONE=\"420600111222\""), 1);
  EXPECT_EQ(CountOf(Read(kept), "PHONE=\"600111222\""), 1);
  // The next run (after a kill) finds both, once.
  VZelSMSList otherList;
  TSendFile next(otherList, ctx);
  next.FileName = send.FileName;
  Write(send.FileName, "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"t\" MR=\"33\"\r\n");
  next.Pass();
  EXPECT_EQ(Read(send.FileName), Line("DONE", "+420600111222", "\"t\"", ""));
  EXPECT_EQ(next.DeliveredCount(), 1);
}

// A report kept for later came before any message sent after it: when a new message to
// its number takes its reference (a message sent twice across a kill left the report of
// its first send), the report goes with a log line, and the new line waits for its own.
TEST_F(SendFileTest, AReportKeptForAReferenceANewMessageTakesIsDropped) {
  const std::string kept = TSendFile::ReportsPath(send.FileName);
  StatusReport(1, 31, 0, "+420600111222");
  StatusReport(2, 31, 0, "+420777000111");  // another number
  StatusReport(3, 32, 0, "+420600111222");  // another reference
  Write(send.FileName, "PHONE=\"600111222\" TEXT=\"later\"\r\n");
  send.Pass();
  MarkSent(Queued(1), 31);
  EXPECT_FALSE(send.IsDelivered(31, "+420600111222"));
  EXPECT_TRUE(send.IsDelivered(31, "+420777000111"));
  EXPECT_TRUE(send.IsDelivered(32, "+420600111222"));
  EXPECT_EQ(CountOf(Read(kept), "MR=\"31\""), 1);  // gone from the side file at once
  EXPECT_NE(Log().find(": Status report dropped, a new message to its number took its reference: MR=\"31\" "
                       "PHONE=\"+420600111222\""),
            std::string::npos);
  send.Pass();
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "600111222", "\"later\"", "31"));
  StatusReport(4, 31, 0, "+420600111222");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line("DONE", "600111222", "\"later\"", ""));
}

// The order of sending remembers only lines the file still holds: a line this run made
// SENT that a producer edits or removes is forgotten.
TEST_F(SendFileTest, TheOrderOfSendingForgetsLinesAProducerEditedOrRemoved) {
  Write(send.FileName, "PHONE=\"1\" TEXT=\"a\"\r\nPHONE=\"2\" TEXT=\"b\"\r\nPHONE=\"3\" TEXT=\"c\"\r\n");
  send.Pass();
  MarkSent(Queued(1), 1);
  MarkSent(Queued(2), 2);
  MarkSent(Queued(3), 3);
  send.Pass();
  EXPECT_EQ(send.SentOrderCount(), 3);
  send.Pass();  // nothing changed: nothing forgotten
  EXPECT_EQ(send.SentOrderCount(), 3);
  Write(send.FileName, Line("SENT", "1", "\"a\"", "1", " NOTE=edited") + Line("SENT", "3", "\"c\"", "3"));
  send.Pass();
  EXPECT_EQ(send.SentOrderCount(), 1);
  Write(send.FileName, "");
  send.Pass();
  EXPECT_EQ(send.SentOrderCount(), 0);
}

// A send file named anew: when the old file is gone (moved to the new name) its waiting
// reports move along; when it is still there they stay beside it, and come back with it.
TEST_F(SendFileTest, WaitingReportsGoWithTheFileTheyWaitIn) {
  const std::string first = send.FileName, moved = dir / "queue.xml", other = dir / "other.xml";
  Write(first, "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"t\" MR=\"7\"\r\n");
  send.Pass();
  StatusReport(1, 33, 0, "+420600111222");
  std::filesystem::rename(first, moved);
  send.SetFileName(moved);
  EXPECT_FALSE(os::FileExists(TSendFile::ReportsPath(first)));
  EXPECT_NE(Read(TSendFile::ReportsPath(moved)).find("MR=\"33\""), std::string::npos);
  EXPECT_TRUE(send.IsDelivered(33, "+420600111222"));

  Write(other, "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"other\" MR=\"33\"\r\n");
  send.SetFileName(other);
  EXPECT_NE(Read(TSendFile::ReportsPath(moved)).find("MR=\"33\""), std::string::npos);
  EXPECT_FALSE(os::FileExists(TSendFile::ReportsPath(other)));
  send.Pass();
  EXPECT_EQ(Read(other), Line("SENT", "+420600111222", "\"other\"", "33"));

  send.SetFileName(moved);
  send.Pass();
  EXPECT_TRUE(send.IsDelivered(33, "+420600111222"));
  Write(moved, "STATE=\"SENT\" PHONE=\"+420600111222\" TEXT=\"t\" MR=\"33\"\r\n");
  send.Pass();
  EXPECT_EQ(Read(moved), Line("DONE", "+420600111222", "\"t\"", ""));
}

// A stop writes what the pass would: a message the modem took is SENT with its
// reference; one not sent yet goes back to NEW, and one whose send may have gone out
// without its answer says so in the log. Nothing new is queued.
TEST_F(SendFileTest, AStopWritesEveryResultAndQueuesNothing) {
  Write(send.FileName, "PHONE=\"1\" TEXT=\"taken\"\r\nPHONE=\"2\" TEXT=\"waiting\"\r\nPHONE=\"3\" TEXT=\"typed\"\r\n");
  send.Pass();
  ASSERT_EQ(list.GetCount(), 3);
  MarkSent(Queued(1), 21);
  const std::uint32_t typed = send.RecordOfId(3);
  send.IsSendInFlight = [&](VZelSMSRecord* r) { return r->GetSerial() == typed; };
  Append(send.FileName, "PHONE=\"4\" TEXT=\"new\"\r\n");
  send.Stop();
  EXPECT_EQ(Read(send.FileName), Line("SENT", "1", "\"taken\"", "21") + Line("NEW", "2", "\"waiting\"", "") +
                                     Line("NEW", "3", "\"typed\"", "") + "PHONE=\"4\" TEXT=\"new\"\r\n");
  EXPECT_EQ(ctx.SentCount, 1);
  EXPECT_EQ(Log().find("Message to \"2\""), std::string::npos);
  EXPECT_NE(Log().find(": Message to \"3\" was on its way when the gateway stopped: it is sent again, so it may arrive twice"),
            std::string::npos)
      << Log();
}

// A stop after parts of a long message went out, in an earlier pass (the line holds
// their references) or in this one: the line goes back to NEW, and the log says the
// message may arrive twice, since the next run sends every part again.
TEST_F(SendFileTest, AStopAfterPartsOfALongMessageWentOutSaysItMayArriveTwice) {
  const std::string text(200, 'x');
  Write(send.FileName, "PHONE=\"5\" TEXT=\"" + text + "\"\r\nPHONE=\"6\" TEXT=\"" + text + "\"\r\n");
  send.Pass();
  ASSERT_EQ(Queued(1)->GetPartCount(), 2);
  MarkSent(Queued(1)->GetPart(0), 7);
  send.Pass();
  ASSERT_NE(Read(send.FileName).find(Line(Working(1), "5", "\"" + text + "\"", "7")), std::string::npos);
  MarkSent(Queued(2)->GetPart(1), 8);
  send.Stop();
  EXPECT_EQ(Read(send.FileName), Line("NEW", "5", "\"" + text + "\"", "") + Line("NEW", "6", "\"" + text + "\"", ""));
  for (const char* phone : {"5", "6"})
    EXPECT_NE(Log().find(": Message to \"" + std::string(phone) +
                         "\" was on its way when the gateway stopped: it is sent again, so it may arrive twice"),
              std::string::npos)
        << phone << "\n" << Log();
}

// A quote that never closes in PHONE or TEXT (a line cut short, a bare CR inside a
// text, a piece whose end never came), or text run into their values: the line is
// INVALID and logged, never sent as an empty message. A producer's own token that
// breaks after a complete PHONE and TEXT is only kept: the line is sent, the token
// stays as written.
TEST_F(SendFileTest, AQuoteNeverClosedInPhoneOrTextMakesTheLineInvalid) {
  struct Case {
    std::string line, logged;  // logged "": sent, the line kept as written after its values
  } cases[] = {
      {"PHONE=\"+420777000001\" TEXT=\"unclosed-text", "A QUOTE IS NOT CLOSED"},
      {"PHONE=\"+420777000002\" TEXT=\"bare", "A QUOTE IS NOT CLOSED"},
      {"CR\"", "A QUOTE IS NOT CLOSED"},
      {"PHONE=\"+420777000003 TEXT=\"x\"", "A QUOTE IS NOT CLOSED"},
      {"PHONE=\"+420777000004\" ID=\"x TEXT=\"run into\"", "A QUOTE IS NOT CLOSED"},
      {"PHONE=\"+420777000007\" ID=\"x\"y TEXT=\"after\"", "A VALUE CANNOT BE READ"},
      {"PHONE=\"+420777000005\" TEXT=\"stuck\"on", "A VALUE CANNOT BE READ"},
      {"PHONE=\"+420777000006\" TEXT=\"closed\" NOTE=\"open", ""},
      {"PHONE=\"+420600111223\" TEXT=\"complete\" NOTE=said \"hi", ""},
  };
  std::string file;
  for (const auto& c : cases) file += c.line + "\r\n";
  file.replace(file.find("bare\r\n"), 6, "bare\r");  // a bare CR splits the line
  Write(send.FileName, file);
  send.Pass();
  TStringList out;
  out.SetText(Read(send.FileName));
  ASSERT_EQ(out.Count(), static_cast<int>(std::size(cases)));
  const std::string log = Log();
  std::uint32_t id = 0;
  for (int i = 0; i < out.Count(); ++i) {
    const Case& c = cases[i];
    TFileLine f;
    ParseFileLine(out[i], f);
    if (c.logged.empty()) {
      EXPECT_EQ(f.State, Working(++id)) << c.line;
      EXPECT_EQ(out[i].substr(out[i].size() - 12), c.line.substr(c.line.size() - 12)) << out[i];
      ASSERT_NE(Queued(id), nullptr);
      EXPECT_EQ(Queued(id)->GetNumber(), f.Phone);
      continue;
    }
    EXPECT_EQ(f.State, "INVALID") << out[i];
    EXPECT_NE(log.find(": INVALID LINE, " + c.logged + ", MSG NOT SENT: " + c.line.substr(0, 20)), std::string::npos)
        << c.line << "\n" << log;
  }
  EXPECT_EQ(list.GetCount(), 2);
  send.ClearAttributeBlock();
  send.Pass();  // logged once
  EXPECT_EQ(Log(), log);
}

// Every line that becomes INVALID has a line in the log saying why, short however long
// or binary the line; a line read as INVALID stays so without one.
TEST_F(SendFileTest, EveryLineMadeInvalidIsLoggedWithItsReason) {
  const std::string huge = "PHONE=\"1\" TEXT=\"" + std::string(1 << 20, 'y') + "\"";
  const std::string binary("ab\x01\x02\xFE\xFF\x00" "cd", 9);
  struct Case {
    std::string line, logged;
  } cases[] = {
      {binary, ": INVALID LINE, NO PHONE NUMBER, MSG NOT SENT: ab\\x01\\x02"},
      {"TEXT=\"no phone\"", ": INVALID LINE, NO PHONE NUMBER, MSG NOT SENT: TEXT=\"no phone\""},
      {"PHONE=\"+420600111222 TEXT=\"unbalanced", ": INVALID LINE, A VALUE CANNOT BE READ, MSG NOT SENT: PHONE="},
      {"STATE=\"PAUSED\" PHONE=\"1\" TEXT=\"t\"", ": INVALID LINE, UNKNOWN STATE, MSG NOT SENT: STATE=\"PAUSED\""},
      {"STATE=\"done\" PHONE=\"1\" TEXT=\"t\"", ": INVALID LINE, UNKNOWN STATE, MSG NOT SENT: STATE=\"done\""},
      {"PHONE=\"12x\" TEXT=\"t\"", ": INVALID PHONE NUMBER, MSG NOT SENT: PHONE=\"12x\" TEXT=\"t\""},
      {huge, ": INVALID LINE, TEXT TOO LONG (6854 PARTS, AT MOST 255), MSG NOT SENT: PHONE=\"1\" TEXT=\"yyy"},
      {"STATE=\"INVALID\" PHONE=\"1\" TEXT=\"already\"", ""},
  };
  std::string file;
  for (const auto& c : cases) file += c.line + "\r\n";
  Write(send.FileName, file);
  send.Pass();
  EXPECT_EQ(list.GetCount(), 0);
  TStringList log;
  log.SetText(Log());
  for (const auto& c : cases) {
    if (c.logged.empty()) continue;
    int found = 0;
    for (int i = 0; i < log.Count(); ++i) found += log[i].find(c.logged) != std::string::npos;
    EXPECT_EQ(found, 1) << c.logged << "\n" << Log();
  }
  int refused = 0;
  for (int i = 0; i < log.Count(); ++i) {
    EXPECT_LT(log[i].size(), 400u) << log[i].substr(0, 400);
    refused += log[i].find("MSG NOT SENT") != std::string::npos;
  }
  EXPECT_EQ(refused, static_cast<int>(std::size(cases)) - 1);
  TStringList out;
  out.SetText(Read(send.FileName));
  for (int i = 0; i < out.Count(); ++i) {
    TFileLine f;
    ParseFileLine(out[i], f);
    EXPECT_EQ(f.State, "INVALID") << out[i].substr(0, 80);
  }
}

// What an address can carry: the digits after a leading "+", with blanks and dashes
// between them, at most 20 of them. Anything else would reach another number.
TEST_F(SendFileTest, PhoneNumbersAnAddressCannotCarryMakeTheLineInvalid) {
  struct Case {
    std::string phone, number;  // number "" = INVALID
  } cases[] = {
      {"+420 600-111-222", "+420600111222"},
      {"600111222", "600111222"},
      {"12345678901234567890", "12345678901234567890"},
      {"+12345678901234567890", "+12345678901234567890"},
      {"123456789012345678901", ""},
      {std::string(60, '7'), ""},
      {"+42abc", ""},
      {"+420 600 1l1", ""},
      {"++420600", ""},
      {"420*600", ""},
      {"+", ""},
      {" - ", ""},
  };
  std::string file;
  for (const auto& c : cases) file += "PHONE=\"" + c.phone + "\" TEXT=\"t\"\r\n";
  Write(send.FileName, file);
  send.Pass();
  TStringList out;
  out.SetText(Read(send.FileName));
  ASSERT_EQ(out.Count(), static_cast<int>(std::size(cases)));
  std::uint32_t id = 0;
  for (int i = 0; i < out.Count(); ++i) {
    const Case& c = cases[i];
    TFileLine f;
    ParseFileLine(out[i], f);
    EXPECT_EQ(f.Phone, c.phone);
    if (c.number.empty()) {
      EXPECT_EQ(f.State, "INVALID") << c.phone;
      EXPECT_NE(Log().find(": INVALID PHONE NUMBER, MSG NOT SENT: PHONE=\"" + c.phone + "\""), std::string::npos)
          << c.phone;
      continue;
    }
    ++id;
    EXPECT_EQ(f.State, Working(id)) << c.phone;
    VZelSMSRecord* r = Queued(id);
    ASSERT_NE(r, nullptr) << c.phone;
    r->preparePDUpart();
    // The address as the PDU carries it, read back by an independent decoder.
    auto bytes = sim::HexToBytes(r->GetPDUText());
    ASSERT_TRUE(bytes.has_value());
    bytes->erase(bytes->begin(), bytes->begin() + 1 + (*bytes)[0]);  // the service-centre part
    EXPECT_EQ(sim::DecodeSubmit(*bytes).destination, c.number) << c.phone;
  }
}

TEST_F(SendFileTest, ANulInTheTextIsLeftOutOfTheMessageAsOfTheLine) {
  Write(send.FileName, "PHONE=\"123\" TEXT=\"a\"#0\"b\"#13#10\"c\"#1\r\n");
  send.Pass();
  VZelSMSRecord* r = Queued(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetText(), "ab\r\nc");
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "123", "\"ab\"#13#10\"c\"", ""));
}

TEST_F(SendFileTest, EmptyLinesGoAndLineBreaksOfAnyKindSplit) {
  const std::string nul("Z=\"a\0b\"", 7);
  Write(send.FileName, "\r\n  \r\nSTATE=\"DONE\" PHONE=\"1\" TEXT=\"a\" MR=\"\" " + nul +
                           "\n\n\rSTATE=\"DONE\" PHONE=\"2\" TEXT=\"b\" MR=\"\"\r\r\n");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), "STATE=\"DONE\" PHONE=\"1\" TEXT=\"a\" MR=\"\" " + nul +
                                     "\r\nSTATE=\"DONE\" PHONE=\"2\" TEXT=\"b\" MR=\"\"\r\n");
}

// Editors and tools on other systems begin a UTF-8 file with a byte-order mark: it is
// not part of the first line, and it stays where it stands when the file is written.
TEST_F(SendFileTest, AByteOrderMarkAtTheStartOfTheFileIsSkippedAndKept) {
  const std::string bom = "\xEF\xBB\xBF";
  Write(send.FileName, bom + "PHONE=\"+420600111222\" TEXT=\"first\"\r\nPHONE=\"+420600111333\" TEXT=\"second\"\r\n");
  send.Pass();
  std::string file = Read(send.FileName);
  EXPECT_EQ(file, bom + Line(Working(1), "+420600111222", "\"first\"", "") +
                      Line(Working(2), "+420600111333", "\"second\"", ""));
  EXPECT_EQ(Log().find("INVALID"), std::string::npos) << Log();
  ASSERT_NE(Queued(1), nullptr);
  EXPECT_EQ(Queued(1)->GetNumber(), "+420600111222");
  // An untouched file is not read again; once its lines are gone the mark is all it holds.
  const auto read = send.FilesProcessed();
  send.Pass();
  EXPECT_EQ(send.FilesProcessed(), read);
  send.NoConfirm = true;
  send.Leave = false;
  MarkSent(Queued(1), 1);
  MarkSent(Queued(2), 2);
  send.Pass();
  EXPECT_EQ(Read(send.FileName), bom);
}

// A batch from a tool that begins its output with a byte-order mark, appended to the
// file: the mark before its first line is no part of that line either. It stays where it
// stands while the line does (whatever encoding the line is in), and goes with it; a
// mark alone is an empty line.
TEST_F(SendFileTest, AByteOrderMarkBeforeAnyLineIsSkippedAndKept) {
  ctx.CodePage = 1250;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string cp = os::Utf8ToCodePage(1250, "\u017elu\u0165ou\u010dk\u00fd");
  Write(send.FileName, "PHONE=\"+420600111222\" TEXT=\"first\"\r\n" + bom +
                           "PHONE=\"+420600111333\" TEXT=\"second\" ID=2\r\n" + bom + "\r\n" + bom +
                           "PHONE=\"+420600111444\" TEXT=\"" + cp + "\"\r\n");
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "+420600111222", "\"first\"", "") + bom +
                                     Line(Working(2), "+420600111333", "\"second\"", "", " ID=2") + bom +
                                     Line(Working(3), "+420600111444", "\"" + cp + "\"", ""));
  EXPECT_EQ(Log().find("INVALID"), std::string::npos) << Log();
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Queued(2)->GetNumber(), "+420600111333");
  EXPECT_EQ(Queued(3)->GetText(), cp);
  send.NoConfirm = true;
  send.Leave = false;
  MarkSent(Queued(2), 2);
  send.Pass();
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "+420600111222", "\"first\"", "") + bom +
                                     Line(Working(3), "+420600111444", "\"" + cp + "\"", ""));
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

TEST_F(SendFileTest, ALineWrittenInTwoPiecesIsTakenWholeOnceItsEndArrives) {
  std::uint64_t ms = 1000;
  os::SetTickSource([&] { return ms; });
  Write(send.FileName, "PHONE=\"1\" TEXT=\"fir");
  send.Pass();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(Read(send.FileName), "PHONE=\"1\" TEXT=\"fir");
  Append(send.FileName, "st\"\r\nPHONE=\"2\" TEXT=\"sec");
  send.Pass();
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Queued(1)->GetText(), "first");
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "1", "\"first\"", "") + "PHONE=\"2\" TEXT=\"sec");
  // A last line that never gets its end (an editor's) goes after 5 s unchanged, though
  // the file itself does not change in the meantime.
  Append(send.FileName, "ond\"");
  send.Pass();
  ms += 5001;
  send.Pass();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Queued(2)->GetText(), "second");
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "1", "\"first\"", "") + Line(Working(2), "2", "\"second\"", ""));
  os::SetTickSource({});
}

TEST_F(SendFileTest, LinesInUtf8OrInTheCodePageAreSentAlikeAndKeepTheirEncoding) {
  ctx.CodePage = 1250;
  const std::string utf8 = "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148";
  const std::string cp = os::Utf8ToCodePage(1250, utf8);
  ASSERT_EQ(cp.size(), 20u);
  const std::string doneInCp = "STATE=\"DONE\" PHONE=\"3\" TEXT=\"" + cp + "\" MR=\"\"\r\n";
  Write(send.FileName,
        "PHONE=\"1\" TEXT=\"" + utf8 + "\" WHO=\u017e\r\nPHONE=\"2\" TEXT=\"" + cp + "\"\r\n" + doneInCp);
  send.Pass();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Queued(1)->GetText(), cp);
  EXPECT_EQ(Queued(2)->GetText(), cp);
  // A rewritten line stays in its encoding, other tokens included; a line the pass
  // leaves alone keeps its bytes.
  EXPECT_EQ(Read(send.FileName), Line(Working(1), "1", "\"" + utf8 + "\"", "", " WHO=\u017e") +
                                     Line(Working(2), "2", "\"" + cp + "\"", "") + doneInCp);
  MarkSent(Queued(1), 1);
  send.Pass();
  EXPECT_NE(Log().find(": Message sent: PHONE=\"1\" TEXT=\"" + utf8 + "\""), std::string::npos) << Log();
}

// A #code names a character of the code page. Decoded, it is a character like any
// other: the message carries it, and the line, written back, stays in one encoding with
// the producer's own tokens as they were, pass after pass.
TEST_F(SendFileTest, CharacterCodesNameCodePageCharactersAndLeaveTheLineInOneEncoding) {
  ctx.CodePage = 1250;
  const std::string C = "\u010c", y = "\u00fd", O = "\u00d4";  // 200, 253, 212 in Windows-1250
  struct Case {
    std::string text, note;  // as written, UTF-8 unless in the code page
    bool inCodePage;
    std::string queued, written;  // the message's text (UTF-8 here), the TEXT written back
  } cases[] = {
      {"#200\"esk" + y + "\"", "\"" + O + "lo\"", false, C + "esk" + y, "\"" + C + "esk" + y + "\""},
      {"#200\"esky\"", "x", false, C + "esky", "\"" + C + "esky\""},
      {"\"a\"#13#10\"b\"#65", "\"" + O + "\"", false, "a\r\nbA", "\"a\"#13#10\"bA\""},
      {"#200#253", "\"" + O + "\"", false, C + y, "\"" + C + y + "\""},
      {"#200\"esk\xFD\"", "\"\xD4lo\"", true, C + "esk" + y, "\"\xC8" "esk\xFD\""},
  };
  std::string file;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    file += "PHONE=\"" + std::to_string(i + 1) + "\" TEXT=" + cases[i].text + " NOTE=" + cases[i].note + "\r\n";
  Write(send.FileName, file);
  for (int pass = 1; pass <= 2; ++pass) {
    send.Pass();
    TStringList out;
    out.SetText(Read(send.FileName));
    ASSERT_EQ(out.Count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < out.Count(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.text + " pass " + std::to_string(pass));
      EXPECT_EQ(os::IsValidUtf8(out[i]), !c.inCodePage) << out[i];
      const std::string state = pass == 1 ? Working(i + 1) : "SENT";
      EXPECT_EQ(out[i] + "\r\n", Line(state, std::to_string(i + 1), c.written, pass == 1 ? "" : std::to_string(i),
                                      " NOTE=" + c.note));
      if (pass == 1) {
        ASSERT_NE(Queued(i + 1), nullptr);
        EXPECT_EQ(Queued(i + 1)->GetText(), os::Utf8ToCodePage(1250, c.queued));
      }
    }
    if (pass == 1)
      for (std::size_t i = 0; i < std::size(cases); ++i) MarkSent(Queued(static_cast<std::uint32_t>(i + 1)), int(i));
  }
}

TEST(SharedTextFile, BytesAppendedBetweenReadAndReplaceFollowTheNewContent) {
  TempDir dir;
  const std::string path = dir / "f";
  FilesTest::Write(path, "a\r\n");
  TSharedTextFile f;
  ASSERT_TRUE(f.Open(path, false));
  std::string bytes;
  ASSERT_TRUE(f.ReadLines(bytes));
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

namespace {

// A long backlog is taken a part at a time, in file order: the first pass costs no more
// than any other, and the lines it leaves stay NEW for the next passes, which read the
// file again although nobody touched it.
TEST_F(SendFileTest, ALongBacklogIsQueuedAPartPerPassInFileOrder) {
  const std::size_t lines = TSendFile::kQueuedPerPass + 3;
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "PHONE=\"+420600" + std::to_string(100000 + i) + "\" TEXT=\"m\"\r\n";
  Write(send.FileName, text);
  auto count = [&](const std::string& state) {
    const std::string file = Read(send.FileName);
    std::size_t n = 0;
    for (std::size_t at = file.find(state); at != std::string::npos; at = file.find(state, at + 1)) ++n;
    return n;
  };
  send.Pass();
  EXPECT_EQ(count("STATE=\"WORKING-"), TSendFile::kQueuedPerPass);
  EXPECT_EQ(send.PendingCount(), static_cast<int>(TSendFile::kQueuedPerPass));
  // The lines left are the last ones, untouched.
  const std::string file = Read(send.FileName);
  EXPECT_EQ(file.substr(file.size() - 3 * 32), text.substr(text.size() - 3 * 32));
  send.Pass();
  EXPECT_EQ(count("STATE=\"WORKING-"), lines);
  EXPECT_EQ(count("PHONE=\"+420600100000\""), 1u);
}

// The traffic log keeps only its latest part: queuing a backlog writes one count line for
// the pass, not one per message, and a notification that changes no count writes none.
TEST_F(SendFileTest, TheCountLineIsWrittenOncePerPassAndWhenItChanges) {
  auto countLines = [&] {
    std::vector<std::string> v;
    for (const auto& [kind, text] : terminal)
      if (text.rfind("Active SMS count", 0) == 0) v.push_back(text);
    return v;
  };
  std::string text;
  for (int i = 0; i < 5; ++i) text += "PHONE=\"+42060010000" + std::to_string(i) + "\" TEXT=\"m\"\r\n";
  Write(send.FileName, text);
  send.Pass();
  EXPECT_EQ(countLines(), std::vector<std::string>{"Active SMS count is 5, file processed=1, file skipped=0"});
  MarkSent(Queued(1), 7);  // between passes, the counts as they were
  EXPECT_EQ(countLines().size(), 1u);
  send.Pass();  // the line becomes SENT: the file is read again
  MarkSent(Queued(2), 8);
  EXPECT_EQ(countLines().back(), "Active SMS count is 5, file processed=2, file skipped=0");
  EXPECT_EQ(countLines().size(), 2u);
}

// A gateway of its own, with its own SMS list: the program started again, or another
// install naming the same send file.
struct Gateway {
  Gateway(const std::string& File, const std::string& Log, const char* Run) {
    ctx.LogFile = Log;
    send.FileName = File;
    send.RunId = Run;
  }
  VZelSMSList list;
  TGatewayContext ctx;
  TSendFile send{list, ctx};
};
constexpr const char* kOtherRun = "FEDCBA9876543210";

// How the second gateway reaches the file the first one serves.
enum class SecondName { LockFileDeleted, LinkToTheFile, LinkToItsFolder, HardLink };
constexpr const char* kSecondNames[] = {"LockFileDeleted", "LinkToTheFile", "LinkToItsFolder", "HardLink"};

class SendFileOwnerTest : public SendFileTest, public ::testing::WithParamInterface<SecondName> {};

// One gateway serves a send file whatever name reaches it, and no file a user deletes
// lets a second one in while the first lives: the second would take the first one's
// WORKING lines for a dead run's and send them again.
TEST_P(SendFileOwnerTest, OneGatewayServesTheFileWhateverNameReachesIt) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "spool");
  const std::string file = dir / "spool/send.xml";
  Write(file, "PHONE=\"+420600111001\" TEXT=\"one\"\r\n");
  auto first = std::make_unique<Gateway>(file, ctx.LogFile, kRun);
  first->send.Pass();
  ASSERT_EQ(first->send.PendingCount(), 1);
  std::string name = file;
  switch (GetParam()) {
    case SecondName::LockFileDeleted: fs::remove(file + ".lock"); break;  // the stale-looking file a user removes
    case SecondName::LinkToTheFile:
      name = dir / "send.xml";
      fs::create_symlink(file, name);
      break;
    case SecondName::LinkToItsFolder:
      fs::create_directory_symlink(dir / "spool", dir / "link");
      name = dir / "link/send.xml";
      break;
    case SecondName::HardLink:
      name = dir / "send.xml";
      fs::create_hard_link(file, name);
      break;
  }
  Gateway second(name, ctx.LogFile, kOtherRun);
  second.send.Pass();
  Append(file, "PHONE=\"+420600111002\" TEXT=\"two\"\r\n");
  second.send.Pass();
  second.send.ClearAttributeBlock();
  second.send.Pass();
  EXPECT_EQ(second.list.GetCount(), 0);
  EXPECT_EQ(Read(file), Line(Working(1), "+420600111001", "\"one\"", "") + "PHONE=\"+420600111002\" TEXT=\"two\"\r\n");
  EXPECT_EQ(CountOf(Log(), ": The send file " + name + " is served by another gateway"), 1) << Log();
  first->send.Pass();
  EXPECT_EQ(first->send.PendingCount(), 2);
  EXPECT_EQ(Read(file), Line(Working(1), "+420600111001", "\"one\"", "") +
                            Line(Working(2), "+420600111002", "\"two\"", ""));

  // The first one ends (and takes the older versions' lock file along): the second
  // takes the file over, and sends the lines of the run that ended again.
  first.reset();
  EXPECT_FALSE(fs::exists(file + ".lock"));
  second.send.Pass();
  EXPECT_EQ(second.send.PendingCount(), 2);
  EXPECT_EQ(second.list.GetCount(), 2);
  EXPECT_EQ(CountOf(Log(), ": The send file " + name + " is free: this gateway serves it now"), 1) << Log();
}

INSTANTIATE_TEST_SUITE_P(Names, SendFileOwnerTest,
                         ::testing::Values(SecondName::LockFileDeleted, SecondName::LinkToTheFile,
                                           SecondName::LinkToItsFolder, SecondName::HardLink),
                         [](const ::testing::TestParamInfo<SecondName>& I) {
                           return std::string(kSecondNames[static_cast<int>(I.param)]);
                         });

// A user or a producer makes the send file anew (an editor saving it under a new name
// and renaming it over the old; deleting it and writing it again): the gateway that
// served the old file serves the new one, and a gateway waiting for its turn still
// waits, though the new file was never claimed when it looked.
TEST_F(SendFileTest, TheGatewayThatServesTheFileServesTheFileMadeAnew) {
  namespace fs = std::filesystem;
  const std::string file = send.FileName;
  Write(file, "PHONE=\"+420600111001\" TEXT=\"one\"\r\n");
  auto first = std::make_unique<Gateway>(file, ctx.LogFile, kRun);
  first->send.Pass();
  Gateway second(file, ctx.LogFile, kOtherRun);
  second.send.Pass();

  const std::string saved = Read(file) + "PHONE=\"+420600111002\" TEXT=\"two\"\r\n";
  Write(file + ".new", saved);
  fs::rename(file + ".new", file);
  second.send.Pass();
  EXPECT_EQ(second.list.GetCount(), 0);
  EXPECT_EQ(Read(file), saved);
  first->send.Pass();
  EXPECT_EQ(first->send.PendingCount(), 2);
  const std::string both =
      Line(Working(1), "+420600111001", "\"one\"", "") + Line(Working(2), "+420600111002", "\"two\"", "");
  EXPECT_EQ(Read(file), both);

  // Gone for a while, then written again.
  fs::remove(file);
  first->send.Pass();
  second.send.Pass();
  Write(file, both + "PHONE=\"+420600111003\" TEXT=\"three\"\r\n");
  second.send.Pass();
  EXPECT_EQ(second.list.GetCount(), 0);
  first->send.Pass();
  EXPECT_EQ(first->send.PendingCount(), 3);
  EXPECT_EQ(Read(file), both + Line(Working(3), "+420600111003", "\"three\"", ""));
  EXPECT_EQ(CountOf(Log(), "is served by another gateway"), 1) << Log();

  first.reset();
  second.send.Pass();
  EXPECT_EQ(second.send.PendingCount(), 3);
}

// A gateway of an older version locked only the lock file beside the send file: while
// one holds it, the send file is left to it.
TEST_F(SendFileTest, AGatewayOfAnOlderVersionKeepsTheFileItLocked) {
  Write(send.FileName, "PHONE=\"+420600111001\" TEXT=\"one\"\r\n");
  os::File older;
  ASSERT_TRUE(older.Open(TSendFile::LockPath(send.FileName), os::FileAccess::Read, os::FileShare::None,
                         os::FileDisposition::OpenAlways));
  send.Pass();
  send.Pass();
  EXPECT_EQ(send.PendingCount(), 0);
  EXPECT_EQ(CountOf(Log(), "is served by another gateway"), 1) << Log();
  older.Close();
  send.Pass();
  EXPECT_EQ(send.PendingCount(), 1);
  // And one started now finds the file served.
  EXPECT_FALSE(older.Open(TSendFile::LockPath(send.FileName), os::FileAccess::Read, os::FileShare::None,
                          os::FileDisposition::OpenAlways));
  EXPECT_EQ(older.Error(), os::FileError::SharingViolation);
}

}  // namespace
