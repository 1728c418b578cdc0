// The pixel rules the owner-drawn components rely on, as the installed Qt paints them:
// which pixels a line, a rectangle, an ellipse, a filled polygon and a region cover,
// which way a positive rotation turns, and where a text's cell starts. The components
// place every pixel by these rules, so a Qt that paints differently must fail here
// first, by name.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <functional>
#include <vector>

#include "ui/canvas.h"
#include "ui/qt_app.h"

namespace {

const QRgb kMarker = qRgb(255, 0, 255);
const QRgb kInk = qRgb(0, 0, 0);

struct Pixel {
  int x, y;
  bool painted;
};

struct Rule {
  const char* name;
  std::function<void(QPainter&)> draw;
  std::vector<Pixel> pixels;
};

QPen OnePixelPen() {
  QPen pen{QColor(kInk)};
  pen.setWidth(1);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

TEST(CanvasRules, PixelsCoveredAsTheComponentsExpect) {
  const QPolygon square({QPoint(2, 2), QPoint(7, 2), QPoint(7, 6), QPoint(2, 6)});
  const Rule rules[] = {
      {"flat-cap line leaves out its last pixel",
       [](QPainter& p) {
         p.setPen(OnePixelPen());
         p.drawLine(2, 3, 8, 3);
         p.drawLine(12, 2, 12, 9);
       },
       {{2, 3, true}, {7, 3, true}, {8, 3, false}, {12, 2, true}, {12, 8, true}, {12, 9, false}}},
      {"drawRect covers (w+1) x (h+1)",
       [](QPainter& p) {
         p.setPen(OnePixelPen());
         p.setBrush(QColor(kInk));
         p.drawRect(QRect(2, 2, 5, 4));
       },
       {{2, 2, true}, {7, 6, true}, {7, 2, true}, {8, 6, false}, {7, 7, false}, {1, 2, false}}},
      {"drawEllipse covers (w+1) x (h+1)",
       [](QPainter& p) {
         p.setPen(OnePixelPen());
         p.setBrush(QColor(kInk));
         p.drawEllipse(QRect(2, 2, 10, 8));
       },
       {{12, 6, true}, {13, 6, false}, {7, 10, true}, {7, 11, false}, {2, 6, true}, {1, 6, false},
        {7, 2, true}, {7, 1, false}, {2, 2, false}}},
      {"polygon without pen leaves out the right and bottom edges",
       [square](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(kInk));
         p.drawPolygon(square);
       },
       {{2, 2, true}, {6, 5, true}, {7, 5, false}, {6, 6, false}, {1, 2, false}}},
      {"odd-even polygon region leaves out the right and bottom edges",
       [square](QPainter& p) {
         p.setClipRegion(QRegion(square, Qt::OddEvenFill));
         p.fillRect(QRect(0, 0, 20, 20), QColor(kInk));
       },
       {{2, 2, true}, {6, 5, true}, {7, 5, false}, {6, 6, false}, {1, 2, false}}},
      {"rotate(+90) turns clockwise",
       [](QPainter& p) {
         p.setPen(OnePixelPen());
         p.translate(10, 10);
         p.rotate(90);
         p.drawLine(0, 0, 5, 0);
       },
       {{10, 10, true}, {10, 14, true}, {10, 6, false}, {14, 10, false}}},
  };
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.name);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(kMarker);
    {
      ui::TCanvas canvas(image);
      canvas.Painter().setRenderHint(QPainter::Antialiasing, false);
      rule.draw(canvas.Painter());
    }
    for (const Pixel& px : rule.pixels) {
      EXPECT_EQ(image.pixel(px.x, px.y) == kInk, px.painted) << "pixel (" << px.x << ", " << px.y << ")";
    }
  }
  // The region itself, as a window mask uses it.
  const QRegion region(square, Qt::OddEvenFill);
  EXPECT_TRUE(region.contains(QPoint(6, 5)));
  EXPECT_FALSE(region.contains(QPoint(7, 5)));
}

// Text is drawn from its baseline: to start a cell at y its baseline goes to y + ascent,
// and a rectangle's top-aligned text does just that.
TEST(CanvasRules, TextCellStartsAtTheAscentAboveTheBaseline) {
  TestApp();
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(20);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics fm(font);
  const int top = 5;
  for (const bool inRect : {false, true}) {
    SCOPED_TRACE(inRect ? "rectangle, top-aligned" : "point at the ascent");
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(kMarker);
    {
      ui::TCanvas canvas(image);
      QPainter& p = canvas.Painter();
      p.setFont(font);
      p.setPen(QColor(kInk));
      if (inRect)
        p.drawText(QRect(3, top, 50, fm.height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("H"));
      else
        p.drawText(QPoint(3, top + fm.ascent()), QStringLiteral("H"));
    }
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == kInk) {
          if (first < 0) first = y;
          last = y;
        }
    ASSERT_GE(first, 0) << "nothing drawn";
    // A capital stands on the baseline and stays inside the ascent.
    EXPECT_GE(first, top);
    EXPECT_EQ(last, top + fm.ascent() - 1);
  }
}

}  // namespace
