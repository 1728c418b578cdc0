// The PDU-prompt switcher: watches the characters sent to and received from the
// device for a message command (+CMGS=, +CMGW=, +CMSS=, also after other commands
// joined on the line) and the device's "> " prompt that answers it, and moves the
// data-mode record to the PDU channel (2) so that the SMS peripheral can type the
// PDU and Ctrl-Z; the typed Ctrl-Z or ESC (sent or echoed), or the answer line
// (+CMGS:, +CMGW:, +CMSS:, +CMS ERROR:) brings it back to the command lines (0).
//
// States (one number for both streams): 0-9 and 45, 47 reading the sent command;
// 10 command sent, waiting for the echo or the prompt; 11-22 and 46 reading the
// echo; 23 ">" seen; 24 on the PDU channel; 25-31 reading a "+..." line.
//
// It never leaves the engine stuck waiting for a prompt that will not come:
// - an answer in place of the prompt (a final result, +CMS/+CME ERROR, +CMGS: ...)
//   and the 2000 ms time-out return it to state 0 even while the data mode already
//   is the command lines;
// - an unsolicited line between the command and the prompt ("+CMTI: ...",
//   "+CDS: ...") is read past, on the PDU channel as well: only an answer of the
//   message command leaves it.
#pragma once
#include <cstdint>
#include <string>

#include "modem/switchers.h"

class VZelModemModeSwitcher_ATCMXS : public VZelDECTModemModeSwitcher {
 public:
  // How long the prompt may take after the last sent character.
  static constexpr std::uint32_t kPromptTimeoutMs = 2000;

  using VZelDECTModemModeSwitcher::VZelDECTModemModeSwitcher;

  void Reset(std::uint32_t now) override;
  void RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void PollTimer(VZelDECTModemPerif_RecordDataMode& record, std::uint32_t now,
                 VZelDECTModemTimeouts& timeouts) override;
  // False while waiting for the prompt (states 10 and 22).
  bool CanLeave() override;

 private:
  // Back to the command lines; when they already are the mode, back to state 0.
  void Leave(VZelDECTModemPerif_RecordDataMode& record, const char* reason);
  void Enter(VZelDECTModemPerif_RecordDataMode& record, const char* reason);
  // The received line so far (bounded), for telling answers from unsolicited lines.
  std::string line_;
};
