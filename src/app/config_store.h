// The gateway's settings: "configuration.xml" in the executable's folder (an XML tree,
// xml_tree.h), mirrored in the per-user settings store through the application-
// information component. A value missing from the file is taken from the store; every
// write goes to both. The file is read at the start; at the end the run writes back
// what it changed onto the file as it is then (another instance of the program may
// have written it meanwhile): to a temporary file renamed over it, mode 0600 (it holds
// the SIM PIN). A file that cannot be parsed is kept beside it as "<name>.bad" before
// a fresh document replaces it.
#pragma once
#include <cstdint>
#include <functional>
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

  // Whether the file itself holds the value (not only the mirror).
  bool FileHolds(const std::string& Section, const std::string& Key);

  // Writes the document to the file it was loaded from; false on failure (the old file
  // stays), SaveError() then the system's error number (0 when it gave none).
  bool Save();
  // Loads the file again as it is now, runs Change on it and saves it, all under a lock
  // that every instance writing the file takes ("<name>.lock" beside it), so that two
  // programs writing at once each change what the other wrote. A lock held for longer
  // than a few seconds (a program that hangs) is not waited for. Save's result; a file
  // that cannot be parsed now is kept and named as at the first load (LoadProblem).
  bool SaveChanges(const std::function<void()>& Change);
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

// What a run has given back to the store: its settings as it read them or last wrote
// them, and how far its counters had got when the file and the mirror last took them.
struct TWrittenBack {
  TGatewaySettings Settings;
  std::int32_t SentInFile = 0;
  std::int32_t ReceivedInFile = 0;
  std::int32_t SentInMirror = 0;
  std::int32_t ReceivedInMirror = 0;
};
// The record of a run that has just read Read and written nothing yet.
TWrittenBack NothingWrittenBack(const TGatewaySettings& Read);
// Writes back a run's settings Run (its counters as they stand) onto what the store
// holds now (SaveChanges: the file read again, under its lock). A setting the run
// changed since Base is written; any other keeps the value the file has (or, missing
// there, the mirror's, else its default), and the mirror takes that value. A counter
// gets the counts the run made since the place it is read from last took them, added
// to the value there (the file's, else the mirror's), so two runs in one folder each
// add theirs and writing twice adds nothing twice. Base then records what was written.
// Saved: whether the file was saved; false when that or any value failed.
bool WriteBackSettings(TConfigStore& Store, const std::string& Folder, const TGatewaySettings& Run, TWrittenBack& Base,
                       bool& Saved);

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
