// Masking of SIM codes and facility passwords in AT command traffic, for everything
// that shows or logs the traffic (terminal view, terminal log, application log). The
// bytes sent to the modem are never passed through it.
//
// Secret arguments, replaced by one '*' per character (quotes and the commas between
// arguments kept):
//   +CPIN=  and +CPIN2=   every argument (PIN, or PUK and the new PIN)
//   +CLCK=                the third argument (the password; facility, mode and class shown)
//   +CPWD=                the second and third arguments (old and new password)
// The command name is matched in any case; "=?" (the test form) hides nothing. An
// argument list ends at ';' or a line break outside quotes.
//
// Traffic reaches the terminal in pieces that may split a command anywhere (a modem
// echoes in odd chunks), so the masker is a byte-wise state machine: feed it the pieces
// of one stream in order and it masks what a single call on the whole would mask.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class TSecretMasker {
 public:
  // Masks Data in place, continuing the state of the earlier pieces.
  void Feed(std::string& Data);
  // Forget a command in progress (a new stream starts).
  void Reset();

 private:
  enum Command : std::uint8_t { cmdNone, cmdCPIN, cmdCLCK, cmdCPWD };
  bool Secret() const;

  char tail_[8] = {};  // the last bytes of the current line, upper case, newest last
  std::uint8_t tailLen_ = 0;
  Command command_ = cmdNone;  // inside the argument list of this command
  std::uint8_t argument_ = 0;  // 0-based index of the argument being read
  bool quoted_ = false;
  bool first_ = false;  // the next byte is the first after '='
};

// The whole of Text through a fresh masker.
std::string MaskSecretCodes(std::string_view Text);
