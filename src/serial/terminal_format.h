// What the terminal window shows of the link's traffic, without the window: each piece
// of data is appended to the open line of its kind; a new kind starts a new line with
// an optional counter and time stamp and the kind's prefix; bytes are shown as text,
// escapes or hex in the kind's colours. The formatter turns each call into coloured
// runs for the view and the same characters (UTF-8, CR LF line ends) for the log file,
// so its tables are tested here and the window only paints.
//
// Colours are 0x00BBGGRR (0xFF0000 is blue). The clock (time stamps) and the code page
// (the 8-bit text of message kinds and of the operator's line) are injected.
//
// Traffic is shown with SIM codes and facility passwords masked (base/secret_mask.h),
// one masker per kind, so a command split over several pieces is masked as well.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_mask.h"
#include "base/text_wrap.h"  // TColor
#include "base/types.h"

// Kinds 0, 2, 4, 10, 12 are received data, 1, 3, 5, 11, 13 sent data; 6 to 9 are the
// program's own lines (6 port state, 7 messages and time-outs), 14 anything else.
using VZelTerminal_LineType = int;
constexpr int VZelTerminal_KindCount = 15;

enum VZelTerminal_LineMode : std::uint8_t { vztlmText = 0, vztlmHex = 1, vztlmMessage = 2 };

struct VZelTerminal_LineTypeInfo {
  const char* Prefix;
  std::uint8_t PrefixLength;
  VZelTerminal_LineMode Mode;
  TColor ColorA;  // header, prefix and data
  TColor ColorB;  // escapes of text kinds
};
extern const std::array<VZelTerminal_LineTypeInfo, VZelTerminal_KindCount> VZelTerminal_LineTypes;

enum VZelTerminal_ShowOption : std::uint8_t { vztsoShowLineCounts = 1, vztsoShowTimes = 2 };
using VZelTerminal_ShowOptions = std::uint8_t;  // a set of VZelTerminal_ShowOption bits

// One coloured run of the view, or a line break (one block break in the view; CR LF in
// the log).
struct VZelTerminalRun {
  std::u16string Text;
  TColor Color = 0;
  bool LineBreak = false;
};

// What one call adds: the runs for the view, the bytes for the log, and the size the
// view grows by (characters, a line break counting one).
struct VZelTerminalPiece {
  std::vector<VZelTerminalRun> Runs;
  std::string Log;
  std::size_t ViewChars = 0;
  bool Empty() const { return Runs.empty(); }
};

class VZelTerminalFormatter {
 public:
  using TClock = std::function<TDateTime()>;
  // No line open: distinct from every kind (kind 14 is a kind of its own).
  static constexpr int NoOpenLine = -1;

  // Clock: the local date and time of the time stamps (none: base's Now()); CodePage:
  // the code page of the 8-bit texts (os::CP_ACP by default).
  explicit VZelTerminalFormatter(TClock Clock = nullptr, unsigned CodePage = 0);

  VZelTerminal_ShowOptions ShowOptions = 0;
  int MaxCharsPerLine = 500;  // a longer view line is broken, the continuation without header

  unsigned GetCodePage() const { return codePage_; }
  void SetCodePage(unsigned CodePage) { codePage_ = CodePage; }
  void SetClock(TClock Clock);

  // Data of Kind: continues the open line of the same kind, otherwise ends the open
  // line and starts one (counter, time, prefix). Empty result for no data or a kind
  // outside 0..14.
  VZelTerminalPiece AddData(std::string_view Data, VZelTerminal_LineType Kind);
  // Ends the open line (a line break); empty when no line is open.
  VZelTerminalPiece EndLine();
  // The view was emptied: no line open, every counter 0.
  void Clear();

  int LastKind() const { return lastKind_; }
  // The number of lines of Kind so far (wraps from 999999 to 0); 0 outside 0..14.
  int Counter(VZelTerminal_LineType Kind) const;
  // Continue counting from Value (0..999999), as after that many lines.
  void SetCounter(VZelTerminal_LineType Kind, int Value);

  // The operator's line between its text (8-bit in the code page) and wide text.
  std::u16string ToWide(std::string_view Text) const;
  std::string FromWide(std::u16string_view Text) const;

 private:
  class Builder;

  TClock clock_;
  unsigned codePage_;
  int lastKind_ = NoOpenLine;
  std::size_t lineChars_ = 0;  // characters of the current view line
  std::array<int, VZelTerminal_KindCount> counters_{};
  std::array<TSecretMasker, VZelTerminal_KindCount> maskers_{};
};

// The lines the view holds, kept apart from the view and trimmed by the view's limits:
// a hidden view is neither laid out nor trimmed, and is filled from here when it is
// shown, with what it would have held had it been open throughout.
//
// Counted as the view counts its text: one line per block (the open line included, an
// empty last line after a break), the characters of every line plus one per break.
class VZelTerminalLines {
 public:
  struct Line {
    std::vector<VZelTerminalRun> Runs;  // no line breaks among them
    std::size_t Chars = 0;
  };

  VZelTerminalLines() { Clear(); }

  // Before NewChars more characters arrive: when there are more than MaxLines lines, or
  // the text plus the new text would exceed MaxChars, the oldest lines go: down to
  // MaxLines - MaxLines div 10, and more while the rest plus the new text still exceeds
  // MaxChars. Returns how many lines went; when that is all of them, the text is emptied
  // and one empty line remains.
  std::size_t MakeRoom(std::size_t NewChars, int MaxLines, int MaxChars);
  void Append(const VZelTerminalPiece& Piece);
  void Clear();

  const std::deque<Line>& Lines() const { return lines_; }
  std::size_t Count() const { return lines_.size(); }
  // The number of the first line kept, counting every line ever added from 0: a line
  // keeps its number while older lines go.
  std::uint64_t FirstNumber() const { return first_; }
  std::int64_t Chars() const { return chars_; }

 private:
  std::deque<Line> lines_;
  std::uint64_t first_ = 0;
  std::int64_t chars_ = 0;
};
