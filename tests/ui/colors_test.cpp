#include "ui/colors.h"

#include <gtest/gtest.h>

namespace {

TEST(Colors, SystemColoursResolveThroughTheClassicTableOnceInstalled) {
  SetSysColorSource(nullptr);
  EXPECT_EQ(ColorToRGB(ui::clBtnFace), 0);  // nothing installed: black
  ui::InstallSystemColors();
  EXPECT_EQ(ColorToRGB(ui::clBtnFace), 0xC8D0D4);
  EXPECT_EQ(ColorToRGB(ui::clGrayText), 0x808080);
  EXPECT_EQ(ColorToRGB(ui::cl3DDkShadow), 0x404040);
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
  EXPECT_EQ(ui::ClassicSysColor(-1), 0);
  EXPECT_EQ(ui::ClassicSysColor(ui::COLOR_LAST + 1), 0);
  // Blending sees the resolved colours: half way from white to the button face, each
  // channel 255 + (c - 255) / 2 truncated toward zero.
  EXPECT_EQ(BlendColor(ui::clBtnHighlight, ui::clBtnFace, 2, 1), 0xE4E8EA);
}

TEST(Colors, OneConversionToQColorKeepsTheChannelOrder) {
  EXPECT_EQ(ui::ToQColor(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(ui::ToQColor(0xFF0000), QColor(0, 0, 255));
  EXPECT_EQ(ui::ToQColor(ui::clHighlight), QColor(10, 36, 106));
  EXPECT_EQ(ui::ToQColor(clNone).alpha(), 0);
}

}  // namespace
