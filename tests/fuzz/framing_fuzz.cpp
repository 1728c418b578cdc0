// The modem's framing on any bytes, fed in any pieces: a cut never reaches past what
// waits, a unit once cut stays cut, a buffer is always used up, and the received-line
// framer cuts the same complete units whatever the pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "modem/framing.h"

namespace {

using Framer = TFrameCut (*)(std::string_view);
const Framer kFramers[] = {FrameResponseLine, FrameCommandLine, FramePDURecv, FramePDUSend, FrameOBEX};

// Cuts everything in b the way a channel does: a unit at a time until the framer waits.
void Drain(Framer f, std::string& b) {
  while (!b.empty()) {
    const TFrameCut c = f(b);
    if (c.Cut > b.size()) std::abort();
    if (c.Cut == 0) return;
    b.erase(0, c.Cut);
  }
}

// The complete units the received-line framer cuts from bytes fed in pieces of step
// bytes (all at once for step 0), one pass per piece as the channel runs it.
std::string ResponseUnits(const std::string& bytes, std::size_t step) {
  TResponseFramer f;
  std::string units, buffer;
  const std::size_t n = step == 0 ? bytes.size() : step;
  for (std::size_t i = 0; i < bytes.size(); i += n) {
    buffer.append(bytes, i, n);
    for (TFrameCut c = f.Next(buffer, 0); c.Cut != 0; c = f.Next(buffer, 0)) {
      if (c.Cut > buffer.size()) std::abort();
      if (c.Complete) units += buffer.substr(0, c.Cut) + '\0';
      buffer.erase(0, c.Cut);
    }
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t pick = in.Byte();
  const std::uint8_t step = static_cast<std::uint8_t>(1 + in.Byte() % 16);
  const std::string bytes = in.Rest();
  // However the received lines are split, the framer cuts the same complete units.
  if (pick % 6 == 5) {
    if (ResponseUnits(bytes, step) != ResponseUnits(bytes, 0)) std::abort();
    return 0;
  }
  const Framer f = kFramers[pick % 6];
  // Fed in pieces of `step` bytes.
  std::string buffer;
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    buffer.append(bytes, i, step);
    Drain(f, buffer);
  }
  return 0;
}
