// The notification-area icon: the gesture machine on a fake clock (one gesture held
// for the double-click time so the clicks of a double click do not act as well), and
// the icon's state on a platform without a notification area.
#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <string>
#include <vector>

#include "qt_app.h"

namespace {

using namespace ui;

// One step: a mouse message, or (Idle) nothing new, at tick At.
struct Step {
  TTrayMouse Mouse;
  std::uint32_t At;
  bool Idle = false;
};
Step Idle(std::uint32_t at) { return {TTrayMouse::LeftDown, at, true}; }

struct GestureCase {
  const char* Name;
  VZelTrayIconMessage RestoreOn;
  std::vector<Step> Steps;
  // What has acted after each step ('R' restore, 'M' menu), one string per step.
  std::vector<std::string> After;
};

constexpr std::uint32_t T0 = 0xFFFFFF00u;  // 256 ms before the tick wraps

class Gestures : public ::testing::TestWithParam<GestureCase> {};

TEST_P(Gestures, ActAsTheTableSays) {
  const GestureCase& c = GetParam();
  VZelTrayGestures g;
  g.RestoreOn = c.RestoreOn;
  g.DoubleClickTime = 500;
  std::string acted;
  g.OnRestore = [&] { acted += 'R'; };
  g.OnPopupMenu = [&] { acted += 'M'; };
  ASSERT_EQ(c.Steps.size(), c.After.size());
  for (std::size_t i = 0; i < c.Steps.size(); ++i) {
    const Step& s = c.Steps[i];
    if (s.Idle)
      g.Deliver(vimNone, s.At);
    else
      g.Mouse(s.Mouse, s.At);
    EXPECT_EQ(acted, c.After[i]) << "after step " << i;
  }
}

using M = TTrayMouse;
INSTANTIATE_TEST_SUITE_P(
    Table, Gestures,
    ::testing::Values(
        // Restore on a click: the release acts at once.
        GestureCase{"LeftClickRestoresOnRelease", vimClick,
                    {{M::LeftDown, T0}, {M::LeftUp, T0 + 50}, Idle(T0 + 1000)},
                    {"", "R", "R"}},
        // ... and a double click restores once, not twice.
        GestureCase{"LeftDoubleClickRestoresOnce", vimClick,
                    {{M::LeftDown, T0}, {M::LeftUp, T0 + 50}, {M::LeftDouble, T0 + 150}, {M::LeftUp, T0 + 200},
                     Idle(T0 + 400), Idle(T0 + 2000)},
                    {"", "R", "R", "R", "R", "R"}},
        // A right click opens the menu once the double-click time has passed (across
        // the tick's wrap); the context-menu message meanwhile opens nothing.
        GestureCase{"RightClickOpensTheMenuAfterTheDoubleClickTime", vimDoubleClick,
                    {{M::RightDown, T0}, {M::RightUp, T0 + 50}, {M::ContextMenu, T0 + 51}, Idle(T0 + 300),
                     Idle(T0 + 600), Idle(T0 + 2000)},
                    {"", "", "", "", "M", "M"}},
        // A second right click in time: the double click restores instead, and the
        // context-menu message that follows opens the menu at once.
        GestureCase{"RightDoubleClickRestoresAndTheContextMenuOpens", vimDoubleClick,
                    {{M::RightDown, T0}, {M::RightUp, T0 + 50}, {M::ContextMenu, T0 + 51}, {M::RightDouble, T0 + 200},
                     {M::RightUp, T0 + 250}, {M::ContextMenu, T0 + 251}, Idle(T0 + 3000)},
                    {"", "", "", "R", "R", "RM", "RM"}},
        // Restore on a click: a right click restores at once and opens the menu later.
        GestureCase{"RightClickWithRestoreOnClick", vimClick,
                    {{M::RightDown, T0}, {M::RightUp, T0 + 50}, Idle(T0 + 100), Idle(T0 + 700)},
                    {"", "R", "R", "RM"}},
        // A gesture property of vimNone never acts.
        GestureCase{"NoneNeverActs", vimNone,
                    {{M::LeftDown, T0}, {M::LeftUp, T0 + 50}, {M::LeftDouble, T0 + 100}, Idle(T0 + 3000)},
                    {"", "", "", ""}},
        // The keyboard opens the menu at once.
        GestureCase{"KeySelectOpensTheMenu", vimDoubleClick, {{M::KeySelect, T0}}, {"M"}}),
    [](const ::testing::TestParamInfo<GestureCase>& i) { return std::string(i.param.Name); });

TEST(TrayIcon, WithoutANotificationAreaKeepsItsState) {
  TestApp();
  VZelTrayIcon icon;
  QMenu menu;
  icon.SetIcons({QIcon(), QIcon()});
  icon.SetPopupMenu(&menu);
  icon.SetVisible(true);
  icon.SetIconIndex(1);
  const QString longHint(200, 'h');
  icon.SetHint(longHint);
  EXPECT_TRUE(icon.Visible());
  EXPECT_EQ(icon.IconIndex(), 1);
  EXPECT_EQ(icon.Hint(), longHint);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_FALSE(icon.Shown());
  }
  // Qt's activation feeds the machine: a click with the main window's setting restores.
  int restores = 0;
  icon.OnRestore = [&] { ++restores; };
  icon.Gestures().RestoreOn = vimClick;
  icon.Activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(restores, 1);
}

}  // namespace
