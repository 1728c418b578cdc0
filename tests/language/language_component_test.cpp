// The component's life: stored-version upgrade, chooser links, the forms layer's
// hooks, the built-in texts, and the designer mode that turns scanned files into
// built-in texts.
#include <gtest/gtest.h>

#include "lang_fixture.h"
#include "language/language.h"

namespace {

// Stands in for the forms layer and records each hook as a string in call order. Translate writes
// the current id in decimal, so 0x0405 gives "translate 1029", and the chooser refresh writes
// "rebuild" or "select" by its flag.
struct RecordingLink : VZelLanguageFormsLink {
  std::vector<std::string> calls;
  void TranslateAllForms(VZelLanguage& l) override { calls.push_back("translate " + std::to_string(l.GetLanguageId())); }
  void RefreshChooser(VZelLanguage&, bool rebuild) override { calls.push_back(rebuild ? "rebuild" : "select"); }
  void RepaintCaptions(VZelLanguage&) override { calls.push_back("repaint"); }
};

}  // namespace

// With 0x0809 as the user default and no files, English answers from the built-in texts. After the
// switch to 0x0405, the same keys answer in Windows-1250 bytes.
TEST(LanguageComponent, BuiltInTextsAnswerInEachLanguage) {
  UserLanguage user(0x0809);
  TempDir dir;
  LanguageOptions o;
  o.cfgDir = dir.Path();
  LanguageHolder l(o);
  EXPECT_EQ(l->GetTextIndexed("ZelSMSList", "SMSState", 3, "x"), "Read");
  EXPECT_EQ(l->GetText("frmMain2", "btnExit", "x"), "E&xit");
  EXPECT_EQ(l->GetText("frmMain2", "btnExit_Hint", "x"), "Exit application");
  EXPECT_EQ(l->GetDefaultText("Version"), "Version: ");
  EXPECT_EQ(l->FormatText("Texts", "CANNOT_OPEN_PORT", "Port %s can not be opened.", {"/dev/ttyUSB0"}),
            "Port /dev/ttyUSB0 can not be opened.");
  EXPECT_EQ(l->GetText("ZelDECTModem.Modem", "DeviceError", "x"), "Error");  // from the parent section
  l->SetLanguageById(0x0405);
  // The literal is split after "\xF8" so that the next "e" is not read as one more hex digit of
  // the escape. The next line splits after "\xEC" for the same reason.
  EXPECT_EQ(l->GetTextIndexed("ZelSMSList", "SMSState", 3, "x"), "P\xF8" "e\xE8ten\xE1");
  EXPECT_EQ(l->GetText("Common.Shortcuts", "Help", "x"), "N\xE1po&v\xEC" "da");
  // A day name refers to the language's locale entry, which the built-in texts leave to
  // the caller's default.
  EXPECT_EQ(l->GetTextIndexed("Common", "DayOfWeekCombo", 0, "Monday"), "Monday");
}

// Built by hand so that the properties are set while the owner is loading. Loaded turns the stored
// 1.09 into 1.25, fills Translate, and rewrites the design folder given under the literal root
// into the $(LangRoot) entries. SetVersion after loading changes nothing, and the root loses its
// trailing slash.
TEST(LanguageComponent, StoredVersionUpgradeAndVersionOnlyWhileLoading) {
  UserLanguage user(0x0809);
  TempDir dir;
  TComponent owner;
  owner.BeginLoading();
  auto* l = new VZelLanguage(&owner);
  l->Translate.clear();
  l->SetLangRoot("/build/root/");
  EXPECT_EQ(l->LangRoot(), "/build/root");
  l->SetDesignDirs({"/build/root/lng/"});
  l->SetVersion("1.09");
  l->SetCfgDirectory(dir.Path());
  l->Loaded();
  EXPECT_EQ(l->Version(), "1.25");
  EXPECT_EQ(l->Translate, (VZelLanguage_Translate{vzl_t_Charset, vzl_tRichEdit, vzl_t_RichHTML}));
  EXPECT_EQ(l->DesignDirs(), (std::vector<std::string>{"$(LangRoot)/lng/", "$(LangRoot)/lng_common/"}));
  l->SetVersion("1.00");
  EXPECT_EQ(l->Version(), "1.25");
  // AddDesignDir: a '$' entry goes after the leading '$' entries, another one first; a
  // duplicate is not added.
  l->AddDesignDir("$(LangRoot)/lng_PackZel/");
  l->AddDesignDir("/plain/");
  l->AddDesignDir("$(LangRoot)/lng/");
  EXPECT_EQ(l->DesignDirs(), (std::vector<std::string>{"/plain/", "$(LangRoot)/lng/", "$(LangRoot)/lng_common/",
                                                       "$(LangRoot)/lng_PackZel/"}));
}

// Switching the language drives the link as select, translate, repaint, while new runtime folders
// ask only for a rebuild. link is declared after l and so is destroyed first, which is why the
// test detaches it at the end.
TEST(LanguageComponent, FormsLinkAndChooserControls) {
  UserLanguage user(0x0809);
  TempDir dir;
  LanguageOptions o;
  o.cfgDir = dir.Path();
  LanguageHolder l(o);
  RecordingLink link;
  l->SetFormsLink(&link);
  l->SetLanguageById(0x0405);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"select", "translate 1029", "repaint"}));
  link.calls.clear();
  l->SetRuntimeDirs({dir.Path()});
  EXPECT_EQ(link.calls, (std::vector<std::string>{"rebuild"}));
  // A chooser control that goes away is forgotten.
  auto* combo = new TComponent(nullptr);
  l->SetLangCombo(combo);
  EXPECT_EQ(l->LangCombo(), combo);
  delete combo;
  EXPECT_EQ(l->LangCombo(), nullptr);
  l->SetFormsLink(nullptr);
}

TEST(LanguageComponent, TheFirstInstanceServesCallsWithoutOne) {
  UserLanguage user(0x0809);
  TempDir dir;
  LanguageOptions o;
  o.cfgDir = dir.Path();
  {
    LanguageHolder first(o);
    LanguageHolder second(o);
    EXPECT_EQ(VZelLanguage::Instance(), &*first);
  }
  EXPECT_EQ(VZelLanguage::Instance(), nullptr);
  // Without an instance the neutral code page of the process applies.
  EXPECT_EQ(VZelLanguage::WideToStr(u"a", -1), "a");
}

// LangRoot holds two roots separated by ';', and $(LangRoot)/lng/ is tried under each, but only r2
// has that folder. German.lng and More.lng share 0x0407 and merge into one startup text. A keeps
// the configuration folder's "mine", B is added, a FileName entry appears, and the Secret* pattern
// drops both Secret sections.
TEST(LanguageComponent, DesignerEmbedsScannedFilesWithoutExcludedSections) {
  UserLanguage user(0x0809);
  TempDir dir;
  const std::string cfg = dir.Sub("cfg"), root1 = dir.Sub("r1"), root2 = dir.Sub("r2");
  dir.Sub("r2/lng");
  TempDir::Write(cfg + "/German.lng",
                 CrLf({"[General]", "LanguageId=0x0407", "[Secret1]", "X=1", "[S]", "A=mine"}));
  TempDir::Write(root2 + "/lng/More.lng", CrLf({"[General]", "LanguageId=0x0407", "[S]", "A=other", "B=added",
                                                "[SecretMore]", "Y=2"}));
  TComponent owner;
  owner.BeginLoading();
  auto* l = new VZelLanguage(&owner);
  l->SetDesigning(true);
  l->SetLangRoot(root1 + ";" + root2);
  l->SetDesignDirs({"$(LangRoot)/lng/"});
  l->SetExcludedSections({"Secret*"});
  l->SetDesignCfgDirectory(cfg);
  l->StartupLanguages = BuiltinStartupLanguages();
  l->Loaded();
  ASSERT_EQ(l->Languages().size(), 1u);  // the designer starts from the files alone
  ASSERT_EQ(l->StartupLanguages.size(), 1u);
  EXPECT_EQ(l->StartupLanguages[0],
            CrLf({"[General]", "FileName=\"German.lng\"", "LanguageId=0x0407", "[S]", "A=mine", "B=added"}));
}
