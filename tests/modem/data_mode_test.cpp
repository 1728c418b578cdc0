// The data mode and the mode switchers in virtual time: the escape timeline from an
// unknown mode, the switchers' answer tables, "ATO", the port-setting search and the
// routing of received text.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "modem/data_mode.h"
#include "modem_rig.h"

namespace {

struct Sent {
  std::uint32_t at;
  std::string text;
};

TEST(DataMode, EscapeTimelineFromUnknownMode) {
  ModemRig rig;
  std::vector<Sent> sent;
  rig.channel.onSend = [&](const std::string& chunk) {
    sent.push_back({os::GetTickCount(), chunk});
    if (chunk == "AT\r") rig.loop->Post([&] { rig.channel.Feed("OK\r\n"); });
  };
  const std::uint32_t start = rig.Now();
  BareModem& m = rig.Build(0);
  std::vector<int> modes;
  m.Changed_DataMode = [&](TObject* sender, int v) {
    EXPECT_EQ(sender, m.DataModePerif());
    modes.push_back(v);
  };
  ASSERT_FALSE(m.DataMode().IsKnown());
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return m.DataMode().IsKnown(); }, 20000, 20));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].text, "+++");
  EXPECT_EQ(sent[1].text, std::string("\0\x1b", 2));
  EXPECT_EQ(sent[2].text, "AT\r");
  // "+++" only after the guard time of silence; NUL ESC once the answer time passed.
  EXPECT_GE(sent[0].at - start, static_cast<std::uint32_t>(m.Timeouts().AfterBoot));
  EXPECT_GE(sent[1].at - sent[0].at, static_cast<std::uint32_t>(m.Timeouts().AfterPlus3));
  EXPECT_EQ(m.DataMode().GetActual(), 0);
  EXPECT_EQ(modes, std::vector<int>{0});
  EXPECT_TRUE(m.DistrLines()->GetDirectionEnabled(ComDirectionRecv));
  EXPECT_FALSE(m.DistrData()->GetDirectionEnabled(ComDirectionRecv));
  // A mode change counts as a sign of life.
  EXPECT_EQ(m.Present().GetActual(), TristateTrue);
  EXPECT_EQ(m.BusyDepth() >= 0, true);
}

// Status reports and new-message notes the device writes while its mode is unknown (a
// report waiting on the line when the port opens) reach the command lines once the escape
// found them, in the order they came, whatever the reads they came in: runs long enough
// to be cut off before the escape, the read that holds the escape's own answer, and
// reads of a few characters.
struct WaitingCase {
  const char* name;
  std::vector<std::string> before;  // reads before "+++"
  std::string withAnswer;          // what comes in one read with the answer to "AT"
  bool inPieces;                   // every read split into 7-character pieces
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class WaitingIndications : public ::testing::TestWithParam<WaitingCase> {};

std::string Report(int mr) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", mr);
  return "\r\n+CDS: 25\r\n07912460305002000600" + std::string(hex) +
         "0C9124600011101006221314103144062213141031440" + "00\r\n";
}
std::string Note(int index) { return "\r\n+CMTI: \"ME\"," + std::to_string(index) + "\r\n"; }

TEST_P(WaitingIndications, ReachTheCommandLinesInOrder) {
  const WaitingCase& c = GetParam();
  ModemRig rig;
  auto feed = [&](const std::string& bytes) {
    if (!c.inPieces) return rig.channel.Feed(bytes);
    for (std::size_t i = 0; i < bytes.size(); i += 7) rig.channel.Feed(bytes.substr(i, 7));
  };
  rig.channel.onSend = [&](const std::string& chunk) {
    if (chunk == "AT\r") rig.loop->Post([&] { feed("AT\r" + c.withAnswer + "\r\nOK\r\n"); });
  };
  BareModem& m = rig.Build(1);
  for (const auto& read : c.before) rig.loop->Post([&] { feed(read); });
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return m.DataMode().IsKnown(); }, 20000, 20));
  rig.Advance(500);
  std::string expected, seen;  // what the device wrote; the lines the peripheral saw
  for (const auto& read : c.before) expected += read;
  expected += c.withAnswer;
  std::string lines;  // the indication lines, in order, without their blank lines
  for (std::size_t i = 0; i < expected.size();) {
    const std::size_t end = expected.find('\n', i);
    const std::string line = expected.substr(i, end + 1 - i);
    if (line != "\r\n") lines += line;
    i = end + 1;
  }
  for (const auto& s : rig.rec[0]->seen)
    if (s.line.find("+C") == 0 || s.line.find("07912") == 0) seen += s.line;
  EXPECT_EQ(seen, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingIndications,
    ::testing::Values(WaitingCase{"LongRunsBeforeTheEscape", {Report(1) + Note(1) + Report(2), Note(2) + Report(3)}, "", false},
                      WaitingCase{"ShortReadBeforeTheEscape", {Report(4)}, "", false},
                      WaitingCase{"InTheReadOfTheEscapesAnswer", {Report(5)}, Report(6) + Note(3), false},
                      WaitingCase{"AllInPieces", {Report(7) + Note(4), Report(8)}, Report(9), true}),
    [](const ::testing::TestParamInfo<WaitingCase>& i) { return std::string(i.param.name); });

// Lines held while the mode is unknown belong to the connection they came on, and only
// indications are held: what the device wrote before the channel was emptied (the port
// closed and opened again), before it started over, or as text of a data call never
// reaches the command lines; what it writes afterwards does.
struct HeldCase {
  const char* name;
  std::string before;                   // one read, long enough to be cut while the mode is unknown
  std::function<void(ModemRig&)> then;  // what happens to the connection
  std::string expected;                 // the lines of `before` the command lines get
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldIndications : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldIndications, BelongToTheirConnection) {
  const HeldCase& c = GetParam();
  ModemRig rig;
  rig.channel.onSend = [&](const std::string& chunk) {
    if (chunk == "AT\r") rig.loop->Post([&] { rig.channel.Feed("AT\r\r\nOK\r\n"); });
  };
  BareModem& m = rig.Build(1);
  rig.Recv(c.before);
  if (c.then) c.then(rig);
  rig.Advance(100);
  rig.Recv(Report(9));  // the connection as it is now
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return m.DataMode().IsKnown(); }, 20000, 20));
  rig.Advance(500);
  std::string seen;
  for (const auto& s : rig.rec[0]->seen)
    if (s.line != "\r\n" && s.line != "OK\r\n" && s.line.find("AT") != 0) seen += s.line;
  const std::string now = Report(9).substr(2);
  EXPECT_EQ(seen, c.expected + now);
}

const std::string kCallText = "CONNECT 9600\r\nhello over the data call\r\n+ just text\r\n0791ABCD\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldIndications,
    ::testing::Values(
        HeldCase{"KeptOnTheSameConnection", Report(1) + Note(1) + Report(2), nullptr,
                 Report(1).substr(2) + Note(1).substr(2) + Report(2).substr(2)},
        HeldCase{"DroppedWithTheChannel", Report(1) + Note(1) + Report(2),
                 [](ModemRig& r) { r.top->DeleteChannel(nullptr); }, ""},
        HeldCase{"DroppedWhenTheDeviceStartsOver", Report(1) + Note(1) + Report(2),
                 [](ModemRig& r) {
                   r.modem->DeviceRestarted("test");
                   r.Advance(40);
                 },
                 ""},
        HeldCase{"DataCallTextIsNotHeld", kCallText + Report(3) + kCallText, nullptr, Report(3).substr(2)}),
    [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

struct AnswerCase {
  const char* name;
  std::string answer;
  bool commandMode;
};
// By name: the test framework would otherwise print the bytes, padding included, which
// valgrind reports as read uninitialised.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// After "+++" with its guard time, the answer proves command mode or not.
class Plus3Answer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Plus3Answer, SetsCommandMode) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  m.SetActivity(VZelDECTModemActivity_Passive);  // no escape of our own
  rig.Advance(m.Timeouts().AfterBoot + 100);
  ASSERT_EQ(m.Switcher(0)->ExprPointer(), 1);
  m.SendLine(rig.Now(), "+++");
  ASSERT_EQ(m.Switcher(0)->ExprPointer(), 4);
  rig.Advance(100);
  rig.Recv(GetParam().answer);
  EXPECT_EQ(m.DataMode().IsKnown(), GetParam().commandMode) << GetParam().answer;
  if (GetParam().commandMode) {
    EXPECT_EQ(m.DataMode().GetActual(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Plus3Answer,
                         ::testing::Values(AnswerCase{"Ok", "OK\r\n", true}, AnswerCase{"Numeric0", "0\r\n", true},
                                           AnswerCase{"Numeric4", "4\r\n", true},
                                           AnswerCase{"Error", "ERROR\r\n", true},
                                           AnswerCase{"X0", "X0\r\n", true},
                                           AnswerCase{"NotAnchored", "ABC0\r\n", true},
                                           AnswerCase{"NoAnswerYet", "A", false},
                                           AnswerCase{"OkWithoutLf", "OK\r", false}),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST(Plus3, TooSoonAfterTheLastCharacterIsNoEscape) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  m.SetActivity(VZelDECTModemActivity_Passive);
  rig.Advance(500);
  m.SendLine(rig.Now(), "+++");
  rig.Advance(100);
  rig.Recv("OK\r\n");
  EXPECT_FALSE(m.DataMode().IsKnown());
}

TEST(Plus3, StrayCharacterLeavesItWaiting) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  m.SetActivity(VZelDECTModemActivity_Passive);
  rig.Advance(m.Timeouts().AfterBoot + 100);
  m.SendLine(rig.Now(), "+++");
  rig.Recv("A");
  EXPECT_EQ(m.Switcher(0)->ExprPointer(), 4);
  rig.Recv("OK\r\n");
  EXPECT_EQ(m.DataMode().GetActual(), 0);
}

// An "AT" command line sent by anybody and its final answer.
class AtAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AtAnswer, SetsCommandMode) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  m.SetActivity(VZelDECTModemActivity_Passive);
  m.SendLine(rig.Now(), "at+cgmm\r");
  ASSERT_EQ(m.Switcher(1)->ExprPointer(), 4);
  rig.Recv(GetParam().answer);
  EXPECT_EQ(m.DataMode().IsKnown(), GetParam().commandMode) << GetParam().answer;
  if (GetParam().commandMode) {
    // The switcher was reset by the mode change from inside its own callback and
    // then settled after its answer.
    EXPECT_EQ(m.Switcher(1)->ExprPointer(), 12);
    rig.Advance(m.Timeouts().AfterResponse + 40);
    EXPECT_EQ(m.Switcher(1)->ExprPointer(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AtAnswer,
                         ::testing::Values(AnswerCase{"Ok", "OK\r\n", true}, AnswerCase{"Numeric0", "0\r\n", true},
                                           AnswerCase{"Numeric00", "00\r\n", true},
                                           AnswerCase{"Error", "ERROR\r\n", true},
                                           AnswerCase{"CmeError", "+CME ERROR: 10\r\n", true},
                                           AnswerCase{"CmsError", "+CMS ERROR: 500\r\n", true},
                                           AnswerCase{"AfterInformation", "+CGMM: X\r\nOK\r\n", true},
                                           AnswerCase{"NoCarrier", "NO CARRIER\r\n", false},
                                           AnswerCase{"Partial", "OK", false}),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST(AtSwitcher, SlowCommandIsNotTakenForSilence) {
  ModemRig rig;
  BareModem& m = rig.Build(1);
  rig.EnterCommandMode();
  rig.rec[0]->onInspect = [](std::int32_t& extra, std::string& text) {
    if (text.rfind("+COPS=?", 0) == 0) {
      extra += 60000;
      text.erase(0, 7);
    }
  };
  m.SendLine(rig.Now(), "AT+COPS=?\r");
  rig.Advance(30000);
  EXPECT_EQ(m.DataMode().GetActual(), 0);
  EXPECT_EQ(rig.channel.TakeSent().find("+++"), std::string::npos);
  rig.Recv("+COPS: (1,\"X\",\"X\",\"1\")\r\nOK\r\n");
  EXPECT_EQ(m.DataMode().GetActual(), 0);
}

TEST(AtSwitcher, UnansweredCommandStartsTheEscape) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  rig.EnterCommandMode();
  m.SendLine(rig.Now(), "AT+CSQ\r");
  rig.Advance(m.Timeouts().AfterCommand() + 100);
  EXPECT_FALSE(m.DataMode().IsKnown());
  rig.channel.TakeSent();
  EXPECT_TRUE(rig.loop->PumpUntil([&] { return rig.channel.sent == "+++"; }, 5000, 20));
}

// A device that refuses "ATO": after four unconfirmed tries the mode is forgotten,
// the escape sequence runs again, and the count starts afresh.
TEST(DataMode, FourUnconfirmedATOStartTheEscapeAgain) {
  ModemRig rig;
  int atos = 0;
  rig.channel.onSend = [&](const std::string& chunk) {
    if (chunk == "ATO\r") {
      ++atos;
      rig.loop->Post([&] { rig.channel.Feed("ERROR\r\n"); });
    }
  };
  BareModem& m = rig.Build(0);
  rig.EnterCommandMode();
  std::vector<int> traces;
  m.OnError = [&](VZelDECTModem*, int level, const std::string& t) {
    if (level == 0) traces.push_back(level);
  };
  m.DataMode().SetWantedValue(1);
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return !m.DataMode().IsKnown(); }, 30000, 20));
  EXPECT_EQ(atos, 4);
  EXPECT_EQ(traces.size(), 1u);
  EXPECT_EQ(m.DataModePerif()->ATOAttempts, 0);
  rig.channel.TakeSent();
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return rig.channel.sent.find("+++") != std::string::npos; }, 10000, 20));
}

TEST(DataMode, ConfirmedATOEntersDataAndRoutesToDataChannel) {
  ModemRig rig;
  rig.channel.onSend = [&](const std::string& chunk) {
    if (chunk == "ATO\r") rig.loop->Post([&] { rig.channel.Feed("OK\r\n"); });
  };
  BareModem& m = rig.Build(1);
  rig.EnterCommandMode();
  m.DataMode().SetWantedValue(1);
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return m.DataMode().GetActual() == 1; }, 10000, 20));
  EXPECT_TRUE(m.DistrData()->GetDirectionEnabled(ComDirectionRecv));
  std::vector<std::string> data;
  struct DataPerif : RecPerif {
    using RecPerif::RecPerif;
    std::vector<std::string>* out = nullptr;
    void DataRecv(std::uint32_t, const std::string& d) override { out->push_back(d); }
  };
  auto dp = std::make_unique<DataPerif>(&m);
  dp->out = &data;
  m.AddPerif(std::move(dp));
  rig.Recv("0123456789ABCDEF");
  EXPECT_EQ(data, (std::vector<std::string>{"01234567", "89ABCDEF"}));
  EXPECT_TRUE(rig.rec[0]->seen.empty() || rig.rec[0]->seen.back().line != "0123456789ABCDEF");
}

TEST(DataMode, SilentDeviceCyclesPortSettingsAndIsMarkedAbsent) {
  ModemRig rig;
  BareModem& m = rig.Build(0);
  m.DataMode().CommConfigs = {"\"COM1\",\"19200\"", "\"COM1\",\"9600\""};
  m.Restart();
  std::vector<Tristate> present;
  m.Changed_Present = [&](TObject*, Tristate t) { present.push_back(t); };
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return rig.channel.configsApplied.size() >= 2; }, 120000, 20));
  EXPECT_EQ(rig.channel.configsApplied[0], "\"COM1\",\"9600\"");
  EXPECT_EQ(rig.channel.configsApplied[1], "\"COM1\",\"19200\"");
  ASSERT_FALSE(present.empty());
  EXPECT_EQ(present.back(), TristateFalse);
}

TEST(DataMode, CommConfigMatching) {
  const std::string current = "\"COM1\",\"19200\",\"8\",\"1\",\"None\",\"1/1 1/1\",\"10 0 0 0 0\"";
  EXPECT_TRUE(CommConfigMatches("\"COM1\",\"19200\"", current));
  EXPECT_TRUE(CommConfigMatches("\"*\",\"19200\",\"\",\"1\"", current));
  EXPECT_FALSE(CommConfigMatches("\"COM1\",\"9600\"", current));
  EXPECT_FALSE(CommConfigMatches("\"COM2\"", current));
}

}  // namespace
