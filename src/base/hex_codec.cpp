// Hex text and quoted literals. The literal codecs run their state machine twice, once
// counting and once writing into a string sized exactly, so a long message text costs
// one allocation.
#include "base/hex_codec.h"

#include <cstdint>

namespace {

inline unsigned char U(char C) { return static_cast<unsigned char>(C); }

// Output of a two-pass codec: counts when Out is null, else writes at Out[Len].
struct Sink {
  // Null during the counting pass. In the writing pass it points at a string already sized by the
  // count, and Len reaches the same value as before.
  char* Out = nullptr;
  std::size_t Len = 0;
  void Put(char C) {
    if (Out) Out[Len] = C;
    ++Len;
  }
  void PutDecimal(unsigned V) {  // no leading zeros: V is 0..255
    if (V >= 100) Put(static_cast<char>('0' + V / 100));
    if (V >= 10) Put(static_cast<char>('0' + V / 10 % 10));
    Put(static_cast<char>('0' + V % 10));
  }
};

// Run is called twice on the same captured input: the first pass only counts, the string is
// allocated once at that length, and the second pass fills it in place.
template <class Pass>
std::string TwoPass(Pass Run) {
  Sink Count;
  Run(Count);
  std::string Result(Count.Len, '\0');
  Sink Write{Result.data(), 0};
  Run(Write);
  return Result;
}

void QuoteInto(Sink& Out, std::string_view Text, bool WithControls) {
  bool Inside = false;
  for (char C : Text) {
    unsigned char B = U(C);
    // CR and LF leave the quotes as #13 and #10 in either mode, and an open quote is closed first.
    // For example, a, CR, LF, b gives "a"#13#10"b".
    if (B == 13 || B == 10 || (B < 32 && WithControls)) {
      if (Inside) {
        Out.Put('"');
        Inside = false;
      }
      Out.Put('#');
      Out.PutDecimal(B);
    } else if (B < 32) {
      // Left out: only CR and LF survive the short form.
    } else {
      if (!Inside) {
        Out.Put('"');
        Inside = true;
      }
      Out.Put(C);
      // A quote in the text is doubled, which UnquoteLiteral turns back into one quote.
      if (C == '"') Out.Put('"');
    }
  }
  if (Inside) Out.Put('"');
}

void UnquoteInto(Sink& Out, std::string_view Lit) {
  // Start is also where a finished #code returns to. A bare character at Start opens an implicit
  // quoted run, which is how text without quotes passes through.
  enum { Start, InQuotes, AfterQuote, AfterHash, OneDigit, TwoDigits, Stopped } St = Start;
  unsigned Code = 0;
  for (std::size_t I = 0; I < Lit.size() && St != Stopped; ++I) {
    char C = Lit[I];
    bool Digit = C >= '0' && C <= '9';
    switch (St) {
      case Start:
        if (C == '"') St = InQuotes;
        else if (C == '#') St = AfterHash;
        else { Out.Put(C); St = InQuotes; }
        break;
      case InQuotes:
        if (C == '"') St = AfterQuote;
        else Out.Put(C);
        break;
      case AfterQuote:
        // A doubled quote is a literal quote. Any other character after a closing quote, such as a
        // blank, ends decoding with what was gathered so far.
        if (C == '"') { Out.Put('"'); St = InQuotes; }
        else if (C == '#') St = AfterHash;
        else St = Stopped;
        break;
      case AfterHash:
        if (Digit) { Code = static_cast<unsigned>(C - '0'); St = OneDigit; }
        else St = Stopped;
        break;
      case OneDigit:
      case TwoDigits:
        // A code takes at most three digits. After the third digit it is written at once, unless
        // it is above 255: #256 stops with nothing written for it.
        if (Digit && St == OneDigit) {
          Code = Code * 10 + static_cast<unsigned>(C - '0');
          St = TwoDigits;
        } else if (Digit) {
          Code = Code * 10 + static_cast<unsigned>(C - '0');
          if (Code > 255) St = Stopped;  // no such byte: malformed, nothing written
          else { Out.Put(static_cast<char>(Code)); St = Start; }
        } else {
          // A non-digit ends a one- or two-digit code, and the code is written first. Only a hash
          // or a quote lets decoding go on from here.
          Out.Put(static_cast<char>(Code));
          if (C == '#') St = AfterHash;
          else if (C == '"') St = InQuotes;
          else St = Stopped;
        }
        break;
      case Stopped:
        break;
    }
  }
  // A code cut off by the end of the input is still written: "a"#1 gives a followed by byte 1.
  if (St == OneDigit || St == TwoDigits) Out.Put(static_cast<char>(Code));
}

void ParseHexDumpInto(Sink& Out, std::string_view Text) {
  std::size_t I = 0;
  while (I < Text.size()) {
    int Hi = HexValue(Text[I], -1);
    if (Hi >= 0) {
      // A hex digit without a hex partner is a byte of its own value. A G gives byte 0x0A, then
      // the blank is skipped, then the letter G itself.
      int Lo = I + 1 < Text.size() ? HexValue(Text[I + 1], -1) : -1;
      if (Lo >= 0) {
        Out.Put(static_cast<char>(Hi * 16 + Lo));
        I += 2;
      } else {
        Out.Put(static_cast<char>(Hi));
        I += 1;
      }
    } else {
      if (U(Text[I]) > 32) Out.Put(Text[I]);
      I += 1;
    }
  }
}

}  // namespace

int HexValue(char C, int Default) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return Default;
}

char HexChar(int Value) {
  if (Value >= 0 && Value <= 9) return static_cast<char>('0' + Value);
  if (Value >= 10 && Value <= 15) return static_cast<char>('A' + Value - 10);
  return '?';
}

std::string BytesToHex(const void* Bytes, std::size_t Count) {
  return BytesToHex(std::string_view(static_cast<const char*>(Bytes), Count));
}

std::string BytesToHex(std::string_view Bytes) {
  std::string Result(Bytes.size() * 2, '\0');
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    Result[2 * I] = HexChar(U(Bytes[I]) >> 4);
    Result[2 * I + 1] = HexChar(U(Bytes[I]) & 15);
  }
  return Result;
}

void HexToStrEx(std::string_view Text, bool& Failed, std::string& Bytes) {
  Failed = false;
  // Integer halving drops a trailing odd character. A bad pair keeps byte 0 from the initial fill,
  // and decoding goes on with the next pair.
  std::string Result(Text.size() / 2, '\0');
  for (std::size_t I = 0; I < Result.size(); ++I) {
    int Hi = HexValue(Text[2 * I], -1), Lo = HexValue(Text[2 * I + 1], -1);
    if (Hi < 0 || Lo < 0) Failed = true;
    else Result[I] = static_cast<char>(Hi * 16 + Lo);
  }
  Bytes = std::move(Result);
}

void HexToStr(std::string_view Text, std::string& Bytes) {
  bool Failed;
  HexToStrEx(Text, Failed, Bytes);
}

void ParseHexDump(std::string_view Text, std::string& Bytes) {
  Bytes = TwoPass([&](Sink& Out) { ParseHexDumpInto(Out, Text); });
}

std::string HexDump(std::string_view Bytes) {
  std::string Result(Bytes.size() * 3, ' ');
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    Result[3 * I] = HexChar(U(Bytes[I]) >> 4);
    Result[3 * I + 1] = HexChar(U(Bytes[I]) & 15);
  }
  return Result;
}

std::string QuoteLiteral(std::string_view Text, bool WithControls) {
  return TwoPass([&](Sink& Out) { QuoteInto(Out, Text, WithControls); });
}

std::string UnquoteLiteral(std::string_view Literal) {
  return TwoPass([&](Sink& Out) { UnquoteInto(Out, Literal); });
}

std::string TrimCtl(std::string_view Text) {
  std::size_t B = 0, E = Text.size();
  while (B < E && U(Text[B]) <= 32) ++B;
  while (E > B && U(Text[E - 1]) <= 32) --E;
  return std::string(Text.substr(B, E - B));
}
