// The GSM modem end to end: the real serial port on a pseudo-terminal, the real
// event loop and the simulated modem behind it. From power-on the modem finds the
// device, learns who it is, enters the PIN the card asks for, sets the error mode
// and (where the network peripheral is built in) follows it to registration, until
// it reports itself ready to go. For a generic device and for the SIEMENS and
// ERICSSON profiles.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_rig.h"

namespace {

class PeripheralsE2E : public ::testing::TestWithParam<DeviceProfile>, protected PtyModemRig {
 protected:
  void SetUp() override {
    const DeviceProfile& c = GetParam();
    sim.SetProfile(c.manufacturer, c.model);
    sim.SetPinRequired(true, "2580");

    // As the application's form sets it up.
    VZelModem& m = Build();
    m.SetName("Modem");
    m.Options().MaxCommandLength = 0;
    m.Timeouts().AfterResponse = 200;
    auto& op = Operation().Record();
    op.Options = {vzmpOpOp_detectFixed};
    op.WantedCCLKofs = kOperationNoTime;
    op.SetWantedCMEEValue(vzmpOperation_CMEEValue2);
    Pin().Record().SetPIN("2580");
    Pin().ChangedCPIN = [this](TObject*, VZelModemPerifCPINState s) { pinStates.push_back(s); };
    // The terminal feed, passed through the masking seam as the terminal does.
    m.OnComTransferData = [this](VZelDECTModem*, std::uint32_t, const std::string& data, bool, int type) {
      std::string shown = data;
      maskers[type].Feed(shown);
      terminal += shown;
    };
    m.ChangedReadyToGoHint = [this](TObject*, const std::string& h) { hint = h; };
    ASSERT_TRUE(Go(true));
  }

  void TearDown() override { Shutdown(); }

  std::vector<VZelModemPerifCPINState> pinStates;
  std::string terminal;
  std::map<int, TSecretMasker> maskers;  // one per direction, as the terminal keeps them
  std::string hint = "(not asked)";
};

TEST_P(PeripheralsE2E, FromUnknownThroughPinEntryToReadyToGo) {
  ASSERT_TRUE(loop.RunUntil([&] { return modem->CheckReadyToGo(); }, 60000))
      << "waiting for: " << hint << "\n"
      << sim.TranscriptText();

  // The card asked for its PIN, got it once, and is ready.
  ASSERT_FALSE(pinStates.empty());
  EXPECT_EQ(pinStates.front(), vzmpCPIN_SIMPIN);
  EXPECT_EQ(pinStates.back(), vzmpCPIN_Ready);
  EXPECT_EQ(sim.With([](sim::Engine& e) { return e.pinState(); }), sim::PinState::Ready);
  const std::string transcript = sim.TranscriptText();
  std::size_t entries = 0;
  for (std::size_t p = transcript.find("> AT+CPIN=\"2580\""); p != std::string::npos;
       p = transcript.find("> AT+CPIN=\"2580\"", p + 1))
    ++entries;
  EXPECT_EQ(entries, 1u);
  // The device got the code in clear; the terminal feed never shows it.
  EXPECT_NE(terminal.find("+CPIN=\"****\""), std::string::npos);
  EXPECT_EQ(terminal.find("2580"), std::string::npos) << ::testing::PrintToString(terminal.substr(0, 300));

  // Who the device is.
  const sim::Profile profile = sim.With([](sim::Engine& e) { return e.settings().profile; });
  const auto& id = Identity().Record();
  EXPECT_EQ(id.Manufacturer(), profile.manufacturer);
  EXPECT_EQ(id.Model(), profile.model);
  EXPECT_EQ(id.IMEI(), profile.imei);
  ASSERT_TRUE(loop.RunUntil([&] { return !id.CCID().empty() && !id.IMSI().empty(); }, 20000));
  EXPECT_EQ(id.IMSI(), profile.imsi);
  EXPECT_EQ(id.CCID(), profile.ccid);

  // Error reporting as the application wants it; a real device, not a fixed one.
  EXPECT_EQ(Operation().Record().CMEEValue, vzmpOperation_CMEEValue2);
  EXPECT_EQ(sim.With([](sim::Engine& e) { return e.cmee(); }), 2);
  EXPECT_FALSE(Operation().Record().FixedDevice);

  EXPECT_TRUE(modem->QueryPerif<VZelModemPerif_Network>());
}

INSTANTIATE_TEST_SUITE_P(Profiles, PeripheralsE2E, ::testing::ValuesIn(kDeviceProfiles), DeviceProfileName);

}  // namespace
