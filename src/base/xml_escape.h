// Wide text <-> the UTF-8 character data of an XML file.
//
// The XML tree stores node texts with EncodeXmlText and reads them with DecodeXmlText;
// the language component reads UTF-8 language texts with Utf8ToWide. The UTF-8 side is
// deliberately simple and lenient: each 16-bit unit is encoded on its own (a surrogate
// half becomes its own three-byte sequence), and the decoder accepts any byte string,
// keeping the low 16 bits of whatever a sequence adds up to. So every 16-bit string
// survives EncodeXmlText followed by DecodeXmlText.
#pragma once
#include <string>
#include <string_view>

// Each unit: below 0x80 one byte, below 0x800 two bytes, otherwise three bytes.
std::string WideToUtf8(std::u16string_view Wide);

// Lenient decoder: a lead byte starts a value with its payload bits, continuation bytes
// (0x80-0xBF) shift 6 bits in each, however many there are; the value is emitted (low 16
// bits) at the next lead or ASCII byte or at the end. A sequence that adds up to 0
// produces nothing (only a real NUL byte produces U+0000).
std::u16string Utf8ToWide(std::string_view Bytes);

// WideToUtf8, then: tab, CR and LF as "&#NNN;" (three decimal digits); the other bytes
// below 32, which XML 1.0 cannot hold in any form, as their control pictures U+2400 +
// byte (ESC as U+241B); a control picture that was in the text as "&#x24NN;"; & < > "
// as &amp; &lt; &gt; &quot;; everything else (the apostrophe too) copied. So the text is
// well-formed XML 1.0 and reads back exactly.
std::string EncodeXmlText(std::u16string_view Wide);

// The unescape step, then Utf8ToWide:
// - a control picture U+2400..U+241F as it stands gives the control character
//   U+0000..U+001F; one written as a reference gives the picture;
// - &amp; &lt; &gt; &quot; &apos; (names in either case) give & < > " ';
// - &#N; and &#xH; give the UTF-8 of code point N / H (a value above U+10FFFF gives '?');
//   a character other than a digit and ';' ends the number and is read again;
//   "&#" without a digit gives '?';
// - '&' followed by something that cannot start a reference stays '&';
// - a named reference that breaks off is skipped up to the next ';' and gives '?';
// - input ending inside a reference ends the output with '?'.
std::u16string DecodeXmlText(std::string_view Bytes);

// The two steps on their own (8-bit UTF-8 text in and out).
std::string EscapeXmlBytes(std::string_view Utf8);
std::string UnescapeXmlBytes(std::string_view Escaped);
