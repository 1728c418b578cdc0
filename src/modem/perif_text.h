// Small text routines the GSM peripherals share for reading their own commands and
// the device's answers (on top of the string-scanning kit, base/scan.h). ASCII only:
// command names and answer prefixes are plain ASCII whatever the code page.
#pragma once
#include <string>
#include <string_view>

// ASCII letters upper-cased; every other byte kept.
std::string UpperAscii(std::string_view s);
// Equal ignoring ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Text begins with Prefix, ignoring ASCII case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// When text begins with the command name (ignoring case) and the name ends there
// (end of text, ';' or a blank follows), cuts the name off and returns true.
bool CutCommandName(std::string& text, std::string_view name);
// The "+NAME" of an answer line "+NAME: ..." (also '^', '*', '%' and '$' names):
// true and name set when the line has that form.
bool AnswerName(std::string_view line, std::string& name);
