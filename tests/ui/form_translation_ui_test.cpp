// Forms are translated by component name from the language component: captions,
// hints, item lists, padding and exclusions per component kind (memos and rich edits
// by option, rich edits' mark-up, owner-drawn menus); frames in the section they stand
// in; forms and frames created later once the posted event is processed; every
// component reported once translated; the chooser switches the language and every
// open form follows, and is left empty when let go.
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
#include <QAbstractItemView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QPointer>
#include <QToolTip>
#include <QButtonGroup>
#include <QVBoxLayout>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <utility>

#include "ui/font_charset.h"
#include "ui/owner_draw_menu.h"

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
    "mnuItem_Hint=Opens it\r\n"
    "actSave=&Save\r\n"
    "actSave_Hint=Not for an action\r\n"
    "memNotes_Count=2\r\n"
    "memNotes_0=first line\r\n"
    "memNotes_1=<b>second</b> line\r\n"
    "redInfo_Count=3\r\n"
    "redInfo_0=A <b>bold</b> word, &lt;kept&gt; &amp; <I>slanted</i>\r\n"
    "redInfo_1=<u>under</U>&copy;<x>no tag</x></b> <B>tail\r\n"
    "redInfo_2=open <b\r\n"
    "btnInFrame=In the form's section\r\n"
    "btnInFrame_Hint=Frame button\r\n"
    "fraParts_Hint=The frame itself\r\n"
    "tbMain=Main tools\r\n"
    "tbMain_Hint=The tools\r\n"
    "pnlInfo=Information\r\n"
    "pnlInfo_Hint=About it\r\n"
    "rgThree_Count=3\r\n"
    "rgThree_0=A\r\n"
    "rgThree_1=B\r\n"
    "rgThree_2=C\r\n"
    "rgOne_Count=1\r\n"
    "rgOne_0=Only\r\n"
    "rgNone_Count=0\r\n"
    "\r\n"
    "[Panel1]\r\n"
    "btnInFrame=In the panel's section\r\n";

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
  QAction* actSave;
  QToolBar* tbMain;
  QFrame* pnlInfo;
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
    actSave = f->Add(new QAction("Save", w.get()), "actSave", TUiKind::Action);
    actSave->setToolTip("Design tip");
    tbMain = f->Add(new QToolBar("Tools", w.get()), "tbMain", TUiKind::ToolBar);
    pnlInfo = f->Add(new QFrame(w.get()), "pnlInfo", TUiKind::Panel);
    pnlInfo->setProperty("Caption", "Design panel");
  }
};

// Style of the character at Pos: "B", "I", "U" as they apply.
std::string StyleAt(QTextEdit& Edit, int Pos) {
  QTextCursor c(Edit.document());
  c.setPosition(Pos + 1);  // the format of the character before the cursor
  const QTextCharFormat f = c.charFormat();
  return std::string(f.fontWeight() >= QFont::Bold ? "B" : "") + (f.fontItalic() ? "I" : "") +
         (f.fontUnderline() ? "U" : "");
}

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
  // An action of an action list: its caption only.
  EXPECT_EQ(t.actSave->text(), "&Save");
  EXPECT_EQ(t.actSave->toolTip(), "Design tip");
  EXPECT_EQ(t.tbMain->windowTitle(), "Main tools");
  EXPECT_EQ(t.tbMain->toolTip(), "The tools");
  EXPECT_EQ(t.pnlInfo->property("Caption").toString(), "Information");
  EXPECT_EQ(t.pnlInfo->toolTip(), "About it");
}

// A radio group is left with exactly the items its list gives: buttons are made or
// deleted to match, the checked one stays checked while it is there, and a button
// group of the group numbers the new ones.
TEST_F(FormTranslation, ARadioGroupGetsOneButtonPerItem) {
  struct Case {
    const char* Key;
    int Buttons, Checked;
    bool Layout;
    QStringList Want;
    int WantChecked;
  };
  const Case cases[] = {
      {"rgThree", 1, 0, true, {"A", "B", "C"}, 0},
      {"rgThree", 2, 1, false, {"A", "B", "C"}, 1},
      {"rgOne", 3, 0, true, {"Only"}, 0},
      {"rgOne", 3, 2, true, {"Only"}, -1},
      {"rgNone", 2, 0, true, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + " from " + std::to_string(c.Buttons));
    QWidget w;
    ui::TUiForm f(&w, "frmTest");
    auto* g = f.Add(new QGroupBox("M", &w), c.Key, TUiKind::RadioGroup);
    if (c.Layout) g->setLayout(new QVBoxLayout);
    auto* numbering = new QButtonGroup(g);
    for (int i = 0; i < c.Buttons; ++i) {
      auto* r = new QRadioButton(QString::number(i), g);
      if (g->layout())
        g->layout()->addWidget(r);
      else
        r->setGeometry(8, 20 + 24 * i, 80, 24);
      numbering->addButton(r, i);
    }
    numbering->button(c.Checked)->setChecked(true);
    w.show();
    Activate(0x0409);
    QCoreApplication::processEvents();  // the layout places what was added
    const auto buttons = g->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    QStringList texts;
    for (QRadioButton* r : buttons) {
      texts << r->text();
      EXPECT_TRUE(r->isVisible());
    }
    EXPECT_EQ(texts, c.Want);
    EXPECT_EQ(numbering->checkedId(), c.WantChecked);
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) EXPECT_EQ(numbering->id(buttons[i]), i);
    // The buttons stand one under the other.
    for (qsizetype i = 1; i < buttons.size(); ++i)
      EXPECT_GE(buttons[i]->geometry().top(), buttons[i - 1]->geometry().bottom()) << i;
  }
}

// Every control not excluded takes the active language's charset unless the event
// refuses it; a rich edit keeps its content across the change.
TEST_F(FormTranslation, EveryControlTakesTheLanguagesCharset) {
  TestForm t;
  auto* rich = t.f->Add(new QTextEdit(t.w.get()), "redKeep", TUiKind::RichEdit);
  rich->setHtml("plain <b>bold</b> <i>slanted</i>");
  rich->setAcceptRichText(false);
  const QString richText = rich->toPlainText();
  std::vector<std::string> asked;
  (*lang)->OnTranslateCharset = [&](VZelLanguage*, TComponent* C, bool& Allow, std::uint8_t Charset) {
    asked.push_back(C->Name());
    EXPECT_EQ(Charset, (*lang)->CurrentLanguage()->Charset);
    if (C->Name() == "chkBox") Allow = false;
  };
  Activate(0x0405);
  const std::uint8_t czech = (*lang)->CurrentLanguage()->Charset;
  EXPECT_EQ(czech, EASTEUROPE_CHARSET);
  for (QObject* o : std::initializer_list<QObject*>{t.w.get(), t.btnExit, t.GroupBox1, t.rgMode, t.lstItems,
                                                    t.lvList, t.edtName, t.tabs, t.TabSheet1, t.tbMain, rich})
    EXPECT_EQ(ui::FontCharset(o), czech) << o->objectName().toStdString();
  // Refused, excluded, or no control: left alone (the excluded and the others not asked).
  EXPECT_EQ(ui::FontCharset(t.chkBox), DEFAULT_CHARSET);
  EXPECT_EQ(ui::FontCharset(t.lblExcluded), DEFAULT_CHARSET);
  EXPECT_EQ(ui::FontCharset(t.rgExcluded), DEFAULT_CHARSET);
  EXPECT_EQ(ui::FontCharset(&t.menu), DEFAULT_CHARSET);
  for (const char* name : {"lblExcluded", "rgExcluded", "mnuItem", "actSave", "OpenDialog1"})
    EXPECT_EQ(std::count(asked.begin(), asked.end(), name), 0) << name;
  EXPECT_GT(std::count(asked.begin(), asked.end(), "btnExit"), 0);
  EXPECT_EQ(asked.back(), "frmTest");  // the form after what it owns
  // The rich edit's text and formats as they were, its plain-text mode back.
  EXPECT_EQ(rich->toPlainText(), richText);
  EXPECT_EQ(StyleAt(*rich, 7), "B");
  EXPECT_EQ(StyleAt(*rich, 12), "I");
  EXPECT_EQ(StyleAt(*rich, 1), "");
  EXPECT_FALSE(rich->acceptRichText());

  asked.clear();
  Activate(0x0409);
  const std::uint8_t english = (*lang)->CurrentLanguage()->Charset;
  ASSERT_NE(english, czech);
  EXPECT_EQ(ui::FontCharset(t.btnExit), english);
  EXPECT_EQ(ui::FontCharset(rich), english);
  EXPECT_EQ(StyleAt(*rich, 7), "B");
  // Without the option nothing is set, nothing asked.
  asked.clear();
  (*lang)->Translate.erase(vzl_t_Charset);
  Activate(0x0405);
  EXPECT_EQ(ui::FontCharset(t.btnExit), english);
  EXPECT_TRUE(asked.empty());
}

// Every form's walk gives the screen's hint, icon and menu fonts the charset first; a
// hint on show goes when the hint font's charset changed, so the next is made anew.
TEST_F(FormTranslation, TheScreensFontsTakeTheCharsetAndAHintOnShowIsMadeAnew) {
  QWidget w;
  w.resize(100, 100);
  w.show();
  Activate(0x0409);
  const std::uint8_t english = (*lang)->CurrentLanguage()->Charset;
  for (auto font : {ui::TScreenFont::Hint, ui::TScreenFont::Icon, ui::TScreenFont::Menu})
    EXPECT_EQ(ui::ScreenFontCharset(font), english);
  QToolTip::showText(w.mapToGlobal(QPoint(10, 10)), "a hint", &w);
  ASSERT_TRUE(QToolTip::isVisible());
  auto hintWindow = [] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->inherits("QTipLabel")) return QPointer<QWidget>(t);
    return QPointer<QWidget>();
  };
  const QPointer<QWidget> first = hintWindow();
  ASSERT_FALSE(first.isNull());
  translator->TranslateAllForms(**lang);  // the same charset: the hint stays
  EXPECT_TRUE(QToolTip::isVisible());
  Activate(0x0405);
  const std::uint8_t czech = (*lang)->CurrentLanguage()->Charset;
  EXPECT_TRUE(first.isNull());
  EXPECT_FALSE(QToolTip::isVisible());
  QToolTip::showText(w.mapToGlobal(QPoint(10, 10)), "a hint", &w);
  EXPECT_TRUE(QToolTip::isVisible());  // a new one
  QToolTip::hideText();
  for (auto font : {ui::TScreenFont::Hint, ui::TScreenFont::Icon, ui::TScreenFont::Menu})
    EXPECT_EQ(ui::ScreenFontCharset(font), czech);
  (*lang)->Translate.erase(vzl_t_Charset);
  Activate(0x0409);
  EXPECT_EQ(ui::ScreenFontCharset(ui::TScreenFont::Menu), czech);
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

// A handler told of one queued form may free another form still in the queue: that
// one is left out, the rest are translated.
TEST_F(FormTranslation, AQueuedFormFreedWhileTheQueueIsTranslatedIsLeftOut) {
  Activate(0x0409);
  auto first = std::make_unique<TestForm>();
  auto second = std::make_unique<TestForm>();
  auto third = std::make_unique<TestForm>();
  std::vector<const TComponent*> forms;
  (*lang)->OnTranslated = [&](VZelLanguage*, TComponent* C, const std::string&) {
    if (!dynamic_cast<ui::TUiForm*>(C)) return;
    forms.push_back(C);
    if (C == first->f.get()) second.reset();
  };
  QCoreApplication::processEvents();
  EXPECT_FALSE(second);
  EXPECT_EQ(forms, (std::vector<const TComponent*>{first->f.get(), third->f.get()}));
  EXPECT_EQ(third->btnExit->text(), "E&xit");
}

// Whatever a handler run on the way frees (the component it is told of, a sibling, the
// form being translated, a form whose turn is still to come), nothing freed is read
// again and everything left is translated: on every walk (all forms at a language
// switch; the forms queued as they were made) and from either handler (told of the
// component, asked about its charset). The valgrind run sees what the sanitizers cannot.
TEST_F(FormTranslation, AHandlerMayFreeAnyComponentOrFormOnEveryWalk) {
  // A form of two buttons, freed whole (components, then its window).
  struct Form {
    QPointer<QWidget> w = new QWidget;
    ui::TUiForm* f = new ui::TUiForm(w, "frmTest");
    QPointer<QPushButton> exit = f->Add(new QPushButton("Exit", w), "btnExit", TUiKind::Button);
    QPointer<QCheckBox> box = f->Add(new QCheckBox("Tick", w), "chkBox", TUiKind::Button);
    bool freed = false;
    void Free() {
      if (freed) return;
      freed = true;
      delete f;
      delete w.data();
    }
    ~Form() { Free(); }
  };
  enum Walk { EveryForm, Queued };
  enum Frees { Itself, Sibling, TheForm, ALaterForm };
  enum Handler { Translated, Charset };
  for (const Walk walk : {EveryForm, Queued})
    for (const Handler handler : {Translated, Charset})
      for (const Frees frees : {Itself, Sibling, TheForm, ALaterForm}) {
        SCOPED_TRACE(std::to_string(walk) + " " + std::to_string(handler) + " " + std::to_string(frees));
        (*lang)->OnTranslated = nullptr;
        (*lang)->OnTranslateCharset = nullptr;
        if (walk == Queued) Activate(0x0409);
        auto a = std::make_unique<Form>();
        auto b = std::make_unique<Form>();
        QCoreApplication::processEvents();  // translated as they came, with no handler yet
        if (walk == EveryForm) {
          a->exit->setText("Exit");
          b->exit->setText("Exit");
          a->box->setText("Tick");
        } else {
          a = std::make_unique<Form>();
          b = std::make_unique<Form>();
        }
        // Told of the first form's first button, the handler frees.
        const auto free = [&](TComponent* C) {
          if (a->freed || C != a->f->Find("btnExit")) return;
          switch (frees) {
            case Itself:
              delete a->exit.data();
              delete C;
              break;
            case Sibling:
              delete a->f->Find("chkBox");
              delete a->box.data();
              break;
            case TheForm: a->Free(); break;
            case ALaterForm: b->Free(); break;
          }
        };
        if (handler == Translated)
          (*lang)->OnTranslated = [&](VZelLanguage*, TComponent* C, const std::string&) { free(C); };
        else
          (*lang)->OnTranslateCharset = [&](VZelLanguage*, TComponent* C, bool&, std::uint8_t) { free(C); };
        if (walk == EveryForm)
          Activate(0x0409);
        else
          QCoreApplication::processEvents();
        if (frees != ALaterForm) {
          ASSERT_TRUE(b->exit);
          EXPECT_EQ(b->exit->text(), "E&xit");
        }
        if (frees == Itself || frees == ALaterForm) {
          ASSERT_TRUE(a->box);
          EXPECT_EQ(a->box->text(), QString::fromUtf8("Tick \u00e8"));
        }
        (*lang)->OnTranslated = nullptr;
        (*lang)->OnTranslateCharset = nullptr;
      }
}

// What each kind of text control takes from the language, by the options set.
TEST_F(FormTranslation, MemoAndRichEditContentsByOption) {
  struct Case {
    const char* name;
    TUiKind kind;
    VZelLanguage_Translate options;
    const char* expected;  // the control's plain text afterwards
  };
  const Case cases[] = {
      {"memo, option off", TUiKind::Memo, {}, "design"},
      {"memo", TUiKind::Memo, {vzl_tMemo}, "first line\n<b>second</b> line"},
      {"rich edit, option off", TUiKind::RichEdit, {vzl_t_RichHTML}, "design"},
      {"rich edit, lines", TUiKind::RichEdit, {vzl_tRichEdit}, nullptr},
      {"rich edit, mark-up", TUiKind::RichEdit, {vzl_tRichEdit, vzl_t_RichHTML},
       "A bold word, <kept> & slanted\nunderno tag tail\nopen "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget w;
    ui::TUiForm f(&w, "frmTest");
    const char* key = c.kind == TUiKind::Memo ? "memNotes" : "redInfo";
    QPlainTextEdit* memo = nullptr;
    QTextEdit* rich = nullptr;
    if (c.kind == TUiKind::Memo)
      memo = f.Add(new QPlainTextEdit("design", &w), key, c.kind);
    else
      rich = f.Add(new QTextEdit(&w), key, c.kind);
    if (rich) rich->setPlainText("design");
    (*lang)->Translate = c.options;
    // The contents are not a caption or hint: an exclusion leaves them translated.
    (*lang)->ExceptionList = {std::string("frmTest.") + key};
    Activate(0x0409);
    const QString text = memo ? memo->toPlainText() : rich->toPlainText();
    if (c.expected)
      EXPECT_EQ(text.toStdString(), c.expected);
    else  // the lines as written, mark-up and all
      EXPECT_EQ(text.toStdString(),
                "A <b>bold</b> word, &lt;kept&gt; &amp; <I>slanted</i>\n<u>under</U>&copy;<x>no tag</x></b> <B>tail\n"
                "open <b");
  }
}


TEST_F(FormTranslation, RichEditMarkupStylesItsWords) {
  QWidget w;
  ui::TUiForm f(&w, "frmTest");
  auto* rich = f.Add(new QTextEdit(&w), "redInfo", TUiKind::RichEdit);
  rich->setHtml("<b>everything bold before</b>");
  (*lang)->Translate = {vzl_tRichEdit, vzl_t_RichHTML};
  Activate(0x0409);
  const QString text = rich->toPlainText();
  ASSERT_EQ(text.toStdString(), "A bold word, <kept> & slanted\nunderno tag tail\nopen ");
  std::string styles;
  for (int i = 0; i < text.size(); ++i)
    styles += text[i] == '\n' ? "|" : StyleAt(*rich, i).empty() ? "." : StyleAt(*rich, i);
  // A bold word; entities plain; the italic word; the underlined word after the line
  // break; "</b>" with no "<b>" since the last closing, and "<B>tail" never closed,
  // give nothing; nor does the tag left open at the end.
  EXPECT_EQ(styles, "..BBBB................IIIIIII|UUUUU...........|.....");
}

TEST_F(FormTranslation, FramesStandInTheSectionOfWhereTheySit) {
  Activate(0x0409);
  TestForm t;
  QCoreApplication::processEvents();
  // A frame placed on the form: its components in the form's section.
  auto* placed = new QWidget(t.w.get());
  auto* onForm = new ui::TUiFrame(t.f.get(), placed, "fraParts");
  auto* inPlaced = onForm->Add(new QPushButton("x", placed), "btnInFrame", TUiKind::Button);
  // A frame of its own on a panel of the form: the panel's section. One on nothing: left.
  auto* panel = new QWidget(t.w.get());
  panel->setObjectName("Panel1");
  auto* own = new QWidget(panel);
  ui::TUiFrame ownFrame(&ui::Application(), own, "fraOwn");
  auto* inOwn = ownFrame.Add(new QPushButton("y", own), "btnInFrame", TUiKind::Button);
  QWidget loose;
  ui::TUiFrame looseFrame(&ui::Application(), &loose, "fraLoose");
  auto* inLoose = looseFrame.Add(new QPushButton("z", &loose), "btnInFrame", TUiKind::Button);

  // Made after start-up: translated once events are processed, in the form's section.
  EXPECT_EQ(inPlaced->text(), "x");
  QCoreApplication::processEvents();
  EXPECT_EQ(inPlaced->text(), "In the form's section");
  EXPECT_EQ(inPlaced->toolTip(), "Frame button");
  EXPECT_EQ(placed->toolTip(), "The frame itself");
  EXPECT_EQ(inOwn->text(), "In the form's section");  // the first form up its parents
  EXPECT_EQ(inLoose->text(), "z");

  // Every form's walk: a frame of its own by the control it sits on.
  inPlaced->setText("x");
  inOwn->setText("y");
  placed->setObjectName("renamed");
  translator->TranslateAllForms(**lang);
  EXPECT_EQ(inPlaced->text(), "In the form's section");
  EXPECT_EQ(inOwn->text(), "In the panel's section");
  EXPECT_EQ(inLoose->text(), "z");
  EXPECT_EQ(placed->objectName(), "fraParts");  // named after the frame again
}

TEST_F(FormTranslation, MenusBecomeOwnerDrawnWithTheSharedEmptyImageList) {
  TestForm t;
  QMenuBar bar;
  QMenu popup;
  ui::TMenuImageList own;
  t.f->Add(&bar, "MainMenu1", TUiKind::Menu);
  t.f->Add(&popup, "PopupMenu1", TUiKind::Menu);
  ui::SetMenuImages(&popup, &own);

  Activate(0x0409);
  EXPECT_FALSE(ui::MenuOwnerDraw(&bar));
  EXPECT_EQ(ui::MenuImages(&bar), nullptr);

  (*lang)->Translate.insert(vzl_t_FixMenus);
  translator->TranslateAllForms(**lang);
  EXPECT_TRUE(ui::MenuOwnerDraw(&bar));
  EXPECT_EQ(ui::MenuImages(&bar), &ui::SharedEmptyImageList());
  EXPECT_TRUE(ui::MenuOwnerDraw(&popup));
  EXPECT_EQ(ui::MenuImages(&popup), &own);  // a menu's own list is kept
  // Owner-drawn, the menu's image column takes the list's width.
  own.Width = 24;
  EXPECT_EQ(popup.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &popup), 24);
}

TEST_F(FormTranslation, EveryTranslatedComponentIsReported) {
  QWidget chooserForm;
  ui::TUiForm chooser(&chooserForm, "frmChooser");
  chooser.Add(new QComboBox(&chooserForm), "ComboBox1", TUiKind::ComboBox);
  (*lang)->SetLangCombo(chooser.Find("ComboBox1"));
  QWidget w;
  ui::TUiForm f(&w, "frmTest");
  f.Add(new QPushButton(&w), "btnExit", TUiKind::Button);
  f.Add(new QLabel(&w), "", TUiKind::Label);  // no name: not translated
  auto* placed = new QWidget(&w);
  auto* frame = new ui::TUiFrame(&f, placed, "fraParts");
  frame->Add(new QPushButton(placed), "btnInFrame", TUiKind::Button);

  std::vector<std::pair<std::string, std::string>> reported;
  (*lang)->OnTranslated = [&](VZelLanguage*, TComponent* C, const std::string& Section) {
    reported.emplace_back(C->Name(), Section);
  };
  Activate(0x0409);
  // What a form owns before the form; the chooser is not translated, so not reported.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"frmChooser", "frmChooser"}, {"btnExit", "frmTest"},   {"btnInFrame", "frmTest"},
      {"fraParts", "frmTest"},      {"frmTest", "frmTest"}};
  EXPECT_EQ(reported, expected);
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

// The chooser let go, whichever way, is left empty and drawn by Qt again; a picture
// the menu item had of its own stays.
TEST_F(FormTranslation, AChooserLetGoIsLeftEmpty) {
  QWidget w;
  ui::TUiForm f(&w, "frmChooser");
  auto* combo = f.Add(new QComboBox(&w), "ComboBox1", TUiKind::ComboBox);
  auto* other = f.Add(new QComboBox(&w), "ComboBox2", TUiKind::ComboBox);
  QMenu menu;
  QAction* plain = f.Add(menu.addAction("Language"), "PopupTrayLanguage", TUiKind::MenuItem);
  QPixmap own(16, 16);
  own.fill(Qt::green);
  QAction* pictured = f.Add(menu.addAction(QIcon(own), "Language 2"), "PopupLanguage2", TUiKind::MenuItem);
  QAbstractItemDelegate* qtDelegate = combo->view()->itemDelegate();
  const qint64 ownKey = pictured->icon().cacheKey();

  (*lang)->SetLangCombo(f.Find("ComboBox1"));
  (*lang)->SetLangMenu(f.Find("PopupTrayLanguage"));
  ASSERT_GT(combo->count(), 0);
  EXPECT_NE(combo->view()->itemDelegate(), qtDelegate);
  EXPECT_EQ(combo->view()->itemDelegate()->sizeHint(QStyleOptionViewItem(), combo->model()->index(0, 0)).height(),
            16);
  ASSERT_NE(plain->menu(), nullptr);
  EXPECT_FALSE(plain->icon().isNull());  // the two flags
  EXPECT_TRUE(ui::HasMenuItemDrawing(plain->menu()->actions().at(0)));

  // Another chooser assigned: the previous one is let go.
  (*lang)->SetLangCombo(f.Find("ComboBox2"));
  (*lang)->SetLangMenu(f.Find("PopupLanguage2"));
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(combo->view()->itemDelegate(), qtDelegate);
  EXPECT_TRUE(plain->menu()->actions().isEmpty());
  EXPECT_TRUE(plain->icon().isNull());
  ASSERT_GT(other->count(), 0);
  ASSERT_NE(pictured->menu(), nullptr);
  EXPECT_EQ(pictured->icon().cacheKey(), ownKey);
  EXPECT_FALSE(pictured->menu()->actions().isEmpty());

  // The translator gone: the same.
  QMenu* sub = pictured->menu();
  translator.reset();
  EXPECT_EQ(other->count(), 0);
  EXPECT_TRUE(sub->actions().isEmpty());
  EXPECT_EQ(pictured->icon().cacheKey(), ownKey);
  const auto before = (*lang)->GetLanguageId();
  emit other->activated(0);
  EXPECT_EQ((*lang)->GetLanguageId(), before);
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
