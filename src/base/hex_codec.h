// Hex text and quoted literals.
//
// The SMS PDU travels to and from the modem as hex text and the terminal shows raw
// data as hex; the quoted literal writes any 8-bit string as printable text: ordinary
// runs inside double quotes (a quote inside doubled), line breaks and other control
// characters as '#' and a decimal code outside the quotes, e.g. "a"#13#10"b".
// Send and received files and language files hold their texts in this form.
//
// All routines are free functions on 8-bit strings (bytes, compared as unsigned char,
// NUL allowed). None keeps state and none throws on malformed input.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// '0'..'9' -> 0..9, 'A'..'F' and 'a'..'f' -> 10..15, any other character -> Default.
int HexValue(char C, int Default);

// 0..9 -> '0'..'9', 10..15 -> 'A'..'F'; any other value -> '?'.
char HexChar(int Value);

// Two upper-case hex digits per byte, high nibble first, nothing between; empty for 0 bytes.
std::string BytesToHex(const void* Bytes, std::size_t Count);
std::string BytesToHex(std::string_view Bytes);

// Length(Text) div 2 bytes from consecutive digit pairs (a trailing odd character is
// ignored). A pair holding a non-hex character gives byte 0 and sets Failed; Failed is
// false otherwise.
void HexToStrEx(std::string_view Text, bool& Failed, std::string& Bytes);
// HexToStrEx without the flag.
void HexToStr(std::string_view Text, std::string& Bytes);

// Tolerant hex-dump reader: two adjacent hex digits make a byte; a lone hex digit
// followed by a non-digit or the end makes a byte of its value; any other character
// from '!' (33) up, bytes 0x80-0xFF included, is a byte of its own; blanks and control
// characters only separate.
void ParseHexDump(std::string_view Text, std::string& Bytes);

// Three characters per byte: two upper-case hex digits and a blank (so a non-empty
// dump ends with a blank).
std::string HexDump(std::string_view Bytes);

// The quoted literal of Text. CR and LF always become #13 / #10 outside quotes; other
// characters below 32 (NUL included) become #n with WithControls, else they are left
// out. Every byte from 32 up, 0x80-0xFF included, stays inside quotes as it is (a quote
// doubled). Empty -> empty.
std::string QuoteLiteral(std::string_view Text, bool WithControls = false);

// The string a literal stands for. Text without quotes passes through unchanged; a
// literal without its closing quote gives its text; decoding stops (the rest ignored)
// at the first character that cannot continue the literal, and at a #code above 255,
// which is malformed (its character is not written).
std::string UnquoteLiteral(std::string_view Literal);

// Text without the characters of code 0..32 at both ends (bytes >= 0x80 are kept).
std::string TrimCtl(std::string_view Text);
