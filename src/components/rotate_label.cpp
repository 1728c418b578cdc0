#include "components/rotate_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QShortcutEvent>
#include <cmath>
#include <numbers>

#include "ui/ui_component.h"

namespace components {

namespace {

// Products are rounded to the nearest integer, halves to the even one (the default
// floating-point rounding mode), as the placement was measured with.
int Round(double Value) { return static_cast<int>(std::nearbyint(Value)); }

double Rad(double Degrees) { return Degrees * std::numbers::pi / 180.0; }

int QtTextFlags(unsigned Flags) {
  int q = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
  if (Flags & DT_EXPANDTABS) q |= Qt::TextExpandTabs;
  if (!(Flags & DT_NOPREFIX)) q |= Qt::TextShowMnemonic;
  return q;
}

}  // namespace

int NormalizeEscapement(int Value) {
  if (Value < 0) {
    while (Value < -359) Value += 360;
    Value += 360;
  } else {
    while (Value > 360) Value -= 360;
  }
  return Value;
}

TRotatedPlacement PlaceRotatedText(int Angle, int W, int H, bool LayoutTop) {
  const double a = Rad(Angle);
  TRotatedPlacement p;
  if (Angle <= 90) {
    p.Start = {0, Round(std::sin(a) * W) + (LayoutTop ? 1 : 0)};
  } else if (Angle <= 180) {
    p.Start = {Round(-std::cos(a) * W), Round(std::sin(a) * W + std::cos(Rad(180 - Angle)) * H)};
  } else if (Angle <= 270) {
    p.Start = {Round(-std::cos(a) * W + std::sin(Rad(Angle - 180)) * H), Round(std::sin(Rad(270 - Angle)) * H)};
  } else {
    p.Start = {Round(std::sin(Rad(360 - Angle)) * H), 0};
  }
  p.Bounds = {std::abs(Round(std::cos(a) * W)) + std::abs(Round(std::sin(a) * H)),
              std::abs(Round(std::sin(a) * W)) + std::abs(Round(std::cos(a) * H))};
  return p;
}

TRotateLabel::TRotateLabel(QWidget* Parent) : QWidget(Parent) {
  FFont.setFamily(QStringLiteral("Arial"));
  AdjustBounds();
}

void TRotateLabel::SetEscapement(int Value) {
  Value = NormalizeEscapement(Value);
  if (Value == FEscapement) return;
  FEscapement = Value;
  AdjustBounds();
  update();
}

void TRotateLabel::SetTextStyle(TTextStyle Value) {
  FTextStyle = Value;
  update();
}

void TRotateLabel::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  UpdateAccelerator();
  AdjustBounds();
  update();
}

void TRotateLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  update();
}

void TRotateLabel::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  AdjustBounds();
  update();
}

void TRotateLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
  update();
}

void TRotateLabel::SetColor(TColor Value) {
  FColor = Value;
  update();
}

void TRotateLabel::SetFont(const QFont& Value) {
  FFont = Value;
  AdjustBounds();
  update();
}

void TRotateLabel::SetFontColor(TColor Value) {
  FFontColor = Value;
  update();
}

void TRotateLabel::SetTransparent(bool Value) {
  FTransparent = Value;
  update();
}

void TRotateLabel::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  AdjustBounds();
  update();
}

void TRotateLabel::SetShowAccelChar(bool Value) {
  if (Value == FShowAccelChar) return;
  FShowAccelChar = Value;
  UpdateAccelerator();
  AdjustBounds();
  update();
}

void TRotateLabel::SetHint(const std::string& Value) {
  FHint = Value;
  setToolTip(ui::PlainToolTip(ui::ToQ(Value)));
}

bool TRotateLabel::GetTranslatedCaption(std::string& Text) const {
  Text = FCaption;
  return true;
}

bool TRotateLabel::GetTranslatedHint(std::string& Text) const {
  Text = FHint;
  return true;
}

unsigned TRotateLabel::TextFlags() const {
  static constexpr unsigned kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  return DT_EXPANDTABS | kAlign[FAlignment] | (FWordWrap ? DT_WORDBREAK : 0u);
}

void TRotateLabel::AdjustBounds() {
  if (!FAutoSize) return;
  QRect r = rect();
  DoDrawText(nullptr, r, TextFlags() | DT_CALCRECT);
}

QSize TRotateLabel::TextExtent(const std::string& Text, unsigned Flags) const {
  // Word breaks play no part: the text is measured as the lines it holds.
  return QFontMetrics(FFont).size(QtTextFlags(Flags & ~DT_WORDBREAK), ui::ToQ(Text));
}

void TRotateLabel::Paint(ui::TCanvas& Canvas) {
  QRect r = rect();
  if (!FTransparent) Canvas.Painter().fillRect(r, ui::ToQColor(FColor));
  DoDrawText(&Canvas, r, TextFlags());
}

void TRotateLabel::DoDrawText(ui::TCanvas* Canvas, QRect& Rect, unsigned Flags) {
  std::string text = FCaption;
  if ((Flags & DT_CALCRECT) && (text.empty() || (FShowAccelChar && text == "&"))) text += ' ';
  if (!FShowAccelChar) Flags |= DT_NOPREFIX;
  if (Flags & DT_CALCRECT) {
    const QSize extent = TextExtent(text, Flags);
    const TRotatedPlacement p = PlaceRotatedText(FEscapement, extent.width(), extent.height(), FLayout == tlTop);
    if (FAutoSize) resize(p.Bounds);
    return;
  }
  if (!Canvas) return;
  QPainter& painter = Canvas->Painter();
  if (FTextStyle != tsNone) {
    const bool raised = FTextStyle == tsRaised;
    DrawTurned(painter, Rect.translated(1, 1), text, Flags, raised ? ui::clBtnShadow : ui::clBtnHighlight);
    DrawTurned(painter, Rect.translated(-1, -1), text, Flags, raised ? ui::clBtnHighlight : ui::clBtnShadow);
  }
  DrawTurned(painter, Rect, text, Flags, isEnabled() ? FFontColor : ui::clGrayText);
}

void TRotateLabel::DrawTurned(QPainter& Painter, QRect R, const std::string& Text, unsigned Flags, TColor Color) {
  const QSize extent = TextExtent(Text, Flags);
  const TRotatedPlacement p = PlaceRotatedText(FEscapement, extent.width(), extent.height(), FLayout == tlTop);
  QPoint at = R.topLeft() + p.Start;
  if (!FAutoSize) {
    const int spareW = width() - p.Bounds.width();
    const int spareH = height() - p.Bounds.height();
    if (FAlignment == taRightJustify) at.rx() += spareW;
    if (FAlignment == taCenter) at.rx() += spareW / 2;
    if (FLayout == tlCenter) at.ry() += spareH / 2;
    if (FLayout == tlBottom) at.ry() += spareH;
  }
  // The text's cell is drawn from its top-left corner, turned about it; Qt turns
  // clockwise for positive angles, the escapement counter-clockwise.
  Painter.save();
  Painter.setFont(FFont);
  Painter.setPen(ui::ToQColor(Color));
  Painter.setBrush(Qt::NoBrush);
  Painter.translate(at);
  Painter.rotate(-FEscapement);
  Painter.drawText(QRect(QPoint(0, 0), extent), QtTextFlags(Flags), ui::ToQ(Text));
  Painter.restore();
}

void TRotateLabel::paintEvent(QPaintEvent*) {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    ui::TCanvas canvas(image);
    Paint(canvas);
  }
  QPainter(this).drawImage(0, 0, image);
}

void TRotateLabel::SetFocusControl(QWidget* Value) {
  if (Value == FFocusControl) return;
  FFocusControl = Value;
  UpdateAccelerator();
}

void TRotateLabel::UpdateAccelerator() {
  if (FShortcutId) releaseShortcut(FShortcutId);
  FShortcutId = 0;
  FAccelerator = QKeySequence();
  if (!FFocusControl || !FShowAccelChar) return;
  FAccelerator = QKeySequence::mnemonic(ui::ToQ(FCaption));
  if (!FAccelerator.isEmpty()) FShortcutId = grabShortcut(FAccelerator);
}

bool TRotateLabel::event(QEvent* Event) {
  if (Event->type() == QEvent::Shortcut && !FAccelerator.isEmpty() &&
      static_cast<QShortcutEvent*>(Event)->key() == FAccelerator) {
    // A label takes no focus itself: its accelerator hands it on to its control.
    if (FFocusControl && FFocusControl->isEnabled() && FFocusControl->isVisibleTo(window()))
      FFocusControl->setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  return QWidget::event(Event);
}

void TRotateLabel::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(Event);
}

}  // namespace components
