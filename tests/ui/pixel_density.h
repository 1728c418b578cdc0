// Whether a picture taken at twice the density was drawn at that density: split into
// blocks of 2 x 2 device pixels, a picture drawn at one pixel a unit and then enlarged
// has every block of one colour; text and edges drawn at every device pixel leave
// blocks of two or more.
#pragma once
#include <QImage>
#include <QPainter>
#include <QWidget>

struct TBlockCount {
  int Inked = 0;  // blocks holding any pixel but the background
  int Mixed = 0;  // of those, the blocks not of one colour
};

inline TBlockCount CountBlocks(const QImage& Image, QRgb Background) {
  TBlockCount count;
  for (int y = 0; y + 1 < Image.height(); y += 2)
    for (int x = 0; x + 1 < Image.width(); x += 2) {
      const QRgb p[4] = {Image.pixel(x, y), Image.pixel(x + 1, y), Image.pixel(x, y + 1), Image.pixel(x + 1, y + 1)};
      bool inked = false, mixed = false;
      for (const QRgb c : p) {
        inked |= c != Background;
        mixed |= c != p[0];
      }
      count.Inked += inked;
      count.Mixed += inked && mixed;
    }
  return count;
}

// The widget as a screen at Scale shows it, on Background.
inline QImage RenderAt(QWidget* Widget, qreal Scale, QRgb Background) {
  QImage image(Widget->size() * Scale, QImage::Format_RGB32);
  image.setDevicePixelRatio(Scale);
  image.fill(Background);
  Widget->render(&image);
  return image;
}

// A parent painting lines of text over all of itself, black on white: what shows it
// through is measured at 200 % with CountBlocks against white.
class TTextBackdrop : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    const int line = p.fontMetrics().height();
    for (int y = 0; y < height(); y += line)
      p.drawText(2, y + p.fontMetrics().ascent(),
                 "The parent's own text runs under every control that lets it show through.");
  }
};
