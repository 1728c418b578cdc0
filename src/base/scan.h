// The string-scanning kit: the one set of routines that reads modem answers,
// configuration strings, send-file lines, language files and XML attribute text.
//
// Conventions:
// - Strings are 8-bit bytes (compared as unsigned char, NUL allowed).
// - A position counts the characters already consumed: 0 is the start, and position p
//   addresses S[p]. Routines taking `std::string& S` cut what they consumed off S.
// - Character sets (delimiters, stops, separators) are std::string_view; an empty view
//   is the empty set.
// - Quoted literals are those of base/hex_codec.h: "..." runs with a doubled quote,
//   #n decimal codes, parts joined without separators. A code above 255 is malformed.
// - Nothing here throws on malformed text: the routines return a default, an empty
//   token or item, a failure flag, or a non-zero match result as stated.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include "base/string_list.h"
#include "base/types.h"

// ---- small helpers ----

// A when B, else C.
int IfThenInt(bool B, int A, int C);
// A when B, else C.
std::string IfThenStr(bool B, const std::string& A, const std::string& C);
// Whether C occurs in Set.
bool CharInSet(char C, std::string_view Set);
// The same; kept as a separate name for callers holding a string set.
bool CharInStr(char C, std::string_view Set);
// 1-based index of the last C in S, 0 when absent.
std::size_t LastCharPos(char C, std::string_view S);
// Advances Pos while S[Pos] is in Set.
void SkipChars(std::size_t& Pos, std::string_view S, std::string_view Set);
// S is at least as long as Prefix and begins with it (case-sensitive).
bool StartsWith(std::string_view S, std::string_view Prefix);

// ---- integers ----

// Reads from S[Pos] an optional '-' and decimal digits. Digits accumulate while the value
// stays <= 1000000; the digit that takes it above still counts but is not consumed and
// ends the scan. No digit (also a lone '-'): Default, Pos unchanged. Otherwise the value
// (negated after '-'); with Advance, Pos moves past what was consumed.
int IntAt(std::size_t& Pos, std::string_view S, int Default, bool Advance);
// IntAt at the start of S; with Cut the consumed characters are removed from S.
int CutInteger(std::string& S, int Default, bool Cut);
// CutInteger with Cut true.
int CutInt(std::string& S, int Default);
// Like CutInteger with a base: 10 or 16 fixed; 0 decided by the text ("$", or 'x'/'X'
// at the start or after a leading '0', switch to hex). Optional leading '-', the same
// 1000000 stop. Something consumed: the value, S without it; else Default, S unchanged.
int CutNumber(std::string& S, int Base, int Default);

// ---- tokens ----

// Space, comma and tab: the delimiters of TokenAt and CutToken.
inline constexpr std::string_view TokenDelims = " ,\t";

// The core token scanner, from S[Pos]. Ended comes in true to have the delimiter that
// ends the token consumed; it goes out false when the token was not ended by a
// delimiter or was malformed. At or beyond the end: empty token. By the first character:
//  '"' or '#': a quoted literal, Token its decoded text; a delimiter after it is
//       consumed. Malformed (unclosed quote, '#' without digits at the end or at the start,
//       a code above 255): empty token, Ended false, Pos at the end. Anything else after
//       the literal (or a later '#' without digits) ends it there with Ended false.
//  '(': a group up to the first ')', Token without the parentheses; Pos past the ')' and
//       past a delimiter that follows; with Ended in true, Ended := a delimiter followed.
//       No ')': the rest after '(', Pos at the end.
//  other: the run up to the first delimiter (may be empty); the delimiter consumed only
//       with Ended in true. No delimiter: the rest, Pos at the end, Ended false.
// Leading delimiters are not skipped ("a, b" cut three times gives a, "", b).
void ScanToken(std::size_t& Pos, std::string_view S, std::string_view Delims, std::string& Token,
               bool& Ended);
// ScanToken with TokenDelims and Ended true.
void TokenAt(std::size_t& Pos, std::string_view S, std::string& Token);
// ScanToken with the caller's delimiters and Ended true.
void TokenAtDelims(std::size_t& Pos, std::string_view S, std::string_view Delims, std::string& Token);
// ScanToken from position 0; S becomes what follows the consumed part.
void CutTokenEx(std::string& S, bool& Ended, std::string_view Delims, std::string& Token);
// CutTokenEx with TokenDelims and Ended true.
void CutToken(std::string& S, std::string& Token);
// CutTokenEx under the name callers with string delimiters use.
void CutTokenDelims(std::string& S, bool& Ended, std::string_view Delims, std::string& Token);
// CutTokenEx with Ended passed by value (its outgoing value is dropped).
void CutTokenOpt(std::string& S, bool Ended, std::string_view Delims, std::string& Token);
// The same under the name callers with string delimiters use.
void CutTokenDelimsOpt(std::string& S, bool Ended, std::string_view Delims, std::string& Token);

// Cuts the first NAME or NAME=VALUE item of S; items are separated by blanks or commas,
// and leading blanks and commas are skipped. A name is made of '('..'*', '0'..'<' and
// '>'..0xFF; the value is a quoted literal, a (group), a #code run, empty, or plain text
// up to a delimiter. Success (true): Item is the text from the name's first character to
// the end of the item (quotes kept, not decoded), ValuePos the 1-based index in Item
// where the value begins (0 for a bare name), and S loses everything up to the end of the
// item (the delimiter stays). Failure (false; also for an empty S): Item empty, S unchanged.
bool CutItem(std::string& S, std::size_t& ValuePos, std::string& Item);
// Word := the first non-empty run between characters of Delims; with Cut, S keeps what
// follows the delimiter after it (empty when none). No quotes, no groups.
void CutWord(std::string& S, std::string_view Delims, bool Cut, std::string& Word);

// ---- trimming ----

// Removes the leading characters of S that are in Set.
void CutSpaces(std::string& S, std::string_view Set);
// CutSpaces with blank and tab.
void CutWhite(std::string& S);

// ---- prefix and suffix ----

// Failed starts true and Inner empty. When Prefix stands at S[Pos] and Suffix at the very
// end of S without overlapping it (case-sensitive): Inner := the text between, Pos := the
// position after the prefix, Failed := false.
void EnclosedAt(std::size_t& Pos, std::string_view S, std::string_view Prefix, std::string& Inner,
                bool& Failed, std::string_view Suffix);
// True when Prefix stands at S[Pos]; Pos moves past it only with Advance.
bool PrefixAt(std::size_t& Pos, std::string_view S, std::string_view Prefix, bool Advance);
// Removes a leading Prefix (case-sensitive); says whether it stood there.
bool CutPrefix(std::string& S, std::string_view Prefix);
// The same under the name callers with a literal prefix use.
bool CutPrefixP(std::string& S, std::string_view Prefix);
// Whether S begins with Prefix; removes it only with Cut.
bool CutPrefixOpt(std::string& S, std::string_view Prefix, bool Cut);
// EnclosedAt without the flag and without moving Pos (Inner empty on a mismatch).
void ExtractEnclosedAt(std::size_t Pos, std::string_view S, std::string_view Prefix,
                       std::string_view Suffix, std::string& Inner);
// The same under the name callers with string prefix and suffix use.
void ExtractEnclosedAtStr(std::size_t Pos, std::string_view S, std::string_view Prefix,
                          std::string_view Suffix, std::string& Inner);
// S must begin with Prefix and end with Suffix, not overlapping (case-sensitive); Inner is
// the middle. Mismatch: Failed true, Inner empty.
void Unwrap(std::string_view S, std::string_view Prefix, std::string_view Suffix, bool& Failed,
            std::string& Inner);
// Unwrap comparing the ASCII upper-cased S with Prefix and Suffix (given in upper case);
// Inner keeps the case of S. Mismatch: Failed true, Inner empty.
void UnwrapCIEx(std::string_view S, std::string_view Prefix, std::string_view Suffix, bool& Failed,
                std::string& Inner);
// UnwrapCIEx without the flag: Inner is empty on a mismatch and when nothing stands
// between prefix and suffix.
void UnwrapCI(std::string_view S, std::string_view Prefix, std::string_view Suffix, std::string& Inner);

// ---- wildcards ----

// '*' matches any run (also empty), '?' any one character, anything else itself
// (case-sensitive). Iterative: any mask finishes in O(|Mask| * |S|).
bool WildMatch(std::string_view Mask, std::string_view S);
// Matches S from Pos against Mask up to Mask's end, a NUL in Mask (so a NUL-separated
// list of masks can be walked one mask at a time) or a character of Stops. 0 when it
// matches: Pos and Mask then stand after the matched parts (Mask at the NUL/stop or
// empty). Otherwise a non-zero result, negative when S sorts before the mask at the first
// difference, positive when after; Pos and Mask are then unchanged.
int WildMatchSetAt(std::size_t& Pos, std::string_view S, std::string_view& Mask, std::string_view Stops);
// WildMatchSetAt from position 0 with no stops; on 0 the matched part is removed from S.
int WildMatchSet(std::string& S, std::string_view Mask);

// ---- dates ----

// Reads a date and a time from the start of S (blanks and tabs around the numbers are
// skipped): three date numbers separated by a character of DateSeps in the Order
// 0 month/day/year, 1 day/month/year, 2 year/month/day (missing parts from today); an
// optional character of DateTimeSeps; hour, minute, second separated by characters of
// TimeSeps (0..23, 0..59, 0..59). Two-digit years: up to 90 -> 20xx, from 91 -> 19xx.
// "Today" is base/datetime.h's Date().
// A time alone (hour, minute, second) gives today at that time; a single number n >= 1
// gives today + n div 24 days at n mod 24 o'clock. Success: the
// parsed text is removed from S, Failed false. Not a date: Failed true, S unchanged; a
// time out of range: the date alone, Failed true.
TDateTime ParseDateTimeText(std::string& S, bool& Failed, std::string_view DateSeps, unsigned char Order,
                            std::string_view DateTimeSeps, std::string_view TimeSeps);

// ---- INI sections ----

// Merges the "[name]" sections of Source into Target, line by line:
// - Masks (when not null) select sections by WildMatch on the name: with MasksExclude
//   false a section is merged only when some mask matches it; with MasksExclude true a
//   section that some mask matches is left out.
// - A section missing in Target is appended (after an empty line when Target's last line
//   is not empty). New lines of a section go after its last non-empty line.
// - A key line (the text before '=' is the key) is added when Target's section has no
//   line with that key; with Replace, a differing line of an existing key is replaced by
//   Source's line, otherwise it stays.
// Returns true when Target changed.
bool MergeIniSections(TStringList& Target, const TStringList& Source, const TStringList* Masks,
                      bool Replace = false, bool MasksExclude = false);

// ---- growable character buffer (a string plus a used length kept by the caller) ----

// When Buffer is shorter than Needed, grows it to max(Needed, size + size / 10 + 9).
void StrBufReserve(std::string& Buffer, std::size_t Needed);
// Used += 1, reserves Used characters, stores Ch at 1-based position Used (Buffer[Used-1]).
void StrBufAppend(std::size_t& Used, std::string& Buffer, char Ch);

// The whole lines of Text (each up to and with its LF) that Keep picks, in order; a last
// line without its LF is left out.
std::string KeptLines(std::string_view Text, const std::function<bool(const std::string& Line)>& Keep);
