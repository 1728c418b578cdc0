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
#include <string_view>

struct TFrameCut {
  std::size_t Cut = 0;    // characters the unit takes from the front; 0 = wait for more
  bool Complete = false;  // a complete unit (the record's Flag False)
};

// A received run without a line end longer than this is cut off and dropped.
inline constexpr std::size_t kMaxResponseLine = 400;

// Command-line channel, received side: a lone CR is a unit; a line ends at CR LF, at
// "+++", or at a NUL or a byte >= 128 (alone such a byte is dropped); a run of more
// than kMaxResponseLine characters without any of them is dropped whole.
TFrameCut FrameResponseLine(std::string_view b);
// Command-line channel, sent side (only in command mode): a lone CR, or up to the
// first CR or byte >= 128 is a command unit; a "+++" is cut off as a dropped unit, as is
// an over-long run.
TFrameCut FrameCommandLine(std::string_view b);
// SMS prompt channel: a unit ends at Ctrl-Z or ESC; a NUL or byte >= 128 (received) or
// a CR or byte >= 128 (sent) ends a dropped unit.
TFrameCut FramePDURecv(std::string_view b);
TFrameCut FramePDUSend(std::string_view b);
// OBEX packets: the length is the big-endian 16-bit field after the opcode. A length
// shorter than the 3-byte header is malformed: everything waiting is dropped.
TFrameCut FrameOBEX(std::string_view b);
