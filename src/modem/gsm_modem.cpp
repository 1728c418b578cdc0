// The GSM modem: finer result codes, the hold-off after busy answers, the SMS prompt
// and OBEX channels and the walks over the GSM peripherals.
#include <algorithm>
#include <cctype>

#include "base/scan.h"
#include "base/timing.h"
#include "modem/calls.h"
#include "modem/framing.h"
#include "modem/identity.h"
#include "modem/locks.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/obex.h"
#include "modem/operation.h"
#include "modem/phonebook.h"
#include "modem/sim_files.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"
#include "platform/os/tick.h"
#include "sms/sms_list.h"

namespace {

// Strips leading and trailing bytes up to and including space (CR, LF and other control bytes) and
// uppercases ASCII letters only. Bytes of 128 and above are compared as unsigned, so they are
// neither trimmed nor changed. Example: " siemens\r\n" gives "SIEMENS".
std::string TrimUpper(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string r = s.substr(b, e - b);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool Begins(const std::string& s, const char* prefix) { return StartsWith(s, prefix); }

}  // namespace

// Delegates with withFeatures true, so the GSM peripherals and mode switchers are created.
VZelModem::VZelModem(TComponent* AOwner) : VZelModem(AOwner, true) {}

// With withFeatures false no GSM peripheral exists: FindPerif answers nil for each, and EachGsm
// visits nothing. The PDU and OBEX distributors are still added.
VZelModem::VZelModem(TComponent* AOwner, bool withFeatures)
    : VZelDECTModem(AOwner, "VZelModemTimeouts", "VZelModemOptions") {
  LanguageSection = "ZelDECTModem.Modem";
  if (withFeatures) CreateGsmPeripherals(*this);
  AddDistributor("DistrPDU", [this](VZelGeneralDistributor* s, std::uint32_t t) { ChildPoll(s, t); });
  AddDistributor("DistrOBEX", [this](VZelGeneralDistributor* s, std::uint32_t t) { ChildPoll(s, t); });
  // Nothing receives until the data mode is known.
  DistrAny()->SelectExclusive(nullptr);
  // The time stamps are set only after FinishConstruction. Every peripheral then present, the GSM
  // ones included, starts from the same tick.
  FinishConstruction();
  const std::uint32_t now = os::GetTickCount();
  for (int i = 0; i < PerifCount(); ++i) Perif(i)->SetTimeStamp(now);
}

VZelModem::~VZelModem() = default;

void VZelModem::DoCreateClass(const std::string& className) { VZelDECTModem::DoCreateClass(className); }

// Only data stored with major version 0 is upgraded: it gets the detectFixed option on the
// operation record. Example: major 0, minor 7 adds the option; major 1 or higher changes nothing.
void VZelModem::UpgradeStoredVersion(int major, int minor) {
  if (major >= 1) return;
  if (auto* op = FindPerif<VZelModemPerif_Operation>()) op->Record().Options.Include(vzmpOpOp_detectFixed);
}

// CONNECT is tested first as a wildcard, so any "CONNECT <speed>" gives 1. DELAYED maps to 7 like
// BUSY, so MustWait applies the same hold-off to it. Other +CME and +CMS errors give 4, and
// anything unmatched goes to the base modem.
std::int32_t VZelModem::ResultCode(const std::string& line) const {
  if (WildMatch("CONNECT*\r\n", line)) return 1;
  if (line == "RING\r\n") return 2;
  if (line == "NO CARRIER\r\n") return 3;
  if (line == "NO DIALTONE\r\n") return 6;
  if (line == "BUSY\r\n") return 7;
  if (line == "DELAYED\r\n") return 7;
  if (line == "NO ANSWER\r\n") return 8;
  if (Begins(line, "+CME ERROR: ")) {
    // The whole line, CR LF included, is uppercased before the compare. "+CME ERROR: sim busy\r\n"
    // gives 7, while "+CME ERROR: 10\r\n" gives 4.
    std::string up = line;
    for (char& c : up)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return up == "+CME ERROR: SIM BUSY\r\n" ? 7 : 4;
  }
  if (Begins(line, "+CMS ERROR: ")) return 4;
  return VZelDECTModem::ResultCode(line);
}

// While the last wait code is 7 and AfterError has not run out since the last result, every
// peripheral is held off. After that the base modem decides.
bool VZelModem::MustWait(std::uint32_t now, VZelDECTModemPerif* askingPerif) {
  const std::int32_t err = Timeouts().AfterError;
  if (WaitCode() == 7 && !TimeoutElapsed(LastResultTime(), MsTimeout(err), now))
    return true;
  return VZelDECTModem::MustWait(now, askingPerif);
}

template <class F>
void VZelModem::EachGsm(F f) {
  for (std::size_t i = 0; i < perifs_.size(); ++i)
    if (auto* p = dynamic_cast<VZelModemPerif*>(perifs_[i].get())) f(*p);
}

// Setting the same list again does nothing. A free notification is registered on each new list, so
// Notification hears when it is removed. nullptr unbinds the SMS peripheral.
void VZelModem::SetSMSList(VZelSMSList* value) {
  if (value == smsList_) return;
  if (smsList_ != nullptr) RemoveFreeNotification(smsList_);
  smsList_ = value;
  if (smsList_ != nullptr) FreeNotification(smsList_);
  if (auto* sms = FindPerif<VZelModemPerif_SMSs>()) sms->BindList(value);
}

void VZelModem::Notification(TComponent* AComponent, TOperation Operation) {
  VZelDECTModem::Notification(AComponent, Operation);
  // The list tells before any of its parts go, so the peripheral can still take its
  // listener off it.
  if (Operation != opRemove || AComponent == nullptr || AComponent != smsList_) return;
  // ListGoing must run before SetSMSList(nullptr), while smsList_ still points at the living list.
  // SetSMSList then drops the notification and binds the peripheral to nullptr.
  if (auto* sms = FindPerif<VZelModemPerif_SMSs>()) sms->ListGoing(smsList_);
  SetSMSList(nullptr);
}

namespace {

// Copies the events of the peripheral of class T from one modem to another.
template <class T, class F>
void CopyEvents(VZelModem& to, VZelModem& from, F copy) {
  // The copy is skipped when either modem lacks the peripheral, for example one built without
  // features.
  T* t = to.FindPerif<T>();
  T* f = from.FindPerif<T>();
  if (t != nullptr && f != nullptr) copy(*t, *f);
}

}  // namespace

// A source that is not a VZelModem gets only the base assign. Otherwise the SMS list pointer is
// shared, not copied, and only event handlers are copied. The learned records stay with each
// device.
void VZelModem::Assign(TComponent* source) {
  VZelDECTModem::Assign(source);
  auto* src = dynamic_cast<VZelModem*>(source);
  if (src == nullptr) return;
  SetSMSList(src->SMSList());
  CopyEvents<VZelModemPerif_Identity>(*this, *src, [](auto& t, auto& f) { t.ChangedIdentity = f.ChangedIdentity; });
  CopyEvents<VZelModemPerif_Operation>(*this, *src, [](auto& t, auto& f) {
    t.ChangedOperationCFUN = f.ChangedOperationCFUN;
    t.ChangedOperationCCLK = f.ChangedOperationCCLK;
    t.ChangedOperationCALA = f.ChangedOperationCALA;
    t.ChangedOperationBatt = f.ChangedOperationBatt;
    t.ChangedOperationCMEE = f.ChangedOperationCMEE;
  });
  CopyEvents<VZelModemPerif_CPIN>(*this, *src, [](auto& t, auto& f) {
    t.ChangedCPIN = f.ChangedCPIN;
    t.OnCodeRefused = f.OnCodeRefused;
  });
  CopyEvents<VZelModemPerif_Network>(*this, *src, [](auto& t, auto& f) {
    t.ChangedNetworkCSQ = f.ChangedNetworkCSQ;
    t.ChangedNetworkCREG = f.ChangedNetworkCREG;
    t.ChangedNetworkCOPS = f.ChangedNetworkCOPS;
    t.ChangedNetworkCOPSList = f.ChangedNetworkCOPSList;
    t.ChangedNetworkCBST = f.ChangedNetworkCBST;
    t.ChangedNetworkCredit = f.ChangedNetworkCredit;
  });
  CopyEvents<VZelModemPerif_Calls>(*this, *src, [](auto& t, auto& f) { t.ChangedCall = f.ChangedCall; });
  CopyEvents<VZelModemPerif_SMSs>(*this, *src, [](auto& t, auto& f) {
    t.ChangedSMSs = f.ChangedSMSs;
    t.ChangedSMS = f.ChangedSMS;
    t.OnSendingSMS = f.OnSendingSMS;
    t.OnSendUnconfirmed = f.OnSendUnconfirmed;
  });
  CopyEvents<VZelModemPerif_Phonebook>(*this, *src, [](auto& t, auto& f) {
    t.ChangedPhonebook = f.ChangedPhonebook;
    t.ChangedPhonebookRecord = f.ChangedPhonebookRecord;
  });
  CopyEvents<VZelModemPerif_OBEX>(*this, *src, [](auto& t, auto& f) { t.ChangedOBEX = f.ChangedOBEX; });
  CopyEvents<VZelModemPerif_SIM>(*this, *src, [](auto& t, auto& f) { t.ChangedSIM = f.ChangedSIM; });
  CopyEvents<VZelModemPerif_Locks>(*this, *src, [](auto& t, auto& f) { t.ChangedLocks = f.ChangedLocks; });
}

// Every GSM peripheral receives the trimmed, uppercased manufacturer and model, in peripheral
// order.
void VZelModem::BroadcastIdentityChanged(const std::string& manufacturer, const std::string& model) {
  const std::string m = TrimUpper(manufacturer), d = TrimUpper(model);
  EachGsm([&](VZelModemPerif& p) { p.IdentityChanged(m, d); });
}

// Each of these fan-outs visits the GSM peripherals in the order CreateGsmPeripherals added them.
void VZelModem::PDUPollAll(std::uint32_t now) {
  EachGsm([&](VZelModemPerif& p) { p.PDUPoll(now); });
}
void VZelModem::PDURecvAll(std::uint32_t now, const std::string& data) {
  EachGsm([&](VZelModemPerif& p) { p.PDURecv(now, data); });
}
void VZelModem::PDUSendAll(std::uint32_t now, const std::string& data) {
  EachGsm([&](VZelModemPerif& p) { p.PDUSend(now, data); });
}
void VZelModem::OBEXPollAll(std::uint32_t now) {
  EachGsm([&](VZelModemPerif& p) { p.OBEXPoll(now); });
}
void VZelModem::OBEXRecvAll(std::uint32_t now, const std::string& data) {
  EachGsm([&](VZelModemPerif& p) { p.OBEXRecv(now, data); });
}
void VZelModem::OBEXSendAll(std::uint32_t now, const std::string& data) {
  EachGsm([&](VZelModemPerif& p) { p.OBEXSend(now, data); });
}

// Polls are skipped while a modal exchange runs, while the receive direction is off, and unless
// the modem is active. Otherwise each poll goes only to the channel that sent it.
void VZelModem::ChildPoll(VZelGeneralDistributor* Sender, std::uint32_t TheTime) {
  if (InModal() || !Sender->GetDirectionEnabled(ComDirectionRecv)) return;
  if (Activity() != VZelDECTModemActivity_Active) return;
  if (Sender == DistrPDU()) PDUPollAll(TheTime);
  else if (Sender == DistrOBEX()) OBEXPollAll(TheTime);
}

// For PDU and OBEX the waiting receive buffer is framed and the cut applied at once, so the next
// call sees the rest. A cut of 0 leaves the buffer waiting for more.
void VZelModem::DoAdvancedRecvDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime) {
  if (Sender != DistrPDU() && Sender != DistrOBEX()) {
    VZelDECTModem::DoAdvancedRecvDecode(Sender, Ch, TheTime);
    return;
  }
  if (!IsOurChannel(Ch) || InModal()) return;
  const std::string* b = Waiting(Sender, ComDirectionRecv);
  if (b == nullptr) return;
  const TFrameCut c = Sender == DistrPDU() ? FramePDURecv(*b) : FrameOBEX(*b);
  ApplyCut(Sender, ComDirectionRecv, c.Cut, c.Complete);
}

void VZelModem::DoAdvancedSendDecode(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime) {
  if (Sender != DistrPDU() && Sender != DistrOBEX()) {
    VZelDECTModem::DoAdvancedSendDecode(Sender, Ch, TheTime);
    return;
  }
  if (!IsOurChannel(Ch) || InModal()) return;
  // The sent PDU text is framed only while the data mode's actual value is 2. Otherwise nothing is
  // cut from it.
  if (Sender == DistrPDU() && DataMode().GetActual() != 2) return;
  const std::string* b = Waiting(Sender, ComDirectionSend);
  if (b == nullptr) return;
  const TFrameCut c = Sender == DistrPDU() ? FramePDUSend(*b) : FrameOBEX(*b);
  ApplyCut(Sender, ComDirectionSend, c.Cut, c.Complete);
}

void VZelModem::DoAdvancedRecvPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                   const std::string& Data, bool& processed) {
  if (Sender != DistrPDU() && Sender != DistrOBEX()) {
    VZelDECTModem::DoAdvancedRecvPoll(Sender, Ch, TheTime, Data, processed);
    return;
  }
  // A unit already marked processed is not passed on, as with a dropped unit or one another
  // handler took. Setting the flag first keeps any later handler from taking it too.
  if (!IsOurChannel(Ch) || processed) return;
  processed = true;
  if (Sender == DistrPDU()) PDURecvAll(TheTime, Data);
  else OBEXRecvAll(TheTime, Data);
}

void VZelModem::DoAdvancedSendPoll(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                   const std::string& Data, bool& processed) {
  if (Sender != DistrPDU() && Sender != DistrOBEX()) {
    VZelDECTModem::DoAdvancedSendPoll(Sender, Ch, TheTime, Data, processed);
    return;
  }
  if (!IsOurChannel(Ch) || processed) return;
  processed = true;
  if (Sender == DistrPDU()) PDUSendAll(TheTime, Data);
  else OBEXSendAll(TheTime, Data);
}

void VZelModem::DoAdvancedRecvTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                       const std::string& Data, VZelGeneralDistributor* Lowest, bool failed) {
  if (Sender != DistrPDU() && Sender != DistrOBEX()) {
    VZelDECTModem::DoAdvancedRecvTransfer(Sender, Ch, TheTime, Data, Lowest, failed);
    return;
  }
  if (!IsOurChannel(Ch)) return;
  // The last argument tells the four channels apart: 0 PDU received, 1 PDU sent, 2 OBEX received,
  // 3 OBEX sent. Received data counts as delivered when a lowest distributor exists.
  ReportTransfer(TheTime, Data, Lowest != nullptr, Sender == DistrPDU() ? 0 : 2);
}

void VZelModem::DoAdvancedSendTransfer(VZelGeneralDistributor* Sender, TObject* Ch, std::uint32_t TheTime,
                                       const std::string& Data, VZelGeneralDistributor* Lowest, bool failed) {
  if (Sender != DistrPDU() && Sender != DistrOBEX()) {
    VZelDECTModem::DoAdvancedSendTransfer(Sender, Ch, TheTime, Data, Lowest, failed);
    return;
  }
  if (!IsOurChannel(Ch)) return;
  // The sent PDU succeeds unless failed is set, whereas sent OBEX, like the received side, depends
  // on Lowest being non-null.
  if (Sender == DistrPDU()) ReportTransfer(TheTime, Data, !failed, 1);
  else ReportTransfer(TheTime, Data, Lowest != nullptr, 3);
}
