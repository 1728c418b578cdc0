// The style manager subclassing a form's controls and handing them back, the themed
// procedures' messages, the glyph layout, and pictures of a form's controls drawn
// classic and themed (build folder, "screenshots").
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "app/config_dialog_qt.h"
#include "ui/canvas.h"
#include "ui/control_messages.h"
#include "ui/message_controls.h"
#include "ui/qt_app.h"
#include "ui/ui_component.h"
#include "ui/window_proc.h"
#include "themes/theme_binding.h"
#include "themes/themed_procedures.h"
#include "themes/visual_style_manager.h"
#include "themes/visual_style_services.h"

namespace {

using namespace themes;
using ui::TMessage;

const QRgb kMarker = qRgb(255, 0, 255);

// A form with one control of every class the manager knows, laid out like the
// configuration dialog: tabs with a slider and a panel, a group of buttons, a status bar.
struct TestForm {
  explicit TestForm(const char* Name) {
    widget = std::make_unique<QWidget>();
    widget->resize(360, 260);
    auto* layout = new QVBoxLayout(widget.get());
    tabs = new ui::TMessageTabWidget;
    page1 = new QWidget;
    page2 = new QWidget;
    auto* p1 = new QVBoxLayout(page1);
    slider = new ui::TMessageSlider(Qt::Horizontal);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setRange(0, 10);
    slider->setValue(4);
    p1->addWidget(new QLabel("Timeout after a message"));
    p1->addWidget(slider);
    edit = new QLineEdit("COM1");
    p1->addWidget(edit);
    auto* p2 = new QVBoxLayout(page2);
    panel = new QFrame;
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setMinimumHeight(30);
    p2->addWidget(panel);
    tree = new QTreeWidget;
    p2->addWidget(tree);
    tabs->addTab(page1, "Modem");
    tabs->addTab(page2, "Files");
    layout->addWidget(tabs);
    group = new QGroupBox("Start");
    auto* g = new QHBoxLayout(group);
    check = new QCheckBox("Minimised");
    radio = new QRadioButton("Hidden");
    radio->setChecked(true);
    g->addWidget(check);
    g->addWidget(radio);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    ok = new ui::TMessagePushButton("&OK");
    ok->setDefault(true);
    cancel = new ui::TMessagePushButton("Cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    status = new ui::TMessageStatusBar;
    status->showMessage("Ready");
    layout->addWidget(status);
    form = std::make_unique<ui::TUiForm>(widget.get(), Name);
  }
  ~TestForm() {
    form.reset();
    widget.reset();
  }
  std::vector<QWidget*> Controls() const {
    return {widget.get(), tabs, page1, page2, slider, edit, panel, tree, group, check, radio, ok, cancel, status};
  }

  std::unique_ptr<QWidget> widget;
  std::unique_ptr<ui::TUiForm> form;
  ui::TMessageTabWidget* tabs;
  QWidget *page1, *page2;
  ui::TMessageSlider* slider;
  QLineEdit* edit;
  QFrame* panel;
  QTreeWidget* tree;
  QGroupBox* group;
  QCheckBox* check;
  QRadioButton* radio;
  ui::TMessagePushButton *ok, *cancel;
  ui::TMessageStatusBar* status;
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SetThemeLibraryFileForTests("");
    SetStyles(true);
  }
  void TearDown() override {
    manager.reset();
    services.reset();
    QCoreApplication::sendPostedEvents();
    unsetenv("ZEL_VISUAL_STYLES");
    EXPECT_FALSE(ThemeLibraryLoaded());
  }
  // The library reads the switch itself, from the environment.
  void SetStyles(bool On) {
    if (On) setenv("ZEL_VISUAL_STYLES", "1", 1);
    else unsetenv("ZEL_VISUAL_STYLES");
  }
  void StartManager() {
    services = std::make_unique<TVisualStyleServices>(nullptr);
    manager = std::make_unique<TVisualStyleManager>(nullptr, services.get());
  }

  std::unique_ptr<TVisualStyleServices> services;
  std::unique_ptr<TVisualStyleManager> manager;
};

TEST_F(ManagerTest, SubclassingAFormTreeAndUndoingItOutOfOrderRestoresEachPreviousProcedure) {
  TestForm f("frmTree");
  // Some controls carry procedures of their own already (the slider its class's).
  std::vector<uint32_t> heard;
  const ui::TWndMethod editDefault = ui::GetWindowProc(f.edit);
  ui::SetWindowProc(f.edit, [&heard, editDefault](TMessage& M) {
    heard.push_back(M.Msg);
    editDefault(M);
  });
  std::map<QWidget*, ui::TWndMethod> before;
  for (QWidget* w : f.Controls()) before[w] = ui::GetWindowProc(w);

  StartManager();
  ASSERT_TRUE(manager->ThemesActive());
  ASSERT_EQ(VisualStyleManagerGlobal(), manager.get());
  manager->CollectControls(nullptr);
  const std::vector<std::pair<QWidget*, TControlClass>> expected = {
      {f.widget.get(), TControlClass::Form}, {f.tabs, TControlClass::WinControl},
      {f.page1, TControlClass::TabSheet},    {f.page2, TControlClass::TabSheet},
      {f.slider, TControlClass::TrackBar},   {f.edit, TControlClass::WinControl},
      {f.panel, TControlClass::Panel},       {f.tree, TControlClass::ListView},
      {f.group, TControlClass::GroupBox},    {f.check, TControlClass::ButtonControl},
      {f.radio, TControlClass::ButtonControl}, {f.ok, TControlClass::ButtonControl},
      {f.status, TControlClass::StatusBar}};
  for (const auto& [w, cls] : expected) {
    SCOPED_TRACE(w->metaObject()->className());
    EXPECT_GE(manager->ListOf(cls).IndexOf(w), 0);
    EXPECT_FALSE(ui::GetWindowProc(w) == before[w]);
  }
  // The subclassed line edit still hears its messages through the chain.
  heard.clear();
  ui::Perform(f.edit, ui::CM_BASE + 7);
  EXPECT_EQ(heard, std::vector<uint32_t>{ui::CM_BASE + 7});

  // Let go in an order unlike the subclassing one, looking others up in between (the
  // lookup cache must not hand one control another's procedure).
  const std::vector<QWidget*> order = {f.ok, f.page2, f.status, f.check, f.slider, f.edit, f.tree,
                                       f.radio, f.panel, f.page1, f.cancel, f.group, f.tabs, f.widget.get()};
  for (QWidget* w : order) {
    for (auto& list : {TControlClass::ButtonControl, TControlClass::TabSheet, TControlClass::WinControl})
      manager->ListOf(list).IndexOf(f.cancel);
    manager->HandleControlChange(w, false);
    EXPECT_TRUE(ui::GetWindowProc(w) == before[w]) << w->metaObject()->className();
  }
  for (QWidget* w : f.Controls()) EXPECT_TRUE(ui::GetWindowProc(w) == before[w]) << w->metaObject()->className();

  // Collected again and cleared as a whole: the same.
  manager->CollectControls(nullptr);
  EXPECT_FALSE(ui::GetWindowProc(f.ok) == before[f.ok]);
  manager->ClearWindowProcLists();
  for (QWidget* w : f.Controls()) EXPECT_TRUE(ui::GetWindowProc(w) == before[w]) << w->metaObject()->className();
  ui::SetWindowProc(f.edit, editDefault);
}

TEST_F(ManagerTest, AListsLookupCacheNeverNamesAnotherControl) {
  StartManager();
  std::vector<int> heard(4, 0);  // outlives the buttons: their procedures hear WM_DESTROY
  QWidget parent;
  std::vector<std::unique_ptr<QPushButton>> buttons;
  std::vector<ui::TWndMethod> previous;
  for (int i = 0; i < 4; ++i) {
    buttons.push_back(std::make_unique<QPushButton>(&parent));
    QWidget* b = buttons.back().get();
    const ui::TWndMethod def = ui::GetWindowProc(b);
    ui::SetWindowProc(b, [&heard, i, def](TMessage& M) {
      ++heard[static_cast<std::size_t>(i)];
      def(M);
    });
    previous.push_back(ui::GetWindowProc(b));
  }
  TWindowProcList& list = manager->ListOf(TControlClass::ButtonControl);
  for (auto& b : buttons) EXPECT_GE(list.Add(b.get()), 0);
  EXPECT_EQ(list.Add(buttons[0].get()), -1);  // listed already
  EXPECT_EQ(list.Add(&parent), -1);           // not a button control
  // Cache the last in address order, then delete one before it.
  std::vector<QWidget*> sorted;
  for (auto& b : buttons) sorted.push_back(b.get());
  std::sort(sorted.begin(), sorted.end(), std::less<QWidget*>());
  ASSERT_EQ(list.IndexOf(sorted[3]), 3);
  list.Remove(sorted[0]);
  EXPECT_EQ(list.IndexOf(sorted[3]), 2);
  for (int i = 0; i < 4; ++i) {
    ui::Perform(buttons[static_cast<std::size_t>(i)].get(), ui::CM_BASE + 9);
    EXPECT_EQ(heard[static_cast<std::size_t>(i)], 1) << i;
  }
  for (int i : {2, 0, 3, 1}) {
    list.Remove(buttons[static_cast<std::size_t>(i)].get());
    EXPECT_TRUE(ui::GetWindowProc(buttons[static_cast<std::size_t>(i)].get()) == previous[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(list.Count(), 0);
  // A destroyed control leaves its list.
  auto* gone = new QPushButton(&parent);
  list.Add(gone);
  delete gone;
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ManagerTest, ListenersAreFoundByCodeAndObjectTogether) {
  StartManager();
  int code = 0;  // one "method" of two objects
  int objectA = 0, objectB = 0;
  std::vector<char> calls;
  manager->AddListener({&code, &objectA}, [&](TVisualStyleManager*, QWidget*, TMessage&, bool&) { calls.push_back('A'); });
  manager->AddListener({&code, &objectB}, [&](TVisualStyleManager*, QWidget*, TMessage& M, bool& Handled) {
    calls.push_back('B');
    Handled = M.Msg == 1;
  });
  int index = -1;
  ASSERT_TRUE(manager->FindListener({&code, &objectB}, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(manager->FindListener({&code, &code}, index));

  TMessage m{1, 0, 0, 0};
  EXPECT_TRUE(manager->DoControlMessage(nullptr, m));
  EXPECT_EQ(calls, (std::vector<char>{'A', 'B'}));
  manager->RemoveListener({&code, &objectB});
  ASSERT_TRUE(manager->FindListener({&code, &objectA}, index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(manager->FindListener({&code, &objectB}, index));
  EXPECT_FALSE(manager->DoControlMessage(nullptr, m));
}

TEST_F(ManagerTest, KeysInASubclassedButtonClearTheFormsHiddenCues) {
  TestForm f("frmCues");
  std::vector<uintptr_t> changes;
  const ui::TWndMethod def = ui::GetWindowProc(f.widget.get());
  ui::SetWindowProc(f.widget.get(), [&changes, def](TMessage& M) {
    if (M.Msg == ui::WM_CHANGEUISTATE) changes.push_back(M.WParam);
    def(M);
  });
  StartManager();
  manager->CollectControls(nullptr);
  QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  for (QKeyEvent* e : {&alt, &tab, &left, &letter}) QCoreApplication::sendEvent(f.ok, e);
  EXPECT_EQ(changes, (std::vector<uintptr_t>{0x20002, 0x10002, 0x10002}));
  manager->ClearWindowProcLists();
  ui::SetWindowProc(f.widget.get(), def);
}

TEST_F(ManagerTest, TrackBarPassesOnEveryNotificationItDoesNotDraw) {
  TestForm f("frmTrack");
  std::vector<uint32_t> codes;
  const ui::TWndMethod own = ui::GetWindowProc(f.slider);
  ui::SetWindowProc(f.slider, [&codes, own](TMessage& M) {
    if (M.Msg == ui::CN_NOTIFY) codes.push_back(ui::FromParam<ui::TNMHdr>(M.LParam)->Code);
    own(M);
  });
  StartManager();
  manager->CollectControls(nullptr);
  ui::TNMCustomDraw draw;
  draw.Hdr = {f.slider, 0, static_cast<uint32_t>(-2)};  // a click
  ui::Perform(f.slider, ui::CN_NOTIFY, 0, ui::AsLParam(&draw));
  draw.Hdr.Code = ui::NM_CUSTOMDRAW;
  draw.DrawStage = ui::CDDS_PREPAINT;
  EXPECT_EQ(ui::Perform(f.slider, ui::CN_NOTIFY, 0, ui::AsLParam(&draw)), ui::CDRF_NOTIFYITEMDRAW);
  EXPECT_EQ(codes, std::vector<uint32_t>{static_cast<uint32_t>(-2)});
  manager->ClearWindowProcLists();
  ui::SetWindowProc(f.slider, own);
}

TEST_F(ManagerTest, AColumnWithoutImageLosesTheImageFlagWithOrWithoutStyles) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    SetStyles(on);
    TestForm f("frmList");
    StartManager();
    EXPECT_EQ(manager->ThemesActive(), on);
    manager->CollectControls(nullptr);
    ASSERT_GE(manager->ListOf(TControlClass::ListView).IndexOf(f.tree), 0);
    // Without styles only list views are taken.
    EXPECT_EQ(manager->ListOf(TControlClass::ButtonControl).IndexOf(f.ok) >= 0, on);
    for (uint32_t msg : {ui::LVM_INSERTCOLUMNA, ui::LVM_SETCOLUMNA}) {
      ui::TLVColumn column;
      column.Mask = ui::LVCF_TEXT | ui::LVCF_IMAGE;
      column.Image = -1;
      ui::Perform(f.tree, msg, 0, ui::AsLParam(&column));
      EXPECT_EQ(column.Mask, ui::LVCF_TEXT);
      column.Mask = ui::LVCF_IMAGE;
      column.Image = 0;
      ui::Perform(f.tree, msg, 0, ui::AsLParam(&column));
      EXPECT_EQ(column.Mask, ui::LVCF_IMAGE);
    }
    manager.reset();
    services.reset();
    QCoreApplication::sendPostedEvents();
  }
}

TEST_F(ManagerTest, LaterFormsAreTakenAtTheWakeUpAndAFollowerTakesOverFromAGoneManager) {
  StartManager();
  EXPECT_TRUE(manager->MainWindowHooked());
  auto follower = std::make_unique<TVisualStyleManager>(nullptr, services.get());
  EXPECT_TRUE(follower->IsFollower());
  EXPECT_EQ(follower->Options(), DefaultThemeOptions);

  TestForm f("frmLater");
  EXPECT_LT(manager->ListOf(TControlClass::Form).IndexOf(f.widget.get()), 0);
  QCoreApplication::sendPostedEvents();  // the wake-up
  EXPECT_GE(manager->ListOf(TControlClass::Form).IndexOf(f.widget.get()), 0);
  EXPECT_GE(manager->ListOf(TControlClass::ButtonControl).IndexOf(f.ok), 0);

  // The global manager goes: its controls are handed back, and the follower takes over
  // when the hand-over message arrives.
  const ui::TWndMethod subclassed = ui::GetWindowProc(f.ok);
  manager.reset();
  EXPECT_FALSE(ui::GetWindowProc(f.ok) == subclassed);
  EXPECT_EQ(VisualStyleManagerGlobal(), nullptr);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(VisualStyleManagerGlobal(), follower.get());
  EXPECT_FALSE(follower->IsFollower());
  EXPECT_GE(follower->ListOf(TControlClass::ButtonControl).IndexOf(f.ok), 0);
  follower.reset();
}

TEST_F(ManagerTest, ControlsAddedToASubclassedFormAreTakenOnceTheyArePolished) {
  TestForm f("frmAdded");
  StartManager();
  manager->CollectControls(nullptr);
  auto* later = new ui::TMessagePushButton("Later", f.widget.get());
  EXPECT_LT(manager->ListOf(TControlClass::ButtonControl).IndexOf(later), 0);
  later->ensurePolished();
  EXPECT_GE(manager->ListOf(TControlClass::ButtonControl).IndexOf(later), 0);
  // A control that refuses is left alone.
  manager->OnAllowSubclassing = [](TVisualStyleManager*, QWidget*, bool& Allow) { Allow = false; };
  auto* refused = new ui::TMessagePushButton("No", f.widget.get());
  refused->ensurePolished();
  EXPECT_LT(manager->ListOf(TControlClass::ButtonControl).IndexOf(refused), 0);
  EXPECT_TRUE(ui::HasDefaultWindowProc(refused));
}

TEST_F(ManagerTest, TurningControlStylesOffHandsEveryControlBack) {
  TestForm f("frmOptions");
  const ui::TWndMethod before = ui::GetWindowProc(f.ok);
  StartManager();
  manager->CollectControls(nullptr);
  int changes = 0;
  manager->OnThemeChange = [&](TVisualStyleManager*) { ++changes; };
  ASSERT_FALSE(ui::GetWindowProc(f.ok) == before);
  manager->SetOptions(DefaultThemeOptions & ~OptionBit(toAllowControls));
  EXPECT_EQ(GetThemeAppProperties(), STAP_ALLOW_NONCLIENT | STAP_ALLOW_WEBCONTENT);
  EXPECT_FALSE(manager->ThemesActive());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(ui::GetWindowProc(f.ok) == before);
  EXPECT_EQ(manager->Options(), DefaultThemeOptions & ~OptionBit(toAllowControls));
  manager->SetOptions(DefaultThemeOptions);
  EXPECT_TRUE(manager->ThemesActive());
  EXPECT_EQ(GetThemeAppProperties(), STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT);
}

// Glyph and caption layout: Layout, Margin, Spacing, glyph width, caption width, text
// flags; expected glyph x and caption left (client 100 x 30 at x 0).
TEST_F(ManagerTest, GlyphAndCaptionLayout) {
  struct Case {
    int layout, margin, spacing, glyphWidth, captionWidth;
    uint32_t flags;
    int glyphX, captionX;
  };
  const Case cases[] = {
      {0, -1, -1, 16, 40, 0, 14, 44},         // both automatic: thirds
      {0, -1, 4, 16, 40, 0, 20, 40},          // margin centres the whole
      {0, 5, -1, 16, 40, 0, 5, 40},           // spacing takes half the rest
      {0, 5, 4, 0, 40, 0, 5, 5},              // no glyph: spacing 0, caption by margin
      {0, 5, 4, 16, 0, 0, 5, 21},             // no caption: spacing 0
      {0, 5, 4, 16, 40, DT_RIGHT, 79, 35},  // right-to-left: glyph on the right
      {1, 5, 4, 16, 40, 0, 79, 35},           // glyph right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.layout << " " << c.margin << " " << c.spacing << " " << c.glyphWidth
                                      << " " << c.captionWidth << " " << c.flags);
    TGlyphButton b;
    b.Layout = c.layout;
    b.Margin = c.margin;
    b.Spacing = c.spacing;
    if (c.glyphWidth) b.Glyph = QImage(c.glyphWidth * 2, 16, QImage::Format_ARGB32);
    b.NumGlyphs = 2;
    if (c.captionWidth) b.Caption = "caption";
    b.Measure = [&](const QString&, int, uint32_t) { return QSize(c.captionWidth, 12); };
    const TGlyphLayout l = LayoutGlyphAndCaption(b, {0, 0, 100, 30}, c.flags);
    EXPECT_EQ(l.Glyph.x(), c.glyphX);
    EXPECT_EQ(l.Caption.Left, c.captionX);
    if (c.glyphWidth) {
      EXPECT_EQ(l.Glyph.y(), 7);
    }
  }
  // Vertical layouts, moved by the rectangle; glyph counts out of range are clamped.
  TGlyphButton b;
  b.Layout = 2;
  b.Margin = 2;
  b.Spacing = 3;
  b.Glyph = QImage(16, 10, QImage::Format_ARGB32);
  b.Caption = "c";
  b.Measure = [](const QString&, int, uint32_t) { return QSize(20, 12); };
  for (const auto& [n, x] : {std::pair{0, 42}, std::pair{128, 48}}) {
    b.NumGlyphs = n;  // 1 image of 16, or 4 of 4
    const TGlyphLayout l = LayoutGlyphAndCaption(b, {10, 20, 110, 70}, 0);
    EXPECT_EQ(l.Glyph, QPoint(10 + x, 20 + 2));
    EXPECT_EQ(l.Caption.Top, 20 + 15);
    EXPECT_EQ(l.Caption.Left, 10 + 40);
  }
  EXPECT_EQ(GlyphCount(0), 1);
  EXPECT_EQ(GlyphCount(128), 4);
}

// Draws the widget onto a marker-filled image at (5, 5).
QImage Rendered(QWidget* W) {
  QImage image(W->width() + 10, W->height() + 10, QImage::Format_RGB32);
  image.fill(kMarker);
  W->render(&image, QPoint(5, 5), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST_F(ManagerTest, ThemedControlsDrawTheStyleAndStayInsideThemselves) {
  TestForm f("frmPixels");
  f.widget->show();
  QCoreApplication::processEvents();
  const QImage classicButton = Rendered(f.cancel);
  const QImage classicGroup = Rendered(f.group);
  StartManager();
  manager->CollectControls(nullptr);
  const QImage themedButton = Rendered(f.cancel);
  const QImage themedGroup = Rendered(f.group);
  // The themed face is shaded from top to bottom.
  const int x = 5 + 10, top = 5 + 5, bottom = 5 + f.cancel->height() - 6;
  EXPECT_NE(themedButton.pixel(x, top), themedButton.pixel(x, bottom));
  EXPECT_NE(themedButton, classicButton);
  EXPECT_NE(themedGroup, classicGroup);
  // Outside the controls the marker survives.
  for (const QImage* image : {&themedButton, &themedGroup}) {
    EXPECT_EQ(image->pixel(2, 2), kMarker);
    EXPECT_EQ(image->pixel(image->width() - 3, image->height() - 3), kMarker);
    EXPECT_EQ(image->pixel(4, image->height() / 2), kMarker);
  }
  manager->ClearWindowProcLists();
  EXPECT_EQ(Rendered(f.cancel), classicButton);
}

TEST_F(ManagerTest, EraseBackgroundPaintsTheParentUnderTheControl) {
  QWidget parent;
  parent.resize(60, 40);
  QPalette pal = parent.palette();
  pal.setColor(parent.backgroundRole(), QColor(10, 200, 30));
  parent.setPalette(pal);
  QWidget child(&parent);
  child.setGeometry(20, 10, 16, 8);
  QPoint origin(-1, -1);
  const ui::TWndMethod def = ui::GetWindowProc(&parent);
  ui::SetWindowProc(&parent, [&origin, def](TMessage& M) {
    if (M.Msg == ui::WM_ERASEBKGND) {
      EXPECT_EQ(M.WParam, static_cast<uintptr_t>(M.LParam));
      origin = ui::FromParam<ui::TCanvas>(M.WParam)->Painter().transform().map(QPoint(20, 10));
    }
    def(M);
  });
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(kMarker);
  {
    ui::TCanvas canvas(image);
    const QTransform before = canvas.Painter().transform();
    PerformEraseBackground(nullptr, &child, &canvas);
    EXPECT_EQ(canvas.Painter().transform(), before);
  }
  EXPECT_EQ(origin, QPoint(0, 0));  // the control's corner is the canvas's
  EXPECT_EQ(image.pixelColor(0, 0), QColor(10, 200, 30));
  EXPECT_EQ(image.pixelColor(15, 7), QColor(10, 200, 30));
  ui::SetWindowProc(&parent, def);
}

// Pictures of the configuration dialog's pages, drawn as Qt draws them and through the
// style manager: build folder, "screenshots".
TEST_F(ManagerTest, ConfigurationDialogScreenshots) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  TfrmConfiguration dialog;
  dialog.show();
  QCoreApplication::processEvents();
  const auto shoot = [&](const char* Kind) {
    for (int page = 0; page < dialog.PageControl1->count(); ++page) {
      dialog.PageControl1->setCurrentIndex(page);
      EXPECT_TRUE(dialog.grab().save(out + QString("/config_dialog_%1_page%2.png").arg(Kind).arg(page + 1)));
    }
  };
  shoot("classic");
  StartManager();
  manager->CollectControls(nullptr);
  ASSERT_GE(manager->ListOf(TControlClass::Form).IndexOf(&dialog), 0);
  EXPECT_GE(manager->ListOf(TControlClass::ButtonControl).IndexOf(dialog.btnOK), 0);
  EXPECT_GE(manager->ListOf(TControlClass::TrackBar).IndexOf(dialog.TBarToutAfterMsg), 0);
  shoot("themed");
  manager.reset();
}

}  // namespace
