// The memory of SIM codes a card refused, kept across runs in the per-user settings
// store (mode 0600) through the application-information component, so that a wrong
// PIN in the settings is tried once and not again at every start until the card asks
// for its PUK. Nothing of the code is stored in clear: one value per card and kind
// holds a random salt and a PBKDF2-HMAC-SHA-256 of the code, enough to recognise the
// same code and nothing more. A store that cannot be read or written leaves the
// memory of this run (the SIM PIN peripheral's own) as the only one.
#pragma once
#include <cstdint>
#include <string>

#include "modem/sim_pin.h"

class VZelAppInfo;

class TPinRefusals : public VZelModemPerifCPIN_RefusedCodes {
 public:
  // The section of the settings store the values live in.
  static constexpr const char* kSection = "RefusedSIMCodes";
  static constexpr std::uint32_t kIterations = 20000;

  explicit TPinRefusals(VZelAppInfo& AppInfo) : appInfo_(AppInfo) {}

  bool WasRefused(const std::string& card, const std::string& kind, const std::string& code) override;
  void Refused(const std::string& card, const std::string& kind, const std::string& code) override;
  void Accepted(const std::string& card, const std::string& kind) override;

 private:
  static std::string ValueName(const std::string& card, const std::string& kind) { return kind + " " + card; }
  void Write(const std::string& name, const std::string& value);

  VZelAppInfo& appInfo_;
};
