// The link supervisor: the part of the hidden container that watches the port and
// the modem, keeps the status display up to date (link_status.h), feeds the terminal
// with the traffic, and carries out a deferred close.
//
// Wiring (the hidden container does this once, after creating its components):
//
//   TLinkSupervisor* sup = new TLinkSupervisor(form);   // created after the parts
//   sup->OnStatusChanged = ...;    // copy icon, hint, panels and colour to the windows
//   sup->OnClose = ...;            // close the main window (end of the deferred close)
//   sup->OnTerminalLine = ...;     // (kind, text): a whole terminal line
//   sup->OnTerminalText = ...;     // (kind, data, end of line): traffic
//   sup->Attach({top, modem, raw, port, language});
//   ... apply the settings, modem->MakeExclusive(), modem->SetActivity(active) ...
//   sup->Start(os::GetTickCount());
//
// Attach binds these events of the parts to the supervisor; nothing else may bind
// them while it is attached:
//   top:      OnTimerPoll (the supervisor's step on every 20 ms tick)
//   modem:    OnIdle, Changed_Present, OnComTransferData; ChangedCPIN of the SIM PIN
//             peripheral, ChangedNetworkCREG of the network peripheral, ChangedIdentity
//             of the identity peripheral (each when the modem has that peripheral)
//   raw:      its receive and send decoders (a unit ends with the first LF received,
//             the first CR sent), its receive poll (the probe's answer) and both
//             transfer events (terminal kinds 4 and 5)
//   port:     OnStateChange (status; the configuration string on opening; every
//             change empties the main channel's buffers; opening it again after it
//             had been open starts the modem's set-up over, DeviceRestarted)
// The raw distributor must be a child of the top distributor; the modem's
// MakeExclusive keeps it disabled until the deferred close selects it.
//
// Status: UpdateStatus recomputes the display from the port, the modem's presence,
// the SIM and the network; it runs on every event that can change it. Call it also
// after the language has changed, so the texts follow. OnStatusChanged fires only
// when something shown has changed.
//
// States of the supervisor (the step runs on the top distributor's tick):
//   2 ready display: colour lime while the modem is ready to go, else blue. After
//     RequestClose, once the modem has nothing to wait for (or when it goes idle):
//     the modem's activity off, the raw distributor the only enabled child of the
//     top, T1 := T2 := now, state 7.
//   7 probe: when more than 2500 ms have passed since T1: state 9; otherwise colour
//     yellow, "at!\r" sent through the raw distributor, T2 := now, state 8.
//   8 probe sent: the device's "ERROR\r\n" (the lower-case probe is not a command it
//     knows): T1 := T2 := now, state 9; more than 500 ms since T2: state 7.
//   9 closing: OnClose, once.
// Without a close request the supervisor stays in state 2 for the whole run.
//
// Quiet-line pacing (QuietTickInterval above 0): once nothing has been sent or
// received on the line for QuietAfterMs, the step slows the top's timer to
// QuietTickInterval; the first tick after traffic brings back the interval the timer
// had at Start. Received data runs a tick at once, so an answer is never late; what
// waits for the clock alone (a poll due, a pause ending) runs at most one quiet
// interval late. An idle gateway then wakes a few times a second instead of fifty.
//
// Lifetime: the supervisor drops its pointer to a part that goes away (removal
// notification) and unbinds every event it bound when it is destroyed or detached.
// Everything runs on the event loop's thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/link_status.h"
#include "base/component.h"
#include "base/secret_mask.h"
#include "serial/comm_channel.h"

class VZelDECTModem;
class VZelDistributor;
class VZelGeneralDistributor;
class VZelLanguage;
class VZelModemPerif_CPIN;
class VZelModemPerif_Identity;
class VZelModemPerif_Network;
class VZelTopDistributor;

// Terminal kinds of the lines the supervisor writes (the modem's own traffic keeps
// the modem's kinds 0 to 3).
enum : int {
  linkTermRawReceived = 4,
  linkTermRawSent = 5,
  linkTermInfo = 6,
};

// Supervisor states.
enum : std::uint8_t {
  linkStateReady = 2,
  linkStateProbe = 7,
  linkStateProbeSent = 8,
  linkStateClosing = 9,
};

// The hidden container's components the supervisor works with. Any may be nil; a
// missing part is simply not watched (without a port there is no status).
struct TLinkSupervisorParts {
  VZelTopDistributor* Top = nullptr;           // the top distributor with the 20 ms timer
  VZelDECTModem* Modem = nullptr;              // the modem hung under Top
  VZelDistributor* Raw = nullptr;              // a child of Top for the deferred close
  VZelCommunicationComponent* Port = nullptr;  // the top's communication handler
  VZelLanguage* Language = nullptr;            // the texts; nil: English
};

class TLinkSupervisor;
using TLinkStatusEvent = std::function<void(TLinkSupervisor* Sender, const TLinkStatus& Status)>;
using TLinkTerminalLineEvent = std::function<void(TLinkSupervisor* Sender, int Kind, const std::string& Text)>;
using TLinkTerminalTextEvent =
    std::function<void(TLinkSupervisor* Sender, int Kind, const std::string& Data, bool EndLine)>;

class TLinkSupervisor : public TComponent {
 public:
  explicit TLinkSupervisor(TComponent* AOwner = nullptr);
  ~TLinkSupervisor() override;

  // The display changed (icon, hint, a panel or the colour).
  TLinkStatusEvent OnStatusChanged;
  // The deferred close has finished: close the main window. Fires once, from inside
  // the top distributor's tick: end the run through the event loop (close the window,
  // quit the loop) rather than freeing the container's components right here.
  TNotifyEvent OnClose;
  // A whole line for the terminal: the port's configuration string when it opens,
  // registration changes.
  TLinkTerminalLineEvent OnTerminalLine;
  // Traffic for the terminal: the modem's (kind = its data type 0 to 3) and the raw
  // distributor's (4 received, 5 sent). EndLine: the text ends a unit. SIM codes and
  // facility passwords are masked (base/secret_mask.h), also when a command arrives
  // in several pieces.
  TLinkTerminalTextEvent OnTerminalText;

  // Binds the parts' events (see the header comment); a previous attachment is
  // detached first.
  void Attach(const TLinkSupervisorParts& Parts);
  // Unbinds every event bound by Attach and forgets the parts.
  void Detach();
  const TLinkSupervisorParts& Parts() const { return parts_; }

  // The end of start-up: state 2 with both stamps at Now, the colour from the
  // modem's readiness, and the status computed.
  void Start(std::uint32_t Now);
  // The main window wants to close: the deferred close begins once the modem has
  // nothing to wait for. Never withdrawn.
  void RequestClose() { closeRequested_ = true; }
  bool CloseRequested() const { return closeRequested_; }

  // Recomputes the status from the port and the modem (nothing without a port).
  void UpdateStatus();
  // Text the operator typed in the terminal: sent through the top distributor.
  void SendTyped(const std::string& Data);

  // Quiet-line pacing (see the header comment); 0: the timer keeps its interval.
  std::uint32_t QuietTickInterval = 0;
  std::uint32_t QuietAfterMs = 1000;

  std::uint8_t State() const { return state_; }
  std::uint32_t T1() const { return t1_; }
  std::uint32_t T2() const { return t2_; }
  const TLinkStatus& Status() const { return status_; }
  // The port's name as configured: a serial port's CommPort, another channel's
  // component name.
  std::string PortName() const;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Step(std::uint32_t TheTime);
  void GoIdle(std::uint32_t TheTime);
  void Pace(std::uint32_t TheTime);
  void PortStateChange(TCommState State);
  void RegistrationChanged(int Solic, int Value);
  void IdentityChanged();
  void RawRecvPoll(std::uint32_t TheTime, const std::string& Data, bool processed);
  void RawTransfer(int Kind, const std::string& Data, VZelGeneralDistributor* Lowest, bool failed);
  void Terminal(int Kind, const std::string& Data, bool EndLine);
  void SetColour(TColor Colour);
  // Fires OnStatusChanged when the status differs from the one last published.
  void Publish();
  void Forget(TComponent* Part);

  TLinkSupervisorParts parts_;
  VZelModemPerif_CPIN* cpin_ = nullptr;
  VZelModemPerif_Network* network_ = nullptr;
  VZelModemPerif_Identity* identity_ = nullptr;

  std::uint8_t state_ = linkStateReady;
  bool closeRequested_ = false;
  bool closed_ = false;
  bool portWasOpen_ = false;
  bool portClosedSinceOpen_ = false;  // closed (or failed) since it was last open
  bool settingsShown_ = false;        // the terminal has the settings line of this opening
  std::uint32_t t1_ = 0;  // the last probe answer, or going idle
  std::uint32_t t2_ = 0;  // entering the current state
  std::uint32_t busyInterval_ = 0;  // the timer's own interval, taken at Start
  std::uint64_t trafficSeen_ = 0;   // the top's traffic count at the last step
  std::uint32_t lastTraffic_ = 0;   // the step that last saw it change
  TLinkStatus status_;
  TLinkStatus published_;
  // One masker per traffic kind: a code split over two pieces of the same stream is
  // still masked.
  TSecretMasker masks_[8];
};
