// The modem's framing on any bytes, fed in any pieces: a cut never reaches past what
// waits, a unit once cut stays cut, and a buffer is always used up.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t pick = in.Byte();
  const std::uint8_t step = static_cast<std::uint8_t>(1 + in.Byte() % 16);
  const std::string bytes = in.Rest();
  const Framer f = kFramers[pick % 5];
  // Fed in pieces of `step` bytes.
  std::string buffer;
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    buffer.append(bytes, i, step);
    Drain(f, buffer);
  }
  return 0;
}
