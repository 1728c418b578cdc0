// One line of the send file: the parser takes any bytes, and the values it writes back
// read again as themselves.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/file_line.h"
#include "base/hex_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  TFileLine parsed;
  ParseFileLine(line, parsed);
  (void)EscapeLineBreaks(line);
  // A value written as the files write it reads back unchanged, but for the control
  // characters other than CR and LF, which the files leave out.
  std::string kept;
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') kept += c;
  if (UnquoteLiteral(QuoteValue(line)) != kept) std::abort();
  return 0;
}
