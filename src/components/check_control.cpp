#include "components/check_control.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <numbers>

#include "base/hex_codec.h"
#include "platform/os/checked.h"
#include "platform/os/event_loop.h"
#include "ui/colors.h"
#include "ui/ui_component.h"
#include "themes/visual_style_manager.h"
#include "themes/visual_style_services.h"

namespace components {

namespace {

using os::CheckedAdd;
using os::CheckedSub;

// Rounding of the run-time the control was written for: halves to the even neighbour; a
// result no int holds is an overflow, as every step of the layout's arithmetic.
int RoundHalfEven(double Value) {
  const double r = std::nearbyint(Value);
  if (!(r >= INT_MIN && r <= INT_MAX)) throw std::overflow_error("integer value out of range");
  return static_cast<int>(r);
}

QPoint CheckedPlus(QPoint A, QPoint B) { return QPoint(CheckedAdd(A.x(), B.x()), CheckedAdd(A.y(), B.y())); }

// Removes trailing CR LF pairs.
std::string WithoutTrailingLineBreaks(std::string Text) {
  while (Text.size() >= 2 && Text.compare(Text.size() - 2, 2, "\r\n") == 0) Text.resize(Text.size() - 2);
  return Text;
}

struct TAngle {
  double c, s;
  explicit TAngle(int Tenths) {
    const double r = Tenths / 10.0 * std::numbers::pi / 180.0;
    c = std::cos(r);
    s = std::sin(r);
  }
  // A point of the text block (along the text, down the lines) on the control.
  QPoint Turn(int X, int Y) const {
    return QPoint(RoundHalfEven(X * c + Y * s), RoundHalfEven(-X * s + Y * c));
  }
};

// Points of a line from A towards B, B itself left out.
template <class F>
void LineDDA(QPoint A, QPoint B, F&& Point) {
  int x = A.x(), y = A.y();
  const int dx = std::abs(B.x() - x), dy = -std::abs(B.y() - y);
  const int sx = x < B.x() ? 1 : -1, sy = y < B.y() ? 1 : -1;
  int err = dx + dy;
  while (x != B.x() || y != B.y()) {
    Point(x, y);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// What Qt raises in the middle of its calls on the control, waiting for them to return.
enum TRaised { rsResize = 1, rsEnter, rsExit };

}  // namespace

TIACheckControl::TIACheckControl(QWidget* Parent)
    : QWidget(Parent), FInherited(this, ui::clBtnFace), FRaised(this) {
  // TabStop. Only the left button gives the focus (PressLeft), as the class library's
  // controls take it; Qt would give it for any button.
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the whole image is drawn each time
  FTextLines.Add("CheckText");
  FTextLines.OnChange = [this](TStringList*) { TextLinesChanged(); };
  resize(80, 20);
  LayoutChanged();
}

TIACheckControl::~TIACheckControl() {
  ReleaseMenus(this);
  FTextLines.OnChange = nullptr;
}

bool TIACheckControl::ThreeDStyle() const {
  return FStyle == iaccsStyleWin || FStyle == iaccsStyleLamp || FStyle == iaccsStyleButton;
}

void TIACheckControl::Loaded() {
  FLoading = false;
  UpdateTextLines();
}

void TIACheckControl::SetTextAngle(int Value) {
  // Into -1799..1800 by whole turns.
  const long long v = ((static_cast<long long>(Value) + 1799) % 3600 + 3600) % 3600 - 1799;
  if (v == FTextAngle) return;
  FTextAngle = static_cast<int>(v);
  LayoutChanged();
}

void TIACheckControl::SetControlType(VZelCheckControlType Value) {
  if (Value == FControlType) return;
  FControlType = Value;
  // A group member's change handler may free this control.
  const QPointer<TIACheckControl> self(this);
  if (FChecked && FControlType == iacctSelect) UncheckGroup();
  if (self) LayoutChanged();
}

void TIACheckControl::SetTextLines(const TStringList* Value) {
  const std::string text = Value ? Value->Text() : std::string();
  if (!Value) FText.clear();
  FTextLines.BeginUpdate();
  FTextLines.Clear();
  if (Value) FTextLines.SetText(text);
  // The lines' change handler lays the control out, and its OnResize may free it.
  const QPointer<TIACheckControl> self(this);
  FTextLines.EndUpdate();
  if (self) LayoutChanged();
}

void TIACheckControl::SetGroupIndex(std::uint32_t Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  LayoutChanged();
}

void TIACheckControl::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  // A handler (this control's, or a group member's while the group is unchecked) may
  // free this control: nothing of it is touched once it is gone.
  const QPointer<TIACheckControl> self(this);
  if (FChecked && FControlType == iacctSelect) UncheckGroup();
  if (!self) return;
  // What waits (a focus move before this call) is heard first.
  if (OnChangeState && !FRaised.FireRaising(OnChangeState, this, FChecked)) return;
  UpdateRegion();
  update();
}

void TIACheckControl::UncheckGroup() {
  QWidget* parent = parentWidget();
  if (!parent || FGroupIndex == 0) return;
  // The group is found among the parent's children each time rather than kept, so a
  // member that goes away leaves nothing behind; a handler that deletes a member while
  // the others are unchecked is survived through the guarded pointers.
  std::vector<QPointer<TIACheckControl>> members;
  for (QObject* child : parent->children()) {
    auto* other = dynamic_cast<TIACheckControl*>(child);
    if (other && other != this && other->FControlType == iacctSelect && other->FGroupIndex == FGroupIndex)
      members.emplace_back(other);
  }
  for (const QPointer<TIACheckControl>& other : members)
    if (other) other->SetChecked(false);
}

void TIACheckControl::SetCheckFieldColor1(TColor Value) {
  if (Value == FCheckFieldColor1) return;
  FCheckFieldColor1 = Value;
  update();
}

void TIACheckControl::SetCheckFieldColor2(TColor Value) {
  if (Value == FCheckFieldColor2) return;
  FCheckFieldColor2 = Value;
  update();
}

void TIACheckControl::SetStyle(VZelCheckControlStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  LayoutChanged();
}

void TIACheckControl::SetTextAlign(VZelCheckControlTextHAlign Value) {
  if (Value == FTextAlign) return;
  FTextAlign = Value;
  LayoutChanged();
}

void TIACheckControl::SetTextFieldHorizontalAlign(VZelCheckControlTextHAlign Value) {
  if (Value == FFieldHAlign) return;
  FFieldHAlign = Value;
  UpdateTextLines();  // the wrap width depends on the side of the field
}

void TIACheckControl::SetTextFieldVerticalAlign(VZelCheckControlTextVAlign Value) {
  if (Value == FFieldVAlign) return;
  FFieldVAlign = Value;
  LayoutChanged();
}

void TIACheckControl::SetImageList(TImageList* Value) {
  if (Value == FImageList) return;
  FImageList = Value;
  if (FStyle == iaccsBitmap) UpdateTextLines();
  else update();
}

void TIACheckControl::SetGapTextToImage(std::uint8_t Value) {
  if (Value == FGapTextToImage) return;
  FGapTextToImage = Value;
  UpdateTextLines();
}

void TIACheckControl::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  LayoutChanged();
}

void TIACheckControl::SetShowFocus(bool Value) {
  if (Value == FShowFocus) return;
  FShowFocus = Value;
  update();
}

void TIACheckControl::SetText3DStyle(VZelCheckControlText3DStyle Value) {
  if (Value == FText3DStyle) return;
  FText3DStyle = Value;
  update();
}

void TIACheckControl::SetCheckMarkSize(int Value) {
  if (Value == FCheckMarkSize) return;
  FCheckMarkSize = Value;
  UpdateTextLines();
}

void TIACheckControl::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  UpdateTextLines();
}

void TIACheckControl::SetText(const std::string& Value) {
  const std::string text = WithoutTrailingLineBreaks(Value);
  if (text == FText) return;
  FText = text;
  UpdateTextLines();
}

void TIACheckControl::SetColor(TColor Value) {
  if (FInherited.SetColor(Value)) update();
}

void TIACheckControl::SetParentColor(bool Value) {
  if (FInherited.SetParentColor(Value)) update();
}

void TIACheckControl::SetFont(const QFont& Value) {
  // The change event lays the control out.
  FRaised.Call([&] { FInherited.SetFont(Value); });
}

void TIACheckControl::SetFontColor(TColor Value) {
  // Qt's setFont runs when the font becomes the control's own.
  if (FRaised.Call([&] { FInherited.SetFontColor(Value); })) update();
}

void TIACheckControl::SetParentFont(bool Value) {
  bool changed = false;
  if (!FRaised.Call([&] { changed = FInherited.SetParentFont(Value); })) return;
  if (changed) update();
}

int TIACheckControl::WrapWidth() const {
  if (FFieldHAlign == iaccthaCenter) return width();
  return CheckedSub(CheckedSub(width(), static_cast<int>(FGapTextToImage)), CheckFieldSize().width());
}

void TIACheckControl::UpdateTextLines() {
  if (!FLoading && !FAutoSize) {
    const int wrapWidth = WrapWidth();  // may raise: before the lines are touched
    FFillingLines = true;
    FLinesNeedWrap = false;
    const QFontMetrics metrics(font());
    WrapTextToWidth(FText, FTextLines,
                    [&metrics](const std::string& s) { return metrics.horizontalAdvance(ui::ToQ(s)); },
                    wrapWidth);
  } else {
    FFillingLines = true;
    FLinesNeedWrap = true;
    FTextLines.SetText(FText);
  }
  FFillingLines = false;
  LayoutChanged();
}

void TIACheckControl::TextLinesChanged() {
  // The control's own filling (wrapping Text or taking it line by line) is no news: the
  // lines were made from Text, and Text stays as it was given.
  if (FFillingLines) return;
  FLinesFromUser = true;
  FFillingLines = true;
  while (FTextLines.Count() > 0 && FTextLines[FTextLines.Count() - 1].empty()) FTextLines.Delete(FTextLines.Count() - 1);
  FFillingLines = false;
  FText = WithoutTrailingLineBreaks(FTextLines.Text());
  LayoutChanged();
}

void TIACheckControl::LayoutChanged() {
  if (FAutoSize && !FLoading && !FSizing) {
    QSize proposed;
    if (CanAutoSize(proposed) && !FRaised.Call([&] {
          FSizing = true;
          resize(proposed);
          FSizing = false;
        }))
      return;  // freed by its OnResize
  }
  UpdateRegion();
  update();
}

bool TIACheckControl::CanAutoSize(QSize& Proposed) const {
  Proposed = ContentSize();
  return Proposed != size();
}

QSize TIACheckControl::CheckFieldSize() const {
  if (FStyle == iaccsBitmap) {
    if (FImageList) return QSize(FImageList->Width(), FImageList->Height());
    return QSize(20, 20);
  }
  return QSize(FCheckMarkSize, FCheckMarkSize);
}

QSize TIACheckControl::TextBlockSize() const {
  if (FTextLines.Count() == 0) return QSize(0, 0);
  const QFontMetrics metrics(font());
  int w = 0, h = 0;
  for (int i = 0; i < FTextLines.Count(); ++i) {
    w = std::max(w, metrics.horizontalAdvance(ui::ToQ(FTextLines[i])));
    h = CheckedAdd(h, metrics.height());
  }
  return QSize(CheckedAdd(w, 1), CheckedAdd(h, 1));
}

QSize TIACheckControl::RotatedBlockSize(QSize Block) const {
  const TAngle a(FTextAngle);
  const double c = std::abs(a.c), s = std::abs(a.s);
  return QSize(RoundHalfEven(c * Block.width() + s * Block.height()),
               RoundHalfEven(s * Block.width() + c * Block.height()));
}

QSize TIACheckControl::ContentSize() const {
  const QSize field = CheckFieldSize();
  const QSize text = RotatedBlockSize(TextBlockSize());
  const int g = FGapTextToImage;
  int w, h;
  if (FFieldHAlign != iaccthaCenter) {
    w = CheckedAdd(CheckedAdd(g, field.width()), text.width());
    h = std::max(field.height(), text.height());
  } else {
    // Field above or below the text; centred over each other when both are centred.
    w = std::max(field.width(), text.width());
    h = FFieldVAlign == iacctvaCenter ? std::max(field.height(), text.height())
                                      : CheckedAdd(CheckedAdd(g, field.height()), text.height());
  }
  if (ThreeDStyle()) {
    w = CheckedAdd(w, 1);
    h = CheckedAdd(h, 2);
  }
  return QSize(w, h);
}

QPoint TIACheckControl::CheckFieldOrigin() const {
  const QSize field = CheckFieldSize();
  const QSize text = RotatedBlockSize(TextBlockSize());
  const int fw = field.width(), fh = field.height(), g = FGapTextToImage;
  const int rw = !FAutoSize && FFieldVAlign != iacctvaCenter ? width() : text.width();
  const int rh = text.height();
  int x = 0, y = 0;
  switch (FFieldHAlign) {
    case iaccthaLeft: x = 0; break;
    case iaccthaRight: x = CheckedSub(width(), fw); break;
    case iaccthaCenter:
      x = std::max(0, CheckedSub(FFieldVAlign == iacctvaCenter ? width() : rw, fw) / 2);
      break;
  }
  switch (FFieldVAlign) {
    case iacctvaTop: y = 0; break;
    case iacctvaBottom: y = FFieldHAlign == iaccthaCenter ? CheckedAdd(g, rh) : std::max(0, CheckedSub(rh, fh)); break;
    case iacctvaCenter: y = std::max(0, CheckedSub(rh, fh) / 2); break;
  }
  if (ThreeDStyle() && FFieldHAlign != iaccthaCenter) y = CheckedAdd(y, 2);
  return QPoint(x, y);
}

QPoint TIACheckControl::TextOrigin() const {
  const QSize field = CheckFieldSize();
  const QSize block = TextBlockSize();
  const int fw = field.width(), fh = field.height(), g = FGapTextToImage;
  const TAngle a(FTextAngle);
  const QPoint u = a.Turn(block.width(), 0), v = a.Turn(0, block.height());
  // How far the turned block reaches left of and above its starting corner, and right
  // of it: each side of the block counts on its own, so at oblique angles (where the
  // two sides point different ways) the whole caption stays inside the control and
  // none of it is cut off at the top or the left.
  const int left = std::max(0, -u.x()) + std::max(0, -v.x());
  const int right = std::max(0, u.x()) + std::max(0, v.x());
  const int above = std::max(0, -u.y()) + std::max(0, -v.y());
  int x = 0, y = 0;
  switch (FFieldHAlign) {
    case iaccthaLeft: x = CheckedAdd(CheckedAdd(g, fw), left); break;
    case iaccthaRight: x = CheckedSub(CheckedSub(CheckedSub(width(), fw), g), right); break;
    case iaccthaCenter: x = CheckedAdd(left, std::max(0, CheckedSub(CheckedSub(width(), left), right)) / 2); break;
  }
  if (FFieldHAlign == iaccthaCenter && FFieldVAlign == iacctvaTop)
    y = CheckedAdd(CheckedAdd(g, fh), above);
  else if (FFieldHAlign == iaccthaCenter && FFieldVAlign == iacctvaCenter)
    y = CheckedAdd(above, std::max(0, CheckedSub(fh, RotatedBlockSize(block).height()) / 2));
  else
    y = above;
  if (ThreeDStyle()) y = CheckedAdd(y, 1);
  return QPoint(x, y);
}

QPoint TIACheckControl::LineOffset(int Index) const {
  const QFontMetrics metrics(font());
  const int lineHeight = metrics.height();
  const int blockWidth = TextBlockSize().width();
  const int lineWidth = metrics.horizontalAdvance(ui::ToQ(FTextLines[Index]));
  int x = 0;
  switch (FTextAlign) {
    case iaccthaLeft: x = 0; break;
    case iaccthaRight: x = blockWidth - lineWidth; break;
    case iaccthaCenter: x = (blockWidth - lineWidth) / 2; break;
  }
  return TAngle(FTextAngle).Turn(x, os::CheckedMul(lineHeight, Index));
}

QRegion TIACheckControl::ContentRegion() const {
  QRegion region(QRect(CheckFieldOrigin(), CheckFieldSize()));
  if (FTextLines.Count() > 0) {
    const QSize block = TextBlockSize();
    const TAngle a(FTextAngle);
    QPoint p0 = TextOrigin();
    QPoint p1 = CheckedPlus(p0, a.Turn(block.width(), 0));
    QPoint p2 = CheckedPlus(p1, a.Turn(0, block.height()));
    QPoint p3 = CheckedPlus(p0, a.Turn(0, block.height()));
    if (ThreeDStyle()) {
      p0 = CheckedPlus(p0, QPoint(-1, -1));
      p1 = CheckedPlus(p1, QPoint(0, -1));
      p2 = CheckedPlus(p2, QPoint(0, 1));
      p3 = CheckedPlus(p3, QPoint(-1, 2));
    }
    region |= QRegion(QPolygon({p0, p1, p2, p3}), Qt::OddEvenFill);
  }
  return region;
}

void TIACheckControl::SetHint(const std::string& Value) {
  FHint = Value;
  setToolTip(ui::PlainToolTip(ui::ToQ(Value)));
}

bool TIACheckControl::GetTranslatedCaption(std::string& Text) const {
  Text = TrimCtl(FText);
  return true;
}

bool TIACheckControl::GetTranslatedHint(std::string& Text) const {
  Text = FHint;
  return true;
}

void TIACheckControl::UpdateRegion() {
  // A mask reaching past the control would uncover whatever lies there in the window.
  if (FTransparent)
    setMask(ContentRegion() & rect());
  else
    clearMask();
}

void TIACheckControl::EraseBackground(ui::TCanvas& Canvas) {
  if (FTransparent && themes::GetVisualStyleServices().ThemesActive()) {
    QWidget* parent = parentWidget();
    if (parent && parent->property("DoubleBuffered").toBool()) {
      // A double-buffered parent erases its own background under the control.
      themes::PerformEraseBackground(themes::VisualStyleManagerGlobal(), this, &Canvas);
    } else {
      const themes::ThemeElementDetails button = themes::TVisualStyleServices::ButtonElementDetails(2);
      themes::GetVisualStyleServices().PaintParentBackground(this, &Canvas, &button, true, nullptr);
    }
    return;
  }
  Canvas.Painter().fillRect(Canvas.Rect(), ui::ToQColor(Color()));
}

void TIACheckControl::Paint(ui::TCanvas& Canvas) {
  // Only a control hidden on purpose stays blank: a control not shown yet (or drawn
  // into an image without a window) paints.
  if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
  if (!FAutoSize && FLinesNeedWrap) UpdateTextLines();
  QPainter& p = Canvas.Painter();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  const TColor color = Color();
  const TColor light = BlendColor(color, ui::clWhite, 100, 30);
  const TColor dark = BlendColor(color, ui::clBlack, 100, 30);
  const bool enabled = isEnabled();
  const TColor fontColor = FontColor();
  const TColor textColor = enabled ? fontColor : BlendColor(fontColor, color, 100, 50);
  const QPoint origin = TextOrigin();
  const QFontMetrics metrics(font());
  p.setFont(font());
  for (int i = 0; i < FTextLines.Count(); ++i) {
    const QString line = ui::ToQ(FTextLines[i]);
    const QPoint at = CheckedPlus(origin, LineOffset(i));
    auto draw = [&](int dx, int dy, TColor color) {
      p.save();
      p.translate(at.x() + dx, at.y() + dy);
      p.rotate(-FTextAngle / 10.0);
      p.setPen(ui::ToQColor(color));
      p.drawText(0, metrics.ascent(), line);
      p.restore();
    };
    switch (FText3DStyle) {
      case iscct3dsSimple:
        if (enabled) {
          draw(0, 0, fontColor);
        } else if (!ThreeDStyle()) {
          draw(0, 0, textColor);
        } else {
          draw(1, 1, ui::clHighlightText);
          draw(0, 0, ui::clGrayText);
        }
        break;
      case iscct3dsUp:
        draw(1, 1, dark);
        draw(-1, -1, light);
        draw(0, 0, textColor);
        break;
      case iscct3dsDown:
        draw(1, 1, light);
        draw(-1, -1, dark);
        draw(0, 0, dark);
        draw(0, 0, textColor);
        break;
    }
  }
  p.restore();
  if (FShowFocus && hasFocus() && enabled) DrawFocusFrame(Canvas);
  PaintCheckField(Canvas);
}

void TIACheckControl::DrawFocusFrame(ui::TCanvas& Canvas) {
  if (FText.empty()) return;
  const QSize block = TextBlockSize();
  const int k = ThreeDStyle() ? -1 : 2;
  const TAngle a(FTextAngle);
  const QPoint t = TextOrigin();
  const QPoint corners[4] = {CheckedPlus(t, a.Turn(k, k)), CheckedPlus(t, a.Turn(block.width() - k, k)),
                             CheckedPlus(t, a.Turn(block.width() - k, block.height() - k)),
                             CheckedPlus(t, a.Turn(k, block.height() - k))};
  QPainter& p = Canvas.Painter();
  p.save();
  p.setPen(Qt::NoPen);
  const QColor pen = ui::ToQColor(ui::clBlack);
  for (int i = 0; i < 4; ++i)
    LineDDA(corners[i], corners[(i + 1) % 4], [&](int x, int y) {
      if ((x ^ y) & 1) p.fillRect(x, y, 1, 1, pen);
    });
  p.restore();
}

void TIACheckControl::paintEvent(QPaintEvent*) {
  // At the density the control is shown at.
  ui::TPaintCanvas paint(this);
  try {
    EraseBackground(*paint.Canvas());
    Paint(*paint.Canvas());
  } catch (const std::exception& e) {
    os::DebugNotice(std::string("TIACheckControl paint: ") + e.what());
  }
}

void TIACheckControl::resizeEvent(QResizeEvent* Event) {
  const TQtRaisedHandlers::TInsideQt inside(FRaised);
  QWidget::resizeEvent(Event);
  FRaised.Catch(
      [&] {
        if (!FSizing && Event->size().width() != Event->oldSize().width() && Event->oldSize().width() >= 0)
          UpdateTextLines();
        else
          UpdateRegion();
      },
      "TIACheckControl resize");
  if (OnResize)
    FRaised.Raise(rsResize, OnResize, "TIACheckControl resize", this);
}

void TIACheckControl::changeEvent(QEvent* Event) {
  // A new font or state resizes an auto-sized control inside Qt's setFont or setEnabled.
  const TQtRaisedHandlers::TInsideQt inside(FRaised);
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::EnabledChange || Event->type() == QEvent::FontChange) {
    FRaised.Catch(
        [&] {
          if (Event->type() == QEvent::FontChange) UpdateTextLines();
          else LayoutChanged();
        },
        "TIACheckControl change");
  } else if (Event->type() == QEvent::PaletteChange && (ParentColor() || ParentFont())) {
    update();  // the parent's colour or its font's changed
  }
}

bool TIACheckControl::event(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::ToolTip:
      if (ShowHint()) break;
      Event->ignore();
      return true;
    case QEvent::ParentChange:
      if (ParentColor() || ParentFont()) update();
      break;
    case QEvent::ContextMenu:
      return FRaised.ContextMenu(Event, [this, Event] { return QWidget::event(Event); });
    default: break;
  }
  return QWidget::event(Event);
}

void TIACheckControl::focusInEvent(QFocusEvent* Event) {
  const TQtRaisedHandlers::TInsideQt inside(FRaised);
  QWidget::focusInEvent(Event);
  if (OnEnter) FRaised.Raise(rsEnter, OnEnter, "TIACheckControl enter", this);
  update();
}

void TIACheckControl::focusOutEvent(QFocusEvent* Event) {
  const TQtRaisedHandlers::TInsideQt inside(FRaised);
  FSpacePressed = false;
  QWidget::focusOutEvent(Event);
  if (OnExit) FRaised.Raise(rsExit, OnExit, "TIACheckControl exit", this);
  update();
}



void TIACheckControl::Activate() {
  switch (FControlType) {
    case iacctCheck: SetChecked(!FChecked); break;
    case iacctSelect: SetChecked(true); break;
    case iacctReadOnly: break;
  }
}

void TIACheckControl::keyPressEvent(QKeyEvent* Event) {
  if (!FRaised.RunWaiting()) return;
  const QPointer<TIACheckControl> self(this);
  const std::uint16_t code = KeyCodeOf(Event);
  std::uint16_t key = code;
  if (OnKeyDown) {
    const TShiftState shift = ShiftStateOf(Event);
    if (!FRaised.Fire(OnKeyDown, "TIACheckControl key down", this, key, shift)) return;
  }
  if (key == 32 && Event->key() == Qt::Key_Space && isEnabled()) {
    FSpacePressed = true;
    update();
    Event->accept();
  } else if (key == 0 && code != 0) {
    Event->accept();  // the handler took it
  } else {
    QWidget::keyPressEvent(Event);
  }
  char typed = KeyCharOf(Event);
  if (typed && OnKeyPress) FRaised.Fire(OnKeyPress, "TIACheckControl key press", this, typed);
}

void TIACheckControl::keyReleaseEvent(QKeyEvent* Event) {
  if (!FRaised.RunWaiting()) return;
  std::uint16_t key = KeyCodeOf(Event);
  if (OnKeyUp) {
    const TShiftState shift = ShiftStateOf(Event);
    if (!FRaised.Fire(OnKeyUp, "TIACheckControl key up", this, key, shift)) return;
  }
  if (key == 32 && Event->key() == Qt::Key_Space && isEnabled()) {
    Event->accept();
    // A held key repeats as release and press pairs: only letting go activates.
    if (Event->isAutoRepeat()) return;
    FSpacePressed = false;
    // The handlers run from the event loop: what they throw stops here.
    os::RunGuarded(
        [this] {
          const QPointer<TIACheckControl> self(this);
          const bool was = FChecked;
          Activate();
          if (!self) return;  // freed by its change handler
          if (FChecked != was) {
            if (OnClick) FRaised.FireRaising(OnClick, this);
          } else {
            update();
          }
        },
        "TIACheckControl key");
    return;
  }
  QWidget::keyReleaseEvent(Event);
}

void TIACheckControl::mousePressEvent(QMouseEvent* Event) {
  if (!FireMouseEvent(FRaised, OnMouseDown, this, Event)) return;
  if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
  PressLeft();
}

void TIACheckControl::PressLeft() {
  // OnEnter runs once Qt's setFocus has returned.
  if (!FRaised.Call([this] { setFocus(Qt::MouseFocusReason); })) return;
  FMouseInside = true;
  FCaptured = true;
  update();
}

void TIACheckControl::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second click of a double click is a press like the first: its release
  // activates, so a double click acts exactly twice whether or not the platform
  // delivers a plain press before the double-click event.
  if (!FireMouseEvent(FRaised, OnMouseDown, this, Event, true)) return;
  if (Event->button() != Qt::LeftButton) {
    // Qt's own handling would take it for one more press: the other buttons' double
    // click is their second press and no more, passed on as their presses are.
    Event->ignore();
    return;
  }
  const QPointer<TIACheckControl> self(this);
  PressLeft();
  if (self && OnDblClick) FRaised.Fire(OnDblClick, "TIACheckControl double click", this);
}

void TIACheckControl::mouseMoveEvent(QMouseEvent* Event) {
  if (!FRaised.RunWaiting()) return;
  const QPoint at = Event->position().toPoint();
  if (OnMouseMove) {
    const TShiftState shift = ShiftState(Event->modifiers(), Event->buttons());
    if (!FRaised.Fire(OnMouseMove, "TIACheckControl mouse move", this, shift, at.x(), at.y())) return;
  }
  const bool inside = at.x() >= 0 && at.x() <= width() && at.y() >= 0 && at.y() <= height();
  if (inside != FMouseInside) {
    FMouseInside = inside;
    update();
  }
  QWidget::mouseMoveEvent(Event);
}

void TIACheckControl::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) {
    if (FireMouseEvent(FRaised, OnMouseUp, this, Event)) QWidget::mouseReleaseEvent(Event);
    return;
  }
  if (!FRaised.RunWaiting()) return;
  const bool wasCaptured = FCaptured;
  if (FCaptured) {
    FCaptured = false;
    update();
  }
  const bool activate = isEnabled() && FMouseInside;
  FMouseInside = false;
  const bool click = wasCaptured && rect().contains(Event->position().toPoint());
  QPointer<TIACheckControl> self(this);
  os::RunGuarded(
      [&] {
        if (activate) Activate();
        if (self && click && OnClick) FRaised.FireRaising(OnClick, this);
      },
      "TIACheckControl mouse");
  if (self) FireMouseEvent(FRaised, OnMouseUp, this, Event);
}

void TIACheckControl::leaveEvent(QEvent* Event) {
  QWidget::leaveEvent(Event);
  if (FMouseInside) {
    FMouseInside = false;
    update();
  }
}

void TIACheckControl::Assign(const TIACheckControl& Source) {
  if (&Source == this) return;
  // Setting the state runs change handlers (this control's and its group's), and a
  // change of size runs OnResize: any of them may free this control, or the source.
  const QPointer<TIACheckControl> self(this);
  const QPointer<const TIACheckControl> source(&Source);
  const std::function<void(const TIACheckControl&)> steps[] = {
      [this](const TIACheckControl& S) { FRaised.Call([&] { resize(S.size()); }); },
      [this](const TIACheckControl& S) {
        if (S.ParentColor()) SetParentColor(true);
        else SetColor(S.Color());
      },
      [this](const TIACheckControl& S) { SetAutoSize(S.FAutoSize); },
      [this](const TIACheckControl& S) {
        if (S.ParentFont()) SetParentFont(true);
        else SetFont(S.Font());
      },
      [this](const TIACheckControl& S) {
        if (!S.ParentFont()) SetFontColor(S.FontColor());
      },
      [this](const TIACheckControl& S) { SetText(S.FText); },
      [this](const TIACheckControl& S) { SetTextLines(&S.FTextLines); },
      [this](const TIACheckControl& S) { SetControlType(S.FControlType); },
      [this](const TIACheckControl& S) { SetGroupIndex(S.FGroupIndex); },
      [this](const TIACheckControl& S) { SetChecked(S.FChecked); },
      [this](const TIACheckControl& S) { SetCheckFieldColor1(S.FCheckFieldColor1); },
      [this](const TIACheckControl& S) { SetCheckFieldColor2(S.FCheckFieldColor2); },
      [this](const TIACheckControl& S) { SetStyle(S.FStyle); },
      [this](const TIACheckControl& S) { SetTextAlign(S.FTextAlign); },
      [this](const TIACheckControl& S) { SetTextFieldHorizontalAlign(S.FFieldHAlign); },
      [this](const TIACheckControl& S) { SetTextFieldVerticalAlign(S.FFieldVAlign); },
      [this](const TIACheckControl& S) { SetImageList(S.FImageList); },
      [this](const TIACheckControl& S) { SetGapTextToImage(S.FGapTextToImage); },
      [this](const TIACheckControl& S) { SetTransparent(S.FTransparent); },
      [this](const TIACheckControl& S) { setFocusPolicy(S.focusPolicy()); },
      [this](const TIACheckControl& S) { SetShowFocus(S.FShowFocus); },
      [this](const TIACheckControl& S) { SetText3DStyle(S.FText3DStyle); },
      [this](const TIACheckControl& S) { SetCheckMarkSize(S.FCheckMarkSize); },
  };
  for (const auto& step : steps) {
    step(Source);
    if (!self || !source) return;
  }
}

}  // namespace components
