// Styles switched on but no theme handle for the window class (a library that cannot
// open themes): a caption button is not drawn themed, so its caller draws it the
// classic way instead of leaving a hole in the caption.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "components/caption_frame.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_services.h"

namespace {

TEST(CaptionButtonTheme, NoThemeHandleMeansNoThemedDrawing) {
  setenv("ZEL_VISUAL_STYLES", "1", 1);
  themes::SetThemeLibraryFileForTests("libzel_test_styles_partial.so");
  {
    themes::TVisualStyleServices services(nullptr);
    ASSERT_TRUE(services.ThemesActive());
    ASSERT_EQ(services.ThemeHandle(themes::ecWindow), nullptr);
    const QRgb marker = qRgb(255, 0, 255);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(marker);
    {
      ui::TCanvas canvas(image);
      EXPECT_FALSE(components::DrawThemedCaptionButton(canvas, QRect(2, 2, 16, 14), 57, false, false, true, &services));
    }
    for (const QPoint p : {QPoint(2, 2), QPoint(10, 8), QPoint(17, 15)}) EXPECT_EQ(image.pixel(p), marker);
  }
  themes::SetThemeLibraryFileForTests("");
  unsetenv("ZEL_VISUAL_STYLES");
}

}  // namespace
