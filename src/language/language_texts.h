// The text of one language: the lines of a language file ("[Section]" headers,
// "Key=Value" lines) and the routines that read such files and find a key in them.
//
// For fast lookup a text is sorted once: every line gets a tag,
//   4 * (index of the next section header below it, or the line count) + kind,
// kind 0 header, 1 wildcard key line, 2 key line, 3 anything else, and the lines are
// ordered by tag, then by key (bytes compared unsigned, a shorter key first). Sections
// keep their places, so a header's tag / 4 is where the next section starts, and a
// section's plain key lines can be searched by bisection. A text whose first line has
// no tag (0) is unsorted and is searched line by line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TLangTexts {
  std::vector<std::string> Lines;
  std::vector<std::int32_t> Tags;  // empty or parallel to Lines; 0 = no tag

  bool IsSorted() const { return !Tags.empty() && !Lines.empty() && Tags[0] != 0; }
  void ClearTags() { Tags.clear(); }
  // Tags and sorts the lines; nothing when already sorted.
  void Sort();
  int Count() const { return static_cast<int>(Lines.size()); }
};

// Kinds of lines, as the tags hold them.
enum LangLineKind { lkHeader = 0, lkWildcard = 1, lkKey = 2, lkOther = 3 };
LangLineKind ClassifyLangLine(std::string_view Line);
// The name inside a header line's brackets (the line trimmed); the line must be a header.
std::string_view LangHeaderName(std::string_view Line);

// Byte-wise comparison (bytes unsigned; at a common prefix the shorter text first):
// negative, 0 or positive.
int CompareLangBytes(std::string_view A, std::string_view B);

// Splits a file's bytes into lines at CR LF, LF or CR (a final line end adds no line).
std::vector<std::string> SplitLangLines(std::string_view Text);
// Removes a UTF-8 byte-order mark from the start of the first line; true when there was one.
bool StripUtf8Bom(std::vector<std::string>& Lines);
// Joins continued lines ('+' at the end of a quoted run or a character code), working
// from the end of the list upward so that a chain folds into one line. True when it
// changed anything.
bool JoinContinuationLines(std::vector<std::string>& Lines);
// Removes every section whose name matches one of Masks (WildMatch), header and lines.
bool RemoveSections(std::vector<std::string>& Lines, const std::vector<std::string>& Masks);

// The result of FindLangValue: the raw value (after the first '='), and for a match by
// a wildcard line the part of the key the match left over.
struct LangValue {
  std::string Value;
  std::string Remainder;
};

// Looks Key up in the longest section that matches Section and holds the key: a header
// matches when its name equals Section, is a prefix of Section followed by '.' or '_',
// or is empty ("[]"). Lines with '*' or '?' in their key are patterns matched against
// the start of Key; any other key line matches the whole key only.
std::optional<LangValue> FindLangValue(std::string_view Section, std::string_view Key, const TLangTexts& Texts);

// The value syntax without references: a quoted literal ("..." runs, #n codes), or bare
// text up to its end (a quote ends it).
std::string DecodeLangLiteral(std::string_view Raw);

// A language identifier as language files write it: decimal, or hex after "0x" or "$",
// optionally negative; blanks and controls around it are ignored. nullopt when the
// text is not such a number or does not fit 32 bits.
std::optional<std::int32_t> ParseLangInteger(std::string_view Text);

// Reads one [General] value straight from a file without loading it: skips a leading
// byte-order mark, finds the line beginning with "[General]", then the first later line
// of that section that begins with Key + "=", and returns its value up to the line end
// (CR or LF) without one leading and one trailing double quote. nullopt when the file
// cannot be read, the value is missing, empty, or 200 characters or longer.
std::optional<std::string> ReadGeneralValueFromFile(const std::string& Path, std::string_view Key);

// Language identifiers: the primary language is the low 10 bits, the sub-language bits
// 10..15. A sub-language of 0 names an "any" language (neutral or primary fallback).
constexpr std::int32_t LangPrimary(std::int32_t Id) { return Id & 0x3FF; }
constexpr std::int32_t LangSub(std::int32_t Id) { return (Id & 0xFFFF) >> 10; }
constexpr bool IsAnyLanguageId(std::int32_t Id) { return LangSub(Id) == 0; }
// The identifier as four upper-case hex digits ("0405").
std::string LangIdHex(std::int32_t Id);
