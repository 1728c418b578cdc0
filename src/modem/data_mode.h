// The data-mode peripheral: keeps the modem's DataMode record true. When the mode is
// unknown or not the one wanted it drives the device back to command mode (guard
// time, "+++", NUL ESC, "AT", and, without any answer, the next serial setting of
// DataMode.CommConfigs); when data is wanted it sends "ATO". Every change of the
// record re-routes the modem's received text (VZelDECTModem::DataModeChanged) and
// raises Changed_DataMode.
//
// States on the way back to command mode: 0 idle; 1 a switcher is in the middle of
// an exchange (busy level 'D' held); 2 command mode to be established; 3 "+++" due;
// 4 "+++" sent, guard time running; 5 guard time over without answer; 6 NUL ESC
// due; 7 NUL ESC sent; 8 "AT" due; 9 no answer, try the next port setting;
// 10 "AT" sent.
#pragma once
#include <cstdint>

#include "modem/perif.h"
#include "modem/records.h"

class VZelDECTModemPerif_DataMode : public VZelDECTModemPerif {
 public:
  VZelDECTModemPerif_DataMode(VZelDECTModem* modem, VZelDECTModemPerif_RecordDataMode* record);

  void Shutdown() override { shutdown_ = true; }
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void Poll(std::uint32_t now) override { AnyPoll(now); }
  void DataPoll(std::uint32_t now) override { AnyPoll(now); }
  void AnyPoll(std::uint32_t now) override;
  void Tick(std::uint32_t now) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void GetHint(std::string& text) override;
  bool IsReadyToGo() override;
  bool IsWaiting() override;
  void MarkNotReady(bool& notReady, bool& wantsData) override {}
  // The DataMode record copied from the source's, as the presence test copies Present.
  void Assign(const VZelDECTModemPerif* source) override;

  std::uint8_t State() const { return state_; }
  void SetState(std::uint8_t s);

  VZelDECTModemPerif_RecordDataMode* Record;
  bool ATOClaimed = false;
  std::int32_t ConfigIndex = -1;
  std::int32_t ConfigAttempts = 0;
  std::int32_t ATOAttempts = 0;

 private:
  void SearchPortSetting(std::uint32_t now);
  std::uint8_t state_ = 0;
  bool shutdown_ = false;
};

// Whether a configuration line matches a configuration string field by field
// ("*" or an empty field in the line matches anything).
bool CommConfigMatches(const std::string& line, const std::string& current);
