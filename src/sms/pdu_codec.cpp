/*
 * Converts GSM 03.40 field values to and from their octets: swapped BCD digits, a validity period
 * rounded up into four step ranges, the signed zone octet, and 7-bit septets packed across octet
 * boundaries.
 */
#include "sms/pdu_codec.h"

#include <algorithm>
#include <cmath>

std::uint8_t SemiOctetBCD(int Value) {
  // Example: 42 gives 4 | (2 << 4) = 0x24; values outside 0..99 are clamped first.
  Value = std::clamp(Value, 0, 99);
  return static_cast<std::uint8_t>((Value / 10) | ((Value % 10) << 4));
}

int SemiOctetBCDValue(std::uint8_t Octet) { return (Octet >> 4) + 10 * (Octet & 0x0F); }

namespace {
// Ceiling division; the callers only pass a non-negative a.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
}  // namespace

std::uint8_t RelativeVPOctet(double Days) {
  // The period is rounded to whole seconds. Each range below takes the smallest octet whose period
  // is not shorter. Example: 1 day = 86400 s misses the 5-minute range (287), then gives
  // CeilDiv(43200, 1800) + 143 = 167, which decodes back to exactly 1 day.
  const double x = std::floor(Days * 86400.0 + 0.5);
  if (!(x >= 300.0)) return 0;  // also NaN
  // Anything over 63 weeks (38102400 s) saturates at 255.
  if (x >= 38102401.0) return 255;
  const auto s = static_cast<std::int64_t>(x);
  std::int64_t v = CeilDiv(s, 300) - 1;
  if (v < 144) return static_cast<std::uint8_t>(v);
  v = CeilDiv(s - 43200, 1800) + 143;
  if (v < 168) return static_cast<std::uint8_t>(v);
  v = CeilDiv(s, 86400) + 166;
  if (v < 197) return static_cast<std::uint8_t>(v);
  v = CeilDiv(s, 604800) + 192;
  return static_cast<std::uint8_t>(std::min<std::int64_t>(v, 255));
}

double RelativeVPDays(std::uint8_t v) {
  if (v < 144) return (v + 1) * 300.0 / 86400.0;
  if (v < 168) return (43200.0 + (v - 143) * 1800.0) / 86400.0;
  if (v < 197) return v - 166.0;
  return (v - 192) * 7.0;
}

std::uint8_t TimeZoneOctet(int QuarterHours) {
  const bool west = QuarterHours < 0;
  // 79 is the largest value a 3-bit tens digit and a units digit can hold.
  const int a = std::min(west ? -QuarterHours : QuarterHours, 79);
  return static_cast<std::uint8_t>((a / 10) | ((a % 10) << 4) | (west ? 0x08 : 0));
}

int TimeZoneFromOctet(std::uint8_t Octet) {
  const int v = (Octet & 0x07) * 10 + (Octet >> 4);
  return (Octet & 0x08) ? -v : v;
}

int PackSeptets(const std::uint8_t* Septets, int Count, int FirstSeptet, std::uint8_t* Out) {
  for (int i = 0; i < Count; ++i) {
    const int bit = (FirstSeptet + i) * 7;
    const int byte = bit >> 3;
    const int shift = bit & 7;
    const unsigned s = Septets[i] & 0x7Fu;
    Out[byte] = static_cast<std::uint8_t>(Out[byte] | (s << shift));
    // From shift 2 on, the septet's top bits spill into the next octet; shift 0 or 1 fits in one
    // octet.
    if (shift > 1) Out[byte + 1] = static_cast<std::uint8_t>(Out[byte + 1] | (s >> (8 - shift)));
  }
  return SeptetOctets(FirstSeptet + Count);
}

bool UnpackSeptets(const std::uint8_t* Data, int Size, int FirstSeptet, int Count, std::uint8_t* Out) {
  // Checked before the loop, so a spill read at byte + 1 stays inside Data.
  if (FirstSeptet < 0 || Count < 0 || SeptetOctets(FirstSeptet + Count) > Size) return false;
  for (int i = 0; i < Count; ++i) {
    const int bit = (FirstSeptet + i) * 7;
    const int byte = bit >> 3;
    const int shift = bit & 7;
    unsigned v = static_cast<unsigned>(Data[byte]) >> shift;
    if (shift > 1) v |= static_cast<unsigned>(Data[byte + 1]) << (8 - shift);
    Out[i] = static_cast<std::uint8_t>(v & 0x7F);
  }
  return true;
}
