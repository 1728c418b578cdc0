// Calls in virtual time: the call mode switcher's character tables, the scoring that
// matches reported calls to records, and the calls peripheral against the simulated
// device (dialling, listing, hanging up, vendor hang-up forms, refused numbers,
// incoming calls, a line two peripherals could claim).
#include <gtest/gtest.h>

#include <algorithm>

#include "modem/calls.h"
#include "modem/obex.h"
#include "sim_device_rig.h"

namespace {

using sim::Scripted;

VZelModemPerif_Calls& Calls(SimDeviceRig& d) { return *d.modem->FindPerif<VZelModemPerif_Calls>(); }

bool AnyHas(const std::vector<std::string>& lines, const std::string& what) {
  for (const auto& l : lines)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------- switcher

struct SwitchCase {
  const char* name;
  const char* sent;       // the command line sent
  const char* received;   // the answer received
  std::int32_t mode;      // the data mode afterwards
  int signals;            // changes the record announced
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class CallSwitcher : public ::testing::TestWithParam<SwitchCase> {};

// The switcher alone, with a record that resets it on every change as the modem does.
TEST_P(CallSwitcher, ArmedOnlyByDialOrAnswer) {
  const SwitchCase& c = GetParam();
  VZelDECTModemPerif_RecordDataMode record;
  VZelModemModeSwitcher_ATXCONNECT sw(nullptr);
  int signals = 0;
  record.OnChange = [&](VZelRecordIRO*, std::int32_t) {
    ++signals;
    sw.Reset(0);
  };
  record.SetActual(0);
  signals = 0;
  std::uint32_t t = 1000;
  for (const char* p = c.sent; *p != 0; ++p) sw.SentChar(record, *p, t);
  for (const char* p = c.received; *p != 0; ++p) sw.RecvChar(record, *p, ++t);
  EXPECT_EQ(record.GetActual(), c.mode);
  EXPECT_EQ(signals, c.signals);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallSwitcher,
    ::testing::Values(
        SwitchCase{"DialThenConnectWithSpeed", "ATD0600111222;\r", "ATD0600111222;\r\r\nCONNECT 9600\r\n", 1, 1},
        SwitchCase{"DialThenLongConnectReport", "ATD0600111222\r",
                   "\r\nCONNECT 33600/ARQ/V34/LAPM/V42BIS\r\n", 1, 1},
        SwitchCase{"AnswerThenConnect", "ATA\r", "\r\nCONNECT\r\n", 1, 1},
        SwitchCase{"DialAfterOtherCommand", "AT+CSQ;D123\r", "\r\nCONNECT 9600\r\n", 1, 1},
        SwitchCase{"OtherCommandThenConnect", "AT+CSQ\r", "\r\n+CSQ: 20,99\r\n\r\nCONNECT 9600\r\n", 0, 0},
        SwitchCase{"DialOutsideTheDialSet", "ATDX123\r", "\r\nCONNECT 9600\r\n", 0, 0},
        SwitchCase{"ErrorDisarms", "ATD123\r", "\r\nERROR\r\n\r\nCONNECT\r\n", 0, 0},
        SwitchCase{"ConnectWithoutItsLineEnd", "ATD123\r", "\r\nCONNECT 9600\r", 0, 0},
        SwitchCase{"NoAnswerInCommandModeSignals", "ATD123\r", "\r\nNO ANSWER\r\n", 0, 1},
        SwitchCase{"BusyInCommandModeSignals", "ATD123;\r", "\r\nOK\r\n\r\nBUSY\r\n", 0, 1}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

// In data mode the end of the call is seen at a line start half a second after the
// last command, and only there: the same words inside the data are data.
TEST(CallSwitcherData, NoCarrierAtALineStartEndsDataMode) {
  VZelDECTModemPerif_RecordDataMode record;
  VZelModemModeSwitcher_ATXCONNECT sw(nullptr);
  record.OnChange = [&](VZelRecordIRO*, std::int32_t) { sw.Reset(0); };
  record.SetActual(0);
  VZelDECTModemTimeouts timeouts;
  auto send = [&](const std::string& s, std::uint32_t t) {
    for (char ch : s) sw.SentChar(record, ch, t);
  };
  auto recv = [&](const std::string& s, std::uint32_t t) {
    for (char ch : s) sw.RecvChar(record, ch, t);
  };
  send("ATD0600111222\r", 1000);
  recv("\r\nCONNECT 9600\r\n", 1100);
  ASSERT_EQ(record.GetActual(), 1);
  sw.PollTimer(record, 1400, timeouts);
  recv("hello\r\nNO CARRIER\r\n", 1400);  // too soon: still the data of the call
  EXPECT_EQ(record.GetActual(), 1);
  sw.PollTimer(record, 1600, timeouts);
  recv("data NO CARRIER\r\n", 1600);  // not at a line start
  EXPECT_EQ(record.GetActual(), 1);
  recv("\r\nNO CARRIER\r\n", 1700);
  EXPECT_EQ(record.GetActual(), 0);
}

// ---------------------------------------------------------------- scoring

TEST(CallScoring, ReportsFindTheirCallAndNeverTakeOverTheOtherDirection) {
  VZelModemPerif_Calls p(nullptr);
  auto& r = p.Record();
  VZelModemPerifRecord_Call* out = p.FindOrAddCall(0, 0, "T+420600111222", vzmctVoice, 3);
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(out->Phone(), "+420600111222");  // the dial modifier dropped
  EXPECT_EQ(out->WantedState, 5);             // a new outgoing call reported as dialling

  // An incoming call while the outgoing one is being set up is a call of its own.
  VZelModemPerifRecord_Call* in = p.FindOrAddCall(0, 1, "", vzmctUnknown, 7);
  ASSERT_EQ(r.Count(), 2);
  EXPECT_NE(in, out);
  EXPECT_TRUE(in->Incoming);
  EXPECT_EQ(in->WantedState, 8);
  EXPECT_EQ(out->State(), 3);

  // Its caller's number names the incoming call, not the outgoing one.
  EXPECT_EQ(p.FindOrAddCall(0, 1, "+420777000111", vzmctUnknown, 7), in);
  EXPECT_EQ(in->Phone(), "+420777000111");
  // A listing of the outgoing number finds the outgoing call; positions then decide.
  EXPECT_EQ(p.FindOrAddCall(1, 0, "+420600111222", vzmctVoice, 4), out);
  EXPECT_EQ(out->Position, 1);
  EXPECT_EQ(p.FindOrAddCall(1, -1, "", vzmctUnknown, 5), out);
  EXPECT_EQ(out->State(), 5);
  // Another number is another call; a report without direction or position is nobody's.
  EXPECT_NE(p.FindOrAddCall(0, 0, "+420600999999", vzmctVoice, 3), out);
  EXPECT_EQ(r.Count(), 3);
  EXPECT_EQ(p.FindOrAddCall(0, -1, "", vzmctUnknown, 5), nullptr);
  EXPECT_EQ(r.Count(), 3);
}

TEST(CallScoring, DialStringsAndServiceCodes) {
  const struct {
    const char* number;
    bool valid, mmi;
  } cases[] = {
      {"+420600111222", true, false}, {"0600,111p222", true, false}, {"*31#0600111222", true, false},
      {"*101#", true, true},          {"#31#", true, true},          {"123;+CFUN=0", false, false},
      {"12\"3", false, false},        {"12\r3", false, false},       {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DialStringValid(c.number), c.valid) << c.number;
    EXPECT_EQ(IsMMIString(c.number), c.mmi) << c.number;
  }
}

// ---------------------------------------------------------------- peripheral

struct Changed {
  std::string phone;
  VZelModem_CallState state;
  VZelModem_CallFinishReason reason;
};

// Records every change of a call.
std::vector<Changed>& Watch(SimDeviceRig& d) {
  static std::vector<Changed> seen;
  seen.clear();
  Calls(d).ChangedCall = [&](VZelDECTModem* s, VZelModemPerifRecord_Call* c, const std::string& phone,
                             VZelModem_CallType, VZelModem_CallState state, std::int32_t) {
    EXPECT_EQ(s, d.modem);
    seen.push_back({phone, state, c->FinishReason});
  };
  return seen;
}

TEST(CallsPeripheral, VoiceCallDialledListedAndHungUp) {
  SimDeviceRig d;
  auto& seen = Watch(d);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  EXPECT_EQ(Calls(d).Record().ActualCLIP, 1);  // the highest supported
  EXPECT_EQ(Calls(d).Record().ActualCRC, 1);
  d.Sent();
  VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return call->State() == 5; }));
  const auto sent = d.Sent();
  EXPECT_TRUE(AnyHas(sent, "D+420600111222;"));
  EXPECT_TRUE(AnyHas(sent, "+CLCC"));
  ASSERT_EQ(d.device->calls().size(), 1u);
  call->Hangup(vzmcfNone, d.rig.Now());
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
  EXPECT_TRUE(d.device->calls().empty());
  EXPECT_EQ(d.Sent().back(), "H");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().state, 3);
  EXPECT_EQ(seen.back().state, 0);
  EXPECT_EQ(seen.back().reason, vzmcfHangup);
  // No calls, no listing.
  d.Run(5000);
  EXPECT_FALSE(AnyHas(d.Sent(), "+CLCC"));
}

// A call the listing no longer shows ended without a word: lost. A busy far end ends
// the call being dialled.
TEST(CallsPeripheral, UnseenCallIsLostAndBusyEndsTheDialling) {
  SimDeviceRig d;
  auto& seen = Watch(d);
  d.Start();
  VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222");
  ASSERT_TRUE(d.RunUntil([&] { return call->State() == 5; }));
  d.device->Script("+CLCC", Scripted::Answer({}), 1);
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
  EXPECT_EQ(seen.back().reason, vzmcfLost);
  d.device->RemoteHangUp();  // the device's own end of that call
  d.Run(500);

  d.device->settings().remoteBusy = true;
  call = Calls(d).Record().Dial("0600111333");
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
  EXPECT_EQ(seen.back().phone, "0600111333");
  EXPECT_EQ(seen.back().reason, vzmcfBUSY);
}

struct HangupCase {
  const char* name;
  const char* manufacturer;
  const char* model;
  const char* abort;  // ends a call still ringing at the far end
};
void PrintTo(const HangupCase& c, std::ostream* os) { *os << c.name; }

class CallsVendor : public ::testing::TestWithParam<HangupCase> {};

TEST_P(CallsVendor, HangUpOfACallBeingSetUp) {
  const HangupCase& c = GetParam();
  SimDeviceRig d;
  d.Device([&](sim::Settings& s) {
    s.profile = sim::MakeProfile(c.manufacturer, c.model);
    s.remoteAnswerMs = -1;  // rings for ever
  });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Identity().Record().Manufacturer() == c.manufacturer; }));
  VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222");
  ASSERT_TRUE(d.RunUntil([&] { return call->State() == 4; }));
  d.Sent();
  call->Hangup(vzmcfNone, d.rig.Now());
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
  const auto sent = d.Sent();
  EXPECT_TRUE(AnyHas(sent, c.abort));
  EXPECT_TRUE(d.device->calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, CallsVendor,
                         ::testing::Values(HangupCase{"Generic", "", "", "H1"},
                                           HangupCase{"Wavecom", "WAVECOM", "Q2406", "+CHUP"}),
                         [](const ::testing::TestParamInfo<HangupCase>& i) { return std::string(i.param.name); });

// A device that rejects "H1" is asked with "+CHUP" from then on.
TEST(CallsPeripheral, RejectedH1FallsBackToCHUP) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.remoteAnswerMs = -1; });
  d.device->Script("H1", Scripted::Error());
  d.Start();
  VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222");
  ASSERT_TRUE(d.RunUntil([&] { return call->State() == 4; }));
  call->Hangup(vzmcfNone, d.rig.Now());
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
  EXPECT_TRUE(Calls(d).HangsUpWithCHUP());
  EXPECT_TRUE(AnyHas(d.Sent(), "+CHUP"));
}

// A number that could end the command, add another or that is a service code is
// never dialled.
TEST(CallsPeripheral, UnsafeNumbersAreNeverDialled) {
  SimDeviceRig d;
  auto& seen = Watch(d);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  for (const char* n : {"123;+CFUN=0", "12\"3", "*101#", "12\r\nAT+CFUN=0"}) Calls(d).Record().Dial(n);
  d.Run(3000);
  for (const auto& l : d.Sent()) EXPECT_TRUE(l.rfind('D', 0) != 0 && l.find(";D") == std::string::npos) << l;
  EXPECT_EQ(Calls(d).Record().Count(), 0);
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& s : seen) EXPECT_EQ(s.reason, vzmcfAbort);
}

// A service code sent by somebody else is not taken for a voice call.
TEST(CallsPeripheral, ServiceCodeDialIsNoCall) {
  SimDeviceRig d;
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  d.modem->SendRawLine(d.rig.Now(), "ATD*101#;\r");
  d.Run(2000);
  EXPECT_EQ(Calls(d).Record().Count(), 0);
}

TEST(CallsPeripheral, IncomingCallBesideAnOutgoingOne) {
  SimDeviceRig d;
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  VZelModemPerifRecord_Call* out = Calls(d).Record().Dial("+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return out->State() == 5; }));
  d.device->IncomingCall("+420777000111");
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 2; }));
  VZelModemPerifRecord_Call* in = Calls(d).Record().Call(1);
  ASSERT_TRUE(d.RunUntil([&] { return in->State() == 8; }));  // waiting: another call is active
  EXPECT_EQ(in->Phone(), "+420777000111");
  EXPECT_TRUE(in->Incoming);
  EXPECT_EQ(out->Phone(), "+420600111222");
  EXPECT_EQ(out->State(), 5);
  EXPECT_FALSE(out->Incoming);
  d.device->RemoteHangUp();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
}

// A RING alone (no caller's number, a device that lists calls only with "+CPAS") is a
// ringing incoming call: the rings that follow are that call, and "A" answers it.
TEST(CallsPeripheral, RingIsOneRingingIncomingCall) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.clccUnsupported = true; });
  auto& r = Calls(d).Record();
  r.WantedCRC = 0;
  r.WantedCLIP = 0;
  auto& seen = Watch(d);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  d.device->IncomingCall("+420777000111");
  ASSERT_TRUE(d.RunUntil([&] { return r.Count() == 1; }));
  VZelModemPerifRecord_Call* in = r.Call(0);
  EXPECT_EQ(in->State(), 4);
  EXPECT_TRUE(in->Incoming);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().state, 4);
  d.device->InjectLine("RING");
  d.Run(3000);
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(in->State(), 4);
  d.Sent();
  in->WantedState = 5;
  ASSERT_TRUE(d.RunUntil([&] { return in->State() == 5; }));
  const auto sent = d.Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "A"), 1);
  EXPECT_EQ(r.Count(), 1);
}

// CONNECT answers a data dial as well as "AT*EOBEX": the calls peripheral comes
// first and takes the one after its dial; the OBEX peripheral, waiting for nothing,
// leaves it. The device goes to data and, to hang up, back to command lines.
TEST(CallsPeripheral, ConnectAfterADataDialBelongsToTheCall) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("ERICSSON", "T68"); });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  auto* obex = d.modem->FindPerif<VZelModemPerif_OBEX>();
  VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222", vzmctData);
  ASSERT_TRUE(d.RunUntil([&] { return call->State() == 5 && d.modem->DataMode().GetActual() == 1; }));
  EXPECT_EQ(call->CallType, vzmctData);
  EXPECT_TRUE(d.device->inDataMode());
  EXPECT_EQ(obex->State(), 0);
  EXPECT_EQ(obex->Capability(), 0);
  d.Run(2000);
  EXPECT_EQ(d.modem->DataMode().GetActual(), 1);  // nothing to do: the call keeps the line
  call->Hangup(vzmcfNone, d.rig.Now());
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
  EXPECT_EQ(d.modem->DataMode().GetActual(), 0);
  EXPECT_TRUE(d.device->calls().empty());
}

// A voice call the far end ends: NO CARRIER.
TEST(CallsPeripheral, RemoteHangUpEndsTheCall) {
  SimDeviceRig d;
  auto& seen = Watch(d);
  d.Start();
  VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222");
  ASSERT_TRUE(d.RunUntil([&] { return call->State() == 5; }));
  d.device->RemoteHangUp();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
  EXPECT_EQ(seen.back().reason, vzmcfNOCARRIER);
}

}  // namespace

namespace {

int Dials(const std::vector<std::string>& lines, const std::string& number) {
  int n = 0;
  for (const auto& l : lines)
    for (std::size_t at = l.find("D" + number); at != std::string::npos; at = l.find("D" + number, at + 1)) ++n;
  return n;
}

// The far end of an active call hangs up while the phone reports call events: the
// idle report ends the call, and nothing dials the number again.
TEST(CallsPeripheral, CallReportedIdleIsFinishedNeverDialledAgain) {
  const struct {
    const char* name;
    const char* injected;  // a line of the phone before the far end hangs up
  } cases[] = {{"phone's own events", nullptr}, {"idle event of a voice call", "*ECAV: 1,0,1,08,016"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDeviceRig d;
    d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("ERICSSON", "T68"); });
    auto& seen = Watch(d);
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo() && Calls(d).Record().ActualECAM == 1; }));
    VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222");
    ASSERT_TRUE(d.RunUntil([&] { return call->State() == 5; }));
    if (c.injected != nullptr) d.device->InjectLine(c.injected);
    d.device->RemoteHangUp();
    ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
    d.Run(5000);
    EXPECT_EQ(Dials(d.Sent(), "0600111222"), 1);
    EXPECT_EQ(Calls(d).Record().Count(), 0);
    EXPECT_TRUE(d.device->calls().empty());
    EXPECT_EQ(seen.back().state, 0);
  }
}

struct TwoCalls {
  SimDeviceRig d;
  VZelModemPerifRecord_Call* out = nullptr;
  VZelModemPerifRecord_Call* in = nullptr;
  // An active outgoing call and a waiting incoming one; chld: the device's +CHLD list.
  void Up(const char* chld = nullptr) {
    if (chld != nullptr) d.device->Script("+CHLD=?", Scripted::Answer({chld}));
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
    out = Calls(d).Record().Dial("+420600111222");
    ASSERT_TRUE(d.RunUntil([&] { return out->State() == 5; }));
    d.device->IncomingCall("+420777000111");
    ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 2 && Calls(d).Record().Call(1)->State() == 8; }));
    in = Calls(d).Record().Call(1);
    ASSERT_EQ(in->Position, 2);
    d.Sent();
  }
};

// Hanging up the waiting call of two: one release, listed again at once, done.
TEST(CallsPeripheral, HangingUpOneOfTwoCallsEnds) {
  TwoCalls t;
  t.Up();
  auto& seen = Watch(t.d);
  t.in->Hangup(vzmcfNone, t.d.rig.Now());
  ASSERT_TRUE(t.d.RunUntil([&] { return Calls(t.d).Record().Count() == 1; }, 5000));
  t.d.Run(1500);
  const auto sent = t.d.Sent();
  ASSERT_EQ(SimDeviceRig::Count(sent, "+CHLD=12"), 1);
  EXPECT_EQ(seen.back().phone, "+420777000111");
  EXPECT_EQ(seen.back().reason, vzmcfHangup);
  EXPECT_EQ(t.out->State(), 5);
  // The listing comes next, before anything else is asked of the calls.
  const auto at = std::find(sent.begin(), sent.end(), "+CHLD=12");
  ASSERT_NE(at, sent.end());
  ASSERT_NE(at + 1, sent.end());
  EXPECT_EQ(*(at + 1), "+CLCC");
  ASSERT_EQ(t.d.device->calls().size(), 1u);
}

// A release the device refuses is asked a few times, then given up with the reason.
TEST(CallsPeripheral, RefusedReleaseIsGivenUp) {
  TwoCalls t;
  t.d.Device([](sim::Settings& s) { s.cmeeDefault = 2; });
  t.Up();
  t.d.device->Script("+CHLD=12", Scripted::Cme(3));
  std::vector<std::string> notes;
  t.d.modem->OnError = [&](VZelDECTModem*, int, const std::string& text) { notes.push_back(text); };
  t.in->Hangup(vzmcfNone, t.d.rig.Now());
  t.d.Run(30000);
  const auto sent = t.d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CHLD=12"), 3);
  EXPECT_GE(SimDeviceRig::Count(sent, "+CLCC"), 3);
  EXPECT_FALSE(t.in->HasWork());
  EXPECT_TRUE(AnyHas(notes, "+CME ERROR: operation not allowed")) << ::testing::PrintToString(notes);
  t.d.modem->OnError = nullptr;
}

// Without a release of one call: the active call is released and the waiting one taken.
TEST(CallsPeripheral, ReleaseActiveAndTakeTheWaitingCall) {
  TwoCalls t;
  t.Up("+CHLD: (0,1,2,3,4)");
  auto& seen = Watch(t.d);
  t.out->Hangup(vzmcfNone, t.d.rig.Now());
  t.in->WantedState = 5;
  ASSERT_TRUE(t.d.RunUntil([&] { return Calls(t.d).Record().Count() == 1 && t.in->State() == 5; }, 5000));
  EXPECT_EQ(SimDeviceRig::Count(t.d.Sent(), "+CHLD=1"), 1);
  EXPECT_EQ(seen.front().phone, "+420600111222");
  EXPECT_EQ(seen.front().reason, vzmcfHangup);
  ASSERT_EQ(t.d.device->calls().size(), 1u);
  EXPECT_EQ(t.d.device->calls()[0].number, "+420777000111");
}

// A call put on hold and a second call dialled: the held one joins the second, takes
// its place, or the two are connected to each other and leave the phone.
TEST(CallsPeripheral, HeldCallJoinedSwappedOrTransferred) {
  const struct {
    const char* name;
    VZelModem_CallState wantedHeld, wantedActive;  // -1: the call leaves the phone
    const char* command;
    VZelModem_CallState held, active;  // the states the two calls end in
  } cases[] = {{"join", 5, 5, "+CHLD=3", 5, 5},
               {"swap", 5, 6, "+CHLD=21", 5, 6},
               {"transfer", 0, 0, "+CHLD=4", -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDeviceRig d;
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
    VZelModemPerifRecord_Call* a = Calls(d).Record().Dial("0600111222");
    ASSERT_TRUE(d.RunUntil([&] { return a->State() == 5; }));
    a->WantedState = 6;
    ASSERT_TRUE(d.RunUntil([&] { return a->State() == 6; }));
    VZelModemPerifRecord_Call* b = Calls(d).Record().Dial("0600333444");
    ASSERT_TRUE(d.RunUntil([&] { return b->State() == 5; }));
    d.Sent();
    a->WantedState = c.wantedHeld;
    b->WantedState = c.wantedActive;
    if (c.held >= 0) {
      ASSERT_TRUE(d.RunUntil([&] { return a->State() == c.held && b->State() == c.active; }, 5000));
      ASSERT_EQ(d.device->calls().size(), 2u);
      EXPECT_EQ(d.device->calls()[0].stat, 0);  // +CLCC: active
    } else {
      ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }, 5000));
      EXPECT_TRUE(d.device->calls().empty());
    }
    EXPECT_EQ(SimDeviceRig::Count(d.Sent(), c.command), 1);
  }
}

// A data dial nobody wants any more is stopped by a bare CR, once a second at most.
TEST(CallsPeripheral, UnwantedDialAbortedByABareCR) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.connectMs = 20000; });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222", vzmctData);
  ASSERT_TRUE(d.RunUntil([&] { return call->State() == 3; }));
  d.Sent();
  call->WantedState = -1;
  d.Run(2500);
  const auto sent = d.Sent();
  const int bare = static_cast<int>(std::count(sent.begin(), sent.end(), std::string()));
  EXPECT_GE(bare, 1);
  EXPECT_LE(bare, 3);
  EXPECT_EQ(SimDeviceRig::Count(sent, "H"), 0);
}

// "AT*ECAM?" from the terminal is the peripheral's: its answer is the actual value.
TEST(CallsPeripheral, EventReportQueryFromTheTerminal) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("ERICSSON", "T68"); });
  Calls(d).Record().WantedECAM = -1;  // left as the phone has it
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
  EXPECT_EQ(Calls(d).Record().ActualECAM, -1);
  d.modem->SendRawLine(d.rig.Now(), "AT*ECAM?\r");
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().ActualECAM == 0; }, 5000));
  EXPECT_EQ(Calls(d).CurrentPhase(), VZelModemPerif_Calls::kIdle);
}

// Each vendor's way of following calls: +CLCC, ^SCNI on a SIEMENS without +CLCC,
// +CPAS on any other device without it, and the ERICSSON's call events.
TEST(CallsPeripheral, CallsFollowedByEachListing) {
  const struct {
    const char* manufacturer;
    const char* model;
    bool clcc;
    const char* listing;
  } cases[] = {{"", "", true, "+CLCC"},
               {"", "", false, "+CPAS"},
               {"SIEMENS", "MC35", false, "^SCNI"},
               {"ERICSSON", "T68", true, "+CLCC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing + std::string(" ") + c.manufacturer);
    SimDeviceRig d;
    d.Device([&](sim::Settings& s) {
      s.profile = sim::MakeProfile(c.manufacturer, c.model);
      s.clccUnsupported = !c.clcc;
    });
    auto& seen = Watch(d);
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }));
    VZelModemPerifRecord_Call* call = Calls(d).Record().Dial("0600111222");
    ASSERT_TRUE(d.RunUntil([&] { return call->State() == 5; }));
    EXPECT_GE(SimDeviceRig::Count(d.Sent(), c.listing), 1);
    d.device->RemoteHangUp();
    ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().Count() == 0; }));
    EXPECT_EQ(seen.back().state, 0);
    d.Run(5000);
    EXPECT_EQ(Dials(d.Sent(), "0600111222"), 0);
  }
}

}  // namespace

namespace {

// Reporting settings answered in the forms devices give: a value without its prefix
// or with the prefix in lower case is read; an answer with nothing readable (OK
// alone, a text line then ERROR) ends the command, is not asked again on the
// connection, and leaves the peripheral ready.
struct SettingAnswerCase {
  const char* name;
  const char* manufacturer;
  std::int32_t wanted;   // WantedCRC, WantedCLIP or WantedECAM as the case needs
  const char* command;   // the command answered so
  Scripted answer;
  const char* setting;   // "CRC", "CLIP" or "ECAM"
  std::int32_t actual;   // the actual value afterwards
};
void PrintTo(const SettingAnswerCase& c, std::ostream* os) { *os << c.name; }

class CallsSettingAnswers : public ::testing::TestWithParam<SettingAnswerCase> {};

TEST_P(CallsSettingAnswers, ReadOrLeftForTheConnection) {
  const SettingAnswerCase& c = GetParam();
  SimDeviceRig d;
  if (*c.manufacturer != 0) d.Device([&](sim::Settings& s) { s.profile = sim::MakeProfile(c.manufacturer, "T68"); });
  VZelModemPerifRecord_Calls& r = Calls(d).Record();
  const std::string setting = c.setting;
  (setting == "CRC" ? r.WantedCRC : setting == "CLIP" ? r.WantedCLIP : r.WantedECAM) = c.wanted;
  d.device->Script(c.command, c.answer);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }, 20000));
  d.Run(30000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), c.command), 1);
  EXPECT_EQ(setting == "CRC" ? r.ActualCRC : setting == "CLIP" ? r.ActualCLIP : r.ActualECAM, c.actual);
  EXPECT_EQ(Calls(d).CurrentPhase(), VZelModemPerif_Calls::kIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallsSettingAnswers,
    ::testing::Values(
        SettingAnswerCase{"RingTestBare", "", -2, "+CRC=?", Scripted::Answer({"(0,1)"}), "CRC", 1},
        SettingAnswerCase{"RingTestLowerCase", "", -2, "+CRC=?", Scripted::Answer({"+crc: (0,1)"}), "CRC", 1},
        SettingAnswerCase{"RingTestOkAlone", "", -2, "+CRC=?", Scripted::Answer({}), "CRC", -1},
        SettingAnswerCase{"RingTestNoList", "", -2, "+CRC=?", Scripted::Answer({"+CRC: "}), "CRC", -1},
        SettingAnswerCase{"RingTestTextThenError", "", -2, "+CRC=?", Scripted::Answer({"+CRC: "}, "ERROR"), "CRC",
                          -1},
        SettingAnswerCase{"RingQueryBare", "", -1, "+CRC?", Scripted::Answer({"0"}), "CRC", 0},
        SettingAnswerCase{"RingQueryOkAlone", "", -1, "+CRC?", Scripted::Answer({}), "CRC", -1},
        SettingAnswerCase{"CallerTestBare", "", -2, "+CLIP=?", Scripted::Answer({"(0,1)"}), "CLIP", 1},
        SettingAnswerCase{"CallerTestLowerCase", "", -2, "+CLIP=?", Scripted::Answer({"+clip: (0,1)"}), "CLIP", 1},
        SettingAnswerCase{"CallerTestOkAlone", "", -2, "+CLIP=?", Scripted::Answer({}), "CLIP", -1},
        SettingAnswerCase{"CallerQueryLowerCase", "", -1, "+CLIP?", Scripted::Answer({"+clip: 0,1"}), "CLIP", 0},
        SettingAnswerCase{"CallerQueryOkAlone", "", -1, "+CLIP?", Scripted::Answer({}), "CLIP", -1},
        SettingAnswerCase{"EventTestBare", "ERICSSON", -2, "*ECAM=?", Scripted::Answer({"(0,1)"}), "ECAM", 1},
        SettingAnswerCase{"EventTestOkAlone", "ERICSSON", -2, "*ECAM=?", Scripted::Answer({}), "ECAM", -1}),
    [](const ::testing::TestParamInfo<SettingAnswerCase>& i) { return std::string(i.param.name); });

// A test answered without a usable value is asked again once the connection starts
// over (here after a command the device left unanswered): it may answer it then.
TEST(CallsPeripheral, TestWithoutValueAskedAgainOnANewConnection) {
  SimDeviceRig d;
  d.device->Script("+CRC=?", Scripted::Answer({}), 1);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).IsReadyToGo(); }, 20000));
  EXPECT_EQ(Calls(d).Record().ActualCRC, -1);
  d.device->Script("+CSQ", Scripted::Silence(), 1);  // the periodic signal query times out
  ASSERT_TRUE(d.RunUntil([&] { return Calls(d).Record().ActualCRC == 1; }, 60000));
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CRC=?"), 2);
}

}  // namespace
