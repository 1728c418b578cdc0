#include "base/xml_escape.h"

#include <cstdint>

namespace {

// Every routine runs twice: once with a Counter to learn the output length, once with
// a Writer into a string allocated at exactly that length.
template <class Ch>
struct Counter {
  std::size_t n = 0;
  void put(Ch) { ++n; }
};
template <class Ch>
struct Writer {
  Ch* p;
  void put(Ch c) { *p++ = c; }
};

template <class Str, class Run>
Str TwoPass(Run&& run) {
  using Ch = typename Str::value_type;
  Counter<Ch> counter;
  run(counter);
  Str out(counter.n, Ch{});
  Writer<Ch> writer{out.data()};
  run(writer);
  return out;
}

template <class Sink>
void PutUtf8(Sink& out, std::uint32_t v) {
  if (v < 0x80) {
    out.put(static_cast<char>(v));
  } else if (v < 0x800) {
    out.put(static_cast<char>(0xC0 + ((v >> 6) & 31)));
    out.put(static_cast<char>(0x80 + (v & 63)));
  } else if (v < 0x10000) {
    out.put(static_cast<char>(0xE0 + ((v >> 12) & 15)));
    out.put(static_cast<char>(0x80 + ((v >> 6) & 63)));
    out.put(static_cast<char>(0x80 + (v & 63)));
  } else {
    out.put(static_cast<char>(0xF0 + ((v >> 18) & 7)));
    out.put(static_cast<char>(0x80 + ((v >> 12) & 63)));
    out.put(static_cast<char>(0x80 + ((v >> 6) & 63)));
    out.put(static_cast<char>(0x80 + (v & 63)));
  }
}

template <class Sink>
void RunWideToUtf8(std::u16string_view wide, Sink& out) {
  for (char16_t u : wide) PutUtf8(out, u);  // units are never paired
}

template <class Sink>
void RunUtf8ToWide(std::string_view bytes, Sink& out) {
  // The accumulator keeps only the low 16 bits (all that is ever emitted) plus whether
  // any payload bit was set, so no run of continuation bytes can overflow it.
  std::uint16_t low = 0;
  bool nonZero = false;
  auto flush = [&] {
    if (nonZero) out.put(static_cast<char16_t>(low));
    low = 0;
    nonZero = false;
  };
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      flush();
      out.put(static_cast<char16_t>(b));
    } else if (b >= 0xC0) {
      flush();
      unsigned payload = b <= 0xDF ? (b & 31u) : b <= 0xEF ? (b & 15u) : b <= 0xF7 ? (b & 7u)
                       : b <= 0xFB ? (b & 3u) : b <= 0xFD ? (b & 1u) : 0u;
      low = static_cast<std::uint16_t>(payload);
      nonZero = payload != 0;
    } else {
      low = static_cast<std::uint16_t>((low << 6) + (b & 63u));
      nonZero = nonZero || (b & 63u) != 0;
    }
  }
  flush();
}

template <class Sink>
void PutText(Sink& out, std::string_view s) {
  for (char c : s) out.put(c);
}

// The control pictures U+2400..U+241F stand in the file for the control characters that
// XML 1.0 cannot hold: a picture as it stands is read as its control character; a real
// picture is written as a character reference, which is read as the picture itself.
constexpr unsigned char kPictureLead = 0xE2, kPictureSecond = 0x90, kPictureLast = 0x80;

bool IsPicture(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == kPictureLead &&
         static_cast<unsigned char>(s[i + 1]) == kPictureSecond && static_cast<unsigned char>(s[i + 2]) >= kPictureLast &&
         static_cast<unsigned char>(s[i + 2]) < kPictureLast + 32;
}

template <class Sink>
void RunEscape(std::string_view utf8, Sink& out) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char ch = utf8[i];
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 && b != '\t' && b != '\r' && b != '\n') {
      out.put(static_cast<char>(kPictureLead));
      out.put(static_cast<char>(kPictureSecond));
      out.put(static_cast<char>(kPictureLast + b));
    } else if (b < 32) {
      // As references, so that an attribute value keeps them instead of reading blanks.
      out.put('&');
      out.put('#');
      out.put(static_cast<char>('0' + b / 100));
      out.put(static_cast<char>('0' + b / 10 % 10));
      out.put(static_cast<char>('0' + b % 10));
      out.put(';');
    } else if (IsPicture(utf8, i)) {
      const unsigned low = static_cast<unsigned char>(utf8[i + 2]) - kPictureLast;
      PutText(out, "&#x24");
      out.put("0123456789ABCDEF"[low >> 4]);
      out.put("0123456789ABCDEF"[low & 15]);
      out.put(';');
      i += 2;
    } else if (ch == '&') {
      PutText(out, "&amp;");
    } else if (ch == '<') {
      PutText(out, "&lt;");
    } else if (ch == '>') {
      PutText(out, "&gt;");
    } else if (ch == '"') {
      PutText(out, "&quot;");
    } else {
      out.put(ch);
    }
  }
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int DigitValue(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (base == 16 && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') v = AsciiLower(c) - 'a' + 10;
  return v;
}

struct NamedRef {
  std::string_view name;
  char value;
};
constexpr NamedRef kNamed[] = {{"amp", '&'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}};

template <class Sink>
void RunUnescape(std::string_view in, Sink& out) {
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (IsPicture(in, i)) {
      out.put(static_cast<char>(static_cast<unsigned char>(in[i + 2]) - kPictureLast));
      i += 3;
      continue;
    }
    if (in[i] != '&') {
      out.put(in[i++]);
      continue;
    }
    ++i;  // past '&'
    if (i >= n) {
      out.put('?');
      return;
    }
    if (in[i] == '#') {
      ++i;
      unsigned base = 10;
      if (i < n && AsciiLower(in[i]) == 'x') {
        base = 16;
        ++i;
      }
      std::uint32_t value = 0;
      bool digits = false, tooBig = false;
      for (int d; i < n && (d = DigitValue(in[i], base)) >= 0; ++i) {
        digits = true;
        if (!tooBig) {
          value = value * base + static_cast<std::uint32_t>(d);
          tooBig = value > 0x10FFFF;
        }
      }
      if (i >= n) {
        out.put('?');
        return;
      }
      if (in[i] == ';') ++i;  // any other character is read again as ordinary input
      if (!digits || tooBig) out.put('?');
      else PutUtf8(out, value);
      continue;
    }
    const char first = AsciiLower(in[i]);
    if (first != 'a' && first != 'l' && first != 'g' && first != 'q') {
      out.put('&');  // cannot begin a reference: in[i] is read again
      continue;
    }
    // Named reference: extend while the letters read so far begin some name.
    std::size_t start = i, len = 0;
    for (;;) {
      if (i >= n) {
        out.put('?');
        return;
      }
      const char c = AsciiLower(in[i]);
      const NamedRef* complete = nullptr;
      bool continues = false;
      for (const NamedRef& r : kNamed) {
        bool prefixOk = true;
        for (std::size_t k = 0; k < len && prefixOk; ++k) prefixOk = r.name[k] == AsciiLower(in[start + k]);
        if (!prefixOk) continue;
        if (r.name.size() == len) complete = &r;
        else if (r.name[len] == c) continues = true;
      }
      if (complete && c == ';') {
        ++i;
        out.put(complete->value);
        break;
      }
      if (continues) {
        ++i;
        ++len;
        continue;
      }
      // Broken off: skip up to and including the next ';'.
      while (i < n && in[i] != ';') ++i;
      out.put('?');
      if (i >= n) return;
      ++i;
      break;
    }
  }
}

}  // namespace

std::string WideToUtf8(std::u16string_view Wide) {
  return TwoPass<std::string>([&](auto& out) { RunWideToUtf8(Wide, out); });
}

std::u16string Utf8ToWide(std::string_view Bytes) {
  return TwoPass<std::u16string>([&](auto& out) { RunUtf8ToWide(Bytes, out); });
}

std::string EscapeXmlBytes(std::string_view Utf8) {
  return TwoPass<std::string>([&](auto& out) { RunEscape(Utf8, out); });
}

std::string UnescapeXmlBytes(std::string_view Escaped) {
  return TwoPass<std::string>([&](auto& out) { RunUnescape(Escaped, out); });
}

std::string EncodeXmlText(std::u16string_view Wide) { return EscapeXmlBytes(WideToUtf8(Wide)); }

std::u16string DecodeXmlText(std::string_view Bytes) { return Utf8ToWide(UnescapeXmlBytes(Bytes)); }
