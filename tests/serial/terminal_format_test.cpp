#include "serial/terminal_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"

namespace {

// The view as text: runs joined, a line break as '\n'.
std::string ViewText(const VZelTerminalPiece& p) {
  std::string s;
  for (const VZelTerminalRun& r : p.Runs) s += r.LineBreak ? std::string("\n") : std::string(r.Text.begin(), r.Text.end());
  return s;
}

struct Coloured {
  std::string text;
  TColor color;
  bool operator==(const Coloured&) const = default;
};
std::vector<Coloured> Colours(const VZelTerminalPiece& p) {
  std::vector<Coloured> v;
  for (const VZelTerminalRun& r : p.Runs)
    if (!r.LineBreak) v.push_back({std::string(r.Text.begin(), r.Text.end()), r.Color});
  return v;
}

VZelTerminalFormatter::TClock FixedClock() {
  return [] { return EncodeDateTime(2026, 12, 12, 12, 34, 56, 789); };
}

TEST(TerminalFormat, LinesOfOneKindContinueAndAnotherKindStartsALine) {
  VZelTerminalFormatter f(FixedClock());
  const VZelTerminalPiece a = f.AddData("OK", 0);
  const VZelTerminalPiece b = f.AddData("\r\n", 0);
  EXPECT_EQ(ViewText(a) + ViewText(b), "+ OK<#0D><#0A>");
  EXPECT_EQ(Colours(a), (std::vector<Coloured>{{"+ OK", 0x000000}}));
  EXPECT_EQ(Colours(b), (std::vector<Coloured>{{"<#0D><#0A>", 0xFF0000}}));
  EXPECT_EQ(b.ViewChars, 10u);

  const VZelTerminalPiece c = f.AddData("AT", 1);
  EXPECT_EQ(ViewText(c), "\n - AT");
  // One block break in the view, CR LF in the log.
  EXPECT_EQ(c.ViewChars, 6u);
  EXPECT_EQ(c.Log, "\r\n - AT");
  EXPECT_EQ(f.Counter(0), 1);
  EXPECT_EQ(f.Counter(1), 1);

  EXPECT_EQ(f.EndLine().Log, "\r\n");
  EXPECT_TRUE(f.EndLine().Empty());  // nothing open any more
  // After EndLine the same kind starts a new line (with its header).
  EXPECT_EQ(ViewText(f.AddData("x", 1)), " - x");
  EXPECT_EQ(f.Counter(1), 2);
}

TEST(TerminalFormat, HeaderFollowsTheShowOptions) {
  const struct {
    VZelTerminal_ShowOptions options;
    const char* fifth;
  } cases[] = {
      {vztsoShowLineCounts | vztsoShowTimes, "   5 @ 12:34:56.789: + "},
      {vztsoShowLineCounts, "   5: + "},
      {vztsoShowTimes, "12:34:56.789: + "},
      {0, "+ "},
  };
  for (const auto& c : cases) {
    VZelTerminalFormatter f(FixedClock());
    f.ShowOptions = c.options;
    for (int i = 0; i < 4; ++i) {
      f.AddData("a", 0);
      f.EndLine();
    }
    const VZelTerminalPiece p = f.AddData("a", 0);
    EXPECT_EQ(ViewText(p), std::string(c.fifth) + "a") << int(c.options);
    // Header and prefix in colour A.
    EXPECT_EQ(Colours(p).front().color, 0x000000);
  }
}

TEST(TerminalFormat, CounterWrapsAfter999999) {
  VZelTerminalFormatter f(FixedClock());
  f.ShowOptions = vztsoShowLineCounts;
  f.SetCounter(3, 999999);
  EXPECT_EQ(ViewText(f.AddData("A", 3)), "   0:  - # 41");
  EXPECT_EQ(f.Counter(3), 0);
}

TEST(TerminalFormat, ModesAndColoursOfTheKinds) {
  const struct {
    int kind;
    std::string data;
    std::vector<Coloured> runs;
  } cases[] = {
      {2, "A\r", {{"+ # 41 0D", 0xFF0000}}},
      {4, "A\x01", {{"+ A", 0xFF0000}, {"<#01>", 0x000000}}},
      {11, "\xFF" "b", {{" - ", 0x202850}, {"<#FF>", 0x205080}, {"b", 0x202850}}},
      {13, std::string(1, '\0'), {{" - # 00", 0x202850}}},
      {7, "Time-out\x01", {{"E Time-out\x01", 0x0000FF}}},
      // Kind 14 is a kind of its own, not "no line": it gets its prefix and counter.
      {14, "?", {{"? ?", 0x0000FF}}},
  };
  for (const auto& c : cases) {
    VZelTerminalFormatter f(FixedClock());
    EXPECT_EQ(Colours(f.AddData(c.data, c.kind)), c.runs) << c.kind;
  }
  VZelTerminalFormatter f(FixedClock());
  f.AddData("a", 14);
  EXPECT_EQ(ViewText(f.AddData("b", 14)), "b");  // continues the open kind-14 line
  EXPECT_EQ(f.Counter(14), 1);
  EXPECT_EQ(f.EndLine().Log, "\r\n");
  // Nothing for no data or an unknown kind, and the open line is left alone.
  f.AddData("a", 0);
  EXPECT_TRUE(f.AddData("", 1).Empty());
  EXPECT_TRUE(f.AddData("x", 15).Empty());
  EXPECT_TRUE(f.AddData("x", -1).Empty());
  EXPECT_EQ(f.LastKind(), 0);
}

TEST(TerminalFormat, LongDataIsBrokenIntoViewLinesWithoutHeader) {
  VZelTerminalFormatter f(FixedClock());
  f.ShowOptions = vztsoShowTimes;
  const VZelTerminalPiece p = f.AddData(std::string(1200, 'x'), 0);
  std::vector<std::string> lines;
  std::string log = p.Log;
  for (std::size_t at; (at = log.find("\r\n")) != std::string::npos; log.erase(0, at + 2)) lines.push_back(log.substr(0, at));
  lines.push_back(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("12:34:56.789: + x", 0), 0u);
  EXPECT_EQ(lines[0].size(), 501u);  // broken once the line has grown beyond 500
  EXPECT_EQ(lines[1], std::string(501, 'x'));
  EXPECT_EQ(lines[0].size() + lines[1].size() + lines[2].size(), 1200u + 16u);
  // The next piece of the same kind continues the last view line's count.
  const VZelTerminalPiece q = f.AddData(std::string(400, 'y'), 0);
  EXPECT_EQ(q.Log.find("\r\n"), 501u - lines[2].size());
}

TEST(TerminalFormat, CodesAreMaskedInViewAndLogAcrossPieces) {
  VZelTerminalFormatter f(FixedClock());
  const VZelTerminalPiece a = f.AddData("AT+CP", 1);
  f.AddData("x", 0);  // another kind in between keeps each kind's own state
  const VZelTerminalPiece b = f.AddData("IN=\"1234\"\r", 1);
  const VZelTerminalPiece c = f.AddData("AT+CLCK=\"SC\",1,\"0000\"\r", 5);
  EXPECT_EQ(ViewText(b), "\n - IN=\"****\"<#0D>");
  EXPECT_EQ(b.Log, "\r\n - IN=\"****\"<#0D>");
  EXPECT_EQ(ViewText(c), "\n - AT+CLCK=\"SC\",1,\"****\"<#0D>");
}

TEST(TerminalFormat, MessagesGoThroughTheCodePage) {
  VZelTerminalFormatter f(FixedClock(), 1250);
  const VZelTerminalPiece p = f.AddData("P\xF8\xEDli\x9A", 6);
  EXPECT_EQ(p.Runs.at(0).Text, u"E P\u0159\u00EDli\u0161");
  EXPECT_EQ(p.Log, "E P\xC5\x99\xC3\xADli\xC5\xA1");
  EXPECT_EQ(f.FromWide(u"\u0159"), "\xF8");
}

TEST(TerminalFormat, ClearForgetsTheLineAndTheCounters) {
  VZelTerminalFormatter f(FixedClock());
  f.ShowOptions = vztsoShowLineCounts;
  f.AddData("a", 0);
  f.AddData("a", 1);
  f.Clear();
  EXPECT_EQ(f.LastKind(), VZelTerminalFormatter::NoOpenLine);
  EXPECT_TRUE(f.EndLine().Empty());
  EXPECT_EQ(ViewText(f.AddData("a", 1)), "   1:  - a");
}

}  // namespace
