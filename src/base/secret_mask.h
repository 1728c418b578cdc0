// Masking of SIM codes and facility passwords in AT command traffic, for everything
// that shows or logs the traffic (terminal view, terminal log, application log). The
// bytes sent to the modem are never passed through it.
//
// What is secret is one table in secret_mask.cpp: per command the arguments that hold a
// code (PIN, PIN2, PUK, a facility password), each replaced by one '*' per character
// (quotes and the commas between arguments kept). The command name is matched in any
// case; "=?" (the test form) hides nothing. An argument list ends at ';' or a line break
// outside quotes. A service code that changes or unblocks a PIN ("**04*", "**042*",
// "**05*", "**052*" in a dial or anywhere else) is masked up to its closing '#'.
//
// Traffic reaches the terminal in pieces that may split a command anywhere (a modem
// echoes in odd chunks), so the masker is a byte-wise state machine: feed it the pieces
// of one stream in order and it masks what a single call on the whole would mask.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct SecretCommand;

class TSecretMasker {
 public:
  // Masks Data in place, continuing the state of the earlier pieces.
  void Feed(std::string& Data);
  // Forget a command in progress (a new stream starts).
  void Reset();

 private:
  bool Secret() const;

  char tail_[8] = {};  // the last bytes of the current line, upper case, newest last
  std::uint8_t tailLen_ = 0;
  const SecretCommand* command_ = nullptr;  // inside the arguments of this command
  std::uint8_t argument_ = 0;                       // 0-based index of the argument being read
  bool quoted_ = false;
  bool first_ = false;  // the next byte is the first after '='
};

// The whole of Text through a fresh masker.
std::string MaskSecretCodes(std::string_view Text);
