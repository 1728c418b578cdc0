// Settings of the serial port: the rate table and the line-setting enumerations,
// the device control block the port's settings are written to (and read back
// from the configuration dialog), and the four published settings objects.
// The control block is this program's own description of a port's settings; the
// device layer (tty_device.h) translates it to the terminal driver in one place.
#pragma once
#include <cstdint>
#include <string>

#include "base/types.h"

class TRYZComm32;

enum class TBaudRate : std::uint8_t {
  ____110, ____300, ____600, ___1200, ___2400, ___4800, ___9600, __14400, __19200,
  __38400, __56000, __57600, _115200, _128000, _230400, _256000, _460800
};
enum class TParity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : std::uint8_t { _1, _1_5, _2 };
enum class TDataBits : std::uint8_t { _4, _5, _6, _7, _8 };

constexpr int BaudRateCount = 17;
extern const std::uint32_t BaudRateTable[BaudRateCount];
extern const char* const ParityNames[5];
extern const char* const StopBitNames[3];
// The index of Rate in the rate table; -1 when it is not there.
int BaudRateIndex(std::uint32_t Rate);

enum VZelSignalControl_DTR : std::uint8_t {
  VZelSignalControl_DTROff, VZelSignalControl_DTREnable, VZelSignalControl_DTRHandshake
};
enum VZelSignalControl_RTS : std::uint8_t {
  VZelSignalControl_RTSOff, VZelSignalControl_RTSEnable, VZelSignalControl_RTSHandshake, VZelSignalControl_RTSToggle
};

// Device control block: the port's line settings in one record.
struct TDCB {
  static constexpr std::uint32_t fBinary = 0x1;
  static constexpr std::uint32_t fParity = 0x2;
  static constexpr std::uint32_t fOutxCtsFlow = 0x4;
  static constexpr std::uint32_t fOutxDsrFlow = 0x8;
  static constexpr std::uint32_t fDtrControlMask = 0x30;  // 0 off, 0x10 enable, 0x20 handshake
  static constexpr std::uint32_t fDsrSensitivity = 0x40;
  static constexpr std::uint32_t fTXContinueOnXoff = 0x80;
  static constexpr std::uint32_t fOutX = 0x100;
  static constexpr std::uint32_t fInX = 0x200;
  static constexpr std::uint32_t fRtsControlMask = 0x3000;  // 0 off, 0x1000 enable, 0x2000 handshake, 0x3000 toggle

  std::uint32_t BaudRate = 0;
  std::uint32_t Flags = 0;
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 0;  // 4..8
  std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;

  int DtrControl() const { return static_cast<int>((Flags & fDtrControlMask) >> 4); }
  int RtsControl() const { return static_cast<int>((Flags & fRtsControlMask) >> 12); }
};

// Time-outs of reads and writes, kept with the port's settings.
struct TCommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};

// Modem lines and handshake. Every write of DTR or RTS acts on an open port's line.
class RYZComm32Signals {
 public:
  explicit RYZComm32Signals(TRYZComm32* Owner) : owner_(Owner) {}
  RYZComm32Signals(const RYZComm32Signals&) = delete;
  RYZComm32Signals& operator=(const RYZComm32Signals&) = delete;
  void Assign(const RYZComm32Signals& Source);

  bool DTR() const { return dtr_; }
  void SetDTR(bool Value);
  VZelSignalControl_DTR DTRControl() const { return dtrControl_; }
  void SetDTRControl(VZelSignalControl_DTR Value);
  bool RTS() const { return rts_; }
  void SetRTS(bool Value);
  VZelSignalControl_RTS RTSControl() const { return rtsControl_; }
  void SetRTSControl(VZelSignalControl_RTS Value);
  bool CTSHandshake() const { return ctsHandshake_; }
  void SetCTSHandshake(bool Value);
  bool DSRHandshake() const { return dsrHandshake_; }
  void SetDSRHandshake(bool Value);
  bool XOnOffTransmit() const { return xOnOffTransmit_; }
  void SetXOnOffTransmit(bool Value);
  bool XOnOffReceive() const { return xOnOffReceive_; }
  void SetXOnOffReceive(bool Value);

 private:
  friend class TRYZComm32;
  TRYZComm32* owner_;
  bool dtr_ = true;
  VZelSignalControl_DTR dtrControl_ = VZelSignalControl_DTREnable;
  bool rts_ = true;
  VZelSignalControl_RTS rtsControl_ = VZelSignalControl_RTSEnable;
  bool ctsHandshake_ = false;
  bool dsrHandshake_ = false;
  bool xOnOffTransmit_ = false;
  bool xOnOffReceive_ = false;
};

class RYZComm32Chars {
 public:
  explicit RYZComm32Chars(TRYZComm32* Owner) : owner_(Owner) {}
  RYZComm32Chars(const RYZComm32Chars&) = delete;
  RYZComm32Chars& operator=(const RYZComm32Chars&) = delete;
  void Assign(const RYZComm32Chars& Source);

  char XOn = 17;
  char XOff = 19;
  char Evt = 0;

 private:
  TRYZComm32* owner_;
};

class RYZComm32Options {
 public:
  explicit RYZComm32Options(TRYZComm32* Owner) : owner_(Owner) {}
  RYZComm32Options(const RYZComm32Options&) = delete;
  RYZComm32Options& operator=(const RYZComm32Options&) = delete;
  void Assign(const RYZComm32Options& Source) { EnhancedName = Source.EnhancedName; }

  // Kept for configuration files; device paths need no name prefix here.
  Tristate EnhancedName = TristateTrue;

 private:
  [[maybe_unused]] TRYZComm32* owner_;
};

class RYZComm32Timeouts {
 public:
  explicit RYZComm32Timeouts(TRYZComm32* Owner) : owner_(Owner) {}
  RYZComm32Timeouts(const RYZComm32Timeouts&) = delete;
  RYZComm32Timeouts& operator=(const RYZComm32Timeouts&) = delete;
  void Assign(const RYZComm32Timeouts& Source);

  static constexpr int Count = 5;
  // By index 0..4: ReadInterval, ReadTotalConst, ReadTotalMult, WriteTotalConst,
  // WriteTotalMult; another index throws.
  std::uint32_t Get(int Index) const;
  void Set(int Index, std::uint32_t Value);

  std::uint32_t ReadInterval() const { return Get(0); }
  void SetReadInterval(std::uint32_t v) { Set(0, v); }
  std::uint32_t ReadTotalConst() const { return Get(1); }
  void SetReadTotalConst(std::uint32_t v) { Set(1, v); }
  std::uint32_t ReadTotalMult() const { return Get(2); }
  void SetReadTotalMult(std::uint32_t v) { Set(2, v); }
  std::uint32_t WriteTotalConst() const { return Get(3); }
  void SetWriteTotalConst(std::uint32_t v) { Set(3, v); }
  std::uint32_t WriteTotalMult() const { return Get(4); }
  void SetWriteTotalMult(std::uint32_t v) { Set(4, v); }
  // The port's modem-status poll period (ms); nothing is applied.
  std::uint32_t ModemPollPeriod() const;
  void SetModemPollPeriod(std::uint32_t Value);

 private:
  friend class TRYZComm32;
  TRYZComm32* owner_;
  std::uint32_t values_[Count] = {10, 0, 0, 0, 0};
};
