// The presence test: the first peripheral of every modem. It decides whether the
// device answers at all and publishes it in the Present record. It watches every
// claimed command and every answer, probes with a bare "AT" when nothing else tells
// it, counts unanswered commands (four lives), and when the device stopped
// answering four times in a row takes it as disconnected or reset and starts the
// whole modem again (asking the user unless AutoRestartOnDisconnect).
// A command line left unanswered starts the connection again; the same line left
// unanswered once more (the device answered the commands that brought the line back
// meanwhile) is one the device never answers: it ends as refused (an ERROR of the
// engine's own), so
// that its peripheral gives it up for the connection instead of the line starting
// over for ever. Message commands (the start-over cancels their prompt) and SIM code
// entries (an error would read as a wrong code) keep the start-over.
//
// States: 0 unknown, probe due; 1 after a reset or a lost answer, waiting;
// 3 a command is out; 5 an S-register query is out; 6 answered, post-answer pause;
// 7 present and idle. While the state is neither 1 nor 7 the modem's busy depth
// holds one level tagged 'A'.
#pragma once
#include <cstdint>

#include "modem/perif.h"
#include "modem/records.h"

class VZelDECTModemPerif_Active : public VZelDECTModemPerif {
 public:
  VZelDECTModemPerif_Active(VZelDECTModem* modem, VZelDECTModemPerif_RecordPresent* record);

  void Shutdown() override { shutdown_ = true; }
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void Answered(std::uint32_t now) override;
  void Tick(std::uint32_t now) override;
  void Poll(std::uint32_t now) override;
  void DataPoll(std::uint32_t now) override { Poll(now); }
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override;
  bool IsReadyToGo() override;
  bool IsWaiting() override;
  void SetTimeStamp(std::uint32_t ticks) override;
  void Assign(const VZelDECTModemPerif* source) override;

  std::uint8_t State() const { return state_; }
  void SetState(std::uint8_t s);

  VZelDECTModemPerif_RecordPresent* PresentRecord;
  std::uint32_t StateTime = 0;
  bool ResetFlagged = false;
  std::int32_t Lives = 4;
  bool ProbeEnabled = true;
  bool PortOpen = false;
  bool RateTried = false;

 private:
  void LoseLife();
  std::string unanswered_;      // the command line that last ran out of answer time
  std::uint8_t state_ = 0xFF;  // none yet: the first SetState(1) has its effects
  bool shutdown_ = false;
};
