// Network registration end to end: the GSM modem with the application's settings on
// the real serial port against the simulated modem on a pseudo-terminal, in real time
// with shortened time-outs, for the generic, SIEMENS and ERICSSON profiles: from an
// unknown device through PIN entry to a registered device that is ready to go, then a
// registration report of the device moving to a roaming cell.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modem/identity.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/operation.h"
#include "modem/sim_pin.h"
#include "platform/os/posix_event_loop.h"
#include "serial/distributor.h"
#include "serial/serial_port.h"
#include "serial/timer.h"
#include "sim/sim_modem.h"

namespace {

struct Profile {
  const char* name;
  const char* manufacturer;
  const char* model;
};

class NetworkE2E : public ::testing::TestWithParam<Profile> {
 protected:
  void SetUp() override {
    dev = sim.Start();
    sim.SetBaud(0);
    sim.SetProfile(GetParam().manufacturer, GetParam().model);
    sim.SetPinRequired(true, "2580");
    port = std::make_unique<TRYZComm32>();
    port->SetCommPort(dev);
    timer = std::make_unique<TTimer>();
    timer->SetInterval(20);
    top = std::make_unique<VZelTopDistributor>();
    top->AutomaticCreate = false;
    top->SetComHandler(port.get());
    top->SetTimer(timer.get());
    modem = std::make_unique<VZelModem>();
    auto& t = modem->Timeouts();
    t.AfterBoot = 200;
    t.AfterPlus3 = 300;
    t.SetAfterCommand(400);
    t.AfterResponse = 50;
    t.AfterError = 300;
    modem->Options().MaxCommandLength = 0;
    // The application's settings of the modem.
    auto& op = Operation().Record();
    op.Options = {vzmpOpOp_detectFixed};
    op.SetWantedCMEEValue(vzmpOperation_CMEEValue2);
    auto& net = Network().Record();
    net.SetWantedCBSTspeed(0);
    net.SetWantedCBSTname(0);
    net.SetWantedCBSTce(0);
    net.RepeatCSQ = 15000;
    Pin().Record().SetPIN("2580");
    Pin().ChangedCPIN = [this](TObject*, VZelModemPerifCPINState s) { pinStates.push_back(s); };
    Network().ChangedNetworkCREG = [this](TObject*, VZelModemPerifNetwork_CREGSolic,
                                          VZelModemPerifNetwork_CREGValue v, std::int64_t, std::int64_t) {
      values.push_back(v);
      if (v == vzmpNetwork_CREGValueRegist && Pin().State() != vzmpCPIN_Ready) registeredBeforePin = true;
    };
    modem->Loaded();
    modem->SetDistributor(top.get());
    modem->MakeExclusive();
    modem->SetActivity(VZelDECTModemActivity_Active);
    modem->Restart();
    ASSERT_TRUE(port->Open());
  }
  void TearDown() override {
    modem.reset();
    top.reset();
    timer.reset();
    port.reset();
    sim.Stop();
  }
  bool RunUntil(const std::function<bool()>& pred, std::uint32_t ms = 20000) { return loop.RunUntil(pred, ms); }
  VZelModemPerif_Network& Network() { return *modem->FindPerif<VZelModemPerif_Network>(); }
  VZelModemPerif_CPIN& Pin() { return *modem->FindPerif<VZelModemPerif_CPIN>(); }
  VZelModemPerif_Operation& Operation() { return *modem->FindPerif<VZelModemPerif_Operation>(); }
  VZelModemPerif_Identity& Identity() { return *modem->FindPerif<VZelModemPerif_Identity>(); }

  sim::SimModem sim;
  std::string dev;
  os::PosixEventLoop loop;
  std::unique_ptr<TRYZComm32> port;
  std::unique_ptr<TTimer> timer;
  std::unique_ptr<VZelTopDistributor> top;
  std::unique_ptr<VZelModem> modem;
  std::vector<VZelModemPerifCPINState> pinStates;
  std::vector<VZelModemPerifNetwork_CREGValue> values;
  bool registeredBeforePin = false;
};

TEST_P(NetworkE2E, FromUnknownThroughPinToRegisteredAndReady) {
  auto& r = Network().Record();
  EXPECT_FALSE(Network().QueryState());
  EXPECT_EQ(r.Value(), vzmpNetwork_CREGValue_Unknown);
  ASSERT_TRUE(RunUntil([&] {
    return modem->CheckReadyToGo() && r.LocArea() == 0x00A1 && !Identity().Record().Manufacturer().empty();
  })) << sim.TranscriptText();
  EXPECT_NE(std::find(pinStates.begin(), pinStates.end(), vzmpCPIN_SIMPIN), pinStates.end());
  EXPECT_EQ(Pin().State(), vzmpCPIN_Ready);
  EXPECT_FALSE(registeredBeforePin);
  EXPECT_TRUE(Network().QueryState());
  EXPECT_EQ(r.Value(), vzmpNetwork_CREGValueRegist);
  EXPECT_EQ(r.Solic(), vzmpNetwork_CREGSolicFull);
  EXPECT_EQ(r.CellID(), 0x1B2C);
  EXPECT_EQ(r.Signal(), 20);
  ASSERT_NE(r.GetOperator(-1), nullptr);
  EXPECT_EQ(r.GetOperator(-1)->Numeric(), "23001");
  EXPECT_EQ(r.GetOperator(-1)->LongName(), "SIM Mobile");
  EXPECT_EQ(r.CBST(0), 0);
  EXPECT_EQ(Network().Ericsson(), std::string(GetParam().manufacturer) == "ERICSSON");

  // The device moves to a roaming cell and says so on its own.
  sim.With([](sim::Engine& e) {
    e.SetRegistration(5, 0x00B2, 0x2C3D);
    e.SetGprsRegistration(5);
  });
  ASSERT_TRUE(RunUntil([&] { return r.Value() == vzmpNetwork_CREGValueRoaming; }, 5000)) << sim.TranscriptText();
  EXPECT_EQ(r.LocArea(), 0x00B2);
  EXPECT_EQ(r.CellID(), 0x2C3D);
  EXPECT_TRUE(Network().QueryState());
  EXPECT_EQ(values.back(), vzmpNetwork_CREGValueRoaming);
}

INSTANTIATE_TEST_SUITE_P(Profiles, NetworkE2E,
                         ::testing::Values(Profile{"Generic", "", ""}, Profile{"Siemens", "SIEMENS", "MC35"},
                                           Profile{"Ericsson", "ERICSSON", "T39"}),
                         [](const ::testing::TestParamInfo<Profile>& i) { return std::string(i.param.name); });

}  // namespace
