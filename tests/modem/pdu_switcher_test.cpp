// The PDU-prompt switcher: the command and answer streams a device produces, with
// and without echo, with unsolicited lines in between, and every way the exchange
// can end without a prompt; then, through the modem's distributors, where the text
// around each change of mode goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/modem.h"
#include "modem/pdu_switcher.h"
#include "modem/records.h"
#include "modem_rig.h"

namespace {

struct Switch {
  Switch() { record.SetActual(0); }
  void Sent(const std::string& s) {
    for (char c : s) sw.SentChar(record, c, now);
  }
  void Recv(const std::string& s) {
    for (char c : s) sw.RecvChar(record, c, now);
  }
  int Mode() const { return record.GetActual(); }
  VZelDECTModemPerif_RecordDataMode record;
  VZelModemModeSwitcher_ATCMXS sw{nullptr};
  VZelDECTModemTimeouts timeouts;
  std::uint32_t now = 1000;
};

struct PromptCase {
  const char* name;
  std::string sent;
  std::string received;
  int mode;   // data mode afterwards
  int state;  // switcher state afterwards
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptTable : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptTable, ModeAndState) {
  const PromptCase& c = GetParam();
  Switch s;
  s.Sent(c.sent);
  s.Recv(c.received);
  EXPECT_EQ(s.Mode(), c.mode);
  EXPECT_EQ(s.sw.ExprPointer(), c.state);
  // Nothing waits for a prompt any more: the engine is free to go on.
  if (c.state != 10 && c.state != 22) {
    EXPECT_TRUE(s.sw.CanLeave());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PromptTable,
    ::testing::Values(
        PromptCase{"EchoThenPrompt", "AT+CMGS=23\r", "AT+CMGS=23\r\r\n> ", 2, 24},
        PromptCase{"BarePrompt", "AT+CMGS=23\r", "> ", 2, 24},
        PromptCase{"PromptAfterLineEnd", "AT+CMGS=23\r", "\r\n> ", 2, 24},
        PromptCase{"WriteCommand", "AT+CMGW=40\r", "\r\n> ", 2, 24},
        PromptCase{"JoinedAfterAnother", "AT+CMGF=0;+CMGS=23\r", "\r\n> ", 2, 24},
        PromptCase{"LowerCase", "at+cmgs=23\r", "at+cmgs=23\r\r\n> ", 2, 24},
        PromptCase{"UnsolicitedBeforePrompt", "AT+CMGS=23\r", "\r\n+CMTI: \"SM\",3\r\n\r\n> ", 2, 24},
        PromptCase{"StatusReportBeforePrompt", "AT+CMGS=23\r",
                   "AT+CMGS=23\r\r\n+CDS: 25\r\n0006D60B911326880736F4\r\n\r\n> ", 2, 24},
        PromptCase{"RegistrationBeforePrompt", "AT+CMGS=23\r", "\r\n+CREG: 1\r\n> ", 2, 24},
        PromptCase{"WaitingWithoutAnswer", "AT+CMGS=23\r", "", 0, 10},
        PromptCase{"EchoOnlySoFar", "AT+CMGS=23\r", "AT+CMGS=23\r\r\n", 0, 22},
        // An answer in place of the prompt ends the exchange on the command lines.
        PromptCase{"CmsErrorInstead", "AT+CMGS=23\r", "\r\n+CMS ERROR: 304\r\n", 0, 0},
        PromptCase{"CmsErrorAfterEcho", "AT+CMGS=23\r", "AT+CMGS=23\r\r\n+CMS ERROR: 304\r\n", 0, 0},
        PromptCase{"CmeErrorInstead", "AT+CMGS=23\r", "\r\n+CME ERROR: 10\r\n", 0, 0},
        PromptCase{"PlainErrorInstead", "AT+CMGS=23\r", "\r\nERROR\r\n", 0, 0},
        PromptCase{"PlainErrorAfterEcho", "AT+CMGS=23\r", "AT+CMGS=23\r\r\nERROR\r\n", 0, 0},
        PromptCase{"SendFromStoreAnswer", "AT+CMSS=5\r", "\r\n+CMSS: 12\r\n\r\nOK\r\n", 0, 0},
        // Other commands never wait for a prompt.
        PromptCase{"ReadCommand", "AT+CMGR=1\r", "\r\n> ", 0, 0},
        PromptCase{"ListCommand", "AT+CMGL=4\r", "> ", 0, 0}),
    [](const ::testing::TestParamInfo<PromptCase>& i) { return std::string(i.param.name); });

struct LeaveCase {
  const char* name;
  std::string sent;      // after the prompt
  std::string received;  // after the prompt
  int mode;
  std::string before = {};  // received after the prompt, before anything is sent
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class OnPduChannel : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(OnPduChannel, LeavesOnlyAtTheEnd) {
  const LeaveCase& c = GetParam();
  Switch s;
  s.Sent("AT+CMGS=23\r");
  s.Recv("\r\n> ");
  ASSERT_EQ(s.Mode(), 2);
  s.Recv(c.before);
  s.Sent(c.sent);
  s.Recv(c.received);
  EXPECT_EQ(s.Mode(), c.mode);
  if (c.mode == 0) {
    EXPECT_EQ(s.sw.ExprPointer(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnPduChannel,
    ::testing::Values(LeaveCase{"TypedCtrlZ", "0011000B\x1a", "", 0}, LeaveCase{"TypedEsc", "\x1b", "", 0},
                      LeaveCase{"EchoedCtrlZ", "", "0011\x1a", 0}, LeaveCase{"PduOnly", "0011000B91", "", 2},
                      LeaveCase{"SendAnswer", "", "\r\n+CMGS: 5\r\n", 0},
                      LeaveCase{"CmsError", "", "\r\n+CMS ERROR: 304\r\n", 0},
                      LeaveCase{"CmeErrorStays", "", "\r\n+CME ERROR: 304\r\n", 2},
                      LeaveCase{"UnsolicitedIndicationStays", "", "\r\n+CMTI: \"SM\",4\r\n", 2},
                      LeaveCase{"UnsolicitedReportStays", "", "\r\n+CDS: 25\r\n", 2},
                      LeaveCase{"RegistrationStays", "", "\r\n+CREG: 1\r\n", 2},
                      // The PDU goes while a report the device sent at the prompt is
                      // still arriving: its Ctrl-Z or ESC ends the exchange all the same.
                      LeaveCase{"CtrlZInsideAReport", "0011000B\x1a", "CDS: 25\r\n", 0, "\r\n+"},
                      LeaveCase{"EscInsideAReport", "\x1b", "S: 25\r\n", 0, "\r\n+CD"}),
    [](const ::testing::TestParamInfo<LeaveCase>& i) { return std::string(i.param.name); });

TEST(PduSwitcher, NoPromptWithinTwoSecondsReturnsToStart) {
  Switch s;
  s.Sent("AT+CMGS=23\r");
  EXPECT_FALSE(s.sw.CanLeave());
  s.sw.PollTimer(s.record, s.now + VZelModemModeSwitcher_ATCMXS::kPromptTimeoutMs, s.timeouts);
  EXPECT_FALSE(s.sw.CanLeave()) << "not yet: 2000 ms have not passed";
  s.Recv("AT+CMGS=23\r\r\n");
  EXPECT_EQ(s.sw.ExprPointer(), 22);
  s.sw.PollTimer(s.record, s.now + VZelModemModeSwitcher_ATCMXS::kPromptTimeoutMs + 1, s.timeouts);
  // The command lines were the mode all along: the switcher must not keep waiting.
  EXPECT_EQ(s.Mode(), 0);
  EXPECT_EQ(s.sw.ExprPointer(), 0);
  EXPECT_TRUE(s.sw.CanLeave());
  // A later prompt that nobody asked for is not taken.
  s.Recv("\r\n> ");
  EXPECT_EQ(s.Mode(), 0);
}

TEST(PduSwitcher, WatchesOnlyCommandLinesAndPduChannel) {
  Switch s;
  s.record.SetActual(1);  // data connection
  s.Sent("AT+CMGS=23\r");
  s.Recv("> ");
  EXPECT_EQ(s.Mode(), 1);
  EXPECT_EQ(s.sw.ExprPointer(), 0);
}

// With a modem, entering resets every switcher first and the switcher then stands
// on the PDU channel; leaving by the typed Ctrl-Z routes received text to the lines.
TEST(PduSwitcher, InTheModemRoutesThePduChannel) {
  VZelModem modem;
  VZelModemModeSwitcher_ATCMXS* sw = nullptr;
  for (int i = 0; i < modem.SwitcherCount() && sw == nullptr; ++i)
    sw = dynamic_cast<VZelModemModeSwitcher_ATCMXS*>(modem.Switcher(i));
  ASSERT_NE(sw, nullptr);
  modem.DataMode().SetActual(0);
  for (char c : std::string("AT+CMGS=23\r")) sw->SentChar(modem.DataMode(), c, 100);
  for (char c : std::string("\r\n> ")) sw->RecvChar(modem.DataMode(), c, 110);
  EXPECT_EQ(modem.DataMode().GetActual(), 2);
  EXPECT_EQ(sw->ExprPointer(), 24);
  EXPECT_TRUE(modem.DistrPDU()->GetDirectionEnabled(ComDirectionRecv));
  sw->SentChar(modem.DataMode(), '\x1a', 120);
  EXPECT_EQ(modem.DataMode().GetActual(), 0);
  EXPECT_TRUE(modem.DistrLines()->GetDirectionEnabled(ComDirectionRecv));
}

// Through the distributor tree: what the device says while the PDU channel is
// selected, or in the read that brings the prompt, reaches the command lines once
// the exchange is over; the prompt itself reaches nobody.
class PromptModem : public VZelModem {
 public:
  PromptModem() : VZelModem(nullptr, false) {
    AddSwitcher(std::make_unique<VZelModemModeSwitcher_ATCMXS>(DataModePerif()));
  }
};

struct RoutingCase {
  const char* name;
  std::vector<std::string> atPrompt;  // the device's reads after the send command
  std::string typed;                  // then typed by us ("" nothing)
  std::string after;                  // then read
  std::vector<std::string> lines;     // the other lines the peripherals get from the prompt on
  std::int32_t final;                 // the result code that ends the send command
};
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class PromptRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(PromptRouting, LinesAtThePromptReachThePeripherals) {
  const RoutingCase& c = GetParam();
  ModemRig rig;
  rig.Build<PromptModem>(1, 50, {{"+CMGS"}});
  rig.EnterCommandMode();
  RecPerif& rec = *rig.rec[0];
  rec.queue.push_back({"+CMGS=23", true, true});
  rig.Advance(40);
  ASSERT_EQ(rig.channel.TakeSent(), "AT+CMGS=23\r");
  rec.seen.clear();
  for (const std::string& read : c.atPrompt) rig.Recv(read);
  if (!c.typed.empty()) {
    std::uint32_t t = rig.Now();
    rig.top->SendComData(t, c.typed);
  }
  rig.Recv(c.after);
  rig.Advance(100);
  std::vector<std::string> lines;
  for (const auto& s : rec.seen) {
    std::string l = s.line;
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
    if (!l.empty()) lines.push_back(l);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(rig.modem->DataMode().GetActual(), 0);
  ASSERT_EQ(rec.finished.size(), 1u);
  EXPECT_EQ(rec.finished[0].first, "+CMGS");
  EXPECT_EQ(rec.finished[0].second, c.final);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PromptRouting,
    ::testing::Values(
        RoutingCase{"IndicationWhileThePromptStands",
                    {"\r\n> ", "\r\n+CMTI: \"SM\",3\r\n"},
                    "0011\x1a",
                    "\r\n+CMGS: 5\r\n\r\nOK\r\n",
                    {"+CMTI: \"SM\",3", "+CMGS: 5"},
                    0},
        RoutingCase{"PromptSplitAcrossReads",
                    {"\r\n>", " ", "\r\n+CDS: 25\r\n"},
                    "0011\x1a",
                    "\r\n+CMGS: 5\r\n\r\nOK\r\n",
                    {"+CDS: 25", "+CMGS: 5"},
                    0},
        RoutingCase{"LeftWithEscape",
                    {"\r\n> ", "\r\n+CMTI: \"SM\",3\r\n"},
                    "\x1b",
                    "\r\nOK\r\n",
                    {"+CMTI: \"SM\",3"},
                    0},
        // The device gave up waiting for the PDU: its answer and what came before
        // it are command lines.
        RoutingCase{"DeviceAnswersAtThePrompt",
                    {"\r\n> ", "\r\n+CDS: 25\r\n"},
                    "",
                    "\r\n+CMS ERROR: 304\r\n\r\n+CMTI: \"SM\",4\r\n",
                    {"+CDS: 25", "+CMTI: \"SM\",4"},
                    4}),
    [](const ::testing::TestParamInfo<RoutingCase>& i) { return std::string(i.param.name); });

// The same routing when the command lines are found again: the answer to the
// probe that found them is the switch itself and reaches nobody, while a line the
// device sent after it in the same read reaches the peripherals.
TEST(DataModeRouting, AnswerThatEndsTheSearchIsDroppedWhatFollowsIsKept) {
  ModemRig rig;
  rig.Build<PromptModem>(1);
  RecPerif& rec = *rig.rec[0];
  ASSERT_FALSE(rig.modem->DataMode().IsKnown());
  std::uint32_t t = rig.Now();
  rig.top->SendComData(t, "AT\r");
  rig.Recv("AT\r\r\nOK\r\n\r\n+CMTI: \"SM\",3\r\n");
  EXPECT_EQ(rig.modem->DataMode().GetActual(), 0);
  rig.Advance(40);
  std::vector<std::string> lines;
  for (const auto& seen : rec.seen) {
    EXPECT_NE(seen.code, 0) << "the probe's OK reached the peripherals";
    if (seen.line.find_first_not_of("\r\n") != std::string::npos) lines.push_back(seen.line);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"+CMTI: \"SM\",3\r\n"});
}

}  // namespace
