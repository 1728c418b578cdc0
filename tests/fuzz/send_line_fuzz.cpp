// One line of the send file: the parser takes any bytes, the values it writes back read
// again as themselves, and a line written back as a pass writes it (in the encoding it
// came in) keeps the producer's own tokens as they were.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/file_line.h"
#include "fuzz_util.h"
#include "base/hex_codec.h"
#include "platform/os/codepage.h"

namespace {

constexpr unsigned kCodePage = 1250;

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  TFileLine parsed;
  ParseFileLine(line, parsed);
  (void)EscapeLineBreaks(line);
  // A value written as the files write it reads back unchanged, but for the control
  // characters other than CR and LF, which the files leave out.
  if (UnquoteLiteral(QuoteValue(line)) != fuzz::WithoutControls(line)) std::abort();

  // The line as a pass reads it (a line end splits it first) and writes it back.
  if (line.find_first_of("\r\n") != std::string::npos) return 0;
  const bool inCodePage = !IsAscii(line) && !os::IsValidUtf8(line);
  const std::string asUtf8 = inCodePage ? os::CodePageToUtf8(kCodePage, line) : line;
  TFileLine f;
  ParseFileLine(asUtf8, f, kCodePage);
  std::string out = "STATE=" + QuoteValue(f.State) + " PHONE=" + QuoteValue(f.Phone) + " TEXT=" + QuoteLiteral(f.Text) +
                    " MR=" + QuoteValue(f.MR) + f.Kept;
  if (inCodePage) {
    std::string asWritten = os::Utf8ToCodePage(kCodePage, out);
    if (!os::IsValidUtf8(asWritten)) out = std::move(asWritten);  // else it stays UTF-8
  }
  // One encoding: what was UTF-8 stays UTF-8 (and a code page line stays in it unless
  // it would then read as UTF-8); the producer's tokens and the values read the same again.
  if (!inCodePage && !os::IsValidUtf8(out)) std::abort();
  TFileLine again;
  ParseFileLine(os::IsValidUtf8(out) ? out : os::CodePageToUtf8(kCodePage, out), again, kCodePage);
  // (Control characters that end up at the end of the line are trimmed as every
  // reader of these files trims them.)
  if (again.Kept != fuzz::TrimEnd(f.Kept)) std::abort();
  if (again.Text != fuzz::WithoutControls(f.Text) || again.Phone != fuzz::WithoutControls(f.Phone)) std::abort();
  return 0;
}
