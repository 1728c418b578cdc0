#include "modem/framing.h"

namespace {

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool IsPlus3At(std::string_view b, std::size_t i) {
  return i + 2 < b.size() && b[i] == '+' && b[i + 1] == '+' && b[i + 2] == '+';
}

}  // namespace

TFrameCut FrameResponseLine(std::string_view b) {
  const std::size_t n = b.size();
  if (n == 1 && b[0] == '\r') return {1, true};
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = U(b[i]);
    if (c == 0 || c >= 128) return {i + 1, i != 0};
    if (c == '\r' && i + 1 < n && b[i + 1] == '\n') return {i + 2, true};
    if (IsPlus3At(b, i)) return {i + 3, true};
  }
  if (n > kMaxResponseLine) return {n, false};
  return {};
}

TFrameCut FrameCommandLine(std::string_view b) {
  const std::size_t n = b.size();
  if (n == 1 && b[0] == '\r') return {1, true};
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = U(b[i]);
    if (c == '\r' || c >= 128) return {i + 1, true};
    if (IsPlus3At(b, i)) return {i + 3, false};
  }
  if (n > kMaxResponseLine) return {n, false};
  return {};
}

TFrameCut FramePDURecv(std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = U(b[i]);
    if (c == 0 || c >= 128) return {i + 1, false};
    if (c == 26 || c == 27) return {i + 1, true};
  }
  return {};
}

TFrameCut FramePDUSend(std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = U(b[i]);
    if (c == '\r' || c >= 128) return {i + 1, false};
    if (c == 26 || c == 27) return {i + 1, true};
  }
  return {};
}

TFrameCut FrameOBEX(std::string_view b) {
  if (b.size() < 3) return {};
  const std::size_t len = static_cast<std::size_t>(U(b[1])) * 256 + U(b[2]);
  if (len < 3) return {b.size(), false};
  if (b.size() < len) return {};
  return {len, true};
}
