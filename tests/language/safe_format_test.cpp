#include "language/safe_format.h"

#include <gtest/gtest.h>

TEST(SafeFormat, FormatsConversionsThatFitTheirArguments) {
  struct Case {
    const char* pattern;
    std::vector<FormatArg> args;
    const char* want;
  } cases[] = {
      {"Port %s can not be opened.", {"COM1"}, "Port COM1 can not be opened."},
      {"%d%%", {42}, "42%"},
      {"[%5d|%-5d|%.3d]", {7, 7, -7}, "[    7|7    |-007]"},
      {"%x %u", {255, 10}, "FF 10"},
      {"%.2s|%6s", {"abcdef", "ab"}, "ab|    ab"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%.1f %e", {2.25, 1}, "2.2 1.00e+00"},
      {"%S %D", {"x", 3}, "x 3"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(FormatPatternFits(c.pattern, c.args)) << c.pattern;
    EXPECT_EQ(SafeFormat(c.pattern, "fallback", c.args), c.want) << c.pattern;
  }
}

TEST(SafeFormat, PatternThatDoesNotFitFallsBackToTheDefault) {
  const char* bad[] = {
      "%s %s",        // more conversions than arguments
      "%d",           // text argument for an integer conversion
      "%n",           // a conversion that writes memory in printf: not a conversion here
      "%p", "%",      // unknown type, a lone percent at the end
      "%5:s",         // index past the arguments
      "%99999s",      // width beyond the limit
      "%.s",          // precision without digits
      "%*d",          // width from the arguments is not offered
  };
  for (const char* p : bad) {
    const std::vector<FormatArg> args{"COM1"};
    EXPECT_FALSE(FormatPatternFits(p, args)) << p;
    EXPECT_EQ(SafeFormat(p, "Port %s can not be opened.", {"COM1"}), "Port COM1 can not be opened.") << p;
  }
  // A default that does not fit either is shown as it stands.
  EXPECT_EQ(SafeFormat("%d", "%d items", {"x"}), "%d items");
  EXPECT_EQ(SafeFormat("%x", "neg", {-1}), "neg");
}
