// The gateway's form as it sets its components up, before it reads any settings.
#include "app/form_main.h"

#include <gtest/gtest.h>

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

}  // namespace
