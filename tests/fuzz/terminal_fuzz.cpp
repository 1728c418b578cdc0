// The terminal's formatting of modem traffic, fed in any pieces: the log text is the
// same as when the whole arrived at once (a code split between pieces is masked all
// the same), and every line stays within the length limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "serial/terminal_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int kind = in.Byte() % VZelTerminal_KindCount;
  const std::uint8_t step = static_cast<std::uint8_t>(1 + in.Byte() % 16);
  const std::string bytes = in.Rest();
  auto clock = [] { return 46000.5; };

  VZelTerminalFormatter whole(clock, 1250);
  whole.MaxCharsPerLine = 40;
  const std::string once = whole.AddData(bytes, kind).Log;

  VZelTerminalFormatter pieces(clock, 1250);
  pieces.MaxCharsPerLine = 40;
  std::string log;
  for (std::size_t i = 0; i < bytes.size(); i += step) log += pieces.AddData(bytes.substr(i, step), kind).Log;
  if (log != once) std::abort();
  if (MaskSecretCodes(bytes).size() != bytes.size()) std::abort();

  // A view line: at most the limit plus one unit (an escape is 5 characters, a
  // message byte 3 bytes of UTF-8).
  std::size_t start = 0;
  while (start <= log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    if (end - start > 40 * 3 + 5) std::abort();
    start = end + 2;
  }
  return 0;
}
