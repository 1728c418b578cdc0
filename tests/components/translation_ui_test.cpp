// The controls of the component library recorded on a form are translated by name: the
// check control's text (read trimmed) and hint, the rotated label's caption and hint, the
// title button's hint (its only text).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "components/check_control.h"
#include "components/rotate_label.h"
#include "components/title_button.h"
#include "language/lang_fixture.h"
#include "ui/form_translation.h"
#include "ui/qt_app.h"

namespace {

const char kLanguage[] =
    "[General]\r\nFileName=Test.lng\r\nLanguageId=0x0409\r\n\r\n"
    "[frmTurned]\r\n"
    "lblTurned=Turned\r\n"
    "lblTurned_Hint=<i>as written</i>\r\n"
    "btnTray=ignored\r\n"
    "btnTray_Hint=To the tray\r\n"
    "[frmChecks]\r\n"
    "chkOn=Switched on\r\n"
    "chkOn_Hint=<b>as written</b>\r\n"
    "chkSame=  padded  \r\n";

class ComponentTranslation : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    LanguageOptions o;
    o.cfgDir = dir.Path();
    o.extraFull = {kLanguage};
    lang = std::make_unique<LanguageHolder>(o);
    translator = std::make_unique<ui::TFormTranslator>(**lang);
  }
  void Translate() {
    (*lang)->SetLanguageById(0x0409);
    translator->TranslateAllForms(**lang);
  }

  TempDir dir;
  std::unique_ptr<LanguageHolder> lang;
  std::unique_ptr<ui::TFormTranslator> translator;
};

TEST_F(ComponentTranslation, LabelCaptionAndHintAndTitleButtonHint) {
  QWidget w;
  ui::TUiForm form(&w, "frmTurned");
  auto* label = form.Add(new components::TRotateLabel(&w), "lblTurned", ui::TUiKind::Custom);
  label->SetCaption("A much longer design caption");
  auto* button = form.Add(new components::VZelTitleButton(&form), "btnTray", ui::TUiKind::Custom);
  button->SetHint("Design hint");
  const QSize before = label->size();

  Translate();
  EXPECT_EQ(label->Caption(), "Turned");
  EXPECT_NE(label->size(), before);  // an auto-sized label follows its new caption
  EXPECT_EQ(label->Hint(), "<i>as written</i>");
  EXPECT_TRUE(label->toolTip().contains("&lt;i&gt;"));  // shown as plain text
  EXPECT_EQ(button->Hint(), "To the tray");
}

TEST_F(ComponentTranslation, CheckControlTextAndHint) {
  QWidget w;
  ui::TUiForm form(&w, "frmChecks");
  auto* on = form.Add(new components::TIACheckControl(&w), "chkOn", ui::TUiKind::Custom);
  on->SetText("  Design  ");
  auto* same = form.Add(new components::TIACheckControl(&w), "chkSame", ui::TUiKind::Custom);
  same->SetText("padded");
  auto* untouched = form.Add(new components::TIACheckControl(&w), "chkOther", ui::TUiKind::Custom);
  untouched->SetText(" keep ");
  untouched->SetHint("kept hint");

  Translate();
  EXPECT_EQ(on->GetText(), "Switched on");
  EXPECT_EQ(on->GetHint(), "<b>as written</b>");
  EXPECT_TRUE(on->toolTip().contains("&lt;b&gt;"));  // shown as plain text
  // The language's text, read with its blanks, differs from the trimmed caption.
  EXPECT_EQ(same->GetText(), "  padded  ");
  // No key: the text as given, blanks and all.
  EXPECT_EQ(untouched->GetText(), " keep ");
  EXPECT_EQ(untouched->GetHint(), "kept hint");
}

// A new text resizes the check control, and its OnResize runs inside the translation:
// whatever it frees (the control, a sibling, the form), nothing freed is read again and
// what is left is translated.
TEST_F(ComponentTranslation, AControlsOwnHandlerMayFreeWhatTheTranslationHolds) {
  enum Frees { Itself, Sibling, TheForm };
  for (const Frees frees : {Itself, Sibling, TheForm}) {
    SCOPED_TRACE(frees);
    QPointer<QWidget> w = new QWidget;
    auto* form = new ui::TUiForm(w, "frmChecks");
    QPointer<components::TIACheckControl> on =
        form->Add(new components::TIACheckControl(w), "chkOn", ui::TUiKind::Custom);
    QPointer<components::TIACheckControl> same =
        form->Add(new components::TIACheckControl(w), "chkSame", ui::TUiKind::Custom);
    w->show();  // a hidden control hears of no change of size
    QCoreApplication::processEvents();  // translated as it came, with no handler yet
    on->SetText("x");
    bool formFreed = false;
    on->OnResize = [&](components::TIACheckControl*) {
      if (formFreed) return;
      switch (frees) {
        case Itself:
          delete form->Find("chkOn");
          delete on.data();
          break;
        case Sibling:
          delete form->Find("chkSame");
          delete same.data();
          break;
        case TheForm:
          formFreed = true;
          delete form;
          delete w.data();
          break;
      }
    };
    Translate();
    EXPECT_EQ(on.isNull(), frees != Sibling);
    if (frees == Itself) {
      EXPECT_EQ(same->GetText(), "  padded  ");
    }
    if (!formFreed) {
      delete form;
      delete w.data();
    }
  }
}

}  // namespace
