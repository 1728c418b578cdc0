/*
 * Tests the string-scanning helpers that read modem answers, port masks, send-file lines and
 * settings files. Most of them work on a position or on a string cut from the front: on success
 * they move the position or remove the text they read, and several leave both untouched on
 * failure, which the tables check case by case. Token cutting handles quoted literals with doubled
 * quotes, #nnn byte codes and parenthesized groups, and CutItem reads name=value items. Date
 * parsing runs against a fixed wall clock so missing parts resolve to a known day, and the file
 * ends with INI section merging and the growing string buffer.
 */
#include "base/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"
#include "platform/os/timezone.h"

using namespace std::string_literals;

// LastCharPos counts from 1 and returns 0 when the character is absent, while SkipChars takes a
// 0-based position here, stepping over the blanks from index 1 to the 'b' at 4.
TEST(Scan, SmallHelpers) {
  EXPECT_EQ(IfThenInt(true, 1, 2), 1);
  EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
  EXPECT_TRUE(CharInSet(',', " ,"));
  // The string terminator is not treated as a member of the set.
  EXPECT_FALSE(CharInSet('\0', " ,"));
  EXPECT_EQ(LastCharPos('a', "banana"), 6u);
  EXPECT_EQ(LastCharPos('x', "banana"), 0u);
  std::size_t Pos = 1;
  SkipChars(Pos, "a  \tb", " \t");
  EXPECT_EQ(Pos, 4u);
  EXPECT_TRUE(StartsWith("AT+CMGS", "AT"));
  EXPECT_FALSE(StartsWith("A", "AT"));
  std::string S = " \t x";
  CutWhite(S);
  EXPECT_EQ(S, "x");
  S = ", ,1";
  // CutSpaces strips any leading characters from the given set, here both blanks and commas.
  CutSpaces(S, " ,");
  EXPECT_EQ(S, "1");
}

// With the last argument true IntAt moves Pos past what it read; with false it leaves Pos where it
// was, which the loop checks for every case. When no number is read it returns the default, -99
// here.
TEST(Scan, IntAt) {
  struct Case {
    std::string Text;
    std::size_t Start;
    int Value;
    std::size_t End;
  } Cases[] = {
      {"-", 0, -99, 0},           // a lone minus is no number
      {"-12x", 0, -12, 3},
      {"98765432", 0, 9876543, 6},  // the digit that passes 1000000 counts but stays
      {"1000000", 0, 1000000, 7},
      {"abc", 0, -99, 0},
      {"+5", 0, -99, 0},
      {"ab42,", 2, 42, 4},
      {"7", 1, -99, 1},           // at the end
      {"1-2", 0, 1, 1},           // '-' only first
  };
  for (const Case& C : Cases) {
    std::size_t Pos = C.Start;
    EXPECT_EQ(IntAt(Pos, C.Text, -99, true), C.Value) << C.Text;
    EXPECT_EQ(Pos, C.End) << C.Text;
    Pos = C.Start;
    IntAt(Pos, C.Text, -99, false);
    EXPECT_EQ(Pos, C.Start);
  }
  // CutInteger with false only reads; CutInt removes the digits, and when no number starts the
  // text it returns the default and removes nothing.
  std::string S = "12,3";
  EXPECT_EQ(CutInteger(S, 0, false), 12);
  EXPECT_EQ(S, "12,3");
  EXPECT_EQ(CutInt(S, 0), 12);
  EXPECT_EQ(S, ",3");
  EXPECT_EQ(CutInt(S, -1), -1);
  EXPECT_EQ(S, ",3");
}

// Base 0 takes '$', 0x or a lone X as hex and otherwise reads decimal, so a leading 0 does not
// mean octal; a minus sign applies to hex too, and a failed read returns the default -1 and keeps
// the text.
TEST(Scan, CutNumber) {
  struct Case {
    std::string Text;
    int Base, Value;
    std::string Rest;
  } Cases[] = {
      {"$1F,", 0, 31, ","},   {"0x1f", 0, 31, ""},  {"X10", 0, 16, ""},      {"12ab", 0, 12, "ab"},
      {"0755", 0, 755, ""},   {"ff,", 16, 255, ","}, {"ff", 10, -1, "ff"},   {"-$10", 0, -16, ""},
      {"zz", 0, -1, "zz"},    {"$", 0, -1, "$"},     {"FFFFFFFF", 16, 1048575, "FFFF"},
  };
  for (const Case& C : Cases) {
    std::string S = C.Text;
    EXPECT_EQ(CutNumber(S, C.Base, -1), C.Value) << C.Text;
    EXPECT_EQ(S, C.Rest) << C.Text;
  }
}

namespace {

// Holds what one CutTokenEx call gives back: the token, the updated Ended flag and the text left
// behind.
struct Cut {
  std::string Token;
  bool Ended;
  std::string Rest;
};

// S is taken by value so each case starts from a fresh copy; Ended goes in saying whether to
// consume the ending delimiter and comes out saying whether a delimiter ended the token.
Cut CutWith(std::string S, std::string_view Delims = TokenDelims, bool Ended = true) {
  Cut R;
  CutTokenEx(S, Ended, Delims, R.Token);
  R.Ended = Ended;
  R.Rest = S;
  return R;
}

}  // namespace

// A quoted literal may be followed by #nnn codes and more quoted parts, all joined into one token,
// as "#65#66\"C\"" gives "ABC". Malformed input, such as an unclosed quote or #300, gives an empty
// token with Ended false and no rest; text right after a literal or group without a delimiter
// leaves Ended false and stays in the rest.
TEST(Scan, CutTokenForms) {
  struct Case {
    std::string Text;
    bool EndedIn;
    std::string Token;
    bool Ended;
    std::string Rest;
  } Cases[] = {
      {"\"COM1\",\"19200\"", true, "COM1", true, "\"19200\""},
      {" abc", true, "", true, "abc"},              // a leading delimiter ends an empty token
      {"abc,def", true, "abc", true, "def"},
      {"abc,def", false, "abc", false, ",def"},     // the delimiter stays without Ended
      {"abc", true, "abc", false, ""},
      {"", true, "", false, ""},
      {"(1,2),x", true, "1,2", true, "x"},
      {"(1,2)x", true, "1,2", false, "x"},
      {"(1,2)", true, "1,2", false, ""},
      {"(abc", true, "abc", false, ""},
      {"#65#66\"C\" rest", true, "ABC", true, "rest"},
      {"\"a\"\"b\",", true, "a\"b", true, ""},
      {"\"abc\"def", true, "abc", false, "def"},    // stray text after the literal
      {"\"a\"#x,", true, "a", false, "#x,"},
      {"\"abc", true, "", false, ""},               // unclosed quote
      {"\"a\"#", true, "", false, ""},              // '#' without digits at the end
      {"#300,x", true, "", false, ""},              // no such byte: malformed
      {"#x,y", true, "", false, ""},                // a '#' that starts no code
      {"\"a\"#256", true, "", false, ""},
      {"\"\"", true, "", false, ""},
      {"\"x\"", true, "x", false, ""},
      {"\"a b\" c", true, "a b", true, "c"},
  };
  for (const Case& C : Cases) {
    Cut R = CutWith(C.Text, TokenDelims, C.EndedIn);
    EXPECT_EQ(R.Token, C.Token) << C.Text;
    EXPECT_EQ(R.Ended, C.Ended) << C.Text;
    EXPECT_EQ(R.Rest, C.Rest) << C.Text;
  }
}

// CutToken does not skip the blank after a comma: the blank in "a, b" ends an empty second token,
// so each extra delimiter yields one empty token.
TEST(Scan, LeadingDelimitersAreNotSkipped) {
  std::string S = "a, b", Token;
  std::vector<std::string> Got;
  for (int I = 0; I < 3; ++I) {
    CutToken(S, Token);
    Got.push_back(Token);
  }
  EXPECT_EQ(Got, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(S, "");
}

// TokenAt reads one comma-separated field per call and moves Pos past its delimiter, so the loop
// ends once Pos reaches the end; the empty quoted field yields an empty token.
TEST(Scan, TokenAtWalksAnAnswer) {
  const std::string Answer = "+CMGL: 3,1,\"\",24";
  std::size_t Pos = 0;
  ASSERT_TRUE(PrefixAt(Pos, Answer, "+CMGL: ", true));
  std::vector<std::string> Got;
  std::string Token;
  while (Pos < Answer.size()) {
    TokenAt(Pos, Answer, Token);
    Got.push_back(Token);
  }
  EXPECT_EQ(Got, (std::vector<std::string>{"3", "1", "", "24"}));
  TokenAtDelims(Pos, Answer, ",", Token);  // beyond the end: empty
  EXPECT_EQ(Token, "");
}

// CutItem skips leading blanks and commas, then takes a name and an optional '=' value that is
// quoted, grouped, coded or plain up to a delimiter. ValuePos is the 1-based position of the value
// in Item, as 7 for STATE="NEW", or 0 when there is no '='; on failure Item is emptied and the
// text left as it was.
TEST(Scan, CutItem) {
  struct Case {
    std::string Text;
    bool Ok;
    std::string Item;
    std::size_t ValuePos;
    std::string Rest;
  } Cases[] = {
      {"STATE=\"NEW\" PHONE=\"1\"", true, "STATE=\"NEW\"", 7, " PHONE=\"1\""},
      {" , ,A=1,B=2", true, "A=1", 3, ",B=2"},      // leading commas go with the blanks
      {"FLAG rest", true, "FLAG", 0, " rest"},
      {"FLAG", true, "FLAG", 0, ""},
      {"A=", true, "A=", 3, ""},
      {"A=,B=1", true, "A=", 3, ",B=1"},
      {"A=(x y) B", true, "A=(x y)", 3, " B"},
      {"A=#13#10\"x\"\"\" B", true, "A=#13#10\"x\"\"\"", 3, " B"},
      {"A=x\"y\" B", true, "A=x\"y\"", 3, " B"},    // a plain value runs to a delimiter
      {"\xE9\xFF=1", true, "\xE9\xFF=1", 4, ""},    // high bytes are name characters
      {"(a)=1", true, "(a)=1", 5, ""},
      {"TEXT=\"open", false, "", 0, ""},
      {"A=(x", false, "", 0, ""},
      {"A=(x)y", false, "", 0, ""},
      {"A=\"x\"y", false, "", 0, ""},
      {"A=#300", false, "", 0, ""},                // malformed code
      {"A=#", false, "", 0, ""},
      {"A=#x", false, "", 0, ""},
      {"-A=1", false, "", 0, ""},
      {"\"A\"=1", false, "", 0, ""},
      {"A-B=1", false, "", 0, ""},
      {"  ", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const Case& C : Cases) {
    // Item and ValuePos start at values no case expects, to show which outputs each path writes.
    std::string S = C.Text, Item = "junk";
    std::size_t ValuePos = 99;
    EXPECT_EQ(CutItem(S, ValuePos, Item), C.Ok) << C.Text;
    EXPECT_EQ(Item, C.Item) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(ValuePos, C.ValuePos) << C.Text;
      EXPECT_EQ(S, C.Rest) << C.Text;
    } else {
      EXPECT_EQ(S, C.Text) << "a failed cut leaves the text";
    }
  }
}

// A send-file line read the way the send pass reads it: items, then name and value.
TEST(Scan, SendFileLineParses) {
  std::string Line =
      "STATE=\"NEW\",PHONE=\"+420123456789\" TEXT=\"Hello \"\"x\"\"\"#13#10\"\xE8\" ID=abc MR=\"1,2\"";
  std::vector<std::pair<std::string, std::string>> Got;
  std::string Item;
  std::size_t ValuePos;
  while (CutItem(Line, ValuePos, Item)) {
    std::string Name, Value;
    bool Ended = true;
    // Cutting at '=' with Ended true splits off the name and drops the '='; CutToken then decodes
    // the value, turning doubled quotes and the #13#10 codes into real characters.
    CutTokenEx(Item, Ended, "=", Name);
    CutToken(Item, Value);
    Got.emplace_back(Name, Value);
  }
  EXPECT_EQ(Line, "");
  EXPECT_EQ(Got, (std::vector<std::pair<std::string, std::string>>{{"STATE", "NEW"},
                                                                    {"PHONE", "+420123456789"},
                                                                    {"TEXT", "Hello \"x\"\r\n\xE8"},
                                                                    {"ID", "abc"},
                                                                    {"MR", "1,2"}}));
}

// With false, CutWord reports the first word past the leading delimiters but keeps the text; with
// true it removes those delimiters, the word and one delimiter after it, so " ,a,,b" leaves ",b".
TEST(Scan, CutWord) {
  std::string S = " ,a,,b", Word;
  CutWord(S, " ,", false, Word);
  EXPECT_EQ(Word, "a");
  EXPECT_EQ(S, " ,a,,b");
  CutWord(S, " ,", true, Word);
  EXPECT_EQ(Word, "a");
  EXPECT_EQ(S, ",b");
  CutWord(S, " ,", true, Word);
  EXPECT_EQ(Word, "b");
  EXPECT_EQ(S, "");
  CutWord(S, " ,", true, Word);
  EXPECT_EQ(Word, "");
}

// EnclosedAt looks for the prefix at Pos and the suffix after it; on success Inner is the text
// between them and Pos lands on the first inner character, 3 for the 'a' of "xx<abc>".
TEST(Scan, PrefixAndSuffix) {
  std::string Inner = "junk";
  bool Failed = false;
  std::size_t Pos = 2;
  EnclosedAt(Pos, "xx<abc>", "<", Inner, Failed, ">");
  EXPECT_FALSE(Failed);
  EXPECT_EQ(Inner, "abc");
  EXPECT_EQ(Pos, 3u);
  Pos = 0;
  EnclosedAt(Pos, "ab", "ab", Inner, Failed, "b");  // prefix and suffix may not overlap
  EXPECT_TRUE(Failed);
  EXPECT_EQ(Inner, "");
  EXPECT_EQ(Pos, 0u);

  // PrefixAt moves Pos past the prefix only when asked, and even an empty prefix does not match
  // once Pos is past the end of the text.
  Pos = 1;
  EXPECT_TRUE(PrefixAt(Pos, "xAT", "AT", false));
  EXPECT_EQ(Pos, 1u);
  EXPECT_TRUE(PrefixAt(Pos, "xAT", "AT", true));
  EXPECT_EQ(Pos, 3u);
  EXPECT_FALSE(PrefixAt(Pos, "xAT", "T", true));
  Pos = 9;
  EXPECT_FALSE(PrefixAt(Pos, "xAT", "", true));

  // ExtractEnclosedAtStr gives an empty result when the closing text is missing.
  ExtractEnclosedAt(0, "(1)", "(", ")", Inner);
  EXPECT_EQ(Inner, "1");
  ExtractEnclosedAtStr(0, "(1", "(", ")", Inner);
  EXPECT_EQ(Inner, "");

  // The last argument of CutPrefixOpt decides whether a match is cut: with false, "OK" matches but
  // the text keeps it.
  std::string S = "OK\r\n";
  EXPECT_FALSE(CutPrefixOpt(S, "ERROR", true));
  EXPECT_TRUE(CutPrefixOpt(S, "OK", false));
  EXPECT_EQ(S, "OK\r\n");
  EXPECT_TRUE(CutPrefix(S, "OK"));
  EXPECT_EQ(S, "\r\n");
  EXPECT_TRUE(CutPrefixP(S, ""));

  // Unwrap needs the exact prefix, an empty suffix matching the end, and sets Failed when the
  // prefix is absent.
  Unwrap("+CSQ: 15,99", "+CSQ: ", "", Failed, Inner);
  EXPECT_FALSE(Failed);
  EXPECT_EQ(Inner, "15,99");
  Unwrap("+csq: 15", "+CSQ: ", "", Failed, Inner);  // case-sensitive
  EXPECT_TRUE(Failed);
}

// The prefix and suffix are compared without regard to ASCII case, while the middle keeps its own
// case; a missing suffix fails and empties Inner.
TEST(Scan, UnwrapCaseInsensitive) {
  std::string Inner;
  bool Failed = true;
  UnwrapCIEx("+cops: 0", "+COPS: ", "", Failed, Inner);
  EXPECT_FALSE(Failed);
  EXPECT_EQ(Inner, "0");
  UnwrapCIEx("at+Cmgf=1\r", "AT", "\r", Failed, Inner);
  EXPECT_FALSE(Failed);
  EXPECT_EQ(Inner, "+Cmgf=1");  // the middle keeps its case
  UnwrapCI("AT\r", "AT", "\r", Inner);
  EXPECT_EQ(Inner, "");
  UnwrapCIEx("ATZ", "AT", "\r", Failed, Inner);
  EXPECT_TRUE(Failed);
  EXPECT_EQ(Inner, "");
  UnwrapCIEx("\xE9" "X", "\xC9", "", Failed, Inner);  // only ASCII letters fold
  EXPECT_TRUE(Failed);
}

// '*' matches any run of bytes including none, '?' matches exactly one, and every other byte must
// match exactly, case included.
TEST(Scan, WildMatch) {
  struct Case {
    std::string Mask, S;
    bool Match;
  } Cases[] = {
      {"*", "", true},          {"*", "anything", true}, {"A?C", "ABC", true},   {"A?C", "ABBC", false},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false}, {"abc", "abc", true},  {"abc", "ABC", false},
      {"", "", true},           {"", "a", false},         {"?", "", false},      {"*a", "bba", true},
      {"a*", "ba", false},      {"**?", "x", true},       {"*\xE9", "x\xE9", true},
  };
  for (const Case& C : Cases) EXPECT_EQ(WildMatch(C.Mask, C.S), C.Match) << C.Mask << " / " << C.S;
}

TEST(Scan, WildMatchPathologicalMaskFinishes) {
  // Exponential with naive recursion; the single backtrack point keeps it quadratic.
  const std::string S(20000, 'a');
  EXPECT_FALSE(WildMatch("*a*a*a*a*a*a*a*a*a*a*b", S));
  EXPECT_TRUE(WildMatch("*a*a*a*a*a*a*a*a*a*a", S));
}

// WildMatchSetAt returns 0 on a match, moving Pos past the matched text and the mask view past the
// part it used; otherwise it returns a negative or positive value, like a comparison, and leaves
// both unchanged.
TEST(Scan, WildMatchSetAt) {
  std::size_t Pos = 0;
  std::string_view Mask = "CONNECT*\r\n";
  EXPECT_EQ(WildMatchSetAt(Pos, "CONNECT 9600\r\n", Mask, {}), 0);
  EXPECT_EQ(Pos, 14u);
  EXPECT_EQ(Mask, "");

  // A list of masks separated by NUL characters is walked one mask at a time.
  const std::string List = "COM*\0ttyUSB?\0ttyACM*\0"s;
  std::string_view Rest = List;
  int Tried = 0, Result = -1;
  while (!Rest.empty() && Result != 0) {
    ++Tried;
    std::string_view Mask2 = Rest;
    Pos = 0;
    Result = WildMatchSetAt(Pos, "ttyUSB0", Mask2, {});
    if (Result == 0) {
      // After a match the mask view starts at the NUL that ended the mask.
      EXPECT_EQ(Mask2.substr(0, 1), "\0"s);
    } else {
      EXPECT_EQ(Mask2, Rest) << "a failed match leaves the mask";
      EXPECT_EQ(Pos, 0u);
    }
    // Drops the mask just tried and its NUL, so the next pass starts at the following mask.
    Rest.remove_prefix(std::min(Rest.size(), Rest.find('\0') + 1));
  }
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(Tried, 2);

  // Stops end the mask; the text may go on after the matched part.
  Pos = 0;
  // The stop set ends the mask at ';', so only "A?" has to match and the third byte of the text is
  // left over.
  Mask = "A?;CD";
  EXPECT_EQ(WildMatchSetAt(Pos, "ABx", Mask, ";"), 0);
  EXPECT_EQ(Pos, 2u);
  EXPECT_EQ(Mask, ";CD");

  Pos = 0;
  Mask = "B*";
  EXPECT_LT(WildMatchSetAt(Pos, "A", Mask, {}), 0);
  EXPECT_GT(WildMatchSetAt(Pos, "C", Mask, {}), 0);
  EXPECT_LT(WildMatchSetAt(Pos, "", Mask, {}), 0);
  Mask = "\xE9";
  EXPECT_GT(WildMatchSetAt(Pos, "\xF0", Mask, {}), 0);  // bytes sort unsigned

  std::string S = "RING\r\nrest";
  // WildMatchSet cuts the matched text from the front of the string on success and leaves the
  // string alone when the mask does not match.
  EXPECT_EQ(WildMatchSet(S, "RI?G\r\n"), 0);
  EXPECT_EQ(S, "rest");
  EXPECT_NE(WildMatchSet(S, "x"), 0);
  EXPECT_EQ(S, "rest");
}

namespace {

// 2024-05-01 12:00:00 UTC (in ms) as the wall clock, so "today" is fixed.
std::int64_t FixedClock() { return 1714564800000; }

// Installs the fixed clock before each test and restores the real one after, so date defaults
// never depend on the day the tests run.
class DateTextTest : public ::testing::Test {
 protected:
  void SetUp() override { os::SetWallClockForTests(&FixedClock); }
  void TearDown() override { os::SetWallClockForTests(nullptr); }
};

}  // namespace

// Order picks the field order of the date: 0 is month/day/year, 1 day/month/year and 2
// year/month/day, as the 2024 cases show. A failed parse leaves the text whole, a trailing zone
// such as "+08" stays in the rest, and cases with Value 0 skip the value check.
TEST_F(DateTextTest, ModemClockAnswers) {
  struct Case {
    std::string Text;
    unsigned char Order;
    bool Failed;
    TDateTime Value;
    std::string Rest;
  } Cases[] = {
      {"24/05/01,12:34:56", 2, false, EncodeDateTime(2024, 5, 1, 12, 34, 56, 0), ""},
      {"24/05/01,12:34:56+08", 2, false, EncodeDateTime(2024, 5, 1, 12, 34, 56, 0), "+08"},
      {" 99/12/31 , 23 : 59 : 59", 2, false, EncodeDateTime(1999, 12, 31, 23, 59, 59, 0), ""},
      {"90/1/2,0:0:0", 2, false, EncodeDate(2090, 1, 2), ""},
      {"05/13/2024,1:2:3", 0, false, EncodeDateTime(2024, 5, 13, 1, 2, 3, 0), ""},
      {"13/05/2024,1:2:3", 1, false, EncodeDateTime(2024, 5, 13, 1, 2, 3, 0), ""},
      {"24/05/01", 2, false, EncodeDate(2024, 5, 1), ""},
      {"24/05/01,24:00:00", 2, true, EncodeDate(2024, 5, 1), "24/05/01,24:00:00"},
      {"24/05/01,12:60:00", 2, true, EncodeDate(2024, 5, 1), "24/05/01,12:60:00"},
      {"24/05/01,12:30", 2, true, EncodeDate(2024, 5, 1), "24/05/01,12:30"},
      {"24/02/30,12:30:00", 2, true, 0, "24/02/30,12:30:00"},
      {"12:30", 2, true, 0, "12:30"},
      {"24:00:00", 2, true, 0, "24:00:00"},
      {"ERROR", 2, true, 0, "ERROR"},
      {"", 2, true, 0, ""},
  };
  for (const Case& C : Cases) {
    std::string S = C.Text;
    // Failed starts opposite to the expected result, so both assignments are checked.
    bool Failed = !C.Failed;
    TDateTime V = ParseDateTimeText(S, Failed, "/", C.Order, ",", ":");
    EXPECT_EQ(Failed, C.Failed) << C.Text;
    if (C.Value != 0) {
      EXPECT_NEAR(V, C.Value, 1e-9) << C.Text;
    }
    EXPECT_EQ(S, C.Rest) << C.Text;
  }
}

// A bare "30" comes out as 30 hours from today's midnight, one day and six hours, while "0" fails;
// a time alone takes today's date, and a month and day without a year take the fixed clock's year.
TEST_F(DateTextTest, MissingPartsComeFromToday) {
  std::string S = "30";
  bool Failed = true;
  TDateTime V = ParseDateTimeText(S, Failed, "/", 2, ",", ":");
  EXPECT_FALSE(Failed);
  EXPECT_NEAR(V, Date() + 1 + 6 / 24.0, 1e-9);
  S = "0";
  ParseDateTimeText(S, Failed, "/", 2, ",", ":");
  EXPECT_TRUE(Failed);
  S = "12:30:00 rest";
  V = ParseDateTimeText(S, Failed, "/", 2, ",", ":");
  EXPECT_FALSE(Failed);
  EXPECT_NEAR(V, Date() + 12.5 / 24.0, 1e-9);
  EXPECT_EQ(S, "rest");
  S = "12/24,1:2:3";
  V = ParseDateTimeText(S, Failed, "/", 0, ",", ":");
  EXPECT_FALSE(Failed);
  int Y, M, D;
  DecodeDate(V, Y, M, D);
  EXPECT_EQ(Y, 2024);
  EXPECT_EQ(M, 12);
  EXPECT_EQ(D, 24);
}

namespace {

// Builds a TStringList from literals so expected contents can be written inline; All copies a list
// back out for comparison.
TStringList Lines(std::initializer_list<const char*> L) {
  TStringList R;
  for (const char* S : L) R.Add(S);
  return R;
}

std::vector<std::string> All(const TStringList& L) {
  std::vector<std::string> R;
  for (int I = 0; I < L.Count(); ++I) R.push_back(L[I]);
  return R;
}

}  // namespace

// Keys missing from a target section are added after its last key and before its blank lines,
// missing sections are appended, existing values are kept, and source lines before the first
// header are ignored; the return value says whether anything changed.
TEST(MergeIniSections, AddsMissingKeysAndSectionsKeepingValues) {
  TStringList Target = Lines({"[General]", "Name=Old", "", "[Main]", "Caption=Main", "", ""});
  TStringList Source = Lines({"ignored=before any section", "[General]", "Name=New", "Id=5", "", "[Other]",
                              "X=1", "[Main]", "Caption=Other", "Hint=h"});
  EXPECT_TRUE(MergeIniSections(Target, Source, nullptr));
  EXPECT_EQ(All(Target), (std::vector<std::string>{"[General]", "Name=Old", "Id=5", "", "[Main]", "Caption=Main",
                                                   "Hint=h", "", "", "[Other]", "X=1"}));
  // Merging again changes nothing.
  EXPECT_FALSE(MergeIniSections(Target, Source, nullptr));
}

// The fourth argument overwrites existing values, masks limit the merge to matching sections, and
// the fifth argument makes the masks exclude sections instead.
TEST(MergeIniSections, ReplaceAndMasks) {
  const TStringList Source = Lines({"[General]", "Name=New", "[Form.Main]", "A=1", "[Form.Options]", "B=2"});
  {
    TStringList Target = Lines({"[General]", "Name=Old"});
    EXPECT_TRUE(MergeIniSections(Target, Source, nullptr, true));
    EXPECT_EQ(Target[1], "Name=New");
    EXPECT_FALSE(MergeIniSections(Target, Source, nullptr, true));
  }
  const TStringList Masks = Lines({"Form.*"});
  {
    TStringList Target;  // masks choose the sections merged
    EXPECT_TRUE(MergeIniSections(Target, Source, &Masks));
    EXPECT_EQ(All(Target), (std::vector<std::string>{"[Form.Main]", "A=1", "", "[Form.Options]", "B=2"}));
  }
  {
    TStringList Target = Lines({"[General]", "Name=Old"});  // or the sections left out
    EXPECT_FALSE(MergeIniSections(Target, Source, &Masks, false, true));
    EXPECT_EQ(All(Target), (std::vector<std::string>{"[General]", "Name=Old"}));
  }
}

// StrBufReserve grows only when the request exceeds the size, to size plus a tenth plus 9, or to
// the request if that is larger: 100 + 10 + 9 gives 119 for 101, while 500 is taken as asked.
TEST(StrBuf, GrowsByATenthAndStoresAtUsed) {
  std::string Buf;
  StrBufReserve(Buf, 3);
  EXPECT_EQ(Buf.size(), 9u);  // 0 + 0 + 9
  StrBufReserve(Buf, 5);
  EXPECT_EQ(Buf.size(), 9u);
  Buf.resize(100);
  StrBufReserve(Buf, 101);
  EXPECT_EQ(Buf.size(), 119u);
  StrBufReserve(Buf, 500);
  EXPECT_EQ(Buf.size(), 500u);

  std::string B;
  std::size_t Used = 0;
  // StrBufAppend writes at Used and then advances it, growing the buffer as needed, so a NUL byte
  // is stored like any other.
  for (char C : "hello\0x"s) StrBufAppend(Used, B, C);
  EXPECT_EQ(Used, 7u);
  EXPECT_EQ(B.substr(0, Used), "hello\0x"s);
}
