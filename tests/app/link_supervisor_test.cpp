// The link supervisor in virtual time: the real distributor tree under its 20 ms
// timer, the real GSM modem, and the simulated device's dialogue engine behind a
// port that can fail to open and close. The status display follows the port, the
// modem's answers, the SIM and the network; the deferred close takes the modem off
// the line, probes it and closes the main window; the terminal sees the traffic with
// SIM codes masked.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/link_supervisor.h"
#include "base/component.h"
#include "base/timing.h"
#include "modem/identity.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/sim_pin.h"
#include "platform/os/tick.h"
#include "platform/os/virtual_event_loop.h"
#include "serial/comm_channel.h"
#include "serial/distributor.h"
#include "serial/timer.h"
#include "sim/sim_engine.h"

namespace {

// A port that can refuse to open and reports its states like the serial port does.
class TestPort : public VZelCommunicationComponent {
 public:
  using VZelCommunicationComponent::VZelCommunicationComponent;
  bool open = true;
  bool openable = true;
  std::string sent;
  std::function<void(const std::string&)> onSend;

  std::string GetConfigAsString() override {
    return "\"" + Name() + "\",\"9600\",\"8\",\"1\",\"None\",\"1/1 1/1\",\"10 0 0 0 0\"";
  }
  void SetConfigAsString(const std::string&) override {}
  bool Open() override {
    open = openable;
    FireStateChange(open ? commStateOpen : commStateFailed);
    return open;
  }
  void Close() override {
    open = false;
    FireStateChange(commStateClosed);
  }
  using VZelCommunicationComponent::SendData;
  bool SendData(const void* Buffer, int Len) override {
    if (!open) return false;
    const std::string chunk(static_cast<const char*>(Buffer), static_cast<std::size_t>(Len));
    sent += chunk;
    if (onSend) onSend(chunk);
    return true;
  }
  bool IsOpen() override { return open; }
  TCommState GetState() override { return open ? commStateOpen : commStateClosed; }
  void Feed(const std::string& bytes) {
    if (open) DoReceiveData(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  }
  // A report handled late: the port's state may have changed since it was made.
  void Report(TCommState State) { FireStateChange(State); }
};

struct TermText {
  int kind;
  std::string data;
  bool endLine;
};

// The hidden container's parts, wired as start-up wires them.
struct Rig {
  explicit Rig(std::uint32_t tickOffset = 0, const std::function<void(sim::Settings&)>& device = nullptr) {
    os::SetTickOffset(tickOffset);
    loop = std::make_unique<os::VirtualEventLoop>();
    sim = std::make_unique<sim::Engine>([this] { return static_cast<sim::Ms>(loop->Now()); });
    if (device) {
      device(sim->settings());
      sim->Reset();
    }
    form = std::make_unique<TComponent>();
    port = new TestPort(form.get());
    port->SetName("COM1");
    port->onSend = [this](const std::string& chunk) { sim->Feed(chunk); };
    timer = new TTimer(form.get());
    timer->SetInterval(20);
    top = new VZelTopDistributor(form.get());
    top->AutomaticCreate = false;
    top->SetComHandler(port);
    top->SetTimer(timer);
    raw = new VZelDistributor(form.get());
    raw->SetName("VZelDistributorHex");
    raw->SetDistributor(top);
    modem = new VZelModem(form.get());
    modem->Options().MaxCommandLength = 0;
    modem->Timeouts().AfterResponse = 200;
    modem->Loaded();
    modem->SetDistributor(top);
    sup = new TLinkSupervisor(form.get());
    sup->OnStatusChanged = [this](TLinkSupervisor*, const TLinkStatus& s) { statuses.push_back(s); };
    sup->OnClose = [this](TObject*) { ++closes; };
    sup->OnTerminalLine = [this](TLinkSupervisor*, int kind, const std::string& text) {
      lines.push_back(std::to_string(kind) + ":" + text);
    };
    sup->OnTerminalText = [this](TLinkSupervisor*, int kind, const std::string& data, bool endLine) {
      texts.push_back({kind, data, endLine});
    };
    sup->Attach({top, modem, raw, port, nullptr});
    modem->MakeExclusive();
    modem->SetActivity(VZelDECTModemActivity_Active);
    sup->Start(os::GetTickCount());
    pump = loop->StartTimer(5, [this] {
      sim->Tick();
      const std::string out = sim->TakeOutput();
      if (!out.empty()) port->Feed(out);
    });
  }
  ~Rig() {
    loop->StopTimer(pump);
    form.reset();
    loop.reset();
    os::SetTickOffset(0);
  }

  bool RunUntil(const std::function<bool()>& pred, std::uint64_t limitMs = 30000) {
    return loop->PumpUntil(pred, limitMs, 10);
  }
  void Run(std::uint64_t ms) { loop->Advance(ms); }
  const TLinkStatus& Status() const { return sup->Status(); }
  bool Ready() const { return Status().IconIndex == linkIconReady; }
  // Units of what the raw distributor's terminal feed saw, by kind.
  std::string Raw(int kind) const {
    std::string s;
    for (const auto& t : texts)
      if (t.kind == kind) s += t.data + (t.endLine ? "|" : "");
    return s;
  }

  std::unique_ptr<os::VirtualEventLoop> loop;
  std::unique_ptr<sim::Engine> sim;
  std::unique_ptr<TComponent> form;
  TestPort* port;
  TTimer* timer;
  VZelTopDistributor* top;
  VZelDistributor* raw;
  VZelModem* modem;
  TLinkSupervisor* sup;
  os::TimerId pump = 0;

  std::vector<TLinkStatus> statuses;
  std::vector<std::string> lines;
  std::vector<TermText> texts;
  int closes = 0;
};

// The device's registration, circuit and packet alike (the modem follows the packet
// registration while the device is attached).
void Register(Rig& r, int stat) {
  r.sim->SetRegistration(stat);
  r.sim->SetGprsRegistration(stat);
}

// How often a text occurs in another.
int Count(const std::string& in, const std::string& what) {
  int n = 0;
  for (std::size_t p = in.find(what); p != std::string::npos; p = in.find(what, p + 1)) ++n;
  return n;
}

constexpr const char* kIMEI = "IMEI: 350000000000001";

TEST(LinkSupervisor, StartUpShowsTheWayToReady) {
  Rig r;
  // Straight after start-up: the ready display, nothing known of the modem yet.
  EXPECT_EQ(r.sup->State(), linkStateReady);
  EXPECT_EQ(r.sup->T1(), os::GetTickCount());
  EXPECT_EQ(r.sup->T2(), os::GetTickCount());
  ASSERT_FALSE(r.statuses.empty());
  EXPECT_EQ(r.statuses.front().IconIndex, linkIconNoModem);
  EXPECT_EQ(r.statuses.front().Hint, "Trying connect to modem ...");
  EXPECT_EQ(r.statuses.front().Panels, (std::array<std::string, 3>{"COM1", "IMEI: ?", "Trying connect to modem ..."}));
  EXPECT_EQ(r.statuses.front().ModeColor, clLinkBlue);

  ASSERT_TRUE(r.RunUntil([&] { return r.Ready() && r.Status().Panels[1] == kIMEI; }));
  EXPECT_EQ(r.Status().Hint, "Ready");
  EXPECT_EQ(r.Status().Panels[2], "Ready");
  ASSERT_TRUE(r.RunUntil([&] { return r.Status().ModeColor == clLinkLime; }));
  EXPECT_EQ(r.lines.back(), "6:Registration status changed: Solic=Full Value=Regist");
  // Every publication differs from the one before.
  for (std::size_t i = 1; i < r.statuses.size(); ++i) EXPECT_FALSE(r.statuses[i] == r.statuses[i - 1]) << i;

  // Without a close request nothing else happens, however long the run.
  r.Run(60000);
  EXPECT_EQ(r.sup->State(), linkStateReady);
  EXPECT_EQ(r.modem->Activity(), VZelDECTModemActivity_Active);
  EXPECT_EQ(Count(r.port->sent, "at!"), 0);
  EXPECT_EQ(r.closes, 0);
}

TEST(LinkSupervisor, SimAndNetworkDecideTheHint) {
  struct Case {
    const char* name;
    std::function<void(sim::Settings&)> device;
    std::function<void(Rig&)> then;
    int icon;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {"PIN asked, none set", [](sim::Settings& s) { s.pinRequired = true; }, nullptr, linkIconNoService,
       "SIM card requires (another) PIN."},
      {"PIN asked and given", [](sim::Settings& s) { s.pinRequired = true; },
       [](Rig& r) { r.modem->FindPerif<VZelModemPerif_CPIN>()->Record().SetPIN("1234"); }, linkIconReady, "Ready"},
      {"no card", [](sim::Settings& s) { s.simInserted = false; }, nullptr, linkIconNoService,
       "SIM card is not insterted or is broken."},
      {"searching", nullptr, [](Rig& r) { Register(r, 2); }, linkIconNoService, "Looking for network ..."},
      {"denied", nullptr, [](Rig& r) { Register(r, 3); }, linkIconNoService, "Looking for network ..."},
      {"roaming", nullptr, [](Rig& r) { Register(r, 5); }, linkIconReady, "Ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(0, c.device);
    if (c.then) c.then(r);
    EXPECT_TRUE(r.RunUntil([&] { return r.Status().IconIndex == c.icon && r.Status().Hint == c.hint; }))
        << r.Status().IconIndex << " " << r.Status().Hint;
    // And it stays so.
    r.Run(5000);
    EXPECT_EQ(r.Status().IconIndex, c.icon);
    EXPECT_EQ(r.Status().Hint, c.hint);
  }
}

TEST(LinkSupervisor, RegistrationChangesFollowTheNetwork) {
  Rig r;
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready() && r.Status().Panels[1] == kIMEI; }));
  Register(r, 2);
  ASSERT_TRUE(r.RunUntil([&] { return r.Status().IconIndex == linkIconNoService; }));
  EXPECT_EQ(r.Status().Hint, "Looking for network ...");
  EXPECT_EQ(r.lines.back(), "6:Registration status changed: Solic=Full Value=Working");
  Register(r, 1);
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  EXPECT_EQ(r.Status().Panels[1], kIMEI);
}

TEST(LinkSupervisor, AModemThatFallsSilentLosesItsIdentityUntilItAnswers) {
  Rig r;
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready() && r.Status().Panels[1] == kIMEI; }));
  r.sim->SetSilent(true);
  ASSERT_TRUE(r.RunUntil([&] { return r.Status().IconIndex == linkIconNoModem; }));
  EXPECT_EQ(r.Status().Hint, "Trying connect to modem ...");
  EXPECT_EQ(r.Status().Panels[1], "IMEI: ?");
  EXPECT_EQ(r.Status().ModeColor, clLinkBlue);
  r.sim->SetSilent(false);
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready() && r.Status().Panels[1] == kIMEI; }, 60000));
}

TEST(LinkSupervisor, PortStates) {
  Rig r;
  r.port->SetName("COM2");
  r.port->openable = false;
  r.port->Close();
  r.port->Open();
  EXPECT_EQ(r.Status().IconIndex, linkIconPortCOM2);
  EXPECT_EQ(r.Status().Hint, "Port COM2 can not be opened.");
  EXPECT_EQ(r.Status().Panels[0], "COM2");
  EXPECT_TRUE(r.lines.empty());
  r.Run(3000);
  EXPECT_EQ(r.Status().IconIndex, linkIconPortCOM2);

  r.port->openable = true;
  r.port->Open();
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], "6:" + r.port->GetConfigAsString());
  EXPECT_EQ(r.Status().IconIndex, linkIconNoModem);
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));

  // Every change of state empties the main channel's buffers.
  r.sim->SetSilent(true);
  r.port->Feed("+CRE");
  ASSERT_FALSE(r.top->Record(0).Data.empty());
  r.port->Close();
  EXPECT_TRUE(r.top->Record(0).Data.empty());
  EXPECT_TRUE(r.top->Record(1).Data.empty());
  EXPECT_EQ(r.Status().IconIndex, linkIconPortCOM2);
}

// A report that no longer stands when it is handled (the port closed again meanwhile)
// shows nothing: the settings line is written once per opening.
TEST(LinkSupervisor, AStaleOpenedReportWritesNoSettingsLine) {
  Rig r;
  r.port->Close();
  r.port->Open();
  r.port->Close();
  r.port->Report(commStateOpen);
  r.port->Open();
  // A close reported while the port is open again is stale, so the next opening report
  // repeats the opening already shown.
  r.port->Report(commStateClosed);
  r.port->Report(commStateOpen);
  EXPECT_EQ(r.lines, std::vector<std::string>(2, "6:" + r.port->GetConfigAsString()));
}

// A port that comes back (a USB modem plugged in again) starts the modem's set-up
// over, PIN included, once per reopening; a port that never went away does not.
TEST(LinkSupervisor, APortOpenedAgainStartsTheModemsSetUpOver) {
  Rig r(0, [](sim::Settings& s) { s.pinRequired = true; });
  r.modem->FindPerif<VZelModemPerif_CPIN>()->Record().SetPIN("1234");
  std::vector<std::string> restarts;
  r.modem->OnDeviceRestarted = [&](VZelDECTModem*, const std::string& why) { restarts.push_back(why); };
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  r.Run(20000);
  EXPECT_TRUE(restarts.empty());
  EXPECT_EQ(Count(r.port->sent, "AT+CPIN=\"1234\""), 1);

  // Unplugged: the device loses its power and the PIN it was given.
  r.port->Close();
  r.sim->Reset();
  r.Run(3000);
  r.port->Open();
  ASSERT_TRUE(r.RunUntil([&] { return Count(r.port->sent, "AT+CPIN=\"1234\"") == 2 && r.Ready(); }));
  EXPECT_EQ(restarts, (std::vector<std::string>{"the port was opened again"}));
  EXPECT_EQ(r.sim->pinState(), sim::PinState::Ready);
}

TEST(LinkSupervisor, DeferredCloseEndsWithTheProbeAnswer) {
  Rig r;
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  r.port->sent.clear();
  r.sup->RequestClose();
  ASSERT_TRUE(r.RunUntil([&] { return r.sup->State() != linkStateReady; }));
  const std::uint32_t idle = r.sup->T1();
  EXPECT_EQ(r.modem->Activity(), VZelDECTModemActivity_Off);
  // The raw distributor alone listens now.
  EXPECT_TRUE(r.raw->GetDirectionEnabled(ComDirectionRecv));
  EXPECT_TRUE(r.raw->GetDirectionEnabled(ComDirectionSend));
  EXPECT_FALSE(r.modem->DistrAny()->GetDirectionEnabled(ComDirectionRecv));

  ASSERT_TRUE(r.RunUntil([&] { return r.closes > 0; }, 5000));
  EXPECT_EQ(r.sup->State(), linkStateClosing);
  EXPECT_FALSE(TimeoutElapsed(idle, 600, os::GetTickCount()));  // the first probe was answered
  EXPECT_EQ(r.Status().ModeColor, clLinkYellow);
  EXPECT_EQ(r.Raw(linkTermRawSent), "at!\r|");
  EXPECT_NE(r.Raw(linkTermRawReceived).find("ERROR\r\n|"), std::string::npos) << r.Raw(linkTermRawReceived);
  // Once the modem was switched off, only the probe went out.
  const std::string afterIdle = r.port->sent.substr(r.port->sent.find("at!\r"));
  EXPECT_EQ(afterIdle, "at!\r");

  // Closing is asked once, and nothing more goes out.
  r.Run(5000);
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(Count(r.port->sent, "at!\r"), 1);
}

TEST(LinkSupervisor, CloseWaitsUntilTheModemHasNothingToWaitFor) {
  Rig r;
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  r.sim->Script("+CSQ", sim::Scripted::DelayBy(400), 1);
  r.port->sent.clear();
  ASSERT_TRUE(r.RunUntil([&] { return r.port->sent.find("AT+CSQ\r") != std::string::npos; }, 40000));
  r.port->sent.clear();
  r.sup->RequestClose();
  const std::uint32_t asked = os::GetTickCount();
  ASSERT_TRUE(r.RunUntil([&] { return r.sup->State() != linkStateReady; }));
  // Not before the answer to the command in flight.
  EXPECT_TRUE(TimeoutElapsed(asked, 350, r.sup->T1()));
  ASSERT_TRUE(r.RunUntil([&] { return r.closes > 0; }, 5000));
}

// A device that gives no answer to the probe: probes about every half second, and
// the main window closes once 2500 ms have passed since the modem went idle; also
// when the tick counter wraps in between.
class SilentClose : public ::testing::TestWithParam<bool> {};

TEST_P(SilentClose, GivesUpAfterTheProbeWindow) {
  const bool acrossWrap = GetParam();
  // 30 s before the wrap at start-up; the close is asked for shortly before it.
  Rig r(acrossWrap ? static_cast<std::uint32_t>(0u - 1'000'000u - 30'000u) : 0u);
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  if (acrossWrap) {
    ASSERT_TRUE(r.RunUntil([&] { return os::GetTickCount() >= 0xFFFFFFFFu - 1200u; }));
  }
  r.sim->SetSilent(true);
  r.sup->RequestClose();
  ASSERT_TRUE(r.RunUntil([&] { return r.sup->State() != linkStateReady; }));
  const std::uint32_t idle = r.sup->T1();
  r.port->sent.clear();
  ASSERT_TRUE(r.RunUntil([&] { return r.closes > 0; }, 10000));

  const std::uint32_t closedAt = os::GetTickCount();
  if (acrossWrap) {
    EXPECT_LT(closedAt, idle);  // the counter wrapped meanwhile
  }
  EXPECT_TRUE(TimeoutElapsed(idle, 2500, closedAt));
  EXPECT_FALSE(TimeoutElapsed(idle, 2800, closedAt));
  EXPECT_EQ(r.port->sent.find_first_not_of("at!\r"), std::string::npos) << r.port->sent;
  const int probes = Count(r.port->sent, "at!\r");
  EXPECT_GE(probes, 4);
  EXPECT_LE(probes, 6);
  r.Run(3000);
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(Count(r.port->sent, "at!\r"), probes);
}

INSTANTIATE_TEST_SUITE_P(Tick, SilentClose, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AcrossTheWrap" : "Plain"; });

TEST(LinkSupervisor, TerminalSeesTheTrafficWithSimCodesMasked) {
  Rig r(0, [](sim::Settings& s) { s.pinRequired = true; });
  r.modem->FindPerif<VZelModemPerif_CPIN>()->Record().SetPIN("1234");
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  std::string sent, received;
  for (const auto& t : r.texts) {
    EXPECT_EQ(t.data.find("1234"), std::string::npos) << t.data;
    if (t.kind == 1) sent += t.data + (t.endLine ? "|" : "");
    if (t.kind == 0) received += t.data + (t.endLine ? "|" : "");
  }
  EXPECT_NE(sent.find("AT+CPIN=\"****\"\r|"), std::string::npos) << sent;
  EXPECT_NE(sent.find("AT+CPIN?\r|"), std::string::npos) << sent;
  EXPECT_NE(received.find("+CPIN: READY\r\n|"), std::string::npos) << received;
  // What went out carried the code itself.
  EXPECT_NE(r.port->sent.find("AT+CPIN=\"1234\"\r"), std::string::npos);
}

TEST(LinkSupervisor, TypedTextGoesToThePort) {
  Rig r;
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  r.port->sent.clear();
  r.sup->SendTyped("ATI\r");
  EXPECT_EQ(r.port->sent, "ATI\r");
}

// Quiet-line pacing: a second without traffic slows the tick to the quiet interval;
// traffic either way brings the 20 ms tick back within the tick it causes, so the
// modem's answers and unsolicited reports are handled at once, and its own polls
// still go out on time. Detaching gives the timer its own interval back.
TEST(LinkSupervisor, AQuietLineSlowsTheTickUntilTrafficReturns) {
  Rig r;
  r.sup->QuietTickInterval = 100;
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready() && r.Status().ModeColor == clLinkLime; }));
  ASSERT_TRUE(r.RunUntil([&] { return r.timer->Interval() == 100; }));

  // An unsolicited report: handled in the tick its arrival runs.
  Register(r, 2);
  const std::uint64_t sent = r.loop->Now();
  ASSERT_TRUE(r.RunUntil([&] { return r.timer->Interval() == 20; }, 1000));
  EXPECT_LE(r.loop->Now() - sent, 20u);
  ASSERT_TRUE(r.RunUntil([&] { return r.Status().IconIndex == linkIconNoService; }, 1000));
  EXPECT_LE(r.loop->Now() - sent, 30u);
  ASSERT_TRUE(r.RunUntil([&] { return r.timer->Interval() == 100; }, 5000));

  // A modem falling silent is still noticed: its own polls go out on the slow tick.
  Register(r, 1);
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  ASSERT_TRUE(r.RunUntil([&] { return r.timer->Interval() == 100; }, 5000));
  const std::size_t before = r.port->sent.size();
  r.sim->SetSilent(true);
  ASSERT_TRUE(r.RunUntil([&] { return r.Status().IconIndex == linkIconNoModem; }, 120000));
  EXPECT_GT(r.port->sent.size(), before);
  r.sim->SetSilent(false);
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }, 60000));

  r.sup->Detach();
  EXPECT_EQ(r.timer->Interval(), 20u);
}

TEST(LinkSupervisor, WithoutPacingTheTickStays) {
  Rig r;
  ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
  r.Run(30000);
  EXPECT_EQ(r.timer->Interval(), 20u);
}

// Parts that go away before the supervisor are forgotten; a supervisor that goes
// first leaves no handler behind. The sanitizers see any stale pointer.
TEST(LinkSupervisor, PartsAndSupervisorGoingAway) {
  {
    Rig r;
    ASSERT_TRUE(r.RunUntil([&] { return r.Ready(); }));
    delete r.modem;
    r.modem = nullptr;
    EXPECT_EQ(r.sup->Parts().Modem, nullptr);
    r.sup->UpdateStatus();
    EXPECT_EQ(r.Status().IconIndex, linkIconNoModem);
    r.Run(1000);
    EXPECT_EQ(r.Status().ModeColor, clLinkBlue);
    // With nothing to wait for, the close goes through the probe alone.
    r.sup->RequestClose();
    ASSERT_TRUE(r.RunUntil([&] { return r.closes > 0; }, 5000));
    delete r.port;
    EXPECT_EQ(r.sup->Parts().Port, nullptr);
    r.sup->UpdateStatus();
    r.Run(1000);
  }
  {
    Rig r;
    r.Run(3000);
    delete r.sup;
    r.sup = nullptr;
    Register(r, 2);
    r.Run(20000);
    r.port->Close();
    r.port->Open();
    EXPECT_EQ(r.closes, 0);
  }
}

}  // namespace
