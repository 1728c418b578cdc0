// A check control on a form is translated by its name like the form's other controls:
// its text (read trimmed) and its hint.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "components/check_control.h"
#include "language/lang_fixture.h"
#include "platform/ui/form_translation.h"
#include "platform/ui/qt_app.h"

namespace {

const char kLanguage[] =
    "[General]\r\nFileName=Test.lng\r\nLanguageId=0x0409\r\n\r\n"
    "[frmChecks]\r\n"
    "chkOn=Switched on\r\n"
    "chkOn_Hint=<b>as written</b>\r\n"
    "chkSame=  padded  \r\n";

TEST(CheckControlTranslation, TextAndHintByName) {
  TestApp();
  TempDir dir;
  LanguageOptions o;
  o.cfgDir = dir.Path();
  o.extraFull = {kLanguage};
  LanguageHolder lang(o);
  ui::TFormTranslator translator(*lang);

  QWidget w;
  ui::TUiForm form(&w, "frmChecks");
  auto* on = form.Add(new components::TIACheckControl(&w), "chkOn", ui::TUiKind::Custom);
  on->SetText("  Design  ");
  auto* same = form.Add(new components::TIACheckControl(&w), "chkSame", ui::TUiKind::Custom);
  same->SetText("padded");
  auto* untouched = form.Add(new components::TIACheckControl(&w), "chkOther", ui::TUiKind::Custom);
  untouched->SetText(" keep ");
  untouched->SetHint("kept hint");

  lang->SetLanguageById(0x0409);
  translator.TranslateAllForms(*lang);
  EXPECT_EQ(on->GetText(), "Switched on");
  EXPECT_EQ(on->GetHint(), "<b>as written</b>");
  EXPECT_TRUE(on->toolTip().contains("&lt;b&gt;"));  // shown as plain text
  // The language's text, read with its blanks, differs from the trimmed caption.
  EXPECT_EQ(same->GetText(), "  padded  ");
  // No key: the text as given, blanks and all.
  EXPECT_EQ(untouched->GetText(), " keep ");
  EXPECT_EQ(untouched->GetHint(), "kept hint");
}

}  // namespace
