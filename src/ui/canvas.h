// The drawing surface owner-drawn controls and the visual-styles library paint on: a
// QPainter on a QImage. Where the program was written against device contexts, a
// pointer to a canvas takes their place.
#pragma once
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ui {

class TCanvas {
 public:
  explicit TCanvas(QImage& Image) : FImage(Image), FPainter(&Image) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  QPainter& Painter() { return FPainter; }
  QImage& Image() { return FImage; }
  // The image's rectangle in the units drawn with (its pixels over its density).
  QRect Rect() const { return QRect(QPoint(0, 0), FImage.deviceIndependentSize().toSize()); }

 private:
  QImage& FImage;
  QPainter FPainter;
};

// The pixel density a painter draws at when it starts: that of a scaled screen, or of a
// picture a widget is rendered into at another scale. What is painted off-screen for
// it is painted at this density, so nothing is enlarged afterwards.
inline qreal PaintDensity(const QPainter& Painter) { return std::max<qreal>(1.0, std::abs(Painter.deviceTransform().m11())); }
// The same for a widget in its paint event (or rendered into a picture).
inline qreal PaintDensity(QWidget* Widget) {
  const QPainter probe(Widget);
  return PaintDensity(probe);
}

}  // namespace ui
