// The program with its windows on the offscreen platform against the simulated
// modem, whose SIM asks for a PIN: a message goes to DONE, the main window's sent
// counter shows it (the window writes what its counter edits show to the file
// ZEL_UI_DUMP names), and the terminal's log holds the traffic with the PIN masked.
#include "gateway_rig.h"

namespace {

class WindowsE2E : public GatewayRig {
 protected:
  void SetUp() override {
#ifndef ZEL_GATEWAY_WINDOWS
    GTEST_SKIP() << "the program is built without windows";
#endif
    GatewayRig::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZEL_UI_DUMP", (dir / "ui-state").c_str(), 1);
  }
  void TearDown() override {
    GatewayRig::TearDown();
    unsetenv("ZEL_UI_DUMP");
  }
};

TEST_F(WindowsE2E, AMessageGoesDoneAndTheCounterEditShowsIt) {
  settings["dontRequireConfirm"] = "1";
  settings["modem_pin"] = "4711";
  sim.SetPinRequired(true, "4711");
  Start();
  ASSERT_TRUE(WaitFor([&] { return Read("ui-state").find("edtCounterSent=0") != std::string::npos; }));
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"Through the windows\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "DONE"; }));
  ASSERT_TRUE(WaitFor([&] { return Read("ui-state").find("edtCounterSent=1\n") != std::string::npos; }));
  EXPECT_EQ(Stop(), 0);
  EXPECT_NE(Read("configuration.xml").find("<sent>1</sent>"), std::string::npos);
  const std::string log = Read("rororid.uri");
  EXPECT_NE(log.find("AT+CPIN="), std::string::npos);
  EXPECT_NE(log.find("AT+CMGS="), std::string::npos);
  EXPECT_EQ(log.find("4711"), std::string::npos);
}

}  // namespace
