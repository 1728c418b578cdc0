// The AT command engine in virtual time: joining commands into lines, following sent
// lines, claiming, answers and their flags, hold-offs and the busy depth.
#include <gtest/gtest.h>

#include "modem/data_mode.h"
#include "modem/operation.h"
#include "modem/presence.h"
#include "modem_rig.h"
#include "sim_device_rig.h"

namespace {

using Cmd = RecPerif::Cmd;

// Each case builds one recording peripheral per entry in cmds and queues that entry on it; after
// the first poll the sent bytes must equal firstLine and exactly refused commands must still sit
// in the queues.
struct JoinCase {
  const char* name;
  // Line-length limit passed to Build; the cases show that 0 lets only one command into a line,
  // and 50 fits any of these joined lines.
  std::int32_t limit;
  std::vector<Cmd> cmds;  // one per recording peripheral, in poll order
  std::string firstLine;
  // Counted over all peripherals' queues together, so it does not say which peripheral's command
  // stayed behind.
  std::size_t refused;  // commands left queued after the first poll
};
// gtest prints a parameter through this overload, so failure messages show the case name and not
// the vector contents.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class CommandJoining : public ::testing::TestWithParam<JoinCase> {};

// The peripherals are offered their commands in poll order, so the order of cmds fixes the order
// of commands inside the joined line.
TEST_P(CommandJoining, FirstPollSendsTheJoinedLine) {
  const JoinCase& c = GetParam();
  ModemRig rig;
  rig.Build(static_cast<int>(c.cmds.size()), c.limit);
  // Command mode is entered before anything is queued; otherwise nothing would be sent at the
  // poll.
  rig.EnterCommandMode();
  for (std::size_t i = 0; i < c.cmds.size(); ++i) rig.rec[i]->queue.push_back(c.cmds[i]);
  // One 20 ms advance is the first poll; whatever it does not take stays queued and is counted
  // below.
  rig.Advance(20);
  EXPECT_EQ(rig.channel.TakeSent(), c.firstLine);
  std::size_t left = 0;
  for (auto* p : rig.rec) left += p->queue.size();
  EXPECT_EQ(left, c.refused);
}

// Length check for LengthLimit: "AT+CSQ;+CREG?;+CGMM\r" is 20 characters, exactly the limit, and
// ";+CIMI" would make 26, so "+CIMI" is refused. In ExclusiveLastClosesLine the flagged "+CMGS=23"
// goes out alone and "+CSQ" waits; in LastGoesLast the flagged command moves behind "+CSQ" even
// though it was polled first.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandJoining,
    ::testing::Values(
        JoinCase{"BasicThenExtended", 50, {{"H1"}, {"+CREG?"}, {"+CSQ"}}, "ATH1 +CREG?;+CSQ\r", 0},
        JoinCase{"LimitZeroOneCommand", 0, {{"H1"}, {"+CREG?"}, {"+CSQ"}}, "ATH1\r", 2},
        JoinCase{"ExclusiveExtended", 50, {{"+CPIN?", true}, {"+CSQ"}}, "AT+CPIN?;+CSQ\r", 0},
        JoinCase{"ExclusiveBasic", 50, {{"H1", true}, {"+CSQ"}}, "ATH1 +CSQ\r", 0},
        JoinCase{"ExclusiveLastClosesLine", 50, {{"+CMGS=23", true, true}, {"+CSQ"}}, "AT+CMGS=23\r", 1},
        JoinCase{"ExclusiveLastRefusedAfterOthers", 50, {{"+CSQ"}, {"D123;", true, true}}, "AT+CSQ\r", 1},
        JoinCase{"LastGoesLast", 50, {{"+CMGL=4", false, true}, {"+CSQ"}}, "AT+CSQ;+CMGL=4\r", 0},
        JoinCase{"SecondExclusiveRefused", 50, {{"+CGMM", true}, {"+CGMI", true}}, "AT+CGMM\r", 1},
        JoinCase{"LengthLimit", 20, {{"+CSQ"}, {"+CREG?"}, {"+CGMM"}, {"+CIMI"}}, "AT+CSQ;+CREG?;+CGMM\r", 1}),
    [](const ::testing::TestParamInfo<JoinCase>& i) { return std::string(i.param.name); });

// With limit 0, each poll sends exactly one command, in peripheral order, so three polls are
// needed to empty three queues.
TEST(CommandJoining, RefusedCommandsGoOutAtLaterPolls) {
  ModemRig rig;
  rig.Build(3, 0);
  rig.EnterCommandMode();
  rig.rec[0]->queue.push_back({"H1"});
  rig.rec[1]->queue.push_back({"+CREG?"});
  rig.rec[2]->queue.push_back({"+CSQ"});
  rig.Advance(20);
  rig.Advance(20);
  rig.Advance(20);
  // TakeSent returns everything sent since the last take, so the three lines come back
  // concatenated.
  EXPECT_EQ(rig.channel.TakeSent(), "ATH1\rAT+CREG?\rAT+CSQ\r");
}

// A line "+CSQ;+CREG?": the "+CREG: " line completes "+CSQ" and is offered again to
// the now claimed "+CREG?"; the OK completes "+CREG?".
TEST(Answers, JoinedLineHandsCompletedOver) {
  // Two peripherals, each set up to recognise the prefix given in the list, with limit 50 so both
  // commands share one line.
  ModemRig rig;
  rig.Build(2, 50, {{"+CSQ"}, {"+CREG?"}});
  rig.EnterCommandMode();
  RecPerif& csq = *rig.rec[0];
  RecPerif& creg = *rig.rec[1];
  // The CREG peripheral reports completed while it has no claim, which finishes the command in
  // flight ("+CSQ"), and reports handled once it owns "+CREG?".
  creg.onLine = [](RecPerif& self, const std::string& line, bool& completed, bool& handled) {
    if (line.rfind("+CREG: ", 0) != 0) return;
    if (self.current.empty()) completed = true;
    else handled = true;
  };
  csq.queue.push_back({"+CSQ"});
  creg.queue.push_back({"+CREG?"});
  rig.Advance(20);
  EXPECT_EQ(rig.channel.TakeSent(), "AT+CSQ;+CREG?\r");
  // Only the first command of a joined line is claimed at sending; the next one is claimed when
  // the previous completes.
  EXPECT_EQ(csq.claimed, std::vector<std::string>{"+CSQ"});
  EXPECT_TRUE(creg.claimed.empty());

  // The echoed line comes first; the assertions below show that it reaches no peripheral, and that
  // the "+CSQ: " answer arrives with "+CSQ" in flight.
  rig.Recv("AT+CSQ;+CREG?\r\r\n+CSQ: 20,99\r\n");
  ASSERT_FALSE(csq.seen.empty());
  EXPECT_EQ(csq.seen.back().line, "+CSQ: 20,99\r\n");
  EXPECT_EQ(csq.seen.back().inFlight, "+CSQ");
  EXPECT_TRUE(creg.claimed.empty());

  // This single line both completes "+CSQ" and moves the claim on to "+CREG?", so one received
  // line can end one command and start the next.
  rig.Recv("+CREG: 0,1\r\n");
  ASSERT_EQ(csq.finished.size(), 1u);
  EXPECT_EQ(csq.finished[0], std::make_pair(std::string("+CSQ"), 0));
  EXPECT_EQ(creg.claimed, std::vector<std::string>{"+CREG?"});
  // The "+CREG: " line reached the CREG peripheral twice: before and after its claim.
  ASSERT_GE(creg.seen.size(), 3u);
  EXPECT_EQ(creg.seen.back().line, "+CREG: 0,1\r\n");
  EXPECT_EQ(creg.seen.back().inFlight, "+CREG?");

  // The final OK ends the last joined command, after which nothing is claimed and Pending is
  // empty.
  rig.Recv("OK\r\n");
  ASSERT_EQ(creg.finished.size(), 1u);
  EXPECT_EQ(creg.finished[0], std::make_pair(std::string("+CREG?"), 0));
  EXPECT_FALSE(rig.modem->Claimed());
  EXPECT_EQ(rig.modem->Pending(), "");
}

// A single OK must end all three joined commands, not just the one in flight, each with code 0.
TEST(Answers, OneOkCompletesEveryJoinedCommand) {
  ModemRig rig;
  rig.Build(3, 50, {{"+CSQ"}, {"+CREG?"}, {"+CGMM"}});
  rig.EnterCommandMode();
  rig.rec[0]->queue.push_back({"+CSQ"});
  rig.rec[1]->queue.push_back({"+CREG?"});
  rig.rec[2]->queue.push_back({"+CGMM"});
  rig.Advance(20);
  rig.Recv("OK\r\n");
  for (auto* p : rig.rec) {
    ASSERT_EQ(p->finished.size(), 1u);
    EXPECT_EQ(p->finished[0].second, 0);
  }
  EXPECT_EQ(rig.modem->Pending(), "");
}

struct ErrorCase {
  const char* name;
  bool firstHandles;
  std::int32_t limitAfter;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorInJoinedLine : public ::testing::TestWithParam<ErrorCase> {};

// An ERROR to a joined line drops the commands not yet reached: the second peripheral never
// claims, Pending empties, and no hold-off code is left.
TEST_P(ErrorInJoinedLine, DropsTheRestAndGives_2) {
  ModemRig rig;
  rig.Build(2, 50, {{"+CSQ"}, {"+CREG?"}});
  rig.EnterCommandMode();
  const bool handles = GetParam().firstHandles;
  // When firstHandles is set, the first peripheral marks the ERROR line handled; the case table
  // shows that this keeps the effective limit at 50, while an unhandled error drops it to 0.
  rig.rec[0]->onLine = [handles](RecPerif& self, const std::string& line, bool&, bool& handled) {
    if (handles && line == "ERROR\r\n") handled = true;
  };
  rig.rec[0]->queue.push_back({"+CSQ"});
  rig.rec[1]->queue.push_back({"+CREG?"});
  rig.Advance(20);
  rig.Recv("ERROR\r\n");
  EXPECT_EQ(rig.modem->LastCode(), -2);
  EXPECT_EQ(rig.modem->WaitCode(), 0);
  EXPECT_EQ(rig.modem->Pending(), "");
  EXPECT_TRUE(rig.rec[1]->claimed.empty());
  // Every peripheral saw the ERROR line itself, with LastCode -2.
  for (auto* p : rig.rec) {
    ASSERT_FALSE(p->seen.empty());
    EXPECT_EQ(p->seen.back().line, "ERROR\r\n");
    EXPECT_EQ(p->seen.back().code, -2);
  }
  // EffectiveLimit is the working limit, which starts at the configured 50 and, as these tests
  // show, drops to 0 on an unhandled error in a joined line.
  EXPECT_EQ(rig.modem->Options().EffectiveLimit, GetParam().limitAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorInJoinedLine,
                         ::testing::Values(ErrorCase{"Unhandled", false, 0}, ErrorCase{"Handled", true, 50}),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// After the error drops the limit to 0, three successful single commands restore it to 50.
TEST(Answers, LimitComesBackAfterThreeOks) {
  ModemRig rig;
  rig.Build(2, 50, {{"+CSQ"}, {"+CREG?"}});
  rig.EnterCommandMode();
  rig.rec[0]->queue.push_back({"+CSQ"});
  rig.rec[1]->queue.push_back({"+CREG?"});
  rig.Advance(20);
  rig.Recv("ERROR\r\n");
  ASSERT_EQ(rig.modem->Options().EffectiveLimit, 0);
  for (int i = 0; i < 3; ++i) {
    rig.rec[0]->queue.push_back({"+CSQ"});
    rig.Advance(20);
    rig.Recv("OK\r\n");
    // 300 ms is longer than the 200 ms hold after an OK that MustWaitAfter checks, so each next
    // command can go out at its poll.
    rig.Advance(300);
  }
  EXPECT_EQ(rig.modem->Options().EffectiveLimit, 50);
}

TEST(Answers, UnsolicitedRingIsNotTheResultOfTheCommandInFlight) {
  ModemRig rig;
  rig.Build(1, 50, {{"+CMGS"}});
  rig.EnterCommandMode();
  RecPerif& sms = *rig.rec[0];
  // The two flags make "+CMGS=23" go out alone, so the peripheral owns the line while the RING
  // arrives.
  sms.queue.push_back({"+CMGS=23", true, true});
  rig.Advance(20);
  ASSERT_EQ(sms.current, "+CMGS");
  // RING carries result code 2 but is unsolicited: the peripheral sees it, yet keeps its claim and
  // its command stays in flight.
  rig.Recv("RING\r\n");
  EXPECT_EQ(sms.current, "+CMGS");
  EXPECT_TRUE(rig.modem->Claimed());
  ASSERT_FALSE(sms.seen.empty());
  EXPECT_EQ(sms.seen.back().line, "RING\r\n");
  EXPECT_EQ(sms.seen.back().code, 2);
  rig.Recv("+CMGS: 7\r\nOK\r\n");
  ASSERT_EQ(sms.finished.size(), 1u);
  EXPECT_EQ(sms.finished[0], std::make_pair(std::string("+CMGS"), 0));
}

// An echo with nothing claimed is read back into Pending as the command after "AT", and is not
// passed to any peripheral.
TEST(Answers, EchoRefillsPendingOnlyWhenNothingIsClaimed) {
  ModemRig rig;
  rig.Build(1);
  rig.EnterCommandMode();
  rig.Recv("AT+CSQ\r\r\n");
  EXPECT_EQ(rig.modem->Pending(), "+CSQ");
  EXPECT_TRUE(rig.rec[0]->seen.empty());
}

// A command typed elsewhere is seen only through its echo; the peripheral that recognises the
// following "+CSQ: " line claims it, and the later OK finishes it.
TEST(Answers, TerminalCommandEchoedIsClaimed) {
  ModemRig rig;
  rig.Build(1, 50, {{"+CSQ"}});
  rig.EnterCommandMode();
  rig.Recv("AT+CSQ\r\r\n+CSQ: 9,9\r\n");
  EXPECT_EQ(rig.rec[0]->claimed, std::vector<std::string>{"+CSQ"});
  rig.Recv("OK\r\n");
  ASSERT_EQ(rig.rec[0]->finished.size(), 1u);
}

// Run once with the error unhandled and once handled, each on a fresh rig, since hold-off state
// carries over between commands.
TEST(Answers, ErrorOnSingleCommandHandledHoldsOnlyAfterResponse) {
  for (bool handles : {false, true}) {
    ModemRig rig;
    rig.Build(1, 50, {{"+CSQ"}});
    rig.EnterCommandMode();
    rig.rec[0]->onLine = [handles](RecPerif& self, const std::string&, bool&, bool& handled) {
      if (handles && !self.current.empty()) handled = true;
    };
    rig.rec[0]->queue.push_back({"+CSQ"});
    rig.Advance(20);
    rig.Recv("ERROR\r\n");
    // Unlike the joined-line case, a single command's ERROR reaches the peripheral as an empty
    // line with code 4 rather than the ERROR text with -2.
    EXPECT_EQ(rig.rec[0]->seen.back().line, "");
    EXPECT_EQ(rig.rec[0]->seen.back().code, 4);
    EXPECT_EQ(rig.modem->WaitCode(), handles ? 0 : 4) << handles;
    // After 1000 ms an unhandled error must still hold sending, while a handled one must only have
    // held for the after-response time.
    rig.Advance(1000);
    EXPECT_EQ(rig.modem->MustWaitAny(rig.Now()), !handles) << handles;
  }
}

// ---------------------------------------------------------------- time-outs

TEST(AfterCommand, ReadsTheLineExtraTime) {
  // BareModem with one recording peripheral, whose onInspect hook can add time for a command and
  // cut it from the text being read.
  ModemRig rig;
  BareModem& m = rig.Build(1);
  rig.EnterCommandMode();
  ASSERT_EQ(m.Timeouts().StoredAfterCommand(), 500);
  // For a line starting "+COPS=?" the hook adds 60 s and removes the seven characters of that
  // command, so the engine reads nothing more of it.
  rig.rec[0]->onInspect = [](std::int32_t& extra, std::string& text) {
    if (text.rfind("+COPS=?", 0) == 0) {
      extra += 60000;
      text.erase(0, 7);
    }
  };
  // Expected figures: 514 is the stored 500 plus 14, twice the seven characters of "AT+CSQ\r"; the
  // joined 14-character line expects 28 plus 1000; and "AT+COPS=?\r", 10 characters, expects 60000
  // plus 20.
  m.SendLine(rig.Now(), "AT+CSQ\r");
  EXPECT_EQ(m.Timeouts().AfterCommand(), 514);
  m.SendLine(rig.Now(), "AT\r");
  EXPECT_EQ(m.Timeouts().AfterCommand(), 1000);
  m.SendLine(rig.Now(), "AT+COPS=?\r");
  EXPECT_EQ(m.Timeouts().AfterCommand(), 60020);
  m.SendLine(rig.Now(), "AT+CSQ;+CREG?\r");
  EXPECT_EQ(m.Timeouts().AfterCommand(), 28 + 1000);
}

TEST(AfterCommand, PlusPlusPlusInCommandModeReachesNoPeripheral) {
  ModemRig rig;
  BareModem& m = rig.Build(1);
  rig.EnterCommandMode();
  // "+++" sent in command mode must leave Pending empty and must not be stored as data on the
  // tree's record 1.
  m.SendLine(rig.Now(), "+++");
  EXPECT_EQ(m.Pending(), "");
  EXPECT_EQ(rig.top->Record(1).Data, "");  // cut as a unit of its own
}

struct HoldCase {
  const char* name;
  std::string line;
  std::uint32_t hold;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class MustWaitAfter : public ::testing::TestWithParam<HoldCase> {};

// The tick starts 30 s before the 32-bit wrap; the answer comes 0.1 s before it, so
// every hold-off runs across the wrap.
TEST_P(MustWaitAfter, HoldsUntilItsTimeHasPassed) {
  const HoldCase& c = GetParam();
  // The starting tick is set so that the 30 s count in the comment above ends just before the
  // 32-bit wrap; the ASSERT_GT below checks that the answer really arrives within 150 ticks of it.
  ModemRig rig(0xFFFFFFFFu - 30000u + 1u - 1'000'000u);
  rig.Build(1);
  // AfterError is raised to 5000 so that every error-type case holds for the 5000 ms in the table,
  // clearly longer than the 200 ms after an OK.
  rig.modem->Timeouts().AfterError = 5000;
  rig.EnterCommandMode();
  // Advances to just before the wrap, allowing for the after-response time and a further 140 ms,
  // so that the answer below arrives within the 150 ticks asserted next.
  rig.Advance(30000 - rig.modem->Timeouts().AfterResponse - 40 - 100);
  const std::uint32_t before = rig.Now();
  ASSERT_GT(before, 0xFFFFFFFFu - 150u);
  rig.Recv(c.line);
  const std::uint32_t at = rig.Now();
  EXPECT_TRUE(rig.modem->MustWaitAny(at));
  // 10 ms before the hold's end, sending is still held even though the tick has already wrapped
  // past zero.
  rig.Advance(c.hold - 10);
  EXPECT_TRUE(rig.modem->MustWaitAny(rig.Now()));
  rig.Advance(70);  // lets the presence test's pause end too
  // Checks that the sum of the advances really crossed zero, so that the last expectation tests a
  // hold-off computed across the wrap.
  EXPECT_LT(rig.Now(), 100000u);  // wrapped
  EXPECT_FALSE(rig.modem->MustWaitAny(rig.Now()));
}

INSTANTIATE_TEST_SUITE_P(Table, MustWaitAfter,
                         ::testing::Values(HoldCase{"Ok", "OK\r\n", 200}, HoldCase{"Error", "ERROR\r\n", 5000},
                                           HoldCase{"Busy", "BUSY\r\n", 5000},
                                           HoldCase{"SimBusy", "+CME ERROR: SIM busy\r\n", 5000},
                                           HoldCase{"CmsError", "+CMS ERROR: 500\r\n", 5000}),
                         [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.name); });

// Each row gives a line and its result code for the GSM modem and for the plain base class; -1
// means the line is not a result code.
TEST(ResultCodes, Table) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  // The base class recognises only OK, ERROR and WAIT here; every GSM-specific line gives -1 for
  // it.
  VZelDECTModem base;
  struct {
    const char* line;
    int gsm, plain;
  } rows[] = {{"OK\r\n", 0, 0},           {"CONNECT\r\n", 1, -1},       {"CONNECT 9600\r\n", 1, -1},
              {"RING\r\n", 2, -1},        {"NO CARRIER\r\n", 3, -1},    {"ERROR\r\n", 4, 4},
              {"+CME ERROR: 10\r\n", 4, -1}, {"+CMS ERROR: 500\r\n", 4, -1}, {"NO DIALTONE\r\n", 6, -1},
              {"BUSY\r\n", 7, -1},        {"DELAYED\r\n", 7, -1},       {"+CME ERROR: SIM BUSY\r\n", 7, -1},
              {"+CME ERROR: sim busy\r\n", 7, -1}, {"NO ANSWER\r\n", 8, -1}, {"WAIT\r\n", 9, 9},
              {"ok\r\n", -1, -1},         {"+CSQ: 1,2\r\n", -1, -1},    {"xCONNECT\r\n", -1, -1}};
  // The rows show that matching is case-sensitive for the code word ("ok" gives -1) but not for
  // "SIM busy" in a +CME line, and that a code must start the line ("xCONNECT" gives -1).
  for (const auto& r : rows) {
    EXPECT_EQ(m.ResultCode(r.line), r.gsm) << r.line;
    EXPECT_EQ(base.ResultCode(r.line), r.plain) << r.line;
  }
}

// ---------------------------------------------------------------- busy depth and records

TEST(Busy, EndBusyAtZeroStaysZeroAndRaisesIdle) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  EXPECT_EQ(m.BusyDepth(), 0);  // the presence test's construction took no level
  int idles = 0;
  m.OnIdle = [&](VZelDECTModem*, std::uint32_t) { ++idles; };
  // Ending at depth zero neither goes negative nor is ignored: the depth stays 0 and OnIdle still
  // fires once.
  m.EndBusy('X');
  EXPECT_EQ(m.BusyDepth(), 0);
  EXPECT_EQ(idles, 1);
  // Levels carry one-character tags kept in order; ending one removes its tag from wherever it
  // sits, and OnIdle fires only when the last level ends.
  m.BeginBusy('E');
  m.BeginBusy('S');
  EXPECT_EQ(m.BusyTags(), "ES");
  m.EndBusy('E');
  EXPECT_EQ(m.BusyTags(), "S");
  EXPECT_EQ(idles, 1);
  m.EndBusy('S');
  EXPECT_EQ(idles, 2);
}

TEST(Records, BooleanRecordEvents) {
  VZelRecordB r;
  std::vector<Tristate> events;
  r.OnChange = [&](VZelRecordB*, Tristate t) { events.push_back(t); };
  // SetActual returns true only when the value changes, so the repeat fires no event; a second
  // Forget on an already unknown record fires none either.
  EXPECT_TRUE(r.SetActual(true));
  EXPECT_FALSE(r.SetActual(true));
  r.Forget();
  r.Forget();
  EXPECT_EQ(events, (std::vector<Tristate>{TristateTrue, TristateUnkn}));
}

TEST(Records, IntegerRecordWantedValid) {
  VZelRecordI r;
  // Marking the wanted value valid gives 0; marking it invalid gives -100.
  r.SetWantedValid(true);
  EXPECT_EQ(r.WantedValue(), 0);
  r.SetWantedValid(false);
  EXPECT_EQ(r.WantedValue(), -100);
  int checks = 0;
  r.Check = [&](VZelRecordI*, std::int32_t& v) {
    ++checks;
    if (v > 5) v = 5;
  };
  // The Check hook may change the proposed value: 9 is clamped to 5. Setting 0 afterwards does not
  // call the hook, so the count stays at 1.
  r.SetWantedValue(9);
  EXPECT_EQ(r.WantedValue(), 5);
  r.SetWantedValue(0);
  EXPECT_EQ(checks, 1);
}

TEST(Records, DataModeBypass) {
  VZelDECTModemPerif_RecordDataMode r;
  std::vector<int> events;
  r.OnChange = [&](VZelRecordIRO*, std::int32_t v) { events.push_back(v); };
  r.SetActual(0);
  // While bypass is on, the record is known and reports 1 whatever is set; the 3 set meanwhile is
  // not kept, so leaving bypass shows the earlier 0 again.
  r.SetBypass(true);
  EXPECT_TRUE(r.IsKnown());
  EXPECT_EQ(r.GetActual(), 1);
  r.SetActual(3);
  EXPECT_EQ(r.GetActual(), 1);
  r.SetBypass(false);
  EXPECT_EQ(r.GetActual(), 0);
  // Events fire for the visible value only: 0 when set, 1 on entering bypass, 0 on leaving it, and
  // none for the 3 set under bypass.
  EXPECT_EQ(events, (std::vector<int>{0, 1, 0}));
}

TEST(Perif, TakeParamList) {
  struct {
    const char* in;
    const char* params;
    const char* rest;
  } rows[] = {{"1,\"abc\",(1-3);+CSQ", "1,\"abc\",(1-3)", ";+CSQ"},
              {"4 +CSQ", "4", " +CSQ"},
              {"\"a;b\",2", "\"a;b\",2", ""},
              {"", "", ""}};
  // TakeParamList moves the parameters, up to the first ';' or space outside quotes, from text
  // into params; the quoted ';' in "a;b" does not end them, and empty input leaves both empty.
  for (const auto& r : rows) {
    std::string text = r.in, params;
    TakeParamList(text, params);
    EXPECT_EQ(params, r.params) << r.in;
    EXPECT_EQ(text, r.rest) << r.in;
  }
}

TEST(Modem, AssignPairsPeripheralsByIndexAndRefusesOtherComponents) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  VZelDECTModem other;
  // The source modem gets a known presence and a handler, so the copy can be seen on m afterwards.
  other.Present().SetActual(true);
  other.Changed_DataMode = [](TObject*, int) {};
  m.Assign(&other);
  EXPECT_EQ(m.Present().GetActual(), TristateTrue);
  EXPECT_TRUE(static_cast<bool>(m.Changed_DataMode));
  // Assign leaves the target's activity at Off.
  EXPECT_EQ(m.Activity(), VZelDECTModemActivity_Off);
  TComponent plain;
  // Assign accepts only modem components; a plain TComponent and an unknown class name for
  // DoCreateClass both throw std::invalid_argument.
  EXPECT_THROW(m.Assign(&plain), std::invalid_argument);
  EXPECT_THROW(m.DoCreateClass("Nope"), std::invalid_argument);
}

TEST(Modem, LoadingSettingsOfAnOldVersionTurnsOnFixedDeviceDetection) {
  // Each version gets a fresh modem with the option cleared first, so the result shows only what
  // Loaded did for that version.
  for (const char* version : {"", "0.9", "1.0"}) {
    VZelModem m;
    auto* op = m.FindPerif<VZelModemPerif_Operation>();
    ASSERT_NE(op, nullptr);
    op->Record().Options.Exclude(vzmpOpOp_detectFixed);
    m.Version = version;
    m.Loaded();
    // Settings stored as "" or "0.9" get the option turned on, "1.0" keeps it as loaded, and every
    // load ends with Version at "1.1".
    EXPECT_EQ(op->Record().Options.Contains(vzmpOpOp_detectFixed), std::string(version) != "1.0") << version;
    EXPECT_EQ(m.Version, "1.1");
  }
}

TEST(Modem, ActivityOffStopsReception) {
  ModemRig rig;
  rig.Build(1);
  rig.EnterCommandMode();
  // While activity is Off, received lines reach no peripheral; turning it Active again delivers
  // the next line.
  rig.modem->SetActivity(VZelDECTModemActivity_Off);
  rig.Recv("+CSQ: 1,1\r\n");
  EXPECT_TRUE(rig.rec[0]->seen.empty());
  rig.modem->SetActivity(VZelDECTModemActivity_Active);
  rig.Recv("OK\r\n");
  ASSERT_FALSE(rig.rec[0]->seen.empty());
}

// A command the device answers late or never holds the line only for its answer
// time, whoever sent it: the claiming peripheral lets go when the engine gives the
// command up, and a message queued afterwards goes out.
struct LetGoCase {
  const char* name;
  // A non-empty text is written raw with "AT" in front and "\r" after; empty means the SIM
  // peripheral is made to ask for a file itself.
  const char* typed;  // sent as the terminal sends a line; empty: the peripheral asks
  const char* prefix;
  sim::Scripted answer;
  // Picks the peripheral expected to claim the command, so the test can watch its IsWaiting state.
  VZelDECTModemPerif* (*claimer)(VZelModem&);
};
VZelDECTModemPerif* LocksOf(VZelModem& m) { return m.FindPerif<VZelModemPerif_Locks>(); }
VZelDECTModemPerif* SimOf(VZelModem& m) { return m.FindPerif<VZelModemPerif_SIM>(); }
void PrintTo(const LetGoCase& c, std::ostream* os) { *os << c.name; }

class LineLetGo : public ::testing::TestWithParam<LetGoCase> {};

// Same queuing as QueueMessage in the end-to-end rig, but on the simulated-device rig and with no
// attempt limit set.
VZelSMSRecord* QueueSend(SimDeviceRig& d, const std::string& text) {
  VZelSMSRecord* r = d.Sms().SMSList()->AddRecord("PC", 0);
  r->SetState(SMSBEINGSTORED);
  r->SetMessageType(SMT_SUBMIT);
  r->SetNumber("+420600111222");
  r->SetText(text);
  r->AddOperation("", SMSOP_SEND);
  return r;
}
// Success means that operation 0 could be read and its status is SMSOP_SUCCESS.
bool SendDone(VZelSMSRecord* r) {
  std::string key;
  std::uint8_t status = 0;
  return r->GetOperation(0, key, status) && status == SMSOP_SUCCESS;
}

TEST_P(LineLetGo, AQueuedMessageGoesOutAfterTheAnswerTime) {
  const LetGoCase& c = GetParam();
  SimDeviceRig d;
  d.modem->Timeouts().SetAfterCommand(3000);  // as the application has it
  d.Start();
  VZelSMSRecord* first = QueueSend(d, "first");
  // A first message is sent before the script is armed, so the set-up is finished and the line is
  // idle when the unanswered command goes out.
  ASSERT_TRUE(d.RunUntil([&] { return SendDone(first); }, 120000)) << d.device->TranscriptText();
  // The scripted answer applies to one command with this prefix only; later ones are answered
  // normally.
  d.device->Script(c.prefix, c.answer, 1);
  if (*c.typed != 0) {
    d.modem->SendRawLine(d.rig.Now(), std::string("AT") + c.typed + "\r");
  } else {
    // Marking the file requested makes the SIM peripheral send its own "+CRSM" query at its next
    // poll.
    VZelSIMfileE* acm = d.modem->FindPerif<VZelModemPerif_SIM>()->Record().GetEF(0x6F39);
    acm->MarkRequested();
  }
  // 500 ms is enough for the command to be sent and claimed, so the claimer must be waiting by
  // now.
  d.Run(500);
  VZelDECTModemPerif& claimer = *c.claimer(*d.modem);
  EXPECT_TRUE(claimer.IsWaiting());
  // Queued while the line is held, this message can go out only after the claim ends.
  VZelSMSRecord* second = QueueSend(d, "second");
  // The claim ends at the command's answer time (the longest of these is 13 s), well
  // before a late answer comes.
  EXPECT_TRUE(d.RunUntil([&] { return !claimer.IsWaiting(); }, 20000)) << d.device->TranscriptText();
  EXPECT_TRUE(d.RunUntil([&] { return SendDone(second); }, 60000)) << d.device->TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineLetGo,
    ::testing::Values(
        LetGoCase{"TypedLockQueryNeverAnswered", "+CLCK=\"SC\",2", "+CLCK", sim::Scripted::Silence(), LocksOf},
        LetGoCase{"TypedLockQueryAnsweredLate", "+CLCK=\"SC\",2", "+CLCK", sim::Scripted::DelayBy(30000), LocksOf},
        LetGoCase{"TypedSimStatusNeverAnswered", "+CRSM=242,28473", "+CRSM", sim::Scripted::Silence(), SimOf},
        LetGoCase{"TypedSimStatusAnsweredLate", "+CRSM=242,28473", "+CRSM", sim::Scripted::DelayBy(30000), SimOf},
        LetGoCase{"AskedSimStatusNeverAnswered", "", "+CRSM", sim::Scripted::Silence(), SimOf},
        LetGoCase{"AskedSimStatusAnsweredLate", "", "+CRSM", sim::Scripted::DelayBy(30000), SimOf}),
    [](const ::testing::TestParamInfo<LetGoCase>& i) { return std::string(i.param.name); });

// A command the device never answers, however often it is asked: the first time the
// connection starts again, the second time (the device having answered in between)
// the command ends as refused, so the peripheral gives it up and the message goes.
struct NeverCase {
  const char* name;
  const char* prefix;
};
void PrintTo(const NeverCase& c, std::ostream* os) { *os << c.name; }
class NeverAnswered : public ::testing::TestWithParam<NeverCase> {};

TEST_P(NeverAnswered, TheCommandIsGivenUpAndTheMessageGoes) {
  const NeverCase& c = GetParam();
  SimDeviceRig d;
  d.modem->Timeouts().SetAfterCommand(3000);  // as the application has it
  // No count is given, so every command with this prefix goes unanswered for the whole test, not
  // only the first.
  d.device->Script(c.prefix, sim::Scripted::Silence());
  d.Start();
  VZelSMSRecord* r = QueueSend(d, "never");
  // The 240 s allowance covers the connection being started again and the command being asked a
  // second time before the message goes.
  EXPECT_TRUE(d.RunUntil([&] { return SendDone(r); }, 240000)) << d.device->TranscriptText();
  // A further minute of running shows whether the command keeps coming back after the message has
  // gone.
  d.Run(60000);
  // A periodic query may come back at its interval; never at every answer time.
  EXPECT_LE(SimDeviceRig::Count(d.Sent(), c.prefix), 6) << d.device->TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Table, NeverAnswered,
                         ::testing::Values(NeverCase{"Iccid", "+CCID"},
                                           NeverCase{"Signal", "+CSQ"}, NeverCase{"BearerTest", "+CBST=?"},
                                           NeverCase{"ServiceCentre", "+CSCA?"}, NeverCase{"Stores", "+CPMS?"},
                                           NeverCase{"IndicationsTest", "+CNMI=?"}, NeverCase{"ErrorMode", "+CMEE?"},
                                           NeverCase{"CallerId", "+CLIP=?"}),
                         [](const ::testing::TestParamInfo<NeverCase>& i) { return std::string(i.param.name); });

// Whatever command of whichever peripheral is in flight, typed in the terminal, a
// connection started again leaves no peripheral claiming the line.
TEST(LineLetGo, EveryClaimEndsWhenTheConnectionStartsAgain) {
  static const char* const kTyped[] = {
      "+CLCK=\"SC\",2", "+CLCK?", "+CRSM=242,28473", "+CRSM=?", "+CPBS?", "+CPBR=1,10", "+CPBW=?",
      "+CPIN?", "+CPIN2?", "+CMGL=4", "+CMGR=1", "+CMGD=1", "+CPMS?", "+CSCA?", "+CNMI?", "+CMGF?",
      "+CLCC", "+CPAS", "*ECAM?", "+CRC?", "+CLIP?", "+CHLD=?", "+CFUN?", "+CCLK?", "+CMEE?", "+CBC",
      "*EOBEX", "+CGSN", "+CIMI", "+CCID", "+GMM", "+CSQ", "+CREG?", "+COPS?", "+COPS=?", "+CGATT?",
      "+CBST?", "+CACM?", "+CUSD=1,\"*100#\""};
  // Each typed command gets a fresh rig, so a claim left over from one cannot affect the next.
  for (const char* typed : kTyped) {
    SimDeviceRig d;
    d.Start();
    VZelModem& m = *d.modem;
    // Collects the hints of waiting peripherals, skipping the presence and data-mode ones; an
    // empty string means no peripheral holds the line.
    auto waiting = [&] {
      std::string who;
      for (int i = 0; i < m.PerifCount(); ++i) {
        VZelDECTModemPerif* p = m.Perif(i);
        if (p == m.PresencePerif() || p == m.DataModePerif() || !p->IsWaiting()) continue;
        std::string hint;
        p->GetHint(hint);
        who += hint + ";";
      }
      return who;
    };
    // Waits until set-up is over and the line is idle, so that the typed command is the only one
    // in flight.
    ASSERT_TRUE(d.RunUntil([&] { return !m.Claimed() && m.Pending().empty() && waiting().empty(); }, 60000))
        << typed << " " << waiting();
    d.Run(300);
    // The scripted prefix is the typed text up to its first '=' or '?': "+CLCK=\"SC\",2" gives
    // "+CLCK", "+CPIN?" gives "+CPIN", and "+CSQ", with neither, stays whole.
    d.device->Script(std::string(typed).substr(0, std::string(typed).find_first_of("=?")), sim::Scripted::Silence(), 1);
    m.SendRawLine(d.rig.Now(), std::string("AT") + typed + "\r");
    d.Run(100);
    // Fails if no peripheral took the typed command, since the reset check after it would then
    // pass trivially.
    EXPECT_FALSE(waiting().empty()) << typed << ": nobody claimed it";
    m.ResetConnectionAll(d.rig.Now());
    EXPECT_EQ(waiting(), "") << typed;
  }
}

// Answers that bring no value: OK alone, a line nobody can read, a text line then
// ERROR, an error.
struct NoValueForm {
  const char* name;
  sim::Scripted answer;
  // True for answers ending in an error; these forms are skipped for "+CPIN?" in the test below.
  bool error;
};
const NoValueForm kNoValueForms[] = {{"OK alone", sim::Scripted::Answer({}, "OK"), false},
                                     {"an unreadable line then OK", sim::Scripted::Answer({"%%?"}, "OK"), false},
                                     {"a text line then ERROR", sim::Scripted::Answer({"SIM FAILURE"}, "ERROR"), true},
                                     {"ERROR", sim::Scripted::Error(), true},
                                     {"+CME ERROR", sim::Scripted::Cme(100), true}};

// Times the modem sent a command, also inside a joined line.
int TimesSent(const std::vector<std::string>& lines, const std::string& command) {
  // Splits each line at ';' and counts the pieces that equal the command exactly, so "+CSQ;+CREG?"
  // counts once for "+CREG?".
  int n = 0;
  for (const std::string& line : lines) {
    std::size_t b = 0;
    // The <= also visits the empty piece after a trailing ';'; b then passes the end and the loop
    // stops.
    while (b <= line.size()) {
      std::size_t e = line.find(';', b);
      if (e == std::string::npos) e = line.size();
      if (line.compare(b, e - b, command) == 0) ++n;
      b = e + 1;
    }
  }
  return n;
}

// A query answered without a value is asked a few times at most, and the set-up goes
// on to the first message all the same. An error to "+CPIN?" means no card, and is
// left out.
TEST(AnswerForms, AQueryWithoutAValueIsNotAskedAgainAndAgain) {
  static const char* const kQueries[] = {"+CPIN?", "+CMEE?", "+CFUN?", "+CBC", "+CRC=?", "+CLIP=?"};
  for (const char* query : kQueries) {
    for (const NoValueForm& f : kNoValueForms) {
      // An error to "+CPIN?" reads as no card, and then no message can go out, so those forms are
      // not run for this query.
      if (f.error && std::string(query) == "+CPIN?") continue;
      SCOPED_TRACE(std::string(query) + " answered " + f.name);
      SimDeviceRig d;
      d.modem->Timeouts().SetAfterCommand(3000);  // as the application has it
      d.device->Script(query, f.answer);
      d.Start();
      VZelSMSRecord* r = QueueSend(d, "first");
      EXPECT_TRUE(d.RunUntil([&] { return SendDone(r); }, 60000));
      EXPECT_LE(TimesSent(d.Sent(), query), 3);
    }
  }
}

// The phonebook's queries likewise, in the minute after it is turned on.
TEST(AnswerForms, APhonebookQueryWithoutAValueIsNotAskedAgainAndAgain) {
  for (const char* query : {"+CPBS=?", "+CPBS?", "+CPBR=?", "+CPBW=?"}) {
    for (const NoValueForm& f : kNoValueForms) {
      SCOPED_TRACE(std::string(query) + " answered " + f.name);
      SimDeviceRig d;
      d.device->Script(query, f.answer);
      d.Start();
      // The phonebook is turned on only after start-up, so its queries are counted in the
      // following minute.
      d.modem->FindPerif<VZelModemPerif_Phonebook>()->Record().SetEnabled(true);
      d.Run(60000);
      // A test of the phonebook selected is asked three times for each of the
      // device's two phonebooks.
      EXPECT_LE(TimesSent(d.Sent(), query), 6);
    }
  }
}

// The card's state in another letter case, or without its prefix, is read at the
// first answer: the PIN goes in without asking again.
TEST(AnswerForms, TheCardsStateIsReadInAnyForm) {
  for (const char* form : {"+cpin: sim pin", "+CPIN:SIM PIN", "SIM PIN"}) {
    SCOPED_TRACE(form);
    SimDeviceRig d;
    // The simulated device requires PIN "1234", and the PIN peripheral is given the same PIN
    // before start.
    d.Device([](sim::Settings& s) {
      s.pinRequired = true;
      s.pin = "1234";
    });
    d.Pin().Record().SetPIN("1234");
    // Only the first "+CPIN?" gets the odd form; any later one would be answered normally, so
    // asking twice would still work, which the count below excludes.
    d.device->Script("+CPIN?", sim::Scripted::Answer({form}), 1);
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return d.device->pinState() == sim::PinState::Ready; }, 30000));
    int asked = 0;
    // Counts the "AT+CPIN?" queries in the entries not marked fromModem before the first
    // "AT+CPIN=" entry; exactly one means the first answer was read.
    for (const auto& e : d.device->transcript()) {
      if (!e.fromModem && e.bytes.find("AT+CPIN=") != std::string::npos) break;
      if (!e.fromModem && e.bytes.find("AT+CPIN?") != std::string::npos) ++asked;
    }
    EXPECT_EQ(asked, 1);
  }
}

// A return to data mode that was never answered is forgotten when the connection
// starts again: the OK to the next bare "AT" does not put the modem in data mode.
TEST(LineLetGo, AnUnansweredReturnToDataIsForgottenAtTheReset) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  rig.EnterCommandMode();
  // "ATO" asks for data mode and is left unanswered, so the return is still pending when the
  // connection is reset.
  m.SendLine(rig.Now(), "ATO\r");
  rig.Advance(100);
  m.ResetConnectionAll(rig.Now());
  // Data mode is set to 0 by hand, so a leftover pending "ATO" answered by the next OK would show
  // as a change away from 0.
  m.DataMode().SetActual(0);
  m.SendLine(rig.Now(), "AT\r");
  rig.Recv("OK\r\n");
  EXPECT_EQ(m.DataMode().GetActual(), 0);
}

}  // namespace
