// A label whose caption is drawn turned by any whole-degree angle, optionally raised or
// recessed. It paints into an image first (the canvas) and then onto the screen.
//
// Text is 8-bit in the active language's code page, like every text of the program.
#pragma once
#include <QFont>
#include <QKeySequence>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <string>

#include "ui/canvas.h"
#include "ui/colors.h"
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

class TRotateLabel : public QWidget, public ui::TTranslatable {
 public:
  explicit TRotateLabel(QWidget* Parent = nullptr);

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
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  const QFont& Font() const { return FFont; }
  void SetFont(const QFont& Value);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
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
  // The hint, shown as a plain-text tool tip.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);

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

 private:
  unsigned TextFlags() const;
  void UpdateAccelerator();
  // Resizes an auto-sized label to its turned caption; called whenever an input of the
  // size changes (never from painting).
  void AdjustBounds();
  void DrawTurned(QPainter& Painter, QRect R, const std::string& Text, unsigned Flags, TColor Color);

  int FEscapement = 90;
  TTextStyle FTextStyle = tsNone;
  std::string FCaption;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FAutoSize = true;
  TColor FColor = ui::clBtnFace;
  QFont FFont;
  TColor FFontColor = ui::clWindowText;
  bool FTransparent = false;
  bool FWordWrap = false;
  bool FShowAccelChar = true;
  std::string FHint;
  QPointer<QWidget> FFocusControl;
  QKeySequence FAccelerator;
  int FShortcutId = 0;
};

}  // namespace components
