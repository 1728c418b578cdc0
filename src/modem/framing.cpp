/*
 * Splits received and sent byte buffers into units, each returned as a byte count to take and a
 * completeness flag. An empty cut means more bytes are needed. Response lines end at CR LF, "+++",
 * NUL or a high byte, and are capped in length. TResponseFramer adds the timed lone-CR rule and
 * drops the rest of an over-long line. Command lines, PDU text and length-prefixed OBEX packets
 * have their own rules.
 */
#include "modem/framing.h"

#include "base/timing.h"

namespace {

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool IsPlus3At(std::string_view b, std::size_t i) {
  return i + 2 < b.size() && b[i] == '+' && b[i + 1] == '+' && b[i + 2] == '+';
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The first received line end among the rules that start at positions below limit:
// returns the characters up to and including it (0: none) and whether the unit is
// complete. undecided is the position of a CR or '+' run at the very end of b whose
// meaning waits for the next byte (kNone when there is none).
std::size_t FindLineEnd(std::string_view b, std::size_t limit, bool& complete, std::size_t& undecided) {
  const std::size_t n = b.size();
  undecided = kNone;
  for (std::size_t i = 0; i < n && i < limit; ++i) {
    const unsigned char c = U(b[i]);
    // A NUL or high byte ends the unit, and the unit is complete only if it has content before
    // that byte.
    if (c == 0 || c >= 128) {
      complete = i != 0;
      return i + 1;
    }
    if (c == '\r') {
      if (i + 1 == n) {
        undecided = i;
        return 0;
      }
      if (b[i + 1] == '\n') {
        complete = true;
        return i + 2;
      }
    } else if (c == '+') {
      std::size_t k = 1;
      while (k < 3 && i + k < n && b[i + k] == '+') ++k;
      if (k == 3) {
        complete = true;
        return i + 3;
      }
      if (i + k == n) {
        undecided = i;
        return 0;
      }
    }
  }
  return 0;
}

}  // namespace

TFrameCut FrameResponseLine(std::string_view b) {
  bool complete = false;
  std::size_t undecided = kNone;
  const std::size_t end = FindLineEnd(b, kMaxResponseLine + 1, complete, undecided);
  if (end != 0) return {end, complete};
  // An over-long line with no line end is cut one byte past the maximum and marked incomplete.
  if (undecided == kNone && b.size() > kMaxResponseLine) return {kMaxResponseLine + 1, false};
  return {};
}

void TResponseFramer::Reset() { *this = TResponseFramer(); }

TFrameCut TResponseFramer::Next(std::string_view b, std::uint32_t now) {
  if (b.empty()) return {};
  if (afterLoneCr_) {
    afterLoneCr_ = false;
    // A LF straight after a lone CR that was already delivered is swallowed as its own incomplete
    // unit.
    if (b[0] == '\n') return {1, false};
  }
  if (b.size() == 1 && b[0] == '\r') {
    if (!crWaiting_) {
      crWaiting_ = true;
      crSince_ = now;
      return {};
    }
    // A lone CR becomes a unit only after kLoneCrQuietMs with nothing after it. It is marked
    // incomplete if it ended a discarded line.
    if (!TimeoutElapsed(crSince_, kLoneCrQuietMs, now)) return {};
    crWaiting_ = false;
    afterLoneCr_ = true;
    const bool dropped = discarding_;
    discarding_ = false;
    return {1, !dropped};
  }
  crWaiting_ = false;
  if (discarding_) {
    bool complete = false;
    std::size_t undecided = kNone;
    const std::size_t end = FindLineEnd(b, kNone, complete, undecided);
    if (end != 0) {
      discarding_ = false;
      return {end, false};
    }
    // An undecided tail (CR or '+' run) is held back, because it may start the line end.
    return {undecided == kNone ? b.size() : undecided, false};
  }
  const TFrameCut c = FrameResponseLine(b);
  if (c.Cut == kMaxResponseLine + 1 && !c.Complete) discarding_ = true;
  return c;
}

TFrameCut FrameCommandLine(std::string_view b) {
  const std::size_t n = b.size();
  if (n == 1 && b[0] == '\r') return {1, true};
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = U(b[i]);
    // Unlike response lines, a high byte here completes the command.
    if (c == '\r' || c >= 128) return {i + 1, true};
    if (c == 27) return {i + 1, false};
    if (IsPlus3At(b, i)) return {i + 3, false};
  }
  if (n > kMaxResponseLine) return {n, false};
  return {};
}

TFrameCut FramePDURecv(std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = U(b[i]);
    if (c == 0 || c >= 128) return {i + 1, false};
    // Ctrl-Z (26) or ESC (27) ends PDU text completely. NUL or a high byte cuts it off incomplete.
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
  // Bytes 1-2 hold the big-endian packet length, header included. For example, 0x00 0x07 gives 7
  // bytes.
  const std::size_t len = static_cast<std::size_t>(U(b[1])) * 256 + U(b[2]);
  // A length shorter than the 3-byte header cannot frame anything, so the whole buffer is dropped.
  if (len < 3) return {b.size(), false};
  if (b.size() < len) return {};
  return {len, true};
}
