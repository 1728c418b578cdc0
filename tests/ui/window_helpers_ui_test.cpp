#include "ui/window_helpers.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/qt_app.h"

namespace {

TEST(WindowHelpers, WorkAreaIsCutToTheFirstMonitorAndHalvedWhenAsked) {
  const struct {
    QRect available, monitor;
    bool limitHalf;
    QRect expected;
  } cases[] = {
      // A desktop spanning two monitors is cut to the first.
      {{0, 0, 3840, 1040}, {0, 0, 1920, 1080}, false, {0, 0, 1920, 1040}},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true, {0, 0, 1920, 1080}},     // exactly 16:9: whole
      {{0, 0, 3840, 1080}, {0, 0, 3840, 1080}, true, {0, 0, 1920, 1080}},     // wider: left half
      {{0, 0, 1000, 2000}, {0, 0, 1000, 2000}, true, {0, 0, 1000, 1000}},     // narrower than 8:9: top half
      {{0, 0, 1000, 2000}, {0, 0, 1000, 2000}, false, {0, 0, 1000, 2000}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::WorkAreaRect(c.available, c.monitor, c.limitHalf), c.expected);
}

TEST(WindowHelpers, FormsAreFittedAndKeptVisible) {
  const QRect work(0, 0, 1000, 800);
  // Fit: shrunk where larger, then moved inside.
  EXPECT_EQ(ui::FitRectToWorkArea({500, 600, 1200, 300}, work), QRect(0, 500, 1000, 300));
  EXPECT_EQ(ui::FitRectToWorkArea({-50, -10, 100, 100}, work), QRect(0, 0, 100, 100));
  // Keep visible: 10 pixels of each edge and the whole caption (20) stay inside.
  const struct {
    QRect in, out;
  } cases[] = {
      {{100, 100, 300, 200}, {100, 100, 300, 200}},   // inside: untouched
      {{995, 100, 300, 200}, {989, 100, 300, 200}},   // off to the right
      {{-500, 100, 300, 200}, {-289, 100, 300, 200}},  // off to the left: 10 px remain
      {{100, -40, 300, 200}, {100, 0, 300, 200}},     // caption above the top
      {{100, 790, 300, 200}, {100, 769, 300, 200}},   // caption below the bottom
      {{900, 700, 300, 200}, {900, 700, 300, 200}},   // partly out, caption reachable
  };
  for (const auto& c : cases) EXPECT_EQ(ui::KeepRectVisible(c.in, work, 20), c.out) << c.in.x() << "," << c.in.y();
}

TEST(WindowHelpers, ControlsAndTheirForm) {
  TestApp();
  QWidget form;
  auto* panel = new QWidget(&form);
  auto* button = new QPushButton(panel);
  new QVBoxLayout(panel);
  EXPECT_EQ(ui::GetParentCustomForm(button), &form);
  EXPECT_EQ(ui::GetParentCustomForm(&form), &form);
  EXPECT_EQ(ui::GetParentCustomForm(nullptr), nullptr);
  const WId handle = button->winId();  // the button gets a native window of its own
  EXPECT_EQ(ui::FindControlByHandle(&form, handle), button);
  EXPECT_EQ(ui::FindControlByHandle(&form, handle + 12345), nullptr);
}

TEST(WindowHelpers, ComboSelectTextPrefersExactThenCaseFromTheLast) {
  TestApp();
  QComboBox list;
  list.addItems({"Alpha", "beta", "BETA", "alpha"});
  EXPECT_TRUE(ui::ComboSelectText(&list, "alpha"));
  EXPECT_EQ(list.currentIndex(), 3);
  EXPECT_TRUE(ui::ComboSelectText(&list, "Beta"));  // no exact: the last in any case
  EXPECT_EQ(list.currentIndex(), 2);
  EXPECT_FALSE(ui::ComboSelectText(&list, "gamma"));  // a pure list has no such entry
  EXPECT_EQ(list.currentIndex(), -1);

  QComboBox edit;
  edit.setEditable(true);
  edit.addItems({"one", "two"});
  EXPECT_TRUE(ui::ComboSelectText(&edit, "three"));
  EXPECT_EQ(edit.currentIndex(), -1);
  EXPECT_EQ(edit.currentText(), "three");
}

}  // namespace
