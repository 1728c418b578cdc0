// The owner-drawn check control: a check box, radio button, lamp or push button with a
// multi-line caption that may be turned to any angle, a check field drawn in one of
// eight styles, an optional window region that lets the parent show around the field
// and the text, and groups of mutually exclusive select-type controls under one parent.
//
// Painting goes into an image first (Paint on a TCanvas) and then to the screen, so that
// the field painters can read back the pixels they blend with. The same unit holds the
// two circular painters (radio and lamp) that walk the field with PaintCircularShape.
//
// Sizes follow the inputs: with AutoSize the control takes its ContentSize whenever
// something that changes it is set, never while painting.
#pragma once
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "base/text_wrap.h"
#include "components/control_events.h"
#include "ui/canvas.h"
#include "ui/ui_component.h"

namespace components {

enum VZelCheckControlType { iacctCheck, iacctSelect, iacctReadOnly };
enum VZelCheckControlStyle {
  iaccsStyle1, iaccsBitmap, iaccsStyle2, iaccsStyle1Small, iaccsStyle3, iaccsStyleWin,
  iaccsStyleLamp, iaccsStyleButton
};
enum VZelCheckControlTextHAlign { iaccthaLeft, iaccthaRight, iaccthaCenter };
enum VZelCheckControlTextVAlign { iacctvaTop, iacctvaBottom, iacctvaCenter };
enum VZelCheckControlText3DStyle { iscct3dsSimple, iscct3dsUp, iscct3dsDown };

class TIACheckControl;
using VZelCheckControlChangeStateProcedure =
    std::function<void(TIACheckControl* ASender, bool ANewStateSelected)>;
using TControlNotifyEvent = TNotifyEventOf<TIACheckControl>;

// Images of one size, drawn by index; the bitmap style takes four of them.
class TImageList : public QObject {
 public:
  TImageList(int Width, int Height, QObject* Parent = nullptr);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return static_cast<int>(FImages.size()); }
  // The image is scaled to the list's size when it differs.
  void Add(const QImage& Image);
  void Draw(ui::TCanvas& Canvas, int X, int Y, int Index) const;

 private:
  int FWidth, FHeight;
  std::vector<QImage> FImages;
};

// |dR| + |dG| + |dB| of the two colours (system colours resolved) below Threshold.
bool ColorDistanceBelow(TColor Color1, TColor Color2, int Threshold);

// The drawing calls of the check field, with the pixel rules of the canvas the control
// was written for: lines leave out their last pixel, rectangles and ellipses leave out
// their right and bottom edges, a polygon without a pen leaves them out too.
class TFieldCanvas {
 public:
  explicit TFieldCanvas(ui::TCanvas& Canvas);
  ~TFieldCanvas();
  TFieldCanvas(const TFieldCanvas&) = delete;
  TFieldCanvas& operator=(const TFieldCanvas&) = delete;

  TColor PenColor = 0;
  bool PenClear = false;
  int PenWidth = 1;
  TColor BrushColor = 0xFFFFFF;
  bool BrushClear = false;

  void MoveTo(int X, int Y) { FPos = QPoint(X, Y); }
  void LineTo(int X, int Y);
  void Rectangle(int L, int T, int R, int B);
  void Ellipse(int L, int T, int R, int B);
  void Polygon(const std::vector<QPoint>& Points);
  void FillRect(int L, int T, int R, int B);  // brush colour, right and bottom exclusive
  void SetPixel(int X, int Y, TColor Color);
  // The pixel's colour, or Fallback outside the image.
  TColor GetPixel(int X, int Y, TColor Fallback) const;
  ui::TCanvas& Canvas() { return FCanvas; }

 private:
  void ApplyPen();
  void ApplyBrush();
  ui::TCanvas& FCanvas;
  QPoint FPos;
};

// The round painters' walk: each walk paints the pixels of one zone (DrawZone) with
// the canvas' current pen as horizontal runs; Zone says which zone the walker's pixel
// is in, -1 outside the shape.
class VZelPaintCircularZones : public VZelPaintCircularShapeInfo {
 public:
  TFieldCanvas* Canvas = nullptr;
  int CurrentZone = -1;
  int DrawZone = 0;

  virtual int Zone() const = 0;
  void BeginRow() override { CurrentZone = -1; }
  void EndRow() override;
  void Pixel() override;
};

// Radio painter: the outer ring split into an upper-left zone 0 and a lower-right zone 4,
// the inner ring likewise into 1 and 3, the fill 2 and, when checked, the dot 5.
class VZelPaintCircularShapeInfo_Radio : public VZelPaintCircularZones {
 public:
  bool Checked = false;
  std::int32_t R2 = 0, R3 = 0, R4 = 0;

  std::int32_t Limit(std::int32_t P) override;
  void BeforePaint() override;
  int Zone() const override;
};

// Lamp painter: ring 0 and inside 1.
class VZelPaintCircularShapeInfo_Lamp : public VZelPaintCircularZones {
 public:
  std::int32_t R2 = 0;

  std::int32_t Limit(std::int32_t P) override;
  void BeforePaint() override;
  int Zone() const override;
};

// The events of the base classes fire from the control's own: OnMouseDown, OnMouseUp
// and OnMouseMove for every button, before the control acts on the left one (OnClick
// comes before OnMouseUp, as the class library orders them); OnKeyDown before the
// space bar is taken (a handler that sets the key to 0 keeps the control from acting),
// then OnKeyPress with the character; OnKeyUp likewise; OnEnter and OnExit with the
// focus; OnResize with every change of size. A handler may free the control (or a
// group member's change handler may): nothing of it is touched afterwards, and OnResize,
// OnEnter and OnExit run only once the call of Qt's that changed the size or the focus
// has returned (at once after the control's own calls, else before the next input
// event's handlers or from the event loop), since Qt still reads the widget after the
// event; so do the right button's OnMouseDown and OnMouseUp, after which Qt sends the
// context menu event, and the control's context menu comes after them. They run in the
// order their events came, one control's OnExit before the next one's OnEnter, and before
// any handler that runs at once (a program's SetChecked after a move of the focus hears
// the move first). Only the left button takes the focus. Layout arithmetic that overflows raises
// std::overflow_error from the setters; from Qt's own calls it is reported instead.
class TIACheckControl : public QWidget, public ui::TTranslatable, public TParentProperties {
 public:
  explicit TIACheckControl(QWidget* Parent = nullptr);
  ~TIACheckControl() override;

  // Properties as they are streamed: BeginLoading, assignments, then Loaded.
  void BeginLoading() { FLoading = true; }
  virtual void Loaded();
  bool Loading() const { return FLoading; }

  int TextAngle() const { return FTextAngle; }
  void SetTextAngle(int Value);
  VZelCheckControlType ControlType() const { return FControlType; }
  void SetControlType(VZelCheckControlType Value);
  TStringList& TextLines() { return FTextLines; }
  // Replaces the lines with Value's (nullptr: no lines and no text).
  void SetTextLines(const TStringList* Value);
  std::uint32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(std::uint32_t Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  TColor CheckFieldColor1() const { return FCheckFieldColor1; }
  void SetCheckFieldColor1(TColor Value);
  TColor CheckFieldColor2() const { return FCheckFieldColor2; }
  void SetCheckFieldColor2(TColor Value);
  VZelCheckControlStyle Style() const { return FStyle; }
  void SetStyle(VZelCheckControlStyle Value);
  VZelCheckControlTextHAlign TextAlign() const { return FTextAlign; }
  void SetTextAlign(VZelCheckControlTextHAlign Value);
  VZelCheckControlTextHAlign TextFieldHorizontalAlign() const { return FFieldHAlign; }
  void SetTextFieldHorizontalAlign(VZelCheckControlTextHAlign Value);
  VZelCheckControlTextVAlign TextFieldVerticalAlign() const { return FFieldVAlign; }
  void SetTextFieldVerticalAlign(VZelCheckControlTextVAlign Value);
  TImageList* ImageList() const { return FImageList.data(); }
  void SetImageList(TImageList* Value);
  std::uint8_t GapTextToImage() const { return FGapTextToImage; }
  void SetGapTextToImage(std::uint8_t Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool ShowFocus() const { return FShowFocus; }
  void SetShowFocus(bool Value);
  VZelCheckControlText3DStyle Text3DStyle() const { return FText3DStyle; }
  void SetText3DStyle(VZelCheckControlText3DStyle Value);
  int CheckMarkSize() const { return FCheckMarkSize; }
  void SetCheckMarkSize(int Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The caption, 8-bit in the active language's code page.
  const std::string& GetText() const { return FText; }
  void SetText(const std::string& Value);
  // The hint, shown as the tool tip.
  const std::string& GetHint() const { return FHint; }
  void SetHint(const std::string& Value);
  // Translation reads the caption trimmed.
  bool GetTranslatedCaption(std::string& Text) const override;
  void SetTranslatedCaption(const std::string& Text) override { SetText(Text); }
  bool GetTranslatedHint(std::string& Text) const override;
  void SetTranslatedHint(const std::string& Text) override { SetHint(Text); }
  // While ParentColor holds (from creation) the colour is the parent's and follows it;
  // setting Color clears ParentColor.
  TColor Color() const override { return FInherited.Color(); }
  void SetColor(TColor Value);
  bool ParentColor() const { return FInherited.ParentColor(); }
  void SetParentColor(bool Value);
  // Hints show when ShowHint holds; while ParentShowHint holds (from creation)
  // ShowHint is the parent's. Setting ShowHint clears ParentShowHint.
  bool ShowHint() const override { return FInherited.ShowHint(); }
  void SetShowHint(bool Value) { FInherited.SetShowHint(Value); }
  bool ParentShowHint() const { return FInherited.ParentShowHint(); }
  void SetParentShowHint(bool Value) { FInherited.SetParentShowHint(Value); }
  // While ParentFont holds (from creation) the font and its colour are the parent's and
  // follow it; setting either clears ParentFont.
  QFont Font() const { return font(); }
  void SetFont(const QFont& Value);
  TColor FontColor() const override { return FInherited.FontColor(); }
  void SetFontColor(TColor Value);
  bool ParentFont() const { return FInherited.ParentFont(); }
  void SetParentFont(bool Value);

  VZelCheckControlChangeStateProcedure OnChangeState;
  TControlNotifyEvent OnClick;
  TControlNotifyEvent OnDblClick;
  TMouseEventOf<TIACheckControl> OnMouseDown;
  TMouseMoveEventOf<TIACheckControl> OnMouseMove;
  TMouseEventOf<TIACheckControl> OnMouseUp;
  TControlNotifyEvent OnResize;
  TControlNotifyEvent OnEnter;
  TControlNotifyEvent OnExit;
  TKeyEventOf<TIACheckControl> OnKeyDown;
  TKeyPressEventOf<TIACheckControl> OnKeyPress;
  TKeyEventOf<TIACheckControl> OnKeyUp;

  // Unchecks the other select-type controls of this one's group under the same parent.
  void UncheckGroup();
  // Copies another check control's settings (not TextAngle, not the events). A change
  // handler run by the copy may free this control: the copy then stops.
  void Assign(const TIACheckControl& Source);
  // The size the content needs; true unless it is the current size.
  bool CanAutoSize(QSize& Proposed) const;

  // Layout, in pixels of the control.
  QSize CheckFieldSize() const;
  QSize TextBlockSize() const;
  QSize ContentSize() const;
  QPoint CheckFieldOrigin() const;
  QPoint TextOrigin() const;
  QPoint LineOffset(int Index) const;
  // The window region while transparent: the field and the turned text block.
  QRegion ContentRegion() const;

  // The background under the control: the parent's through the visual-style layer when
  // transparent and styles are active, else the control's colour.
  void EraseBackground(ui::TCanvas& Canvas);
  // Text, focus frame and check field onto a canvas whose background is already there.
  void Paint(ui::TCanvas& Canvas);
  void PaintCheckField(ui::TCanvas& Canvas);

  bool MouseInside() const { return FMouseInside; }
  bool SpacePressed() const { return FSpacePressed; }
  bool MouseCaptured() const { return FCaptured; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  bool ThreeDStyle() const;  // the styles that draw a frame of their own
  void UpdateTextLines();
  void TextLinesChanged();
  void UpdateRegion();
  // What every setter that changes the layout does: size, region, repaint.
  void LayoutChanged();
  void Activate();
  // Focus, mouse inside, capture: what a press of the left button does.
  void PressLeft();
  void DrawFocusFrame(ui::TCanvas& Canvas);
  // Block size turned by the text angle.
  QSize RotatedBlockSize(QSize Block) const;
  int WrapWidth() const;

  int FTextAngle = 0;
  VZelCheckControlType FControlType = iacctCheck;
  TStringList FTextLines;
  std::uint32_t FGroupIndex = 0;
  bool FChecked = false;
  TColor FCheckFieldColor1 = 0;
  TColor FCheckFieldColor2 = 0xFFFFFF;
  VZelCheckControlStyle FStyle = iaccsStyleWin;
  VZelCheckControlTextHAlign FTextAlign = iaccthaLeft;
  VZelCheckControlTextHAlign FFieldHAlign = iaccthaLeft;
  VZelCheckControlTextVAlign FFieldVAlign = iacctvaTop;
  QPointer<TImageList> FImageList;
  std::uint8_t FGapTextToImage = 5;
  bool FTransparent = true;
  bool FShowFocus = true;
  VZelCheckControlText3DStyle FText3DStyle = iscct3dsSimple;
  int FCheckMarkSize = 13;
  bool FAutoSize = true;
  std::string FText = "CheckText";
  std::string FHint;
  TInheritedProperties FInherited;  // colour, font and hint switch

  bool FLoading = false;
  bool FLinesFromUser = false;
  bool FLinesNeedWrap = false;
  bool FMouseInside = false;
  bool FSpacePressed = false;
  bool FCaptured = false;
  // Set while the control itself fills TextLines, so that the lines' change handler
  // does not take the wrapped lines for the user's and wrap them again.
  bool FFillingLines = false;
  bool FSizing = false;
  // OnResize, OnEnter and OnExit wait here for Qt's call that raised them to return.
  TQtRaisedHandlers FRaised;
};

}  // namespace components
