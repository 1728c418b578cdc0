#include "base/secret_mask.h"

#include <cstring>

namespace {

struct Introducer {
  const char* text;  // upper case, ends with '='
  std::uint8_t length;
  std::uint8_t command;
};

// The longest introducer fits the tail; "+CPIN=" cannot end "+CPIN2=", so at most one
// matches at a time.
constexpr Introducer kIntroducers[] = {
    {"+CPIN=", 6, 1}, {"+CPIN2=", 7, 1}, {"+CLCK=", 6, 2}, {"+CPWD=", 6, 3}};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void TSecretMasker::Reset() {
  tailLen_ = 0;
  command_ = cmdNone;
  argument_ = 0;
  quoted_ = false;
  first_ = false;
}

bool TSecretMasker::Secret() const {
  switch (command_) {
    case cmdCPIN: return true;
    case cmdCLCK: return argument_ == 2;
    case cmdCPWD: return argument_ == 1 || argument_ == 2;
    default: return false;
  }
}

void TSecretMasker::Feed(std::string& Data) {
  for (char& c : Data) {
    if (command_ != cmdNone) {
      if (first_ && c == '?') {  // the test form: nothing secret follows
        command_ = cmdNone;
        continue;
      }
      first_ = false;
      // A line break ends the command line even inside an unclosed quote.
      if (c == '\r' || c == '\n') {
        command_ = cmdNone;
        tailLen_ = 0;
        continue;
      }
      if (c == '"') {
        quoted_ = !quoted_;
        continue;
      }
      if (!quoted_ && c == ';') {
        command_ = cmdNone;
        tailLen_ = 0;
        continue;
      }
      if (!quoted_ && c == ',') {
        if (argument_ < 255) ++argument_;
        continue;
      }
      if (Secret()) c = '*';
      continue;
    }
    if (c == '\r' || c == '\n') {
      tailLen_ = 0;
      continue;
    }
    if (tailLen_ == sizeof tail_) {
      std::memmove(tail_, tail_ + 1, sizeof tail_ - 1);
      --tailLen_;
    }
    tail_[tailLen_++] = Upper(c);
    for (const Introducer& in : kIntroducers) {
      if (tailLen_ < in.length || std::memcmp(tail_ + tailLen_ - in.length, in.text, in.length) != 0) continue;
      command_ = static_cast<Command>(in.command);
      argument_ = 0;
      quoted_ = false;
      first_ = true;
      tailLen_ = 0;
      break;
    }
  }
}

std::string MaskSecretCodes(std::string_view Text) {
  std::string out(Text);
  TSecretMasker masker;
  masker.Feed(out);
  return out;
}
