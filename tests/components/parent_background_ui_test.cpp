// Controls that show their parent through, themed, over text the parent paints itself:
// a panel, a group box, a transparent check control and a program frame with its
// border, beside a themed status bar with its own background. At 200 % the parent's
// text under them is drawn at every device pixel, not at one pixel a unit and
// enlarged. Writes parent_backgrounds.png and parent_backgrounds_200.png into the build
// folder's screenshots.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <cstdlib>

#include "components/check_control.h"
#include "themes/visual_style_manager.h"
#include "themes/visual_style_services.h"
#include "ui/colors.h"
#include "ui/message_controls.h"
#include "ui/pixel_density.h"
#include "ui/qt_app.h"

namespace {

using namespace components;

// A frame class of the program's own.
class ProgramFrame : public QFrame {
 public:
  using QFrame::QFrame;
};

TEST(ParentBackground, ControlsShowTheirParentSharpAt200PercentScreenshots) {
  TestApp();
  ui::InstallSystemColors();
  setenv("ZEL_VISUAL_STYLES", "1", 1);
  themes::GetVisualStyleServices().RefreshThemeState();
  ASSERT_TRUE(themes::GetVisualStyleServices().ThemesActive());
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  {
    TTextBackdrop form;
    form.resize(430, 200);
    auto* panel = new QFrame(&form);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(10, 10, 200, 60);
    auto* group = new QGroupBox("Group box", &form);
    group->setGeometry(220, 10, 200, 60);
    auto* check = new TIACheckControl(&form);
    check->SetText("Transparent check control");
    check->SetTransparent(true);
    check->SetChecked(true);
    check->move(10, 85);
    auto* frame = new ProgramFrame(&form);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setGeometry(220, 80, 200, 70);
    (new QLabel("Label on a frame", frame))->move(8, 6);
    auto* status = new ui::TMessageStatusBar(&form);
    status->showMessage("Themed status bar");
    status->setGeometry(0, 170, 430, 30);
    form.show();
    QCoreApplication::processEvents();
    themes::TVisualStyleManager manager;
    manager.CollectControls(&form);
    ASSERT_GE(manager.ListOf(themes::TControlClass::Panel).IndexOf(panel), 0);
    ASSERT_GE(manager.ListOf(themes::TControlClass::Frame).IndexOf(frame), 0);
    ASSERT_GE(manager.ListOf(themes::TControlClass::StatusBar).IndexOf(status), 0);
    QCoreApplication::processEvents();
    const QRgb white = qRgb(255, 255, 255);
    const QImage once = RenderAt(&form, 1, white), twice = RenderAt(&form, 2, white);
    EXPECT_TRUE(once.save(out + "/parent_backgrounds.png"));
    EXPECT_TRUE(twice.save(out + "/parent_backgrounds_200.png"));
    // Inside the panel and the frame (clear of their edges and the label) only the
    // parent's text is drawn.
    const QRect insides[] = {panel->geometry().adjusted(6, 6, -6, -6),
                             frame->geometry().adjusted(6, 30, -6, -6)};
    for (const QRect& r : insides) {
      SCOPED_TRACE(testing::Message() << r.x() << "," << r.y());
      const TBlockCount blocks = CountBlocks(twice.copy(QRect(r.topLeft() * 2, r.size() * 2)), white);
      ASSERT_GT(blocks.Inked, 50);
      EXPECT_GT(blocks.Mixed * 5, blocks.Inked) << blocks.Mixed << " of " << blocks.Inked;
    }
    // The frame keeps its border; the status bar has a background of its own.
    EXPECT_EQ(once.pixel(frame->x(), frame->y() + 40), frame->palette().color(QPalette::WindowText).rgb());
    EXPECT_EQ(once.pixel(status->x() + 300, status->y() + 15), status->palette().color(QPalette::Window).rgb());
    manager.ClearWindowProcLists();
  }
  QCoreApplication::sendPostedEvents();
  unsetenv("ZEL_VISUAL_STYLES");
  themes::GetVisualStyleServices().RefreshThemeState();
}

}  // namespace
