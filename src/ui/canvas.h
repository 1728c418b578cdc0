// The drawing surface owner-drawn controls and the visual-styles library paint on: a
// QPainter on a QImage. Where the program was written against device contexts, a
// pointer to a canvas takes their place.
#pragma once
#include <QImage>
#include <QPainter>

namespace ui {

class TCanvas {
 public:
  explicit TCanvas(QImage& Image) : FImage(Image), FPainter(&Image) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  QPainter& Painter() { return FPainter; }
  QImage& Image() { return FImage; }

 private:
  QImage& FImage;
  QPainter FPainter;
};

}  // namespace ui
