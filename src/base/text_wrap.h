// Text wrapping, colour blending and the circular-shape pixel walker that the owner-drawn
// controls paint with. Nothing here draws: text is measured through a callback and the
// walker hands each pixel to a virtual Pixel, so all of it runs without a screen.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/string_list.h"

// 0x00BBGGRR; negative values are system colours (index in the low byte).
using TColor = std::int32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;

// Pixel width of a text in the font it will be drawn with.
using TTextWidthFunc = std::function<int(const std::string& Text)>;

// Breaks Text into Lines no wider than MaxWidth as measured by TextWidth. Words are
// separated by blanks, CR and LF (line breaks count as blanks); words are joined by one
// blank; a word that does not fit on the current line starts the next one; a word wider
// than MaxWidth alone is split into as many characters per line as fit (a character wider
// than MaxWidth stands alone). Lines is replaced; an empty text, or one of separators
// only, leaves it empty. Lines' OnChange is held back while filling and then, when
// assigned, called once.
void WrapTextToWidth(const std::string& Text, TStringList& Lines,
                     const TTextWidthFunc& TextWidth, int MaxWidth);

// The first character of Text, or '!' when Text is empty; with Remove it is cut off.
char PopFirstChar(std::string& Text, bool Remove);

// The colour Step/Steps of the way from Color1 to Color2, as RGB: clNone when either is
// clNone; Color1 unchanged when Steps is 0; each channel c1 + (c2 - c1) * Step / Steps
// (truncating toward 0), clamped to 0..255. System colours are resolved through
// ColorToRGB. Throws std::overflow_error when the arithmetic overflows.
TColor BlendColor(TColor Color1, TColor Color2, int Steps, int Step);

// RGB (0x00BBGGRR) of a system colour index; installed by the UI layer.
using TSysColorFunc = std::function<TColor(int Index)>;
void SetSysColorSource(TSysColorFunc Source);
// Color itself when not negative; a system colour through the installed source (black
// when none is installed).
TColor ColorToRGB(TColor Color);

// Walks a rectangle pixel by pixel with each pixel's squared distance from the centre,
// so that round shapes can be painted; descendants implement Pixel.
class VZelPaintCircularShapeInfo {
 public:
  VZelPaintCircularShapeInfo() = default;
  virtual ~VZelPaintCircularShapeInfo() = default;

  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // inclusive on all sides
  std::int32_t Param = 0;       // the radius-like parameter given to Limit
  std::int32_t LimitValue = 0;  // Limit(Param), set at the start of each walk
  std::int32_t X = 0, Y = 0;    // the pixel being visited
  std::int32_t DX2 = 0;         // 2*X - Left - Right
  std::int32_t DY2 = 0;         // 2*Y - Top - Bottom
  std::int32_t Dist2 = 0;       // DX2^2 + DY2^2 + 1
  bool Stop = false;            // set by Pixel to end the current row

  // Base: Param * Param (throws std::overflow_error on overflow).
  virtual std::int32_t Limit(std::int32_t Param);
  virtual void BeforePaint() {}
  virtual void BeginRow() {}
  virtual void EndRow() {}
  virtual void Pixel() = 0;
};

// Calls Info.Pixel for every pixel of Info's rectangle, row by row from Top, each row from
// Left, with X, Y, DX2, DY2 and Dist2 set; a row ends early when Pixel sets Stop. An empty
// rectangle (Right < Left or Bottom < Top) still calls Limit and BeforePaint but no row.
// Throws std::overflow_error when the 32-bit arithmetic overflows.
void PaintCircularShape(VZelPaintCircularShapeInfo& Info);
