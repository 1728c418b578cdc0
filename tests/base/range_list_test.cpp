/*
 * Table tests for range-list text such as "0-3,5": union, subtraction and membership of lists,
 * MergeRange on single ranges with -1 marking an empty one, NextRange for reading items one at a
 * time, and ParseRangeGroup for parenthesized groups. FormatNumberArg and ParseNumberArg, which
 * turn a phone number and its one-byte type into a command argument and back, are covered here
 * too. Each output is preset to junk before the call, so every case proves the result is
 * overwritten rather than appended to. Cases at 2147483647 check that range ends at the top of the
 * 32-bit range are handled whole.
 */
#include "base/range_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ListCase {
  std::string list1, list2, result;
};

// The results are normalized, sorted with overlapping or adjacent ranges joined, so "1,3" plus "2"
// becomes the single range "1-3" and "5" plus "1" becomes "1,5".
TEST(AddToRangeList, UnionTable) {
  const ListCase cases[] = {
      {"0-2", "3,5", "0-3,5"},
      {"", "4", "4"},
      {"4", "", "4"},
      {"", "", ""},
      {"0-5", "2-3", "0-5"},  // a range inside the pending one is absorbed
      {"2-3", "0-5", "0-5"},
      {"1,3", "2", "1-3"},
      {"1-3,7-9", "4-6", "1-9"},
      {"0-10", "2,5,20", "0-10,20"},
      {"1-3", "2-8,10", "1-8,10"},
      {"0,2,4", "1,3", "0-4"},
      {"0,4", "2", "0,2,4"},
      {"5", "1", "1,5"},
      {"7", "7", "7"},
      {"2147483646", "2147483647", "2147483646-2147483647"},
      {"0-2147483647", "5", "0-2147483647"},
  };
  for (const ListCase& c : cases) {
    std::string result = "junk";
    AddToRangeList(c.list1, c.list2, result);
    EXPECT_EQ(result, c.result) << c.list1 << " + " << c.list2;
  }
  std::string same = "0-2";  // the result may be one of the inputs
  // Passing the same string as list1 and result must give the same union as separate strings.
  AddToRangeList(same, "3,9", same);
  EXPECT_EQ(same, "0-3,9");
}

// Subtraction may split a range in two, as "0-5" minus "2-3" leaves "0-1,4-5", and removing
// everything leaves an empty string.
TEST(SubtractRangeLists, Table) {
  const ListCase cases[] = {
      {"0-5", "2-3", "0-1,4-5"},
      {"1-2", "0-9", ""},
      {"0-9", "", "0-9"},
      {"", "1", ""},
      {"3", "3", ""},
      {"0-9", "0,9", "1-8"},
      {"0-3,5-8", "2-6", "0-1,7-8"},
      {"0-20", "2,4-5,10-30", "0-1,3,6-9"},
      {"1,5,9", "5", "1,9"},
      {"0-2147483647", "5-2147483647", "0-4"},
      {"2147483647", "0-2147483646", "2147483647"},
  };
  for (const ListCase& c : cases) {
    std::string result = "junk";
    SubtractRangeLists(c.list1, c.list2, result);
    EXPECT_EQ(result, c.result) << c.list1 << " - " << c.list2;
  }
}

// MergeRange folds the second range into the first when they overlap, touch or nest, then marks
// the second empty with -1, -1; with a gap both stay as given.
TEST(MergeRange, Table) {
  struct Case {
    std::int32_t a1, b1, a2, b2;
    std::int32_t ra1, rb1;
    bool merged;
  } cases[] = {
      {-1, -1, 2, 4, 2, 4, true},   // empty first takes the second
      {1, 3, -1, -1, 1, 3, false},  // empty second changes nothing
      {0, 2, 3, 5, 0, 5, true},     // touching
      {0, 2, 2, 5, 0, 5, true},     // overlapping
      {0, 5, 2, 3, 0, 5, true},     // inside
      {0, 2, 4, 5, 0, 2, false},    // a gap
      {0, 2147483647, 5, 6, 0, 2147483647, true},
  };
  for (const Case& c : cases) {
    std::int32_t a1 = c.a1, b1 = c.b1, a2 = c.a2, b2 = c.b2;
    MergeRange(a1, b1, a2, b2);
    EXPECT_EQ(a1, c.ra1);
    EXPECT_EQ(b1, c.rb1);
    if (c.merged) {
      EXPECT_EQ(a2, -1);
      EXPECT_EQ(b2, -1);
    } else {
      EXPECT_EQ(a2, c.a2);
      EXPECT_EQ(b2, c.b2);
    }
  }
}

// Calls NextRange from position 1 while pos is within the text, keeping only calls that produced a
// range; a starts at -7 to show whether a call wrote it, and b at -1 because NextRange acts only
// when b is -1.
std::vector<std::pair<int, int>> Walk(const std::string& text) {
  std::vector<std::pair<int, int>> items;
  std::int32_t pos = 1;
  while (pos <= static_cast<std::int32_t>(text.size())) {
    std::int32_t a = -7, b = -1;
    NextRange(text, pos, a, b);
    if (b != -1) items.push_back({a, b});
  }
  return items;
}

TEST(NextRange, ReadsItemsAndSkipsTheRest) {
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Walk("0-3,5"), (V{{0, 3}, {5, 5}}));
  EXPECT_EQ(Walk("x7,-2,9-"), (V{{7, 7}, {2, 2}}));  // "9-" has no second number
  EXPECT_EQ(Walk("99999999999,4-99999999999,6"), (V{{6, 6}}));  // too big for 32 bits

  std::int32_t pos = 1, a = 0, b = 3;  // B not -1: nothing happens
  NextRange("5", pos, a, b);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(b, 3);
}

// Both ends of a range count as members, and the empty list contains nothing.
TEST(InRangeList, Membership) {
  EXPECT_FALSE(InRangeList("0-3,5", 4));
  EXPECT_TRUE(InRangeList("0-3,5", 5));
  EXPECT_TRUE(InRangeList("0-3,5", 0));
  EXPECT_TRUE(InRangeList("0-3,5", 3));
  EXPECT_FALSE(InRangeList("0-3,5", 6));
  EXPECT_FALSE(InRangeList("0-3,5", -1));
  EXPECT_FALSE(InRangeList("", 0));
}

// The list is the normalized union of the group's items, so "(2,1,0)" gives "0-2"; a missing
// opening or closing parenthesis sets failed, though "0-3" still yields its list.
TEST(ParseRangeGroup, Groups) {
  struct Case {
    std::string text, list;
    bool failed;
  } cases[] = {
      {"(0-3,5)", "0-3,5", false},
      {"(2,1,0)", "0-2", false},
      {"0-3", "0-3", true},
      {"()", "", false},
      {"(", "", true},
      {"", "", true},
      {"(1,,3)", "1,3", false},  // an empty token does not end the group
      {"(,4)", "4", false},
      {"(1, 2,\t7-9)", "1-2,7-9", false},
      {"(0-5,2-3)", "0-5", false},
  };
  for (const Case& c : cases) {
    // failed starts at the opposite of the expected value, so each case proves the function writes
    // it either way.
    bool failed = !c.failed;
    std::string list = "junk";
    ParseRangeGroup(c.text, failed, list);
    EXPECT_EQ(list, c.list) << c.text;
    EXPECT_EQ(failed, c.failed) << c.text;
  }
}

// Type 145 puts a '+' in front unless one is there, 129 and 0 give the bare number, and 161 is
// appended after a comma; a number holding a space or comma is quoted with its outer blanks
// trimmed, and a blank number gives an empty argument.
TEST(FormatNumberArg, Table) {
  struct Case {
    std::string number;
    std::uint8_t type;
    std::string arg;
  } cases[] = {
      {"24680", 145, "+24680"},
      {"+24680", 145, "+24680"},
      {"24680", 161, "24680,161"},
      {"24680", 129, "24680"},
      {"24680", 0, "24680"},
      {" 12 34 ", 129, "\"12 34\""},
      {"1,2", 161, "\"1,2\",161"},
      {"  ", 145, ""},
  };
  for (const Case& c : cases) {
    std::string arg = "junk";
    FormatNumberArg(c.number, c.type, arg);
    EXPECT_EQ(arg, c.arg) << c.number;
  }
}

// A number without a type gets 129, or 145 when it starts with '+', which is stripped; empty text
// succeeds with type 0. A bad type fails but still sets the number, while a quote, control byte or
// DEL inside the number fails and clears the number and sets the type to 0.
TEST(ParseNumberArg, Table) {
  struct Case {
    std::string text;
    bool ok;
    std::string number;
    int type;
  } cases[] = {
      {"", true, "", 0},
      {"\"+24680\",145", true, "24680", 145},
      {"\"24680\",129", true, "24680", 129},
      {"\"12 34\"", true, "12 34", 129},
      {"24680", true, "24680", 129},
      {"+24680", true, "24680", 145},
      {" 24680 ,161", true, "24680", 161},
      {"\"+1\",300", false, "1", 145},  // type out of range: number stays set
      {"123,300", false, "123", 129},
      {"123,abc", false, "123", 129},
      {"123,", false, "123", 129},
      {"\"\",145", false, "", 129},
      {"\"123", false, "", 129},
      // Numbers that would break out of a quoted command argument are refused.
      {"12\"3,145", false, "", 0},
      {"\"12\r\n+CMGS=1\",145", false, "", 0},
      {"\"1\x01" "2\"", false, "", 0},
      {"1\x7F" "2", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string number = "junk";
    // The type starts at 77, a value no case expects, to show that every path writes it.
    std::uint8_t type = 77;
    EXPECT_EQ(ParseNumberArg(c.text, number, type), c.ok) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
  }
}

// Format then parse must return the number unchanged for every type; type 0 comes back as 129,
// because formatting leaves a bare number and parsing gives a bare number 129.
TEST(NumberArg, FormatThenParseRoundTrip) {
  for (int type : {0, 129, 145, 161, 255}) {
    std::string arg, number;
    std::uint8_t parsed = 0;
    FormatNumberArg("420 123", static_cast<std::uint8_t>(type), arg);
    ASSERT_TRUE(ParseNumberArg(arg, number, parsed)) << arg;
    EXPECT_EQ(number, "420 123");
    EXPECT_EQ(parsed, type == 0 ? 129 : type);
  }
}

}  // namespace
