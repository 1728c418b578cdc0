// Small routines the GSM peripherals share: reading their own commands and the
// device's answers (on top of the string-scanning kit, base/scan.h), and the common
// start of every poll. The text routines are ASCII only: command names and answer
// prefixes are plain ASCII whatever the code page.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class VZelDECTModemPerif;

// The gate every peripheral's Poll passes first: an error hold-off ends once the
// modem's AfterError has passed since the peripheral's last action (until then: false);
// then the presence test must report the device answering and the modem must not be
// holding commands back (MustWait). False also without a modem.
bool PerifMayPoll(VZelDECTModemPerif& perif, std::uint32_t now);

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
// An answer line as name and value: "+name: value" gives the name upper-cased (devices
// write it in either case) and the value after the colon, blanks cut. A line without a
// name is a value given bare: it can only answer the command in flight, whose answer
// name is Bare (empty: a command that answers no value). False when neither applies.
bool SplitAnswer(std::string_view line, std::string_view bare, std::string& name, std::string& value);
