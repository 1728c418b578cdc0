// The simulated modem's own SMS PDU reader and writer (see sim_pdu.h).
// Deliberately self-contained: GSM 03.38 alphabet, 03.40 SUBMIT/DELIVER/
// STATUS-REPORT layouts, nothing shared with the gateway's codec.
#include "sim/sim_pdu.h"

#include <array>

namespace sim {
namespace {

// GSM 03.38 default alphabet, septet -> UTF-16 code unit. 0x1B is the escape
// to the extension table and has no character of its own.
constexpr std::array<char16_t, 128> kGsmBasic = {
    u'@',    u'\u00A3', u'$',     u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',  u'\u00D8', u'\u00F8', u'\r',    u'\u00C5', u'\u00E5',
    u'\u0394', u'_',    u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u'\u00A0', u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',    u'!',    u'"',    u'#',    u'\u00A4', u'%',    u'&',    u'\'',
    u'(',    u')',    u'*',    u'+',    u',',    u'-',    u'.',    u'/',
    u'0',    u'1',    u'2',    u'3',    u'4',    u'5',    u'6',    u'7',
    u'8',    u'9',    u':',    u';',    u'<',    u'=',    u'>',    u'?',
    u'\u00A1', u'A',  u'B',    u'C',    u'D',    u'E',    u'F',    u'G',
    u'H',    u'I',    u'J',    u'K',    u'L',    u'M',    u'N',    u'O',
    u'P',    u'Q',    u'R',    u'S',    u'T',    u'U',    u'V',    u'W',
    u'X',    u'Y',    u'Z',    u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',  u'b',    u'c',    u'd',    u'e',    u'f',    u'g',
    u'h',    u'i',    u'j',    u'k',    u'l',    u'm',    u'n',    u'o',
    u'p',    u'q',    u'r',    u's',    u't',    u'u',    u'v',    u'w',
    u'x',    u'y',    u'z',    u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0'};

constexpr int kEscape = 0x1B;

struct ExtChar {
  uint8_t septet;
  char16_t ch;
};
constexpr std::array<ExtChar, 10> kGsmExtension = {{{0x0A, u'\f'},
                                                     {0x14, u'^'},
                                                     {0x28, u'{'},
                                                     {0x29, u'}'},
                                                     {0x2F, u'\\'},
                                                     {0x3C, u'['},
                                                     {0x3D, u'~'},
                                                     {0x3E, u']'},
                                                     {0x40, u'|'},
                                                     {0x65, u'\u20AC'}}};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads fields front to back and remembers the first overrun.
class Reader {
 public:
  explicit Reader(const Bytes& b) : b_(b) {}
  // The check is written as size minus position so that a large n cannot wrap around, and the pos_
  // <= size test keeps that subtraction from going below zero.
  bool Has(size_t n) const { return pos_ <= b_.size() && b_.size() - pos_ >= n; }
  int Byte() {
    // On an overrun Byte sets the sticky failure flag and returns 0, so a caller may read several
    // fields in a row and test failed() once afterwards.
    if (!Has(1)) {
      failed_ = true;
      return 0;
    }
    return b_[pos_++];
  }
  Bytes Take(size_t n) {
    // A short Take also jumps to the end, so every later read fails as well and AtEnd() holds; the
    // empty result means nothing once failed() is set.
    if (!Has(n)) {
      failed_ = true;
      pos_ = b_.size();
      return {};
    }
    Bytes out(b_.begin() + static_cast<std::ptrdiff_t>(pos_),
              b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return out;
  }
  bool failed() const { return failed_; }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  const Bytes& b_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Nibbles 10 to 14 show as '*', '#', 'a', 'b' and 'c'; 15 is the filler nibble of an odd-length
// number and shows as '?' if it is ever read as a digit.
char SemiOctetDigit(int nibble) {
  static const char kDigits[] = "0123456789*#abc";
  return nibble < 15 ? kDigits[nibble] : '?';
}

// Septets from packed user data starting at a bit offset.
std::vector<uint8_t> Unpack7(const Bytes& data, size_t startBit, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    size_t bit = startBit + i * 7;
    size_t byte = bit / 8, shift = bit % 8;
    unsigned v = byte < data.size() ? data[byte] : 0;
    if (byte + 1 < data.size()) v |= static_cast<unsigned>(data[byte + 1]) << 8;
    out.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
  }
  return out;
}

// Packs septets into bytes starting at a bit offset of an existing buffer.
void Pack7(Bytes& out, size_t startBit, const std::vector<uint8_t>& septets) {
  // Bits are ORed in, so header bytes already in out before startBit are kept and the target bits
  // must be zero; a septet at bit offset 5 spans up to 12 bits, and its upper part goes into the
  // next byte.
  size_t endBit = startBit + septets.size() * 7;
  out.resize((endBit + 7) / 8, 0);
  for (size_t i = 0; i < septets.size(); ++i) {
    size_t bit = startBit + i * 7;
    unsigned v = static_cast<unsigned>(septets[i] & 0x7F) << (bit % 8);
    out[bit / 8] |= static_cast<uint8_t>(v & 0xFF);
    if (v > 0xFF) out[bit / 8 + 1] |= static_cast<uint8_t>(v >> 8);
  }
}

// Address field: length (digits or semi-octets), type, value.
bool ReadAddress(Reader& r, std::string& out, int& toa) {
  // The length counts digits for a number and semi-octets for an alphanumeric sender; either way
  // (len + 1) / 2 value bytes follow, so 11 digits take 6 bytes. A length above 20 is refused.
  int len = r.Byte();
  toa = r.Byte();
  if (len > 20) return false;
  Bytes v = r.Take(static_cast<size_t>((len + 1) / 2));
  if (r.failed()) return false;
  out.clear();
  // For an alphanumeric value, len semi-octets hold len * 4 bits, so len * 4 / 7 whole septets;
  // for example, 14 semi-octets give 56 bits, which is 8 septets.
  if ((toa & 0x70) == 0x50) {  // alphanumeric, GSM 7-bit packed
    out = GsmSeptetsToUtf8(Unpack7(v, 0, static_cast<size_t>(len) * 4 / 7));
    return true;
  }
  if ((toa & 0x70) == 0x10) out = "+";
  for (int i = 0; i < len; ++i) {
    // Digits sit low nibble first in each byte, so even positions read the low nibble and odd
    // positions read the high nibble.
    int nib = (i % 2 == 0) ? (v[static_cast<size_t>(i / 2)] & 0x0F) : (v[static_cast<size_t>(i / 2)] >> 4);
    out += SemiOctetDigit(nib);
  }
  return true;
}

// An empty string is not treated as digits, so an empty address, or a lone "+", takes the
// alphanumeric branch of WriteAddress.
bool IsAllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(c >= '0' && c <= '9') && c != '*' && c != '#') return false;
  return true;
}

int DigitNibble(char c) {
  if (c == '*') return 10;
  if (c == '#') return 11;
  return c - '0';
}

// Digits are paired low nibble first, and an odd count is padded with the filler nibble 0xF:
// "12345" becomes 0x21 0x43 0xF5.
Bytes SemiOctets(std::string_view digits) {
  Bytes out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int lo = DigitNibble(digits[i]);
    int hi = i + 1 < digits.size() ? DigitNibble(digits[i + 1]) : 0xF;
    out.push_back(static_cast<uint8_t>(lo | (hi << 4)));
  }
  return out;
}

// A numeric address has its length counted in digits, without the '+', and its type is 0x91 when a
// '+' led, else 0x81.
void WriteAddress(Bytes& out, std::string_view addr) {
  std::string_view digits = addr;
  bool intl = !digits.empty() && digits[0] == '+';
  if (intl) digits.remove_prefix(1);
  if (IsAllDigits(digits)) {
    out.push_back(static_cast<uint8_t>(digits.size()));
    out.push_back(intl ? 0x91 : 0x81);
    Bytes v = SemiOctets(digits);
    out.insert(out.end(), v.begin(), v.end());
    return;
  }
  // Alphanumeric sender: up to 11 GSM characters, length in semi-octets.
  auto septets = GsmSeptetsFromUtf8(addr).value_or(std::vector<uint8_t>{});
  if (septets.size() > 11) septets.resize(11);
  Bytes v;
  Pack7(v, 0, septets);
  // The length is given in semi-octets, rounded up: 11 septets are 77 bits, and (77 + 3) / 4 gives
  // 20.
  out.push_back(static_cast<uint8_t>((septets.size() * 7 + 3) / 4));
  out.push_back(0xD0);
  out.insert(out.end(), v.begin(), v.end());
}

// Two digits in swapped BCD, with the units in the high nibble: 25 becomes 0x52.
uint8_t Bcd(int v) { return static_cast<uint8_t>((v % 10) << 4 | (v / 10) % 10); }

// A time of 0 means now. The instant is shifted by the zone and then broken down with gmtime_r, so
// the fields show the local time of that zone. The zone is in quarter hours in swapped BCD, with
// 0x08 marking a negative zone: -5 gives 0x50 | 0x08 = 0x58.
Bytes TimeStamp(std::time_t t, int zoneQuarters) {
  if (t == 0) t = std::time(nullptr);
  std::time_t local = t + static_cast<std::time_t>(zoneQuarters) * 15 * 60;
  std::tm tm{};
  gmtime_r(&local, &tm);
  int q = zoneQuarters < 0 ? -zoneQuarters : zoneQuarters;
  uint8_t zone = static_cast<uint8_t>(((q % 10) << 4) | ((q / 10) % 10) | (zoneQuarters < 0 ? 0x08 : 0));
  return {Bcd(tm.tm_year % 100), Bcd(tm.tm_mon + 1), Bcd(tm.tm_mday),
          Bcd(tm.tm_hour),       Bcd(tm.tm_min),     Bcd(tm.tm_sec), zone};
}

// The results default to GSM 7-bit, no class and no compression, and every coding group not tested
// here keeps those defaults. In the general group, bits 3-2 choose the alphabet (the reserved
// value 3 stays 7-bit), bit 5 flags compression, and bit 4 says that bits 1-0 carry the class:
// 0x08 is UCS2 with no class, and 0x11 is 7-bit class 1.
void DcsMeaning(int dcs, Alphabet& alphabet, int& messageClass, bool& compressed) {
  alphabet = Alphabet::Gsm7;
  messageClass = -1;
  compressed = false;
  int group = dcs & 0xF0;
  if ((dcs & 0x80) == 0) {  // general data coding (with or without automatic deletion)
    compressed = (dcs & 0x20) != 0;
    int a = (dcs >> 2) & 3;
    alphabet = a == 1 ? Alphabet::Eight : a == 2 ? Alphabet::Ucs2 : Alphabet::Gsm7;
    if (dcs & 0x10) messageClass = dcs & 3;
  } else if (group == 0xE0) {
    alphabet = Alphabet::Ucs2;
  } else if (group == 0xF0) {
    alphabet = (dcs & 0x04) ? Alphabet::Eight : Alphabet::Gsm7;
    messageClass = dcs & 3;
  }
}

// Reads the user-data header elements; fills the concatenation fields.
template <class Msg>
bool ReadUdh(const Bytes& udh, Msg& m) {
  // The header is walked as id, length and data elements; a truncated element fails the whole
  // header, unknown ids are skipped, and a later concatenation element overwrites an earlier one.
  // Id 0 carries an 8-bit reference and id 8 a 16-bit one.
  size_t i = 0;
  while (i < udh.size()) {
    if (udh.size() - i < 2) return false;
    int iei = udh[i], len = udh[i + 1];
    if (udh.size() - i - 2 < static_cast<size_t>(len)) return false;
    const uint8_t* d = udh.data() + i + 2;
    if (iei == 0x00 && len == 3) {
      m.concatenated = true;
      m.concatRef = d[0];
      m.concatTotal = d[1];
      m.concatSeq = d[2];
    } else if (iei == 0x08 && len == 4) {
      m.concatenated = true;
      m.concatRef = d[0] << 8 | d[1];
      m.concatTotal = d[2];
      m.concatSeq = d[3];
    }
    i += 2 + static_cast<size_t>(len);
  }
  return true;
}

// Reads UDL and UD into text (and header) by the alphabet; returns an error
// text or "" on success.
template <class Msg>
std::string ReadUserData(Reader& r, bool udhi, Alphabet alphabet, Msg& m, Bytes* udhOut) {
  // TP-UDL counts septets for 7-bit data and octets otherwise, so 160 septets round up to 140
  // octets; the limits are checked before Take, so an oversized length consumes nothing.
  int udl = r.Byte();
  if (r.failed()) return "missing TP-UDL";
  size_t octets = alphabet == Alphabet::Gsm7 ? (static_cast<size_t>(udl) * 7 + 7) / 8 : static_cast<size_t>(udl);
  if (alphabet != Alphabet::Gsm7 && udl > 140) return "TP-UDL above 140 octets";
  if (alphabet == Alphabet::Gsm7 && udl > 160) return "TP-UDL above 160 septets";
  Bytes ud = r.Take(octets);
  if (r.failed()) return "user data shorter than TP-UDL";
  size_t headerOctets = 0;
  if (udhi) {
    if (ud.empty()) return "empty user-data header";
    // The first user-data byte is the header length (UDHL), so the header takes that many bytes
    // plus the length byte itself.
    headerOctets = 1 + static_cast<size_t>(ud[0]);
    if (headerOctets > ud.size()) return "user-data header longer than the user data";
    Bytes udh(ud.begin() + 1, ud.begin() + static_cast<std::ptrdiff_t>(headerOctets));
    if (!ReadUdh(udh, m)) return "malformed user-data header element";
    if (udhOut) *udhOut = udh;
  }
  if (alphabet == Alphabet::Gsm7) {
    // The header is rounded up to whole septets, so the text starts on a septet boundary after the
    // fill bits: a 6-byte header is 48 bits, which is 7 septets, so the text starts at bit 49.
    size_t headerSeptets = (headerOctets * 8 + 6) / 7;
    if (headerSeptets > static_cast<size_t>(udl)) return "user-data header longer than TP-UDL";
    auto septets = Unpack7(ud, headerSeptets * 7, static_cast<size_t>(udl) - headerSeptets);
    m.text = GsmSeptetsToUtf8(septets);
  } else if (alphabet == Alphabet::Ucs2) {
    // UCS2 needs an even number of octets after the header; surrogate pairs split across code
    // units are joined again by Utf16ToUtf8.
    size_t n = ud.size() - headerOctets;
    if (n % 2) return "odd UCS2 user data";
    std::u16string u;
    for (size_t i = headerOctets; i + 1 < ud.size(); i += 2)
      u.push_back(static_cast<char16_t>(ud[i] << 8 | ud[i + 1]));
    m.text = Utf16ToUtf8(u);
  } else {
    // 8-bit data is copied byte for byte into text, with no conversion.
    m.text.assign(ud.begin() + static_cast<std::ptrdiff_t>(headerOctets), ud.end());
  }
  return "";
}

}  // namespace

// An odd length or any non-hex character gives nullopt; an empty string gives empty Bytes.
std::optional<Bytes> HexToBytes(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// The lead byte fixes the sequence length, and the mask 0x7F >> n keeps its payload bits (5, 4 or
// 3). A bad lead byte, a truncated sequence or a bad continuation byte yields U+FFFD and advances
// a single byte, so the next byte is examined again.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned c = static_cast<unsigned char>(s[i]);
    unsigned cp = 0xFFFD;
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 1) {
      cp = c;
    } else if (n > 1 && i + n <= s.size()) {
      cp = c & (0x7F >> n);
      bool good = true;
      for (size_t k = 1; k < n; ++k) {
        unsigned cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) good = false;
        cp = cp << 6 | (cc & 0x3F);
      }
      if (!good) {
        cp = 0xFFFD;
        n = 1;
      }
    } else {
      n = 1;
    }
    i += n;
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned cp = s[i];
    // Only a high surrogate directly followed by a low one is combined; a lone surrogate is
    // written as a three-byte sequence of its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The basic table is searched first, skipping the escape slot, and then the extension table, whose
// characters cost two septets. Matching is per UTF-16 unit, so a character above the BMP never
// matches; any character that is not found makes the whole result nullopt.
std::optional<std::vector<uint8_t>> GsmSeptetsFromUtf8(std::string_view text) {
  std::vector<uint8_t> out;
  for (char16_t ch : Utf8ToUtf16(text)) {
    bool found = false;
    for (size_t i = 0; i < kGsmBasic.size(); ++i) {
      if (i != kEscape && kGsmBasic[i] == ch) {
        out.push_back(static_cast<uint8_t>(i));
        found = true;
        break;
      }
    }
    for (size_t i = 0; !found && i < kGsmExtension.size(); ++i) {
      if (kGsmExtension[i].ch == ch) {
        out.push_back(kEscape);
        out.push_back(kGsmExtension[i].septet);
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

std::string GsmSeptetsToUtf8(const std::vector<uint8_t>& septets) {
  std::u16string u;
  for (size_t i = 0; i < septets.size(); ++i) {
    uint8_t s = septets[i] & 0x7F;
    if (s == kEscape) {
      if (i + 1 >= septets.size()) break;  // a dangling escape shows nothing
      uint8_t e = septets[++i] & 0x7F;
      char16_t ch = kGsmBasic[e];  // an unknown extension shows its basic character
      for (const auto& x : kGsmExtension)
        if (x.septet == e) ch = x.ch;
      u.push_back(ch);
    } else {
      u.push_back(kGsmBasic[s]);
    }
  }
  return Utf16ToUtf8(u);
}

// The first byte counts the SMSC bytes that follow it, so a PDU with no SMSC gives smsc {0x00}; an
// empty PDU, or a length past its end, fails.
bool SplitSmsc(const Bytes& pdu, bool withSmsc, Bytes& smsc, Bytes& tpdu) {
  if (!withSmsc) {
    smsc.clear();
    tpdu = pdu;
    return true;
  }
  if (pdu.empty()) return false;
  size_t n = 1 + static_cast<size_t>(pdu[0]);
  if (n > pdu.size()) return false;
  smsc.assign(pdu.begin(), pdu.begin() + static_cast<std::ptrdiff_t>(n));
  tpdu.assign(pdu.begin() + static_cast<std::ptrdiff_t>(n), pdu.end());
  return true;
}

// Unlike a TP address, this length counts octets (the type byte plus the value bytes):
// "+420600111222" has 12 digits, so 6 value bytes and a length of 7.
Bytes EncodeSmsc(std::string_view number) {
  std::string_view digits = number;
  bool intl = !digits.empty() && digits[0] == '+';
  if (intl) digits.remove_prefix(1);
  if (digits.empty()) return {0x00};
  Bytes v = SemiOctets(digits);
  Bytes out{static_cast<uint8_t>(v.size() + 1), static_cast<uint8_t>(intl ? 0x91 : 0x81)};
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Decoding stops at the first problem with error set; fields read before that point stay filled,
// and ok is set only when every field was read and no byte remains.
Submit DecodeSubmit(const Bytes& tpdu) {
  Submit s;
  Reader r(tpdu);
  s.firstOctet = r.Byte();
  if (r.failed()) {
    s.error = "empty TPDU";
    return s;
  }
  if ((s.firstOctet & 3) != 1) {
    s.error = "not an SMS-SUBMIT (TP-MTI " + std::to_string(s.firstOctet & 3) + ")";
    return s;
  }
  s.rejectDuplicates = (s.firstOctet & 0x04) != 0;
  s.validityFormat = (s.firstOctet >> 3) & 3;
  s.statusReportRequest = (s.firstOctet & 0x20) != 0;
  s.hasUdh = (s.firstOctet & 0x40) != 0;
  s.replyPath = (s.firstOctet & 0x80) != 0;
  // The MR is not checked here; a PDU that ends at this point is caught by ReadAddress, because
  // the failure flag is sticky.
  s.mr = r.Byte();
  if (!ReadAddress(r, s.destination, s.destinationToa)) {
    s.error = "malformed destination address";
    return s;
  }
  s.pid = r.Byte();
  s.dcs = r.Byte();
  // A validity format of 2 is one octet, 0 means none, and 1 and 3 take seven octets.
  size_t vpLen = s.validityFormat == 2 ? 1 : s.validityFormat == 0 ? 0 : 7;
  s.validity = r.Take(vpLen);
  if (r.failed()) {
    s.error = "TPDU ends before the user data";
    return s;
  }
  bool compressed = false;
  DcsMeaning(s.dcs, s.alphabet, s.messageClass, compressed);
  if (compressed) {
    s.error = "compressed user data";
    return s;
  }
  std::string err = ReadUserData(r, s.hasUdh, s.alphabet, s, &s.udh);
  if (!err.empty()) {
    s.error = err;
    return s;
  }
  if (!r.AtEnd()) {
    s.error = "bytes after the user data";
    return s;
  }
  s.ok = true;
  return s;
}

std::vector<Bytes> EncodeDeliver(const DeliverParams& msg, int concatRef) {
  // With no alphabet given, text that does not fit GSM 7-bit falls back to UCS2; when 7-bit is
  // forced, such text is sent empty; a forced UCS2 or 8-bit is used as it is.
  Alphabet alphabet = msg.alphabet.value_or(Alphabet::Gsm7);
  std::optional<std::vector<uint8_t>> septets;
  if (alphabet == Alphabet::Gsm7) {
    septets = GsmSeptetsFromUtf8(msg.text);
    if (!septets) {
      if (msg.alphabet) septets = std::vector<uint8_t>{};  // forced 7-bit: drop what doesn't fit
      else alphabet = Alphabet::Ucs2;
    }
  }
  // Units: septets, UTF-16 code units or bytes, each split between parts
  // without cutting an escape pair or a surrogate pair.
  std::u16string u16 = alphabet == Alphabet::Ucs2 ? Utf8ToUtf16(msg.text) : std::u16string{};
  size_t total = alphabet == Alphabet::Gsm7 ? septets->size()
                 : alphabet == Alphabet::Ucs2 ? u16.size()
                                              : msg.text.size();
  // A single message holds up to 160, 70 or 140 units; a part loses the room of the 6-byte
  // concatenation header (7 septets in 7-bit), and perPart shrinks further when the longer 16-bit
  // reference header is used.
  size_t single = alphabet == Alphabet::Gsm7 ? 160 : alphabet == Alphabet::Ucs2 ? 70 : 140;
  size_t perPart = alphabet == Alphabet::Gsm7 ? 153 : alphabet == Alphabet::Ucs2 ? 67 : 134;
  if (msg.use16BitRef) perPart -= alphabet == Alphabet::Gsm7 ? 2 : 1;
  std::vector<std::pair<size_t, size_t>> parts;  // [begin, end) units
  if (total <= single) {
    parts.push_back({0, total});
  } else {
    size_t b = 0;
    while (b < total) {
      size_t e = std::min(total, b + perPart);
      if (e < total) {
        // A part may not end on an escape septet or a high surrogate, so that it is not split from
        // its partner; with 300 septets and 153 per part, the parts are [0,153) and [153,300), or
        // [0,152) first if septet 152 is an escape.
        if (alphabet == Alphabet::Gsm7 && (*septets)[e - 1] == kEscape) --e;
        if (alphabet == Alphabet::Ucs2 && u16[e - 1] >= 0xD800 && u16[e - 1] < 0xDC00) --e;
      }
      parts.push_back({b, e});
      b = e;
    }
  }
  // General-group coding is used; a class sets bit 4 and puts the class in the low two bits.
  int dcs = alphabet == Alphabet::Gsm7 ? 0x00 : alphabet == Alphabet::Eight ? 0x04 : 0x08;
  if (msg.messageClass >= 0) dcs |= 0x10 | (msg.messageClass & 3);
  Bytes ts = TimeStamp(msg.timestamp, msg.zoneQuarters);
  std::vector<Bytes> out;
  for (size_t p = 0; p < parts.size(); ++p) {
    bool concat = parts.size() > 1;
    Bytes pdu;
    // TP-MTI is 0 (DELIVER); 0x40 flags the user-data header, and 0x04 (TP-MMS) is set when no
    // more messages follow.
    pdu.push_back(static_cast<uint8_t>((concat ? 0x40 : 0) | (msg.moreMessages ? 0 : 0x04)));
    WriteAddress(pdu, msg.sender);
    pdu.push_back(0x00);  // PID
    pdu.push_back(static_cast<uint8_t>(dcs));
    pdu.insert(pdu.end(), ts.begin(), ts.end());
    Bytes ud;
    if (concat) {
      // The header is UDHL, then id, length, reference, total and 1-based sequence; the 8-bit form
      // keeps only the low byte of concatRef.
      if (msg.use16BitRef)
        ud = {0x06, 0x08, 0x04, static_cast<uint8_t>(concatRef >> 8), static_cast<uint8_t>(concatRef),
              static_cast<uint8_t>(parts.size()), static_cast<uint8_t>(p + 1)};
      else
        ud = {0x05, 0x00, 0x03, static_cast<uint8_t>(concatRef), static_cast<uint8_t>(parts.size()),
              static_cast<uint8_t>(p + 1)};
    }
    auto [b, e] = parts[p];
    size_t udl;
    if (alphabet == Alphabet::Gsm7) {
      size_t headerSeptets = (ud.size() * 8 + 6) / 7;
      std::vector<uint8_t> chunk(septets->begin() + static_cast<std::ptrdiff_t>(b),
                                 septets->begin() + static_cast<std::ptrdiff_t>(e));
      Pack7(ud, headerSeptets * 7, chunk);
      // TP-UDL counts the header septets plus the text septets, matching what ReadUserData
      // expects.
      udl = headerSeptets + chunk.size();
    } else if (alphabet == Alphabet::Ucs2) {
      for (size_t i = b; i < e; ++i) {
        ud.push_back(static_cast<uint8_t>(u16[i] >> 8));
        ud.push_back(static_cast<uint8_t>(u16[i] & 0xFF));
      }
      udl = ud.size();
    } else {
      ud.insert(ud.end(), msg.text.begin() + static_cast<std::ptrdiff_t>(b),
                msg.text.begin() + static_cast<std::ptrdiff_t>(e));
      udl = ud.size();
    }
    pdu.push_back(static_cast<uint8_t>(udl));
    pdu.insert(pdu.end(), ud.begin(), ud.end());
    out.push_back(std::move(pdu));
  }
  return out;
}

Bytes EncodeStatusReport(int mr, std::string_view recipient, int status, std::time_t submitted,
                         std::time_t done, int zoneQuarters) {
  Bytes pdu{0x06, static_cast<uint8_t>(mr & 0xFF)};  // SMS-STATUS-REPORT, no more messages
  WriteAddress(pdu, recipient);
  // Both timestamps use the same zone, and a time of 0 means now.
  Bytes a = TimeStamp(submitted, zoneQuarters), b = TimeStamp(done, zoneQuarters);
  pdu.insert(pdu.end(), a.begin(), a.end());
  pdu.insert(pdu.end(), b.begin(), b.end());
  // The status byte closes the PDU; no parameter indicator follows it.
  pdu.push_back(static_cast<uint8_t>(status));
  return pdu;
}

Deliver DecodeDeliver(const Bytes& tpdu) {
  Deliver d;
  Reader r(tpdu);
  int fo = r.Byte();
  if (r.failed() || (fo & 3) != 0) {
    d.error = "not an SMS-DELIVER";
    return d;
  }
  int toa = 0;
  if (!ReadAddress(r, d.sender, toa)) {
    d.error = "malformed sender address";
    return d;
  }
  // The PID and SCTS are read only to advance past them; the class and the compression flag from
  // DcsMeaning are not kept.
  r.Byte();  // PID
  d.dcs = r.Byte();
  r.Take(7);  // SCTS
  if (r.failed()) {
    d.error = "TPDU ends before the user data";
    return d;
  }
  int cls = -1;
  bool compressed = false;
  DcsMeaning(d.dcs, d.alphabet, cls, compressed);
  std::string err = ReadUserData(r, (fo & 0x40) != 0, d.alphabet, d, nullptr);
  if (!err.empty()) {
    d.error = err;
    return d;
  }
  // Trailing bytes make the decode fail even though text and sender are already filled.
  d.ok = r.AtEnd();
  if (!d.ok) d.error = "bytes after the user data";
  return d;
}

}  // namespace sim
