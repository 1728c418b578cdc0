#include "app/link_supervisor.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "base/timing.h"
#include "language/language.h"
#include "modem/identity.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/sim_pin.h"
#include "platform/os/tick.h"
#include "serial/distributor.h"
#include "serial/serial_port.h"

namespace {

// How long the deferred close probes the line at most, and how long one probe waits.
constexpr std::uint32_t kProbeWindowMs = 2500;
constexpr std::uint32_t kProbeWaitMs = 500;
// Lower case: a device in command mode answers it with ERROR, which proves the line
// carries commands again; a device still in data mode passes it on silently.
const std::string kProbe = "at!\r";
const std::string kProbeAnswer = "ERROR\r\n";

// The raw distributor's framing: a unit ends with the first End of the buffer.
void CutAtFirst(VZelGeneralDistributor* Sender, int Direction, char End) {
  const std::string* b = Sender->GetComBuffer(Direction);
  if (b == nullptr) return;
  const std::size_t p = b->find(End);
  if (p == std::string::npos || p >= static_cast<std::size_t>(INT_MAX)) return;
  Sender->SetComPosition(Direction, static_cast<int>(p) + 1);
  Sender->SetComFlag(Direction, false);
}

}  // namespace

TLinkSupervisor::TLinkSupervisor(TComponent* AOwner) : TComponent(AOwner) {}

TLinkSupervisor::~TLinkSupervisor() { Detach(); }

void TLinkSupervisor::Attach(const TLinkSupervisorParts& Parts) {
  Detach();
  parts_ = Parts;
  for (TComponent* c : {static_cast<TComponent*>(parts_.Top), static_cast<TComponent*>(parts_.Modem),
                        static_cast<TComponent*>(parts_.Raw), static_cast<TComponent*>(parts_.Port),
                        static_cast<TComponent*>(parts_.Language)})
    if (c != nullptr) FreeNotification(c);

  if (VZelTopDistributor* top = parts_.Top)
    top->OnTimerPoll = [this](VZelGeneralDistributor*, std::uint32_t TheTime) { Step(TheTime); };

  if (VZelDECTModem* m = parts_.Modem) {
    m->OnIdle = [this](VZelDECTModem*, std::uint32_t TheTime) { GoIdle(TheTime); };
    m->Changed_Present = [this](TObject*, Tristate) { UpdateStatus(); };
    m->OnComTransferData = [this](VZelDECTModem*, std::uint32_t, const std::string& Data, bool lineBreak,
                                  int dataType) { Terminal(dataType, Data, lineBreak); };
    cpin_ = m->FindPerif<VZelModemPerif_CPIN>();
    network_ = m->FindPerif<VZelModemPerif_Network>();
    identity_ = m->FindPerif<VZelModemPerif_Identity>();
    if (cpin_) cpin_->ChangedCPIN = [this](TObject*, VZelModemPerifCPINState) { UpdateStatus(); };
    if (network_)
      network_->ChangedNetworkCREG = [this](TObject*, VZelModemPerifNetwork_CREGSolic Solic,
                                            VZelModemPerifNetwork_CREGValue Value, std::int64_t, std::int64_t) {
        RegistrationChanged(Solic, Value);
      };
    if (identity_) identity_->ChangedIdentity = [this](TObject*) { IdentityChanged(); };
  }

  if (VZelDistributor* raw = parts_.Raw) {
    raw->OnComRecvDecode = [](VZelGeneralDistributor* s, std::uint32_t) { CutAtFirst(s, ComDirectionRecv, '\n'); };
    raw->OnComSendDecode = [](VZelGeneralDistributor* s, std::uint32_t) { CutAtFirst(s, ComDirectionSend, '\r'); };
    raw->OnComRecvPoll = [this](VZelGeneralDistributor*, std::uint32_t TheTime, const std::string& Data,
                                bool& processed) { RawRecvPoll(TheTime, Data, processed); };
    raw->OnComRecvTransfer = [this](VZelGeneralDistributor*, std::uint32_t, const std::string& Data,
                                    VZelGeneralDistributor* Lowest, bool failed) {
      RawTransfer(linkTermRawReceived, Data, Lowest, failed);
    };
    raw->OnComSendTransfer = [this](VZelGeneralDistributor*, std::uint32_t, const std::string& Data,
                                    VZelGeneralDistributor* Lowest, bool failed) {
      RawTransfer(linkTermRawSent, Data, Lowest, failed);
    };
  }

  // A serial port answers a new state handler with its current state.
  portWasOpen_ = parts_.Port != nullptr && parts_.Port->IsOpen();
  portClosedSinceOpen_ = false;
  settingsShown_ = false;
  if (VZelCommunicationComponent* port = parts_.Port)
    port->SetOnStateChange([this](TObject*, TCommState State) { PortStateChange(State); });
}

void TLinkSupervisor::Detach() {
  if (VZelTopDistributor* top = parts_.Top) {
    top->OnTimerPoll = nullptr;
    if (TTimer* timer = top->Timer(); timer != nullptr && busyInterval_ != 0) timer->SetInterval(busyInterval_);
  }
  busyInterval_ = 0;
  if (VZelDECTModem* m = parts_.Modem) {
    m->OnIdle = nullptr;
    m->Changed_Present = nullptr;
    m->OnComTransferData = nullptr;
    if (cpin_) cpin_->ChangedCPIN = nullptr;
    if (network_) network_->ChangedNetworkCREG = nullptr;
    if (identity_) identity_->ChangedIdentity = nullptr;
  }
  if (VZelDistributor* raw = parts_.Raw) {
    raw->OnComRecvDecode = nullptr;
    raw->OnComSendDecode = nullptr;
    raw->OnComRecvPoll = nullptr;
    raw->OnComRecvTransfer = nullptr;
    raw->OnComSendTransfer = nullptr;
  }
  if (VZelCommunicationComponent* port = parts_.Port) port->SetOnStateChange(nullptr);
  for (TComponent* c : {static_cast<TComponent*>(parts_.Top), static_cast<TComponent*>(parts_.Modem),
                        static_cast<TComponent*>(parts_.Raw), static_cast<TComponent*>(parts_.Port),
                        static_cast<TComponent*>(parts_.Language)})
    if (c != nullptr) RemoveFreeNotification(c);
  parts_ = TLinkSupervisorParts{};
  cpin_ = nullptr;
  network_ = nullptr;
  identity_ = nullptr;
}

void TLinkSupervisor::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove) Forget(AComponent);
}

void TLinkSupervisor::Forget(TComponent* Part) {
  if (Part == nullptr) return;
  if (Part == parts_.Top) parts_.Top = nullptr;
  if (Part == parts_.Modem) {
    parts_.Modem = nullptr;
    cpin_ = nullptr;
    network_ = nullptr;
    identity_ = nullptr;
  }
  if (Part == parts_.Raw) parts_.Raw = nullptr;
  if (Part == parts_.Port) parts_.Port = nullptr;
  if (Part == parts_.Language) parts_.Language = nullptr;
}

void TLinkSupervisor::Start(std::uint32_t Now) {
  state_ = linkStateReady;
  t1_ = t2_ = Now;
  lastTraffic_ = Now;
  if (parts_.Top != nullptr) {
    trafficSeen_ = parts_.Top->TrafficCount();
    if (TTimer* timer = parts_.Top->Timer()) busyInterval_ = timer->Interval();
  }
  status_.ModeColor = parts_.Modem != nullptr && parts_.Modem->CheckReadyToGo() ? clLinkLime : clLinkBlue;
  UpdateStatus();
  Publish();  // the colour alone, when there is no port
}

std::string TLinkSupervisor::PortName() const {
  if (parts_.Port == nullptr) return std::string();
  if (auto* serial = dynamic_cast<TRYZComm32*>(parts_.Port)) return serial->CommPort();
  return parts_.Port->Name();
}

void TLinkSupervisor::UpdateStatus() {
  VZelCommunicationComponent* port = parts_.Port;
  if (port == nullptr) return;
  TLinkFacts f;
  f.PortName = PortName();
  f.PortOpen = port->IsOpen();
  if (VZelDECTModem* m = parts_.Modem) f.Present = m->Present().GetActual();
  if (cpin_) f.SimState = cpin_->State();
  if (network_) f.Registration = network_->Record().Value();
  UpdateLinkStatus(status_, f, parts_.Language);
  Publish();
}

void TLinkSupervisor::SendTyped(const std::string& Data) {
  if (parts_.Top == nullptr) return;
  std::uint32_t now = os::GetTickCount();
  parts_.Top->SendComData(now, Data);
}

// ---------------------------------------------------------------- the step

void TLinkSupervisor::Step(std::uint32_t TheTime) {
  switch (state_) {
    case linkStateReady: {
      VZelDECTModem* m = parts_.Modem;
      SetColour(m != nullptr && m->CheckReadyToGo() ? clLinkLime : clLinkBlue);
      if (closeRequested_ && (m == nullptr || !m->MustWaitAny(TheTime))) GoIdle(TheTime);
      break;
    }
    case linkStateProbe:
      if (closeRequested_ && TimeoutElapsed(t1_, kProbeWindowMs, TheTime)) {
        t2_ = TheTime;
        state_ = linkStateClosing;
      } else {
        SetColour(clLinkYellow);
        // The state changes before the probe leaves: a channel may answer at once.
        t2_ = TheTime;
        state_ = linkStateProbeSent;
        if (VZelDistributor* raw = parts_.Raw) raw->SendComData(TheTime, kProbe);
      }
      break;
    case linkStateProbeSent:
      if (TimeoutElapsed(t2_, kProbeWaitMs, TheTime)) state_ = linkStateProbe;
      break;
    case linkStateClosing:
      // Closing the main window ends the run; asked once, in case the loop runs on.
      if (closeRequested_ && !closed_) {
        closed_ = true;
        if (OnClose) OnClose(this);
      }
      break;
    default:
      break;
  }
  Pace(TheTime);
}

void TLinkSupervisor::Pace(std::uint32_t TheTime) {
  VZelTopDistributor* top = parts_.Top;
  TTimer* timer = top != nullptr ? top->Timer() : nullptr;
  if (timer == nullptr || QuietTickInterval == 0 || busyInterval_ == 0) return;
  if (top->TrafficCount() != trafficSeen_) {
    trafficSeen_ = top->TrafficCount();
    lastTraffic_ = TheTime;
  }
  const bool quiet = TimeoutElapsed(lastTraffic_, QuietAfterMs, TheTime);
  timer->SetInterval(quiet ? std::max(QuietTickInterval, busyInterval_) : busyInterval_);
}

void TLinkSupervisor::GoIdle(std::uint32_t TheTime) {
  if (state_ != linkStateReady || !closeRequested_) return;
  if (VZelDECTModem* m = parts_.Modem) m->SetActivity(VZelDECTModemActivity_Off);
  t2_ = t1_ = TheTime;
  state_ = linkStateProbe;
  if (parts_.Top != nullptr && parts_.Raw != nullptr) parts_.Top->SelectExclusive(parts_.Raw);
}

void TLinkSupervisor::RawRecvPoll(std::uint32_t TheTime, const std::string& Data, bool processed) {
  if (processed || state_ != linkStateProbeSent || Data != kProbeAnswer) return;
  state_ = linkStateClosing;
  t1_ = t2_ = TheTime;
}

// ---------------------------------------------------------------- events

void TLinkSupervisor::PortStateChange(TCommState State) {
  UpdateStatus();
  // A port that comes back (a USB modem plugged in again) has a device behind it that
  // knows nothing of the set-up made before: it starts over as at start-up.
  // Only an opening that follows a close counts: the port also answers a new state
  // handler with its current state, and that report may arrive after the port opened.
  // Reports are posted: one may come after the port changed again (a close made while
  // the settings were applied, before the first opening); only what the port is now counts.
  const bool open = parts_.Port != nullptr && parts_.Port->IsOpen();
  if (State == commStateOpen && !open) return;
  if ((State == commStateClosed || State == commStateFailed) && open) return;
  if (State == commStateOpen) {
    // Once per opening, for a report that stands: neither a stale report nor one that
    // repeats an opening (its close was stale) shows the settings again.
    if (!settingsShown_ && OnTerminalLine) OnTerminalLine(this, linkTermInfo, parts_.Port->GetConfigAsString());
    settingsShown_ = true;
    if (portClosedSinceOpen_ && parts_.Modem != nullptr) parts_.Modem->DeviceRestarted("the port was opened again");
    portWasOpen_ = true;
    portClosedSinceOpen_ = false;
  } else if (State == commStateClosed || State == commStateFailed) {
    portClosedSinceOpen_ = portWasOpen_;
    settingsShown_ = false;
  }
  // Whatever was buffered belongs to the port as it was.
  if (parts_.Top != nullptr) parts_.Top->DeleteChannel(nullptr);
}

void TLinkSupervisor::RegistrationChanged(int Solic, int Value) {
  UpdateStatus();
  if (!OnTerminalLine) return;
  std::string solic, value;
  VZelModemPerifRecord_Network::CREGSolicToStr(static_cast<VZelModemPerifNetwork_CREGSolic>(Solic), solic);
  VZelModemPerifRecord_Network::CREGValueToStr(static_cast<VZelModemPerifNetwork_CREGValue>(Value), value);
  OnTerminalLine(this, linkTermInfo, "Registration status changed: Solic=" + solic + " Value=" + value);
}

void TLinkSupervisor::IdentityChanged() {
  if (identity_ == nullptr) return;
  SetLinkIdentity(status_, identity_->Record().IMEI());
  Publish();
}

void TLinkSupervisor::RawTransfer(int Kind, const std::string& Data, VZelGeneralDistributor* Lowest, bool failed) {
  Terminal(Kind, Data, Lowest != nullptr && !failed);
}

void TLinkSupervisor::Terminal(int Kind, const std::string& Data, bool EndLine) {
  if (!OnTerminalText) return;
  std::string shown(Data);
  if (Kind >= 0 && Kind < static_cast<int>(std::size(masks_))) masks_[Kind].Feed(shown);
  else shown = MaskSecretCodes(Data);
  OnTerminalText(this, Kind, shown, EndLine);
}

void TLinkSupervisor::SetColour(TColor Colour) {
  status_.ModeColor = Colour;
  Publish();
}

void TLinkSupervisor::Publish() {
  if (status_ == published_) return;
  published_ = status_;
  if (OnStatusChanged) OnStatusChanged(this, status_);
}
