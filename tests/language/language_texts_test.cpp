#include "language/language_texts.h"

#include <gtest/gtest.h>

#include "lang_fixture.h"

namespace {

TLangTexts Texts(std::vector<std::string> lines, bool sorted) {
  TLangTexts t;
  t.Lines = std::move(lines);
  if (sorted) t.Sort();
  return t;
}

std::string Find(const TLangTexts& t, const char* section, const char* key) {
  auto v = FindLangValue(section, key, t);
  return v ? v->Value + (v->Remainder.empty() ? "" : "|" + v->Remainder) : "<none>";
}

}  // namespace

TEST(LanguageFile, ContinuationLinesFoldFromTheBottomUp) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
  } cases[] = {
      // Two quoted runs become one literal.
      {{"A=\"one \"+", "  \"two\""}, {"A=\"one two\""}},
      // A quoted run and a code, a code and a quoted run, a code and a code.
      {{"A=\"x\"+", "#13#10"}, {"A=\"x\"#13#10"}},
      {{"A=#65+", "\"bc\""}, {"A=#65\"bc\""}},
      {{"A=#13+", "#10"}, {"A=#13#10"}},
      // A chain of three folds into one line.
      {{"A=\"a\"+", "\"b\"+", "\"c\""}, {"A=\"abc\""}},
      // Not continued: plain text before '+', an empty next line, a lone '+'.
      {{"A=x+", "\"y\""}, {"A=x+", "\"y\""}},
      {{"A=\"x\"+", "", "\"y\""}, {"A=\"x\"+", "", "\"y\""}},
      {{"+", "\"y\""}, {"+", "\"y\""}},
      {{"A=\"x\"+", "B=1"}, {"A=\"x\"+", "B=1"}},
  };
  for (auto& c : cases) {
    auto lines = c.in;
    JoinContinuationLines(lines);
    EXPECT_EQ(lines, c.want) << c.in[0];
  }
  // The joined value reads as the code followed by the literal.
  std::vector<std::string> l{"[S]", "A=#65+", "\"bc\""};
  JoinContinuationLines(l);
  EXPECT_EQ(DecodeLangLiteral(FindLangValue("S", "A", Texts(l, false))->Value), "Abc");
}

TEST(LanguageFile, SplitsLinesAndStripsTheByteOrderMark) {
  EXPECT_EQ(SplitLangLines("a\r\nb\nc\rd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLangLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  auto lines = SplitLangLines("\xEF\xBB\xBF[General]\r\nx=1");
  EXPECT_TRUE(StripUtf8Bom(lines));
  EXPECT_EQ(lines[0], "[General]");
  EXPECT_FALSE(StripUtf8Bom(lines));
}

// Every lookup case runs on the text as read and on its sorted form: both must agree.
class LookupTable : public ::testing::TestWithParam<bool> {};

TEST_P(LookupTable, SectionsFallBackToTheirPrefixes) {
  TLangTexts t = Texts({"orphan=1",
                        "[ZelDECTModem]",
                        "A=modem",
                        "B=modem-b",
                        "[Common]",
                        "C=common",
                        "[ZelDECTModem.Modem]",
                        "A=gsm",
                        "[]",
                        "D=anywhere",
                        "A=anywhere-a",
                        "[Texts]",
                        "LanguageId=wrong",
                        "Language=prefix only"},
                       GetParam());
  EXPECT_EQ(Find(t, "ZelDECTModem.Modem", "A"), "gsm");      // the section itself
  EXPECT_EQ(Find(t, "ZelDECTModem.Modem", "B"), "modem-b");  // its prefix before '.'
  EXPECT_EQ(Find(t, "Common_Extra", "C"), "common");         // a prefix before '_'
  EXPECT_EQ(Find(t, "CommonX", "C"), "<none>");              // no separator: not a prefix
  EXPECT_EQ(Find(t, "Whatever", "D"), "anywhere");           // "[]" serves every section
  EXPECT_EQ(Find(t, "ZelDECTModem", "A"), "modem");          // longer match beats "[]"
  EXPECT_EQ(Find(t, "Texts", "orphan"), "<none>");           // lines before any header
  EXPECT_EQ(Find(t, "Texts", "Language"), "prefix only");
  EXPECT_EQ(Find(t, "Texts", "LanguageIdX"), "<none>");      // no wildcard, no prefix match
  EXPECT_EQ(Find(t, "Texts", ""), "<none>");
}

TEST_P(LookupTable, WildcardLinesMatchBeforeKeysAndLeaveARemainder) {
  TLangTexts t = Texts({"[S]", "Zeta=z", "Hint?=@S,Hint", "Err*=any error", "Alpha=a", "Hint=h"}, GetParam());
  EXPECT_EQ(Find(t, "S", "HintS0"), "@S,Hint|0");  // '?' takes one character; the rest stays
  EXPECT_EQ(Find(t, "S", "Error178_0x01"), "any error");
  EXPECT_EQ(Find(t, "S", "Hint"), "h");
  EXPECT_EQ(Find(t, "S", "Alpha"), "a");
  EXPECT_EQ(Find(t, "S", "Zeta"), "z");
}

TEST_P(LookupTable, KeysWithHighBytesAreFoundByTheirUnsignedOrder) {
  // 0xE8 sorts after 'z' only when bytes are compared unsigned.
  TLangTexts t = Texts({"[S]", "\xE8xx=1", "a=2", "z=3", "\xC8=4", "b=5"}, GetParam());
  EXPECT_EQ(Find(t, "S", "\xE8xx"), "1");
  EXPECT_EQ(Find(t, "S", "\xC8"), "4");
  EXPECT_EQ(Find(t, "S", "z"), "3");
  EXPECT_EQ(Find(t, "S", "b"), "5");
}

INSTANTIATE_TEST_SUITE_P(UnsortedAndSorted, LookupTable, ::testing::Values(false, true));

TEST(LanguageTexts, SortKeepsSectionsInPlaceAndTagsTheNextHeader) {
  TLangTexts t = Texts({"[B]", "y=1", "plain", "x=2", "*=w", "", "[A]", "k=3"}, true);
  EXPECT_EQ(t.Lines, (std::vector<std::string>{"[B]", "*=w", "x=2", "y=1", "", "plain", "[A]", "k=3"}));
  EXPECT_EQ(t.Tags[0], 4 * 6 + lkHeader);
  EXPECT_EQ(t.Tags[6], 4 * 8 + lkHeader);
  // A sorted text is not sorted again; clearing the tags makes it unsorted.
  t.Lines.push_back("a=0");
  t.Sort();
  EXPECT_EQ(t.Lines.back(), "a=0");
  t.ClearTags();
  EXPECT_FALSE(t.IsSorted());
}

TEST(LanguageTexts, ValueSyntaxDecodesLiteralsAndCodes) {
  struct Case {
    const char* raw;
    std::string want;
  } cases[] = {
      {"\"one\"#13#10\"two\"", "one\r\ntwo"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"bare text", "bare text"},
      {"\"run\" and more", "run"},
      {"#65#66\"C\"", "ABC"},
      {"#0651", "A1"},  // a code ends after its third digit
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeLangLiteral(c.raw), c.want) << c.raw;
}

TEST(LanguageTexts, IntegersAsLanguageFilesWriteThem) {
  EXPECT_EQ(ParseLangInteger("0x0405"), 0x0405);
  EXPECT_EQ(ParseLangInteger(" 1033 "), 1033);
  EXPECT_EQ(ParseLangInteger("$9"), 9);
  EXPECT_EQ(ParseLangInteger("-1"), -1);
  EXPECT_EQ(ParseLangInteger("0xFFFFFFFF"), -1);
  for (const char* bad : {"", "0x", "12a", "x12", "99999999999", "0x1FFFFFFFF"})
    EXPECT_EQ(ParseLangInteger(bad), std::nullopt) << bad;
}

TEST(LanguageFile, PreReaderFindsTheGeneralValue) {
  TempDir dir;
  auto read = [&](const std::string& bytes) {
    std::string p = dir.Path() + "/x.lng";
    TempDir::Write(p, bytes);
    return ReadGeneralValueFromFile(p, "LanguageId");
  };
  // The value straddles the 31-byte block boundary.
  EXPECT_EQ(read("[General]\r\nFileName=Abcdefgh.lng\r\nLanguageId=0x0405\r\n"), "0x0405");
  EXPECT_EQ(read("\xEF\xBB\xBF[General]\r\nLanguageId=\"0x0809\"\r\n"), "0x0809");
  EXPECT_EQ(read("[General]\nLanguageName=X\nLanguageId=0x0407\n[Texts]\nA=1\n"), "0x0407");
  EXPECT_EQ(read("[General]\rLanguageId=7"), "7");  // no line end at the end of the file
  EXPECT_EQ(read("LanguageId=1\r\n[General]\r\n"), std::nullopt);  // only after [General]
  EXPECT_EQ(read("[General]\r\n[Texts]\r\nLanguageId=1\r\n"), std::nullopt);  // other section
  EXPECT_EQ(read("[General]\r\nLanguageId=\r\n"), std::nullopt);
  EXPECT_EQ(read("[General]\r\nLanguageId=" + std::string(199, '1') + "\r\n")->size(), 199u);
  EXPECT_EQ(read("[General]\r\nLanguageId=" + std::string(200, '1') + "\r\n"), std::nullopt);
  EXPECT_EQ(read("[General]\r\nLanguageId=" + std::string(10000, '1') + "\r\n"), std::nullopt);
  EXPECT_EQ(ReadGeneralValueFromFile(dir.Path() + "/missing.lng", "LanguageId"), std::nullopt);
}
