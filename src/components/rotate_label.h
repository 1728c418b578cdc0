// A label whose caption is drawn turned by any whole-degree angle, optionally raised or
// recessed. It paints into an image first (the canvas, at the density it is shown at)
// and then onto the screen.
//
// Like the labels of the class library it takes its font and colour from its parent
// while ParentFont and ParentColor hold, shows its hint when ShowHint (or, with
// ParentShowHint, its parent's) says so, fires the mouse events, and takes part in drag
// and drop, carried by Qt's: a drag it starts (at once, or with DragMode automatic once
// the left button has moved the drag distance) is a QDrag whose source the targets
// learn; over a label a drag asks OnDragOver, and a drop fires OnDragDrop. A drag from
// another program has no source here and is never accepted. A handler may free the
// label: nothing of it is touched afterwards, and OnMouseEnter, OnMouseLeave and the
// right button's OnMouseDown and OnMouseUp run once Qt's dispatch of their event is over;
// the label's context menu comes after them.
//
// Text is 8-bit in the active language's code page, like every text of the program.
#pragma once
#include <QCursor>
#include <QFont>
#include <QKeySequence>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <string>

#include "components/control_events.h"
#include "ui/canvas.h"
#include "ui/colors.h"
#include "ui/message_controls.h"

class QDrag;
#include "ui/ui_component.h"

namespace components {

enum TTextStyle { tsNone, tsRaised, tsRecessed };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// Text flags of the label's drawing, as the class library passes them.
inline constexpr unsigned DT_LEFT = 0x0;
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_WORDBREAK = 0x10;
inline constexpr unsigned DT_EXPANDTABS = 0x40;
inline constexpr unsigned DT_CALCRECT = 0x400;
inline constexpr unsigned DT_NOPREFIX = 0x800;

// An escapement brought into 0..360: negative values and values above 360 come out in
// 1..360, 0 to 360 stay as they are.
int NormalizeEscapement(int Value);

// Where text of unrotated size W x H, turned by Angle degrees (0..360, counter-clockwise),
// starts relative to the top-left corner of its rectangle, and the size of the box it
// covers. LayoutTop moves the start of angles up to 90 one pixel down.
struct TRotatedPlacement {
  QPoint Start;
  QSize Bounds;
};
TRotatedPlacement PlaceRotatedText(int Angle, int W, int H, bool LayoutTop);

enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

class TRotateLabel;
using TLabelNotifyEvent = TNotifyEventOf<TRotateLabel>;
// DragObject: what the targets are told the source is (the label itself unless the
// handler names another object).
using TStartDragEvent = std::function<void(TRotateLabel* Sender, QObject*& DragObject)>;
// Accept starts true; a drop is taken only where the last answer accepted it.
using TDragOverEvent =
    std::function<void(TRotateLabel* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TRotateLabel* Sender, QObject* Source, int X, int Y)>;
// Target: what took the drop (nullptr when nothing did); X, Y: the drop point on it.
using TEndDragEvent = std::function<void(TRotateLabel* Sender, QObject* Target, int X, int Y)>;

class TRotateLabel : public QWidget,
                     public ui::TTranslatable,
                     public TParentProperties,
                     public ui::TGraphicLabel {
 public:
  explicit TRotateLabel(QWidget* Parent = nullptr);
  ~TRotateLabel() override;

  int Escapement() const { return FEscapement; }
  void SetEscapement(int Value);
  TTextStyle TextStyle() const { return FTextStyle; }
  void SetTextStyle(TTextStyle Value);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // While ParentColor holds (from creation) the colour is the parent's and follows it;
  // setting Color clears it.
  TColor Color() const override { return FInherited.Color(); }
  void SetColor(TColor Value);
  bool ParentColor() const { return FInherited.ParentColor(); }
  void SetParentColor(bool Value);
  // While ParentFont holds, the font and its colour are the parent's and follow it;
  // setting either clears it. Creation names the font "Arial", so a new label keeps a
  // font of its own.
  QFont Font() const { return font(); }
  void SetFont(const QFont& Value);
  TColor FontColor() const override { return FInherited.FontColor(); }
  void SetFontColor(TColor Value);
  bool ParentFont() const { return FInherited.ParentFont(); }
  void SetParentFont(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value) override;
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  // The control the caption's accelerator ("&" before a letter, Alt and the letter)
  // moves the focus to; nullptr: none, the accelerator does nothing.
  QWidget* FocusControl() const { return FFocusControl; }
  void SetFocusControl(QWidget* Value);
  // The accelerator in force: empty without a focus control, a marked letter or
  // ShowAccelChar.
  QKeySequence Accelerator() const { return FAccelerator; }
  // The hint, shown as a plain-text tool tip while ShowHint holds.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  // Setting ShowHint clears ParentShowHint, which holds from creation.
  bool ShowHint() const override { return FInherited.ShowHint(); }
  void SetShowHint(bool Value) { FInherited.SetShowHint(Value); }
  bool ParentShowHint() const { return FInherited.ParentShowHint(); }
  void SetParentShowHint(bool Value) { FInherited.SetParentShowHint(Value); }

  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value) { FDragMode = Value; }
  // The cursor over a target while a drag of this label goes on: a cursor with a
  // picture of its own is given to the drag; the standard shapes leave the platform's
  // drag cursor.
  QCursor DragCursor() const { return FDragCursor; }
  void SetDragCursor(const QCursor& Value) { FDragCursor = Value; }
  // Starts a drag: at once, or (Immediate false) once the left button held since the
  // last press has moved Threshold pixels (the platform's drag distance when negative).
  void BeginDrag(bool Immediate, int Threshold = -1);
  bool Dragging() const { return FDragging; }
  // Runs a drag and gives the action it ended with: QDrag::exec unless a test replaced
  // it (nullptr restores it).
  using TDragRunner = std::function<Qt::DropAction(QDrag& Drag)>;
  static void SetDragRunner(TDragRunner Runner);

  TLabelNotifyEvent OnClick;
  TLabelNotifyEvent OnDblClick;
  TMouseEventOf<TRotateLabel> OnMouseDown;
  TMouseMoveEventOf<TRotateLabel> OnMouseMove;
  TMouseEventOf<TRotateLabel> OnMouseUp;
  TLabelNotifyEvent OnMouseEnter;
  TLabelNotifyEvent OnMouseLeave;
  TStartDragEvent OnStartDrag;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;

  // Translation reads and writes the caption and the hint.
  bool GetTranslatedCaption(std::string& Text) const override;
  void SetTranslatedCaption(const std::string& Text) override { SetCaption(Text); }
  bool GetTranslatedHint(std::string& Text) const override;
  void SetTranslatedHint(const std::string& Text) override { SetHint(Text); }

  // The client area as the screen shows it, painted on Canvas.
  void Paint(ui::TCanvas& Canvas);
  // Draws the caption in Rect with the label's text flags; with DT_CALCRECT nothing is
  // drawn and an auto-sized label takes the size of the turned text.
  void DoDrawText(ui::TCanvas* Canvas, QRect& Rect, unsigned Flags);
  // The caption's unrotated size as it is drawn with Flags ("&" prefixes processed
  // unless DT_NOPREFIX), measured with the label's font.
  QSize TextExtent(const std::string& Text, unsigned Flags) const;

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  unsigned TextFlags() const;
  void UpdateAccelerator();
  // Resizes an auto-sized label to its turned caption; called whenever an input of the
  // size changes (never from painting).
  void AdjustBounds();
  void DrawTurned(QPainter& Painter, QRect R, const std::string& Text, unsigned Flags, TColor Color);
  void RunDrag();
  // OnDragOver for a drag over the label; false when the drop is not taken here.
  bool AskDragOver(QObject* Source, QPoint At, TDragState State);

  int FEscapement = 90;
  TTextStyle FTextStyle = tsNone;
  std::string FCaption;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FAutoSize = true;
  TInheritedProperties FInherited;  // colour, font and hint switch
  TDragMode FDragMode = dmManual;
  QCursor FDragCursor{Qt::DragMoveCursor};
  bool FClicked = false;           // a left press whose release inside is a click
  bool FDragPending = false;       // a drag waits for the button to move far enough
  QPoint FDragFrom;
  int FDragThreshold = -1;
  bool FDragging = false;
  bool FDropAccepted = false;      // the last OnDragOver over this label accepted
  QPoint FDragAt;                  // where the drag over this label was last
  QPointer<QObject> FDragSource;   // the source of the drag over this label
  bool FTransparent = false;
  bool FWordWrap = false;
  bool FShowAccelChar = true;
  std::string FHint;
  QPointer<QWidget> FFocusControl;
  QKeySequence FAccelerator;
  int FShortcutId = 0;
  // OnMouseEnter, OnMouseLeave and the right button's OnMouseDown and OnMouseUp wait
  // here for Qt's dispatch that raised them to end.
  TQtRaisedHandlers FRaised;
};

}  // namespace components
