// The serial port: a communication channel over a tty device, with a read thread
// and a write thread that only move bytes. The read thread reports received data,
// line events and "the device is gone"; the write thread writes what SendData
// queued. Both reach the loop's thread only through posted callables, and every
// event of the component fires there. Closing signals both threads and joins them.
//
// Port names: a path is used as given, a bare name gets "/dev/", and "COMn" stays
// an alias of "/dev/ttyS(n-1)" so old configuration files still work. Only a tty
// character device is opened (never created), exclusively.
//
// Construction code sets the loading flag (BeginLoading), assigns properties (they
// only store then), and calls Loaded(), which opens the port when AutoReconnect is set.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/comm_channel.h"
#include "serial/serial_settings.h"

namespace os {
class EventLoop;
}

using TEventChangeLines = std::function<void(TObject* Sender, bool value)>;
using TEventError = std::function<void(TObject* Sender, std::uint32_t Error)>;

// The port box of the configuration dialog, as the port list sees it.
class TPortComboBox {
 public:
  virtual ~TPortComboBox() = default;
  virtual std::vector<std::string> Items() const = 0;
  virtual void SetItems(const std::vector<std::string>& Items) = 0;
  virtual std::string Text() const = 0;
  virtual bool Focused() const = 0;
  // Selects the item equal to Text (exact, then ignoring case), or shows Text as
  // free text where the box allows it; False when neither was possible.
  virtual bool SelectText(const std::string& Text) = 0;
};

class TRYZComm32;
// The port-configuration dialog: shows Dcb for the port and returns 1 when the
// user confirmed (Dcb then holds the choice), 0 when cancelled, -1 on failure.
using TPortConfigDialog = std::function<int(TRYZComm32* Port, TDCB& Dcb, bool WithParent)>;

// Comm-event bits (mask) and error and modem-status bits, as the read thread
// reports them to the main thread.
constexpr std::uint32_t EV_RXCHAR = 0x1, EV_RXFLAG = 0x2, EV_TXEMPTY = 0x4, EV_CTS = 0x8, EV_DSR = 0x10,
                        EV_RLSD = 0x20, EV_BREAK = 0x40, EV_ERR = 0x80, EV_RING = 0x100;
constexpr std::uint32_t CE_OVERRUN = 0x2, CE_RXPARITY = 0x4, CE_FRAME = 0x8, CE_BREAK = 0x10, CE_RXOVER = 0x1;
constexpr std::uint32_t MS_CTS_ON = 0x10, MS_DSR_ON = 0x20, MS_RING_ON = 0x40, MS_RLSD_ON = 0x80;

class TRYZComm32 : public VZelCommunicationComponent {
 public:
  explicit TRYZComm32(TComponent* AOwner = nullptr);
  ~TRYZComm32() override;

  // ---- published properties
  const std::string& CommPort() const { return commPort_; }
  void SetCommPort(const std::string& Value);
  TBaudRate BaudRate() const { return baudRate_; }
  void SetBaudRate(TBaudRate Value);
  // Selects the rate by its value; a rate not in the table changes nothing.
  void SetBaudRateValue(std::uint32_t Rate);
  TParity Parity() const { return parity_; }
  void SetParity(TParity Value);
  TDataBits DataBits() const { return dataBits_; }
  void SetDataBits(TDataBits Value);
  TStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TStopBits Value);
  bool AutoReconnect() const { return autoReconnect_; }
  void SetAutoReconnect(bool Value);

  RYZComm32Signals& Signals() { return signals_; }
  void SetSignals(const RYZComm32Signals& Value) { signals_.Assign(Value); }
  RYZComm32Chars& Chars() { return chars_; }
  void SetChars(const RYZComm32Chars& Value) { chars_.Assign(Value); }
  RYZComm32Options& Options() { return options_; }
  void SetOptions(const RYZComm32Options& Value) { options_.Assign(Value); }
  RYZComm32Timeouts& Timeouts() { return timeouts_; }
  void SetTimeouts(const RYZComm32Timeouts& Value) { timeouts_.Assign(Value); }

  // Fired for a close request of a thread that does not close the port.
  TNotifyEvent OnRequestHangup;
  TNotifyEvent OnBreak;
  TEventChangeLines OnChangedCTS;
  TEventChangeLines OnChangedDSR;
  TNotifyEvent OnErrorFrame;
  TNotifyEvent OnErrorOverrun;
  TNotifyEvent OnErrorParity;
  TNotifyEvent OnErrorBreak;
  TEventError OnErrorOther;
  TEventChangeLines OnRing;
  TEventChangeLines OnChangedRLSD;
  TNotifyEvent OnRxChar;
  TNotifyEvent OnRxFlag;
  TNotifyEvent OnTxEmpty;
  // Told, while the port is open, which of the stored settings its driver cannot carry
  // (each name after a blank: " DTR handshake 1.5 stop bits") whenever that changes to
  // something; the port runs with the rest of them, as far as the driver took them.
  std::function<void(TRYZComm32* Sender, const std::string& Refused)> OnSettingsRefused;

  // The kernel name of the open device, upper-cased ("TTYUSB0"); "?" when it
  // cannot be told; empty while closed.
  const std::string& DeviceName() const { return deviceName_; }
  // The device path a port name stands for.
  static std::string DevicePath(const std::string& PortName);

  // ---- the channel
  void SetOnStateChange(TEventChangeState Value) override;
  void SetOnAdvancedStateChange(TAdvancedEventChangeState Value) override;
  std::string GetConfigAsString() override;
  void SetConfigAsString(const std::string& Value) override;
  bool Open() override;
  void Close() override;
  using VZelCommunicationComponent::SendData;
  bool SendData(const void* Buffer, int Len) override;
  bool IsOpen() override { return fd_ >= 0; }
  // Why the last Open failed (an errno value; 0 after one that worked).
  int OpenError() const { return openError_; }
  TCommState GetState() override;
  bool ShowConfigDialog(bool WithParent) override;
  void Loaded() override;

  // Copies every setting and event but the port name.
  void Assign(const TRYZComm32& Source);

  // Writes the stored settings to an open port; False when closed or refused.
  bool UpdateDCB();
  // UpdateDCB, then writes DTR and RTS again so the lines follow the stored values.
  bool UpdateDCB2();
  // The stored settings as a control block (over the port's current one when open).
  TDCB FillDCB();
  // Takes the line settings of a control block (after the dialog), then UpdateDCB.
  bool ApplyDCB(const TDCB& Dcb, bool KeepRtsControl);

  // Modem-status bits, read from the device at most every ModemPollPeriod ms.
  std::uint32_t PollModemStatus();
  std::uint32_t ModemStatus() const { return modemStatus_; }
  std::uint32_t ModemPollPeriod = 10;

  // Fills the configuration dialog's port box (see the .cpp). False without a box.
  bool FillPortList(TPortComboBox* Combo);
  bool FillPortListMask(TPortComboBox* Combo, std::string& Mask);
  // Where the port list looks: the tty class folder (default "/sys/class/tty") and
  // the device folder (default "/dev"); tests point them at a fake tree.
  static void SetPortListRoot(const std::string& ClassRoot, const std::string& DevRoot = "/dev");
  // The configuration dialog; without one ShowConfigDialog acts as if it was cancelled.
  static void SetConfigDialog(TPortConfigDialog Dialog);

 private:
  friend class RYZComm32Signals;
  friend class RYZComm32Chars;
  friend class RYZComm32Timeouts;
  struct Shared;
  struct Session;

  void CloseComm(bool Error);
  void PostStateChange(TCommState State);
  void HandleStateChange(TCommState State);
  void HandleCloseRequest(std::uint32_t Error);
  void HandleCommEvent(std::uint32_t Mask, std::uint32_t ErrorsAndStatus);
  void SetModemStatus(std::uint32_t Status);
  void DeliverData(const std::string& Data);
  void LineSettingChanged();
  void ApplyLine(bool dtr, bool value);
  bool Streaming() const { return Loading(); }

  std::string commPort_ = "COM1";
  int fd_ = -1;
  bool failed_ = false;  // closed after an error or failed to open (state 0)
  int openError_ = 0;
  std::string deviceName_;
  TBaudRate baudRate_ = TBaudRate::__19200;
  TParity parity_ = TParity::None;
  std::string refused_;  // the settings the open port's driver refused, as last told
  TStopBits stopBits_ = TStopBits::_1;
  TDataBits dataBits_ = TDataBits::_8;
  RYZComm32Signals signals_{this};
  RYZComm32Chars chars_{this};
  RYZComm32Options options_{this};
  RYZComm32Timeouts timeouts_{this};
  TCommTimeouts commTimeouts_;
  bool suppressStatePost_ = false;
  TCommState lastState_ = commStateLookUp;
  bool autoReconnect_ = true;
  std::uint32_t modemStatus_ = 0;
  std::atomic<std::uint32_t> lastModemPoll_{0};  // the read thread reads it
  bool noModemLines_ = false;
  std::shared_ptr<Shared> shared_;     // what posted callables check before they touch us
  std::unique_ptr<Session> session_;   // the threads and descriptors of the open port
  std::uint64_t sessionId_ = 0;
  std::uint64_t closings_ = 0;  // CloseComm calls: Open learns whether a handler closed the port
  os::EventLoop* loop_ = nullptr;
};
