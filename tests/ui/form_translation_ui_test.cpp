// Forms are translated by component name from the language component: captions,
// hints, item lists, padding and exclusions per component kind; forms created later
// once the posted event is processed; the chooser switches the language and every
// open form follows.
#include "ui/form_translation.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

#include "language/lang_fixture.h"
#include "qt_app.h"

namespace {

using ui::TUiKind;

// A full language of the test's own (English US) with texts for the test form.
const char kTestLanguage[] =
    "[General]\r\nFileName=Test.lng\r\nLanguageId=0x0409\r\n\r\n"
    "[frmTest]\r\n"
    "frmTest=Test form\r\n"
    "btnExit=E&xit\r\n"
    "btnExit_Hint=Exit application\r\n"
    "chkBox=Tick \xe8\r\n"  // a byte of the code page: 0xE8 is e-grave in 1252
    "GroupBox1=Info\r\n"
    "GroupBox2= Kept \r\n"
    "lblRich=<b>not bold</b>\r\n"
    "lblRich_Hint=<i>as written</i>\r\n"
    "lblExcluded=Should not show\r\n"
    "lblExcluded_Hint=Nor this\r\n"
    "lstItems_Count=2\r\n"
    "lstItems_0=first\r\n"
    "lstItems_1=second\r\n"
    "lstEmpty_Count=0\r\n"
    "rgMode=Mode\r\n"
    "rgMode_Count=2\r\n"
    "rgMode_0=Text\r\n"
    "rgMode_1=Hex\r\n"
    "rgExcluded=Not this\r\n"
    "rgExcluded_Count=1\r\n"
    "rgExcluded_0=Translated anyway\r\n"
    "lvList_0=Column A\r\n"
    "lvList_1=Column B\r\n"
    "OpenDialog1=Pick a file\r\n"
    "OpenDialog1_Filter=Text files|*.txt|All files|*\r\n"
    "edtName=typed text\r\n"
    "TabSheet1=First page\r\n"
    "TabSheet1_Hint=The first page\r\n"
    "mnuItem=&Open\r\n"
    "mnuItem_Hint=Opens it\r\n";

struct TestForm {
  std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
  std::unique_ptr<ui::TUiForm> f;
  QPushButton* btnExit;
  QCheckBox* chkBox;
  QGroupBox *GroupBox1, *GroupBox2, *rgMode, *rgExcluded;
  QLabel *lblRich, *lblExcluded;
  QListWidget *lstItems, *lstEmpty;
  QTreeWidget* lvList;
  ui::TOpenDialog* OpenDialog1;
  QLineEdit* edtName;
  QTabWidget* tabs;
  QWidget* TabSheet1;
  QAction* mnuItem;
  QMenu menu;

  explicit TestForm(const std::string& name = "frmTest") {
    f = std::make_unique<ui::TUiForm>(w.get(), name);
    btnExit = f->Add(new QPushButton("Exit", w.get()), "btnExit", TUiKind::Button);
    chkBox = f->Add(new QCheckBox("Tick", w.get()), "chkBox", TUiKind::Button);
    GroupBox1 = f->Add(new QGroupBox("Old", w.get()), "GroupBox1", TUiKind::GroupBox);
    GroupBox2 = f->Add(new QGroupBox("Old", w.get()), "GroupBox2", TUiKind::GroupBox);
    lblRich = f->Add(new QLabel("x", w.get()), "lblRich", TUiKind::Label);
    lblExcluded = f->Add(new QLabel("Design", w.get()), "lblExcluded", TUiKind::Label);
    lblExcluded->setToolTip("Design hint");
    lstItems = f->Add(new QListWidget(w.get()), "lstItems", TUiKind::ListBox);
    lstItems->addItems({"a", "b", "c"});
    lstItems->setCurrentRow(1);
    lstEmpty = f->Add(new QListWidget(w.get()), "lstEmpty", TUiKind::ListBox);
    lstEmpty->addItems({"x", "y"});
    rgMode = f->Add(new QGroupBox("M", w.get()), "rgMode", TUiKind::RadioGroup);
    new QRadioButton("1", rgMode);
    new QRadioButton("2", rgMode);
    rgExcluded = f->Add(new QGroupBox("Design group", w.get()), "rgExcluded", TUiKind::RadioGroup);
    new QRadioButton("one", rgExcluded);
    lvList = f->Add(new QTreeWidget(w.get()), "lvList", TUiKind::ListView);
    lvList->setHeaderLabels({"a", "b", "c"});
    OpenDialog1 = f->Add(new ui::TOpenDialog(w.get()), "OpenDialog1", TUiKind::OpenDialog);
    OpenDialog1->Filter = "Texts|*.txt;*.text|Any|*.*";
    edtName = f->Add(new QLineEdit("design", w.get()), "edtName", TUiKind::Edit);
    tabs = f->Add(new QTabWidget(w.get()), "tabs", TUiKind::Control);
    TabSheet1 = new QWidget;
    tabs->addTab(TabSheet1, "page");
    f->Add(TabSheet1, "TabSheet1", TUiKind::TabSheet, tabs);
    mnuItem = f->Add(menu.addAction("Open"), "mnuItem", TUiKind::MenuItem);
  }
};

class FormTranslation : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    LanguageOptions o;
    o.cfgDir = dir.Path();
    o.extraFull = {kTestLanguage};
    lang = std::make_unique<LanguageHolder>(o);
    translator = std::make_unique<ui::TFormTranslator>(**lang);
    (*lang)->ExceptionList = {"frmTest.lblExcl*", "frmTest.rgExcluded"};
  }
  // The language active and every form translated (as the program does at start-up,
  // when the language may already be the active one).
  void Activate(int id) {
    (*lang)->SetLanguageById(id);
    ASSERT_EQ((*lang)->GetLanguageId(), id);
    translator->TranslateAllForms(**lang);
  }
  int IndexOf(int id) const {
    const auto ids = LanguageIds(**lang);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return static_cast<int>(i);
    return -1;
  }

  TempDir dir;
  std::unique_ptr<LanguageHolder> lang;
  std::unique_ptr<ui::TFormTranslator> translator;
};

TEST_F(FormTranslation, EveryKindByComponentName) {
  TestForm t;
  (*lang)->Translate.insert(vzl_tListBox);
  Activate(0x0409);

  EXPECT_EQ(t.w->windowTitle(), "Test form");
  EXPECT_EQ(t.btnExit->text(), "E&xit");
  EXPECT_EQ(t.btnExit->toolTip(), "Exit application");
  EXPECT_EQ(t.chkBox->text(), QString::fromUtf8("Tick \u00e8"));  // through the language's code page
  // Group boxes get a blank on each side unless the text already has both.
  EXPECT_EQ(t.GroupBox1->title(), " Info ");
  EXPECT_EQ(t.GroupBox2->title(), " Kept ");
  // Texts are plain: mark-up shows as written, also in the tool tip.
  EXPECT_EQ(t.lblRich->text(), "<b>not bold</b>");
  EXPECT_EQ(t.lblRich->textFormat(), Qt::PlainText);
  EXPECT_TRUE(t.lblRich->toolTip().contains("&lt;i&gt;as written&lt;/i&gt;"));
  // Excluded: caption and hint stay; a radio group's items are translated all the same.
  EXPECT_EQ(t.lblExcluded->text(), "Design");
  EXPECT_EQ(t.lblExcluded->toolTip(), "Design hint");
  EXPECT_EQ(t.rgExcluded->title(), "Design group");
  EXPECT_EQ(t.rgExcluded->findChildren<QRadioButton*>().at(0)->text(), "Translated anyway");
  // Lists take exactly the counted items, the selection kept; a count of 0 empties.
  ASSERT_EQ(t.lstItems->count(), 2);
  EXPECT_EQ(t.lstItems->item(0)->text(), "first");
  EXPECT_EQ(t.lstItems->item(1)->text(), "second");
  EXPECT_EQ(t.lstItems->currentRow(), 1);
  EXPECT_EQ(t.lstEmpty->count(), 0);
  EXPECT_EQ(t.rgMode->title(), " Mode ");
  EXPECT_EQ(t.rgMode->findChildren<QRadioButton*>().at(1)->text(), "Hex");
  // List view columns by index; a column without a key keeps its caption.
  EXPECT_EQ(t.lvList->headerItem()->text(0), "Column A");
  EXPECT_EQ(t.lvList->headerItem()->text(1), "Column B");
  EXPECT_EQ(t.lvList->headerItem()->text(2), "c");
  // Open dialog: the title, and the descriptions with the current filter's patterns.
  EXPECT_EQ(t.OpenDialog1->Title, "Pick a file");
  EXPECT_EQ(t.OpenDialog1->Filter, "Text files|*.txt;*.text|All files|*.*");
  EXPECT_EQ(ui::TOpenDialog::QtFilter(t.OpenDialog1->Filter), "Text files (*.txt *.text);;All files (*.*)");
  // Edits are not translated without the option.
  EXPECT_EQ(t.edtName->text(), "design");
  EXPECT_EQ(t.tabs->tabText(0), "First page");
  EXPECT_EQ(t.tabs->tabToolTip(0), "The first page");
  EXPECT_EQ(t.mnuItem->text(), "&Open");
  EXPECT_EQ(t.mnuItem->toolTip(), "Opens it");
}

TEST_F(FormTranslation, ComponentsOfAnotherSectionAreTranslatedWithTheForms) {
  TComponent holder;
  QWidget window;
  QPushButton button("Exit", &window);
  new ui::TUiComponent(&holder, "btnExit", &button, TUiKind::Button);
  translator->AddSection("frmTest", &holder);
  Activate(0x0409);
  EXPECT_EQ(button.text(), "E&xit");
  translator->RemoveSection(&holder);
  Activate(0x0405);
  EXPECT_EQ(button.text(), "E&xit");
}

TEST_F(FormTranslation, AnUnchangedTextIsNotSetAgain) {
  TestForm t;
  (*lang)->Translate.insert(vzl_tEdit);
  int changes = 0;
  QObject::connect(t.edtName, &QLineEdit::textChanged, [&] { ++changes; });
  t.edtName->setSelection(0, 3);
  Activate(0x0409);
  EXPECT_EQ(t.edtName->text(), "typed text");
  EXPECT_FALSE(t.edtName->hasSelectedText());
  translator->TranslateAllForms(**lang);
  EXPECT_EQ(changes, 1);
}

TEST_F(FormTranslation, AFormCreatedLaterIsTranslatedWhenEventsAreProcessed) {
  Activate(0x0409);
  TestForm later;
  // Its controls are made after the form registered: nothing happens before the loop runs.
  EXPECT_EQ(later.btnExit->text(), "Exit");
  QCoreApplication::processEvents();
  EXPECT_EQ(later.btnExit->text(), "E&xit");
  EXPECT_EQ(later.w->windowTitle(), "Test form");

  // A form gone before the event is simply left out.
  auto gone = std::make_unique<TestForm>();
  gone.reset();
  QCoreApplication::processEvents();
}

TEST_F(FormTranslation, TheChooserSwitchesTheLanguageForEveryOpenForm) {
  QWidget chooserForm;
  ui::TUiForm f(&chooserForm, "frmChooser");
  auto* combo = f.Add(new QComboBox(&chooserForm), "ComboBox1", TUiKind::ComboBox);
  QMenu menu;
  QAction* langItem = f.Add(menu.addAction("Language"), "PopupTrayLanguage", TUiKind::MenuItem);
  (*lang)->SetLangCombo(f.Find("ComboBox1"));
  (*lang)->SetLangMenu(f.Find("PopupTrayLanguage"));
  TestForm a, b("frmMain2");
  Activate(0x0409);
  int changes = 0;
  (*lang)->OnChangeLanguage = [&](TObject*) { ++changes; };

  ASSERT_EQ(combo->count(), static_cast<int>((*lang)->Languages().size()));
  ASSERT_NE(langItem->menu(), nullptr);
  ASSERT_EQ(langItem->menu()->actions().size(), combo->count());
  EXPECT_EQ(combo->currentIndex(), IndexOf(0x0409));

  // The user picks Czech in the combo box: every form follows, the menu too.
  const int czech = IndexOf(0x0405);
  ASSERT_GE(czech, 0);
  emit combo->activated(czech);
  EXPECT_EQ((*lang)->GetLanguageId(), 0x0405);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.btnExit->text(), "&Konec");
  EXPECT_EQ(b.btnExit->toolTip(), QString::fromUtf8("Ukončit aplikaci"));
  EXPECT_TRUE(langItem->menu()->actions().at(czech)->isChecked());
  EXPECT_FALSE(langItem->menu()->actions().at(IndexOf(0x0409))->isChecked());

  // Choosing the active language again does nothing.
  emit combo->activated(czech);
  EXPECT_EQ(changes, 1);

  // The menu switches as well, and the combo box shows the choice.
  langItem->menu()->actions().at(IndexOf(0x0809))->trigger();
  EXPECT_EQ((*lang)->GetLanguageId(), 0x0809);
  EXPECT_EQ(b.btnExit->text(), "E&xit");
  EXPECT_EQ(combo->currentIndex(), IndexOf(0x0809));
  // The chooser's own items are never translated as list items.
  EXPECT_EQ(combo->itemText(czech), QString::fromUtf8("Čeština"));
}

TEST_F(FormTranslation, AChooserThatGoesAwayIsReleased) {
  auto w = std::make_unique<QWidget>();
  auto f = std::make_unique<ui::TUiForm>(w.get(), "frmChooser");
  f->Add(new QComboBox(w.get()), "ComboBox1", TUiKind::ComboBox);
  (*lang)->SetLangCombo(f->Find("ComboBox1"));
  f.reset();
  w.reset();
  EXPECT_EQ((*lang)->LangCombo(), nullptr);
  Activate(0x0405);  // nothing left to refresh
}

}  // namespace
