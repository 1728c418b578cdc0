// The string-scanning kit. Token scanning is on the hot path of the send-file pass and of
// every modem answer, so the scanners look characters up in a 256-bit set built once per
// call and copy quoted runs with memchr.
#include "base/scan.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "base/datetime.h"
#include "base/hex_codec.h"

namespace {

inline unsigned char U(char C) { return static_cast<unsigned char>(C); }
inline bool IsDigit(char C) { return C >= '0' && C <= '9'; }
inline char UpAscii(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }

// Membership of the 256 byte values in a character set.
class CharSet {
 public:
  explicit CharSet(std::string_view Set) {
    for (char C : Set) Bits[U(C) >> 6] |= std::uint64_t{1} << (U(C) & 63);
  }
  bool Has(char C) const { return (Bits[U(C) >> 6] >> (U(C) & 63)) & 1; }

 private:
  std::uint64_t Bits[4] = {0, 0, 0, 0};
};

const CharSet& ItemDelims() {
  static const CharSet Set(" ,");
  return Set;
}

// How a quoted literal (a run of "..." parts and #n codes) ended.
enum class LitEnd {
  Delimiter,  // at a delimiter (Pos stands on it)
  End,        // at the end of the text
  Stray,      // at a character that cannot continue it (Pos stands on it)
  Malformed,  // unclosed quote, '#' without digits at the end, or a code above 255
};

// Scans the literal that begins at S[Pos] ('"' or '#'), appending its decoded text to Out
// when Out is given. Shared by the token scanner and the item cutter so that both accept
// exactly the same literals.
LitEnd ScanLiteral(std::string_view S, std::size_t& Pos, const CharSet& Delims, std::string* Out) {
  std::size_t P = Pos;
  const std::size_t N = S.size();
  LitEnd Result;
  for (;;) {
    if (S[P] == '"') {
      // One quoted part; a doubled quote stands for a quote and keeps the part open.
      ++P;
      for (;;) {
        const void* Q = P < N ? std::memchr(S.data() + P, '"', N - P) : nullptr;
        if (!Q) {
          Pos = N;
          return LitEnd::Malformed;
        }
        std::size_t QP = static_cast<std::size_t>(static_cast<const char*>(Q) - S.data());
        if (Out) Out->append(S.data() + P, QP - P);
        P = QP + 1;
        if (P < N && S[P] == '"') {
          if (Out) Out->push_back('"');
          ++P;
          continue;
        }
        break;
      }
    } else {  // '#'
      std::size_t Hash = P++;
      unsigned Code = 0;
      std::size_t Digits = 0;
      while (P < N && IsDigit(S[P])) {
        Code = Code * 10 + static_cast<unsigned>(S[P] - '0');
        ++P;
        ++Digits;
        if (Code > 255) {
          Pos = N;
          return LitEnd::Malformed;
        }
      }
      if (Digits == 0) {
        if (P >= N) {
          Pos = N;
          return LitEnd::Malformed;
        }
        P = Hash;  // the token ends before a '#' that starts no code
        Result = LitEnd::Stray;
        break;
      }
      if (Out) Out->push_back(static_cast<char>(Code));
    }
    if (P >= N) {
      Result = LitEnd::End;
      break;
    }
    if (Delims.Has(S[P])) {
      Result = LitEnd::Delimiter;
      break;
    }
    if (S[P] != '"' && S[P] != '#') {
      Result = LitEnd::Stray;
      break;
    }
  }
  Pos = P;
  return Result;
}

// The item cutter's states after the name: where the item ends, or npos on failure.
std::size_t ItemEnd(std::string_view S, std::size_t P) {
  const std::size_t N = S.size();
  const CharSet& D = ItemDelims();
  if (P >= N || D.Has(S[P])) return P;  // empty value
  if (S[P] == '"' || S[P] == '#') {
    LitEnd E = ScanLiteral(S, P, D, nullptr);
    return E == LitEnd::Delimiter || E == LitEnd::End ? P : std::string_view::npos;
  }
  if (S[P] == '(') {
    std::size_t Close = S.find(')', P + 1);
    if (Close == std::string_view::npos) return Close;
    P = Close + 1;
    return P >= N || D.Has(S[P]) ? P : std::string_view::npos;
  }
  while (P < N && !D.Has(S[P])) ++P;
  return P;
}

inline bool IsNameChar(char C) {
  unsigned char B = U(C);
  return (B >= '(' && B <= '*') || (B >= '0' && B <= '<') || B >= '>';
}

// A number with blanks and tabs around it; false when no digit stands there.
bool DateNumber(std::size_t& Pos, std::string_view S, int& Value) {
  std::size_t P = Pos;
  SkipChars(P, S, " \t");
  if (P >= S.size() || !IsDigit(S[P])) return false;
  Value = IntAt(P, S, 0, true);
  SkipChars(P, S, " \t");
  Pos = P;
  return true;
}

bool SepAt(std::size_t& Pos, std::string_view S, std::string_view Seps) {
  if (Pos < S.size() && CharInSet(S[Pos], Seps)) {
    ++Pos;
    return true;
  }
  return false;
}

bool IsSectionHeader(const std::string& Trimmed) {
  return Trimmed.size() >= 2 && Trimmed.front() == '[' && Trimmed.back() == ']';
}

std::string_view KeyOf(std::string_view Trimmed) { return Trimmed.substr(0, Trimmed.find('=')); }

}  // namespace

// ---- small helpers ----

int IfThenInt(bool B, int A, int C) { return B ? A : C; }
std::string IfThenStr(bool B, const std::string& A, const std::string& C) { return B ? A : C; }
bool CharInSet(char C, std::string_view Set) { return Set.find(C) != std::string_view::npos; }
bool CharInStr(char C, std::string_view Set) { return CharInSet(C, Set); }

std::size_t LastCharPos(char C, std::string_view S) {
  std::size_t P = S.rfind(C);
  return P == std::string_view::npos ? 0 : P + 1;
}

void SkipChars(std::size_t& Pos, std::string_view S, std::string_view Set) {
  while (Pos < S.size() && CharInSet(S[Pos], Set)) ++Pos;
}

bool StartsWith(std::string_view S, std::string_view Prefix) { return S.substr(0, Prefix.size()) == Prefix; }

// ---- integers ----

int IntAt(std::size_t& Pos, std::string_view S, int Default, bool Advance) {
  std::size_t P = Pos;
  bool Negative = P < S.size() && S[P] == '-';
  if (Negative) ++P;
  int Value = 0;
  bool Any = false;
  while (P < S.size() && IsDigit(S[P])) {
    Value = Value * 10 + (S[P] - '0');  // at most 10000009: no overflow
    Any = true;
    if (Value > 1000000) break;  // the digit counts but stays in the text
    ++P;
  }
  if (!Any) return Default;
  if (Advance) Pos = P;
  return Negative ? -Value : Value;
}

int CutInteger(std::string& S, int Default, bool Cut) {
  std::size_t P = 0;
  int Value = IntAt(P, S, Default, true);
  if (Cut) S.erase(0, P);
  return Value;
}

int CutInt(std::string& S, int Default) { return CutInteger(S, Default, true); }

int CutNumber(std::string& S, int Base, int Default) {
  std::size_t P = 0;
  bool Negative = P < S.size() && S[P] == '-';
  if (Negative) ++P;
  if (Base == 0) {
    Base = 10;
    if (P < S.size() && (S[P] == '$' || S[P] == 'x' || S[P] == 'X')) {
      Base = 16;
      ++P;
    } else if (P + 1 < S.size() && S[P] == '0' && (S[P + 1] == 'x' || S[P + 1] == 'X')) {
      Base = 16;
      P += 2;
    }
  }
  if (Base != 10 && Base != 16) return Default;
  int Value = 0;
  bool Any = false;
  while (P < S.size()) {
    int D = Base == 16 ? HexValue(S[P], -1) : (IsDigit(S[P]) ? S[P] - '0' : -1);
    if (D < 0) break;
    Value = Value * Base + D;  // at most 16000015: no overflow
    Any = true;
    if (Value > 1000000) break;
    ++P;
  }
  if (!Any) return Default;
  S.erase(0, P);
  return Negative ? -Value : Value;
}

// ---- tokens ----

void ScanToken(std::size_t& Pos, std::string_view S, std::string_view Delims, std::string& Token,
               bool& Ended) {
  Token.clear();
  const std::size_t N = S.size();
  if (Pos >= N) {
    Ended = false;
    return;
  }
  const CharSet D(Delims);
  std::size_t P = Pos;
  char First = S[P];
  if (First == '"' || First == '#') {
    switch (ScanLiteral(S, P, D, &Token)) {
      case LitEnd::Delimiter:
        ++P;  // the delimiter after a literal always goes with it
        break;
      case LitEnd::End:
        Ended = false;
        break;
      case LitEnd::Stray:
        Ended = false;
        if (P > Pos) break;
        // A '#' that starts no code at the very start: nothing could be read, and a token
        // that consumes nothing would stall every loop over the text.
        P = N;
        [[fallthrough]];
      case LitEnd::Malformed:
        Token.clear();
        Ended = false;
        break;
    }
    Pos = P;
    return;
  }
  if (First == '(') {
    std::size_t Close = S.find(')', P + 1);
    if (Close == std::string_view::npos) {
      Token.assign(S.substr(P + 1));
      Pos = N;
      Ended = false;
      return;
    }
    Token.assign(S.substr(P + 1, Close - P - 1));
    P = Close + 1;
    bool DelimFollows = P < N && D.Has(S[P]);
    if (DelimFollows) ++P;
    if (Ended) Ended = DelimFollows;
    Pos = P;
    return;
  }
  std::size_t E = P;
  while (E < N && !D.Has(S[E])) ++E;
  Token.assign(S.substr(P, E - P));
  if (E >= N) {
    Pos = N;
    Ended = false;
    return;
  }
  Pos = Ended ? E + 1 : E;
}

void TokenAt(std::size_t& Pos, std::string_view S, std::string& Token) { TokenAtDelims(Pos, S, TokenDelims, Token); }

void TokenAtDelims(std::size_t& Pos, std::string_view S, std::string_view Delims, std::string& Token) {
  bool Ended = true;
  ScanToken(Pos, S, Delims, Token, Ended);
}

void CutTokenEx(std::string& S, bool& Ended, std::string_view Delims, std::string& Token) {
  std::size_t P = 0;
  ScanToken(P, S, Delims, Token, Ended);
  S.erase(0, P);
}

void CutToken(std::string& S, std::string& Token) {
  bool Ended = true;
  CutTokenEx(S, Ended, TokenDelims, Token);
}

void CutTokenDelims(std::string& S, bool& Ended, std::string_view Delims, std::string& Token) {
  CutTokenEx(S, Ended, Delims, Token);
}

void CutTokenOpt(std::string& S, bool Ended, std::string_view Delims, std::string& Token) {
  CutTokenEx(S, Ended, Delims, Token);
}

void CutTokenDelimsOpt(std::string& S, bool Ended, std::string_view Delims, std::string& Token) {
  CutTokenEx(S, Ended, Delims, Token);
}

bool CutItem(std::string& S, std::size_t& ValuePos, std::string& Item) {
  Item.clear();
  ValuePos = 0;
  const std::size_t N = S.size();
  const CharSet& D = ItemDelims();
  std::size_t Start = 0;
  while (Start < N && D.Has(S[Start])) ++Start;
  if (Start >= N || !IsNameChar(S[Start])) return false;
  std::size_t P = Start + 1;
  while (P < N && IsNameChar(S[P])) ++P;
  std::size_t End = P;
  if (P < N && S[P] == '=') {
    End = ItemEnd(S, P + 1);
    if (End == std::string_view::npos) return false;
    ValuePos = P + 1 - Start + 1;
  } else if (P < N && !D.Has(S[P])) {
    return false;
  }
  Item.assign(S, Start, End - Start);
  S.erase(0, End);
  return true;
}

void CutWord(std::string& S, std::string_view Delims, bool Cut, std::string& Word) {
  const CharSet D(Delims);
  std::size_t B = 0;
  while (B < S.size() && D.Has(S[B])) ++B;
  std::size_t E = B;
  while (E < S.size() && !D.Has(S[E])) ++E;
  Word.assign(S, B, E - B);
  if (Cut) S.erase(0, E < S.size() ? E + 1 : E);
}

// ---- trimming ----

void CutSpaces(std::string& S, std::string_view Set) {
  std::size_t P = 0;
  SkipChars(P, S, Set);
  S.erase(0, P);
}

void CutWhite(std::string& S) { CutSpaces(S, " \t"); }

// ---- prefix and suffix ----

void EnclosedAt(std::size_t& Pos, std::string_view S, std::string_view Prefix, std::string& Inner,
                bool& Failed, std::string_view Suffix) {
  Failed = true;
  Inner.clear();
  if (Pos > S.size() || S.size() - Pos < Prefix.size() + Suffix.size()) return;
  if (S.substr(Pos, Prefix.size()) != Prefix || S.substr(S.size() - Suffix.size()) != Suffix) return;
  Pos += Prefix.size();
  Inner.assign(S.substr(Pos, S.size() - Suffix.size() - Pos));
  Failed = false;
}

bool PrefixAt(std::size_t& Pos, std::string_view S, std::string_view Prefix, bool Advance) {
  if (Pos > S.size() || S.substr(Pos, Prefix.size()) != Prefix) return false;
  if (Advance) Pos += Prefix.size();
  return true;
}

bool CutPrefix(std::string& S, std::string_view Prefix) { return CutPrefixOpt(S, Prefix, true); }
bool CutPrefixP(std::string& S, std::string_view Prefix) { return CutPrefixOpt(S, Prefix, true); }

bool CutPrefixOpt(std::string& S, std::string_view Prefix, bool Cut) {
  if (!StartsWith(S, Prefix)) return false;
  if (Cut) S.erase(0, Prefix.size());
  return true;
}

void ExtractEnclosedAt(std::size_t Pos, std::string_view S, std::string_view Prefix, std::string_view Suffix,
                       std::string& Inner) {
  bool Failed;
  EnclosedAt(Pos, S, Prefix, Inner, Failed, Suffix);
}

void ExtractEnclosedAtStr(std::size_t Pos, std::string_view S, std::string_view Prefix,
                          std::string_view Suffix, std::string& Inner) {
  ExtractEnclosedAt(Pos, S, Prefix, Suffix, Inner);
}

void Unwrap(std::string_view S, std::string_view Prefix, std::string_view Suffix, bool& Failed,
            std::string& Inner) {
  std::size_t Pos = 0;
  EnclosedAt(Pos, S, Prefix, Inner, Failed, Suffix);
}

void UnwrapCIEx(std::string_view S, std::string_view Prefix, std::string_view Suffix, bool& Failed,
                std::string& Inner) {
  Failed = true;
  Inner.clear();
  if (S.size() < Prefix.size() + Suffix.size()) return;
  for (std::size_t I = 0; I < Prefix.size(); ++I)
    if (UpAscii(S[I]) != Prefix[I]) return;
  const std::size_t Tail = S.size() - Suffix.size();
  for (std::size_t I = 0; I < Suffix.size(); ++I)
    if (UpAscii(S[Tail + I]) != Suffix[I]) return;
  Inner.assign(S.substr(Prefix.size(), Tail - Prefix.size()));
  Failed = false;
}

void UnwrapCI(std::string_view S, std::string_view Prefix, std::string_view Suffix, std::string& Inner) {
  bool Failed;
  UnwrapCIEx(S, Prefix, Suffix, Failed, Inner);
}

// ---- wildcards ----

namespace {

// Matches Mask against S from Pos. With Whole, all of S must be used; otherwise the match
// may stop early (a trailing '*' still takes the rest). Backtracks only to the last '*',
// which is enough for '*' / '?' masks and keeps every mask O(|Mask| * |S|).
// Returns the position in S after the match, or npos; Diff gets the sign of the first
// difference met.
std::size_t MatchWild(std::string_view Mask, std::string_view S, std::size_t Pos, bool Whole, int& Diff) {
  constexpr std::size_t NoStar = std::string_view::npos;
  std::size_t M = 0, P = Pos, StarM = NoStar, StarP = 0;
  Diff = 0;
  for (;;) {
    if (M < Mask.size() && Mask[M] == '*') {
      while (M < Mask.size() && Mask[M] == '*') ++M;
      if (M == Mask.size()) return S.size();
      StarM = M;
      StarP = P;
      continue;
    }
    if (M == Mask.size() && (!Whole || P == S.size())) return P;
    if (M < Mask.size() && P < S.size() && (Mask[M] == '?' || Mask[M] == S[P])) {
      ++M;
      ++P;
      continue;
    }
    if (Diff == 0) {
      if (M == Mask.size()) Diff = 1;  // S goes on after the mask
      else if (P >= S.size()) Diff = -1;
      else Diff = U(S[P]) < U(Mask[M]) ? -1 : 1;
    }
    if (StarM == NoStar || StarP >= S.size()) return std::string_view::npos;
    M = StarM;
    P = ++StarP;
  }
}

}  // namespace

bool WildMatch(std::string_view Mask, std::string_view S) {
  int Diff;
  return MatchWild(Mask, S, 0, true, Diff) != std::string_view::npos;
}

int WildMatchSetAt(std::size_t& Pos, std::string_view S, std::string_view& Mask, std::string_view Stops) {
  std::size_t End = 0;
  while (End < Mask.size() && Mask[End] != '\0' && !CharInSet(Mask[End], Stops)) ++End;
  int Diff;
  std::size_t P = MatchWild(Mask.substr(0, End), S, Pos > S.size() ? S.size() : Pos, false, Diff);
  if (P == std::string_view::npos) return Diff != 0 ? Diff : -1;
  Pos = P;
  Mask.remove_prefix(End);
  return 0;
}

int WildMatchSet(std::string& S, std::string_view Mask) {
  std::size_t Pos = 0;
  int R = WildMatchSetAt(Pos, S, Mask, {});
  if (R == 0) S.erase(0, Pos);
  return R;
}

// ---- dates ----

TDateTime ParseDateTimeText(std::string& S, bool& Failed, std::string_view DateSeps, unsigned char Order,
                            std::string_view DateTimeSeps, std::string_view TimeSeps) {
  Failed = true;
  const TDateTime Today = Date();
  std::size_t P = 0;
  int Num[3];
  int Count = 0;
  if (!DateNumber(P, S, Num[0])) return 0;
  Count = 1;
  while (Count < 3) {
    std::size_t Q = P;
    if (!SepAt(Q, S, DateSeps) || !DateNumber(Q, S, Num[Count])) break;
    P = Q;
    ++Count;
  }
  if (Count == 1) {
    // A time without a date is today at that time; a time that does not read is no
    // date-time at all.
    std::size_t Q = P;
    if (SepAt(Q, S, TimeSeps)) {
      int Mi, Se;
      TDateTime TimeOfDay;
      if (!DateNumber(Q, S, Mi) || !SepAt(Q, S, TimeSeps) || !DateNumber(Q, S, Se) ||
          !TryEncodeTime(Num[0], Mi, Se, 0, TimeOfDay))
        return 0;
      S.erase(0, Q);
      Failed = false;
      return Today + TimeOfDay;
    }
    // A lone number counts hours from today's midnight.
    if (Num[0] < 1) return 0;
    S.erase(0, P);
    Failed = false;
    return Today + Num[0] / 24 + (Num[0] % 24) / 24.0;
  }
  int Year, Month, Day, TodayMonth, TodayDay;
  DecodeDate(Today, Year, TodayMonth, TodayDay);
  if (Count == 3) {
    switch (Order) {
      case 0: Month = Num[0]; Day = Num[1]; Year = Num[2]; break;
      case 1: Day = Num[0]; Month = Num[1]; Year = Num[2]; break;
      default: Year = Num[0]; Month = Num[1]; Day = Num[2]; break;
    }
  } else if (Order == 1) {  // two numbers: the year is missing
    Day = Num[0];
    Month = Num[1];
  } else {
    Month = Num[0];
    Day = Num[1];
  }
  if (Year < 100) Year += Year <= 90 ? 2000 : 1900;
  TDateTime Result;
  if (!TryEncodeDate(Year, Month, Day, Result)) return 0;
  std::size_t Q = P;
  SepAt(Q, S, DateTimeSeps);
  int H, Mi, Se;
  if (!DateNumber(Q, S, H)) {
    // A date with nothing after it is a date at midnight; anything else is not a date-time.
    SkipChars(Q, S, " \t");
    if (Q < S.size()) return Result;
    S.erase(0, Q);
    Failed = false;
    return Result;
  }
  TDateTime TimeOfDay;
  if (!SepAt(Q, S, TimeSeps) || !DateNumber(Q, S, Mi) || !SepAt(Q, S, TimeSeps) || !DateNumber(Q, S, Se) ||
      !TryEncodeTime(H, Mi, Se, 0, TimeOfDay))
    return Result;
  S.erase(0, Q);
  Failed = false;
  return Result + TimeOfDay;
}

// ---- INI sections ----

bool MergeIniSections(TStringList& Target, const TStringList& Source, const TStringList* Masks, bool Replace,
                      bool MasksExclude) {
  bool Changed = false;
  bool Open = false;
  int SecBegin = 0;  // first line after the section's header in Target
  int Insert = 0;    // where the section's next new line goes
  auto SectionEnd = [&]() {
    int E = SecBegin;
    while (E < Target.Count() && !IsSectionHeader(TrimCtl(Target[E]))) ++E;
    return E;
  };
  for (int L = 0; L < Source.Count(); ++L) {
    const std::string& Line = Source[L];
    const std::string Trimmed = TrimCtl(Line);
    if (IsSectionHeader(Trimmed)) {
      const std::string_view Name = std::string_view(Trimmed).substr(1, Trimmed.size() - 2);
      Open = true;
      if (Masks) {
        bool Any = false;
        for (int M = 0; M < Masks->Count() && !Any; ++M) Any = WildMatch((*Masks)[M], Name);
        Open = Any != MasksExclude;
      }
      if (!Open) continue;
      int H = 0;
      while (H < Target.Count() && TrimCtl(Target[H]) != Trimmed) ++H;
      if (H == Target.Count()) {
        if (Target.Count() > 0 && !TrimCtl(Target[Target.Count() - 1]).empty()) Target.Add(std::string());
        H = Target.Add(Trimmed);
        Changed = true;
      }
      SecBegin = H + 1;
      Insert = SectionEnd();
      while (Insert > SecBegin && TrimCtl(Target[Insert - 1]).empty()) --Insert;
      continue;
    }
    if (!Open || Trimmed.empty()) continue;
    const std::string_view Key = KeyOf(Trimmed);
    const int End = SectionEnd();
    int Found = End;
    for (int I = SecBegin; I < End && Found == End; ++I) {
      const std::string T = TrimCtl(Target[I]);
      if (!T.empty() && KeyOf(T) == Key) Found = I;
    }
    if (Found == End) {
      Target.Insert(Insert++, Line);
      Changed = true;
    } else if (Replace && Target[Found] != Line) {
      Target.SetString(Found, Line);
      Changed = true;
    }
  }
  return Changed;
}

// ---- growable character buffer ----

void StrBufReserve(std::string& Buffer, std::size_t Needed) {
  if (Buffer.size() >= Needed) return;
  const std::size_t Grown = Buffer.size() + Buffer.size() / 10 + 9;
  Buffer.resize(Needed > Grown ? Needed : Grown);
}

void StrBufAppend(std::size_t& Used, std::string& Buffer, char Ch) {
  if (Used >= Buffer.max_size()) throw std::length_error("StrBufAppend: buffer full");
  ++Used;
  StrBufReserve(Buffer, Used);
  Buffer[Used - 1] = Ch;
}

std::string KeptLines(std::string_view Text, const std::function<bool(const std::string& Line)>& Keep) {
  std::string kept;
  for (std::size_t start = 0, end; (end = Text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    std::string line(Text.substr(start, end + 1 - start));
    if (Keep(line)) kept += line;
  }
  return kept;
}
