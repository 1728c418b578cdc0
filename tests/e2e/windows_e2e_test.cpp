// The program with its windows on the offscreen platform against the simulated
// modem, whose SIM asks for a PIN: a message goes to DONE, the main window's sent
// counter shows it (the window writes what its counter edits show to the file
// ZEL_UI_DUMP names), and the terminal's log holds the traffic with the PIN masked.
// A language file among the program's files is data from anywhere: whatever bytes its
// texts hold, the program starts with it, shows it and ends as usual.
#include <filesystem>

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

// Shift-JIS has codes that come back from wide text under another code (the
// NEC-selected IBM rows, such as ED 99): a language name, captions and status texts made
// of them reach the chooser, the translated windows and the main window's panels at
// start-up. The program is started from its own folder, where it looks for its
// language files.
TEST_F(WindowsE2E, ShiftJisCodesThatDoNotComeBackAsTheyWereDoNotStopTheProgram) {
  const std::string odd = "\xED\x99\x87\x96\xEE\xEC";
  Write("Japanese.lng", "[General]\r\nFileName=Japanese.lng\r\nLanguageId=0x0411\r\n"
                        "LanguageName=\"\x93\xFA\x96\x7B\x8C\xEA " + odd + "\"\r\n"
                        "LOCALE_IDEFAULTANSICODEPAGE=932\r\n\r\n"
                        "[frmMain2]\r\nbtnExit=\"" + odd + "\"\r\nbtnExit_Hint=\"" + odd + "\"\r\n"
                        "GroupBox1=\"" + odd + "\"\r\n\r\n"
                        "[Texts]\r\nMODEM_DOES_NOT_RESPOND=\"" + odd + "\"\r\nSMSQUORIX_READY=\"" + odd + "\"\r\n");
  // The configuration chooses it by its identifier.
  std::string x = "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n";
  for (const auto& [k, v] : settings) x += "    <" + k + ">" + v + "</" + k + ">\r\n";
  x += "  </Config>\r\n  <Options>\r\n    <Language>1041</Language>\r\n  </Options>\r\n</Configuration>\r\n";
  Write("configuration.xml", x);
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  Start(false);
  std::filesystem::current_path(here);

  const std::string out = "gateway0.out";
  const auto ended = [&] { return Read(out).find("terminate called") != std::string::npos; };
  ASSERT_TRUE(WaitFor([&] { return ended() || (CommandsSeen("+CNMI=") > 0 && !Read("ui-state").empty()); }, 60000))
      << Read(out);
  EXPECT_FALSE(ended()) << Read(out);
  EXPECT_EQ(WaitExit(0), -2) << Read(out);  // still running
  EXPECT_EQ(Stop(), 0) << Read(out);
  // The language chosen was the file's, and it is kept.
  EXPECT_NE(Read("configuration.xml").find("<Language>1041</Language>"), std::string::npos)
      << Read("configuration.xml");
}

}  // namespace
