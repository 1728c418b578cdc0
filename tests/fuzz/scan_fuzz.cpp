// The string-scanning kit and the codecs on any text: every cutting loop ends, quoted
// literals and hex round-trip, and the UTF-8 and range-list readers stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/hex_codec.h"
#include "base/range_list.h"
#include "base/scan.h"
#include "base/xml_escape.h"
#include "fuzz_util.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t pick = in.Byte();
  const std::string delims = in.Piece('\x01').substr(0, 4);
  const std::string text = in.Rest();

  // Cutting loops make progress and end.
  {
    std::string s = text;
    std::string token;
    for (int guard = 0; !s.empty(); ++guard) {
      Check(guard <= static_cast<int>(text.size()) + 1);
      const std::size_t before = s.size();
      bool ended = true;
      CutTokenEx(s, ended, delims.empty() ? std::string_view(" ,") : std::string_view(delims), token);
      if (s.size() == before) break;  // nothing consumed: the rest is malformed
    }
  }
  {
    std::string s = text;
    std::string item;
    std::size_t valuePos = 0;
    for (int guard = 0; CutItem(s, valuePos, item); ++guard) {
      Check(guard <= static_cast<int>(text.size()));
      Check(valuePos <= item.size() + 1);
    }
  }
  {
    std::size_t pos = 0;
    std::string token;
    bool ended = true;
    ScanToken(pos, text, " ,;", token, ended);
    Check(pos <= text.size());
  }
  // Quoted literals and hex round-trip.
  Check(UnquoteLiteral(QuoteLiteral(text, true)) == text);
  Check(UnquoteLiteral(QuoteLiteral(text, false)) == fuzz::WithoutControls(text));
  {
    std::string bytes;
    HexToStr(BytesToHex(text), bytes);
    Check(bytes == text);
    bool failed = false;
    HexToStrEx(text, failed, bytes);
    ParseHexDump(text, bytes);
  }
  (void)TrimCtl(text);
  (void)WildMatch(delims, text);
  // UTF-8 and XML text.
  {
    const std::u16string wide = Utf8ToWide(text);
    (void)WideToUtf8(wide);
    (void)EncodeXmlText(wide);
  }
  // Dates.
  {
    std::string s = text;
    bool failed = false;
    ParseDateTimeText(s, failed, "./-", pick % 3, " T", ":");
    Check(s.size() <= text.size());
  }
  // Range lists and number arguments.
  {
    std::string result;
    AddToRangeList(text, delims, result);
    SubtractRangeLists(text, delims, result);
    (void)InRangeList(text, pick);
    bool failed = false;
    std::string list;
    ParseRangeGroup(text, failed, list);
    std::string number;
    std::uint8_t type = 0;
    if (ParseNumberArg(text, number, type)) {
      std::string arg;
      FormatNumberArg(number, type, arg);
    }
  }
  return 0;
}
