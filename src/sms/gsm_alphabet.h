// The character conversions of the SMS codec: semi-octet digits of addresses, the GSM
// 7-bit default alphabet to and from the 8-bit text of the core, and the code page that
// UCS2 user data converts through.
//
// The 7-bit tables are deliberately our own and not the standard alphabet: accented
// letters that have no GSM code travel as their base letter, and a few GSM codes come
// back as the Central European letters our users type (0x1E gives 'ž', 0x01 'Ł').
// Keep them as they are: stored messages and the received file depend on them.
#pragma once
#include <cstdint>
#include <string>

// '0'..'9' give 0..9, '*' 10, '#' 11, '+' 'C' 'P' 'c' 'p' 12, 'B' 'b' 13, 'D' 'd' 14;
// any other character gives Default (the encoder passes 15, the filler nibble).
int SemiOctetValue(char c, int Default);

// 0..9 give '0'..'9', 10 '*', 11 '#', 12 '+', 13 'B', 14 'D'; 15 and above '?'.
char SemiOctetChar(int value);

// The GSM code of a Windows-1250 character, or -1 when it has none.
int AnsiToGsm7(unsigned char c);

// The 8-bit character of a GSM code (0..127) or of a Unicode code point (128 and
// above, as 8-bit user data arrives); '?' when there is none, also for a code below 0.
unsigned char Gsm7ToAnsi(int code);

// GSM 7-bit septets (one a byte, 0..127) as the 8-bit text of the core. A septet after
// the escape (0x1B) is read in the extension table: form feed, ^ { } \ [ ~ ] | and the
// euro sign, in the code page of SmsAnsiCodePage(); a code the table lacks gives its
// default-table character, an escape twice a blank (it stands for a further table, of
// which a phone shows a blank), and a last escape with nothing after it nothing.
std::string Gsm7SeptetsToAnsi(const std::uint8_t* Septets, int Count);

// The Unicode code point of a Windows-1250 character; the five undefined positions
// give '?'.
char16_t Cp1250ToUnicode(unsigned char c);

// The code page that UCS2 user data converts through (8-bit text <-> UTF-16).
// Windows-1250 until the language component sets the current language's code page.
unsigned SmsAnsiCodePage();
void SetSmsAnsiCodePage(unsigned codePage);

// UCS2 user data to and from the 8-bit text of the core, through SmsAnsiCodePage();
// characters without a mapping become '?'.
std::u16string SmsAnsiToWide(const std::string& text);
std::string SmsWideToAnsi(const std::u16string& text);
