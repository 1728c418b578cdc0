#include "base/secret_mask.h"

#include <cstring>

// A command whose arguments carry a code. The introducer is upper case and at most
// seven characters long (it must fit the tail).
struct SecretCommand {
  const char* introducer;
  std::uint8_t secretArguments;  // bit i: argument i is a code
  bool serviceCode;              // a "**NN*" code: everything up to '#' is secret
};

namespace {

constexpr std::uint8_t kAll = 0xFF;
constexpr std::uint8_t Arg(int i) { return static_cast<std::uint8_t>(1u << i); }

// No introducer ends another ("+CPIN=" is not the end of "+CPIN2=", "**04*" not of
// "**042*"), so at most one matches at a time.
constexpr SecretCommand kSecretCommands[] = {
    {"+CPIN=", kAll, false},              // PIN, or PUK and the new PIN
    {"+CPIN2=", kAll, false},             // PIN2, or PUK2 and the new PIN2
    {"+CLCK=", Arg(2), false},            // facility, mode, password, class
    {"+CPWD=", Arg(1) | Arg(2), false},   // facility, old and new password
    {"+CPBS=", Arg(1), false},            // storage, PIN2 (the FD phonebook)
    {"+CACM=", Arg(0), false},            // PIN2 to reset the call meter
    {"+CAMM=", Arg(1), false},            // the meter's maximum, PIN2
    {"+CPUC=", Arg(2), false},            // currency, price per unit, PIN2
    {"**04*", kAll, true},                // change PIN: old, new, new again
    {"**042*", kAll, true},               // change PIN2
    {"**05*", kAll, true},                // unblock PIN: PUK, new, new again
    {"**052*", kAll, true},               // unblock PIN2 with PUK2
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void TSecretMasker::Reset() {
  tailLen_ = 0;
  command_ = nullptr;
  argument_ = 0;
  quoted_ = false;
  first_ = false;
}

bool TSecretMasker::Secret() const {
  return command_ != nullptr && argument_ < 8 && (command_->secretArguments & (1u << argument_)) != 0;
}

void TSecretMasker::Feed(std::string& Data) {
  for (char& c : Data) {
    if (command_ != nullptr) {
      // A line break ends the command line even inside an unclosed quote.
      if (c == '\r' || c == '\n') {
        command_ = nullptr;
        tailLen_ = 0;
        continue;
      }
      if (command_->serviceCode) {
        if (c == '#' || c == ';' || c == '"') command_ = nullptr;
        else c = '*';
        continue;
      }
      if (first_ && c == '?') {  // the test form: nothing secret follows
        command_ = nullptr;
        continue;
      }
      first_ = false;
      if (c == '"') {
        quoted_ = !quoted_;
        continue;
      }
      if (!quoted_ && c == ';') {
        command_ = nullptr;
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
    for (const SecretCommand& in : kSecretCommands) {
      const std::size_t length = std::strlen(in.introducer);
      if (tailLen_ < length || std::memcmp(tail_ + tailLen_ - length, in.introducer, length) != 0) continue;
      command_ = &in;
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
