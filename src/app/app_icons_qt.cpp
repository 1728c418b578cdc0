/*
 * Draws the program's pictures with QPainter into transparent, antialiased pixmaps. Handset paints
 * a phone on a 32-unit grid scaled to the requested size, with a coloured badge and an optional
 * bold character on it. StateIcon packs that drawing at four pixel sizes into one QIcon, and
 * LinkStateIcons returns six of them in link-state order. MainPicture reuses Handset on a 64-unit
 * grid and adds an envelope and three arcs.
 */
#include "app/app_icons_qt.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A handset with a small screen; Badge: the state's colour; Mark: a character on the badge.
QPixmap Handset(int size, const QColor& badge, const QString& mark) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // One grid unit. At size 16, u is 0.5, so the body spanning 7 to 21 by 3 to 29 units covers 3.5
  // to 10.5 by 1.5 to 14.5 pixels.
  const qreal u = size / 32.0;
  p.setPen(QPen(QColor(40, 40, 40), 1.2 * u));
  p.setBrush(QColor(90, 100, 120));
  p.drawRoundedRect(QRectF(7 * u, 3 * u, 14 * u, 26 * u), 3 * u, 3 * u);
  p.setBrush(QColor(170, 220, 170));
  p.drawRect(QRectF(9.5 * u, 6 * u, 9 * u, 8 * u));
  p.setBrush(QColor(200, 200, 200));
  // A 3 by 3 keypad. The last column ends at 9.5 + 6.4 + 2.4 = 18.3 units, inside the body's right
  // edge at 21.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p.drawRect(QRectF((9.5 + c * 3.2) * u, (16 + r * 3.6) * u, 2.4 * u, 2.4 * u));
  // Antenna.
  p.setPen(QPen(QColor(40, 40, 40), 1.6 * u));
  p.drawLine(QPointF(18 * u, 3 * u), QPointF(18 * u, 0.5 * u));
  // Badge.
  p.setPen(QPen(Qt::white, 1.2 * u));
  p.setBrush(badge);
  // The badge fills the lower right corner (17 to 31 units). It is drawn after the body and
  // keypad, so it lies on top of them.
  const QRectF b(17 * u, 17 * u, 14 * u, 14 * u);
  p.drawEllipse(b);
  if (!mark.isEmpty()) {
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(static_cast<int>(10 * u));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(b, Qt::AlignCenter, mark);
  }
  return pm;
}

QIcon StateIcon(const QColor& badge, const QString& mark) {
  QIcon icon;
  // Each size is a separate pixmap, so QIcon can choose the closest one instead of scaling a
  // single drawing.
  for (int s : {16, 22, 32, 48}) icon.addPixmap(Handset(s, badge, mark));
  return icon;
}

}  // namespace

std::vector<QIcon> LinkStateIcons() {
  // The vector's order must stay as the header numbers the link states: green with no mark for
  // ready, red for the port errors, grey for no answer, amber for the SIM or network.
  const QColor red(200, 30, 30), amber(230, 150, 0), green(20, 150, 40), grey(110, 110, 110);
  return {StateIcon(green, QString()),       StateIcon(red, "1"),       StateIcon(red, "2"),
          StateIcon(red, "?"),               StateIcon(grey, "?"),      StateIcon(amber, "!")};
}

QPixmap MainPicture(int Size) {
  QPixmap pm(Size, Size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal u = Size / 64.0;
  // The handset is drawn at 40u pixels and copied whole into a 40u square. At Size 48, u is 0.75,
  // giving a 30-pixel handset at (1.5, 6).
  p.drawPixmap(QRectF(2 * u, 8 * u, 40 * u, 40 * u), Handset(static_cast<int>(40 * u), QColor(20, 150, 40), QString()),
               QRectF(0, 0, static_cast<int>(40 * u), static_cast<int>(40 * u)));
  // An envelope leaving the phone.
  const QRectF env(30 * u, 34 * u, 30 * u, 20 * u);
  p.setPen(QPen(QColor(60, 60, 90), 1.5 * u));
  p.setBrush(QColor(250, 245, 220));
  p.drawRect(env);
  QPainterPath flap;
  flap.moveTo(env.topLeft());
  // The flap is a V from both top corners down to the centre, 11 units below the top edge.
  flap.lineTo(env.center().x(), env.top() + 11 * u);
  flap.lineTo(env.topRight());
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
  // Waves.
  p.setPen(QPen(QColor(30, 90, 200), 2 * u));
  for (int i = 0; i < 3; ++i) {
    const qreal r = (8 + i * 6) * u;
    // Qt's arc angles are in sixteenths of a degree, so this is the quarter from 0 to 90 degrees.
    // The three arcs share the centre (38u, 12u) with radii of 8, 14 and 20 units.
    p.drawArc(QRectF(38 * u - r, 12 * u - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
  }
  return pm;
}
