// Network registration end to end: the GSM modem with the application's settings on
// the real serial port against the simulated modem on a pseudo-terminal, in real time
// with shortened time-outs, for the generic, SIEMENS and ERICSSON profiles: from an
// unknown device through PIN entry to a registered device that is ready to go, then a
// registration report of the device moving to a roaming cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/gateway_network_settings.h"
#include "e2e_rig.h"

namespace {

class NetworkE2E : public ::testing::TestWithParam<DeviceProfile>, protected PtyModemRig {
 protected:
  void SetUp() override {
    sim.SetProfile(GetParam().manufacturer, GetParam().model);
    sim.SetPinRequired(true, "2580");
    VZelModem& m = Build();
    ShortTimeouts(400, 50);
    m.Options().MaxCommandLength = 0;
    // The application's settings of the modem: the network's are its own.
    auto& op = Operation().Record();
    op.Options = {vzmpOpOp_detectFixed};
    op.SetWantedCMEEValue(vzmpOperation_CMEEValue2);
    ApplyGatewayNetworkSettings(Network().Record());
    Pin().Record().SetPIN("2580");
    Pin().ChangedCPIN = [this](TObject*, VZelModemPerifCPINState s) { pinStates.push_back(s); };
    Network().ChangedNetworkCREG = [this](TObject*, VZelModemPerifNetwork_CREGSolic,
                                          VZelModemPerifNetwork_CREGValue v, std::int64_t, std::int64_t) {
      values.push_back(v);
      if (v == vzmpNetwork_CREGValueRegist && Pin().State() != vzmpCPIN_Ready) registeredBeforePin = true;
    };
    ASSERT_TRUE(Go(true));
  }
  void TearDown() override { Shutdown(); }
  bool RunUntil(const std::function<bool()>& pred, std::uint32_t ms = 20000) { return loop.RunUntil(pred, ms); }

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

INSTANTIATE_TEST_SUITE_P(Profiles, NetworkE2E, ::testing::ValuesIn(kDeviceProfiles), DeviceProfileName);

// A device registered whose "+COPS?" names no operator: messages go out all the same,
// and the operator is asked again now and then, not at every poll.
class NoOperatorNameE2E : public ::testing::Test, protected PtyModemRig {
 protected:
  void TearDown() override { Shutdown(); }
};

TEST_F(NoOperatorNameE2E, MessagesAreSent) {
  sim.With([](sim::Engine& e) { e.settings().noOperatorName = true; });
  VZelModem& m = Build();
  sim.SetDelay("AT+COPS?", 700);  // the modem searches for a while, as real ones do
  // The application's answer times.
  ShortTimeouts(3000, 200);
  m.Options().MaxCommandLength = 0;
  m.FindPerif<VZelModemPerif_SMSs>()->Record().TimeoutAfterMessage = 20;
  std::vector<VZelSMSRecord*> out = {QueueMessage(m, "first"), QueueMessage(m, "second")};
  ASSERT_TRUE(Go(true));
  const std::uint32_t start = os::GetTickCount();
  ASSERT_TRUE(loop.RunUntil([&] { return MessageSent(out[0]) && MessageSent(out[1]); }, 30000))
      << sim.TranscriptText();
  EXPECT_EQ(sim.Sent().size(), 2u);
  EXPECT_TRUE(Network().QueryState());
  EXPECT_EQ(Network().Record().GetOperator(-1), nullptr);
  // Asked again, but backing off: far fewer than one a poll.
  loop.RunUntil([] { return false; }, 10000);
  const std::uint32_t seconds = (os::GetTickCount() - start) / 1000 + 1;
  int asked = 0;
  for (const auto& t : sim.Transcript())
    if (!t.fromModem && t.bytes.find("+COPS?") != std::string::npos) ++asked;
  EXPECT_GE(asked, 2);
  EXPECT_LE(asked, static_cast<int>(seconds / 4 + 3)) << sim.TranscriptText();
}

}  // namespace
