// The PDU-prompt switcher alone: the command and answer streams a device produces,
// with and without echo, with unsolicited lines in between, and every way the
// exchange can end without a prompt.
#include <gtest/gtest.h>

#include <string>

#include "modem/modem.h"
#include "modem/pdu_switcher.h"
#include "modem/records.h"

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
};

class OnPduChannel : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(OnPduChannel, LeavesOnlyAtTheEnd) {
  const LeaveCase& c = GetParam();
  Switch s;
  s.Sent("AT+CMGS=23\r");
  s.Recv("\r\n> ");
  ASSERT_EQ(s.Mode(), 2);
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
                      LeaveCase{"RegistrationStays", "", "\r\n+CREG: 1\r\n", 2}),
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

}  // namespace
