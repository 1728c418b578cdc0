#include "app/received_file.h"

#include <algorithm>
#include <regex>

#include "files_fixture.h"
#include "platform/os/file.h"
#include "sms/gsm_alphabet.h"
#include "sim/file_follower.h"

namespace {

using ReceivedFileTest = FilesTest;

// The lines of the received file that hold something, parsed (the lines of joined parts
// stay behind as blanks, which every reader passes over).
std::vector<TFileLine> Lines(const std::string& Bytes) {
  TStringList l;
  l.SetText(Bytes);
  std::vector<TFileLine> out;
  for (int i = 0; i < l.Count(); ++i) {
    if (l[i].find_first_not_of(' ') == std::string::npos && !l[i].empty()) continue;
    out.emplace_back();
    ParseFileLine(l[i], out.back());
  }
  return out;
}

TEST_F(ReceivedFileTest, ASingleMessageIsOnDiskBeforeItLeavesTheModem) {
  std::string fileWhenDeleted;
  onChange = [&](int, VZelSMSRecord* r) {
    if (r->GetState() == SMS_DELETING && fileWhenDeleted.empty()) fileWhenDeleted = Read(recv.FileName);
  };
  VZelSMSRecord* r = Incoming("ME", 4, Deliver("+420600111222", "Hi \"there\"\r\nbye\t!", 0)[0]);
  EXPECT_TRUE(recv.Dirty());
  recv.Pass();
  const std::string file = Read(recv.FileName);
  auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].State, "NEW");
  EXPECT_EQ(lines[0].Phone, "+420600111222");
  EXPECT_EQ(lines[0].Text, "Hi \"there\"\r\nbye!");  // the tab is not written
  EXPECT_TRUE(std::regex_match(lines[0].Time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << lines[0].Time;
  const std::string head = "STATE=\"NEW\" PHONE=\"+420600111222\" TEXT=\"Hi \"\"there\"\"\"#13#10\"bye!\" TIME=\"";
  EXPECT_EQ(file.substr(0, head.size()), head);
  EXPECT_EQ(r->GetState(), SMS_DELETING);
  EXPECT_EQ(fileWhenDeleted, file);
  EXPECT_EQ(ctx.ReceivedCount, 1);
  EXPECT_NE(Log().find(": Message received A: PHONE=\"+420600111222\" TEXT=\"Hi \"there\"\\r\\nbye\t!\"\r\n"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(recv.Dirty());
  EXPECT_EQ(recv.PartCount(), 0);
  // Other lines stay as they are, empty ones too.
  Append(recv.FileName, "\r\nSTATE=\"READ\" X=1\r\n");
  Incoming("ME", 5, Deliver("+1", "second", 0)[0]);
  recv.Pass();
  EXPECT_EQ(Read(recv.FileName).substr(0, file.size() + 20), file + "\r\nSTATE=\"READ\" X=1\r\n");
}

TEST_F(ReceivedFileTest, PartsArrivingThreeOneTwoWaitAsPartialLinesThenJoin) {
  const std::string text = std::string(153, 'a') + std::string(153, 'b') + std::string(50, 'c');
  auto parts = Deliver("+420600111222", text, 77);
  ASSERT_EQ(parts.size(), 3u);
  Write(recv.FileName, "STATE=\"NEW\" PHONE=\"9\" TEXT=\"older\" TIME=\"\"\r\n");

  VZelSMSRecord* third = Incoming("ME", 1, parts[2]);
  recv.Pass();
  EXPECT_EQ(third->GetState(), SMS_DELETING);
  VZelSMSRecord* first = Incoming("ME", 2, parts[0]);
  recv.Pass();
  auto lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].State, "PARTIAL-77-3-3");
  EXPECT_EQ(lines[2].State, "PARTIAL-77-3-1");
  EXPECT_EQ(lines[2].Text, std::string(153, 'a'));
  EXPECT_EQ(ctx.ReceivedCount, 0);
  EXPECT_EQ(first->GetState(), SMS_DELETING);

  // The same part again (the modem lists it once more) gets no second line.
  VZelSMSRecord* again = Incoming("SM", 9, parts[0]);
  recv.Pass();
  EXPECT_EQ(Lines(Read(recv.FileName)).size(), 3u);
  EXPECT_EQ(again->GetState(), SMS_DELETING);

  Incoming("ME", 3, parts[1]);
  recv.Pass();
  lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Text, "older");
  EXPECT_EQ(lines[1].State, "NEW");
  EXPECT_EQ(lines[1].Text, text);
  EXPECT_EQ(ctx.ReceivedCount, 1);
  EXPECT_NE(Log().find(": Message received B: PHONE=\"+420600111222\""), std::string::npos);
  EXPECT_EQ(recv.PartCount(), 0);
}

TEST_F(ReceivedFileTest, PartsOfTwoSendersWithOneReferenceAreNeverMixed) {
  const std::string ta = std::string(160, 'a') + "A";
  const std::string tb = std::string(160, 'b') + "B";
  auto a = Deliver("+111", ta, 5);
  auto b = Deliver("+222", tb, 5);
  Incoming("ME", 1, a[0]);
  Incoming("ME", 2, b[1]);
  Incoming("ME", 3, b[0]);
  recv.Pass();
  auto lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].State, "NEW");
  EXPECT_EQ(lines[0].Phone, "+222");
  EXPECT_EQ(lines[0].Text, tb);
  EXPECT_EQ(lines[1].State, "PARTIAL-5-2-1");
  EXPECT_EQ(lines[1].Phone, "+111");
  Incoming("ME", 4, a[1]);
  recv.Pass();
  lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Text, ta);
  EXPECT_EQ(lines[1].Phone, "+111");
}

// A part numbered 0 or above its count can never be joined: it is written at once as
// a message of its own, with a line in the log, and never held as PARTIAL. Such a
// PARTIAL line in the file is not taken for a part either.
TEST_F(ReceivedFileTest, APartThatCanNeverBeJoinedIsAMessageOfItsOwn) {
  const std::string first(153, 'a'), second(20, 'b');
  auto parts = Deliver("+420600111222", first + second, 10);
  ASSERT_EQ(parts.size(), 2u);
  // The concatenation element (00 03 ref total seq) numbered otherwise.
  auto numbered = [](sim::Bytes Tpdu, int Seq) {
    const sim::Bytes element{0x00, 0x03, 10, 2};
    auto at = std::search(Tpdu.begin(), Tpdu.end(), element.begin(), element.end());
    EXPECT_NE(at, Tpdu.end());
    if (at != Tpdu.end()) at[4] = static_cast<std::uint8_t>(Seq);
    return Tpdu;
  };
  Append(recv.FileName, "STATE=\"PARTIAL-10-2-3\" PHONE=\"+420600111222\" TEXT=\"old\" TIME=\"\"\r\n");
  Incoming("ME", 1, numbered(parts[0], 0));
  Incoming("ME", 2, numbered(parts[1], 3));
  recv.Pass();
  auto lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].State, "NEW");
  EXPECT_EQ(lines[2].State, "NEW");
  EXPECT_EQ(lines[1].Text + lines[2].Text, first + second);
  EXPECT_EQ(recv.PartCount(), 0);
  EXPECT_EQ(ctx.ReceivedCount, 2);
  for (const char* part : {"Part 0 of 2", "Part 3 of 2"})
    EXPECT_NE(Log().find(": " + std::string(part) +
                         " (reference 10) cannot be joined to others: written as a message of its own: PHONE=\"+420600111222\""),
              std::string::npos)
        << Log();
}

TEST_F(ReceivedFileTest, SixteenBitReferencesDifferingInTheUpperOctetStayApart) {
  const std::string t1 = std::string(160, 'x') + "1", t2 = std::string(160, 'y') + "2";
  auto m1 = Deliver("+1", t1, 0x0105, true);
  auto m2 = Deliver("+1", t2, 0x0205, true);
  Incoming("ME", 1, m1[0]);
  Incoming("ME", 2, m2[1]);
  recv.Pass();
  auto lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 2u);
  // Waiting parts are written from the last of the sorted parts to the first.
  EXPECT_EQ(lines[0].State, "PARTIAL-517-2-2");
  EXPECT_EQ(lines[1].State, "PARTIAL-261-2-1");
}

TEST_F(ReceivedFileTest, PartialLinesOfAnEarlierRunAreCompletedWhenAPartArrives) {
  const std::string text = std::string(153, 'p') + "q\"r and more";
  auto parts = Deliver("+420", text, 9);
  ASSERT_EQ(parts.size(), 2u);
  {
    // The earlier run heard of the second part and wrote it down; this run did not.
    list.RemoveChangeListener(&listener);
    TReceivedFile earlier(list, ctx);
    earlier.FileName = recv.FileName;
    TSMSListChangeMethod earlierListener = [&](VZelSMSList*, int Kind, VZelSMSRecord* R) { earlier.ChangedSMS(Kind, R); };
    list.AddChangeListener(&earlierListener);
    Incoming("ME", 1, parts[1]);
    earlier.Pass();
    list.RemoveChangeListener(&earlierListener);
    list.AddChangeListener(&listener);
  }
  // Its PARTIAL line stands there twice (an edit from outside): every copy goes.
  const std::string partial = Read(recv.FileName);
  Write(recv.FileName, partial + "STATE=\"PARTIAL-x-2-1\" PHONE=\"1\"\r\nSTATE=\"PARTIAL-3-0-1\"\r\n" + partial);
  EXPECT_EQ(recv.PartCount(), 0);
  Incoming("ME", 2, parts[0]);
  recv.Pass();
  auto lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].State, "PARTIAL-x-2-1");  // malformed ones stay
  EXPECT_EQ(lines[1].State, "PARTIAL-3-0-1");
  EXPECT_EQ(lines[2].State, "NEW");
  EXPECT_EQ(lines[2].Text, text);
}

TEST_F(ReceivedFileTest, Ucs2TextsReachTheFileWithCharactersTheCodePageLacks) {
  ctx.CodePage = 1250;
  sim::DeliverParams msg;
  msg.sender = "+79001234567";
  msg.text = "\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F44B";
  msg.alphabet = sim::Alphabet::Ucs2;
  msg.timestamp = 1700000000;
  Incoming("ME", 1, sim::EncodeDeliver(msg, 0)[0]);
  // A long one whose second part waits in a PARTIAL line until the first arrives.
  msg.text = "\u0416" + std::string(100, 'x') + "\u0436";
  auto parts = sim::EncodeDeliver(msg, 12);
  ASSERT_EQ(parts.size(), 2u);
  Incoming("ME", 2, parts[1]);
  recv.Pass();
  auto lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Text, "\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F44B");
  EXPECT_EQ(lines[1].State, "PARTIAL-12-2-2");
  Incoming("ME", 3, parts[0]);
  recv.Pass();
  lines = Lines(Read(recv.FileName));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].State, "NEW");
  EXPECT_EQ(lines[1].Text, msg.text);
  EXPECT_NE(Log().find("TEXT=\"" + msg.text + "\""), std::string::npos);
}

// Characters a phone sends with the GSM escape reach the file as they were written, in
// the language's code page whichever it is (both have the euro sign).
TEST_F(ReceivedFileTest, CharactersOfTheExtensionTableReachTheFileAsWritten) {
  const std::vector<std::string> texts = {"Price 5\u20AC", "a[1]", "~^|\\{}"};
  struct Restore {
    ~Restore() { SetSmsAnsiCodePage(1250); }
  } restore;
  for (unsigned codePage : {1250u, 1252u}) {
    ctx.CodePage = codePage;
    SetSmsAnsiCodePage(codePage);
    Write(recv.FileName, "");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      sim::DeliverParams msg;
      msg.text = texts[i];
      msg.alphabet = sim::Alphabet::Gsm7;
      msg.timestamp = 1700000000;
      Incoming("ME", static_cast<int>(codePage * 10 + i), sim::EncodeDeliver(msg, 0)[0]);
    }
    recv.Pass();
    const auto lines = Lines(Read(recv.FileName));
    ASSERT_EQ(lines.size(), texts.size()) << codePage;
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(lines[i].Text, texts[i]) << codePage;
  }
}

// A received file an editor began with a byte-order mark: the mark is no part of the
// first line (a PARTIAL line there is joined as any other), and it stays where it is.
TEST_F(ReceivedFileTest, AByteOrderMarkAtTheStartOfTheFileIsSkippedAndKept) {
  const std::string bom = "\xEF\xBB\xBF";
  sim::DeliverParams msg;
  msg.text = std::string(100, 'a') + std::string(100, 'b');
  msg.timestamp = 1700000000;
  const auto parts = sim::EncodeDeliver(msg, 7);
  ASSERT_EQ(parts.size(), 2u);
  // The second part, as an earlier run left it.
  Write(recv.FileName, bom + "STATE=\"PARTIAL-7-2-2\" PHONE=\"+420600111222\" TEXT=\"" + msg.text.substr(153) +
                           "\" TIME=\"\"\r\n");
  Incoming("ME", 2, parts[0]);
  recv.Pass();
  std::string file = Read(recv.FileName);
  EXPECT_EQ(file.substr(0, 3), bom);
  auto lines = Lines(file.substr(3));
  ASSERT_EQ(lines.size(), 1u) << file;
  EXPECT_EQ(lines[0].State, "NEW");
  EXPECT_EQ(lines[0].Text, msg.text);
  // So is a mark before a line further on (a file of lines appended with its mark): the
  // line is read, and blanked with it when its message is joined.
  Write(recv.FileName, "STATE=\"NEW\" PHONE=\"9\" TEXT=\"older\" TIME=\"\"\r\n" + bom +
                           "STATE=\"PARTIAL-7-2-2\" PHONE=\"+420600111222\" TEXT=\"" + msg.text.substr(153) +
                           "\" TIME=\"\"\r\n");
  Incoming("ME", 4, parts[0]);
  recv.Pass();
  file = Read(recv.FileName);
  lines = Lines(file);
  ASSERT_EQ(lines.size(), 2u) << file;
  EXPECT_EQ(lines[1].State, "NEW");
  EXPECT_EQ(lines[1].Text, msg.text);
  EXPECT_EQ(file.find(bom), std::string::npos) << file;
  // A file that holds the mark alone gets its first line right after it.
  Write(recv.FileName, bom);
  Incoming("ME", 3, Deliver("+420600111222", "hello", 0)[0]);
  recv.Pass();
  file = Read(recv.FileName);
  EXPECT_EQ(file.substr(0, 3 + 12), bom + "STATE=\"NEW\" ") << file;
}

// A consumer follows the file (tail -F) while single messages and parts of long ones
// arrive in every order: what it has read never changes but for PARTIAL lines turned to
// blanks, every message lands whole after everything before it, and the file never
// shrinks.
TEST_F(ReceivedFileTest, WhatAFollowerHasReadNeverMoves) {
  Write(recv.FileName, "STATE=\"NEW\" PHONE=\"9\" TEXT=\"older\" TIME=\"\"\r\nX=1");  // its last line unended
  const std::string a = std::string(160, 'a') + "A", b = std::string(306, 'b') + "B";
  const auto pa = Deliver("+111", a, 7), pb = Deliver("+222", b, 8);
  ASSERT_EQ(pa.size(), 2u);
  ASSERT_EQ(pb.size(), 3u);
  int index = 0;
  std::string before = Read(recv.FileName);
  auto arrive = [&](std::vector<sim::Bytes> tpdus) {
    for (const auto& t : tpdus) Incoming("ME", ++index, t);
    recv.Pass();
    const std::string after = Read(recv.FileName);
    EXPECT_EQ(sim::MovedUnderReader(before, after), "");
    before = after;
  };
  arrive({pb[2], Deliver("+333", "one", 0)[0]});
  arrive({pa[1]});
  arrive({pb[0], Deliver("+333", "two", 0)[0]});
  arrive({pa[0]});  // the first message is complete: its PARTIAL line goes blank
  arrive({pb[1]});  // and the second one
  const std::string file = Read(recv.FileName);
  // The unended line got its end before the first line that came after it.
  EXPECT_NE(file.find("\r\nX=1\r\nSTATE=\"NEW\" PHONE=\"+333\" TEXT=\"one\""), std::string::npos) << file;
  std::vector<std::string> texts;
  for (const auto& l : Lines(file)) texts.push_back(l.State == "NEW" ? l.Text : l.State);
  EXPECT_EQ(texts, (std::vector<std::string>{"older", "", "one", "two", a, b}));
  EXPECT_EQ(ctx.ReceivedCount, 4);
}

TEST_F(ReceivedFileTest, AFailedWriteKeepsEverythingPending) {
  VZelSMSRecord* r = Incoming("ME", 1, Deliver("+1", "kept", 0)[0]);
  const std::string good = recv.FileName;
  recv.FileName = dir / std::string(250, 'r');  // its temporary file cannot be made
  recv.Pass();
  EXPECT_EQ(r->GetState(), SMSSIMRECVUNREAD);
  EXPECT_EQ(ctx.ReceivedCount, 0);
  EXPECT_TRUE(recv.Dirty());
  EXPECT_EQ(Log().find("Message received"), std::string::npos);
  recv.FileName = good;
  recv.Pass();
  EXPECT_EQ(r->GetState(), SMS_DELETING);
  EXPECT_EQ(ctx.ReceivedCount, 1);
}

// A stop between writing a message and its deletion from the modem: the next run finds
// the very same message listed again and deletes it without a second line; another
// message in the same place is a new one. Once the deletion is seen, nothing is kept.
TEST_F(ReceivedFileTest, AMessageWrittenBeforeAStopIsNotWrittenAgainAfterIt) {
  const sim::Bytes pdu = Deliver("+420600111222", "before the stop", 0)[0];
  VZelSMSRecord* first = Incoming("SM", 3, pdu);
  recv.Pass();
  ASSERT_EQ(first->GetState(), SMS_DELETING);
  ASSERT_TRUE(os::FileExists(TReceivedFile::TakenPath(recv.FileName)));

  // The next run: a gateway of its own over the same files, the modem's store listed.
  TReceivedFile next{list, ctx};
  next.FileName = recv.FileName;
  list.RemoveChangeListener(&listener);
  TSMSListChangeMethod nextListener = [&](VZelSMSList*, int Kind, VZelSMSRecord* Record) {
    next.ChangedSMS(Kind, Record);
  };
  list.AddChangeListener(&nextListener);
  list.RemoveRecord(first);
  VZelSMSRecord* again = Incoming("SM", 3, pdu);
  VZelSMSRecord* other = Incoming("SM", 4, pdu);  // the same PDU elsewhere: another message
  next.Pass();
  EXPECT_EQ(again->GetState(), SMS_DELETING);
  EXPECT_EQ(other->GetState(), SMS_DELETING);
  EXPECT_EQ(Lines(Read(recv.FileName)).size(), 2u);
  EXPECT_EQ(ctx.ReceivedCount, 2);

  // Both deletions seen: the side file goes.
  list.RemoveRecord(again);
  list.RemoveRecord(other);
  next.Pass();
  EXPECT_FALSE(os::FileExists(TReceivedFile::TakenPath(recv.FileName)));
  list.RemoveChangeListener(&nextListener);
  list.AddChangeListener(&listener);
}

// The received file named anew: the messages on disk that wait for their deletion go to
// the new name's side file, with what it held, so a restart does not write them again.
TEST_F(ReceivedFileTest, MessagesWaitingForTheirDeletionFollowTheFileNamedAnew) {
  const std::string old = recv.FileName, moved = dir / "in.xml";
  Write(TReceivedFile::TakenPath(moved), "ME,9,00AB\r\n");
  VZelSMSRecord* first = Incoming("SM", 3, Deliver("+420600111222", "before the rename", 0)[0]);
  recv.Pass();
  ASSERT_EQ(first->GetState(), SMS_DELETING);
  const std::string taken = Read(TReceivedFile::TakenPath(old));
  ASSERT_FALSE(taken.empty());
  recv.SetFileName(moved);
  EXPECT_FALSE(os::FileExists(TReceivedFile::TakenPath(old)));
  EXPECT_EQ(Read(TReceivedFile::TakenPath(moved)), "ME,9,00AB\r\n" + taken);
}

TEST_F(ReceivedFileTest, AnUnreadableRecordIsLoggedAndDeleted) {
  ctx.LogOn = false;  // logged all the same
  VZelSMSRecord* r = Incoming("ME", 6, "0004FF");
  EXPECT_EQ(r->GetState(), SMS_DELETING);
  EXPECT_NE(Log().find(": Deleting invalid message[ME,6]; pdu=0004FF"), std::string::npos);
  ASSERT_FALSE(terminal.empty());
  EXPECT_EQ(terminal.back(), std::make_pair(7, std::string("Deleting invalid message.")));
}

TEST(RecvPartOrder, KeyOrderAndLineOrder) {
  TRecvPart a, b;
  a.ref = 1, a.total = 2, a.seq = 2, a.phone = "+1";
  b = a;
  EXPECT_TRUE(CompareRecvPartKey(&a, &b));  // equal keys are in order
  b.seq = 1;
  EXPECT_FALSE(CompareRecvPartKey(&a, &b));
  b.phone = "+2";
  EXPECT_TRUE(CompareRecvPartKey(&a, &b));  // the sender before the sequence
  a.done = true, a.line = 4;
  b.done = false;
  EXPECT_FALSE(CompareRecvPartLine(&a, &b));
  EXPECT_TRUE(CompareRecvPartLine(&b, &a));
  b.done = true, b.line = 4;
  EXPECT_TRUE(CompareRecvPartLine(&a, &b));
}

}  // namespace
