#include "base/format.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/datetime.h"
#include "platform/os/locale_data.h"
#include "platform/os/timezone.h"

namespace {

// Formats follow the thread locale: pin it for the test and put it back afterwards.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = os::GetThreadLocale();
    ASSERT_TRUE(os::SetThreadLocale(0x0409));
  }
  void TearDown() override { os::SetThreadLocale(saved_); }

 private:
  std::uint16_t saved_ = 0;
};

constexpr double kDay = 45000.0;  // a date, so that time-of-day values carry whole days

double TimeOfDay(int h, int m, double s) { return kDay + (h * 3600 + m * 60 + s) / SecsPerDay; }
double Duration(double seconds) { return seconds / SecsPerDay; }

TEST_F(FormatTest, FormatDayTimeTable) {
  struct Case {
    int digits;
    bool duration;
    double value;
    const char* text;
  } cases[] = {
      {3, false, TimeOfDay(12, 34, 56.789), "12:34:56.789"},
      {3, false, TimeOfDay(9, 5, 3), "9:05:03.000"},
      {0, false, TimeOfDay(0, 0, 0), "0:00:00"},
      // 0.0004 s short of a whole second: the decimals carry into the seconds.
      {3, false, TimeOfDay(10, 0, 10.9996), "10:00:11.000"},
      {3, false, TimeOfDay(23, 59, 59.9996), "24:00:00.000"},
      // Digits above 7 count as 7; below 0 as none.
      {9, true, Duration(1.5), "0:00:01.5000000"},
      {-2, true, Duration(1.25), "0:00:01"},
      {0, true, Duration(100 * 3600), "100:00:00"},
      // Halves round to even (std::round would give 3, 1 and 4).
      {0, true, Duration(2.5), "0:00:02"},
      {0, true, Duration(0.5), "0:00:00"},
      {0, true, Duration(3.5), "0:00:04"},
      {0, true, Duration(2.7), "0:00:03"},
      // With 4 or more decimals, one last unit from a whole second snaps to it.
      {4, true, Duration(10.99991), "0:00:11.0000"},
      {4, true, Duration(10.00011), "0:00:10.0000"},
      {4, true, Duration(10.00021), "0:00:10.0002"},
      {3, true, Duration(10.001), "0:00:10.001"},
      // Seconds are limited to 2,000,000,000.
      {0, true, Duration(1e12), "555555:33:20"},
      {0, true, std::numeric_limits<double>::quiet_NaN(), "0:00:00"},
      // Left open by the callers: a negative duration is its magnitude after '-', the
      // time of day of a date before day 0 is its positive fraction.
      {0, true, Duration(-90), "-0:01:30"},
      {0, false, -1.25, "6:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDayTime(c.digits, c.duration, c.value), c.text)
        << "digits " << c.digits << (c.duration ? " duration " : " time ") << c.value;
  }
}

TEST_F(FormatTest, FormatDateTimePattern) {
  const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);  // a Tuesday
  EXPECT_EQ(FormatDateTimePattern("M/d/yyyy h:mm:ss tt", v), "3/5/2024 2:07:09 PM");
  EXPECT_EQ(FormatDateTimePattern("dd.MM.yy HH'h''s' t", v), "05.03.24 14h's P");
  EXPECT_EQ(FormatDateTimePattern("ddd dddd MMM MMMM y", v), "Tue Tuesday Mar March 24");
  EXPECT_EQ(FormatDateTimePattern("h hh H", EncodeDateTime(2024, 3, 3, 0, 5, 0, 0)), "12 12 0");
  ASSERT_TRUE(os::SetThreadLocale(0x0405));
  EXPECT_EQ(FormatDateTimePattern("dddd", v), "\xFAter\xFD");  // Czech in its code page 1250
}

// The wall clock is pinned so that "today" is known.
class SafeEncodeDateTest : public FormatTest {
 protected:
  static std::int64_t Fixed() { return 1709650029000;  /* 2024-03-05 14:47:09 UTC */ }
  void SetUp() override {
    FormatTest::SetUp();
    os::SetWallClockForTests(&Fixed);
  }
  void TearDown() override {
    os::SetWallClockForTests(nullptr);
    FormatTest::TearDown();
  }
};

TEST_F(SafeEncodeDateTest, Table) {
  struct Case {
    int y, m, d;
    int ry, rm, rd;
    bool replaced;
  } cases[] = {
      {5, 13, 40, 2005, 1, 1, true},
      {90, 6, 15, 2090, 6, 15, false},
      {91, 6, 15, 1991, 6, 15, false},
      {0, 1, 1, 2000, 1, 1, false},
      {2024, 2, 29, 2024, 2, 29, false},
      {2023, 0, 31, 2023, 1, 31, true},
      {2023, 4, 0, 2023, 4, 1, true},
  };
  for (const auto& c : cases) {
    bool replaced = !c.replaced;
    const TDateTime v = SafeEncodeDate(c.y, c.m, c.d, replaced);
    int y, m, d;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.ry * 10000 + c.rm * 100 + c.rd) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(replaced, c.replaced) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(v, std::floor(v));  // a date: no time of day
  }
  // A date that still does not exist is today's date.
  bool replaced = false;
  EXPECT_EQ(SafeEncodeDate(2023, 2, 30, replaced), Date());
  EXPECT_TRUE(replaced);
  EXPECT_EQ(SafeEncodeDate(2023, 4, 31), Date());
  EXPECT_EQ(SafeEncodeDate(10000, 1, 1), Date());
}

TEST(Format, Booleans) {
  EXPECT_EQ(BoolToStr01(true), "1");
  EXPECT_EQ(BoolToStr01(false), "0");
  struct Case {
    const char* text;
    bool def, result;
  } cases[] = {
      {"0", true, false},     {"1", false, true},     {"false", true, false}, {"TRUE", false, true},
      {"fAlSe", true, false}, {"True", false, true},  {"", true, true},       {"", false, false},
      {"2", true, true},      {" 1", false, false},   {"yes", false, false},  {"truex", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToBoolDef(c.text, c.def), c.result) << '"' << c.text << '"';
}

TEST(Format, StrToFloatAnySep) {
  struct Case {
    const char* text;
    double result;
  } cases[] = {
      {"1.5", 1.5},   {"1,5", 1.5},    {" -2,25 ", -2.25}, {"+3", 3},      {"1e3", 1000},
      {"2,5E-1", 0.25}, {"1,5.3", -7}, {"abc", -7},        {"", -7},       {"inf", -7},
      {"nan", -7},    {"1e999", -7},   {"0x10", -7},       {"1 2", -7},    {"+-1", -7},
      {"12345678901234567890", 12345678901234567890.0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFloatAnySep(c.text, -7), c.result) << '"' << c.text << '"';
}

TEST(Format, Bits) {
  std::uint8_t b = 0x01;
  OrBits(b, 0x80);
  EXPECT_EQ(b, 0x81);
  SetBits(b, 0x06, true);
  EXPECT_EQ(b, 0x87);
  SetBits(b, 0x81, false);
  EXPECT_EQ(b, 0x06);
  std::uint32_t w = 0;
  SetBits(w, 0x80000000u, true);
  EXPECT_EQ(w, 0x80000000u);

  EXPECT_TRUE(SameInt64(std::int64_t{-5}, std::int64_t{-5}));
  EXPECT_FALSE(SameInt64(std::int64_t{1}, std::int64_t{2}));
  // Bit for bit: +0 and -0 differ, a NaN equals itself.
  EXPECT_FALSE(SameInt64(0.0, -0.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(SameInt64(nan, nan));
}

TEST(Format, WinErrorText) {
  EXPECT_EQ(WinErrorText(ENOENT), "No such file or directory.");
  EXPECT_EQ(WinErrorText(632), "Parameter dwSize of the passed structure is not filled.");
  EXPECT_EQ(WinErrorText(0x12345), "Error 00012345");
  EXPECT_EQ(WinErrorText(0x7ABCDEF0), "Error 7ABCDEF0");
  EXPECT_EQ(WinErrorText(-1), "Error FFFFFFFF");
  std::string text = "old";
  WinErrorText(EACCES, text);
  EXPECT_EQ(text, "Permission denied.");
}

struct Counted {
  explicit Counted(int* c) : count(c) {}
  ~Counted() { ++*count; }
  int* count;
};

TEST(Format, FreeStringsObjects) {
  int freed = 0;
  TStringList list;
  list.AddObject("a", new Counted(&freed));
  list.Add("no object");
  list.AddObject("b", new Counted(&freed));
  FreeStringsObjects<Counted>(list);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_EQ(list.Objects(2), nullptr);

  list.SetObject(1, new Counted(&freed));
  ClearStringsAndObjects<Counted>(list);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
