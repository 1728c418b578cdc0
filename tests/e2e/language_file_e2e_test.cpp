// A language file among the program's files is data from anywhere: whatever bytes its
// texts hold, the program starts with it, shows it and ends as usual. Shift-JIS has
// codes that come back from wide text under another code (the NEC-selected IBM rows,
// such as ED 99): a name, a caption and a status text made of them reach the chooser,
// the translated windows and the main window's panels at start-up.
#include <filesystem>

#include "gateway_rig.h"

namespace {

class LanguageFileE2E : public GatewayRig {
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
  // The configuration with the language chosen by its identifier (decimal).
  void WriteConfigWithLanguage(const std::string& Id) {
    std::string x = "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n";
    for (const auto& [k, v] : settings) x += "    <" + k + ">" + v + "</" + k + ">\r\n";
    x += "  </Config>\r\n  <Options>\r\n    <Language>" + Id + "</Language>\r\n  </Options>\r\n</Configuration>\r\n";
    Write("configuration.xml", x);
  }
  // Started from its own folder, where it looks for its language files.
  void StartInFolder() {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    Start(false);
    std::filesystem::current_path(here);
  }
};

TEST_F(LanguageFileE2E, ShiftJisCodesThatDoNotComeBackAsTheyWereDoNotStopTheProgram) {
  // "Japanese" in Shift-JIS followed by ED 99, and captions with such codes alone.
  const std::string odd = "\xED\x99\x87\x96\xEE\xEC";
  Write("Japanese.lng", "[General]\r\nFileName=Japanese.lng\r\nLanguageId=0x0411\r\n"
                        "LanguageName=\"\x93\xFA\x96\x7B\x8C\xEA " + odd + "\"\r\n"
                        "LOCALE_IDEFAULTANSICODEPAGE=932\r\n\r\n"
                        "[frmMain2]\r\nbtnExit=\"" + odd + "\"\r\nbtnExit_Hint=\"" + odd + "\"\r\n"
                        "GroupBox1=\"" + odd + "\"\r\n\r\n"
                        "[Texts]\r\nMODEM_DOES_NOT_RESPOND=\"" + odd + "\"\r\nSMSQUORIX_READY=\"" + odd + "\"\r\n");
  WriteConfigWithLanguage("1041");
  StartInFolder();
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
