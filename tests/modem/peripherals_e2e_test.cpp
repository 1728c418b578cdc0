// The GSM modem end to end: the real serial port on a pseudo-terminal, the real
// event loop and the simulated modem behind it. From power-on the modem finds the
// device, learns who it is, enters the PIN the card asks for, sets the error mode
// and (where the network peripheral is built in) follows it to registration, until
// it reports itself ready to go. For a generic device and for the SIEMENS and
// ERICSSON profiles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modem/identity.h"
#include "modem/modem.h"
#include "modem/operation.h"
#include "modem/sim_pin.h"
#include "platform/os/posix_event_loop.h"
#include "serial/distributor.h"
#include "serial/serial_port.h"
#include "serial/timer.h"
#include "sim/sim_modem.h"
#if __has_include("modem/network.h")
#include "modem/network.h"
#define ZEL_HAS_NETWORK 1
#endif

namespace {

struct ProfileCase {
  const char* name;
  const char* manufacturer;
  const char* model;
};

class PeripheralsE2E : public ::testing::TestWithParam<ProfileCase> {
 protected:
  void SetUp() override {
    const ProfileCase& c = GetParam();
    device.SetProfile(c.manufacturer, c.model);
    device.SetPinRequired(true, "2580");
    const std::string path = device.Start();

    port = new TRYZComm32(&form);
    port->BeginLoading();
    port->SetCommPort(path);
    port->Loaded();

    timer = new TTimer(&form);
    timer->SetInterval(20);
    top = std::make_unique<VZelTopDistributor>();
    top->AutomaticCreate = false;
    top->SetComHandler(port);
    top->SetTimer(timer);

    // As the application's form sets it up.
    modem = std::make_unique<VZelModem>();
    modem->SetName("Modem");
    modem->Options().MaxCommandLength = 0;
    modem->Timeouts().AfterResponse = 200;
    auto& op = Operation().Record();
    op.Options = {vzmpOpOp_detectFixed};
    op.WantedCCLKofs = kOperationNoTime;
    op.SetWantedCMEEValue(vzmpOperation_CMEEValue2);
    Pin().Record().SetPIN("2580");
    Pin().ChangedCPIN = [this](TObject*, VZelModemPerifCPINState s) { pinStates.push_back(s); };
    // The terminal feed, passed through the masking seam as the terminal does.
    modem->OnComTransferData = [this](VZelDECTModem*, std::uint32_t, const std::string& data, bool, int) {
      terminal += MaskSecretCodes(data);
    };
    modem->ChangedReadyToGoHint = [this](TObject*, const std::string& h) { hint = h; };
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
    device.Stop();
  }

  VZelModemPerif_CPIN& Pin() { return *modem->FindPerif<VZelModemPerif_CPIN>(); }
  VZelModemPerif_Identity& Identity() { return *modem->FindPerif<VZelModemPerif_Identity>(); }
  VZelModemPerif_Operation& Operation() { return *modem->FindPerif<VZelModemPerif_Operation>(); }

  sim::SimModem device;
  os::PosixEventLoop loop;
  TComponent form;
  TRYZComm32* port = nullptr;
  TTimer* timer = nullptr;
  std::unique_ptr<VZelTopDistributor> top;
  std::unique_ptr<VZelModem> modem;
  std::vector<VZelModemPerifCPINState> pinStates;
  std::string terminal;
  std::string hint = "(not asked)";
};

TEST_P(PeripheralsE2E, FromUnknownThroughPinEntryToReadyToGo) {
  ASSERT_TRUE(loop.RunUntil([&] { return modem->CheckReadyToGo(); }, 60000))
      << "waiting for: " << hint << "\n"
      << device.TranscriptText();

  // The card asked for its PIN, got it once, and is ready.
  ASSERT_FALSE(pinStates.empty());
  EXPECT_EQ(pinStates.front(), vzmpCPIN_SIMPIN);
  EXPECT_EQ(pinStates.back(), vzmpCPIN_Ready);
  EXPECT_EQ(device.With([](sim::Engine& e) { return e.pinState(); }), sim::PinState::Ready);
  const std::string transcript = device.TranscriptText();
  std::size_t entries = 0;
  for (std::size_t p = transcript.find("> AT+CPIN=\"2580\""); p != std::string::npos;
       p = transcript.find("> AT+CPIN=\"2580\"", p + 1))
    ++entries;
  EXPECT_EQ(entries, 1u);
  // The device got the code in clear; the terminal feed never shows it.
  EXPECT_NE(terminal.find("+CPIN=\"****\""), std::string::npos);
  EXPECT_EQ(terminal.find("2580"), std::string::npos);

  // Who the device is.
  const sim::Profile profile = device.With([](sim::Engine& e) { return e.settings().profile; });
  const auto& id = Identity().Record();
  EXPECT_EQ(id.Manufacturer(), profile.manufacturer);
  EXPECT_EQ(id.Model(), profile.model);
  EXPECT_EQ(id.IMEI(), profile.imei);
  ASSERT_TRUE(loop.RunUntil([&] { return !id.CCID().empty() && !id.IMSI().empty(); }, 20000));
  EXPECT_EQ(id.IMSI(), profile.imsi);
  EXPECT_EQ(id.CCID(), profile.ccid);

  // Error reporting as the application wants it; a real device, not a fixed one.
  EXPECT_EQ(Operation().Record().CMEEValue, vzmpOperation_CMEEValue2);
  EXPECT_EQ(device.With([](sim::Engine& e) { return e.cmee(); }), 2);
  EXPECT_FALSE(Operation().Record().FixedDevice);

#ifdef ZEL_HAS_NETWORK
  EXPECT_TRUE(modem->QueryPerif<VZelModemPerif_Network>());
#endif
}

INSTANTIATE_TEST_SUITE_P(Profiles, PeripheralsE2E,
                         ::testing::Values(ProfileCase{"Generic", "", ""}, ProfileCase{"Siemens", "SIEMENS", "MC35"},
                                           ProfileCase{"Ericsson", "ERICSSON", "T39"}),
                         [](const ::testing::TestParamInfo<ProfileCase>& i) { return std::string(i.param.name); });

}  // namespace
