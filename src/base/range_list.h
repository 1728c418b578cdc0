// Integer range lists and the phone-number argument of AT commands.
//
// A range list is text such as "0-3,5": items separated by ',', each a non-negative
// decimal a or a range a-b (a <= b), no blanks. Lists built here are ascending with
// overlapping and adjacent ranges merged ("1,2,3" is written "1-3"); "" is the empty set.
// The modem peripherals keep what a "=?" test command reports as supported in this form
// and merge, subtract and test such sets.
//
// A number argument is one phone-number parameter as written in a command or answer:
// the number (in double quotes when it holds a blank or a comma), optionally "," and the
// type of address 0..255 (145 international with a leading '+', 129 unknown/national,
// 0 none).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Reads the item at Pos (1-based) when B is -1 on entry (otherwise does nothing): at a
// digit A := the number there, and B := A when the end or ',' follows, or B := the number
// after a following '-'. Then, while Pos is within the text, Pos moves one past the next
// character (the separating ','); a character that is not a digit is skipped that way
// without reading. B stays -1 when no item was read (also for a number too big for
// 32 bits).
void NextRange(std::string_view Text, std::int32_t& Pos, std::int32_t& A, std::int32_t& B);

// Prefix + "," + the item when Prefix is not empty, else the item ("a" or "a-b").
std::string FormatRange(std::string_view Prefix, std::int64_t A, std::int64_t B);

// Merges the second range into the first when the first is empty (B1 = -1) or the two
// overlap or touch; the second then becomes empty (-1, -1). Otherwise nothing changes.
void MergeRange(std::int32_t& A1, std::int32_t& B1, std::int32_t& A2, std::int32_t& B2);

// The union of two lists, normalised (for inputs that are ascending, as every list
// built here is). Result may be the same string as either input.
void AddToRangeList(std::string_view List1, std::string_view List2, std::string& Result);

// The values of List1 that are not in List2 (both ascending), normalised.
void SubtractRangeLists(std::string_view List1, std::string_view List2, std::string& Result);

// True when some item a or a-b of List has a <= N <= b.
bool InRangeList(std::string_view List, std::int32_t N);

// A "=?" group such as "(0-3,5)" or "(2,1,0)" as a normalised list ("0-3,5", "0-2"):
// Failed := the text is shorter than 2 characters or does not begin with '(' and end
// with ')'; the parentheses are removed when present and every token (CutToken) is
// added to the list, which starts empty.
void ParseRangeGroup(std::string_view Text, bool& Failed, std::string& List);

// Arg := the trimmed number ("" for an empty one), with '+' put in front for type 145,
// in double quotes when it holds a blank or a comma, then "," + Type unless Type is 0,
// 129 or 145. Callers validate the number (NumberArgTextValid) before it goes into a
// command.
void FormatNumberArg(std::string_view Number, std::uint8_t Type, std::string& Arg);

// Reads a number argument: "" gives Number "", Type 0, true. Otherwise Type := 129; a
// quoted number runs to the next double quote (empty or unclosed: false), an unquoted
// one to the first ','; the number is trimmed and a leading '+' makes Type 145 (the '+'
// is removed). A following ',' and decimal integer 0..255 sets Type; another value gives
// false (Number stays set). A number holding a double quote, CR, LF or another control
// character is refused: false, Number "" and Type 0.
bool ParseNumberArg(std::string_view Text, std::string& Number, std::uint8_t& Type);

// A number may be put between quotes in a command: no double quote, no byte below 32,
// no DEL.
bool NumberArgTextValid(std::string_view Number);
