// The gateway's form as it sets its components up, before it reads any settings.
#include "app/form_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/xml_tree.h"
#include "base/app_info.h"
#include "language/language.h"
#include "language/locale_support.h"
#include "modem/modem.h"
#include "modem/operation.h"
#include "platform/os/file.h"
#include "platform/os/temp_dir.h"
#include "platform/os/virtual_event_loop.h"
#include "sms/gsm_alphabet.h"

namespace {

int CountOf(const std::string& Text, const std::string& What) {
  int n = 0;
  for (std::size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

class FormMainTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1); }
  void TearDown() override {
    SetSmsAnsiCodePage(1250);
    unsetenv("ZEL_REGISTRY_FILE");
  }

  TempDir dir;
  os::VirtualEventLoop loop;
};

TEST_F(FormMainTest, TheOperationPeripheralWorksOnlyTheFixedDeviceCheck) {
  TFormMain form(dir.Path() + "/");
  auto* op = form.VZelModem1->FindPerif<VZelModemPerif_Operation>();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->Record().Options, VZelModemPerifRecord_OperationOptionsSet{vzmpOpOp_detectFixed});
}

TEST_F(FormMainTest, UcsTwoMessagesConvertThroughTheCurrentLanguagesCodePage) {
  SetSmsAnsiCodePage(1251);
  TFormMain form(dir.Path() + "/");
  // The language made current as the form starts, then each one chosen later.
  EXPECT_EQ(SmsAnsiCodePage(), LanguageCodePage(form.VZelLanguage1->GetLanguageId()));
  form.VZelLanguage1->SetLanguageById(0x0809);
  EXPECT_EQ(SmsAnsiCodePage(), 1252u);
  form.VZelLanguage1->SetLanguageById(0x0405);
  EXPECT_EQ(SmsAnsiCodePage(), 1250u);
}

// Files named anew in the settings are the ones the passes serve, and the side files
// go with them: a send file moved to its new name takes its waiting reports, the
// received file the messages that wait for their deletion.
TEST_F(FormMainTest, FilesNamedAnewAreServedAndTakeTheirSideFiles) {
  const std::string d = dir.Path() + "/";
  TFormMain form(d);
  TGatewaySettings& s = form.Settings();
  s.LogOn = false;
  s.Port = d + "no-port";
  s.SendFile = d + "send.xml";
  s.RecvFile = d + "received.xml";
  form.ApplyConfiguration();
  ASSERT_TRUE(os::WriteFileAtomic(TSendFile::ReportsPath(s.SendFile), "MR=\"33\" PHONE=\"420600111222\" TIME=\"" +
                                                                        std::to_string(std::time(nullptr)) + "\"\r\n"));
  ASSERT_TRUE(os::WriteFileAtomic(TReceivedFile::TakenPath(s.RecvFile), "SM,3,00AB\r\n"));
  s.SendFile = d + "queue.xml";
  s.RecvFile = d + "in.xml";
  form.ApplyConfiguration();
  EXPECT_EQ(form.SendFile().FileName, d + "queue.xml");
  EXPECT_EQ(form.ReceivedFile().FileName, d + "in.xml");
  EXPECT_FALSE(os::FileExists(d + "send.xml.reports"));
  EXPECT_FALSE(os::FileExists(d + "received.xml.taken"));
  EXPECT_TRUE(form.SendFile().IsDelivered(33, "+420600111222"));
  std::string taken;
  EXPECT_TRUE(os::ReadWholeFile(d + "in.xml.taken", taken));
  EXPECT_EQ(taken, "SM,3,00AB\r\n");
}

// The settings are written once, at the end: a file that cannot take them is named with
// the reason in the log, and on standard error when the log cannot take that either.
TEST_F(FormMainTest, AConfigurationThatCannotBeWrittenIsNamedWithItsReason) {
  const std::string d = dir.Path() + "/";
  for (const bool logWorks : {true, false}) {
    SCOPED_TRACE(logWorks);
    const std::string log = logWorks ? d + "log.txt" : d + "not-a-folder/log.txt";
    if (!logWorks) {
      ASSERT_TRUE(os::WriteFileAtomic(d + "not-a-folder", ""));
    }
    ASSERT_TRUE(os::WriteFileAtomic(d + "configuration.xml",
                                    "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>" + d +
                                        "no-port</modem_port>\r\n    <log_file>" + log +
                                        "</log_file>\r\n  </Config>\r\n</Configuration>\r\n"));
    TFormMain form(d);
    form.FormCreate();
    // Something in its way: a folder where the file was.
    ASSERT_TRUE(os::DeleteFile(d + "configuration.xml"));
    ASSERT_EQ(::mkdir((d + "configuration.xml").c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(form.WriteConfiguration());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = "Cannot write " + d + "configuration.xml: Is a directory";
    std::string logged;
    os::ReadWholeFile(log, logged);
    if (logWorks) {
      EXPECT_EQ(CountOf(logged, said), 1) << logged;
      EXPECT_EQ(err.find(said), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(said), std::string::npos) << err;
    }
    ASSERT_EQ(::rmdir((d + "configuration.xml").c_str()), 0);
  }
}

// The program started twice in one folder: each run writes back, whenever it ends, the
// settings it changed (in its dialog) and the counts it made, added to what the file
// holds then; what the other run wrote stays. A run that writes twice adds nothing twice.
TEST_F(FormMainTest, TwoRunsInOneFolderKeepEachOthersCountersAndSettings) {
  const std::string d = dir.Path() + "/";
  for (const bool firstEndsFirst : {true, false}) {
    SCOPED_TRACE(firstEndsFirst);
    ASSERT_TRUE(os::WriteFileAtomic(
        d + "configuration.xml",
        "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>" + d +
            "no-port</modem_port>\r\n    <log_on>0</log_on>\r\n    <modem_sca>+420600000001</modem_sca>\r\n"
            "  </Config>\r\n  <Counters>\r\n    <sent>10</sent>\r\n    <received>4</received>\r\n  </Counters>\r\n"
            "</Configuration>\r\n"));
    auto first = std::make_unique<TFormMain>(d);
    first->FormCreate();
    auto second = std::make_unique<TFormMain>(d);
    second->FormCreate();
    // The first one sends three messages and its user sets another service centre; the
    // second receives two and its user shortens the pause.
    for (int i = 0; i < 3; ++i) first->Context().CountSent();
    first->Settings().Sca = "+420602909909";
    first->ApplyConfiguration();
    EXPECT_TRUE(first->WriteConfiguration());
    first->Context().CountSent();
    for (int i = 0; i < 2; ++i) second->Context().CountReceived();
    second->Settings().ToutAfterMsg = 2500;
    second->ApplyConfiguration();
    if (firstEndsFirst) {
      first.reset();
      second.reset();
    } else {
      second.reset();
      first.reset();
    }
    const auto doc = VZelXmlNode::LoadFromFile(d + "configuration.xml");
    const auto text = [&](const std::string& Path) {
      VZelXmlNode* n = doc->FindPath(Path, false);
      return n != nullptr ? n->GetText() : std::string("(none)");
    };
    EXPECT_EQ(text("Counters\\sent"), "14");
    EXPECT_EQ(text("Counters\\received"), "6");
    EXPECT_EQ(text("Config\\modem_sca"), "+420602909909");
    EXPECT_EQ(text("Config\\ToutAfterMsg"), "2500");
    EXPECT_EQ(text("Config\\modem_port"), d + "no-port");
    // The mirror holds the same.
    VZelAppInfo mirror;
    mirror.AppName = "SMSQuorix";
    mirror.SetRegistryPath("Software\\ZEL s.r.o.\\");
    EXPECT_EQ(mirror.ReadInteger("Counters", "sent", -1), 14);
    EXPECT_EQ(mirror.ReadInteger("Counters", "received", -1), 6);
    EXPECT_EQ(mirror.ReadString("Config", "modem_sca", ""), "+420602909909");
    EXPECT_EQ(mirror.ReadInteger("Config", "ToutAfterMsg", -1), 2500);
  }
}

// A port that cannot be opened is tried every second and named in the log once, with
// the reason; a port the settings name instead, or the same port failing for another
// reason, is named again.
TEST_F(FormMainTest, EachPortThatCannotBeOpenedIsNamedOnceForEachReason) {
  const std::string d = dir.Path() + "/";
  const std::string log = d + "log.txt";
  ASSERT_TRUE(os::WriteFileAtomic(d + "configuration.xml",
                                  "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>" + d +
                                      "no-port</modem_port>\r\n    <log_file>" + log +
                                      "</log_file>\r\n  </Config>\r\n</Configuration>\r\n"));
  TFormMain form(d);
  form.FormCreate();
  const auto named = [&](const std::string& Port, const std::string& Reason) {
    std::string logged;
    os::ReadWholeFile(log, logged);
    return CountOf(logged, "Cannot open serial port " + d + Port + ": " + Reason);
  };
  const std::string missing = "No such file or directory";
  const std::string notATty = "Inappropriate ioctl for device";
  loop.Advance(3500);
  EXPECT_EQ(named("no-port", missing), 1);
  // The user corrects the port to another that fails too.
  form.Settings().Port = d + "other-port";
  form.ApplyConfiguration();
  loop.Advance(3500);
  EXPECT_EQ(named("other-port", missing), 1);
  // Something appears under that name, but not a serial port.
  ASSERT_TRUE(os::WriteFileAtomic(d + "other-port", ""));
  loop.Advance(3500);
  EXPECT_EQ(named("other-port", notATty), 1);
  // Back to the first one, which still fails as it did.
  form.Settings().Port = d + "no-port";
  form.ApplyConfiguration();
  loop.Advance(3500);
  EXPECT_EQ(named("no-port", missing), 2);
  EXPECT_EQ(named("other-port", missing), 1);
  EXPECT_EQ(named("other-port", notATty), 1);
}

// The language component's design settings, in their Linux form, and the modem bound
// to the SMS list through its own property (so either may go first).
TEST_F(FormMainTest, LanguageComponentAndModemReferencesAreSetUp) {
  TFormMain form(dir.Path() + "/");
  VZelLanguage& lang = *form.VZelLanguage1;
  EXPECT_EQ(lang.ExceptionList,
            (std::vector<std::string>{"Common", "Common.Shortcuts", "ZelDECTModem", "ZelDECTModem.DECT",
                                      "ZelDECTModem.Modem", "ZelSMSList", "ZelTitleButton", "RYZComm32"}));
  EXPECT_EQ(lang.DesignCfgDirectory(), "../Source");
  EXPECT_EQ(lang.DesignDirs(), (std::vector<std::string>{"$(LangRoot)/lng/", "$(LangRoot)/lng_flag/",
                                                         "$(LangRoot)/lng_common/", "$(LangRoot)/lng_PackZel/"}));
  EXPECT_EQ(lang.CfgDirectory(), ".");
  EXPECT_EQ(form.VZelModem1->Language(), &lang);
  EXPECT_EQ(form.VZelModem1->SMSList(), form.VZelSMSList1);
}

// The container loads its application-information component as the program builds it:
// the owner's first show is hooked and, once the loop runs, OnApplRunning fires once.
TEST_F(FormMainTest, TheApplicationInformationIsLoadedWithTheContainer) {
  struct Layer : VZelAppInfoForms {
    bool CreateSplash(VZelAppInfo&, const std::string&) override { return false; }
    void ShowSplash(VZelAppInfo&) override {}
    void FreeSplash(VZelAppInfo&) override {}
    void SetOwnerVisible(VZelAppInfo&, bool) override {}
    void HookOwnerShow(VZelAppInfo& Info) override { hooked.push_back(&Info); }
    void Release(VZelAppInfo& Info) override { std::erase(hooked, &Info); }
    std::vector<VZelAppInfo*> hooked;
  } layer;
  VZelAppInfo::SetFormsLayer(&layer);
  {
    TFormMain form(dir.Path() + "/");
    EXPECT_EQ(layer.hooked, std::vector<VZelAppInfo*>{form.VZelAppInfo2});
    int running = 0;
    form.VZelAppInfo2->OnApplRunning = [&](TObject* Sender) {
      EXPECT_EQ(Sender, form.VZelAppInfo2);
      ++running;
    };
    EXPECT_TRUE(loop.PumpUntil([&] { return running > 0; }, 1000));
    loop.Advance(100);
    EXPECT_EQ(running, 1);
  }
  VZelAppInfo::SetFormsLayer(nullptr);
}

}  // namespace
