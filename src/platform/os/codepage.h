// Conversion between 8-bit text in a code page and wide text (UTF-16 in std::u16string).
//
// Single-byte code pages are 256-entry tables built once, on first use, from the C
// library's iconv converters: 874, 1250-1258, 437, 850, 852, 866, ISO-8859-1..16
// (28591..28606) and the Mac code pages 10000 (Roman), 10010 (Romanian: Roman with six
// letters replaced) and 10079 (Icelandic), where the C library has them. Every byte
// converts to exactly one wide character. A byte the code page leaves undefined
// converts to the code point of the same value (U+0081 for 0x81, as the platform's own
// tables do) when no defined byte already produces that code point, otherwise to
// U+F700 + byte (private use). Either way it converts back to the same byte, so every
// byte string survives a round trip.
//
// The double-byte code pages 932 (Japanese), 936 (Simplified Chinese), 949 (Korean)
// and 950 (Traditional Chinese) convert through iconv a character at a time: a lead
// byte and its trail byte make one character. A byte that starts no character
// converts to U+F800 + byte (private use, which none of them maps) and back to itself.
//
// Wide to 8-bit: a character the code page lacks becomes its base letter when that
// letter exists in the code page (accents dropped: 'č' -> 'c' in 1252, typographic
// quotes and dashes -> ASCII), otherwise '?' and *usedDefault is set.
//
// Code page 65001 is UTF-8: malformed input decodes to U+FFFD per bad byte, a lone
// surrogate encodes as U+FFFD. Code page 0 means the process's ANSI code page.
#pragma once
#include <string>
#include <string_view>

namespace os {

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

std::u16string MultiByteToWide(unsigned codePage, std::string_view bytes);
std::string WideToMultiByte(unsigned codePage, std::u16string_view text, bool* usedDefault = nullptr);
bool IsCodePageSupported(unsigned codePage);
// Whether b leads a two-byte character in a double-byte code page (932, 936, 949, 950).
bool IsDbcsLeadByte(unsigned codePage, unsigned char b);

// The process's ANSI code page (what CP_ACP means and what file names are written in).
// Starts as the code page of the user's default language (locale_data.h).
unsigned GetAnsiCodePage();
void SetAnsiCodePage(unsigned codePage);  // ignored when not supported

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). Plain ASCII is, trivially.
bool IsValidUtf8(std::string_view bytes);

// Shortcuts between a code page and UTF-8.
std::string CodePageToUtf8(unsigned codePage, std::string_view bytes);
std::string Utf8ToCodePage(unsigned codePage, std::string_view utf8, bool* usedDefault = nullptr);

// Case mapping the way the platform does it for Latin, Greek and Cyrillic letters
// (independent of any C locale). The 8-bit forms map through the code page; a byte
// whose other-case letter the code page lacks stays as it is.
char16_t WideCharUpper(char16_t c);
char16_t WideCharLower(char16_t c);
std::string AnsiUpperCase(std::string_view text, unsigned codePage = CP_ACP);
std::string AnsiLowerCase(std::string_view text, unsigned codePage = CP_ACP);

}  // namespace os
