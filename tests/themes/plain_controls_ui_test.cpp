// Qt's own controls that the style manager takes without a class of the program's:
// lines and plain boxes (panels), a plain status bar, a scroll area and a tab widget
// without pages, and the rotated label (a label without a window of its own). Pictures
// of them over a coloured form, classic and themed, at 100 % and 200 % (build folder,
// "screenshots").
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <vector>

#include "components/rotate_label.h"
#include "ui/message_controls.h"
#include "ui/pixel_density.h"
#include "ui/qt_app.h"
#include "ui/window_proc.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_manager.h"
#include "themes/visual_style_services.h"
#include "style_manager_fixture.h"

namespace {

using namespace themes;

const QColor kParent(120, 190, 120);
const QRgb kMarker = qRgb(255, 0, 255);

class ColouredWidget : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kParent); }
};

class PlainControlsTest : public StyleManagerTest {
 protected:
  // A form painting a colour of its own, which whatever lets its parent show shows; its
  // controls keep the standard palette.
  static std::unique_ptr<QWidget> ColouredForm(QSize Size) {
    auto form = std::make_unique<ColouredWidget>();
    form->resize(Size);
    return form;
  }
};

QFrame* Frame(QWidget* Parent, int Style, QRect Geometry) {
  auto* frame = new QFrame(Parent);
  frame->setFrameStyle(Style);
  frame->setGeometry(Geometry);
  return frame;
}

// Pixels of Area that are not the form's colour.
int Ink(const QImage& Image, QRect Area) {
  int ink = 0;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x) ink += QColor(Image.pixel(x, y)) != kParent;
  return ink;
}

// Lines and plain boxes have no bevel of a panel's kind: themed, they keep Qt's lines
// over the parent's background.
TEST_F(PlainControlsTest, LinesAndPlainBoxesKeepTheirLinesThemed) {
  auto form = ColouredForm({300, 120});
  const struct {
    const char* name;
    int style;
    QRect geometry;
  } cases[] = {
      {"horizontal line", QFrame::HLine | QFrame::Plain, {10, 10, 180, 6}},
      {"sunken horizontal line", QFrame::HLine | QFrame::Sunken, {10, 20, 180, 6}},
      {"vertical line", QFrame::VLine | QFrame::Plain, {200, 10, 6, 61}},
      {"plain box", QFrame::Box | QFrame::Plain, {10, 40, 50, 50}},
      {"plain panel", QFrame::Panel | QFrame::Plain, {70, 40, 35, 35}},
  };
  std::vector<QFrame*> frames;
  for (const auto& c : cases) frames.push_back(Frame(form.get(), c.style, c.geometry));
  form->show();
  QCoreApplication::processEvents();
  const QImage classic = RenderAt(form.get(), 1, kMarker);
  StartManager();
  ASSERT_TRUE(manager->ThemesActive());
  manager->CollectControls(form.get());
  const QImage themed = RenderAt(form.get(), 1, kMarker);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_GE(manager->ListOf(TControlClass::Panel).IndexOf(frames[i]), 0);
    const int lines = Ink(classic, cases[i].geometry);
    EXPECT_GT(lines, 0);
    EXPECT_EQ(Ink(themed, cases[i].geometry), lines);
  }
  manager->ClearWindowProcLists();
}

// A plain status bar gets the themed background and the geometry message, as the
// program's own status bar does.
TEST_F(PlainControlsTest, APlainStatusBarIsThemed) {
  auto form = ColouredForm({200, 60});
  auto* status = new QStatusBar(form.get());
  status->setGeometry(0, 30, 200, 30);
  form->show();
  QCoreApplication::processEvents();
  StartManager();
  ASSERT_TRUE(manager->ThemesActive());
  manager->CollectControls(form.get());
  ASSERT_GE(manager->ListOf(TControlClass::StatusBar).IndexOf(status), 0);
  int geometry = 0;
  manager->OnControlMessage = [&](TVisualStyleManager*, QWidget* Control, ui::TMessage& M, bool&) {
    geometry += Control == status && M.Msg == ui::WM_NCCALCSIZE;
  };
  const QImage shown = RenderAt(form.get(), 1, kMarker);
  for (const int x : {20, 150}) EXPECT_EQ(shown.pixel(x, 45), status->palette().color(QPalette::Window).rgb()) << x;
  status->resize(180, 30);
  EXPECT_EQ(geometry, 1);
  manager->ClearWindowProcLists();
}

// Themed, a scroll area shows its parent inside, under its contents too, also under a
// widget it was given while it was handed back; a tab widget without a page is asked to
// erase its background.
TEST_F(PlainControlsTest, AScrollAreaShowsItsParentAndAPagelessTabWidgetErases) {
  auto form = ColouredForm({300, 120});
  auto* area = new QScrollArea(form.get());
  area->setGeometry(10, 10, 120, 100);
  auto* contents = new QWidget;
  contents->resize(80, 150);  // taller than the area: a vertical scroll bar
  new QLabel("Inside", contents);
  area->setWidget(contents);
  auto* tabs = new QTabWidget(form.get());
  tabs->setGeometry(150, 10, 140, 100);
  form->show();
  QCoreApplication::processEvents();
  const QImage classic = RenderAt(form.get(), 1, kMarker);
  const QPoint underContents = contents->mapTo(form.get(), QPoint(60, 80));
  const QPoint underViewport = area->viewport()->mapTo(form.get(), QPoint(95, 40));
  ASSERT_NE(QColor(classic.pixel(underContents)), kParent);
  ASSERT_NE(QColor(classic.pixel(underViewport)), kParent);
  StartManager();
  ASSERT_TRUE(manager->ThemesActive());
  manager->CollectControls(form.get());
  ASSERT_GE(manager->ListOf(TControlClass::WinControl).IndexOf(area), 0);
  ASSERT_GE(manager->ListOf(TControlClass::WinControl).IndexOf(tabs), 0);
  int tabErases = 0;
  manager->OnControlMessage = [&](TVisualStyleManager*, QWidget* Control, ui::TMessage& M, bool&) {
    tabErases += Control == tabs && M.Msg == ui::WM_ERASEBKGND;
  };
  const QImage themed = RenderAt(form.get(), 1, kMarker);
  EXPECT_EQ(QColor(themed.pixel(underContents)), kParent);
  EXPECT_EQ(QColor(themed.pixel(underViewport)), kParent);
  EXPECT_GT(tabErases, 0);
  // Handed back, given another widget and taken again: the parent shows under the new
  // widget too.
  manager->HandleControlChange(area, false);
  ASSERT_TRUE(ui::HasDefaultWindowProc(area));
  auto* other = new QWidget;
  other->resize(80, 150);
  new QLabel("Other", other);
  area->setWidget(other);
  manager->HandleControlChange(area, true);
  ASSERT_GE(manager->ListOf(TControlClass::WinControl).IndexOf(area), 0);
  QCoreApplication::processEvents();
  const QPoint underOther = other->mapTo(form.get(), QPoint(60, 80));
  ASSERT_NE(QColor(classic.pixel(underOther)), kParent);
  EXPECT_EQ(QColor(RenderAt(form.get(), 1, kMarker).pixel(underOther)), kParent);
  manager->ClearWindowProcLists();
}

// Themed, the page of a plain tab widget shows the tab widget's pane under it, as the
// page of the program's own tab widget does.
TEST_F(PlainControlsTest, APlainTabWidgetsPageIsThemedLikeTheProgramsOwn) {
  auto form = ColouredForm({320, 120});
  QWidget* pages[2];
  QTabWidget* tabWidgets[2] = {new QTabWidget(form.get()), new ui::TMessageTabWidget(form.get())};
  for (int i = 0; i < 2; ++i) {
    tabWidgets[i]->setGeometry(10 + 150 * i, 10, 140, 100);
    pages[i] = new QWidget;
    tabWidgets[i]->addTab(pages[i], "Page");
  }
  form->show();
  QCoreApplication::processEvents();
  const auto centre = [&](const QImage& Image, int I) {
    return Image.pixel(pages[I]->mapTo(form.get(), pages[I]->rect().center()));
  };
  const QImage classic = RenderAt(form.get(), 1, kMarker);
  StartManager();
  ASSERT_TRUE(manager->ThemesActive());
  manager->CollectControls(form.get());
  ASSERT_GE(manager->ListOf(TControlClass::TabSheet).IndexOf(pages[0]), 0);
  const QImage themed = RenderAt(form.get(), 1, kMarker);
  ASSERT_EQ(centre(classic, 0), centre(classic, 1));
  EXPECT_NE(centre(themed, 1), centre(classic, 1));
  EXPECT_EQ(centre(themed, 0), centre(themed, 1));
  // Handed back, it is as Qt draws it again.
  manager->ClearWindowProcLists();
  EXPECT_EQ(centre(RenderAt(form.get(), 1, kMarker), 0), centre(classic, 0));
}

// The rotated label is a label: made transparent by the preparing pass, never
// subclassed as a windowed control.
TEST_F(PlainControlsTest, ARotatedLabelIsMadeTransparentLikeALabel) {
  auto form = ColouredForm({200, 120});
  auto* label = new components::TRotateLabel(form.get());
  label->SetCaption("Rotated");
  label->move(10, 10);
  form->show();
  QCoreApplication::processEvents();
  ASSERT_FALSE(label->Transparent());
  StartManager();
  ASSERT_TRUE(manager->ThemesActive());
  EXPECT_TRUE(IsGraphicControl(label));
  manager->CollectControls(form.get());
  EXPECT_TRUE(label->Transparent());
  EXPECT_TRUE(ui::HasDefaultWindowProc(label));
  manager->ClearWindowProcLists();
}

// Pictures: the lines, boxes, status bar, scroll area, tab page and rotated label over a
// coloured form, classic and themed, at 100 % and 200 %.
TEST_F(PlainControlsTest, PlainControlsScreenshots) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  auto form = ColouredForm({520, 230});
  Frame(form.get(), QFrame::HLine | QFrame::Sunken, {10, 10, 200, 6});
  Frame(form.get(), QFrame::HLine | QFrame::Plain, {10, 20, 200, 6});
  Frame(form.get(), QFrame::VLine | QFrame::Sunken, {220, 10, 6, 90});
  Frame(form.get(), QFrame::Box | QFrame::Plain, {10, 35, 90, 60});
  new QLabel("Plain panel", Frame(form.get(), QFrame::Panel | QFrame::Plain, {110, 35, 100, 60}));
  auto* area = new QScrollArea(form.get());
  area->setGeometry(10, 105, 200, 90);
  auto* contents = new QWidget;
  auto* column = new QVBoxLayout(contents);
  for (const char* text : {"Scroll area", "over the form", "with more lines", "than it shows"})
    column->addWidget(new QLabel(text));
  area->setWidget(contents);
  auto* label = new components::TRotateLabel(form.get());
  label->SetCaption("Rotated label");
  label->move(240, 10);
  auto* tabs = new QTabWidget(form.get());
  tabs->setGeometry(370, 10, 140, 180);
  auto* page = new QWidget;
  new QLabel("Plain tab page", page);
  tabs->addTab(page, "Page");
  auto* status = new QStatusBar(form.get());
  status->showMessage("Plain status bar");
  status->setGeometry(0, 200, 520, 30);
  form->show();
  QCoreApplication::processEvents();
  const auto shoot = [&](const char* Kind) {
    EXPECT_TRUE(RenderAt(form.get(), 1, kMarker).save(out + QString("/plain_controls_%1.png").arg(Kind)));
    EXPECT_TRUE(RenderAt(form.get(), 2, kMarker).save(out + QString("/plain_controls_%1_200.png").arg(Kind)));
  };
  shoot("classic");
  StartManager();
  ASSERT_TRUE(manager->ThemesActive());
  manager->CollectControls(form.get());
  shoot("themed");
  manager->ClearWindowProcLists();
}

}  // namespace
