// Framing of the modem's channels: given the text waiting in a buffer, say where
// the next unit ends. Pure functions over bytes; the modem's distributor handlers
// apply the result to their channel record (Position = Cut, Flag = !Complete).
//
// A cut with Complete false still takes the unit out of the buffer, but it reaches
// the handlers marked processed: it is dropped (the terminal still sees it).
// Every decoder reads only inside the buffer and never cuts 0 characters once it
// decided to cut, so no channel can stall on what it has seen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

struct TFrameCut {
  std::size_t Cut = 0;    // characters the unit takes from the front; 0 = wait for more
  bool Complete = false;  // a complete unit (the record's Flag False)
};

// A received run without a line end longer than this is cut off and dropped.
inline constexpr std::size_t kMaxResponseLine = 400;

// Command-line channel, received side, the rules that need no clock: a line ends at
// CR LF, at "+++", or at a NUL or a byte >= 128 (alone such a byte is dropped). When
// the first kMaxResponseLine + 1 characters hold no line end, those are cut off as a
// dropped unit. A CR (or a run of '+') at the end of the buffer waits for what
// follows, so a lone CR is never cut here: TResponseFramer times it.
TFrameCut FrameResponseLine(std::string_view b);

// The received side of the command-line channel as a resumable state machine: fed
// the text waiting in the buffer (the unconsumed rest of everything received) at
// each pass, it cuts the same complete units whatever pieces the text arrived in.
// The serial line splits answers anywhere, often between a CR and its LF, so:
// - a CR at the end of the buffer waits for its LF; only a CR that nothing follows
//   for kLoneCrQuietMs is cut as a unit of its own (an information line), and an LF
//   arriving after that is the CR's late partner: it is dropped, never joined to the
//   next line;
// - a run without a line end is dropped up to and including its line end, however
//   many pieces it came in, so the tail of an over-long line never passes as a line.
// The caller applies every cut it gets (Position = Cut, Flag = !Complete) before
// the next call; Reset forgets a half-seen line (the buffer was emptied).
class TResponseFramer {
 public:
  static constexpr std::uint32_t kLoneCrQuietMs = 50;

  TFrameCut Next(std::string_view b, std::uint32_t now);
  void Reset();

 private:
  bool discarding_ = false;   // inside an over-long line: drop up to its end
  bool afterLoneCr_ = false;  // the last unit was a CR cut alone
  bool crWaiting_ = false;    // the buffer holds only a CR, seen first at crSince_
  std::uint32_t crSince_ = 0;
};
// Command-line channel, sent side (only in command mode): a lone CR, or up to the
// first CR or byte >= 128 is a command unit; a "+++" is cut off as a dropped unit, as is
// an over-long run. An ESC abandons what was typed before it (the modem drops a
// command line it ends, and leaves a message prompt with it): it is cut off with
// that text as a dropped unit, so it never sticks to the front of the next command.
TFrameCut FrameCommandLine(std::string_view b);
// SMS prompt channel: a unit ends at Ctrl-Z or ESC; a NUL or byte >= 128 (received) or
// a CR or byte >= 128 (sent) ends a dropped unit.
TFrameCut FramePDURecv(std::string_view b);
TFrameCut FramePDUSend(std::string_view b);
// OBEX packets: the length is the big-endian 16-bit field after the opcode. A length
// shorter than the 3-byte header is malformed: everything waiting is dropped.
TFrameCut FrameOBEX(std::string_view b);
