// Word wrapping, colour blending and the circular-shape walker of the owner-drawn controls.
#include "base/text_wrap.h"

#include <stdexcept>
#include <utility>

#include "platform/os/checked.h"

namespace {

// Only blank, CR and LF separate words; a tab is part of a word.
inline bool IsWordSep(char C) { return C == ' ' || C == '\r' || C == '\n'; }

using os::CheckedAdd;
using os::CheckedDiv;
using os::CheckedMul;
using os::CheckedSub;

TSysColorFunc& SysColorSource() {
  // Empty until SetSysColorSource installs a function; until then ColorToRGB yields black for
  // system colours.
  static TSysColorFunc Source;
  return Source;
}

}  // namespace

namespace {

void WrapInto(const std::string& Text, std::vector<std::string>& Lines, const TTextWidthFunc& TextWidth,
              int MaxWidth) {
  // Starts with one empty line that words are appended to; an empty last line is dropped at the
  // end.
  Lines.assign(1, std::string());
  std::size_t Pos = 0;
  const std::size_t N = Text.size();
  for (;;) {
    while (Pos < N && IsWordSep(Text[Pos])) ++Pos;
    if (Pos >= N) break;
    std::size_t End = Pos;
    while (End < N && !IsWordSep(Text[End])) ++End;
    const std::string Word = Text.substr(Pos, End - Pos);
    std::string& Last = Lines.back();
    std::string Candidate = Last.empty() ? Word : Last + ' ' + Word;
    if (TextWidth(Candidate) <= MaxWidth) {
      Last = std::move(Candidate);
      Pos = End;
      continue;
    }
    // The word is tried again against a fresh empty line, without advancing Pos.
    if (!Last.empty()) {
      // The word starts the next line.
      Lines.emplace_back();
      continue;
    }
    // The word alone is too wide: as many characters per line as fit.
    for (std::size_t I = 0; I < Word.size();) {
      std::string& Cur = Lines.back();
      if (TextWidth(Cur + Word[I]) <= MaxWidth) {
        Cur += Word[I++];
      } else if (Cur.empty()) {
        Cur = Word[I++];
        Lines.emplace_back();
      } else {
        Lines.emplace_back();
      }
    }
    Pos = End;
  }
  if (Lines.back().empty()) Lines.pop_back();
}

}  // namespace

void WrapTextToWidth(const std::string& Text, TStringList& Lines, const TTextWidthFunc& TextWidth, int MaxWidth) {
  std::vector<std::string> Wrapped;
  WrapInto(Text, Wrapped, TextWidth, MaxWidth);
  // The list's listeners hear of the new lines once, when they are all in place.
  TStringList::TChangeEvent Saved = std::move(Lines.OnChange);
  Lines.OnChange = nullptr;
  try {
    Lines.Clear();
    for (const std::string& Line : Wrapped) Lines.Add(Line);
  } catch (...) {
    Lines.OnChange = std::move(Saved);
    throw;
  }
  Lines.OnChange = std::move(Saved);
  if (Lines.OnChange) Lines.OnChange(&Lines);
}

char PopFirstChar(std::string& Text, bool Remove) {
  if (Text.empty()) return '!';
  char C = Text.front();
  if (Remove) Text.erase(0, 1);
  return C;
}

void SetSysColorSource(TSysColorFunc Source) { SysColorSource() = std::move(Source); }

TColor ColorToRGB(TColor Color) {
  if (Color >= 0) return Color;
  const TSysColorFunc& Source = SysColorSource();
  // Only the low byte of a negative colour is passed on as the index.
  return Source ? Source(Color & 0xFF) : 0;
}

TColor BlendColor(TColor Color1, TColor Color2, int Steps, int Step) {
  if (Color1 == clNone || Color2 == clNone) return clNone;
  const TColor C1 = ColorToRGB(Color1), C2 = ColorToRGB(Color2);
  // With Steps of 0, Color1 is returned as given, not resolved to RGB.
  if (Steps == 0) return Color1;
  TColor Result = 0;
  // The channels sit at shifts 0, 8 and 16; e.g. blending from 0 to 255 with Steps 4 and Step 1
  // gives a channel 255 * 1 / 4 = 63.
  for (int Shift = 0; Shift <= 16; Shift += 8) {
    const std::int32_t A = (C1 >> Shift) & 0xFF, B = (C2 >> Shift) & 0xFF;
    const std::int32_t Scaled = CheckedMul(CheckedSub(B, A), Step);
    std::int32_t V = CheckedAdd(A, CheckedDiv(Scaled, Steps));
    V = V < 0 ? 0 : V > 255 ? 255 : V;
    Result |= V << Shift;
  }
  return Result;
}

std::int32_t VZelPaintCircularShapeInfo::Limit(std::int32_t Param) { return CheckedMul(Param, Param); }

void PaintCircularShape(VZelPaintCircularShapeInfo& Info) {
  Info.LimitValue = Info.Limit(Info.Param);
  Info.BeforePaint();
  // Dist2 follows (DX2^2 + DY2^2 + 1) by first differences: moving X by one adds
  // 4*DX2 + 4 to DX2^2, and likewise for rows.
  const std::int32_t FirstDX2 = CheckedSub(Info.Left, Info.Right);
  const std::int32_t FirstDX2Sq = CheckedMul(FirstDX2, FirstDX2);
  Info.Y = Info.Top;
  Info.DY2 = CheckedSub(Info.Top, Info.Bottom);
  std::int32_t RowStart = CheckedAdd(FirstDX2Sq, CheckedMul(Info.DY2, Info.DY2));
  // Limit and BeforePaint have already run, so they are called even for an empty rectangle; Bottom
  // < Top skips the row loop instead.
  if (Info.Left > Info.Right) return;
  while (Info.Y <= Info.Bottom) {
    std::int32_t D = RowStart;
    Info.X = Info.Left;
    Info.DX2 = FirstDX2;
    Info.Stop = false;
    Info.BeginRow();
    while (Info.X <= Info.Right) {
      Info.Dist2 = CheckedAdd(D, 1);
      Info.Pixel();
      if (Info.Stop) break;
      // With Left 0 and Right 2, DX2 runs -2, 0, 2 and D steps by -4 and then 4, matching DX2^2 of
      // 4, 0, 4.
      D = CheckedAdd(D, CheckedAdd(CheckedMul(4, Info.DX2), 4));
      Info.DX2 = CheckedAdd(Info.DX2, 2);
      Info.X = CheckedAdd(Info.X, 1);
    }
    Info.EndRow();
    RowStart = CheckedAdd(RowStart, CheckedAdd(CheckedMul(4, Info.DY2), 4));
    Info.DY2 = CheckedAdd(Info.DY2, 2);
    Info.Y = CheckedAdd(Info.Y, 1);
  }
}
