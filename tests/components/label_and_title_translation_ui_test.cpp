// A rotated label and a title button recorded on a form are translated by name: the
// label's caption and hint, the title button's hint (its only text).
#include <gtest/gtest.h>

#include <QWidget>

#include "components/rotate_label.h"
#include "components/title_button.h"
#include "language/lang_fixture.h"
#include "platform/ui/form_translation.h"
#include "platform/ui/qt_app.h"

namespace {

const char kLanguage[] =
    "[General]\r\nFileName=Test.lng\r\nLanguageId=0x0409\r\n\r\n"
    "[frmTurned]\r\n"
    "lblTurned=Turned\r\n"
    "lblTurned_Hint=<i>as written</i>\r\n"
    "btnTray=ignored\r\n"
    "btnTray_Hint=To the tray\r\n";

TEST(LabelAndTitleTranslation, CaptionAndHintByName) {
  TestApp();
  TempDir dir;
  LanguageOptions o;
  o.cfgDir = dir.Path();
  o.extraFull = {kLanguage};
  LanguageHolder lang(o);
  ui::TFormTranslator translator(*lang);

  QWidget w;
  ui::TUiForm form(&w, "frmTurned");
  auto* label = form.Add(new components::TRotateLabel(&w), "lblTurned", ui::TUiKind::Custom);
  label->SetCaption("A much longer design caption");
  auto* button = form.Add(new components::VZelTitleButton(&form), "btnTray", ui::TUiKind::Custom);
  button->SetHint("Design hint");
  const QSize before = label->size();

  lang->SetLanguageById(0x0409);
  translator.TranslateAllForms(*lang);
  EXPECT_EQ(label->Caption(), "Turned");
  EXPECT_NE(label->size(), before);  // an auto-sized label follows its new caption
  EXPECT_EQ(label->Hint(), "<i>as written</i>");
  EXPECT_TRUE(label->toolTip().contains("&lt;i&gt;"));  // shown as plain text
  EXPECT_EQ(button->Hint(), "To the tray");
}

}  // namespace
