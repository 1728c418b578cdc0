// The operation peripheral in virtual time against the simulated device: error
// reporting and its step-down, the fixed device, the device clock, switching a
// Siemens device off, and the battery.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "base/datetime.h"
#include "platform/os/timezone.h"
#include "sim_device_rig.h"

namespace {

using sim::Scripted;

// The application's settings: only the error mode (and the fixed-device check) worked.
void ApplicationSettings(VZelModemPerifRecord_Operation& r) {
  r.Options = {vzmpOpOp_detectFixed};
  r.WantedCCLKofs = kOperationNoTime;
  r.SetWantedCMEEValue(vzmpOperation_CMEEValue2);
}

TEST(Operation, ErrorModeIsSetOnce) {
  SimDeviceRig d;
  ApplicationSettings(d.Operation().Record());
  std::vector<int> events;
  d.Operation().ChangedOperationCMEE = [&](TObject* s, int v) {
    EXPECT_EQ(s, d.modem);
    events.push_back(v);
  };
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Operation().Record().CMEEValue == vzmpOperation_CMEEValue2; }));
  d.Run(30000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CMEE=2"), 1);
  EXPECT_EQ(d.device->cmee(), 2);
  EXPECT_EQ(events, std::vector<int>{2});
}

struct StepCase {
  const char* name;
  VZelModemPerifOperation_CMEEValue wanted;
  std::vector<std::pair<std::string, Scripted>> scripts;
  std::vector<std::string> sets;  // the "+CMEE=" commands in order
  VZelModemPerifOperation_CMEEValue result;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class OperationStepDown : public ::testing::TestWithParam<StepCase> {};

TEST_P(OperationStepDown, SettlesOnWhatTheDeviceAccepts) {
  const StepCase& c = GetParam();
  SimDeviceRig d;
  ApplicationSettings(d.Operation().Record());
  d.Operation().Record().SetWantedCMEEValue(c.wanted);
  for (const auto& s : c.scripts) d.device->Script(s.first, s.second);
  d.Start();
  d.Run(30000);
  std::vector<std::string> sets;
  for (const auto& l : d.Sent())
    if (l.rfind("+CMEE=", 0) == 0 && l != "+CMEE=?") sets.push_back(l);
  EXPECT_EQ(sets, c.sets);
  EXPECT_EQ(d.Operation().Record().CMEEValue, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OperationStepDown,
    ::testing::Values(
        StepCase{"AutoTakesTheHighest", vzmpOperation_CMEEValue_Auto, {}, {"+CMEE=2"}, vzmpOperation_CMEEValue2},
        StepCase{"ListWithoutTwo",
                 vzmpOperation_CMEEValue2,
                 {{"+CMEE=?", Scripted::Answer({"+CMEE: (0,1)"})}},
                 {"+CMEE=1"},
                 vzmpOperation_CMEEValue1},
        StepCase{"TwoRefused",
                 vzmpOperation_CMEEValue2,
                 {{"+CMEE=2", Scripted::Error()}},
                 {"+CMEE=2", "+CMEE=1"},
                 vzmpOperation_CMEEValue1},
        StepCase{"OnlyZero",
                 vzmpOperation_CMEEValue2,
                 {{"+CMEE=?", Scripted::Answer({"+CMEE: (0)"})}},
                 {"+CMEE=0"},
                 vzmpOperation_CMEEValue0}),
    [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

// A device that rejects "+CMEE=?" is a fixed device: the SIM counts as ready at once
// and is asked nothing more.
TEST(Operation, RejectedErrorModeTestMeansAFixedDevice) {
  SimDeviceRig d;
  ApplicationSettings(d.Operation().Record());
  for (const char* c : {"+CMEE", "+CPIN", "+CREG", "+CGREG", "+CSQ", "+COPS", "+CGATT", "+CBST", "+CRSM"})
    d.device->Script(c, Scripted::Error());
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Operation().Record().FixedDevice; }));
  const sim::Ms fixedAt = d.rig.loop->Now();
  EXPECT_EQ(d.Pin().State(), vzmpCPIN_Ready);
  d.Run(60000);
  for (const auto& e : d.device->transcript()) {
    if (e.fromModem || e.at <= fixedAt) continue;
    EXPECT_EQ(e.bytes.find("+CPIN"), std::string::npos) << e.bytes;
    EXPECT_EQ(e.bytes.find("+CMEE"), std::string::npos) << e.bytes;
  }
  std::string hint = "?";
  d.modem->ChangedReadyToGoHint = [&](TObject*, const std::string& h) { hint = h; };
  EXPECT_TRUE(d.modem->CheckReadyToGo()) << hint;
}

// ---- the device clock

std::int64_t gWallBase = 0;
os::VirtualEventLoop* gLoop = nullptr;
std::int64_t VirtualWall() { return gWallBase + static_cast<std::int64_t>(gLoop->Now()); }

class OperationClock : public ::testing::Test {
 protected:
  void SetUp() override {
    gLoop = d.rig.loop.get();
    gWallBase = 1710072000000 - static_cast<std::int64_t>(gLoop->Now());  // 2024-03-10 12:00:00 UTC
    os::SetWallClockForTests(&VirtualWall);
    auto& r = d.Operation().Record();
    r.Options = {vzmpOpOp_workCCLK};
    r.WantedCCLKofs = 0;
  }
  void TearDown() override { os::SetWallClockForTests(nullptr); }

  // The computer's local wall clock at a virtual time, plus ms, as the device shows it.
  static std::string DeviceTime(std::int64_t plusMs, std::uint64_t at) {
    const std::int64_t utc = gWallBase + static_cast<std::int64_t>(at);
    const std::int64_t wall = utc - os::TimeZoneBiasMinutes(utc / 1000) * 60000LL + plusMs;
    const TDateTimeParts p = DecodeDateTime(UnixMsToDateTime(wall));
    char b[32];
    std::snprintf(b, sizeof b, "%02d/%02d/%02d,%02d:%02d:%02d", p.Year % 100, p.Month, p.Day, p.Hour, p.Min, p.Sec);
    return b;
  }

  // The device answers "+CCLK?" with its clock offMs ahead of the computer's at the
  // moment the question arrives; everything else goes to the simulated device.
  void DeviceClockOff(std::int64_t offMs) {
    d.rig.channel.onSend = [this, offMs](const std::string& chunk) {
      if (chunk != "AT+CCLK?\r") {
        d.device->Feed(chunk);
        return;
      }
      const std::string answer = "+CCLK: \"" + DeviceTime(offMs, d.rig.loop->Now()) + "+04\"";
      d.rig.loop->Post([this, chunk, answer] { d.rig.channel.Feed(chunk + "\r\n" + answer + "\r\n\r\nOK\r\n"); });
    };
  }

  SimDeviceRig d;
};

TEST_F(OperationClock, TwoSecondsOffIsSetOnceWithTheZoneOfTheDevice) {
  DeviceClockOff(2500);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Operation().Record().ClockOffsetMs.has_value(); }));
  d.Run(60000);
  std::vector<std::string> sets;
  for (const auto& l : d.Sent())
    if (l.rfind("+CCLK=", 0) == 0) sets.push_back(l);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_TRUE(std::regex_match(sets[0], std::regex(R"(\+CCLK="\d\d/\d\d/\d\d,\d\d:\d\d:\d\d\+04")"))) << sets[0];
  // The time sent is the computer's own (the wanted offset is 0), to the second.
  sim::Ms sentAt = 0;
  for (const auto& e : d.device->transcript())
    if (!e.fromModem && e.bytes.find("+CCLK=") != std::string::npos) sentAt = e.at;
  EXPECT_EQ(sets[0], "+CCLK=\"" + DeviceTime(0, static_cast<std::uint64_t>(sentAt)) + "+04\"");
  EXPECT_LE(std::llabs(*d.Operation().Record().ClockOffsetMs), 1000);
}

TEST_F(OperationClock, HalfASecondOffIsLeftAlone) {
  DeviceClockOff(500);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Operation().Record().ClockOffsetMs.has_value(); }));
  d.Run(30000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CCLK="), 0);
}

TEST_F(OperationClock, ReadOnlyModeAsksEveryPeriod) {
  d.Operation().Record().WantedCCLKofs = kOperationNoTime;
  d.Operation().Record().RepeatCCLK = 1000;  // raised to the 5 s floor
  DeviceClockOff(3600000);
  d.Start();
  d.Run(21000);
  const auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CCLK="), 0);
  const int asks = SimDeviceRig::Count(sent, "+CCLK?");
  EXPECT_GE(asks, 4);
  EXPECT_LE(asks, 5);
  EXPECT_NEAR(static_cast<double>(*d.Operation().Record().ClockOffsetMs), 3600000.0, 1000.0);
}

TEST_F(OperationClock, ResetForgetsTheMeasuredOffsetButNotTheWantedOne) {
  DeviceClockOff(2500);
  d.Operation().Record().WantedCCLKofs = 1.0 / 24;
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Operation().Record().ClockOffsetMs.has_value(); }));
  d.Operation().Reset(d.rig.Now());
  EXPECT_FALSE(d.Operation().Record().ClockOffsetMs.has_value());
  EXPECT_EQ(d.Operation().Record().ClockOffset(), kOperationNoTime);
  EXPECT_EQ(d.Operation().Record().WantedCCLKofs, 1.0 / 24);
}

// ---- functionality and battery

TEST(Operation, SiemensWithoutCfunIsSwitchedOffWithSmso) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("SIEMENS", "MC35"); });
  d.device->Script("+CFUN", Scripted::Error());
  auto& r = d.Operation().Record();
  r.Options = {vzmpOpOp_workCFUN};
  r.SetWantedCFUNState(vzmpOperation_CFUNStateOff);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return r.CFUNState == vzmpOperation_CFUNStateOff; }));
  const auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "^SMSO=?"), 1);
  EXPECT_EQ(SimDeviceRig::Count(sent, "^SMSO") - SimDeviceRig::Count(sent, "^SMSO=?"), 1);
  EXPECT_FALSE(d.Operation().IsReadyToGo());
}

TEST(Operation, OtherMakersNeverGetSmso) {
  SimDeviceRig d;
  d.device->Script("+CFUN", Scripted::Error());
  auto& r = d.Operation().Record();
  r.Options = {vzmpOpOp_workCFUN};
  r.SetWantedCFUNState(vzmpOperation_CFUNStateOff);
  d.Start();
  d.Run(20000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "^SMSO"), 0);
  EXPECT_EQ(r.CFUNState, vzmpOperation_CFUNStateOn);  // no "+CFUN": taken as on
}

TEST(Operation, SleepFallsBackToOnWhenTheDeviceHasNoSleep) {
  SimDeviceRig d;
  auto& r = d.Operation().Record();
  r.Options = {vzmpOpOp_workCFUN};
  d.device->Script("+CFUN?", Scripted::Answer({"+CFUN: 0"}), 1);
  r.SetWantedCFUNState(vzmpOperation_CFUNStateSleep);
  d.Start();
  d.Run(20000);
  EXPECT_EQ(d.Operation().EffectiveCFUN(), vzmpOperation_CFUNStateOn);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CFUN=1"), 1);
  EXPECT_EQ(r.CFUNState, vzmpOperation_CFUNStateOn);
}

// Queries answered in the forms devices give. A value without its prefix or with the
// prefix in lower case is read. A setting read ("+CMEE?") that gives no usable value
// is not asked again on the connection; the functionality level, a state the
// peripheral waits for, is asked again after a pause, never at every poll; the
// periodic readings keep their period whatever they answered.
struct QueryAnswerCase {
  const char* name;
  const char* query;
  Scripted answer;
  VZelModemPerifRecord_OperationOptionsSet options;
  VZelModemPerifOperation_CMEEValue wantedCMEE;
  int minAsked, maxAsked;  // in 25 s
  const char* learned;     // "CMEE", "CFUN" or "" (nothing checked)
  int value;               // what it learned
};
void PrintTo(const QueryAnswerCase& c, std::ostream* os) { *os << c.name; }

class OperationQueryAnswers : public ::testing::TestWithParam<QueryAnswerCase> {};

TEST_P(OperationQueryAnswers, ReadOrAskedAtTheirPace) {
  const QueryAnswerCase& c = GetParam();
  SimDeviceRig d;
  auto& r = d.Operation().Record();
  r.Options = c.options;
  r.WantedCCLKofs = kOperationNoTime;
  r.RepeatCBC = 10000;
  r.RepeatCCLK = 10000;
  r.SetWantedCMEEValue(c.wantedCMEE);
  d.device->Script(c.query, c.answer);
  d.Start();
  d.Run(25000);
  const auto sent = d.Sent();
  const int asked = static_cast<int>(std::count(sent.begin(), sent.end(), std::string(c.query)));
  EXPECT_GE(asked, c.minAsked);
  EXPECT_LE(asked, c.maxAsked);
  const std::string learned = c.learned;
  if (learned == "CMEE") {
    EXPECT_EQ(r.CMEEValue, c.value);
  } else if (learned == "CFUN") {
    EXPECT_EQ(r.CFUNState, c.value);
  }
  EXPECT_EQ(d.Operation().Phase(), 0);
}

constexpr auto kNoMode = vzmpOperation_CMEEValue_Unknown;

INSTANTIATE_TEST_SUITE_P(
    Table, OperationQueryAnswers,
    ::testing::Values(
        QueryAnswerCase{"ModeOddValue", "+CMEE?", Scripted::Answer({"+CMEE: 3"}), {}, kNoMode, 1, 1, "CMEE", -1},
        QueryAnswerCase{"ModeOkAlone", "+CMEE?", Scripted::Answer({}), {}, kNoMode, 1, 1, "CMEE", -1},
        QueryAnswerCase{"ModeBare", "+CMEE?", Scripted::Answer({"1"}), {}, kNoMode, 1, 1, "CMEE", 1},
        QueryAnswerCase{"ModeLowerCase", "+CMEE?", Scripted::Answer({"+cmee: 1"}), {}, kNoMode, 1, 1, "CMEE", 1},
        QueryAnswerCase{"ModeTestBare", "+CMEE=?", Scripted::Answer({"(0-2)"}), {}, vzmpOperation_CMEEValue2, 1, 1,
                        "CMEE", 2},
        QueryAnswerCase{"FunctionOddValue", "+CFUN?", Scripted::Answer({"+CFUN: 4"}), {vzmpOpOp_workCFUN}, kNoMode,
                        2, 6, "CFUN", -1},
        QueryAnswerCase{"FunctionOkAlone", "+CFUN?", Scripted::Answer({}), {vzmpOpOp_workCFUN}, kNoMode, 2, 6,
                        "CFUN", -1},
        QueryAnswerCase{"FunctionBare", "+CFUN?", Scripted::Answer({"1"}), {vzmpOpOp_workCFUN}, kNoMode, 1, 1,
                        "CFUN", 1},
        QueryAnswerCase{"BatteryOkAlone", "+CBC", Scripted::Answer({}), {vzmpOpOp_workBatt}, kNoMode, 2, 3, "", 0},
        QueryAnswerCase{"ClockOkAlone", "+CCLK?", Scripted::Answer({}), {vzmpOpOp_workCCLK}, kNoMode, 2, 3, "", 0}),
    [](const ::testing::TestParamInfo<QueryAnswerCase>& i) { return std::string(i.param.name); });

TEST(Operation, BatteryIsReadAndReadAgain) {
  SimDeviceRig d;
  auto& r = d.Operation().Record();
  r.Options = {vzmpOpOp_workBatt};
  r.RepeatCBC = 10000;
  int events = 0;
  d.Operation().ChangedOperationBatt = [&](TObject*) { ++events; };
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return r.Battery.Level >= 0; }));
  EXPECT_EQ(r.Battery.Level, 80);
  EXPECT_EQ(r.Battery.Connection, 1);
  EXPECT_EQ(r.Battery.MaxLevel, 100);
  EXPECT_EQ(events, 1);
  d.Sent();
  d.Run(25000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CBC"), 2);
}

// A test answer without the level range is asked again, once per reading period,
// until the device names one; the readings go on meanwhile. A device that refuses
// "+CBC" is asked "^SBC=?" the same way.
TEST(Operation, BatteryRangeIsAskedAgainUntilKnown) {
  const struct {
    const char* manufacturer;
    const char* model;
    const char* test;
    const char* reading;
  } cases[] = {{"SIMULATED", "GSM SIM 1", "+CBC=?", "+CBC"}, {"SIEMENS", "MC35", "^SBC=?", "^SBC?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    SimDeviceRig d;
    d.Device([&](sim::Settings& s) {
      s.profile = sim::MakeProfile(c.manufacturer, c.model);
      s.batteryLevels.clear();
    });
    if (std::string(c.test) != "+CBC=?") d.device->Script("+CBC", Scripted::Error());
    auto& r = d.Operation().Record();
    r.Options = {vzmpOpOp_workBatt};
    r.RepeatCBC = 10000;
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return r.Battery.Level >= 0; }));
    d.Run(35000);
    auto sent = d.Sent();
    const int tests = SimDeviceRig::Count(sent, c.test);
    EXPECT_GE(tests, 3);
    EXPECT_LE(tests, 5);  // once, then once per 10 s
    EXPECT_GE(std::count(sent.begin(), sent.end(), c.reading), 3);
    EXPECT_EQ(r.Battery.MaxLevel, -1);

    d.device->settings().batteryLevels = "(0-100)";
    ASSERT_TRUE(d.RunUntil([&] { return r.Battery.MaxLevel == 100; }, 15000));
    d.Sent();
    d.Run(60000);
    sent = d.Sent();
    EXPECT_EQ(SimDeviceRig::Count(sent, c.test), 0);
    EXPECT_GE(std::count(sent.begin(), sent.end(), c.reading), 5);
  }
}

}  // namespace

namespace {

// Alarms: a slot the application wants empty is deleted, a wanted alarm is set with
// its text, and both are read back from the device.
TEST_F(OperationClock, AlarmsAreDeletedAndSet) {
  auto& r = d.Operation().Record();
  r.Options = {vzmpOpOp_workCALA};
  r.WantedCCLKofs = kOperationNoTime;
  d.device->Script("+CALA=?", Scripted::Answer({"+CALA: (1-2),(0),(10),(7)"}));
  d.device->Script("+CALA?", Scripted::Answer({"+CALA: \"24/03/11,07:30:00\",1,0,\"Old\",\"\""}), 1);
  d.device->Script("+CALA?", Scripted::Answer({"+CALA: \"24/03/12,06:00:00\",2,0,\"Up\",\"\""}));
  d.device->Script("+CALD=", Scripted::Answer({}));
  d.device->Script("+CALA=", Scripted::Answer({}));
  VZelModemPerif_Operation_Alarm* wake = r.Alarm(2);
  wake->WantedTime = EncodeDateTime(2024, 3, 12, 6, 0, 0, 0);
  wake->WantedText = "Up";
  d.Start();
  d.Run(20000);
  std::vector<std::string> work;
  for (const auto& l : d.Sent())
    if (l.rfind("+CAL", 0) == 0 && l != "+CALA=?" && l != "+CALA?") work.push_back(l);
  EXPECT_EQ(work, (std::vector<std::string>{"+CALD=1", "+CALA=\"24/03/12,06:00:00\",2,,\"Up\""}));
  ASSERT_EQ(r.Alarms.size(), 2u);
  EXPECT_TRUE(r.Alarms[0]->Known);
  EXPECT_FALSE(r.Alarms[0]->Set);
  EXPECT_TRUE(r.Alarms[1]->Set);
  EXPECT_EQ(r.Alarms[1]->ActualText, "Up");
}

// A device that takes an alarm (OK) but keeps the old one in its slot is not sent the
// same alarm again and again: once on the connection.
TEST_F(OperationClock, AlarmTakenButNotKeptIsSentOnce) {
  auto& r = d.Operation().Record();
  r.Options = {vzmpOpOp_workCALA};
  r.WantedCCLKofs = kOperationNoTime;
  d.device->Script("+CALA=?", Scripted::Answer({"+CALA: (1-2),(0),(10),(7)"}));
  d.device->Script("+CALA?", Scripted::Answer({"+CALA: \"24/03/11,07:30:00\",1,0,\"Old\",\"\""}));
  d.device->Script("+CALA=", Scripted::Answer({}));
  VZelModemPerif_Operation_Alarm* wake = r.Alarm(1);
  wake->WantedTime = EncodeDateTime(2024, 3, 12, 6, 0, 0, 0);
  wake->WantedText = "Up";
  d.Start();
  d.Run(60000);
  const auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CALA=\""), 1);
  EXPECT_LE(SimDeviceRig::Count(sent, "+CALA?"), 2);
  EXPECT_EQ(d.Operation().Phase(), 0);
}

}  // namespace
