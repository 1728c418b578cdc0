// Helpers for forms and combo boxes: the desktop's work area, keeping a form on the
// screen, finding a control by its window handle or the form a control sits on, and
// selecting a combo entry by its text.
//
// The placement rules work on rectangles (the *Rect functions) so they are tested
// without a screen; the QWidget forms apply them to a window's frame.
#pragma once
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include "ui/canvas.h"

class QComboBox;

namespace ui {

// The work area from the system's available area and the first monitor's bounds (the
// first cut to the second). With LimitHalf a screen wider than 16:9 keeps its left
// half, one narrower than 8:9 its top half (a form sized for one screen of a spanned
// desktop).
QRect WorkAreaRect(const QRect& Available, const QRect& FirstMonitor, bool LimitHalf);
// The same for the primary screen; an empty rectangle without a screen.
void GetWorkArea(QRect& Rect, bool LimitHalf = false);

// Rect shrunk to the work area where it is larger, then moved inside it.
QRect FitRectToWorkArea(const QRect& Rect, const QRect& WorkArea);
void FitFormToWorkArea(QWidget* Form, bool LimitHalf = false);

// Rect moved so that its caption (CaptionHeight pixels at the top) and its edges stay
// at least 10 pixels inside the work area: the caption never above the area's top.
QRect KeepRectVisible(const QRect& Rect, const QRect& WorkArea, int CaptionHeight);
void KeepFormVisible(QWidget* Form);

// Depth-first search of Control's children for the one whose native window handle is
// Handle (no native window is created on the way); none: nullptr.
QWidget* FindControlByHandle(QWidget* Control, WId Handle);
// The form Control sits on: its parents followed up to the first window; Control
// itself when it is one, nullptr for nullptr.
QWidget* GetParentCustomForm(QWidget* Control);

// Selects the entry equal to Text: an exact match first, then one that differs only in
// case, each searched from the last entry. None: no entry selected and, unless the combo
// is a pure list (not editable), Text typed into it. False only when a pure list has no
// such entry.
bool ComboSelectText(QComboBox* Combo, const QString& Text);

// The control style "captures the mouse": a control that has it keeps the mouse while
// a button is held on it (Qt's implicit grab, every widget's default). One without it
// lets go as soon as the mouse leaves it while the button is held: it is told the
// button went up there, and the real release, wherever it happens, is not its own.
bool CapturesMouse(const QWidget* Control);
void SetCapturesMouse(QWidget* Control, bool Value);

// Asks a widget for its picture on Canvas (in the widget's coordinates) the way its
// window procedures are asked, WM_PRINTCLIENT: sent as a Qt event, which the forms
// layer hands to the widget's procedures while it carries one of its own (see
// window_proc.h), so the visual-styles library, which has no part of the forms layer in
// it, reaches them too. Answered: a procedure painted the picture.
class TPrintClientEvent : public QEvent {
 public:
  static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 0x318);
  explicit TPrintClientEvent(TCanvas* Canvas) : QEvent(EventType), Canvas(Canvas) {}
  TCanvas* Canvas;
  bool Answered = false;
};

// What Widget paints of itself in Area (its own coordinates): its background and its
// own painting, none of its children, drawn with Painter so that Area's top-left corner
// lands on Target, at the pixel density Painter draws at (nothing is enlarged on a
// scaled screen). A widget whose procedure answers WM_PRINTCLIENT gives that picture,
// any other what Qt renders. A widget asked while it is painting itself (it erases
// under its own painting) gives its background brush alone, so nothing paints itself
// recursively. Header-only: the visual-styles library draws parent backgrounds with it
// too.
inline void PaintWidgetOnly(QWidget* Widget, QPainter& Painter, const QRect& Area, QPoint Target) {
  const QRect area = Area & Widget->rect();
  if (area.isEmpty()) return;
  static thread_local int depth = 0;
  const QRect target(Target + (area.topLeft() - Area.topLeft()), area.size());
  if (Widget->testAttribute(Qt::WA_WState_InPaintEvent) || depth > 4) {
    Painter.fillRect(target, Widget->palette().brush(Widget->backgroundRole()));
    return;
  }
  const qreal dpr = PaintDensity(Painter);
  QImage image(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  ++depth;
  bool answered = false;
  {
    TCanvas canvas(image);
    canvas.Painter().translate(-area.topLeft());
    canvas.Painter().setClipRect(area);
    TPrintClientEvent ask(&canvas);
    QCoreApplication::sendEvent(Widget, &ask);
    answered = ask.Answered;
  }
  if (!answered) Widget->render(&image, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
  --depth;
  Painter.drawImage(QRectF(target), image);
}

}  // namespace ui
