// TFormMain: the hidden container of the gateway's components and the gateway's logic
// between them. It creates the modem, the distributor tree with its 20 ms timer and the
// serial port, the raw distributor, the SMS list, the language component and the
// application-information component; reads the settings (config_store.h), starts the
// modem, runs the file pass about once a second (received file first, then send file)
// from the top distributor's one-shot time-out, and writes back the settings it changed
// and the counts it made when it is destroyed.
//
// Everything runs on the event loop's thread (os::CurrentLoop() at construction).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/config_store.h"
#include "app/gateway_context.h"
#include "app/received_file.h"
#include "app/send_file.h"
#include "base/component.h"
#include "sms/sms_list.h"

class VZelAppInfo;
class VZelDistributor;
class VZelLanguage;
class VZelModem;
class VZelTopDistributor;
class TLinkSupervisor;
class TPinRefusals;
class TRYZComm32;
class TTimer;
struct TLinkStatus;

class TFormMain : public TComponent {
 public:
  // Folder: where "configuration.xml" lives and where bare file names point (the
  // executable's folder, ending in '/').
  explicit TFormMain(const std::string& Folder, TComponent* AOwner = nullptr);
  ~TFormMain() override;  // FormDestroy: settings written back

  // Reads the settings, logs the start, applies the settings, starts the modem.
  void FormCreate();
  // Pushes the settings into the components (also after the configuration dialog).
  void ApplyConfiguration();
  // Writes back to the file and the mirror, as they are now, the settings this run
  // changed and the counts it made since it last wrote (also done on destruction);
  // false when something could not be written.
  bool WriteConfiguration();
  // A normal stop (a signal, the window closed): a message whose PDU the modem was given
  // waits for its answer, at most the time that answer is given (kStopWaitMs), and
  // nothing new goes to the modem meanwhile; then Done runs (it ends the event loop,
  // and the container, when it goes, writes every result). Without such a message Done
  // runs at once. Called again while waiting, the wait ends at once (and the first
  // call's Done runs).
  void RequestStop(std::function<void()> Done);
  static constexpr std::uint32_t kStopWaitMs = 50000;

  TGatewaySettings& Settings() { return settings_; }
  // The folder bare file names point to (ending in '/').
  const std::string& Folder() const { return folder_; }
  TGatewayContext& Context() { return ctx_; }
  const std::string& RunId() const { return runId_; }
  TSendFile& SendFile() { return *send_; }
  TReceivedFile& ReceivedFile() { return *recv_; }

  // ---- the components ----
  VZelModem* VZelModem1 = nullptr;
  VZelTopDistributor* VZelTopDistributor1 = nullptr;
  TTimer* Timer1 = nullptr;
  TRYZComm32* RYZComm321 = nullptr;
  VZelDistributor* VZelDistributorHex = nullptr;
  VZelSMSList* VZelSMSList1 = nullptr;
  VZelLanguage* VZelLanguage1 = nullptr;
  VZelAppInfo* VZelAppInfo2 = nullptr;
  // Watches the port and the modem, keeps the status display and runs the deferred close.
  TLinkSupervisor* Supervisor = nullptr;

  // For the windows: the status display changed; the language changed (after the
  // container's code pages and status texts followed it, whichever chooser switched
  // it); the deferred close has finished (without a handler the event loop is asked
  // to quit); traffic for the terminal (kind, data, end of line).
  std::function<void(const TLinkStatus& Status)> OnStatusChanged;
  std::function<void()> OnLanguageChanged;
  std::function<void()> OnCloseMainWindow;
  std::function<void(int Kind, const std::string& Data, bool EndLine)> OnTerminalText;

 private:
  void FilePass();
  // Opens the port when it is closed; a failure is logged once for each port and reason,
  // until it opens.
  void OpenPort();
  void ChangedSMS(int Kind, VZelSMSRecord* Record);
  void LogConfiguration(bool Changed);
  // The language component's one change handler: the windows hang on to it through
  // OnLanguageChanged, never in its place.
  void LanguageChanged();
  void UseLanguageCodePage();
  // The current language's code page (the process's when the language names none).
  unsigned CurrentCodePage() const;
  // The modem's own events the log records: restarts, sends left unconfirmed, SIM
  // codes refused.
  void WireModemLog();

  std::string folder_;
  TGatewaySettings settings_;
  TGatewayContext ctx_;
  std::unique_ptr<TConfigStore> store_;
  std::unique_ptr<TPinRefusals> refusals_;
  std::unique_ptr<TSendFile> send_;
  std::unique_ptr<TReceivedFile> recv_;
  TSMSListChangeMethod listener_;
  std::string runId_;
  TWrittenBack written_;  // what this run has given back to the configuration so far
  std::string problemTold_;  // the configuration file's trouble the log heard of last
  bool inPass_ = false;
  bool portFailing_ = false;  // the port could not be opened, and the log says so
  std::string failedPort_;    // ... which port, and why
  std::string failedReason_;
  // RequestStop waiting for an answer: its timer, and what runs when it ends.
  std::uint64_t stopTimer_ = 0;
  std::function<void()> stopDone_;
};
