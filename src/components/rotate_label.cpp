#include "components/rotate_label.h"

#include <QApplication>
#include <QDrag>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QShortcutEvent>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/os/event_loop.h"
#include "ui/ui_component.h"
#include "ui/window_proc.h"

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

// The drag a label of this program runs: its mime data carries the drag's number, by
// which a label under it learns its source. One drag runs at a time.
const QString kDragFormat = QStringLiteral("application/x-zel-label-drag");
struct TLabelDrag {
  quint64 Number = 0;
  QPointer<QObject> Source;
  // The label that took the drop, and where.
  QPointer<QObject> Target;
  QPoint At;
};
TLabelDrag& CurrentDrag() {
  static TLabelDrag drag;
  return drag;
}

TRotateLabel::TDragRunner& DragRunner() {
  static TRotateLabel::TDragRunner runner;
  return runner;
}

// The source of a drag over a label: the object the drag of a label named, or the
// widget a Qt drag of this program started from; nullptr for a drag from elsewhere.
QObject* DragSourceOf(const QDropEvent* Event) {
  const QMimeData* data = Event->mimeData();
  if (data && data->hasFormat(kDragFormat)) {
    const quint64 number = data->data(kDragFormat).toULongLong();
    return number == CurrentDrag().Number ? CurrentDrag().Source.data() : nullptr;
  }
  return Event->source();
}

// What Qt's enter and leave dispatch raises, waiting for it to end.
enum TRaised { rsMouseEnter = 1, rsMouseLeave };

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

TRotateLabel::TRotateLabel(QWidget* Parent) : QWidget(Parent), FInherited(this, ui::clBtnFace), FRaised(this) {
  setMouseTracking(true);  // OnMouseMove without a button held
  setAcceptDrops(true);
  QFont arial = font();
  arial.setFamily(QStringLiteral("Arial"));
  arial.setResolveMask(QFont::AllPropertiesResolved);
  setFont(arial);  // a font of its own: ParentFont off
  AdjustBounds();
}

TRotateLabel::~TRotateLabel() {
  ReleaseMenus(this);
  if (FShortcutId) releaseShortcut(FShortcutId);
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
  if (FInherited.SetColor(Value)) update();
}

void TRotateLabel::SetParentColor(bool Value) {
  if (FInherited.SetParentColor(Value)) update();
}

void TRotateLabel::SetFont(const QFont& Value) {
  FInherited.SetFont(Value);  // the change event resizes and repaints
}

void TRotateLabel::SetFontColor(TColor Value) {
  FInherited.SetFontColor(Value);
  update();
}

void TRotateLabel::SetParentFont(bool Value) {
  if (FInherited.SetParentFont(Value)) update();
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
  return QFontMetrics(font()).size(QtTextFlags(Flags & ~DT_WORDBREAK), ui::ToQ(Text));
}

void TRotateLabel::Paint(ui::TCanvas& Canvas) {
  QRect r = rect();
  if (!FTransparent) Canvas.Painter().fillRect(r, ui::ToQColor(Color()));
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
  DrawTurned(painter, Rect, text, Flags, isEnabled() ? FontColor() : ui::clGrayText);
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
  Painter.setFont(font());
  Painter.setPen(ui::ToQColor(Color));
  Painter.setBrush(Qt::NoBrush);
  Painter.translate(at);
  Painter.rotate(-FEscapement);
  Painter.drawText(QRect(QPoint(0, 0), extent), QtTextFlags(Flags), ui::ToQ(Text));
  Painter.restore();
}

void TRotateLabel::paintEvent(QPaintEvent*) {
  // At the density the label is shown at.
  ui::TPaintCanvas paint(this);
  Paint(*paint.Canvas());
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
  if (Event->type() == QEvent::ToolTip && !ShowHint()) {
    Event->ignore();
    return true;
  }
  if (Event->type() == QEvent::ParentChange) update();
  if (Event->type() == QEvent::ContextMenu)
    return FRaised.ContextMenu(Event, [this, Event] { return QWidget::event(Event); });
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
  switch (Event->type()) {
    case QEvent::EnabledChange:
    case QEvent::PaletteChange: update(); break;
    case QEvent::FontChange:
      AdjustBounds();
      update();
      break;
    default: break;
  }
  QWidget::changeEvent(Event);
}


void TRotateLabel::mousePressEvent(QMouseEvent* Event) {
  // What waits runs first; a right press is followed by Qt's context menu event, so its
  // handler waits in turn.
  if (Event->button() != Qt::RightButton && !FRaised.RunWaiting()) return;
  // An automatic drag takes the left button for itself: no press, no click.
  if (Event->button() == Qt::LeftButton && FDragMode == dmAutomatic) {
    FDragFrom = Event->position().toPoint();
    BeginDrag(false);
    return;
  }
  if (Event->button() == Qt::LeftButton) {
    FClicked = true;
    FDragFrom = Event->position().toPoint();
  }
  FireMouseEvent(FRaised, OnMouseDown, this, Event);
}

void TRotateLabel::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && FDragMode == dmAutomatic) return mousePressEvent(Event);
  if (!FRaised.RunWaiting()) return;
  if (Event->button() == Qt::LeftButton && OnDblClick &&
      !FRaised.Fire(OnDblClick, "TRotateLabel double click", this))
    return;
  FClicked = false;  // the second release of a double click is no click
  FireMouseEvent(FRaised, OnMouseDown, this, Event, true);
}

void TRotateLabel::mouseMoveEvent(QMouseEvent* Event) {
  if (!FRaised.RunWaiting()) return;  // the mouse entering, first
  const QPoint at = Event->position().toPoint();
  if (FDragPending && (Event->buttons() & Qt::LeftButton)) {
    const int threshold = FDragThreshold >= 0 ? FDragThreshold : QApplication::startDragDistance();
    if ((at - FDragFrom).manhattanLength() >= threshold) {
      FDragPending = false;
      RunDrag();
      return;
    }
  }
  if (OnMouseMove) {
    const TShiftState shift = ShiftState(Event->modifiers(), Event->buttons());
    FRaised.Fire(OnMouseMove, "TRotateLabel mouse move", this, shift, at.x(), at.y());
  }
}

void TRotateLabel::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) {
    if (!FRaised.RunWaiting()) return;
    FDragPending = false;
    const bool click = FClicked && rect().contains(Event->position().toPoint());
    FClicked = false;
    if (click && OnClick && !FRaised.Fire(OnClick, "TRotateLabel click", this)) return;
  }
  FireMouseEvent(FRaised, OnMouseUp, this, Event);
}

// Qt hands the enter and leave events to a row of widgets, reading each after its event:
// the handlers wait until it is done.
void TRotateLabel::enterEvent(QEnterEvent* Event) {
  const TQtRaisedHandlers::TInsideQt inside(FRaised);
  QWidget::enterEvent(Event);
  if (OnMouseEnter)
    FRaised.Raise(rsMouseEnter, OnMouseEnter, "TRotateLabel mouse enter", this);
}

void TRotateLabel::leaveEvent(QEvent* Event) {
  const TQtRaisedHandlers::TInsideQt inside(FRaised);
  QWidget::leaveEvent(Event);
  if (OnMouseLeave)
    FRaised.Raise(rsMouseLeave, OnMouseLeave, "TRotateLabel mouse leave", this);
}

// --- drag and drop

void TRotateLabel::SetDragRunner(TDragRunner Runner) { DragRunner() = std::move(Runner); }

void TRotateLabel::BeginDrag(bool Immediate, int Threshold) {
  if (FDragging) return;
  FDragThreshold = Threshold;
  if (Immediate) {
    FDragPending = false;
    RunDrag();
  } else {
    FDragPending = true;
  }
}

void TRotateLabel::RunDrag() {
  if (FDragging || CurrentDrag().Source) return;  // one drag at a time
  const QPointer<TRotateLabel> self(this);
  QObject* dragObject = this;
  if (OnStartDrag) {
    if (!FRaised.Fire(OnStartDrag, "TRotateLabel start drag", this, dragObject)) return;
    if (!dragObject) dragObject = this;
  }
  static quint64 numbers = 0;
  TLabelDrag& current = CurrentDrag();
  current = TLabelDrag{++numbers, dragObject, nullptr, QPoint()};
  FDragging = true;
  Qt::DropAction action = Qt::IgnoreAction;
  QPointer<QObject> target;
  {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(kDragFormat, QByteArray::number(current.Number));
    drag->setMimeData(data);
    const QPixmap cursor = FDragCursor.pixmap();
    if (!cursor.isNull()) drag->setDragCursor(cursor, Qt::MoveAction);
    const QPointer<QDrag> guard(drag);
    {
      // The drag's loop is no place for what waits: the label is on the stack below it.
      const TQtRaisedHandlers::THandlerRun loop;
      os::RunGuarded([&] { action = DragRunner() ? DragRunner()(*drag) : drag->exec(Qt::MoveAction); },
                     "TRotateLabel drag");
    }
    if (guard) {
      target = drag->target();
      drag->deleteLater();
    }
  }
  const TLabelDrag ended = std::exchange(CurrentDrag(), TLabelDrag{});
  if (!self) return;
  FDragging = false;
  // The target: the label that took the drop, or what Qt says took it.
  QObject* to = nullptr;
  QPoint at;
  if (ended.Target) {
    to = ended.Target;
    at = ended.At;
  } else if (action != Qt::IgnoreAction && target) {
    to = target;
    if (auto* widget = qobject_cast<QWidget*>(to)) at = widget->mapFromGlobal(QCursor::pos());
  }
  if (OnEndDrag) FRaised.Fire(OnEndDrag, "TRotateLabel end drag", this, to, at.x(), at.y());
}

namespace {
// Qt passes a drag event that was not taken on to the parent, through the widget it went
// to: after a handler freed the label, the event is taken here, for nothing.
void TakeFromFreed(QDropEvent* Event) {
  Event->setDropAction(Qt::IgnoreAction);
  Event->accept();
}
}  // namespace

bool TRotateLabel::AskDragOver(QObject* Source, QPoint At, TDragState State) {
  FDragAt = At;
  if (!Source || !OnDragOver) return false;
  bool accept = true;
  FRaised.Fire(OnDragOver, "TRotateLabel drag over", this, Source, At.x(), At.y(), State, accept);
  return accept;
}

void TRotateLabel::dragEnterEvent(QDragEnterEvent* Event) {
  QObject* source = DragSourceOf(Event);
  FDragSource = source;
  const QPointer<TRotateLabel> self(this);
  const bool accepted = AskDragOver(source, Event->position().toPoint(), dsDragEnter);
  if (!self) return TakeFromFreed(Event);
  FDropAccepted = accepted;
  // Taken whenever a handler may be asked again: moves follow only an accepted enter.
  if (source && OnDragOver) {
    Event->setDropAction(FDropAccepted ? Qt::MoveAction : Qt::IgnoreAction);
    Event->accept();
  } else {
    Event->ignore();
  }
}

void TRotateLabel::dragMoveEvent(QDragMoveEvent* Event) {
  const QPointer<TRotateLabel> self(this);
  const bool accepted = AskDragOver(DragSourceOf(Event), Event->position().toPoint(), dsDragMove);
  if (!self) return TakeFromFreed(Event);
  FDropAccepted = accepted;
  Event->setDropAction(FDropAccepted ? Qt::MoveAction : Qt::IgnoreAction);
  Event->setAccepted(FDropAccepted);
}

void TRotateLabel::dragLeaveEvent(QDragLeaveEvent* Event) {
  // Left where it was last.
  QObject* source = FDragSource.data();
  FDragSource = nullptr;
  const QPointer<TRotateLabel> self(this);
  AskDragOver(source, FDragAt, dsDragLeave);
  if (!self) return;
  FDropAccepted = false;
  Event->accept();
}

void TRotateLabel::dropEvent(QDropEvent* Event) {
  QObject* source = DragSourceOf(Event);
  if (!source || !FDropAccepted) {
    Event->ignore();
    return;
  }
  FDropAccepted = false;
  FDragSource = nullptr;
  const QPoint at = Event->position().toPoint();
  if (CurrentDrag().Source == source) {
    CurrentDrag().Target = this;
    CurrentDrag().At = at;
  }
  Event->setDropAction(Qt::MoveAction);
  Event->accept();
  if (OnDragDrop) FRaised.Fire(OnDragDrop, "TRotateLabel drag drop", this, source, at.x(), at.y());
}

}  // namespace components
