// The check control and the rotated label at 200 %: drawn at every device pixel of a
// scaled screen, not at one pixel a unit and enlarged. Writes the label's font and
// colour taken from its parent at 100 % and 200 % (rotate_label_parent*.png) into the
// build folder's screenshots.
#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>

#include "components/check_control.h"
#include "components/rotate_label.h"
#include "ui/colors.h"
#include "ui/pixel_density.h"
#include "ui/qt_app.h"

namespace {

using namespace components;

TEST(Density, TheCheckControlAndTheRotatedLabelDrawAtTheScreensDensity) {
  TestApp();
  ui::InstallSystemColors();
  const QRgb white = qRgb(255, 255, 255);
  QWidget parent;
  auto* check = new TIACheckControl(&parent);
  check->SetText("Density");
  check->SetTransparent(false);
  check->SetColor(ui::clWhite);
  check->SetChecked(true);
  auto* label = new TRotateLabel(&parent);
  label->SetCaption("Density");
  label->SetColor(ui::clWhite);
  for (QWidget* w : {static_cast<QWidget*>(check), static_cast<QWidget*>(label)}) {
    SCOPED_TRACE(w == check ? "check control" : "rotated label");
    const QImage once = RenderAt(w, 1, white), twice = RenderAt(w, 2, white);
    ASSERT_EQ(twice.size(), once.size() * 2);
    const TBlockCount blocks = CountBlocks(twice, white);
    ASSERT_GT(blocks.Inked, 20);
    // Glyph edges fall on odd device pixels: far more than a few blocks are split.
    EXPECT_GT(blocks.Mixed * 5, blocks.Inked) << blocks.Mixed << " of " << blocks.Inked;
    // The same picture: ink where the 100 % picture has ink, about four times as many
    // device pixels of it.
    int ink1 = 0, ink2 = 0;
    for (int y = 0; y < once.height(); ++y)
      for (int x = 0; x < once.width(); ++x) ink1 += once.pixel(x, y) != white;
    for (int y = 0; y < twice.height(); ++y)
      for (int x = 0; x < twice.width(); ++x) ink2 += twice.pixel(x, y) != white;
    EXPECT_GT(ink2, ink1 * 2);
    EXPECT_LT(ink2, ink1 * 6);
  }
}

// A rotated label following a coloured parent's font and colour, beside one with a
// font and colours of its own, at 100 % and 200 %.
TEST(Density, RotatedLabelParentPropertiesScreenshots) {
  TestApp();
  ui::InstallSystemColors();
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  QWidget parent;
  parent.setAutoFillBackground(true);
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(40, 70, 150));
  palette.setColor(QPalette::WindowText, QColor(255, 230, 120));
  parent.setPalette(palette);
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setPixelSize(20);
  font.setBold(true);
  parent.setFont(font);
  const struct {
    const char* caption;
    bool parentFont;
    int angle;
    TTextStyle style;
  } labels[] = {{"Parent's font", true, 90, tsNone}, {"and colour", true, 45, tsRaised}, {"Own font", false, 90, tsNone}};
  int x = 8;
  for (const auto& l : labels) {
    auto* label = new TRotateLabel(&parent);
    label->SetCaption(l.caption);
    label->SetEscapement(l.angle);
    label->SetTextStyle(l.style);
    label->SetParentFont(l.parentFont);
    if (!l.parentFont) {
      label->SetColor(ui::clBtnFace);
      label->SetFontColor(ui::clWindowText);
    }
    label->move(x, 8);
    x += label->width() + 12;
  }
  parent.resize(x, 190);
  EXPECT_TRUE(RenderAt(&parent, 1, qRgb(255, 255, 255)).save(out + "/rotate_label_parent.png"));
  EXPECT_TRUE(RenderAt(&parent, 2, qRgb(255, 255, 255)).save(out + "/rotate_label_parent_200.png"));
}

}  // namespace
