// Code-page tables come from iconv here and nowhere else.
#include "platform/os/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/os/locale_data.h"

namespace os {
namespace {

// Base of the private-use characters given to undefined single-byte bytes that cannot keep their
// own value: byte b becomes kPrivateUndefinedBase + b.
constexpr char16_t kPrivateUndefinedBase = 0xF700;
// Undefined bytes of the double-byte code pages: U+F880..U+F8FF, which none of their
// converters produces (U+F700.. holds user-defined characters of 950).
constexpr char16_t kDbcsUndefinedBase = 0xF800;

// Both directions of one single-byte code page; toByte is filled first-wins, so when two bytes
// give the same character the lower byte is written back.
struct SingleByteTable {
  std::array<char16_t, 256> toWide{};
  std::unordered_map<char16_t, unsigned char> toByte;
};

// The C library's name of a code page's converter; nullptr when we know of none.
const char* IconvName(unsigned cp) {
  // BuildTable turns a known name into a table only if iconv_open accepts it, so a listed page can
  // still be unsupported at run time.
  switch (cp) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 852: return "CP852";
    case 866: return "CP866";
    case 874: return "CP874";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28600: return "ISO-8859-10";
    case 28601: return "ISO-8859-11";
    case 28603: return "ISO-8859-13";
    case 28604: return "ISO-8859-14";
    case 28605: return "ISO-8859-15";
    case 28606: return "ISO-8859-16";
    case 10000: case 10010: case 10079: return "MACINTOSH";  // 10010, 10079: with their letters below
    default: return nullptr;
  }
}

// The double-byte code pages: converted a character at a time through iconv.
const char* DbcsIconvName(unsigned cp) {
  switch (cp) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    default: return nullptr;
  }
}

// Mac Romanian and Mac Icelandic are Mac Roman with six letters in other places (the
// C library's own Icelandic table lacks Ý and ý). Romanian letters with a comma below,
// which later texts use, are written as the cedilla forms the code page holds.
struct ByteLetter {
  unsigned char byte;
  char16_t wide;
};
struct MacLetters {
  unsigned cp;
  ByteLetter letters[6];
  ByteLetter alsoWritten[4];
};
// Used by BuildTable: letters overwrite the converter's result for their byte and count as
// defined; alsoWritten only adds extra characters that write to a byte, and entries with wide 0
// are skipped.
constexpr MacLetters kMacLetters[] = {
    {10010,
     {{0xAE, 0x0102}, {0xAF, 0x015E}, {0xBE, 0x0103}, {0xBF, 0x015F}, {0xDE, 0x0162}, {0xDF, 0x0163}},
     {{0xAF, 0x0218}, {0xBF, 0x0219}, {0xDE, 0x021A}, {0xDF, 0x021B}}},
    {10079,
     {{0xA0, 0x00DD}, {0xDC, 0x00D0}, {0xDD, 0x00F0}, {0xDE, 0x00DE}, {0xDF, 0x00FE}, {0xE0, 0x00FD}},
     {}},
};

// Converts one byte on its own; 0 when the code page leaves it undefined (byte 0 is
// always U+0000 and handled by the caller). Some converters hold a base letter back
// waiting for a combining mark, hence the flush.
char32_t ConvertByte(iconv_t cd, unsigned char byte, bool& defined) {
  // Resets the converter's shift state first so nothing held from the previous byte leaks into
  // this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[1] = {static_cast<char>(byte)};
  char out[16];
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  defined = false;
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
  if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
  const size_t n = sizeof out - outLeft;
  // One UTF-16LE code unit is exactly two bytes; a surrogate pair, two characters or nothing leave
  // the byte undefined.
  if (inLeft != 0 || n != 2) return 0;  // nothing, or more than one BMP character
  defined = true;
  // The two output bytes are read little-endian into one code unit.
  return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
}

std::unique_ptr<SingleByteTable> BuildTable(unsigned cp) {
  const char* name = IconvName(cp);
  if (!name) return nullptr;
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto t = std::make_unique<SingleByteTable>();
  // defined tracks bytes separately because a defined byte may legitimately convert to U+0000 or
  // share a value with an undefined one.
  std::array<bool, 256> defined{};
  for (int b = 0; b < 256; ++b) {
    bool ok = false;
    char32_t c = ConvertByte(cd, static_cast<unsigned char>(b), ok);
    defined[b] = ok;
    if (ok) t->toWide[b] = static_cast<char16_t>(c);
  }
  iconv_close(cd);
  const MacLetters* mac = nullptr;
  for (const MacLetters& m : kMacLetters)
    if (m.cp == cp) mac = &m;
  if (mac)
    for (const ByteLetter& l : mac->letters) {
      t->toWide[l.byte] = l.wide;
      defined[l.byte] = true;
    }
  // Built in ascending byte order after the Mac overrides, so an override wins over the converter
  // and the lowest byte wins a tie.
  for (int b = 0; b < 256; ++b)
    if (defined[b]) t->toByte.emplace(t->toWide[b], static_cast<unsigned char>(b));
  if (mac)
    for (const ByteLetter& l : mac->alsoWritten)
      if (l.wide != 0) t->toByte.emplace(l.wide, l.byte);
  // Undefined bytes: the code point of the same value when free, else private use;
  // either way unique, so the byte comes back.
  for (int b = 0; b < 256; ++b) {
    if (defined[b]) continue;
    char16_t c = static_cast<char16_t>(b);
    if (t->toByte.count(c)) c = static_cast<char16_t>(kPrivateUndefinedBase + b);
    t->toWide[b] = c;
    t->toByte.emplace(c, static_cast<unsigned char>(b));
  }
  return t;
}

std::mutex g_tablesMutex;
// A failed build is cached as nullptr too, so it is not retried on each call.
std::map<unsigned, std::unique_ptr<SingleByteTable>> g_tables;  // nullptr: not available

// 0 means not determined yet; GetAnsiCodePage fills it on first use.
std::atomic<unsigned> g_ansiCodePage{0};

// CP_ACP is replaced by the current ANSI code page; any other value passes through.
unsigned Resolve(unsigned cp) { return cp == CP_ACP ? GetAnsiCodePage() : cp; }

const SingleByteTable* Table(unsigned cp) {
  std::lock_guard<std::mutex> lock(g_tablesMutex);
  auto it = g_tables.find(cp);
  // The table is built under the lock, and entries are never erased here, so the returned pointer
  // stays valid after the lock is released.
  if (it == g_tables.end()) it = g_tables.emplace(cp, BuildTable(cp)).first;
  return it->second.get();
}

// Whether iconv opens the page's converter, tested once per page and cached under its own mutex.
bool DbcsAvailable(unsigned cp) {
  const char* name = DbcsIconvName(cp);
  if (!name) return false;
  static std::mutex mutex;
  static std::map<unsigned, bool> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(cp);
  if (it == known.end()) {
    iconv_t cd = iconv_open("UTF-16LE", name);
    const bool ok = cd != reinterpret_cast<iconv_t>(-1);
    if (ok) iconv_close(cd);
    it = known.emplace(cp, ok).first;
  }
  return it->second;
}

// One converter for the length of one conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The whole of in converted, or false (nothing appended) when it does not convert.
  bool Convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outp = buf;
    size_t outLeft = sizeof buf;
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
    if (iconv(cd_, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) return false;
    out.append(buf, sizeof buf - outLeft);
    // Success also needs at least one output byte, so input that converts to nothing counts as a
    // failure.
    return outp != buf;
  }

 private:
  iconv_t cd_;
};

std::u16string DbcsToWide(unsigned cp, std::string_view bytes) {
  Converter conv("UTF-16LE", DbcsIconvName(cp));
  std::u16string out;
  out.reserve(bytes.size());
  std::string utf16;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    // ASCII bytes are copied directly without a call into iconv.
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // A lead byte with its trail byte, else the byte alone; what does not convert is
    // kept as a private-use character of its own that converts back to it.
    size_t len = 0;
    utf16.clear();
    // A lead byte as the last input byte has no trail, so only the single-byte attempt is made;
    // when that fails it becomes a private-use character.
    if (conv.ok() && IsDbcsLeadByte(cp, b) && i + 1 < bytes.size() && conv.Convert(bytes.substr(i, 2), utf16))
      len = 2;
    else if (conv.ok() && conv.Convert(bytes.substr(i, 1), utf16))
      len = 1;
    if (len == 0) {
      // b is at least 0x80 here, so the result lies in U+F880..U+F8FF, the range WideToDbcs turns
      // back into the byte.
      out += static_cast<char16_t>(kDbcsUndefinedBase + b);
      ++i;
      continue;
    }
    for (size_t k = 0; k + 1 < utf16.size(); k += 2)
      out += static_cast<char16_t>(static_cast<unsigned char>(utf16[k]) | (static_cast<unsigned char>(utf16[k + 1]) << 8));
    i += len;
  }
  return out;
}

char BestFit(char16_t c);

std::string WideToDbcs(unsigned cp, std::u16string_view text, bool* usedDefault) {
  Converter conv(DbcsIconvName(cp), "UTF-16LE");
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= kDbcsUndefinedBase + 0x80 && c <= kDbcsUndefinedBase + 0xFF) {
      out += static_cast<char>(c - kDbcsUndefinedBase);
      continue;
    }
    // A high surrogate followed by a low one is converted as one character; a lone surrogate is
    // passed on its own.
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    char16_t units[2] = {c, pair ? text[i + 1] : char16_t{0}};
    std::string in;
    // The code units are written as UTF-16LE bytes, low byte first, to match the converter's input
    // encoding.
    for (int k = 0; k < (pair ? 2 : 1); ++k) {
      in += static_cast<char>(units[k] & 0xFF);
      in += static_cast<char>(units[k] >> 8);
    }
    if (pair) ++i;
    if (conv.ok() && conv.Convert(in, out)) continue;
    // BestFit is not tried for a surrogate pair, so an unconvertible pair yields a single '?'.
    if (char base = pair ? 0 : BestFit(c)) {
      out += base;
      continue;
    }
    out += '?';
    if (usedDefault) *usedDefault = true;
  }
  return out;
}

// Base letters of Latin-1 and Latin Extended-A letters, for the best fit of a letter
// the code page lacks ('\0': none).
constexpr char kBaseLatin1[] =  // U+00C0..U+00FF
    "AAAAAAACEEEEIIII"
    "DNOOOOO\0OUUUUY\0s"
    "aaaaaaaceeeeiiii"
    "dnooooo\0ouuuuy\0y";
// Indexed by c - 0x0100, like kBaseLatin1 by c - 0x00C0; U+00C9 reads kBaseLatin1[9], 'E'.
constexpr char kBaseLatinA[] =  // U+0100..U+017F
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "IiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

char BestFit(char16_t c) {
  if (c >= 0x00C0 && c <= 0x00FF) return kBaseLatin1[c - 0x00C0];
  if (c >= 0x0100 && c <= 0x017F) return kBaseLatinA[c - 0x0100];
  switch (c) {
    case 0x00A0: return ' ';
    case 0x00AB: case 0x00BB: case 0x201C: case 0x201D: case 0x201E: return '"';
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: return '\'';
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return '-';
    case 0x0218: return 'S';
    case 0x0219: return 's';
    case 0x021A: return 'T';
    case 0x021B: return 't';
    default: return 0;
  }
}

// Example U+00E9: 0xC0 | (0xE9 >> 6) gives 0xC3 and 0x80 | (0xE9 & 0x3F) gives 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t c = 0, min = 0;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    }
    // A stray continuation byte or a lead byte above 0xF7 leaves len at 0 and fails here.
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and encoded surrogates are rejected like malformed
    // bytes.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out += u'\uFFFD';
      // Only one byte is consumed per U+FFFD, so the bytes after a bad lead are examined again as
      // fresh starts.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      // Example U+1F600: 0x1F600 - 0x10000 = 0xF600 gives the high unit 0xD800 + 0x3D = 0xD83D and
      // the low unit 0xDC00 + 0x200 = 0xDE00.
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string WideToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

bool IsCodePageSupported(unsigned codePage) {
  codePage = Resolve(codePage);
  // Asking may build and cache the single-byte table as a side effect.
  return codePage == CP_UTF8 || Table(codePage) != nullptr || DbcsAvailable(codePage);
}

bool IsDbcsLeadByte(unsigned codePage, unsigned char b) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

// UTF-8 first, then double-byte pages, then a table; a page with neither gives each byte as the
// code point of the same value.
std::u16string MultiByteToWide(unsigned codePage, std::string_view bytes) {
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8) return Utf8ToWide(bytes);
  if (DbcsAvailable(codePage)) return DbcsToWide(codePage, bytes);
  const SingleByteTable* t = Table(codePage);
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    out += t ? t->toWide[b] : static_cast<char16_t>(b);
  }
  return out;
}

std::string WideToMultiByte(unsigned codePage, std::u16string_view text, bool* usedDefault) {
  codePage = Resolve(codePage);
  // usedDefault is cleared first and set only when a '?' is written.
  if (usedDefault) *usedDefault = false;
  if (codePage == CP_UTF8) return WideToUtf8(text);
  if (DbcsAvailable(codePage)) return WideToDbcs(codePage, text, usedDefault);
  const SingleByteTable* t = Table(codePage);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!t) {  // unknown code page: Latin-1 as far as it goes
      if (c < 0x100) {
        out += static_cast<char>(c);
        continue;
      }
    } else if (auto it = t->toByte.find(c); it != t->toByte.end()) {
      out += static_cast<char>(it->second);
      continue;
    }
    // An unmapped surrogate pair consumes both units and yields one '?'.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      ++i;  // one character, one default
    else if (char base = BestFit(c); base && (!t || t->toByte.count(static_cast<char16_t>(base)))) {
      // Example: a page without U+0141 writes 'L' from kBaseLatinA[0x41].
      out += base;
      continue;
    }
    out += '?';
    if (usedDefault) *usedDefault = true;
  }
  return out;
}

unsigned GetAnsiCodePage() {
  unsigned cp = g_ansiCodePage.load(std::memory_order_acquire);
  if (cp == 0) {
    cp = LocaleAnsiCodePage(GetUserDefaultLangID());
    // A locale that yields CP_ACP or an unsupported page falls back to 1252.
    if (cp == CP_ACP || (cp != CP_UTF8 && !Table(cp) && !DbcsAvailable(cp))) cp = 1252;
    unsigned expected = 0;
    // When another thread stored first, whether this lookup or SetAnsiCodePage, its value is kept
    // and returned instead.
    if (!g_ansiCodePage.compare_exchange_strong(expected, cp)) cp = expected;
  }
  return cp;
}

void SetAnsiCodePage(unsigned codePage) {
  // CP_ACP and unsupported pages are ignored, so the stored page is always one that converts.
  if (codePage == CP_ACP || !IsCodePageSupported(codePage)) return;
  g_ansiCodePage.store(codePage, std::memory_order_release);
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int more;
    char32_t cp, least;
    // C0, C1 and leads from F5 up can only start overlong or out-of-range sequences, so they are
    // rejected at once.
    if (b >= 0xC2 && b <= 0xDF) more = 1, cp = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) more = 2, cp = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) more = 3, cp = b & 0x07, least = 0x10000;
    else return false;
    // Fails when fewer than more bytes follow the lead, a truncated sequence at the end.
    if (n - i <= static_cast<std::size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

std::string CodePageToUtf8(unsigned codePage, std::string_view bytes) {
  // UTF-8 input is returned unchanged, without checking that it is valid.
  if (Resolve(codePage) == CP_UTF8) return std::string(bytes);
  return WideToUtf8(MultiByteToWide(codePage, bytes));
}

std::string Utf8ToCodePage(unsigned codePage, std::string_view utf8, bool* usedDefault) {
  // Malformed UTF-8 becomes U+FFFD first and then usually '?' with usedDefault set.
  return WideToMultiByte(codePage, Utf8ToWide(utf8), usedDefault);
}

char16_t WideCharUpper(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 0x20) : c;
  // Latin-1, Greek and basic Cyrillic lower case sit 0x20 above upper case; ÷ and final sigma are
  // excluded from the offset.
  if ((c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) || (c >= 0x03B1 && c <= 0x03CB && c != 0x03C2) ||
      (c >= 0x0430 && c <= 0x044F))
    return static_cast<char16_t>(c - 0x20);
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
  if ((c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177) ||
      (c >= 0x0218 && c <= 0x021B) || (c >= 0x0490 && c <= 0x04BF))
    return static_cast<char16_t>(c & ~1u);
  if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
    return (c & 1) ? c : static_cast<char16_t>(c - 1);
  switch (c) {
    case 0x00FF: return 0x0178;
    case 0x0131: return u'I';
    case 0x03C2: return 0x03A3;
    case 0x03AC: return 0x0386;
    case 0x03AD: return 0x0388;
    case 0x03AE: return 0x0389;
    case 0x03AF: return 0x038A;
    case 0x03CC: return 0x038C;
    case 0x03CD: return 0x038E;
    case 0x03CE: return 0x038F;
    default: return c;
  }
}

char16_t WideCharLower(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 0x20) : c;
  if ((c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) || (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) ||
      (c >= 0x0410 && c <= 0x042F))
    return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
  if ((c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177) ||
      (c >= 0x0218 && c <= 0x021B) || (c >= 0x0490 && c <= 0x04BF))
    return static_cast<char16_t>(c | 1u);
  if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
    return (c & 1) ? static_cast<char16_t>(c + 1) : c;
  switch (c) {
    case 0x0178: return 0x00FF;
    case 0x0130: return u'i';
    case 0x0386: return 0x03AC;
    case 0x0388: return 0x03AD;
    case 0x0389: return 0x03AE;
    case 0x038A: return 0x03AF;
    case 0x038C: return 0x03CC;
    case 0x038E: return 0x03CD;
    case 0x038F: return 0x03CE;
    default: return c;
  }
}

namespace {
std::string MapCase(std::string_view text, unsigned codePage, char16_t (*map)(char16_t)) {
  codePage = Resolve(codePage);
  // UTF-8 text is mapped through UTF-16, so malformed input comes back with U+FFFD in place of its
  // bad bytes.
  if (codePage == CP_UTF8) return WideToUtf8([&] {
      std::u16string w = Utf8ToWide(text);
      for (char16_t& c : w) c = map(c);
      return w;
    }());
  const SingleByteTable* t = Table(codePage);
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& ch = out[i];
    const unsigned char b = static_cast<unsigned char>(ch);
    if (!t) {
      // A double-byte character keeps both bytes: its trail byte may look like a letter.
      if (IsDbcsLeadByte(codePage, b)) ++i;
      else if (b < 0x80) ch = static_cast<char>(map(b));
      continue;
    }
    const char16_t m = map(t->toWide[b]);
    if (m == t->toWide[b]) continue;
    // A mapped character the page cannot write leaves the byte unchanged.
    if (auto it = t->toByte.find(m); it != t->toByte.end()) ch = static_cast<char>(it->second);
  }
  return out;
}
}  // namespace

// Upper-case mapping in the given code page; see MapCase for what stays unchanged.
std::string AnsiUpperCase(std::string_view text, unsigned codePage) { return MapCase(text, codePage, WideCharUpper); }
std::string AnsiLowerCase(std::string_view text, unsigned codePage) { return MapCase(text, codePage, WideCharLower); }

}  // namespace os
