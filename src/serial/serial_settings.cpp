/*
 * Holds the rate and name tables and the setters of the settings objects. A setter stores its
 * value and then, through the owning port, pushes it to the device. DTR and RTS go through
 * ApplyLine. Handshake, line-control and time-out changes go through UpdateDCB2, which also
 * rewrites both lines. XON/XOFF changes and the characters go through UpdateDCB. Every setter
 * except those of DTR, RTS and the poll period returns early on an unchanged value, so nothing is
 * rewritten.
 */
#include "serial/serial_settings.h"

#include <stdexcept>

#include "serial/serial_port.h"

// In TBaudRate order, so index 8 (__19200) holds 19200.
const std::uint32_t BaudRateTable[BaudRateCount] = {110,   300,   600,    1200,   2400,   4800,   9600,  14400, 19200,
                                                    38400, 56000, 57600, 115200, 128000, 230400, 256000, 460800};
const char* const ParityNames[5] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const StopBitNames[3] = {"1", "1.5", "2"};

// Linear search: 57600 gives 11, while a rate absent from the table, such as 76800, gives -1.
int BaudRateIndex(std::uint32_t Rate) {
  for (int i = 0; i < BaudRateCount; ++i)
    if (BaudRateTable[i] == Rate) return i;
  return -1;
}

// ---- signals

void RYZComm32Signals::Assign(const RYZComm32Signals& Source) {
  dtr_ = Source.dtr_;
  dtrControl_ = Source.dtrControl_;
  rts_ = Source.rts_;
  rtsControl_ = Source.rtsControl_;
  ctsHandshake_ = Source.ctsHandshake_;
  dsrHandshake_ = Source.dsrHandshake_;
  // UpdateDCB2 so an open port's DTR and RTS lines follow the copied values, not only its control
  // block.
  owner_->UpdateDCB2();
}

void RYZComm32Signals::SetDTR(bool Value) {
  dtr_ = Value;
  // The first argument selects the line: true for DTR, false for RTS.
  owner_->ApplyLine(true, Value);
}

void RYZComm32Signals::SetRTS(bool Value) {
  rts_ = Value;
  owner_->ApplyLine(false, Value);
}

void RYZComm32Signals::SetDTRControl(VZelSignalControl_DTR Value) {
  if (Value == dtrControl_) return;
  dtrControl_ = Value;
  owner_->UpdateDCB2();
}

void RYZComm32Signals::SetRTSControl(VZelSignalControl_RTS Value) {
  if (Value == rtsControl_) return;
  rtsControl_ = Value;
  owner_->UpdateDCB2();
}

void RYZComm32Signals::SetCTSHandshake(bool Value) {
  if (Value == ctsHandshake_) return;
  ctsHandshake_ = Value;
  owner_->UpdateDCB2();
}

void RYZComm32Signals::SetDSRHandshake(bool Value) {
  if (Value == dsrHandshake_) return;
  dsrHandshake_ = Value;
  owner_->UpdateDCB2();
}

void RYZComm32Signals::SetXOnOffTransmit(bool Value) {
  if (Value == xOnOffTransmit_) return;
  xOnOffTransmit_ = Value;
  owner_->UpdateDCB();
}

void RYZComm32Signals::SetXOnOffReceive(bool Value) {
  if (Value == xOnOffReceive_) return;
  xOnOffReceive_ = Value;
  owner_->UpdateDCB();
}

// ---- characters

void RYZComm32Chars::Assign(const RYZComm32Chars& Source) {
  XOn = Source.XOn;
  XOff = Source.XOff;
  Evt = Source.Evt;
  owner_->UpdateDCB();
}

// ---- time-outs

std::uint32_t RYZComm32Timeouts::Get(int Index) const {
  if (Index < 0 || Index >= Count) throw std::out_of_range("Timeout index out of range");
  return values_[Index];
}

void RYZComm32Timeouts::Set(int Index, std::uint32_t Value) {
  if (Index < 0 || Index >= Count) throw std::out_of_range("Timeout index out of range");
  // An unchanged value returns before UpdateDCB2, so the port is not reconfigured.
  if (values_[Index] == Value) return;
  values_[Index] = Value;
  owner_->UpdateDCB2();
}

void RYZComm32Timeouts::Assign(const RYZComm32Timeouts& Source) {
  for (int i = 0; i < Count; ++i) values_[i] = Source.values_[i];
  owner_->UpdateDCB2();
}

// Only the owner's field is read or written; the device is not touched.
std::uint32_t RYZComm32Timeouts::ModemPollPeriod() const { return owner_->ModemPollPeriod; }
void RYZComm32Timeouts::SetModemPollPeriod(std::uint32_t Value) { owner_->ModemPollPeriod = Value; }
