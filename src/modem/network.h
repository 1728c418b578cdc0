// The network peripheral: follows the device's attachment to the mobile network.
// Signal quality ("+CSQ"), the circuit-switched bearer ("+CBST"), operator selection
// and names ("+COPS"), packet attachment ("+CGATT?") and registration ("+CREG", or
// "+CGREG" while the device is attached for packet data) with its unsolicited reports
// and cell location; on request the prepaid credit, from the SIM's charge meters
// (read through the SIM file peripheral when there is one, else "+CACM?"/"+CAMM?")
// or with an operator's USSD query.
//
// Its record holds the wanted settings and what the device last reported; the
// peripheral's six Changed events (Sender = the modem) report changes, batched per
// answer so one answer fires each event at most once, in the order CSQ, CREG, COPS,
// CBST, Credit (the operator-list event fires at once).
//
// Every command form is learned as unknown, supported or rejected; a rejected form is
// asked again only after the modem's Reset. A value line without its prefix is read as
// the answer of the query in flight. A query that ends OK without a usable value is
// not asked again in the connection (the signal and the registration: at their
// period); a registration the device never tells, by query or report, holds no
// sending, and where it cannot be asked the operator query tells it. A setting the device takes with OK but
// does not honour (the operator-name format, the selection mode, the registration
// reporting) is asked for once in a connection. A "not registered" learned by asking
// (a registration query, or an operator query that names no operator) is asked again
// at the registration's repeat interval until the device is registered: the device
// may never report its return.
//
// A device that refuses error reporting altogether is a fixed device (the operation
// peripheral finds it and asks every peripheral to AssumeReady): it counts as
// registered and is asked nothing.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "modem/perif.h"

enum VZelModemPerifNetwork_CREGSolic : std::int8_t {
  vzmpNetwork_CREGSolic_Auto = -2,
  vzmpNetwork_CREGSolic_Unknown = -1,
  vzmpNetwork_CREGSolicNo = 0,
  vzmpNetwork_CREGSolicYes = 1,
  vzmpNetwork_CREGSolicFull = 2,
};

// Registration value: the reported status + 1; 0 while unknown.
using VZelModemPerifNetwork_CREGValue = std::uint8_t;
enum : VZelModemPerifNetwork_CREGValue {
  vzmpNetwork_CREGValue_Unknown = 0,
  vzmpNetwork_CREGValueNotSearch = 1,
  vzmpNetwork_CREGValueRegist = 2,
  vzmpNetwork_CREGValueWorking = 3,
  vzmpNetwork_CREGValueDenied = 4,
  vzmpNetwork_CREGValueUnknown = 5,
  vzmpNetwork_CREGValueRoaming = 6,
};

// The numbers are the command values.
enum VZelModemPerifNetwork_COPSMode : std::int8_t {
  vzmpNetwork_COPSMode_Unknown = -1,
  vzmpNetwork_COPSModeAuto = 0,
  vzmpNetwork_COPSModeManual = 1,
  vzmpNetwork_COPSModeUnreg = 2,
  vzmpNetwork_COPSModeSetFormat = 3,
  vzmpNetwork_COPSModeManAuto = 4,
};

enum VZelModemPerifNetwork_COPSFormat : std::int8_t {
  vzmpNetwork_COPSFormat_Unknown = -1,
  vzmpNetwork_COPSFormatLong = 0,
  vzmpNetwork_COPSFormatShort = 1,
  vzmpNetwork_COPSFormatNumeric = 2,
};

enum VZelModemPerifRecord_NetworkOptions : std::uint8_t { vzmpNet_workCOPS = 0 };
// A set of VZelModemPerifRecord_NetworkOptions, one bit each.
using VZelModemPerifRecord_NetworkOptionSet = std::uint32_t;
constexpr VZelModemPerifRecord_NetworkOptionSet NetworkOption(VZelModemPerifRecord_NetworkOptions o) {
  return VZelModemPerifRecord_NetworkOptionSet{1} << o;
}

class VZelModemPerifRecord_Network;
class VZelSIMfileE;

// A setting the device took with OK, checked against its next read: a device that
// takes a value and goes on showing another one does not honour it, and asked again
// it would only take it and ignore it again, for ever. Such a value is not asked for
// again in the connection. Values 0 .. N-1.
template <std::size_t N>
class VZelModemSettingCheck {
 public:
  // The device answered OK to setting value v.
  void Taken(int v) { taken_ = v; }
  // A read of the setting shows value v: a value taken that differs was not honoured.
  // A read that does not show the setting (v negative) leaves the check to the next.
  void Shown(int v) {
    if (v < 0) return;
    if (taken_ >= 0 && taken_ != v && static_cast<std::size_t>(taken_) < N)
      ignored_[static_cast<std::size_t>(taken_)] = true;
    taken_ = -1;
  }
  bool Ignored(int v) const {
    return v >= 0 && static_cast<std::size_t>(v) < N && ignored_[static_cast<std::size_t>(v)];
  }
  // A new connection: every value may be tried once more.
  void Clear() {
    taken_ = -1;
    ignored_ = {};
  }

 private:
  int taken_ = -1;
  std::array<bool, N> ignored_{};
};

// One operator as "+COPS" reported it.
class VZelModemPerif_Network_Operator {
 public:
  explicit VZelModemPerif_Network_Operator(VZelModemPerifRecord_Network* owner) : owner_(owner) {}

  // 0 unknown, 1 available, 2 current, 3 forbidden.
  std::int32_t Status = 0;

  const std::string& LongName() const { return names_[0]; }
  const std::string& ShortName() const { return names_[1]; }
  const std::string& Numeric() const { return names_[2]; }
  // The name in a format (0 long, 1 short, 2 numeric) and whether it is known.
  const std::string& Name(int format) const { return names_.at(static_cast<std::size_t>(format)); }
  bool Known(int format) const { return format >= 0 && format <= 2 && known_[static_cast<std::size_t>(format)]; }
  // Each says whether the name changed. The numeric code "?????" is ignored; a known
  // long name is not replaced by one beginning with "CC".
  bool SetName(int format, const std::string& text);
  bool SetLongName(const std::string& text) { return SetName(0, text); }
  bool SetShortName(const std::string& text) { return SetName(1, text); }
  bool SetNumeric(const std::string& text) { return SetName(2, text); }
  VZelModemPerifRecord_Network* Owner() const { return owner_; }

 private:
  VZelModemPerifRecord_Network* owner_;
  std::array<std::string, 3> names_;
  std::array<bool, 3> known_{};
};

using TNetworkCSQEvent = std::function<void(TObject* Sender, int Signal, int ErrorRate)>;
using TNetworkCREGEvent =
    std::function<void(TObject* Sender, VZelModemPerifNetwork_CREGSolic Solic, VZelModemPerifNetwork_CREGValue Value,
                       std::int64_t LocArea, std::int64_t CellID)>;
using TNetworkCOPSEvent = std::function<void(TObject* Sender, VZelModemPerifNetwork_COPSMode Mode,
                                             VZelModemPerifNetwork_COPSFormat Fmt,
                                             VZelModemPerif_Network_Operator* CurrOper)>;
using TNetworkCBSTEvent = std::function<void(TObject* Sender, int speed, int name, int ce)>;

class VZelModemPerifRecord_Network {
 public:
  // Events the record raises through OnEvent (one bit each).
  enum Event : unsigned { evCSQ = 1, evCREG = 2, evCOPS = 4, evCBST = 8, evCredit = 16, evCOPSList = 32 };

  VZelModemPerifRecord_Network() = default;
  VZelModemPerifRecord_Network(const VZelModemPerifRecord_Network&) = delete;
  VZelModemPerifRecord_Network& operator=(const VZelModemPerifRecord_Network&) = delete;

  // ---- published settings ----
  VZelModemPerifRecord_NetworkOptionSet Options = NetworkOption(vzmpNet_workCOPS);
  bool WorkCOPS() const { return (Options & NetworkOption(vzmpNet_workCOPS)) != 0; }
  VZelModemPerifNetwork_CREGSolic WantedCREGSolic = vzmpNetwork_CREGSolic_Auto;
  VZelModemPerifNetwork_COPSMode WantedCOPSMode = vzmpNetwork_COPSMode_Unknown;
  VZelModemPerifNetwork_COPSFormat WantedCOPSFormat = vzmpNetwork_COPSFormat_Unknown;
  // Period of "+CSQ" in ms; 0 asks once.
  std::uint32_t RepeatCSQ = 15000;
  // "+CBST" values to set; -1 leaves the device's value. Setting one recomputes the
  // effective values at once.
  std::int32_t WantedCBSTspeed() const { return wantedCBST_[0]; }
  std::int32_t WantedCBSTname() const { return wantedCBST_[1]; }
  std::int32_t WantedCBSTce() const { return wantedCBST_[2]; }
  void SetWantedCBSTspeed(std::int32_t v) { SetWantedCBST(0, v); }
  void SetWantedCBSTname(std::int32_t v) { SetWantedCBST(1, v); }
  void SetWantedCBSTce(std::int32_t v) { SetWantedCBST(2, v); }
  std::int32_t WantedCBST(int i) const { return wantedCBST_.at(static_cast<std::size_t>(i)); }

  // Requests: queue "+COPS=?" / find out the prepaid credit.
  bool RequestCOPSList = false;
  bool RequestCredit = false;
  // Selects an operator of the list (nil: none); the peripheral registers on it.
  void ChooseOperator(VZelModemPerif_Network_Operator* op) { chosen_ = op; }
  VZelModemPerif_Network_Operator* ChosenOperator() const { return chosen_; }

  // ---- learned values ----
  VZelModemPerifNetwork_CREGSolic Solic() const { return solic_; }
  VZelModemPerifNetwork_CREGValue Value() const { return value_; }
  // Location area and cell id: unsigned 32-bit values, -1 unknown.
  std::int64_t LocArea() const { return locArea_; }
  std::int64_t CellID() const { return cellId_; }
  bool Registered() const { return value_ == vzmpNetwork_CREGValueRegist || value_ == vzmpNetwork_CREGValueRoaming; }
  int Signal() const { return signal_; }        // 0..31, 99 unknown
  int ErrorRate() const { return errorRate_; }  // 99 unknown
  VZelModemPerifNetwork_COPSMode COPSMode() const { return copsMode_; }
  VZelModemPerifNetwork_COPSFormat COPSFormat() const { return copsFormat_; }
  std::int32_t CBST(int i) const { return cbst_.at(static_cast<std::size_t>(i)); }
  const std::string& Credit() const { return credit_; }
  std::int64_t ACM() const { return acm_; }
  std::int64_t ACMmax() const { return acmMax_; }
  std::uint32_t ACMTime() const { return acmTime_; }
  std::uint32_t ACMmaxTime() const { return acmMaxTime_; }
  const std::string& Currency() const { return currency_; }
  double PricePerUnit() const { return pricePerUnit_; }

  // ---- operators ----
  int OperatorCount() const { return static_cast<int>(operators_.size()); }
  // -1: the current operator (the first with status 2); else operator i; nil when none.
  VZelModemPerif_Network_Operator* GetOperator(int i) const;
  // Index -1: the operator whose name in that format is the text, else the current
  // one while it has no name in that format, else a new one; it becomes current.
  // Index i >= 0: operator i (the list grows to it). Says whether the list or a name
  // changed.
  bool SetOperatorName(int index, int format, const std::string& text);
  VZelModemPerif_Network_Operator* AddOperator();
  // Operator changes other than names and the list (a status) mark COPS changed.
  void OperatorChanged() { Mark(evCOPS); }

  // ---- the peripheral's side ----
  // Each stores a differing value and marks its event.
  void SetSignal(int signal, int errorRate);
  void SetCREG(VZelModemPerifNetwork_CREGSolic solic, VZelModemPerifNetwork_CREGValue value, std::int64_t loc,
               std::int64_t cell);
  void SetCOPS(VZelModemPerifNetwork_COPSMode mode, VZelModemPerifNetwork_COPSFormat format);
  void SetCBST(std::int32_t speed, std::int32_t name, std::int32_t ce);
  void SetCredit(const std::string& text);
  void SetACM(std::int64_t v, std::uint32_t time) { acm_ = v, acmTime_ = time; }
  void SetACMmax(std::int64_t v, std::uint32_t time) { acmMax_ = v, acmMaxTime_ = time; }
  void SetCurrency(const std::string& currency, double price) { currency_ = currency, pricePerUnit_ = price; }
  // With a currency and both meters read within 10000 ms: the credit text, and the
  // request is done.
  void UpdateCredit(std::uint32_t now);
  // Forgets everything learned (the wanted settings stay).
  void Forget(std::uint32_t now);

  // Batching: while the depth is above 0 changes only mark their events; the outermost
  // EndUpdate fires the marked ones.
  void BeginUpdate() { ++updateDepth_; }
  void EndUpdate();
  void Mark(unsigned event);
  std::function<void(Event e)> OnEvent;
  std::function<void()> OnWantedCBSTChange;

  // Copies the published settings.
  void Assign(const VZelModemPerifRecord_Network& source);

  static void CREGSolicToStr(VZelModemPerifNetwork_CREGSolic value, std::string& text);
  static void CREGValueToStr(VZelModemPerifNetwork_CREGValue value, std::string& text);

 private:
  void SetWantedCBST(int i, std::int32_t v);

  std::array<std::int32_t, 3> wantedCBST_{-1, -1, -1};
  VZelModemPerif_Network_Operator* chosen_ = nullptr;
  VZelModemPerifNetwork_CREGSolic solic_ = vzmpNetwork_CREGSolic_Unknown;
  VZelModemPerifNetwork_CREGValue value_ = vzmpNetwork_CREGValue_Unknown;
  std::int64_t locArea_ = -1, cellId_ = -1;
  int signal_ = 99, errorRate_ = 99;
  VZelModemPerifNetwork_COPSMode copsMode_ = vzmpNetwork_COPSMode_Unknown;
  VZelModemPerifNetwork_COPSFormat copsFormat_ = vzmpNetwork_COPSFormat_Unknown;
  std::vector<std::unique_ptr<VZelModemPerif_Network_Operator>> operators_;
  std::array<std::int32_t, 3> cbst_{-1, -1, -1};
  std::string credit_;
  std::int64_t acm_ = -1, acmMax_ = -1;
  std::uint32_t acmTime_ = 0, acmMaxTime_ = 0;
  std::string currency_;
  double pricePerUnit_ = 1.0;
  int updateDepth_ = 0;
  unsigned pending_ = 0;
};

class VZelModemPerif_Network : public VZelModemPerif {
 public:
  // Phases (the command claimed): 1 "+CSQ", 2 its test; 3 registration query, 4 set,
  // 5 test; 6 "+COPS?", 7 "+COPS=", 8 "+COPS=?"; 9..11 "+CGATT" query, set, test;
  // 12..14 "+CBST"; 15..17 "+CACM"; 18..20 "+CAMM"; 21..23 "+CPUC"; 24 the "+CUSD"
  // query, 25 "+CUSD=" (or a USSD dial), 26 the "+CUSD" test.
  explicit VZelModemPerif_Network(VZelDECTModem* modem);
  ~VZelModemPerif_Network() override;

  VZelModemPerifRecord_Network& Record() { return *record_; }

  // The modem's events; Sender is the modem.
  TNetworkCSQEvent ChangedNetworkCSQ;
  TNetworkCREGEvent ChangedNetworkCREG;
  TNetworkCOPSEvent ChangedNetworkCOPS;
  TNotifyEvent ChangedNetworkCOPSList;
  TNetworkCBSTEvent ChangedNetworkCBST;
  TNotifyStringEvent ChangedNetworkCredit;

  void AssumeReady(std::uint32_t now, int x) override;
  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void AfterReset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void Tick(std::uint32_t now) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override;
  // Registered (or a fixed device, or a device that tells its registration neither by
  // a query nor by a report: sending does not wait for what will not come).
  bool QueryState() override;
  bool IsReadyToGo() override;
  bool IsWaiting() override { return GetBusy() || phase_ != 0; }
  void Assign(const VZelDECTModemPerif* source) override;
  void IdentityChanged(const std::string& manufacturer, const std::string& model) override;

  // ---- state views ----
  std::uint8_t Phase() const { return phase_; }
  // A fixed device: told by AssumeReady, or the operation peripheral's finding.
  bool Fixed() const;
  // 0 undecided, 1 "+CGREG", 2 "+CREG".
  std::uint8_t RegCommand() const { return regCmd_; }
  // 0 unknown, 1 known, 2 unsupported, 3 no value in this connection.
  std::uint8_t AttachState() const { return attach_; }
  // Support (0 unknown, 1 supported, 2 rejected) of a solicitation value 0..2 of
  // "+CREG=" (gprs false) or "+CGREG=".
  std::uint8_t SolicSupport(bool gprs, int v) const { return solic_.at(gprs).at(static_cast<std::size_t>(v)); }
  std::uint8_t RegTestSupport(bool gprs) const { return regTest_.at(gprs); }
  std::uint8_t COPSFormatSupport(int f) const { return copsFormat_.at(static_cast<std::size_t>(f)); }
  std::uint8_t COPSModeSupport(int m) const { return copsMode_.at(static_cast<std::size_t>(m)); }
  // The CBST values the peripheral works towards (-1 unknown).
  std::int32_t EffectiveCBST(int i) const { return cbstEff_.at(static_cast<std::size_t>(i)); }
  const std::string& CBSTList(int i) const { return cbstList_.at(static_cast<std::size_t>(i)); }
  std::uint8_t CBSTState() const { return cbstState_; }
  bool Ericsson() const { return ericsson_; }
  bool ExclusiveCBST() const { return exclusiveCBST_; }
  const std::string& PendingUSSD() const { return ussd_; }
  // The solicitation the peripheral works towards (_Auto resolved, rejected values
  // stepped past); _Unknown when none.
  VZelModemPerifNetwork_CREGSolic TargetSolic() const;
  // Recomputes the effective CBST values (after "+CBST=?" and wanted changes).
  void ComputeEffectiveCBST();

 private:
  void FireEvent(VZelModemPerifRecord_Network::Event e);
  void SetPhase(std::uint8_t p) { phase_ = p, answered_ = false, gotValue_ = false; }
  // The answer name of the claimed query, for a value line sent without it; "" when
  // no query of ours waits.
  std::string BareName() const;
  // A registration query the device neither refuses nor answers without a status.
  bool RegistrationAskable() const;
  // No registration status known, and the query is refused or gave none.
  bool RegistrationUntold() const;
  // The claimed query ended OK without a usable value.
  void NoValue(std::uint32_t now);
  void SetUSSD(const std::string& code, std::uint32_t now);
  void PollCBST();
  bool PollOperators(std::uint32_t now);
  void PollRegistration(std::uint32_t now);
  void PollCredit(std::uint32_t now);
  void HandleRegLine(std::uint32_t now, bool gprs, std::string rest, bool& completed, bool& handled);
  void HandleCOPSQuery(std::uint32_t now, std::string rest);
  void HandleCOPSList(std::string rest);
  void HandleUSSD(std::string rest);
  void HandleFinal(std::uint32_t now, std::int32_t code, bool& handled);
  void Reject(std::uint32_t now);
  void MeterFileChanged(int meter, VZelSIMfileE* file);
  bool SimReady() const;
  std::uint8_t& Support(std::uint8_t phase);
  // A name format rejected, or not honoured in this connection.
  bool FormatRefused(int f) const {
    return copsFormat_.at(static_cast<std::size_t>(f)) == 2 || copsFormatCheck_.Ignored(f);
  }
  // A selection mode rejected, or not honoured in this connection.
  bool ModeRefused(int m) const { return copsMode_.at(static_cast<std::size_t>(m)) == 2 || copsModeCheck_.Ignored(m); }

  std::unique_ptr<VZelModemPerifRecord_Network> record_;
  std::uint8_t phase_ = 0;
  bool answered_ = false;  // the claimed command's answer line has arrived
  bool gotValue_ = false;  // and it held a usable value
  bool fixed_ = false;
  bool shutdown_ = false;

  // Support states: 0 unknown, 1 supported, 2 rejected, 3 ended without a usable value
  // in this connection (the states of "+COPS?", "+CGATT?", the registration tests, the
  // bearer and the meters).
  std::uint8_t csq_ = 0;
  std::array<std::array<std::uint8_t, 3>, 2> solic_{};  // [gprs][value]
  std::array<std::uint8_t, 2> regTest_{};
  std::array<std::uint8_t, 5> copsMode_{};
  std::array<std::uint8_t, 3> copsFormat_{};
  // The settings the device may take without honouring them, per connection: the
  // operator-name format, the selection mode, and the reporting of "+CREG" and
  // "+CGREG" ([gprs]).
  VZelModemSettingCheck<3> copsFormatCheck_;
  VZelModemSettingCheck<5> copsModeCheck_;
  std::array<VZelModemSettingCheck<3>, 2> solicCheck_{};
  std::uint8_t cops_ = 0;
  std::array<std::uint8_t, 3> meters_{};  // "+CACM", "+CAMM", "+CPUC"
  std::uint8_t ussdSupport_ = 0;
  std::uint8_t other_ = 0;  // for commands without a support state of their own

  std::uint8_t cbstState_ = 0;  // 0 ask "+CBST=?", 1 lists known, 2 unsupported, 3 no value
  std::array<std::string, 3> cbstList_;
  std::array<std::int32_t, 3> cbstEff_{-1, -1, -1};
  std::uint8_t attach_ = 0;
  std::uint8_t regCmd_ = 0;
  bool statusSince_ = false;
  // The device is not registered, as a query answer said: it may never report its
  // return, so the registration is asked again at the repeat interval.
  bool notRegisteredAsked_ = false;
  bool locationMissing_ = false;  // a query in Full mode gave no location: not asked again
  // The last registration query ended without a value: asked again at the interval.
  bool regNoValue_ = false;
  // The last signal query ended without a value: asked again at the period, and
  // readiness does not wait for it.
  bool csqNoValue_ = false;
  bool copsReread_ = false;
  // The device is registered and names no operator: asked again after this long,
  // doubled each time it still names none (0: no such answer).
  std::uint32_t copsNoNameMs_ = 0;
  std::uint32_t csqTime_ = 0, copsTime_ = 0, statusTime_ = 0;
  std::array<std::uint32_t, 2> meterAsked_{};
  std::string ussd_;
  std::uint32_t ussdTime_ = 0;
  bool ericsson_ = false;
  bool exclusiveCBST_ = true;

  // What the claimed set command carries.
  bool setGprs_ = false;
  int setValue_ = -1;  // solicitation, "+CGATT=" value
  int setCopsMode_ = -1, setCopsFormat_ = -1;
  VZelModemPerif_Network_Operator* setCopsOper_ = nullptr;
  std::array<std::int32_t, 3> setCBST_{-1, -1, -1};
};

// The hexadecimal location area or cell id of a registration report: an unsigned
// 32-bit value, -1 when absent, malformed or out of range.
std::int64_t ParseCellHex(const std::string& text);
// The credit text of a charge-meter reading: (maximum - accumulated) x price, written
// with a "." decimal point whatever the locale.
std::string FormatCredit(double value);
// A price per unit as "+CPUC" gives it ("." decimal point, any locale); false when the
// text is not a number.
bool ParsePrice(const std::string& text, double& value);
