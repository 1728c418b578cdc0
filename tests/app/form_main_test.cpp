// The gateway's form as it sets its components up, before it reads any settings.
#include "app/form_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/language.h"
#include "language/locale_support.h"
#include "modem/modem.h"
#include "modem/operation.h"
#include "platform/os/temp_dir.h"
#include "platform/os/virtual_event_loop.h"
#include "sms/gsm_alphabet.h"

namespace {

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

}  // namespace
