/*
 * Turns link traffic into coloured view runs plus a UTF-8 log text, and keeps the view's lines
 * within its limits. AddData is the main path. It masks each byte copy with the kind's masker,
 * opens a new line when the kind differs from lastKind_, and renders bytes as text, escapes or
 * hex. It feeds Builder, which gathers 8-bit runs and converts them through the code page only in
 * Finish. VZelTerminalLines then splits appended pieces into lines. MakeRoom is meant to be called
 * before Append, so the oldest lines give way to the incoming characters.
 */
#include "serial/terminal_format.h"

#include <cstdio>

#include "base/datetime.h"
#include "base/format.h"
#include "base/hex_codec.h"
#include "platform/os/codepage.h"

// Indexed by kind. PrefixLength is the byte count of Prefix, and AddData appends exactly that many
// bytes.
const std::array<VZelTerminal_LineTypeInfo, VZelTerminal_KindCount> VZelTerminal_LineTypes = {{
    {"+ ", 2, vztlmText, 0x000000, 0xFF0000},
    {" - ", 3, vztlmText, 0x000000, 0xFF0000},
    {"+ #", 3, vztlmHex, 0xFF0000, 0x000000},
    {" - #", 4, vztlmHex, 0xFF0000, 0x000000},
    {"+ ", 2, vztlmText, 0xFF0000, 0x000000},
    {" - ", 3, vztlmText, 0xFF0000, 0x000000},
    {"E ", 2, vztlmMessage, 0x800080, 0x800080},
    {"E ", 2, vztlmMessage, 0x0000FF, 0x0000FF},
    {"E ", 2, vztlmMessage, 0x008000, 0x008000},
    {"E ", 2, vztlmMessage, 0x800000, 0x800000},
    {"+ ", 2, vztlmText, 0x202850, 0x205080},
    {" - ", 3, vztlmText, 0x202850, 0x205080},
    {"+ #", 3, vztlmHex, 0x202850, 0x000000},
    {" - #", 4, vztlmHex, 0x202850, 0x000000},
    {"? ", 2, vztlmText, 0x0000FF, 0x0000FF},
}};

namespace {
// Counters wrap below one million, so "%4d" prints at most six digits.
constexpr int kCounterModulus = 1000000;
}

// Collects 8-bit runs and line breaks, then converts them once through the code page.
class VZelTerminalFormatter::Builder {
 public:
  explicit Builder(unsigned CodePage) : codePage_(CodePage) {}

  void Text(std::string_view Bytes, TColor Color) {
    if (Bytes.empty()) return;
    // Bytes join the last run when it has the same colour and is not a break, so "AB" then "C" in
    // one colour become the single run "ABC" for one conversion.
    if (runs_.empty() || runs_.back().lineBreak || runs_.back().color != Color) runs_.push_back({{}, Color, false});
    runs_.back().text.append(Bytes);
  }
  void Break() { runs_.push_back({{}, 0, true}); }

  VZelTerminalPiece Finish() {
    VZelTerminalPiece piece;
    for (const Run& r : runs_) {
      VZelTerminalRun out;
      out.Color = r.color;
      out.LineBreak = r.lineBreak;
      if (r.lineBreak) {
        piece.Log += "\r\n";
        piece.ViewChars += 1;
      } else {
        // ViewChars counts the UTF-16 units of the converted text, and each break counts 1,
        // matching the log's CR LF.
        out.Text = os::MultiByteToWide(codePage_, r.text);
        piece.Log += os::CodePageToUtf8(codePage_, r.text);
        piece.ViewChars += out.Text.size();
      }
      piece.Runs.push_back(std::move(out));
    }
    return piece;
  }

 private:
  struct Run {
    std::string text;
    TColor color;
    bool lineBreak;
  };
  unsigned codePage_;
  std::vector<Run> runs_;
};

VZelTerminalFormatter::VZelTerminalFormatter(TClock Clock, unsigned CodePage) : codePage_(CodePage) {
  SetClock(std::move(Clock));
}

void VZelTerminalFormatter::SetClock(TClock Clock) {
  // An empty clock is replaced by one that calls Now(), so clock_ is always callable.
  clock_ = Clock ? std::move(Clock) : TClock([] { return Now(); });
}

int VZelTerminalFormatter::Counter(VZelTerminal_LineType Kind) const {
  return Kind >= 0 && Kind < VZelTerminal_KindCount ? counters_[static_cast<std::size_t>(Kind)] : 0;
}

void VZelTerminalFormatter::SetCounter(VZelTerminal_LineType Kind, int Value) {
  // An out-of-range kind or value is ignored, so a counter always stays within 0..999999.
  if (Kind < 0 || Kind >= VZelTerminal_KindCount || Value < 0 || Value >= kCounterModulus) return;
  counters_[static_cast<std::size_t>(Kind)] = Value;
}

void VZelTerminalFormatter::Clear() {
  lastKind_ = NoOpenLine;
  lineChars_ = 0;
  counters_.fill(0);
}

std::u16string VZelTerminalFormatter::ToWide(std::string_view Text) const {
  return os::MultiByteToWide(codePage_, Text);
}

std::string VZelTerminalFormatter::FromWide(std::u16string_view Text) const {
  return os::WideToMultiByte(codePage_, Text);
}

VZelTerminalPiece VZelTerminalFormatter::EndLine() {
  // With a line open, the result is a single break: Log "\r\n", ViewChars 1.
  if (lastKind_ == NoOpenLine) return {};
  Builder b(codePage_);
  b.Break();
  lastKind_ = NoOpenLine;
  lineChars_ = 0;
  return b.Finish();
}

VZelTerminalPiece VZelTerminalFormatter::AddData(std::string_view Data, VZelTerminal_LineType Kind) {
  if (Data.empty() || Kind < 0 || Kind >= VZelTerminal_KindCount) return {};
  const auto k = static_cast<std::size_t>(Kind);
  const VZelTerminal_LineTypeInfo& type = VZelTerminal_LineTypes[k];
  Builder b(codePage_);

  // The counter is raised before it is printed, so the first line of a kind shows "   1". With
  // both options set, the header reads "   1 @ <time>: " followed by the prefix. The break comes
  // only when another line was open, so the very first line starts without one.
  if (Kind != lastKind_) {
    counters_[k] = (counters_[k] + 1) % kCounterModulus;
    std::string header;
    char count[16];
    std::snprintf(count, sizeof count, "%4d", counters_[k]);
    const bool counts = (ShowOptions & vztsoShowLineCounts) != 0;
    const bool times = (ShowOptions & vztsoShowTimes) != 0;
    if (counts) header += count;
    if (counts && times) header += " @ ";
    if (times) header += FormatDayTime(3, false, clock_());
    if (counts || times) header += ": ";
    header.append(type.Prefix, type.PrefixLength);
    if (lastKind_ != NoOpenLine) b.Break();
    b.Text(header, type.ColorA);
    // The header's bytes count towards the line length, but the header itself never triggers a
    // wrap.
    lineChars_ = header.size();
  }

  // Data is read-only, so the bytes are copied and the kind's masker is fed that copy before
  // anything is shown.
  std::string bytes(Data);
  maskers_[k].Feed(bytes);
  // A limit of 0 or less is treated as 1.
  const auto limit = static_cast<std::size_t>(MaxCharsPerLine > 0 ? MaxCharsPerLine : 1);
  for (const char c : bytes) {
    // The check runs before each byte, once the length has passed the limit. With a limit of 500,
    // a line at 500 still takes a five-character escape (505) before it breaks. The continuation
    // starts at 0 and gets no header.
    if (lineChars_ > limit) {
      b.Break();
      lineChars_ = 0;
    }
    const auto u = static_cast<unsigned char>(c);
    switch (type.Mode) {
      case vztlmText:
        // Only 0x20..0x7F pass as they are. Any other byte becomes '<', '#', its two hex digits
        // and '>' in ColorB, five characters.
        if (u >= 0x20 && u <= 0x7F) {
          b.Text(std::string_view(&c, 1), type.ColorA);
          lineChars_ += 1;
        } else {
          const char esc[5] = {'<', '#', HexChar(u >> 4), HexChar(u & 15), '>'};
          b.Text(std::string_view(esc, 5), type.ColorB);
          lineChars_ += 5;
        }
        break;
      case vztlmHex: {
        const char hex[3] = {' ', HexChar(u >> 4), HexChar(u & 15)};
        b.Text(std::string_view(hex, 3), type.ColorA);
        lineChars_ += 3;
        break;
      }
      case vztlmMessage:
        // Message bytes pass unchanged and are converted in Finish, so they may contain CR or LF
        // that Append later splits.
        b.Text(std::string_view(&c, 1), type.ColorA);
        lineChars_ += 1;
        break;
    }
  }
  lastKind_ = Kind;
  return b.Finish();
}

// ---------------------------------------------------------------- the lines kept

void VZelTerminalLines::Clear() {
  // first_ moves past every dropped line, so numbering continues. One empty line stays as the open
  // line.
  first_ += lines_.size();
  lines_.assign(1, Line{});
  chars_ = 0;
}

std::size_t VZelTerminalLines::MakeRoom(std::size_t NewChars, int MaxLines, int MaxChars) {
  const auto count = static_cast<std::int64_t>(lines_.size());
  const auto incoming = static_cast<std::int64_t>(NewChars);
  // With exactly MaxLines lines and room for the new characters, nothing goes.
  if (count <= MaxLines && chars_ + incoming <= MaxChars) return 0;

  // Example: MaxLines 10 with 11 lines of 4 characters (chars_ 44 + 10 breaks = 54). keep is 9, so
  // 2 lines go and position is 10. With MaxChars 100 the loop stops, leaving 44 characters, which
  // is 9 lines of 4 plus 8 breaks.
  const std::int64_t keep = MaxLines - MaxLines / 10;
  std::int64_t remove = count > keep ? count - keep : 0;
  std::int64_t position = 0;  // where the first line kept starts
  // Each removed line also takes its following break, hence the +1.
  for (std::int64_t i = 0; i < remove; ++i) position += static_cast<std::int64_t>(lines_[i].Chars) + 1;
  while (remove < count && chars_ - position + incoming > MaxChars)
    position += static_cast<std::int64_t>(lines_[remove++].Chars) + 1;

  // When every line would go, Clear resets the text to one empty line instead of erasing
  // everything.
  if (remove >= count) {
    Clear();
    return static_cast<std::size_t>(count);
  }
  lines_.erase(lines_.begin(), lines_.begin() + remove);
  first_ += static_cast<std::uint64_t>(remove);
  chars_ -= position;
  return static_cast<std::size_t>(remove);
}

namespace {

// What the view takes for the end of a line inside a text: CR, LF, CR LF together, the
// paragraph separator and the frame marks. Message kinds show their bytes as they are,
// so a text of theirs may hold them.
std::size_t LineEndAt(const std::u16string& Text, std::size_t From, std::size_t& Length) {
  for (std::size_t i = From; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    // For CR followed by LF, Length is 2 so both are skipped together. Every other end mark has
    // length 1.
    if (c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
      Length = c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n' ? 2 : 1;
      return i;
    }
  }
  return std::u16string::npos;
}

}  // namespace

void VZelTerminalLines::Append(const VZelTerminalPiece& Piece) {
  // Empty text adds no run. Text in the colour of the line's last run is appended to that run.
  auto add = [this](std::u16string&& Text, TColor Color) {
    if (Text.empty()) return;
    Line& line = lines_.back();
    line.Chars += Text.size();
    chars_ += static_cast<std::int64_t>(Text.size());
    if (!line.Runs.empty() && line.Runs.back().Color == Color) line.Runs.back().Text += Text;
    else line.Runs.push_back({std::move(Text), Color, false});
  };
  // A break starts an empty line and counts one character, as the view counts it.
  auto lineBreak = [this] {
    lines_.emplace_back();
    chars_ += 1;
  };
  for (const VZelTerminalRun& run : Piece.Runs) {
    if (run.LineBreak) {
      lineBreak();
      continue;
    }
    std::size_t from = 0, length = 0, end = 0;
    // Example: "ab\r\ncd" adds "ab", breaks, then adds "cd", raising chars_ by 5.
    while ((end = LineEndAt(run.Text, from, length)) != std::u16string::npos) {
      add(run.Text.substr(from, end - from), run.Color);
      lineBreak();
      from = end + length;
    }
    add(run.Text.substr(from), run.Color);
  }
}
