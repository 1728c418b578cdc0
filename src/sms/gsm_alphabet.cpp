#include "sms/gsm_alphabet.h"

#include <algorithm>
#include <array>

#include "platform/os/codepage.h"

namespace {

constexpr std::uint8_t NO = 255;  // no GSM code

// Windows-1250 -> GSM 7-bit, upper half. Letters without a GSM code are sent as their
// base letter; the few that have one (é ů í ž ß Ł) keep it.
constexpr std::uint8_t kAnsiHigh[128] = {
    0x45, NO,   0x2C, NO,   0x22, 0x5F, 0x2B, 0x2B, NO,   0x25, 0x53, 0x3C, 0x53, 0x54, 0x5A, 0x5A,  // 8x
    NO,   0x27, 0x27, 0x22, 0x22, 0x2A, 0x2D, 0x2D, NO,   0x22, 0x73, 0x3E, 0x73, 0x74, 0x1E, 0x7A,  // 9x
    0x20, 0x60, 0x60, 0x01, 0x2A, 0x41, 0x2F, 0x53, 0x60, 0x43, 0x53, 0x3C, 0x2D, 0x2D, 0x52, 0x5A,  // Ax
    NO,   NO,   NO,   0x6C, 0x27, 0x75, NO,   0x2E, 0x2C, 0x61, 0x73, 0x3E, 0x4C, 0x60, 0x6C, 0x7A,  // Bx
    0x52, 0x41, 0x41, 0x41, 0x41, 0x4C, 0x43, 0x43, 0x43, 0x45, 0x45, 0x45, 0x45, 0x49, 0x49, 0x44,  // Cx
    0x44, 0x4E, 0x4E, 0x4F, 0x4F, 0x4F, 0x4F, 0x78, 0x52, 0x55, 0x55, 0x55, 0x55, 0x59, 0x54, 0x1E,  // Dx
    0x72, 0x61, 0x61, 0x61, 0x61, 0x6C, 0x63, 0x63, 0x63, 0x05, 0x65, 0x65, 0x65, 0x0B, 0x69, 0x64,  // Ex
    0x64, 0x6E, 0x6E, 0x6F, 0x6F, 0x6F, 0x6F, 0x2D, 0x72, 0x06, 0x75, 0x75, 0x75, 0x79, 0x74, 0x27,  // Fx
};

constexpr std::array<std::uint8_t, 256> MakeAnsiToGsm() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x80; ++c) t[c] = NO;
  t[0x0A] = 0x0A;
  t[0x0D] = 0x0D;
  for (int c = 0x20; c <= 0x7A; ++c) t[c] = static_cast<std::uint8_t>(c);
  t['$'] = 0x02;
  t['@'] = 0x00;
  t['_'] = 0x11;
  t['['] = t['\\'] = t[']'] = t['^'] = NO;
  for (int c = 0; c < 0x80; ++c) t[0x80 + c] = kAnsiHigh[c];
  return t;
}
constexpr std::array<std::uint8_t, 256> kAnsiToGsm = MakeAnsiToGsm();

// GSM 7-bit -> Windows-1250; 0 = no character.
constexpr std::array<std::uint8_t, 128> MakeGsmToAnsi() {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0x20; c <= 0x5A; ++c) t[c] = static_cast<std::uint8_t>(c);
  for (int c = 0x60; c <= 0x7A; ++c) t[c] = static_cast<std::uint8_t>(c);
  t[0x24] = 0;
  t[0x40] = 0;
  t[0x00] = '@';
  t[0x01] = 0xA3;
  t[0x02] = '$';
  t[0x05] = 0xE9;
  t[0x06] = 0xF9;
  t[0x09] = 0xC7;
  t[0x0A] = 0x0A;
  t[0x0B] = 0xED;
  t[0x0D] = 0x0D;
  t[0x11] = '_';
  t[0x1E] = 0x9E;
  return t;
}
constexpr std::array<std::uint8_t, 128> kGsmToAnsi = MakeGsmToAnsi();

constexpr char16_t U = 0x3F;  // undefined position
constexpr char16_t kCp1250High[128] = {
    0x20AC, U,      0x201A, U,      0x201E, 0x2026, 0x2020, 0x2021, U,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    U,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, U,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Windows-1250 letters that a code point of 8-bit user data may name. 0xF5 is left out
// on purpose; U+00F1 is added below as a second way to 0xF1.
constexpr bool IsGsmLetterPosition(int b) {
  return b == 0x8A || b == 0x8D || b == 0x8E || b == 0x9A || b == 0x9D || b == 0x9E || b == 0xB9 ||
         b == 0xC1 || b == 0xC2 || b == 0xC4 || (b >= 0xC8 && b <= 0xCA) || (b >= 0xCC && b <= 0xD3) ||
         (b >= 0xD8 && b <= 0xDA) || b == 0xDD || (b >= 0xDF && b <= 0xE5) ||
         (b >= 0xE7 && b <= 0xFB && b != 0xF5) || b >= 0xFC;
}

// Code points (below 0x300, which holds every one of them) -> Windows-1250 letter.
struct WideToLetter {
  std::array<std::uint8_t, 0x300> map{};
  WideToLetter() {
    for (int b = 0x80; b < 0x100; ++b)
      if (IsGsmLetterPosition(b)) map[kCp1250High[b - 0x80]] = static_cast<std::uint8_t>(b);
    map[0xB0] = 0xB0;
    map[0xF1] = 0xF1;
  }
};
const WideToLetter kWideToLetter;

unsigned g_codePage = 1250;

}  // namespace

int SemiOctetValue(char c, int Default) {
  switch (c) {
    case '*': return 10;
    case '#': return 11;
    case '+': case 'C': case 'P': case 'c': case 'p': return 12;
    case 'B': case 'b': return 13;
    case 'D': case 'd': return 14;
    default:
      if (c >= '0' && c <= '9') return c - '0';
      return Default;
  }
}

char SemiOctetChar(int value) {
  static constexpr char kChars[] = "0123456789*#+BD";
  if (value < 0 || value >= 15) return '?';
  return kChars[value];
}

int AnsiToGsm7(unsigned char c) {
  const std::uint8_t g = kAnsiToGsm[c];
  return g == NO ? -1 : g;
}

unsigned char Gsm7ToAnsi(int code) {
  if (code < 0) return '?';
  if (code < 128) {
    const std::uint8_t a = kGsmToAnsi[static_cast<std::size_t>(code)];
    return a == 0 ? '?' : a;
  }
  if (code < 0x300) {
    const std::uint8_t a = kWideToLetter.map[static_cast<std::size_t>(code)];
    return a == 0 ? '?' : a;
  }
  return '?';
}

namespace {

constexpr int kEscape = 0x1B;

// The extension table of the default alphabet: code -> Unicode character, 0 = none.
char16_t ExtensionCharacter(int code) {
  switch (code) {
    case 0x0A: return u'\f';
    case 0x14: return u'^';
    case 0x28: return u'{';
    case 0x29: return u'}';
    case 0x2F: return u'\\';
    case 0x3C: return u'[';
    case 0x3D: return u'~';
    case 0x3E: return u']';
    case 0x40: return u'|';
    case 0x65: return u'\u20AC';
    default: return 0;
  }
}

}  // namespace

std::string Gsm7SeptetsToAnsi(const std::uint8_t* Septets, int Count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(std::max(Count, 0)));
  for (int i = 0; i < Count; ++i) {
    const int code = Septets[i];
    if (code != kEscape) {
      text += static_cast<char>(Gsm7ToAnsi(code));
      continue;
    }
    if (++i >= Count) break;
    const int next = Septets[i];
    if (next == kEscape) {
      text += ' ';
    } else if (const char16_t c = ExtensionCharacter(next); c < 0x80 && c != 0) {
      text += static_cast<char>(c);
    } else if (c != 0) {
      text += os::WideToMultiByte(g_codePage, std::u16string(1, c));
    } else {
      text += static_cast<char>(Gsm7ToAnsi(next));
    }
  }
  return text;
}

char16_t Cp1250ToUnicode(unsigned char c) {
  return c < 0x80 ? static_cast<char16_t>(c) : kCp1250High[c - 0x80];
}

unsigned SmsAnsiCodePage() { return g_codePage; }
void SetSmsAnsiCodePage(unsigned codePage) { g_codePage = codePage; }

std::u16string SmsAnsiToWide(const std::string& text) {
  std::u16string wide = os::MultiByteToWide(g_codePage, text);
  // The code-page layer keeps a byte its code page leaves undefined as a C1 control or a
  // private-use point so that it survives a round trip; neither means anything to a
  // phone, so such a byte goes out as '?', like the undefined positions of Cp1250ToUnicode.
  if (g_codePage == os::CP_UTF8) return wide;
  for (char16_t& c : wide)
    if ((c >= 0x80 && c <= 0x9F) || (c >= 0xF700 && c <= 0xF7FF)) c = u'?';
  return wide;
}

std::string SmsWideToAnsi(const std::u16string& text) { return os::WideToMultiByte(g_codePage, text); }
