// The style manager subclassing a form's controls and handing them back, the themed
// procedures' messages, the glyph layout, and pictures of a form's controls drawn
// classic and themed (build folder, "screenshots").
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/config_dialog_qt.h"
#include "ui/canvas.h"
#include "ui/colors.h"
#include "ui/control_messages.h"
#include "ui/message_controls.h"
#include "ui/pixel_density.h"
#include "ui/qt_app.h"
#include "ui/ui_component.h"
#include "ui/window_helpers.h"
#include "ui/window_proc.h"
#include "themes/theme_binding.h"
#include "themes/themed_procedures.h"
#include "themes/visual_style_manager.h"
#include "themes/visual_style_services.h"
#include "style_manager_fixture.h"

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

using ManagerTest = StyleManagerTest;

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
  // at once, before the event loop runs again.
  const ui::TWndMethod subclassed = ui::GetWindowProc(f.ok);
  manager.reset();
  EXPECT_FALSE(ui::GetWindowProc(f.ok) == subclassed);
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

// ---- the control classes of tool buttons, check-list boxes, animations and frames

// A frame class of the program's own: a reusable group of controls.
class ProgramFrame : public QFrame {
 public:
  using QFrame::QFrame;
};

// A parent that paints a picture of its own: red left half, blue right half.
class HalvesParent : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width() / 2, height(), Qt::red);
    p.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::blue);
  }
};

bool Listed(TVisualStyleManager& M, QWidget* W) {
  for (std::size_t c = 0; c < ControlClassCount; ++c)
    if (M.ListOf(static_cast<TControlClass>(c)).IndexOf(W) >= 0) return true;
  return false;
}

TEST_F(ManagerTest, EveryControlClassIsTakenWhenItsOptionIsSetAndHandedBack) {
  QWidget form;
  auto* tabs = new QTabWidget(&form);
  auto* page = new QWidget;
  tabs->addTab(page, "Page");
  auto* frame = new ProgramFrame(&form);
  auto* inFrame = new QLineEdit(frame);
  auto* checks = new ui::TMessageCheckListBox(&form);
  checks->AddItem("one");
  auto* plainChecks = new QListWidget(&form);
  auto* checkable = new QListWidgetItem("two", plainChecks);
  checkable->setFlags(checkable->flags() | Qt::ItemIsUserCheckable);
  checkable->setCheckState(Qt::Unchecked);  // it shows a check box once it has a state
  auto* plainList = new QListWidget(&form);
  new QListWidgetItem("no check box", plainList);  // checkable by default, but showing none
  const struct {
    const char* name;
    QWidget* w;
    TControlClass cls;
    int option;  // -1: always taken
  } cases[] = {
      {"push button", new QPushButton(&form), TControlClass::ButtonControl, toSubclassButtons},
      {"tool button", new QToolButton(&form), TControlClass::SpeedButton, toSubclassSpeedButtons},
      {"group box", new QGroupBox(&form), TControlClass::GroupBox, toSubclassGroupBox},
      {"tab page", page, TControlClass::TabSheet, toSubclassTabSheet},
      {"panel", new QFrame(&form), TControlClass::Panel, toSubclassPanel},
      {"frame", frame, TControlClass::Frame, toSubclassFrame},
      {"tree", new QTreeWidget(&form), TControlClass::ListView, toSubclassListView},
      {"slider", new QSlider(&form), TControlClass::TrackBar, toSubclassTrackBar},
      {"check-list box", checks, TControlClass::CheckListBox, toSubclassCheckListbox},
      {"list with check boxes", plainChecks, TControlClass::CheckListBox, toSubclassCheckListbox},
      {"status bar", new QStatusBar(&form), TControlClass::StatusBar, toSubclassStatusBar},
      {"animation", new ui::TMessageAnimate(&form), TControlClass::Animate, toSubclassAnimate},
      {"form", &form, TControlClass::Form, -1},
      {"line edit", new QLineEdit(&form), TControlClass::WinControl, toSubclassWinControl},
      {"static text", new ui::TMessageStaticText("Static", &form), TControlClass::WinControl, toSubclassWinControl},
      {"plain list", plainList, TControlClass::WinControl, toSubclassWinControl},
  };
  auto* label = new QLabel("Label", &form);
  StartManager();
  manager->SetOptions(DefaultThemeOptions | OptionBit(toSubclassAnimate));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::TWndMethod before = ui::GetWindowProc(c.w);
    manager->HandleControlChange(c.w, true);
    EXPECT_GE(manager->ListOf(c.cls).IndexOf(c.w), 0);
    for (std::size_t other = 0; other < ControlClassCount; ++other) {
      if (static_cast<TControlClass>(other) != c.cls) {
        EXPECT_LT(manager->ListOf(static_cast<TControlClass>(other)).IndexOf(c.w), 0) << other;
      }
    }
    if (c.w == frame) {
      EXPECT_GE(manager->ListOf(TControlClass::WinControl).IndexOf(inFrame), 0);
    }
    manager->HandleControlChange(c.w, false);
    EXPECT_FALSE(Listed(*manager, c.w));
    EXPECT_TRUE(ui::GetWindowProc(c.w) == before);
    if (c.option >= 0) {
      manager->SetOptions(manager->Options() & ~OptionBit(static_cast<TThemeOption>(c.option)));
      manager->HandleControlChange(c.w, true);
      EXPECT_FALSE(Listed(*manager, c.w));
      manager->SetOptions(DefaultThemeOptions | OptionBit(toSubclassAnimate));
    }
  }
  manager->HandleControlChange(label, true);
  EXPECT_FALSE(Listed(*manager, label));
  // Collected as a whole and cleared: every control has its own procedure back.
  std::map<QWidget*, ui::TWndMethod> before;
  for (const auto& c : cases) before[c.w] = ui::GetWindowProc(c.w);
  manager->CollectChildControls(&form);
  for (const auto& c : cases) {
    if (c.w != &form) {
      EXPECT_TRUE(Listed(*manager, c.w)) << c.name;
    }
  }
  manager->ClearWindowProcLists();
  for (const auto& c : cases) EXPECT_TRUE(ui::GetWindowProc(c.w) == before[c.w]) << c.name;
  // Without styles only list views are taken.
  manager->SetOptions(DefaultThemeOptions & ~OptionBit(toAllowControls));
  ASSERT_FALSE(manager->ThemesActive());
  for (const auto& c : cases) {
    manager->HandleControlChange(c.w, true);
    EXPECT_EQ(Listed(*manager, c.w), c.cls == TControlClass::ListView) << c.name;
  }
}

// A style change told to every form and each windowed control on it, once; a list view
// is recreated instead of being gone into, and labels hear nothing.
TEST_F(ManagerTest, AStyleChangeReachesEveryWindowedControlOnceAndRecreatesListViews) {
  TestForm f("frmBroadcast");
  auto* tool = new QToolButton(f.page1);
  auto* frame = new ProgramFrame(f.page1);
  auto* inFrame = new QLineEdit(frame);
  auto* checks = new ui::TMessageCheckListBox(f.page1);
  auto* label = new QLabel("label", f.page1);
  std::map<QWidget*, std::vector<uint32_t>> heard;
  std::vector<std::pair<QWidget*, ui::TWndMethod>> saved;
  for (QWidget* w : std::initializer_list<QWidget*>{f.widget.get(), tool, frame, inFrame, checks, label, f.edit, f.tree,
                                                     f.tree->viewport()}) {
    const ui::TWndMethod previous = ui::GetWindowProc(w);
    saved.emplace_back(w, previous);
    ui::SetWindowProc(w, [&heard, w, previous](TMessage& M) {
      if (M.Msg == ui::WM_THEMECHANGED || M.Msg == ui::CM_RECREATEWND) heard[w].push_back(M.Msg);
      previous(M);
    });
  }
  StartManager();
  manager->BroadcastThemeChanged();
  for (QWidget* w : {f.widget.get(), static_cast<QWidget*>(tool), static_cast<QWidget*>(frame),
                     static_cast<QWidget*>(inFrame), static_cast<QWidget*>(checks), static_cast<QWidget*>(f.edit)})
    EXPECT_EQ(heard[w], std::vector<uint32_t>{ui::WM_THEMECHANGED}) << w->metaObject()->className();
  EXPECT_EQ(heard[f.tree], (std::vector<uint32_t>{ui::WM_THEMECHANGED, ui::CM_RECREATEWND}));
  EXPECT_TRUE(heard[f.tree->viewport()].empty());
  EXPECT_TRUE(heard[label].empty());
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) ui::SetWindowProc(it->first, it->second);
}

TEST_F(ManagerTest, PreparingMakesToolBarsAndLabelsTransparentAndToolButtonsLetGoOfTheMouse) {
  QWidget form;
  form.resize(300, 100);
  auto* bar = new QToolBar(&form);
  bar->setAutoFillBackground(true);
  bar->addAction("Send");
  auto* drop = new QToolButton;
  drop->setPopupMode(QToolButton::MenuButtonPopup);
  bar->addWidget(drop);
  auto* labelInBar = new QLabel("in bar");
  labelInBar->setAutoFillBackground(true);
  bar->addWidget(labelInBar);
  auto* label = new QLabel("Label", &form);
  label->setAutoFillBackground(true);
  StartManager();
  manager->PrepareControls(&form);
  EXPECT_FALSE(bar->autoFillBackground());
  EXPECT_FALSE(label->autoFillBackground());
  EXPECT_TRUE(labelInBar->autoFillBackground());  // the pass does not go into tool bars
  QToolButton* send = nullptr;
  for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (b != drop && b->defaultAction() && b->defaultAction()->text() == "Send") send = b;
  ASSERT_NE(send, nullptr);
  EXPECT_FALSE(ui::CapturesMouse(send));
  EXPECT_TRUE(ui::CapturesMouse(drop));

  // Held down and dragged off, the button lets go there: no click, wherever the release.
  form.show();
  QCoreApplication::processEvents();
  int clicks = 0;
  QObject::connect(send, &QToolButton::clicked, [&] { ++clicks; });
  const auto mouse = [&](QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons) {
    QMouseEvent e(Type, QPointF(At), QPointF(send->mapToGlobal(At)), Qt::LeftButton, Buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(send, &e);
  };
  const QPoint inside = send->rect().center(), outside(send->width() + 40, inside.y());
  mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  EXPECT_TRUE(send->isDown());
  mouse(QEvent::MouseMove, outside, Qt::LeftButton);
  EXPECT_FALSE(send->isDown());
  mouse(QEvent::MouseMove, inside, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, inside, Qt::NoButton);
  EXPECT_EQ(clicks, 0);
  // A press and release on it is still a click.
  mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, inside, Qt::NoButton);
  EXPECT_EQ(clicks, 1);
}

// Each check state of a check-list item, enabled and disabled, is the button element of
// its kind, centred in the column.
TEST_F(ManagerTest, ThemedChecksAreTheKindsOfTheirStateCentred) {
  StartManager();
  const struct {
    Qt::CheckState state;
    bool enabled;
    int kind;
  } cases[] = {{Qt::Unchecked, true, 15},       {Qt::Unchecked, false, 18}, {Qt::Checked, true, 19},
               {Qt::Checked, false, 22},        {Qt::PartiallyChecked, true, 23},
               {Qt::PartiallyChecked, false, 26}};
  const int w = QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
  const int h = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
  std::vector<QImage> looks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    QImage check(40, 30, QImage::Format_RGB32), element(40, 30, QImage::Format_RGB32);
    check.fill(kMarker);
    element.fill(kMarker);
    {
      ui::TCanvas canvas(check);
      DrawThemedCheck(*services, &canvas, {4, 2, 34, 26}, c.state, c.enabled);
    }
    {
      ui::TCanvas canvas(element);
      const TRect box{4 + (30 - w) / 2, 2 + (24 - h) / 2, 4 + (30 - w) / 2 + w, 2 + (24 - h) / 2 + h};
      services->DrawThemedElement(&canvas, TVisualStyleServices::ButtonElementDetails(c.kind), box);
    }
    EXPECT_EQ(check, element);
    if (c.enabled) {
      for (const QImage& other : looks) EXPECT_NE(check, other);
      looks.push_back(check);
    }
  }
}

// A check-list item drawn through CN_DRAWITEM on a canvas of its own.
QImage DrawItem(QWidget* Box, int Index, uint32_t State, intptr_t* Result = nullptr) {
  QImage image(200, 20, QImage::Format_RGB32);
  image.fill(kMarker);
  {
    ui::TCanvas canvas(image);
    ui::TDrawItemStruct item;
    item.CtlType = ui::ODT_LISTBOX;
    item.ItemID = Index;
    item.ItemState = State;
    item.HwndItem = Box;
    item.DC = &canvas;
    item.RcItem = {0, 0, 200, 20};
    const intptr_t result = ui::Perform(Box, ui::CN_DRAWITEM, ui::AsWParam(Box), ui::AsLParam(&item));
    if (Result) *Result = result;
  }
  return image;
}

TEST_F(ManagerTest, CheckListItemsDrawTheirThemedCheckAndText) {
  QWidget form;
  auto* box = new ui::TMessageCheckListBox(&form);
  box->resize(200, 100);
  box->AddItem("Checked item", Qt::Checked);
  box->AddItem("Unchecked item");
  std::vector<uint32_t> reached;
  const ui::TWndMethod own = ui::GetWindowProc(box);
  ui::SetWindowProc(box, [&reached, own](TMessage& M) {
    reached.push_back(M.Msg);
    own(M);
  });
  StartManager();
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::CheckListBox).IndexOf(box), 0);
  const int column = box->CheckWidth();
  // The check sits in the column left of the text (the row's first pixels), drawn as
  // the themed check.
  QImage expected(200, 20, QImage::Format_RGB32);
  expected.fill(kMarker);
  {
    ui::TCanvas canvas(expected);
    DrawThemedCheck(*services, &canvas, {0, 0, column, 20}, Qt::Checked, true);
  }
  const QImage item = DrawItem(box, 0, 0);
  for (int x = 0; x < column; ++x)
    for (int y = 0; y < 20; ++y) ASSERT_EQ(item.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
  // The text in the list's text colour on its base, in the highlight when selected.
  const auto colours = [](const QImage& I, int From) {
    std::set<QRgb> seen;
    for (int x = From; x < I.width(); ++x)
      for (int y = 0; y < I.height(); ++y) seen.insert(I.pixel(x, y));
    return seen;
  };
  EXPECT_TRUE(colours(item, column).count(box->palette().color(QPalette::Base).rgb()));
  EXPECT_TRUE(colours(DrawItem(box, 1, ui::ODS_SELECTED), column).count(ui::ToQColor(ui::clHighlight).rgb()));
  EXPECT_TRUE(reached.empty() || std::count(reached.begin(), reached.end(), ui::CN_DRAWITEM) == 0);
  // A disabled box: the disabled check and grey text.
  box->setEnabled(false);
  const QImage disabled = DrawItem(box, 0, ui::ODS_DISABLED);
  QImage disabledCheck(200, 20, QImage::Format_RGB32);
  disabledCheck.fill(kMarker);
  {
    ui::TCanvas canvas(disabledCheck);
    DrawThemedCheck(*services, &canvas, {0, 0, column, 20}, Qt::Checked, false);
  }
  EXPECT_EQ(disabled.copy(0, 0, column, 20), disabledCheck.copy(0, 0, column, 20));
  bool grey = false;
  for (QRgb c : colours(disabled, column))
    grey = grey || (qAbs(qRed(c) - 0x80) < 40 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) < 0xB0);
  EXPECT_TRUE(grey);
  box->setEnabled(true);
  // Owner drawing: the handler alone.
  std::vector<int> drawn;
  box->OwnerDraw = true;
  box->OnDrawItem = [&](ui::TMessageCheckListBox*, int Index, const QRect&, uint32_t) { drawn.push_back(Index); };
  const QImage owner = DrawItem(box, 1, 0);
  EXPECT_EQ(drawn, std::vector<int>{1});
  EXPECT_EQ(owner.pixel(column / 2, 10), kMarker);
  box->OwnerDraw = false;
  // No items: nothing drawn, and the box is not asked either.
  box->clear();
  reached.clear();
  intptr_t result = 0;
  const QImage none = DrawItem(box, 0, 0, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::count(reached.begin(), reached.end(), ui::CN_DRAWITEM), 0);
  EXPECT_EQ(none.pixel(100, 10), kMarker);
  manager->ClearWindowProcLists();
  ui::SetWindowProc(box, own);
}

// The caption of a themed push button and of a speed button is drawn in the font's
// colour; a speed button's glyph image follows its state; a flat one rises only under
// the mouse (not drawn otherwise).
TEST_F(ManagerTest, ThemedButtonsUseTheFontsColourAndSpeedButtonsTheirGlyphs) {
  HalvesParent form;
  form.resize(260, 60);
  auto* push = new ui::TMessagePushButton("Caption", &form);
  push->setGeometry(5, 5, 100, 28);
  auto* speed = new QToolButton(&form);
  speed->setGeometry(120, 5, 60, 28);
  speed->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  speed->setText("Go");
  // Four images: red, green, blue, yellow, each with a bottom row of the colour that
  // is transparent (an image without alpha is transparent where its lower-left pixel is).
  QImage glyphs(32, 8, QImage::Format_RGB32);
  glyphs.fill(qRgb(1, 2, 3));
  const QRgb images[] = {qRgb(220, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 220), qRgb(230, 230, 0)};
  for (int i = 0; i < 4; ++i) QPainter(&glyphs).fillRect(i * 8, 0, 8, 7, QColor(images[i]));
  for (QWidget* w : std::initializer_list<QWidget*>{push, speed}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::ButtonText, QColor(0, 160, 255));
    w->setPalette(pal);
  }
  form.show();
  QCoreApplication::processEvents();
  StartManager();
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::SpeedButton).IndexOf(speed), 0);
  const auto has = [](const QImage& I, QRgb C) {
    for (int y = 0; y < I.height(); ++y)
      for (int x = 0; x < I.width(); ++x)
        if (I.pixel(x, y) == C) return true;
    return false;
  };
  EXPECT_TRUE(has(Rendered(push), qRgb(0, 160, 255)));
  EXPECT_TRUE(has(Rendered(speed), qRgb(0, 160, 255)));

  // Glyph images by state, drawn with the button's face (4 images).
  TGlyphButton b = GlyphButtonOf(speed);
  b.Glyph = glyphs;
  b.NumGlyphs = 4;
  const struct {
    bool enabled, down, exclusive;
    int kind;
    QRgb image;
  } cases[] = {{true, false, false, 2, images[0]}, {false, false, false, 5, images[1]},
               {true, true, false, 4, images[2]},  {true, false, true, 4, images[3]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    b.Down = c.down;
    b.Exclusive = c.exclusive;
    QImage face(60, 28, QImage::Format_RGB32);
    face.fill(kMarker);
    {
      ui::TCanvas canvas(face);
      DrawThemedButtonFace(*services, b, c.enabled, c.kind, false, {0, 0, 60, 28}, &canvas);
    }
    EXPECT_TRUE(has(face, c.image));
    for (QRgb other : images) {
      if (other != c.image) {
        EXPECT_FALSE(has(face, other));
      }
    }
  }
  // Flat and away from the mouse: only the caption over the parent's picture; raised
  // (not flat) it has a face of its own.
  speed->setIcon(QIcon());
  speed->setAutoRaise(true);
  const QImage flat = Rendered(speed);
  EXPECT_EQ(flat.pixel(5 + 2, 5 + 2), QColor(Qt::red).rgb());
  speed->setAutoRaise(false);
  EXPECT_NE(Rendered(speed).pixel(5 + 4, 5 + 4), QColor(Qt::red).rgb());
  manager->ClearWindowProcLists();
}

TEST_F(ManagerTest, AnimationsLetTheirParentShowAndAreAnsweredTheirColoursBrush) {
  HalvesParent form;
  form.resize(80, 40);
  auto* animation = new ui::TMessageAnimate(&form);
  animation->setGeometry(45, 5, 30, 30);
  QImage frame(10, 10, QImage::Format_ARGB32);
  frame.fill(Qt::black);
  animation->SetFrames({frame, frame});
  form.show();
  QCoreApplication::processEvents();
  StartManager();
  manager->SetOptions(DefaultThemeOptions | OptionBit(toSubclassAnimate));
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::Animate).IndexOf(animation), 0);
  EXPECT_EQ(ui::Perform(animation, ui::WM_ERASEBKGND), 1);
  EXPECT_EQ(ui::Perform(animation, ui::CN_CTLCOLORSTATIC), 0);  // not transparent: its own
  EXPECT_EQ(Rendered(animation).pixel(5 + 1, 5 + 1), kMarker);  // nothing of its own: the parent shows
  animation->Transparent = true;
  EXPECT_EQ(ui::Perform(animation, ui::CN_CTLCOLORSTATIC), ui::SysColorBrushResult(ui::COLOR_BTNFACE));
  const QImage shown = Rendered(animation);
  EXPECT_EQ(shown.pixel(5 + 1, 5 + 1), ui::ToQColor(ui::clBtnFace).rgb());
  EXPECT_EQ(shown.pixel(5 + 15, 5 + 15), qRgb(0, 0, 0));
  manager->ClearWindowProcLists();
}

// A panel with a border and a centred caption, a text edit (a client edge), a tab page
// with a box border and a static text, on Form.
struct FramedControls {
  FramedControls(QWidget* Form, const char* Caption, QRect Panel, QRect Edit, QRect Tabs, QRect Text) {
    panel = new QFrame(Form);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    panel->setProperty("Caption", QString(Caption));
    panel->setProperty("Alignment", 2);
    panel->setGeometry(Panel);
    edit = new QTextEdit(Form);
    edit->setGeometry(Edit);
    edit->setCursorWidth(0);  // a blinking cursor would make pictures taken apart differ
    auto* tabs = new ui::TMessageTabWidget(Form);
    tabs->setGeometry(Tabs);
    page = new QFrame;
    page->setFrameStyle(QFrame::Box | QFrame::Plain);
    page->setLineWidth(3);
    tabs->addTab(page, "Bordered page");
    text = new ui::TMessageStaticText("Static text over the form", Form);
    text->setAutoFillBackground(true);
    text->setGeometry(Text);
  }
  QFrame* panel;
  QTextEdit* edit;
  QFrame* page;
  ui::TMessageStaticText* text;
};

// Frames, panels, tab sheets and windowed controls with a frame of their own: what the
// themed procedures paint in their client and non-client areas, gone again when the
// controls are handed back.
TEST_F(ManagerTest, FramesPanelsPagesAndClientEdgesPaintThemedAndLoseItWithoutStyles) {
  HalvesParent form;
  form.resize(400, 220);
  auto* frame = new ProgramFrame(&form);
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  frame->setGeometry(210, 10, 60, 40);
  const FramedControls f(&form, "MMMM", {10, 10, 120, 40}, {10, 60, 120, 60}, {150, 60, 200, 120}, {300, 10, 80, 30});
  QFrame* panel = f.panel;
  QTextEdit* edit = f.edit;
  QFrame* page = f.page;
  ui::TMessageStaticText* text = f.text;
  form.show();
  QCoreApplication::processEvents();
  const QImage classicFrame = Rendered(frame), classicPanel = Rendered(panel), classicEdit = Rendered(edit),
               classicPage = Rendered(page), classicText = Rendered(text);
  StartManager();
  manager->CollectControls(&form);
  QCoreApplication::processEvents();
  // The frame shows its parent's picture inside its border, which stays as Qt draws it
  // (its non-client area).
  const QImage themedFrame = Rendered(frame);
  EXPECT_EQ(themedFrame.pixel(5 + 5, 5 + 5), QColor(Qt::blue).rgb());
  EXPECT_NE(classicFrame.pixel(5 + 5, 5 + 5), QColor(Qt::blue).rgb());
  for (const QRect& ring : ui::NonClientRegion(frame))
    for (int y = ring.top(); y <= ring.bottom(); ++y)
      for (int x = ring.left(); x <= ring.right(); ++x)
        ASSERT_EQ(themedFrame.pixel(5 + x, 5 + y), classicFrame.pixel(5 + x, 5 + y)) << x << "," << y;
  // The panel's border is the themed edge; its caption is drawn centred.
  const QImage themedPanel = Rendered(panel);
  EXPECT_EQ(themedPanel.pixel(5, 5 + 20), panel->palette().color(QPalette::Dark).rgb());
  EXPECT_NE(themedPanel, classicPanel);
  int ink = 0;
  for (int x = 5; x < 5 + 120; ++x) ink += qGray(themedPanel.pixel(x, 5 + 20)) < 80 && x > 5 + 30 && x < 5 + 90;
  EXPECT_GT(ink, 0);
  // The text edit's client edge: its ring is the themed edit frame, its inside Qt's.
  const QImage themedEdit = Rendered(edit);
  EXPECT_NE(themedEdit.copy(5, 5, 120, 2), classicEdit.copy(5, 5, 120, 2));
  EXPECT_EQ(themedEdit.copy(5 + 10, 5 + 10, 60, 20), classicEdit.copy(5 + 10, 5 + 10, 60, 20));
  // The page's border shows what is under it, not the box.
  EXPECT_NE(Rendered(page).pixel(5, 5 + 20), classicPage.pixel(5, 5 + 20));
  // The static text is drawn over its parent's picture.
  EXPECT_EQ(Rendered(text).pixel(5 + 78, 5 + 1), QColor(Qt::blue).rgb());
  EXPECT_NE(classicText.pixel(5 + 78, 5 + 1), QColor(Qt::blue).rgb());

  // Styles switched off: all as Qt draws it again.
  manager->SetOptions(DefaultThemeOptions & ~OptionBit(toAllowControls));
  QCoreApplication::processEvents();
  EXPECT_EQ(Rendered(frame), classicFrame);
  EXPECT_EQ(Rendered(panel), classicPanel);
  EXPECT_EQ(Rendered(edit), classicEdit);
  EXPECT_EQ(Rendered(page), classicPage);
  EXPECT_EQ(Rendered(text), classicText);
}

// A form with a picture of its own (a gradient), so whatever lets it show is seen.
class GradientForm : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(225, 232, 245));
    g.setColorAt(1, QColor(190, 205, 180));
    p.fillRect(rect(), g);
  }
};

// Pictures of the tool buttons, check-list boxes, animation, frame, panel, client edge,
// tab page border and static text, drawn as Qt draws them and through the style
// manager: build folder, "screenshots".
TEST_F(ManagerTest, ControlClassesScreenshots) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  GradientForm form;
  form.resize(520, 330);
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  {
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 120, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 12, 12);
  }
  const char* captions[] = {"Send", "Flat", "Down", "On", "Off"};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QToolButton(&form);
    b->setText(captions[i]);
    b->setIcon(QIcon(QPixmap::fromImage(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setGeometry(10 + i * 80, 10, 72, 28);
    b->setAutoRaise(i == 1);
    b->setDown(i == 2);
    b->setCheckable(i == 3);
    b->setChecked(i == 3);
    b->setEnabled(i != 4);
  }
  for (int i = 0; i < 2; ++i) {
    auto* box = new ui::TMessageCheckListBox(&form);
    box->setGeometry(10 + i * 130, 50, 120, 80);
    box->AddItem("Received", Qt::Checked);
    box->AddItem("Sent");
    box->AddItem("Some", Qt::PartiallyChecked);
    box->setCurrentRow(0);
    box->setEnabled(i == 0);
  }
  auto* animation = new ui::TMessageAnimate(&form);
  animation->setGeometry(270, 50, 60, 40);
  QImage frame(24, 24, QImage::Format_ARGB32);
  frame.fill(Qt::transparent);
  QPainter(&frame).fillRect(4, 4, 16, 16, QColor(200, 60, 40));
  animation->SetFrames({frame});
  animation->Transparent = true;
  auto* programFrame = new ProgramFrame(&form);
  programFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
  programFrame->setGeometry(340, 50, 170, 40);
  new QLabel("Label on a frame", programFrame);
  programFrame->findChild<QLabel*>()->move(8, 12);
  const FramedControls f(&form, "Panel caption", {270, 100, 240, 30}, {10, 140, 250, 70}, {270, 140, 240, 110},
                         {10, 220, 250, 24});
  f.edit->setPlainText("Client edge");
  form.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.grab().save(out + "/control_classes_classic.png"));
  StartManager();
  manager->SetOptions(DefaultThemeOptions | OptionBit(toSubclassAnimate));
  manager->CollectControls(&form);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.grab().save(out + "/control_classes_themed.png"));
  manager->ClearWindowProcLists();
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

// ---- panels' border and bevels, right-to-left captions, forms inside widgets, density

// A panel whose outer bevel is its raised frame (two pixels), then three pixels of
// border, then a lowered inner bevel, the parent's background inside; on a white form.
QFrame* BevelledPanel(QWidget* Parent, QRect Geometry) {
  auto* panel = new QFrame(Parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  panel->setProperty("BorderWidth", 3);
  panel->setProperty("BevelInner", static_cast<int>(bvLowered));
  panel->setGeometry(Geometry);
  return panel;
}

QWidget* WhiteForm() {
  auto* form = new QWidget;
  QPalette palette = form->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  form->setPalette(palette);
  form->setAutoFillBackground(true);
  return form;
}

TEST_F(ManagerTest, PanelsShrinkByTheirBorderAndDrawTheInnerBevelInsideIt) {
  std::unique_ptr<QWidget> form(WhiteForm());
  QFrame* panel = BevelledPanel(form.get(), {10, 10, 60, 40});
  StartManager();
  const QRgb light = ui::ToQColor(ui::clBtnHighlight).rgb(), dark = ui::ToQColor(ui::clBtnShadow).rgb();
  const auto paint = [&] {
    QImage image(panel->size(), QImage::Format_RGB32);
    image.fill(kMarker);
    ui::TCanvas canvas(image);
    PaintThemedPanel(*services, panel, &canvas);
    return image;
  };
  QImage image = paint();
  const int w = panel->width(), h = panel->height();
  // Along the diagonal: outer bevel 0-1, border 2-4 (left to the erase), inner bevel
  // 5-6 (lowered: dark at the top left), then the background.
  const QRgb topLeft[] = {light, light, kMarker, kMarker, kMarker, dark, dark, qRgb(255, 255, 255)};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image.pixel(i, h / 2), topLeft[i]);
    EXPECT_EQ(image.pixel(w / 2, i), topLeft[i]);
  }
  EXPECT_EQ(image.pixel(w - 1, h / 2), dark);
  EXPECT_EQ(image.pixel(w - 6, h / 2), light);
  // A bevel named on the panel is taken over its frame's; none leaves the edge alone.
  panel->setProperty("BevelOuter", static_cast<int>(bvNone));
  panel->setProperty("BevelInner", static_cast<int>(bvRaised));
  image = paint();
  EXPECT_EQ(image.pixel(0, h / 2), kMarker);
  EXPECT_EQ(image.pixel(3, h / 2), light);
  EXPECT_EQ(image.pixel(w - 4, h / 2), dark);
}

// Right to left, a left caption goes right and a right caption left; a centred one
// stays.
TEST_F(ManagerTest, RightToLeftFlipsBothSidesOfAPanelCaption) {
  std::unique_ptr<QWidget> form(WhiteForm());
  auto* panel = new QFrame(form.get());
  panel->setGeometry(0, 0, 200, 30);
  panel->setProperty("Caption", QString("MMMM"));
  StartManager();
  enum Side { Left, Right, Centre };
  const struct {
    int alignment;
    bool rtl;
    Side side;
  } cases[] = {{0, false, Left}, {1, false, Right}, {2, false, Centre},
               {0, true, Right}, {1, true, Left},   {2, true, Centre}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alignment << (c.rtl ? " rtl" : ""));
    panel->setProperty("Alignment", c.alignment);
    panel->setLayoutDirection(c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
    QImage image(panel->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      ui::TCanvas canvas(image);
      PaintThemedPanel(*services, panel, &canvas);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 100) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    const int centre = ink.center().x();
    switch (c.side) {
      case Left: EXPECT_LT(ink.left(), 10); break;
      case Right: EXPECT_GT(ink.right(), 190); break;
      case Centre: EXPECT_NEAR(centre, 100, 3); break;
    }
  }
}

// A form of the forms layer placed inside another widget is a form to the manager: its
// erase shows the picture of the widget it sits in.
TEST_F(ManagerTest, AFormInsideAnotherWidgetErasesWithThatWidgetsPicture) {
  HalvesParent host;
  host.resize(100, 40);
  auto* inner = new QWidget(&host);
  inner->setGeometry(10, 10, 80, 20);
  QPalette palette = inner->palette();
  palette.setColor(QPalette::Window, Qt::green);
  inner->setPalette(palette);
  inner->setAutoFillBackground(true);
  auto form = std::make_unique<ui::TUiForm>(inner, "frmInner");
  EXPECT_TRUE(IsControlOfClass(inner, TControlClass::Form));
  EXPECT_FALSE(IsControlOfClass(new QWidget(&host), TControlClass::Form));
  host.show();
  StartManager();
  manager->CollectControls(nullptr);
  ASSERT_GE(manager->ListOf(TControlClass::Form).IndexOf(inner), 0);
  for (const uint32_t msg : {ui::WM_ERASEBKGND, ui::WM_PRINTCLIENT}) {
    SCOPED_TRACE(msg);
    QImage image(inner->size(), QImage::Format_RGB32);
    image.fill(kMarker);
    intptr_t result = 0;
    {
      ui::TCanvas canvas(image);
      result = ui::Perform(inner, msg, ui::AsWParam(&canvas), 0);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(image.pixel(5, 10), QColor(Qt::red).rgb());   // over the host's left half
    EXPECT_EQ(image.pixel(75, 10), QColor(Qt::blue).rgb());  // and its right half
  }
  manager->ClearWindowProcLists();
  form.reset();
}

// What the procedures paint on a canvas of their own (group box, panel) is drawn at the
// density the control is shown at: at 200 % the caption's glyphs split 2 x 2 blocks.
TEST_F(ManagerTest, ThemedPaintCanvasesDrawAtTheScreensDensity) {
  std::unique_ptr<QWidget> form(WhiteForm());
  form->resize(220, 120);
  auto* group = new QGroupBox("Density group", form.get());
  group->setGeometry(10, 10, 200, 50);
  auto* panel = new QFrame(form.get());
  panel->setGeometry(10, 70, 200, 30);
  panel->setProperty("Caption", QString("Density panel"));
  form->show();
  QCoreApplication::processEvents();
  StartManager();
  manager->CollectControls(form.get());
  ASSERT_GE(manager->ListOf(TControlClass::GroupBox).IndexOf(group), 0);
  ASSERT_GE(manager->ListOf(TControlClass::Panel).IndexOf(panel), 0);
  const int captionHeight = QFontMetrics(group->font()).height();
  for (QWidget* w : {static_cast<QWidget*>(group), static_cast<QWidget*>(panel)}) {
    SCOPED_TRACE(w == group ? "group box" : "panel");
    const QImage twice = RenderAt(w, 2, qRgb(255, 255, 255));
    ASSERT_EQ(twice.size(), w->size() * 2);
    // The caption's strip: the group box's at its top, the panel's across its middle.
    const int top = w == group ? 0 : (w->height() - captionHeight) / 2;
    const QImage strip = twice.copy(0, 2 * top, twice.width(), 2 * captionHeight);
    // Only the caption's ink counts: the themed background is not white everywhere.
    QImage ink = strip;
    for (int y = 0; y < ink.height(); ++y)
      for (int x = 0; x < ink.width(); ++x)
        if (qGray(ink.pixel(x, y)) > 160) ink.setPixel(x, y, qRgb(255, 255, 255));
    const TBlockCount blocks = CountBlocks(ink, qRgb(255, 255, 255));
    ASSERT_GT(blocks.Inked, 20);
    EXPECT_GT(blocks.Mixed * 5, blocks.Inked) << blocks.Mixed << " of " << blocks.Inked;
  }
  manager->ClearWindowProcLists();
}

// Pictures: panels with a raised outer bevel, a border and a lowered inner bevel, a
// caption left, right and right to left, at 100 % and 200 %.
TEST_F(ManagerTest, PanelBevelsScreenshots) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  std::unique_ptr<QWidget> form(WhiteForm());
  QPalette palette = form->palette();
  palette.setColor(QPalette::Window, ui::ToQColor(ui::clBtnFace));  // the bevels' white shows
  form->setPalette(palette);
  form->resize(360, 150);
  const struct {
    const char* caption;
    int alignment;
    bool rtl;
    int border;
    TBevelCut inner;
  } panels[] = {{"Left, border 3, lowered inside", 0, false, 3, bvLowered},
                {"Right, border 6, raised inside", 1, false, 6, bvRaised},
                {"Right, read right to left", 1, true, 3, bvLowered}};
  int y = 8;
  for (const auto& p : panels) {
    QFrame* panel = BevelledPanel(form.get(), {8, y, 340, 40});
    panel->setProperty("Caption", QString(p.caption));
    panel->setProperty("Alignment", p.alignment);
    panel->setProperty("BorderWidth", p.border);
    panel->setProperty("BevelInner", static_cast<int>(p.inner));
    panel->setLayoutDirection(p.rtl ? Qt::RightToLeft : Qt::LeftToRight);
    y += 46;
  }
  form->show();
  QCoreApplication::processEvents();
  StartManager();
  manager->CollectControls(form.get());
  EXPECT_TRUE(RenderAt(form.get(), 1, qRgb(255, 255, 255)).save(out + "/panel_bevels.png"));
  EXPECT_TRUE(RenderAt(form.get(), 2, qRgb(255, 255, 255)).save(out + "/panel_bevels_200.png"));
  manager->ClearWindowProcLists();
}

// ---- handing back after a class change, the status bar, wide borders, messages sent

// A list widget taken as a windowed control is a check-list box once it has a
// checkable item; it is still handed back when its parent lets go of it.
TEST_F(ManagerTest, AControlWhoseClassChangedIsHandedBackByTheListHoldingIt) {
  QWidget form;
  auto* holder = new QWidget(&form);
  auto* list = new QListWidget(holder);
  list->addItem("Plain item");
  StartManager();
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::WinControl).IndexOf(list), 0);
  auto* item = new QListWidgetItem("Checkable item", list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  ASSERT_TRUE(IsControlOfClass(list, TControlClass::CheckListBox));
  // Taken again (a new collection): it stays where it is, never subclassed twice.
  manager->HandleControlChange(list, true);
  EXPECT_LT(manager->ListOf(TControlClass::CheckListBox).IndexOf(list), 0);
  // Its parent lets go of it: the holder's list gives it its own procedure back.
  manager->HandleControlChange(holder, false);
  EXPECT_FALSE(Listed(*manager, list));
  EXPECT_TRUE(ui::HasDefaultWindowProc(list));
  // The same for a control handed back on its own.
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::CheckListBox).IndexOf(list), 0);
  delete item;
  ASSERT_FALSE(IsControlOfClass(list, TControlClass::CheckListBox));
  manager->HandleControlChange(list, false);
  EXPECT_FALSE(Listed(*manager, list));
  EXPECT_TRUE(ui::HasDefaultWindowProc(list));
  manager->ClearWindowProcLists();
}

// The themed status bar draws its own background where its parent showed before.
TEST_F(ManagerTest, AThemedStatusBarHasABackground) {
  HalvesParent form;
  form.resize(200, 60);
  auto* status = new ui::TMessageStatusBar(&form);
  status->setGeometry(0, 30, 200, 30);
  form.show();
  QCoreApplication::processEvents();
  StartManager();
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::StatusBar).IndexOf(status), 0);
  const QImage shown = RenderAt(&form, 1, kMarker);
  for (const int x : {20, 150}) EXPECT_EQ(shown.pixel(x, 45), status->palette().color(QPalette::Window).rgb()) << x;
  manager->ClearWindowProcLists();
}

// A border wider than half the panel leaves no inside: nothing is filled, the outer
// bevel stays and nothing outside the panel is touched, with the parent's background
// or the panel's own colour.
TEST_F(ManagerTest, APanelWhoseBorderExceedsItsSizeFillsNothing) {
  std::unique_ptr<QWidget> form(WhiteForm());
  form->resize(80, 60);
  QFrame* panel = BevelledPanel(form.get(), {0, 0, 30, 20});
  panel->setProperty("BorderWidth", 20);
  panel->setProperty("Caption", QString("MMMM"));
  StartManager();
  const QRgb light = ui::ToQColor(ui::clBtnHighlight).rgb(), dark = ui::ToQColor(ui::clBtnShadow).rgb();
  for (const bool ownColour : {false, true}) {
    SCOPED_TRACE(ownColour);
    panel->setAutoFillBackground(ownColour);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, ownColour ? QColor(Qt::green) : QColor(Qt::white));
    panel->setPalette(palette);
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(kMarker);
    {
      ui::TCanvas canvas(image);
      PaintThemedPanel(*services, panel, &canvas);
    }
    EXPECT_EQ(image.pixel(0, 10), light);
    EXPECT_EQ(image.pixel(29, 10), dark);
    // Inside the two-pixel outer bevel, and outside the panel: untouched.
    const QRegion untouched = QRegion(image.rect()) - QRegion(0, 0, 30, 20) + QRegion(2, 2, 26, 16);
    for (const QRect& r : untouched)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ASSERT_EQ(image.pixel(x, y), kMarker) << x << "," << y;
  }
}

// Messages the procedures answer, sent where Qt's counterpart happens: a list view's
// header sections added and changed, a status bar's geometry worked out again, a push
// button's background, a control's picture asked for under a child of it.
TEST_F(ManagerTest, ColumnsBarGeometryButtonBackgroundsAndPicturesReachTheProcedures) {
  HalvesParent form;
  form.resize(300, 200);
  auto* tree = new QTreeWidget(&form);
  tree->setGeometry(0, 0, 150, 80);
  auto* status = new ui::TMessageStatusBar(&form);
  status->setGeometry(0, 170, 300, 30);
  auto* button = new ui::TMessagePushButton("Button", &form);
  button->setGeometry(160, 10, 80, 26);
  auto* panel = new QFrame(&form);
  panel->setGeometry(160, 50, 120, 60);
  auto* onPanel = new QWidget(panel);
  onPanel->setGeometry(10, 10, 40, 20);
  form.show();
  QCoreApplication::processEvents();
  StartManager();
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::ListView).IndexOf(tree), 0);
  ASSERT_GE(manager->ListOf(TControlClass::Panel).IndexOf(panel), 0);
  // What reaches each control's previous procedure, with its answer.
  struct Seen {
    uint32_t Msg;
    uintptr_t WParam;
    uint32_t Mask;
    int Image;
  };
  std::map<QWidget*, std::vector<Seen>> seen;
  const auto watch = [&seen](QWidget* W) {
    ui::TWndMethod outer = ui::GetWindowProc(W);
    ui::SetWindowProc(W, [&seen, W, outer](TMessage& M) {
      outer(M);
      const auto* column = M.Msg == ui::LVM_INSERTCOLUMNA || M.Msg == ui::LVM_SETCOLUMNA
                               ? ui::FromParam<ui::TLVColumn>(M.LParam)
                               : nullptr;
      seen[W].push_back({M.Msg, M.WParam, column ? column->Mask : 0, column ? column->Image : 0});
      if (M.Msg == ui::WM_NCCALCSIZE || M.Msg == ui::CN_CTLCOLORBTN) seen[W].back().Mask = static_cast<uint32_t>(M.Result);
    });
    return outer;
  };
  const ui::TWndMethod treeProc = watch(tree), statusProc = watch(status), buttonProc = watch(button),
                       panelProc = watch(panel);
  const auto count = [&seen](QWidget* W, uint32_t Msg) {
    return std::count_if(seen[W].begin(), seen[W].end(), [Msg](const Seen& S) { return S.Msg == Msg; });
  };
  const auto first = [&seen](QWidget* W, uint32_t Msg) {
    const auto it = std::find_if(seen[W].begin(), seen[W].end(), [Msg](const Seen& S) { return S.Msg == Msg; });
    return it == seen[W].end() ? Seen{} : *it;
  };
  // Columns: inserted, then each one's header changed; no icon, no image flag.
  tree->setHeaderLabels({"Number", "Text"});
  EXPECT_EQ(count(tree, ui::LVM_INSERTCOLUMNA), 1);  // a tree widget starts with one column
  for (const Seen& s : seen[tree]) {
    EXPECT_EQ(s.Mask & ui::LVCF_IMAGE, 0u) << s.Msg;
    EXPECT_EQ(s.Image, -1);
  }
  EXPECT_GE(count(tree, ui::LVM_SETCOLUMNA), 2);
  seen[tree].clear();
  QPixmap icon(8, 8);
  icon.fill(Qt::red);
  tree->headerItem()->setIcon(1, QIcon(icon));
  EXPECT_EQ(count(tree, ui::LVM_SETCOLUMNA), 1);
  EXPECT_EQ(first(tree, ui::LVM_SETCOLUMNA).WParam, 1u);
  EXPECT_EQ(first(tree, ui::LVM_SETCOLUMNA).Mask & ui::LVCF_IMAGE, ui::LVCF_IMAGE);
  // The bar's geometry: the whole bar is drawn again.
  status->resize(280, 30);
  EXPECT_EQ(count(status, ui::WM_NCCALCSIZE), 1);
  EXPECT_EQ(first(status, ui::WM_NCCALCSIZE).WParam, 1u);
  EXPECT_EQ(first(status, ui::WM_NCCALCSIZE).Mask & (ui::WVR_HREDRAW | ui::WVR_VREDRAW),
            static_cast<uint32_t>(ui::WVR_HREDRAW | ui::WVR_VREDRAW));
  // The button's background, asked for as it paints: the parent's picture, answered
  // with the null brush.
  RenderAt(button, 1, kMarker);
  EXPECT_GE(count(button, ui::CN_CTLCOLORBTN), 1);
  EXPECT_EQ(first(button, ui::CN_CTLCOLORBTN).Mask, static_cast<uint32_t>(ui::NULL_BRUSH_RESULT));
  const auto at = [&](uint32_t Msg) {
    return std::find_if(seen[button].begin(), seen[button].end(), [Msg](const Seen& S) { return S.Msg == Msg; });
  };
  EXPECT_LT(at(ui::CN_CTLCOLORBTN), at(ui::CN_DRAWITEM));  // before the button draws
  // The panel's picture under a child of it, as the child's parent background.
  QImage under(onPanel->size(), QImage::Format_RGB32);
  under.fill(kMarker);
  {
    ui::TCanvas canvas(under);
    services->PaintParentBackground(onPanel, &canvas, nullptr, false, nullptr);
  }
  EXPECT_EQ(count(panel, ui::WM_PRINTCLIENT), 1);
  EXPECT_EQ(under.pixel(20, 10), QColor(Qt::blue).rgb());  // the panel shows the form's right half
  manager->ClearWindowProcLists();
}

// A list widget with checkable items, subclassed, draws its checks in the style: its
// items reach the check-list procedure as they are painted.
TEST_F(ManagerTest, AListWidgetWithCheckableItemsDrawsThemedChecks) {
  QWidget form;
  form.resize(200, 120);
  auto* list = new QListWidget(&form);
  list->setGeometry(0, 0, 200, 120);
  for (const Qt::CheckState state : {Qt::Checked, Qt::Unchecked}) {
    auto* item = new QListWidgetItem(state == Qt::Checked ? "Checked" : "Unchecked", list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(state);
  }
  form.show();
  QCoreApplication::processEvents();
  const QImage classic = list->grab().toImage();
  StartManager();
  manager->CollectControls(&form);
  ASSERT_GE(manager->ListOf(TControlClass::CheckListBox).IndexOf(list), 0);
  int drawn = 0;
  manager->OnControlMessage = [&drawn, list](TVisualStyleManager*, QWidget* W, TMessage& M, bool&) {
    drawn += W == list && M.Msg == ui::CN_DRAWITEM;
  };
  const QImage themed = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GE(drawn, 2);
  // The first row's check column is the themed check over the list's base.
  const QRect row = list->visualItemRect(list->item(0)).translated(list->viewport()->pos());
  const int column = ui::CheckListCheckWidth(list);
  QImage expected(column, row.height(), QImage::Format_RGB32);
  expected.fill(list->palette().color(QPalette::Base));
  {
    ui::TCanvas canvas(expected);
    DrawThemedCheck(*services, &canvas, {0, 0, column, row.height()}, Qt::Checked, true);
  }
  EXPECT_EQ(themed.copy(row.x(), row.y(), column, row.height()), expected);
  EXPECT_NE(themed.copy(row.x(), row.y(), column, row.height()),
            classic.convertToFormat(QImage::Format_RGB32).copy(row.x(), row.y(), column, row.height()));
  manager->OnControlMessage = nullptr;
  manager->ClearWindowProcLists();
}

}  // namespace
