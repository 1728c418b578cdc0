// The terminal-device layer under the serial port: the one place that knows
// termios2, the tty ioctls, poll and eventfd. Nothing above it includes a system
// header for these services.
//
// Errors come back as errno values; 0 is success. "No modem lines" (the ioctl
// fails with ENOTTY or EINVAL, as on every pseudo-terminal and some USB drivers)
// is not an error: the call reports it through its own flag.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/serial_settings.h"

namespace os {

// Opens a tty character device for reading and writing, non-blocking, without
// making it the controlling terminal, close-on-exec; never creates it; refuses
// anything that is not a tty character device (ENOTTY) and a device somebody else
// holds (EBUSY). Takes it exclusively and drops what was queued before. fd or -1.
int TtyOpen(const std::string& Path, int& Error);
void TtyClose(int Fd);
// The kernel's name of the device behind an open descriptor ("ttyUSB0"); empty when unknown.
std::string TtyKernelName(int Fd);

// Reads the device's current settings into Dcb (rate, bits, parity, stop bits,
// flow control, the XON/XOFF characters).
bool TtyGetDCB(int Fd, TDCB& Dcb);
// Writes Dcb in raw mode (every raw flag each time) and reads it back. Returns 0 when
// everything was applied; an errno when the driver refused; EOPNOTSUPP when the
// settings were applied as far as the device allows but part of them cannot be (DTR
// or DSR handshake, RTS toggle without RS-485 support, 4 data bits, ...) or did not
// take (read back otherwise); Missing then names what, and what cannot be carried is
// left as the driver had it.
int TtySetDCB(int Fd, const TDCB& Dcb, std::string& Missing);

// Modem-status bits (MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80).
// NoLines is set when the device has no modem lines (status 0, result 0).
int TtyModemStatus(int Fd, std::uint32_t& Status, bool& NoLines);
// Raises or lowers DTR (Dtr true) or RTS. A device without lines: 0.
int TtySetLine(int Fd, bool Dtr, bool Value);

// The driver's interrupt counters; Available false for a device without them.
struct TtyCounters {
  std::uint32_t cts = 0, dsr = 0, rng = 0, dcd = 0, frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
};
int TtyGetCounters(int Fd, TtyCounters& Counters, bool& Available);

// Tests stand in for a device with modem lines but no interrupt counters (as many USB
// serial drivers are; a pseudo-terminal has neither): while Lines is set, every
// device's modem status is *Lines (modem-status bits) and none has counters. Null
// hands the questions back to the drivers.
void TtyFakeModemLines(const std::atomic<std::uint32_t>* Lines);

// The serial port's two threads go ahead of the program's other threads where the
// system lets the process raise a thread's priority (root, CAP_SYS_NICE, or an
// RLIMIT_NICE that reaches that far): the read thread two nice levels above the thread
// that started it, the write thread one. Where the system allows one level only, the
// read thread takes it and the write thread stays where it started: the read thread is
// never behind the write thread. Where it allows none, nothing changes.
enum class TtyThread { Read, Write };
// Raises the calling thread as its kind goes; the levels it went up (0: none).
int TtyRaiseThreadPriority(TtyThread Kind);

// Tests stand in for a system that lets a thread go at most Levels nice levels above
// the level it started at (as an RLIMIT_NICE does): while a model is set, the call
// above asks the model instead of the system, changes no priority, and notes in the
// model how many levels each kind of thread went up. Null hands it back to the system.
struct TtyPriorityModel {
  int Levels = 0;
  std::atomic<int> Read{-1};
  std::atomic<int> Write{-1};
};
void TtyModelPriorityLimit(TtyPriorityModel* Model);

// Drops queued input and/or output.
void TtyFlush(int Fd, bool Input, bool Output);
// Bytes waiting in the output queue; 0 also when it cannot be told.
std::size_t TtyOutputQueued(int Fd);

// Reads up to Size bytes: the count, 0 at end of file, -1 with Error (EAGAIN when nothing is there).
long TtyRead(int Fd, void* Buffer, std::size_t Size, int& Error);
long TtyWrite(int Fd, const void* Buffer, std::size_t Size, int& Error);
// Whether an errno (or a hang-up) means the device is gone.
bool TtyGoneError(int Error);

// A wake-up counter other threads can wait on (eventfd).
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Signal();
  void Drain();
  bool Signalled() const;

 private:
  int fd_ = -1;
};

// Waits up to TimeoutMs (-1: forever) for the device (readable when WantRead,
// writable when WantWrite) or any of the wake-up descriptors.
struct WaitResult {
  bool failed = false;      // poll itself failed (Error)
  int error = 0;
  bool readable = false;
  bool writable = false;
  bool hangup = false;      // POLLHUP / POLLERR / POLLNVAL on the device
  bool woken[2] = {false, false};
};
WaitResult TtyWait(int Fd, bool WantRead, bool WantWrite, const WakeFd* Wake0, const WakeFd* Wake1, int TimeoutMs);

// The serial devices under a sysfs tty class folder: entries with a "device" link;
// legacy "ttyS" entries only when their device node answers TIOCGSERIAL with a
// real UART type. DevRoot is where the device nodes are ("/dev"). The result holds
// the bare names ("ttyUSB0"), sorted.
std::vector<std::string> TtyListPorts(const std::string& ClassRoot, const std::string& DevRoot);

}  // namespace os
