// The check field of TIACheckControl in its eight styles, the drawing calls it paints
// with, and the two circular painters of the round styles.
#include <QPainter>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <stdexcept>
#include <utility>

#include "components/check_control.h"
#include "platform/os/checked.h"
#include "ui/colors.h"
#include "themes/visual_style_services.h"

namespace components {

namespace {

// A coordinate or length worked out from the control's properties (field origin and
// size, mark size). Its sums, differences, products and quotients are checked, as the
// layout's are: a property near the ends of the integer range makes painting fail with
// the overflow error (the control's paint reports it) instead of drawing a field that
// wrapped round. Mixing it with a real number is a compile error: say which is meant.
class TCoord {
 public:
  constexpr TCoord(int Value = 0) : FValue(Value) {}
  constexpr operator int() const { return FValue; }

  // Increments through the checked addition, so the field painters' loop counters get the same
  // overflow check as any other sum.
  TCoord& operator++() { return *this = *this + 1; }

  // Each operator unwraps both values and calls the matching os checked helper. The mixed int
  // overloads give an exact match for expressions like A + 1. Without them, that call would be
  // ambiguous between this TCoord + TCoord operator and the built-in int + int, since TCoord
  // converts implicitly in both directions.
  friend TCoord operator+(TCoord A, TCoord B) { return os::CheckedAdd(A.FValue, B.FValue); }
  friend TCoord operator+(TCoord A, int B) { return A + TCoord(B); }
  friend TCoord operator+(int A, TCoord B) { return TCoord(A) + B; }
  friend TCoord operator-(TCoord A, TCoord B) { return os::CheckedSub(A.FValue, B.FValue); }
  friend TCoord operator-(TCoord A, int B) { return A - TCoord(B); }
  friend TCoord operator-(int A, TCoord B) { return TCoord(A) - B; }
  friend TCoord operator*(TCoord A, TCoord B) { return os::CheckedMul(A.FValue, B.FValue); }
  friend TCoord operator*(TCoord A, int B) { return A * TCoord(B); }
  friend TCoord operator*(int A, TCoord B) { return TCoord(A) * B; }
  friend TCoord operator/(TCoord A, TCoord B) { return os::CheckedDiv(A.FValue, B.FValue); }
  friend TCoord operator/(TCoord A, int B) { return A / TCoord(B); }
  friend TCoord operator/(int A, TCoord B) { return TCoord(A) / B; }

 private:
  int FValue;
};

// A point of the field in checked coordinates; a QPoint once it is worked out.
struct TFieldPoint {
  // Each coordinate goes through operator int, so braced lists of TFieldPoint can fill a
  // std::vector<QPoint> or be passed wherever a QPoint is expected.
  TCoord X, Y;
  operator QPoint() const { return QPoint(X, Y); }
};

// Rounds to the nearest integer, halves to the even one; a result outside the integer
// range is an overflow.
TCoord RoundHalfEven(double Value) {
  // std::nearbyint follows the current rounding mode, which is round-to-nearest-even by default,
  // so 2.5 becomes 2 and 3.5 becomes 4. The test is written negated so that a NaN, which fails
  // both comparisons, is also reported as an overflow.
  const double rounded = std::nearbyint(Value);
  if (!(rounded >= INT_MIN && rounded <= INT_MAX)) throw std::overflow_error("integer overflow in rounding");
  return static_cast<int>(rounded);
}

// TColor keeps red in the low byte, green in the next byte and blue in the third; the channel
// helpers and TColorMix::Result pack and unpack in that order.
int Red(TColor C) { return C & 0xFF; }
int Green(TColor C) { return (C >> 8) & 0xFF; }
int Blue(TColor C) { return (C >> 16) & 0xFF; }

// Standard frame-control state bits of the field.
constexpr unsigned DFCS_BUTTONRADIO = 0x4;
constexpr unsigned DFCS_INACTIVE = 0x100;
constexpr unsigned DFCS_PUSHED = 0x200;
constexpr unsigned DFCS_CHECKED = 0x400;
constexpr unsigned DFCS_HOT = 0x1000;

// A colour counts as dark when its channels add up to less than 384.
bool IsDark(TColor C) { return ColorDistanceBelow(C, ui::clBlack, 384); }

// A sum of colours with weights, channel by channel, each channel rounded.
class TColorMix {
 public:
  // A zero weight returns before the colour is even resolved. Weighted channels add up as doubles,
  // and rounding waits until Result, so several small contributions do not each lose their
  // fraction.
  void Add(double Weight, TColor Color) {
    if (Weight == 0) return;
    const TColor rgb = ColorToRGB(Color);
    r_ += Weight * Red(rgb);
    g_ += Weight * Green(rgb);
    b_ += Weight * Blue(rgb);
  }
  TColor Result() const {
    // Clamping each channel to 0..255 before the shift-and-or packing keeps an out-of-range sum
    // from carrying into the neighbouring channel's byte.
    auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    return channel(r_) | channel(g_) << 8 | channel(b_) << 16;
  }

 private:
  double r_ = 0, g_ = 0, b_ = 0;
};

// Shade (0..256) of the lit surface of an n-pixel field at pixel (x, y), lit from the
// upper left; -1 outside the surface.
int LitShade(TCoord N, TCoord X, TCoord Y) {
  // Works in doubled coordinates (2x − n1), so the centre is exact for odd and even sizes alike. v
  // grows toward the upper left and with the height term, and vmax scales t into 0..1. Example
  // with N=13 at pixel (6,6): d=576, v=50·13·12=7800, vmax≈26723, t≈0.708, shade 181. With N=1,
  // vmax is 0 and the shade is 0.
  const double n1 = N - 1, n = N, x = X, y = Y;
  const double half = n1 / 2.0;
  const double d = std::pow(2.0 * n1, 2) - std::pow(2.0 * x - n1, 2) - std::pow(2.0 * y - n1, 2);
  if (d < 0) return -1;
  const double v = -256.0 * n * (x - half) - 256.0 * n * (y - half) + 50.0 * n * std::sqrt(d / 4);
  const double vmax = n * n1 * (128 + 25 * std::numbers::sqrt3);
  const double t = vmax > 0 ? std::clamp(1 - v / vmax, 0.0, 1.0) : 0.0;
  return RoundHalfEven(256 * t);
}

// The part of pixel (X, Y) that a circle of diameter D centred in an N-pixel field
// covers, sampled on the pixel's top edge, middle and bottom edge.
double Coverage(TCoord N, TCoord X, TCoord Y, TCoord D) {
  // Small fields can give a zero or negative diameter: with N=2 the dot's diameter is 2−(1+2)=−1,
  // and that circle covers nothing.
  if (D <= 0) return 0;
  const double c = double(N) / 2.0, r = double(D) / 2.0, x = X, y = Y;
  auto line = [&](double yy) {
    const double dy = yy - c;
    if (std::abs(dy) >= r) return 0.0;
    const double hw = std::sqrt(r * r - dy * dy);
    return std::clamp(std::min(x + 1.0, c + hw) - std::max(x, c - hw), 0.0, 1.0);
  };
  // Simpson's rule over the three sample rows, weighted 1:4:1. Each row contributes the length of
  // the chord inside [x, x+1]. With N=D=13, the centre pixel (6,6) gives 1 and the corner pixel
  // (0,0) gives 0.
  return (line(y) + 4 * line(y + 0.5) + line(y + 1.0)) / 6;
}

}  // namespace

// Sums the absolute channel differences and compares strictly, so a sum equal to Threshold does
// not count as below.
bool ColorDistanceBelow(TColor Color1, TColor Color2, int Threshold) {
  const TColor a = ColorToRGB(Color1), b = ColorToRGB(Color2);
  return std::abs(Red(a) - Red(b)) + std::abs(Green(a) - Green(b)) + std::abs(Blue(a) - Blue(b)) < Threshold;
}

// ---- TImageList

TImageList::TImageList(int Width, int Height, QObject* Parent) : QObject(Parent), FWidth(Width), FHeight(Height) {}

void TImageList::Add(const QImage& Image) {
  // QImage::scaled ignores the aspect ratio by default, so an image of another shape is stretched
  // to fill Width × Height.
  FImages.push_back(Image.size() == QSize(FWidth, FHeight) ? Image : Image.scaled(FWidth, FHeight));
}

void TImageList::Draw(ui::TCanvas& Canvas, int X, int Y, int Index) const {
  // An index outside the list draws nothing rather than failing; the bitmap style also checks for
  // four images before drawing.
  if (Index < 0 || Index >= Count()) return;
  Canvas.Painter().drawImage(X, Y, FImages[static_cast<std::size_t>(Index)]);
}

// ---- TFieldCanvas

TFieldCanvas::TFieldCanvas(ui::TCanvas& Canvas) : FCanvas(Canvas) {
  QPainter& p = FCanvas.Painter();
  // The save here pairs with the restore in the destructor, so the pen, brush and composition
  // changes of the field do not reach the text painting that shares the painter. With antialiasing
  // off, lines and polygons land on whole pixels, as the pixel rules assume.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
}

TFieldCanvas::~TFieldCanvas() { FCanvas.Painter().restore(); }

void TFieldCanvas::ApplyPen() {
  // A pen width below 1 is raised to 1, because width 0 has a different meaning in Qt. Flat caps
  // and miter joins keep thick strokes from reaching past their endpoints and corners.
  if (PenClear)
    FCanvas.Painter().setPen(Qt::NoPen);
  else
    FCanvas.Painter().setPen(QPen(ui::ToQColor(PenColor), std::max(1, PenWidth), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

void TFieldCanvas::ApplyBrush() {
  if (BrushClear)
    FCanvas.Painter().setBrush(Qt::NoBrush);
  else
    FCanvas.Painter().setBrush(ui::ToQColor(BrushColor));
}

void TFieldCanvas::LineTo(int X, int Y) {
  ApplyPen();
  // A clear pen or a zero-length move draws nothing, but the current position still moves so the
  // next LineTo continues from here.
  if (!PenClear && QPoint(X, Y) != FPos) FCanvas.Painter().drawLine(FPos, QPoint(X, Y));
  FPos = QPoint(X, Y);
}

void TFieldCanvas::Rectangle(int L, int T, int R, int B) {
  // Qt strokes a rectangle one pen width larger than the QRect, so width w−1 covers columns L..R−1
  // and leaves R out. Example: L=2, R=11 gives w=9, and the outline spans columns 2..10. An empty
  // or inverted box draws nothing.
  const TCoord w = TCoord(R) - L, h = TCoord(B) - T;
  if (w < 1 || h < 1) return;
  ApplyPen();
  ApplyBrush();
  FCanvas.Painter().drawRect(QRect(L, T, w - 1, h - 1));
}

void TFieldCanvas::Ellipse(int L, int T, int R, int B) {
  const TCoord w = TCoord(R) - L, h = TCoord(B) - T;
  if (w < 1 || h < 1) return;
  ApplyPen();
  ApplyBrush();
  FCanvas.Painter().drawEllipse(QRect(L, T, w - 1, h - 1));
}

void TFieldCanvas::Polygon(const std::vector<QPoint>& Points) {
  // The pen and brush are applied on every call because the callers change the public colour
  // fields between shapes.
  ApplyPen();
  ApplyBrush();
  FCanvas.Painter().drawPolygon(Points.data(), static_cast<int>(Points.size()));
}

void TFieldCanvas::FillRect(int L, int T, int R, int B) {
  if (R <= L || B <= T) return;
  // Without a pen, the fill covers exactly R−L columns and B−T rows; the width and height go
  // through the checked subtraction.
  FCanvas.Painter().fillRect(QRect(L, T, TCoord(R) - L, TCoord(B) - T), ui::ToQColor(BrushColor));
}

void TFieldCanvas::SetPixel(int X, int Y, TColor Color) {
  QPainter& p = FCanvas.Painter();
  const auto mode = p.compositionMode();
  // Source mode makes the pixel replace what is underneath instead of blending with it. This
  // matters because the themed painters mix the background colour into their values themselves.
  // Restoring the mode leaves later drawing unaffected.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(X, Y, 1, 1, ui::ToQColor(Color));
  p.setCompositionMode(mode);
}

TColor TFieldCanvas::GetPixel(int X, int Y, TColor Fallback) const {
  // The first device pixel of the unit: a canvas of a scaled screen holds several.
  const QImage& image = FCanvas.Image();
  const qreal dpr = image.devicePixelRatioF();
  // The bounds test uses the canvas rectangle in logical units before scaling. The valid() test
  // then catches a scaled position that falls past the image's last device pixel.
  if (!FCanvas.Rect().contains(X, Y)) return ColorToRGB(Fallback);
  const int x = static_cast<int>(std::floor(X * dpr)), y = static_cast<int>(std::floor(Y * dpr));
  if (!image.valid(x, y)) return ColorToRGB(Fallback);
  const QRgb rgb = image.pixel(x, y);
  // Alpha is dropped, and the channels are repacked in TColor byte order.
  return qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16;
}

// ---- circular painters

// A run starts at the zone's first pixel and ends (its end pixel left out) where the
// zone changes; right of the centre the row is done after that, and leaving the shape
// ends the row.
void VZelPaintCircularZones::Pixel() {
  // Nothing happens while the zone stays the same. When the zone changes, an open run of DrawZone
  // is closed with LineTo at this pixel, which is itself left out. Stopping clears CurrentZone, so
  // EndRow adds no second line for the abandoned row.
  const int zone = Zone();
  if (zone == CurrentZone) return;
  const bool drawing = CurrentZone == DrawZone;
  if (drawing) Canvas->LineTo(X, Y);
  CurrentZone = zone;
  if ((drawing && DX2 > 0) || zone == -1) {
    CurrentZone = -1;
    Stop = true;
    return;
  }
  // Entering DrawZone starts a new run at this pixel.
  if (zone == DrawZone) Canvas->MoveTo(X, Y);
}

void VZelPaintCircularZones::EndRow() {
  // A run still open when the row ends is closed at the walker's position, with the end pixel left
  // out as usual.
  if (CurrentZone == DrawZone) Canvas->LineTo(X, Y);
  CurrentZone = -1;
}

std::int32_t VZelPaintCircularShapeInfo_Radio::Limit(std::int32_t P) {
  // Tightens the base class's limit by 23 squared units. The subtraction goes through TCoord, so
  // it is checked.
  return TCoord(VZelPaintCircularShapeInfo::Limit(P)) - 23;
}

void VZelPaintCircularShapeInfo_Radio::BeforePaint() {
  const TCoord p = Param;
  // Param is the check mark size. For Param=13: r2=min(11,11)=11, r3=min(9,9)=9, r4=5, which gives
  // R2=106, R3=74 and R4=18. The floor of 4 on R4 keeps a dot for tiny marks; for Param=3, r4 is 1
  // and 1−7 would be negative.
  const TCoord r2 = std::min(6 * p / 7, p - 2), r3 = std::min(5 * p / 7, p - 4), r4 = 3 * p / 7;
  R2 = r2 * r2 - 15;
  R3 = r3 * r3 - 7;
  R4 = std::max(r4 * r4 - 7, TCoord(4));
}

int VZelPaintCircularShapeInfo_Radio::Zone() const {
  if (Dist2 > LimitValue) return -1;
  // −DX2 > DY2 means DX2 + DY2 < 0, that is, the half above the diagonal running from the lower
  // left to the upper right through the centre.
  const bool upperLeft = -DX2 > DY2;
  if (Dist2 > R2) return upperLeft ? 0 : 4;
  if (Dist2 > R3) return upperLeft ? 1 : 3;
  // The dot needs both Checked and a distance strictly inside R4; otherwise the pixel belongs to
  // the fill.
  return Checked && Dist2 < R4 ? 5 : 2;
}


std::int32_t VZelPaintCircularShapeInfo_Lamp::Limit(std::int32_t P) {
  return TCoord(VZelPaintCircularShapeInfo::Limit(P)) - 23;
}

void VZelPaintCircularShapeInfo_Lamp::BeforePaint() {
  const TCoord p = Param;
  // The same r2 as the radio painter, so the lamp's ring is as wide as the radio's outer ring.
  const TCoord r2 = std::min(6 * p / 7, p - 2);
  R2 = r2 * r2 - 15;
}

int VZelPaintCircularShapeInfo_Lamp::Zone() const {
  if (Dist2 > LimitValue) return -1;
  return Dist2 > R2 ? 0 : 1;
}


// ---- the field

namespace {

// The flags that PaintCheckField collects from the control's state; only these four bits are read
// back.
struct TFieldState {
  unsigned Flags = 0;
  bool Pushed() const { return Flags & DFCS_PUSHED; }
  bool Checked() const { return Flags & DFCS_CHECKED; }
  bool Hot() const { return Flags & DFCS_HOT; }
  bool Inactive() const { return Flags & DFCS_INACTIVE; }
};

struct TShades {
  // C1 and C2 are the field colours, toned down when the control is disabled. H and S are their
  // highlight and shadow, and the L values are the lamp's, with the p forms used while pushed.
  TColor C1, C2, H1, H2, S1, S2, L1, L1p, L2, L2p;
};

// The three nested squares of the framed styles, corners TL, BL, BR, TR.
struct TSquare {
  TFieldPoint TL, BL, BR, TR;
};

TSquare Square(TCoord X0, TCoord Y0, TCoord Fw, TCoord Fh, TCoord Ux, TCoord Uy, int K) {
  // Each corner is K units in from the field edge. The right and bottom corners subtract 1 because
  // they are inclusive pixel positions. Example: x0=0, fw=13, ux=1, K=2 gives TL.X=2 and TR.X=10.
  return {{X0 + K * Ux, Y0 + K * Uy}, {X0 + K * Ux, Y0 + Fh - K * Uy - 1},
          {X0 + Fw - K * Ux - 1, Y0 + Fh - K * Uy - 1}, {X0 + Fw - K * Ux - 1, Y0 + K * Uy}};
}

// The five filled polygons of the framed styles: two upper-left bands, the interior and
// two lower-right bands, pen and brush of one colour each.
void FramedSquares(TFieldCanvas& C, const std::array<TSquare, 3>& S, TColor OuterUL, TColor InnerUL,
                   TColor Interior, TColor InnerLR, TColor OuterLR) {
  auto fill = [&](TColor color, const std::vector<QPoint>& points) {
    // Pen and brush share one colour so the outline merges with the fill and the band keeps a
    // solid edge.
    C.PenColor = color;
    C.BrushColor = color;
    C.Polygon(points);
  };
  auto upperLeft = [&](const TSquare& a, const TSquare& b) {
    // Runs along the outer square's left and top edges, then back along the inner square's, giving
    // an L-shaped band; lowerRight mirrors it along the bottom and right edges.
    return std::vector<QPoint>{a.BL, a.TL, a.TR, b.TR, b.TL, b.BL};
  };
  auto lowerRight = [&](const TSquare& a, const TSquare& b) {
    return std::vector<QPoint>{a.BL, a.BR, a.TR, b.TR, b.BR, b.BL};
  };
  // The lower-right bands are filled last, so they win the pixels on the diagonals they share with
  // the upper-left bands.
  fill(OuterUL, upperLeft(S[0], S[1]));
  fill(InnerUL, upperLeft(S[1], S[2]));
  fill(Interior, {S[2].TL, S[2].BL, S[2].BR, S[2].TR});
  fill(InnerLR, lowerRight(S[1], S[2]));
  fill(OuterLR, lowerRight(S[0], S[1]));
}

// The tick of the check box on the innermost square, halving toward 0 as integers do.
std::array<TFieldPoint, 6> TickPoints(const TSquare& S, TCoord Ux, TCoord Uy, TCoord Uy2, int RoundUp) {
  const TFieldPoint TL = S.TL, BL = S.BL, BR = S.BR, TR = S.TR;
  // Example with the square of corners (2,2)…(10,10), ux=uy=1, uy2=2 and RoundUp=0: the points are
  // (3,7), (5,9), (9,5), (9,3), (5,7), (3,5). These points trace the tick's outline. RoundUp adds
  // 1 before the middle column is halved.
  return {TFieldPoint{BL.X + Ux, (TL.Y + BL.Y + 1) / 2 + Uy}, TFieldPoint{(BL.X + BR.X + RoundUp) / 2 - Ux, BL.Y - Uy},
          TFieldPoint{BR.X - Ux, TR.Y + Uy + Uy2}, TFieldPoint{TR.X - Ux, TR.Y + Uy},
          TFieldPoint{(BL.X + BR.X + RoundUp) / 2 - Ux, BL.Y - Uy - Uy2},
          TFieldPoint{BL.X + Ux, (BR.Y + 1 + TR.Y) / 2 + Uy - Uy2}};
}

// The visual-style radio, computed pixel by pixel: the coverage of one octant's pixels
// is mirrored to the others, while every pixel's colour is worked out at its own place,
// so the light keeps coming from the upper left on every side of the circle.
void ThemedRadio(TFieldCanvas& C, TCoord X0, TCoord Y0, TCoord N, const TFieldState& St, TColor Background) {
  // For N=13 the diameters are 13, 11, 7 and 5. Each gap between neighbouring coverages gives one
  // band's weight: border, hot band, face and dot.
  const TCoord diameters[4] = {N, N - N / 6, N - N / 2, N - (N / 2 + 2)};
  const bool hot = St.Hot(), checked = St.Checked(), disabled = St.Inactive();
  const TColor border = disabled ? 0xBDCACC : 0x845724;
  const TCoord dotR = N / 2 + 2;
  const TCoord last = N - 1;
  // The dot is shaded from a sphere of its own radius, and the shade reaches full strength within
  // a quarter of that radius. A disabled dot is one flat colour.
  auto dotColor = [&](TCoord x, TCoord y) -> TColor {
    if (disabled) return 0xB5BFC0;
    const double n = N, n1 = last, r = dotR;
    const double half = n1 / 2.0;
    const double e = std::max(0.0, r * r - std::pow(2.0 * double(x) - n1, 2) - std::pow(2.0 * double(y) - n1, 2));
    const double w = (-256.0 * n * (double(x) - half) - 256.0 * n * (double(y) - half) + 200.0 * r * std::sqrt(e / 4)) /
                     std::sqrt(2 * std::pow(256.0 * n, 2) + std::pow(200.0 * r, 2));
    const int s = RoundHalfEven(256 * std::clamp(w / (r / 4.0), 0.0, 1.0));
    return hot ? BlendColor(0x239626, 0x4ABF4D, 256, s) : BlendColor(0x209525, 0x48BF4D, 256, s);
  };
  // Only one octant is walked; for N=13 that is y from 0 to 6 with x up to y, 28 pixels. Each
  // pixel is mirrored to as many as eight places. The set drops the duplicates on the diagonals
  // and centre lines, so each pixel is written once and never re-blended with its own output read
  // back through GetPixel.
  for (TCoord y = 0; 2 * y <= last; ++y) {
    for (TCoord x = 0; x <= y; ++x) {
      double c[4];
      for (int i = 0; i < 4; ++i) c[i] = Coverage(N, x, y, diameters[i]);
      // When not hot, the hot band's weight folds into the face. When unchecked, the dot's weight
      // becomes zero. When disabled, both the band and the face go to the background.
      if (!hot) c[2] = c[1];
      if (!checked) c[3] = 0;
      double wBackground = 1 - c[0], wBorder = std::max(0.0, c[0] - c[1]), wHot = c[1] - c[2], wFace = c[2] - c[3];
      const double wDot = c[3];
      if (disabled) {
        wBackground += wHot + wFace;
        wHot = wFace = 0;
      }
      // A pixel that is entirely background is left as it is on the canvas.
      if (wBackground >= 1) continue;
      std::set<std::pair<int, int>> images;
      for (const auto& [a, b] : {std::pair{x, y}, std::pair{y, x}})
        for (const TCoord mx : {a, last - a})
          for (const TCoord my : {b, last - b}) images.insert({mx, my});
      for (const auto& [px, py] : images) {
        const int s = LitShade(N, px, py);
        TColorMix mix;
        // The background share is the pixel already under the field, so the parent shows through
        // the anti-aliased edge; Background is used outside the image.
        mix.Add(wBackground, C.GetPixel(X0 + px, Y0 + py, Background));
        mix.Add(wBorder, border);
        if (s >= 0) {
          mix.Add(wHot, BlendColor(0x8CD4F4, 0x45B7F0, 256, s));
          mix.Add(wFace, St.Pushed() ? BlendColor(0xC0C0C0, 0xE0E0E0, 256, s) : BlendColor(0xD7DAD8, 0xF8F6F4, 256, s));
        }
        mix.Add(wDot, dotColor(px, py));
        C.SetPixel(X0 + px, Y0 + py, mix.Result());
      }
    }
  }
}

// The visual-style check box: a frame of four rectangles and a face, hot band and tick
// computed pixel by pixel.
void ThemedCheckBox(TFieldCanvas& C, TCoord X0, TCoord Y0, TCoord Fw, TCoord Fh, TCoord N, const TFieldState& St) {
  const bool disabled = St.Inactive(), checked = St.Checked();
  // u = N/12, so with N below 12, u is 0: the four fills are empty and the pixel loop starts at 0.
  // The four rectangles overlap nowhere, each one stopping where the next one starts.
  const TCoord u = N / 12;
  C.BrushColor = disabled ? 0xBBC8CA : 0x80511C;
  C.FillRect(X0, Y0, X0 + Fw - u, Y0 + u);
  C.FillRect(X0, Y0 + u, X0 + u, Y0 + Fh);
  C.FillRect(X0 + u, Y0 + Fh - u, X0 + Fw, Y0 + Fh);
  C.FillRect(X0 + Fw - u, Y0, X0 + Fw, Y0 + Fh - u);

  const TCoord ux = std::max(TCoord(1), Fw / 13), uy = std::max(TCoord(1), Fh / 13),
               uy2 = std::max(TCoord(1), 2 * Fh / 13);
  // The tick is built from a square at the origin, so its points are field-relative like x and y
  // below.
  const auto p = TickPoints(Square(0, 0, Fw, Fh, ux, uy, 2), ux, uy, uy2, 0);
  const bool hotBand = St.Hot() && !St.Pushed() && !disabled;
  const TCoord band = 3 * ux;
  // The squares of a difference, and of half of one, as real numbers.
  auto sq = [](TCoord v) { return double(v) * double(v); };
  auto sqHalf = [](TCoord v) { return double(v) / 2.0 * (double(v) / 2.0); };
  // The cross product of AB with the point minus A, where X, Y and A are in doubled units. Its
  // sign tells which side of line AB the point lies on.
  auto E = [](TFieldPoint A, TFieldPoint B, TCoord X, TCoord Y) {
    return (X - 2 * A.X) * (B.Y - A.Y) - (Y - 2 * A.Y) * (B.X - A.X);
  };
  const TCoord last = N - 1 - u;
  for (TCoord y = u; y <= last; ++y) {
    for (TCoord x = u; x <= last; ++x) {
      double h = 0;
      if (hotBand) {
        if (!checked) {
          // Unchecked and hot: a flat band 3·ux wide along each side of the face.
          h = x < band || y < band || x >= N - band || y >= N - band ? 1 : 0;
        } else {
          // Checked and hot: q is a squared distance from the nearest tick point, with the offset
          // along the edge halved. The band's weight starts at 0.3 and grows with q until it is
          // capped at 1.
          double q = -1;
          if (x < band) {
            if (y < p[5].Y) q = sqHalf(y - p[5].Y) + sq(x - p[5].X);
            else if (y > p[0].Y) q = sqHalf(y - p[0].Y) + sq(x - p[0].X);
            else q = sq(x - p[0].X);
          } else if (y < band) {
            if (x < p[3].X) q = sqHalf(x - p[3].X) + sq(y - p[3].Y);
            else q = sq(x - p[3].X) + sq(y - p[3].Y);
          } else if (x >= N - band) {
            if (y < p[3].Y) q = sqHalf(y - p[3].Y) + sq(x - p[3].X);
            else if (y > p[2].Y) q = sqHalf(y - p[2].Y) + sq(x - p[2].X);
            else q = sq(x - p[2].X);
          } else if (y >= N - band) {
            q = sqHalf(x - p[1].X) + sq(y - p[1].Y);
          }
          if (q >= 0) h = std::min(1.0, 0.3 + q / (4.0 * double(u) * double(u)));
        }
      }
      double wFace = 1 - h, wTick = 0;
      // A pixel is part of the tick when it lies between the columns of p0 and p3. Its upper
      // sample (2y−1, half a pixel up) must lie on the inner side of p0→p1 and p1→p2. Its lower
      // sample must lie on the inner side of p3→p4 or of p4→p5.
      if (checked && p[0].X <= x && x <= p[3].X && E(p[0], p[1], 2 * x, 2 * y - 1) >= 0 &&
          E(p[1], p[2], 2 * x, 2 * y - 1) >= 0 &&
          (E(p[3], p[4], 2 * x, 2 * y + 1) >= 0 || E(p[4], p[5], 2 * x, 2 * y + 1) >= 0)) {
        wTick = 1;
        wFace -= 1;
      }
      const int s = LitShade(N, x, y);
      TColorMix mix;
      // Face and band colours are mixed in only where LitShade gives a shade.
      if (s >= 0) {
        const TColor face = disabled ? ui::clWhite
                            : St.Pushed() ? BlendColor(0xC0C0C0, 0xE0E0E0, 256, s)
                                          : BlendColor(0xD7DAD8, 0xF8F6F4, 256, s);
        mix.Add(wFace, face);
        mix.Add(h, BlendColor(0x8CD4F4, 0x45B7F0, 256, s));
      }
      mix.Add(wTick, disabled ? 0xBBC8CA : 0x21A121);
      C.SetPixel(X0 + x, Y0 + y, mix.Result());
    }
  }
}

// The ten-point ellipse of Style2: upright, or turned by 45 degrees for the check look.
std::vector<QPoint> TenPointEllipse(TCoord Cx, TCoord Cy, double A, double B, bool Turned, QPoint Shift) {
  std::vector<QPoint> points;
  // Ten points at 36° steps. The turned form rotates each point by 45° using (u+v)/√2 and
  // (v−u)/√2. Every coordinate is rounded half to even, and Shift is applied last.
  for (int i = 0; i < 10; ++i) {
    const double theta = 2 * i * std::numbers::pi / 10;
    const TCoord u = RoundHalfEven(std::cos(theta) * A), v = RoundHalfEven(std::sin(theta) * B);
    const TFieldPoint at = Turned ? TFieldPoint{Cx + RoundHalfEven(double(u + v) / std::numbers::sqrt2),
                                                Cy + RoundHalfEven(double(v - u) / std::numbers::sqrt2)}
                                  : TFieldPoint{Cx + u, Cy + v};
    points.push_back(TFieldPoint{at.X + Shift.x(), at.Y + Shift.y()});
  }
  return points;
}

}  // namespace

void TIACheckControl::PaintCheckField(ui::TCanvas& Canvas) {
  TFieldCanvas C(Canvas);
  TFieldState st;
  // The field looks pushed while the left button is held with the mouse inside, or while the space
  // bar is down. It is hot when exactly one of MouseInside and Captured holds: hovering without a
  // press, or pressed and then dragged outside.
  if ((FMouseInside && FCaptured) || FSpacePressed) st.Flags |= DFCS_PUSHED;
  if (FChecked) st.Flags |= DFCS_CHECKED;
  if (FMouseInside != FCaptured) st.Flags |= DFCS_HOT;
  if (FControlType == iacctSelect) st.Flags |= DFCS_BUTTONRADIO;
  if (!isEnabled()) st.Flags |= DFCS_INACTIVE;

  TShades c{};
  // The lamp keeps its own colours when disabled; every other style blends both field colours
  // toward the button face and the control's colour.
  if (isEnabled() || FStyle == iaccsStyleLamp) {
    c.C1 = FCheckFieldColor1;
    c.C2 = FCheckFieldColor2;
  } else {
    c.C1 = BlendColor(ui::clBtnFace, FCheckFieldColor1, 100, 40);
    c.C2 = BlendColor(Color(), FCheckFieldColor2, 100, FStyle == iaccsStyleWin ? 30 : 40);
  }
  c.L1 = BlendColor(c.C1, Color(), 100, 40);
  c.L1p = BlendColor(c.C1, Color(), 100, 60);
  c.L2 = BlendColor(c.C2, Color(), 100, 40);
  c.L2p = BlendColor(c.C2, Color(), 100, 60);
  c.H1 = BlendColor(c.C1, ui::clWhite, 100, 30);
  c.S1 = BlendColor(c.C1, ui::clBlack, 100, 30);
  // Win and Button shade C2 by itself. The other styles shade a 50-of-100 blend of C2 with C1.
  if (FStyle == iaccsStyleWin || FStyle == iaccsStyleButton) {
    c.H2 = BlendColor(c.C2, ui::clWhite, 100, 30);
    c.S2 = BlendColor(c.C2, ui::clBlack, 100, 30);
  } else {
    const TColor m = BlendColor(c.C2, c.C1, 100, 50);
    c.H2 = BlendColor(m, ui::clWhite, 100, 30);
    c.S2 = BlendColor(m, ui::clBlack, 100, 30);
  }

  const QPoint origin = CheckFieldOrigin();
  const QSize field = CheckFieldSize();
  const TCoord x0 = origin.x(), y0 = origin.y(), fw = field.width(), fh = field.height();
  const bool checked = st.Checked();
  const bool dark1 = IsDark(c.C1), dark2 = IsDark(c.C2);
  // Draws a rectangle or ellipse k pixels in from every side; for k=2 and fw=13 it covers
  // x0+2..x0+10.
  auto inset = [&](int k, auto draw) { (C.*draw)(x0 + k, y0 + k, x0 + fw - k, y0 + fh - k); };
  auto pens = [&](TColor pen, TColor brush) {
    C.PenColor = pen;
    C.BrushColor = brush;
  };
  auto filled = [&](TColor brush, const std::vector<QPoint>& points) {
    // The clear pen leaves the polygon's right and bottom edges out. The pen is turned back on
    // afterwards for the calls that follow.
    C.PenClear = true;
    C.BrushColor = brush;
    C.Polygon(points);
    C.PenClear = false;
  };
  // The walker gets the field box raised by one pixel, and Param, from which BeforePaint takes its
  // radii.
  auto walk = [&](VZelPaintCircularShapeInfo& info) {
    info.Left = x0;
    info.Top = y0 - 1;
    info.Right = info.Left + fw;
    info.Bottom = info.Top + fh;
    info.Param = FCheckMarkSize;
    PaintCircularShape(info);
  };
  // The themed look applies only while both colours keep the defaults that the header gives the
  // fields.
  const bool defaultColours = FCheckFieldColor1 == 0 && FCheckFieldColor2 == 0xFFFFFF;

  switch (FStyle) {
    case iaccsStyle1:
    case iaccsStyle1Small:
      if (FControlType == iacctCheck) {
        pens(c.C1, c.C1);
        inset(2, &TFieldCanvas::Rectangle);
        // Two-line bevel: lit along the left and top, shaded along the bottom and right.
        for (int k = 0; k < 2; ++k) {
          const TCoord l = x0 + k, t = y0 + k, r = x0 + fw - 1 - k, b = y0 + fh - 1 - k;
          C.PenColor = c.H1;
          C.MoveTo(l, b);
          C.LineTo(l, t);
          // Each line is drawn one pixel longer, because lines leave out their last pixel; this
          // way the corner pixel is painted.
          C.LineTo(r + 1, t);
          C.PenColor = c.S1;
          C.MoveTo(r, t);
          C.LineTo(r, b);
          C.LineTo(l - 1, b);
        }
        if (checked) {
          // Example with fw=13: t=4 and the pen width is 1. The strokes run from (x0+4,y0+4) to
          // (x0+9,y0+9), plus the other diagonal. The shadow strokes are offset one pixel each
          // way, and the C2 strokes extend one pixel past both ends.
          const TCoord t = fw / 3;
          C.PenWidth = fw / 8;
          const TFieldPoint a1{x0 + t, y0 + t}, b1{x0 + fw - t, y0 + fh - t};
          const TFieldPoint a2{x0 + t, y0 + fh - t}, b2{x0 + fw - t, y0 + t};
          C.PenColor = dark2 ? c.H2 : c.S2;
          for (const int shift : {-1, 1}) {
            C.MoveTo(a1.X + shift, a1.Y + shift);
            C.LineTo(b1.X + shift, b1.Y + shift);
            C.MoveTo(a2.X + shift, a2.Y + shift);
            C.LineTo(b2.X + shift, b2.Y + shift);
          }
          C.PenColor = c.C2;
          C.MoveTo(a1.X - 1, a1.Y - 1);
          C.LineTo(b1.X + 1, b1.Y + 1);
          C.MoveTo(a2.X - 1, a2.Y + 1);
          C.LineTo(b2.X + 1, b2.Y - 1);
          C.PenWidth = 1;
        }
      } else {
        // An octagon with each corner cut by a quarter of the side (3 for fw=13), inset 2. The H1
        // and S1 bands fill the space between it and the full-size octagon, lit above and shaded
        // below.
        const TCoord qw = fw / 4, qh = fh / 4;
        filled(c.C1, {{x0 + 2, y0 + qh + 2}, {x0 + qw + 2, y0 + 2}, {x0 + fw - qw - 2, y0 + 2},
                      {x0 + fw - 2, y0 + qh + 2}, {x0 + fw - 2, y0 + fh - qh - 2}, {x0 + fw - qw - 2, y0 + fh - 2},
                      {x0 + qw + 2, y0 + fh - 2}, {x0 + 2, y0 + fh - qh - 2}});
        filled(c.H1, {{x0 + 2, y0 + fh - qh - 2}, {x0 + 2, y0 + qh + 2}, {x0 + qw + 2, y0 + 2},
                      {x0 + fw - qw - 2, y0 + 2}, {x0 + fw - 2, y0 + qh + 2}, {x0 + fw, y0 + qh},
                      {x0 + fw - qw, y0}, {x0 + qw, y0}, {x0, y0 + qh}, {x0, y0 + fh - qh}});
        filled(c.S1, {{x0 + fw - 2, y0 + qh + 2}, {x0 + fw - 2, y0 + fh - qh - 2}, {x0 + fw - qw - 2, y0 + fh - 2},
                      {x0 + qw + 2, y0 + fh - 2}, {x0 + 2, y0 + fh - qh - 2}, {x0, y0 + fh - qh},
                      {x0 + qw, y0 + fh}, {x0 + fw - qw, y0 + fh}, {x0 + fw, y0 + fh - qh}, {x0 + fw, y0 + qh}});
        if (checked) {
          // For fw=13, a=b=2: a square of 4 pixels with 2-pixel bevels around it.
          const TCoord cx = x0 + fw / 2, cy = y0 + fh / 2, a = fw / 6, b = fh / 6;
          filled(c.H1, {{cx - a, cy + b}, {cx - a, cy - b}, {cx + a, cy - b}, {cx + a + 2, cy - b - 2},
                        {cx - a - 2, cy - b - 2}, {cx - a - 2, cy + b + 2}});
          filled(c.S1, {{cx - a, cy + b}, {cx + a, cy + b}, {cx + a, cy - b}, {cx + a + 2, cy - b - 2},
                        {cx + a + 2, cy + b + 2}, {cx - a - 2, cy + b + 2}});
          C.BrushColor = c.C2;
          C.FillRect(cx - a, cy - b, cx + a, cy + b);
        }
      }
      break;

    case iaccsBitmap:
      if (FImageList && FImageList->Count() >= 4)
        FImageList->Draw(Canvas, x0, y0, (isEnabled() ? 0 : 2) + (checked ? 1 : 0));
      break;

    case iaccsStyle2: {
      const bool turned = FControlType == iacctCheck;
      // The semi-axes come from the field's diagonal; for a 13×13 field, r≈18.4, a≈6.1 and b≈3.7.
      // The layers are shadow, body, a highlight shifted up, the body again to leave only a rim of
      // highlight, and finally a black outline.
      const double r = std::sqrt(double(fw) * double(fw) + double(fh) * double(fh));
      const TCoord cx = x0 + fw / 2, cy = y0 + fh / 2;
      const double a = r / 3, b = r / 5;
      filled(c.S1, TenPointEllipse(cx, cy, a, b, turned, QPoint()));
      filled(c.C1, TenPointEllipse(cx, cy, a, b - 2, turned, QPoint()));
      filled(c.H1, TenPointEllipse(cx, cy, a, b - 4, turned, turned ? QPoint(-1, -1) : QPoint(0, -1)));
      filled(c.C1, TenPointEllipse(cx, cy, a, b - 4, turned, QPoint()));
      C.BrushClear = true;
      C.PenColor = ui::clBlack;
      C.Polygon(TenPointEllipse(cx, cy, a, b, turned, QPoint()));
      C.BrushClear = false;
      if (checked) {
        // A fixed tick: it keeps its size whatever the field's.
        pens(dark2 ? c.H2 : ui::clBlack, c.C2);
        C.Polygon({{cx - 5, cy - 5}, {cx, cy}, {cx + 5, cy - 9}, {cx + 1, cy + 7}});
      }
      break;
    }

    case iaccsStyle3:
      if (FControlType == iacctCheck) {
        // The outer pen follows C1's darkness. The inner square is filled with C2's highlight or
        // shadow when checked, and with the control's colour when not.
        pens(dark1 ? c.H1 : c.S1, c.C1);
        inset(0, &TFieldCanvas::Rectangle);
        if (checked)
          pens(dark1 ? c.S1 : c.H1, dark1 ? c.S2 : c.H2);
        else
          pens(dark1 ? c.S1 : c.H1, Color());
        inset(2, &TFieldCanvas::Rectangle);
        if (checked) {
          const TCoord cx = x0 + fw / 2, cy = y0 + fh / 2, a = fw / 3, b = fh / 3;
          // A twelve-point X whose arms get thinner as d grows. It is drawn twice, once at d=2 and
          // once at d=1, with swapped light and dark pens.
          auto saltire = [&](int d) {
            C.Polygon({{cx - a + d, cy - b}, {cx, cy - d}, {cx + a - d, cy - b}, {cx + a, cy - b + d},
                       {cx + d, cy}, {cx + a, cy + b - d}, {cx + a - d, cy + b}, {cx, cy + d},
                       {cx - a + d, cy + b}, {cx - a, cy + b - d}, {cx - d, cy}, {cx - a, cy - b + d}});
          };
          pens(dark2 ? c.H2 : c.S2, c.C2);
          saltire(2);
          if (dark1)
            pens(c.S1, c.H1);
          else
            pens(c.H1, c.S1);
          saltire(1);
        }
      } else {
        // P and Q swap lit and shaded depending on C1's darkness. The nested ellipses at insets 3,
        // 4 and 5 make the raised dot.
        const TColor P = dark1 ? c.S1 : c.H1, Q = dark1 ? c.H1 : c.S1;
        pens(P, c.C1);
        inset(1, &TFieldCanvas::Ellipse);
        if (checked) {
          pens(Q, dark1 ? c.S2 : c.H2);
          inset(3, &TFieldCanvas::Ellipse);
          pens(c.C2, P);
          inset(4, &TFieldCanvas::Ellipse);
          pens(P, c.C2);
          inset(5, &TFieldCanvas::Ellipse);
        } else {
          pens(Q, Color());
          inset(3, &TFieldCanvas::Ellipse);
        }
      }
      break;

    case iaccsStyleWin: {
      const bool themed = defaultColours && themes::GetVisualStyleServices().ThemesActive();
      if (FControlType == iacctSelect) {
        if (themed) {
          ThemedRadio(C, x0, y0, FCheckMarkSize, st, Color());
          break;
        }
        VZelPaintCircularShapeInfo_Radio radio;
        radio.Canvas = &C;
        radio.Checked = checked;
        // The colours follow the radio painter's zones 0 to 5. Each zone is walked separately with
        // its own pen, and a clNone colour skips its zone.
        const TColor zoneColors[6] = {ui::clBtnShadow, ui::cl3DDkShadow, st.Pushed() ? ui::clBtnFace : c.C2,
                                      ui::cl3DLight, ui::clBtnHighlight, c.C1};
        for (int zone = 0; zone < 6; ++zone) {
          if (zone == 5 && !checked) continue;
          if (zoneColors[zone] == clNone) continue;
          radio.DrawZone = zone;
          C.PenColor = zoneColors[zone];
          walk(radio);
        }
        break;
      }
      if (themed) {
        ThemedCheckBox(C, x0, y0, fw, fh, FCheckMarkSize, st);
        break;
      }
      // Units are a thirteenth of the field, and at least 1; for fw=13, ux=uy=1 and uy2=2. Dark
      // bands on the upper left and light bands on the lower right give the sunken frame.
      const TCoord ux = std::max(TCoord(1), fw / 13), uy = std::max(TCoord(1), fh / 13),
                   uy2 = std::max(TCoord(1), 2 * fh / 13);
      const std::array<TSquare, 3> squares = {Square(x0, y0, fw, fh, ux, uy, 0), Square(x0, y0, fw, fh, ux, uy, 1),
                                              Square(x0, y0, fw, fh, ux, uy, 2)};
      FramedSquares(C, squares, ui::clBtnShadow, ui::cl3DDkShadow, st.Pushed() ? ui::clBtnFace : c.C2, ui::cl3DLight,
                    ui::clBtnHighlight);
      if (checked) {
        // RoundUp is 1 here and 0 in the themed box, which shifts the middle column when the two
        // corner columns add up to an odd number.
        const auto tick = TickPoints(squares[2], ux, uy, uy2, 1);
        pens(c.C1, c.C1);
        C.Polygon(std::vector<QPoint>(tick.begin(), tick.end()));
      }
      break;
    }

    case iaccsStyleLamp: {
      VZelPaintCircularShapeInfo_Lamp lamp;
      lamp.Canvas = &C;
      // Pushed moves the ring to the p tones and the inside to the L tones; checked picks the C2
      // family.
      const TColor ring = st.Pushed() ? (checked ? c.L2p : c.L1p) : (checked ? c.L2 : c.L1);
      const TColor inside = st.Pushed() ? (checked ? c.L2 : c.L1) : (checked ? c.C2 : c.C1);
      const TColor zoneColors[2] = {ring, inside};
      for (int zone = 0; zone < 2; ++zone) {
        if (zoneColors[zone] == clNone) continue;
        lamp.DrawZone = zone;
        C.PenColor = zoneColors[zone];
        walk(lamp);
      }
      break;
    }

    case iaccsStyleButton: {
      const TCoord ux = std::max(TCoord(1), fw / 13), uy = std::max(TCoord(1), fh / 13);
      const std::array<TSquare, 3> squares = {Square(x0, y0, fw, fh, ux, uy, 0), Square(x0, y0, fw, fh, ux, uy, 1),
                                              Square(x0, y0, fw, fh, ux, uy, 2)};
      // Sunken when checked differs from pushed, so a checked button pops out while it is held
      // down.
      const bool sunken = checked != st.Pushed();
      FramedSquares(C, squares, sunken ? ui::cl3DDkShadow : ui::clBtnHighlight, sunken ? ui::clBtnShadow : ui::cl3DLight,
                    sunken ? ui::clBtnFace : c.C2, ui::clBtnShadow, ui::cl3DDkShadow);
      break;
    }
  }
}

}  // namespace components
