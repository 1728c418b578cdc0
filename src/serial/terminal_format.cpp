#include "serial/terminal_format.h"

#include <cstdio>

#include "base/datetime.h"
#include "base/format.h"
#include "base/hex_codec.h"
#include "platform/os/codepage.h"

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
constexpr int kCounterModulus = 1000000;
}

// Collects 8-bit runs and line breaks, then converts them once through the code page.
class VZelTerminalFormatter::Builder {
 public:
  explicit Builder(unsigned CodePage) : codePage_(CodePage) {}

  void Text(std::string_view Bytes, TColor Color) {
    if (Bytes.empty()) return;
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
  clock_ = Clock ? std::move(Clock) : TClock([] { return Now(); });
}

int VZelTerminalFormatter::Counter(VZelTerminal_LineType Kind) const {
  return Kind >= 0 && Kind < VZelTerminal_KindCount ? counters_[static_cast<std::size_t>(Kind)] : 0;
}

void VZelTerminalFormatter::SetCounter(VZelTerminal_LineType Kind, int Value) {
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
    lineChars_ = header.size();
  }

  std::string bytes(Data);
  maskers_[k].Feed(bytes);
  const auto limit = static_cast<std::size_t>(MaxCharsPerLine > 0 ? MaxCharsPerLine : 1);
  for (const char c : bytes) {
    if (lineChars_ > limit) {
      b.Break();
      lineChars_ = 0;
    }
    const auto u = static_cast<unsigned char>(c);
    switch (type.Mode) {
      case vztlmText:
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
        b.Text(std::string_view(&c, 1), type.ColorA);
        lineChars_ += 1;
        break;
    }
  }
  lastKind_ = Kind;
  return b.Finish();
}
