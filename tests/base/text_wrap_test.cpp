/*
 * Tests the text helpers. WrapTextToWidth fills a TStringList using a width callback; PopFirstChar
 * takes or peeks at a character; BlendColor steps between two colours, with clamping, overflow
 * errors and system-colour lookup. PaintCircularShape walks a rectangle pixel by pixel through the
 * virtual hooks of a VZelPaintCircularShapeInfo. Width10 makes a width of 50 hold exactly five
 * characters. Recorder logs each hook as one character and records each pixel's fields.
 */
#include "base/text_wrap.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A fixed-pitch font: 10 pixels a character.
int Width10(const std::string& Text) { return static_cast<int>(Text.size()) * 10; }

std::vector<std::string> Wrap(const std::string& Text, int MaxWidth) {
  TStringList L;
  WrapTextToWidth(Text, L, Width10, MaxWidth);
  std::vector<std::string> R;
  for (int I = 0; I < L.Count(); ++I) R.push_back(L[I]);
  return R;
}

using V = std::vector<std::string>;

}  // namespace

TEST(WrapTextToWidth, BreaksAtWords) {
  struct Case {
    std::string Text;
    int Width;
    V Lines;
  } Cases[] = {
      {"abc def", 50, {"abc", "def"}},              // each fits, together they do not
      {"abc\r\ndef", 70, {"abc def"}},              // line breaks count as blanks
      {"  abc   def  ", 70, {"abc def"}},
      {"aa bbb c", 50, {"aa", "bbb c"}},
      {"aa bbbb cc", 50, {"aa", "bbbb", "cc"}},    // no word is lost when it moves down
      {"abcdefg", 30, {"abc", "def", "g"}},        // a long word is split where it must
      {"abcdefg hi", 40, {"abcd", "efg", "hi"}},
      {"ab", 5, {"a", "b"}},                       // a character wider than the line alone
      {"a bcd", 20, {"a", "bc", "d"}},
      {"", 100, {}},
      {" \r\n \n", 100, {}},
  };
  // "aa bbb c" at 50: "aa bbb" is 60 pixels and breaks, while "bbb c" is exactly 50 and fits, so a
  // line equal to MaxWidth is kept. "ab" at 5 gives each 10-pixel character its own line.
  for (const Case& C : Cases) EXPECT_EQ(Wrap(C.Text, C.Width), C.Lines) << C.Text << " @" << C.Width;
}

TEST(WrapTextToWidth, ReplacesTheListAndSignalsOnce) {
  TStringList L;
  L.Add("old");
  int Calls = 0, CountSeen = -1;
  // The handler records Count at the moment it runs, so it proves the single notification comes
  // after all new lines are in.
  L.OnChange = [&](TStringList* Sender) {
    ++Calls;
    CountSeen = Sender->Count();
  };
  // "one two" is 70 pixels and fits, so "three" starts the second line.
  WrapTextToWidth("one two three", L, Width10, 70);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(CountSeen, 2);
  EXPECT_EQ(L[0], "one two");
  EXPECT_EQ(L[1], "three");
  EXPECT_TRUE(L.OnChange);  // the handler is back in place

  // Empty text still replaces the list and signals once.
  WrapTextToWidth("", L, Width10, 70);
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(L.Count(), 0);
}

TEST(PopFirstChar, TakesOrPeeks) {
  std::string S = "ab";
  EXPECT_EQ(PopFirstChar(S, false), 'a');
  EXPECT_EQ(S, "ab");
  EXPECT_EQ(PopFirstChar(S, true), 'a');
  EXPECT_EQ(S, "b");
  S.clear();
  EXPECT_EQ(PopFirstChar(S, true), '!');
  EXPECT_EQ(S, "");
}

TEST(BlendColor, StepsBetweenTwoColours) {
  const TColor Red = 0x0000FF, Blue = 0xFF0000;
  EXPECT_EQ(BlendColor(Red, Blue, 4, 0), Red);
  EXPECT_EQ(BlendColor(Red, Blue, 4, 4), Blue);
  // In 3 steps, step 1 moves each channel a third of the way: red 255 to 170 (0xAA) and blue 0 to
  // 85 (0x55).
  EXPECT_EQ(BlendColor(Red, Blue, 3, 1), 0x5500AA);
  // 10 + (0 - 10) * 1 / 4 is 7.5, and truncation toward zero keeps 8.
  EXPECT_EQ(BlendColor(0x00000A, 0, 4, 1), 0x000008);  // truncation toward zero
  EXPECT_EQ(BlendColor(Red, Blue, 4, 8), 0xFF0000);    // clamped
  EXPECT_EQ(BlendColor(Red, Blue, 4, -8), 0x0000FF);
  EXPECT_EQ(BlendColor(clNone, Blue, 4, 1), clNone);
  EXPECT_EQ(BlendColor(Red, clNone, 4, 1), clNone);
  EXPECT_THROW(BlendColor(Red, Blue, 1, INT_MAX), std::overflow_error);
  // The one quotient that does not fit: INT_MIN / -1 is the same error, not a trap.
  EXPECT_THROW(BlendColor(0, 1, -1, INT_MIN), std::overflow_error);
  EXPECT_EQ(BlendColor(0, 0xFF, -1, -1), 0xFF);  // a negative step count still blends
}

TEST(BlendColor, ResolvesSystemColours) {
  // The top byte marks a system colour; the low byte 15 is the index the source callback gets.
  const TColor clBtnFace = static_cast<TColor>(0xFF00000F);
  SetSysColorSource([](int Index) { return Index == 15 ? TColor{0x102030} : TColor{0}; });
  EXPECT_EQ(BlendColor(clBtnFace, 0xFFFFFF, 2, 0), 0x102030);
  EXPECT_EQ(BlendColor(clBtnFace, 0xFFFFFF, 0, 1), clBtnFace);  // no steps: as given
  SetSysColorSource(nullptr);
}

namespace {

struct Recorder : VZelPaintCircularShapeInfo {
  struct Visit {
    std::int32_t X, Y, DX2, DY2, Dist2;
  };
  std::vector<Visit> Visits;
  std::string Calls;
  std::int32_t StopAtX = INT32_MAX;
  void BeforePaint() override { Calls += 'P'; }
  void BeginRow() override { Calls += '('; }
  void EndRow() override { Calls += ')'; }
  void Pixel() override {
    Calls += '.';
    Visits.push_back({X, Y, DX2, DY2, Dist2});
    // Setting Stop on a pixel at or past StopAtX ends that row early; the next row still starts.
    Stop = X >= StopAtX;
  }
};

}  // namespace

// Left 3..Right 7 and Top -2..Bottom 1 are inclusive, giving 5 x 4 = 20 pixels. LimitValue is
// Param squared. First pixel: DX2 = 6 - 10 = -4, DY2 = -4 + 2 - 1 = -3, Dist2 = 16 + 9 + 1 = 26.
TEST(PaintCircularShape, VisitsEveryPixelWithItsDistance) {
  Recorder R;
  R.Left = 3;
  R.Top = -2;
  R.Right = 7;
  R.Bottom = 1;
  R.Param = 5;
  PaintCircularShape(R);
  EXPECT_EQ(R.LimitValue, 25);
  ASSERT_EQ(R.Visits.size(), 20u);
  for (std::size_t I = 0; I < R.Visits.size(); ++I) {
    const Recorder::Visit& P = R.Visits[I];
    EXPECT_EQ(P.X, 3 + static_cast<int>(I % 5));
    EXPECT_EQ(P.Y, -2 + static_cast<int>(I / 5));
    EXPECT_EQ(P.DX2, 2 * P.X - 3 - 7);
    EXPECT_EQ(P.DY2, 2 * P.Y + 2 - 1);
    EXPECT_EQ(P.Dist2, P.DX2 * P.DX2 + P.DY2 * P.DY2 + 1);
  }
  EXPECT_EQ(R.Calls, "P(.....)(.....)(.....)(.....)");
}

TEST(PaintCircularShape, SmallAndStoppedRows) {
  Recorder One;
  // All bounds zero still visit the one pixel at the origin.
  PaintCircularShape(One);  // 1 x 1 at the origin
  ASSERT_EQ(One.Visits.size(), 1u);
  EXPECT_EQ(One.Visits[0].Dist2, 1);

  Recorder Two;
  Two.Right = 1;
  PaintCircularShape(Two);
  ASSERT_EQ(Two.Visits.size(), 2u);
  EXPECT_EQ(Two.Visits[0].DX2, -1);
  EXPECT_EQ(Two.Visits[1].DX2, 1);

  Recorder Stopped;
  Stopped.Right = 9;
  Stopped.Bottom = 1;
  // Each row stops after x = 2, so three pixels per row.
  Stopped.StopAtX = 2;
  PaintCircularShape(Stopped);
  EXPECT_EQ(Stopped.Calls, "P(...)(...)");

  Recorder Empty;
  Empty.Left = 1;  // Right 0: nothing to walk
  PaintCircularShape(Empty);
  EXPECT_EQ(Empty.Calls, "P");
}

TEST(PaintCircularShape, OverflowIsAnError) {
  Recorder Huge;
  Huge.Left = -0x40000000;
  Huge.Right = 0x40000000;
  EXPECT_THROW(PaintCircularShape(Huge), std::overflow_error);
  Recorder BigParam;
  // Param 0x10000 squared is 2^32, which does not fit in 32 bits.
  BigParam.Param = 0x10000;
  EXPECT_THROW(PaintCircularShape(BigParam), std::overflow_error);
}
