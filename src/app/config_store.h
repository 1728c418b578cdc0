// The gateway's settings: "configuration.xml" in the executable's folder (an XML tree,
// xml_tree.h), mirrored in the per-user settings store through the application-
// information component. A value missing from the file is taken from the store; every
// write goes to both. The file is read once, changed in memory during the run, and
// written once at the end: to a temporary file renamed over it, mode 0600 (it holds
// the SIM PIN). A file that cannot be parsed is kept beside it as "<name>.bad" before
// a fresh document replaces it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/xml_tree.h"

class VZelAppInfo;

// A decimal integer with optional sign, or hexadecimal after "$" or "0x"/"0X"; blanks
// around it allowed. Anything else, or a value outside 32 bits: Default.
std::int32_t StrToIntDef(const std::string& Text, std::int32_t Default);

class TConfigStore {
 public:
  TConfigStore(VZelAppInfo& AppInfo, std::string FileName);

  const std::string& FileName() const { return fileName_; }
  // The document, loaded at the first use (a new "Configuration" document when the
  // file is missing or unreadable).
  VZelXmlNode& ConfigRoot();

  std::string ConfigReadString(const std::string& Section, const std::string& Key, const std::string& Default);
  std::int32_t ConfigReadInteger(const std::string& Section, const std::string& Key, std::int32_t Default);
  // Each returns false when the value could not be stored in one of the two places;
  // the other place is written all the same.
  bool ConfigWriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  bool ConfigWriteInteger(const std::string& Section, const std::string& Key, std::int32_t Value);

  // Writes the document to the file it was loaded from; false on failure (the old file
  // stays), SaveError() then the system's error number (0 when it gave none).
  bool Save();
  int SaveError() const { return saveError_; }
  // What went wrong when the file was loaded (a file that could not be parsed), for the
  // log and standard error; empty when nothing did.
  const std::string& LoadProblem() const { return problem_; }

 private:
  VZelXmlNode* Find(const std::string& Section, const std::string& Key, bool Create);

  VZelAppInfo& appInfo_;
  std::string fileName_;
  std::unique_ptr<VZelXmlNode> root_;
  std::string problem_;
  int saveError_ = 0;
};

// Every setting of the gateway, with its default.
struct TGatewaySettings {
  bool LogOn = true;
  std::string LogFile = "log.txt";
  std::string RecvFile = "received.xml";
  std::string SendFile = "send.xml";
  bool SendLeave = true;
  std::string Port = "COM1";
  std::int32_t PortSpeed = 9600;
  std::string Pin = "7052";
  bool PinIsDefault = false;  // neither the file nor the mirror names a PIN
  std::string Sca;
  bool NoConfirm = false;      // dontRequireConfirm
  bool ThreeAttempts = false;  // errorIfCannot
  std::int32_t Sent = 0;
  std::int32_t Received = 0;
  std::int32_t ToutAfterMsg = 5000;  // ms; a negative value counts as 0 when applied
  std::string Language = "0x0405";
};

// Reads every setting; file names without a folder part get Folder (ending in '/').
void ReadSettings(TConfigStore& Store, const std::string& Folder, TGatewaySettings& S);
// Writes every setting back (file names as they are held: absolute after ReadSettings).
// A value that fails does not stop the others; false when any failed.
bool WriteSettings(TConfigStore& Store, const TGatewaySettings& S);

// The run identifier: 16 upper-case hex digits from the current date-time value's bit
// pattern (upper 32 bits first), its lowest bits mixed with the process and a counter so
// two runs started in the same millisecond still differ.
std::string MakeRunIdentifier();

// The PIN as the log shows it: one '*' per character.
std::string MaskedPin(const std::string& Pin);

// The two log lines written at start-up (Changed false) or after the settings were
// changed (Changed true); the PIN appears masked.
void ConfigurationLogLines(const TGatewaySettings& S, const std::string& Version, bool Changed, std::string& Line1,
                           std::string& Line2);
