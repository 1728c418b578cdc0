/*
 * Drives a serial device through a component that opens a tty and, for each open port, runs one
 * read thread and one write thread. The threads reach the component only by posting callables to
 * the opener's event loop. Each callable checks the shared owner pointer and the session id first,
 * so posts from a closed port or a destroyed component do nothing. Open applies the line settings
 * before it builds the Session, and CloseComm signals the close event and joins both threads
 * before it closes the descriptor. Setters, Assign and SetConfigAsString store values and then
 * reapply, reopen or open according to autoReconnect_, except while Streaming() holds.
 */
#include "serial/serial_port.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/scan.h"
#include "base/timing.h"
#include "platform/os/event_loop.h"
#include "platform/os/tick.h"
#include "serial/tty_device.h"

namespace {

// Size of one read; each chunk posted to DeliverData is at most this many bytes.
constexpr std::size_t kReadChunk = 2048;
// A read thread drains at most this many chunks before it looks at the close event again.
constexpr int kReadRounds = 16;

// Function-local statics, so SetPortListRoot can replace these defaults before FillPortListMask
// lists the ports.
std::string& PortListRoot() {
  static std::string root = "/sys/class/tty";
  return root;
}
std::string& PortDevRoot() {
  static std::string root = "/dev";
  return root;
}
// A process-wide dialog hook, empty until SetConfigDialog stores one.
TPortConfigDialog& ConfigDialog() {
  static TPortConfigDialog dialog;
  return dialog;
}

// Converts through unsigned char so bytes above 127 reach toupper as valid non-negative values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
bool SameTextNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// A whole decimal number of the scanning kit, or false.
bool WholeNumber(std::string text, int& Value) {
  // The text must be used up completely, so anything left after the number makes this fail.
  // INT_MIN itself is rejected because it doubles as the no-number result.
  if (text.empty()) return false;
  constexpr int kNone = INT_MIN;
  int v = CutInteger(text, kNone, true);
  if (v == kNone || !text.empty()) return false;
  Value = v;
  return true;
}

// Accepts 1, 0, true and false in any case. Any other word returns false and leaves Value
// unchanged.
bool ReadBoolWord(const std::string& w, bool& Value) {
  std::string u = Upper(w);
  if (u == "1" || u == "TRUE") Value = true;
  else if (u == "0" || u == "FALSE") Value = false;
  else return false;
  return true;
}

}  // namespace

// What posted callables hold to learn whether the component still exists.
struct TRYZComm32::Shared {
  // Set by the constructor and cleared by the destructor; posted callables read it on the loop
  // thread.
  TRYZComm32* owner = nullptr;
};

// One open port: the descriptor, the two threads and what they share.
struct TRYZComm32::Session {
  int fd = -1;
  // Copied from sessionId_ at Open; a post whose id no longer matches belongs to an earlier
  // session and is dropped.
  std::uint64_t id = 0;
  os::EventLoop* loop = nullptr;
  std::shared_ptr<Shared> shared;
  os::WakeFd closeEv;  // closing: both threads stop
  os::WakeFd queueEv;  // data queued for the write thread
  // Guards only the queue, which SendData fills and WriteLoop empties.
  std::mutex m;
  std::deque<std::string> queue;
  // SendData refuses data once this is false, after the write thread has stopped.
  std::atomic<bool> writerRunning{false};
  std::atomic<bool> gone{false};          // "the device is gone" was reported
  std::atomic<bool> hangupAsked{false};   // a close request without error was posted
  // False for RFCOMM devices, and then WriteLoop never posts EV_TXEMPTY.
  bool txEmptyEvents = true;
  char evtChar = 0;
  const std::atomic<std::uint32_t>* lastModemPoll = nullptr;  // the component's, read here
  std::thread reader;
  std::thread writer;

  // Runs f on the loop's thread if the component and this session still exist then.
  void Post(std::function<void(TRYZComm32&)> f) {
    // The lambda keeps the Shared alive by value, so the owner check still works after the
    // component is gone.
    loop->Post([sh = shared, id = id, f = std::move(f)] {
      TRYZComm32* o = sh->owner;
      if (!o || !o->session_ || o->sessionId_ != id) return;
      os::RunGuarded([&] { f(*o); }, "TRYZComm32");
    });
  }
  // The exchange lets only the first caller report, even when both threads see the failure. A zero
  // error becomes EIO so that HandleCloseRequest takes its closing branch.
  void DeviceGone(int err) {
    if (gone.exchange(true)) return;
    std::uint32_t code = static_cast<std::uint32_t>(err ? err : EIO);
    Post([code](TRYZComm32& o) { o.HandleCloseRequest(code); });
  }
  // Error 0 only fires OnRequestHangup; the port stays open until something closes it.
  void AskHangup() {
    if (hangupAsked.exchange(true)) return;
    Post([](TRYZComm32& o) { o.HandleCloseRequest(0); });
  }
  void WaitForClose() {
    while (!closeEv.Signalled()) {
      // A descriptor of -1 makes this wait on the close event alone. A failed wait ends the thread
      // without a close.
      os::WaitResult w = os::TtyWait(-1, false, false, &closeEv, nullptr, -1);
      if (w.failed) return;
    }
  }

  void ReadLoop();
  void WriteLoop();
  bool WriteBuffer(const std::string& data);
};

void TRYZComm32::Session::ReadLoop() {
  // Received bytes wait in the driver's buffer until this thread runs: it goes ahead of
  // the program's other threads where the system allows it (quietly not, where not).
  os::TtyRaiseThreadPriority(os::TtyThread::Read);
  std::string buf(kReadChunk, '\0');
  os::TtyCounters prev;
  bool haveCounters = false;
  // Takes the baseline of the line and error counters; haveCounters stays false on a device that
  // has none.
  os::TtyGetCounters(fd, prev, haveCounters);
  std::uint32_t prevStatus = 0;
  bool noLines = true;
  // noLines comes back true when the device has no modem lines; the main poll below depends on it.
  os::TtyModemStatus(fd, prevStatus, noLines);
  while (true) {
    // The modem lines are looked at every 100 ms; a device without them (a
    // pseudo-terminal) has nothing to look at, so the thread sleeps until data or close.
    os::WaitResult w = os::TtyWait(fd, true, false, &closeEv, nullptr, noLines && !haveCounters ? -1 : 100);
    // woken[0] belongs to the first wake fd passed, the close event.
    if (w.woken[0]) return;
    if (w.failed) {
      DeviceGone(w.error);
      return;
    }
    if (w.readable || w.hangup) {
      bool gotData = false;
      // A full chunk means more may be waiting, so it reads again; a short one ends the round. For
      // example, 5000 waiting bytes give chunks of 2048, 2048 and 904, three posts, then a break.
      for (int round = 0; round < kReadRounds; ++round) {
        int err = 0;
        long n = os::TtyRead(fd, buf.data(), buf.size(), err);
        if (n > 0) {
          gotData = true;
          Post([data = buf.substr(0, static_cast<std::size_t>(n))](TRYZComm32& o) { o.DeliverData(data); });
          if (static_cast<std::size_t>(n) < buf.size()) break;
          continue;
        }
        // End of file, an error marking the device gone, or EAGAIN after a hangup with nothing
        // read this round all count as the device being gone. Plain EAGAIN only ends the round.
        if (n == 0 || os::TtyGoneError(err) || (err == EAGAIN && w.hangup && !gotData)) {
          DeviceGone(n == 0 ? EIO : err);
          return;
        }
        if (err == EAGAIN) break;
        // Some other read error: tell the main thread once, then only wait to be closed.
        AskHangup();
        WaitForClose();
        return;
      }
    }
    if (noLines && !haveCounters) continue;
    // status starts equal to prevStatus, so without modem lines no line bit can show a change.
    std::uint32_t mask = 0, errors = 0, status = prevStatus;
    if (!noLines) {
      int e = os::TtyModemStatus(fd, status, noLines);
      if (e) {
        DeviceGone(e);
        return;
      }
    }
    // The XOR keeps only the lines that moved. For example, CTS on before and off now sets EV_CTS,
    // and the event carries a status with CTS off. Ring counts only when it rises.
    std::uint32_t changed = status ^ prevStatus;
    if (changed & MS_CTS_ON) mask |= EV_CTS;
    if (changed & MS_DSR_ON) mask |= EV_DSR;
    if (changed & MS_RLSD_ON) mask |= EV_RLSD;
    if (changed & status & MS_RING_ON) mask |= EV_RING;
    if (haveCounters) {
      os::TtyCounters now;
      bool avail = false;
      if (os::TtyGetCounters(fd, now, avail) == 0 && avail) {
        // Counters catch pulses shorter than the time between two wake-ups.
        if (now.cts != prev.cts) mask |= EV_CTS;
        if (now.dsr != prev.dsr) mask |= EV_DSR;
        if (now.dcd != prev.dcd) mask |= EV_RLSD;
        if (now.rng != prev.rng) mask |= EV_RING;
        if (now.brk != prev.brk) {
          mask |= EV_BREAK;
          errors |= CE_BREAK;
        }
        if (now.frame != prev.frame) errors |= CE_FRAME;
        if (now.overrun != prev.overrun) errors |= CE_OVERRUN;
        if (now.bufOverrun != prev.bufOverrun) errors |= CE_RXOVER;
        if (now.parity != prev.parity) errors |= CE_RXPARITY;
        if (errors) mask |= EV_ERR;
        prev = now;
      }
    }
    prevStatus = status;
    if (mask) {
      // Errors go in the high 16 bits and the status in the low 16, and HandleCommEvent splits
      // them back. For example, errors 0x0008 with status 0x0030 give 0x00080030.
      std::uint32_t lparam = (errors << 16) | (status & 0xFFFF);
      Post([mask, lparam](TRYZComm32& o) { o.HandleCommEvent(mask, lparam); });
    }
    // Without counters nothing here reports a ring that goes away (only a rising ring is
    // an event), and the next ring would find it still on: the main thread reads the
    // lines as well, no more often than its poll period, and tells each change of them.
    if (!haveCounters && !noLines && TimeoutElapsed(lastModemPoll->load(), 10, os::GetTickCount()))
      Post([](TRYZComm32& o) { o.PollModemStatus(); });
  }
}

// Loops until every byte is written, moving off forward on each partial write. It returns false
// whenever the write thread must stop.
bool TRYZComm32::Session::WriteBuffer(const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    int err = 0;
    long n = os::TtyWrite(fd, data.data() + off, data.size() - off, err);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && err == EAGAIN) {
      // Blocks until the descriptor can be written or the close event fires; woken[0] is the close
      // event.
      os::WaitResult w = os::TtyWait(fd, false, true, &closeEv, nullptr, -1);
      if (w.woken[0]) return false;
      if (w.failed) {
        DeviceGone(w.error);
        return false;
      }
      // A hangup with no room to write means the other end is gone.
      if (w.hangup && !w.writable) {
        DeviceGone(EIO);
        return false;
      }
      continue;
    }
    if (n == 0 || os::TtyGoneError(err)) {
      DeviceGone(n == 0 ? EIO : err);
      return false;
    }
    // Any other write error asks for a hangup once and stops the writer; the data still queued is
    // discarded by WriteLoop.
    AskHangup();
    return false;
  }
  return true;
}

// Takes one queued string at a time under the lock and writes it outside the lock, so SendData is
// not held up by a slow device.
void TRYZComm32::Session::WriteLoop() {
  os::TtyRaiseThreadPriority(os::TtyThread::Write);  // behind the read thread, ahead of the rest
  bool wrote = false;
  while (true) {
    std::string data;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(m);
      if (!queue.empty()) {
        data = std::move(queue.front());
        queue.pop_front();
        have = true;
      }
    }
    if (!have) {
      // Fires once each time the queue runs dry after at least one write. modemStatus_ is read on
      // the loop thread when the post runs.
      if (wrote && txEmptyEvents) Post([](TRYZComm32& o) { o.HandleCommEvent(EV_TXEMPTY, o.modemStatus_); });
      wrote = false;
      os::WaitResult w = os::TtyWait(-1, false, false, &closeEv, &queueEv, -1);
      if (w.woken[0] || w.failed) break;
      // The queue is checked before each wait, so a Signal that comes before the wait, or before
      // this drain, still leads to a new look at the queue.
      queueEv.Drain();
      continue;
    }
    if (!WriteBuffer(data)) break;  // later sends are refused until the port is reopened
    wrote = true;
  }
  // From here SendData returns false; whatever was queued but never written is discarded.
  writerRunning = false;
  std::lock_guard<std::mutex> lock(m);
  queue.clear();
}

// ---------------------------------------------------------------- component

TRYZComm32::TRYZComm32(TComponent* AOwner) : VZelCommunicationComponent(AOwner), shared_(std::make_shared<Shared>()) {
  // The modem poll period is counted from construction until the first successful poll.
  shared_->owner = this;
  lastModemPoll_ = os::GetTickCount();
}

TRYZComm32::~TRYZComm32() {
  NotifyDestroying();
  // No state report from a component that is going away: its handlers may belong
  // to objects that are going away with it.
  suppressStatePost_ = true;
  // CloseComm joins both threads here, before the owner pointer is cleared.
  if (session_) CloseComm(false);
  // Posts still in flight find no component and do nothing.
  shared_->owner = nullptr;
}

// A name containing a slash is used as is. "COM3" becomes /dev/ttyS2, and "com12" becomes
// /dev/ttyS11. "COM0", "COMX" or a name longer than six characters falls through, so "COM0"
// becomes /dev/COM0 and "ttyUSB0" becomes /dev/ttyUSB0.
std::string TRYZComm32::DevicePath(const std::string& PortName) {
  if (PortName.find('/') != std::string::npos) return PortName;
  if (PortName.size() > 3 && PortName.size() <= 6 && SameTextNoCase(PortName.substr(0, 3), "COM")) {
    int n = 0;
    if (WholeNumber(PortName.substr(3), n) && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return "/dev/" + PortName;
}

TCommState TRYZComm32::GetState() {
  // failed_ is reported only while no descriptor is open.
  if (fd_ >= 0) return commStateOpen;
  return failed_ ? commStateFailed : commStateClosed;
}

// With no loop on this thread the report is handled at once. A posted report checks only the
// owner, not the session id, so a closing report still arrives after the session is gone.
void TRYZComm32::PostStateChange(TCommState State) {
  if (suppressStatePost_) return;
  os::EventLoop* loop = os::CurrentLoop();
  if (!loop) {
    HandleStateChange(State);
    return;
  }
  loop->Post([sh = shared_, State] {
    if (TRYZComm32* o = sh->owner) os::RunGuarded([&] { o->HandleStateChange(State); }, "TRYZComm32.State");
  });
}

// With no handler set, lastState_ is not updated either. commStateLookUp becomes the state at the
// time the report runs, and a state equal to the last one reported is dropped.
void TRYZComm32::HandleStateChange(TCommState State) {
  if (!GetOnStateChange() && !GetOnAdvancedStateChange()) return;
  if (State == commStateLookUp) State = GetState();
  if (State == lastState_) return;
  lastState_ = State;
  FireStateChange(State);
}

void TRYZComm32::SetOnStateChange(TEventChangeState Value) {
  VZelCommunicationComponent::SetOnStateChange(std::move(Value));
  // Lets a newly set handler learn the current state, but only if it differs from the state last
  // reported.
  PostStateChange(commStateLookUp);
}

void TRYZComm32::SetOnAdvancedStateChange(TAdvancedEventChangeState Value) {
  VZelCommunicationComponent::SetOnAdvancedStateChange(std::move(Value));
  PostStateChange(commStateLookUp);
}

void TRYZComm32::Loaded() {
  VZelCommunicationComponent::Loaded();
  // With autoReconnect_ set, the port is opened once loading is done.
  if (autoReconnect_) Open();
  PostStateChange(commStateLookUp);
}

bool TRYZComm32::Open() {
  if (IsOpen()) {
    // Reopening drops the closed report between the two states. The flag is reset on both the
    // normal and the exception path.
    suppressStatePost_ = true;
    try {
      Close();
    } catch (...) {
      suppressStatePost_ = false;
      throw;
    }
    suppressStatePost_ = false;
  }
  int err = 0;
  int fd = os::TtyOpen(DevicePath(commPort_), err);
  // Kept even on success, where it reflects what TtyOpen left in err.
  openError_ = err;
  if (fd < 0) {
    deviceName_.clear();
    failed_ = true;
    PostStateChange(commStateLookUp);
    return false;
  }
  fd_ = fd;
  failed_ = false;
  deviceName_ = Upper(os::TtyKernelName(fd));
  // Keeps the name non-empty while open, so the RFCOMM test below sees the open state.
  if (deviceName_.empty()) deviceName_ = "?";
  // A driver that refuses the settings leaves the port open with its own. The refusal
  // is told from here, and its handler may close the port or open it again: then what
  // the handler left stands, and no thread is started on a descriptor it closed.
  const std::uint64_t closings = closings_;
  UpdateDCB2();
  if (closings_ != closings) return IsOpen();

  auto s = std::make_unique<Session>();
  s->fd = fd;
  // The pre-increment gives every session a new id, so posts left over from an earlier session
  // fail the id check.
  s->id = ++sessionId_;
  s->loop = os::CurrentLoop();
  s->shared = shared_;
  s->lastModemPoll = &lastModemPoll_;
  // Bluetooth serial links report no "transmit buffer empty".
  s->txEmptyEvents = deviceName_.rfind("RFCOMM", 0) != 0;
  // A port opened on a thread without an event loop, or without both wake fds, is closed again at
  // once.
  if (!s->loop || !s->closeEv.Valid() || !s->queueEv.Valid()) {
    Close();
    return false;
  }
  session_ = std::move(s);
  Session* raw = session_.get();
  // The opening is told before the reader can post the first data: a handler that drops
  // what the port held before (a posted report comes after whatever was posted ahead of
  // it) must not drop what the device said right after the opening.
  PostStateChange(commStateLookUp);
  try {
    raw->reader = std::thread([raw] { raw->ReadLoop(); });
    // Set before the writer starts, so a SendData right after Open is accepted.
    raw->writerRunning = true;
    raw->writer = std::thread([raw] { raw->WriteLoop(); });
  } catch (const std::system_error&) {
    raw->writerRunning = false;
    Close();
    return false;
  }
  return true;
}

void TRYZComm32::Close() { CloseComm(false); }

// The order matters: signal the close event, join both threads, then flush and close the
// descriptor, so no thread uses a closed descriptor. refused_ is cleared so the next open reports
// a refusal again.
void TRYZComm32::CloseComm(bool Error) {
  ++closings_;
  failed_ = false;
  if (session_) {
    session_->closeEv.Signal();
    if (session_->reader.joinable()) session_->reader.join();
    if (session_->writer.joinable()) session_->writer.join();
    session_.reset();  // data read but not yet delivered is dropped with it
  }
  if (fd_ >= 0) {
    os::TtyFlush(fd_, true, true);
    os::TtyClose(fd_);
    fd_ = -1;
  }
  deviceName_.clear();
  refused_.clear();
  failed_ = Error;
  PostStateChange(Error ? commStateFailed : commStateClosed);
}

bool TRYZComm32::SendData(const void* Buffer, int Len) {
  // Refused when the port is not open or the write thread has stopped.
  if (!session_ || !session_->writerRunning) return false;
  // A negative length returns false, and zero returns true without queuing anything.
  if (Len <= 0) return Len == 0;
  {
    std::lock_guard<std::mutex> lock(session_->m);
    // The bytes are copied into the queue, so the caller may reuse Buffer at once.
    session_->queue.emplace_back(static_cast<const char*>(Buffer), static_cast<std::size_t>(Len));
  }
  session_->queueEv.Signal();
  return true;
}

void TRYZComm32::DeliverData(const std::string& Data) {
  // Chunks are at most kReadChunk bytes: they always fit the event's 16-bit count.
  DoReceiveData(Data.data(), static_cast<std::uint16_t>(Data.size()));
  if (OnRxChar) OnRxChar(this);
  // The test uses chars_.Evt as set at delivery time, not the session's evtChar.
  if (OnRxFlag && Data.find(chars_.Evt) != std::string::npos) OnRxFlag(this);
}

void TRYZComm32::HandleCloseRequest(std::uint32_t Error) {
  // A non-zero code closes the port and reports commStateFailed; zero only notifies.
  if (Error != 0) {
    CloseComm(true);
    return;
  }
  if (OnRequestHangup) OnRequestHangup(this);
}

// Handlers fire in this order: break, CTS, DSR, the line errors, then ring and RLSD through
// SetModemStatus, then the receive, flag and transmit-empty handlers.
void TRYZComm32::HandleCommEvent(std::uint32_t Mask, std::uint32_t ErrorsAndStatus) {
  std::uint32_t status = ErrorsAndStatus & 0xFFFF;
  std::uint32_t errors = ErrorsAndStatus >> 16;
  if ((Mask & EV_BREAK) && OnBreak) OnBreak(this);
  if ((Mask & EV_CTS) && OnChangedCTS) OnChangedCTS(this, status & MS_CTS_ON);
  if ((Mask & EV_DSR) && OnChangedDSR) OnChangedDSR(this, status & MS_DSR_ON);
  if (errors != 0 && (Mask & EV_ERR)) {
    // Each named error clears its bit, so OnErrorOther receives only the bits that no named
    // handler took.
    auto take = [&](std::uint32_t bit, const TNotifyEvent& ev) {
      if (!(errors & bit)) return;
      errors &= ~bit;
      if (ev) ev(this);
    };
    take(CE_FRAME, OnErrorFrame);
    take(CE_OVERRUN, OnErrorOverrun);
    take(CE_RXPARITY, OnErrorParity);
    take(CE_BREAK, OnErrorBreak);
    if (errors && OnErrorOther) OnErrorOther(this, errors);
  }
  SetModemStatus(status);
  if ((Mask & EV_RXCHAR) && OnRxChar) OnRxChar(this);
  if ((Mask & EV_RXFLAG) && OnRxFlag) OnRxFlag(this);
  if ((Mask & EV_TXEMPTY) && OnTxEmpty) OnTxEmpty(this);
}

void TRYZComm32::SetModemStatus(std::uint32_t Status) {
  // Only ring and RLSD changes are reported here; CTS and DSR arrive as events.
  if (Status == modemStatus_) return;
  std::uint32_t changed = Status ^ modemStatus_;
  modemStatus_ = Status;
  if ((changed & MS_RING_ON) && OnRing) OnRing(this, Status & MS_RING_ON);
  if ((changed & MS_RLSD_ON) && OnChangedRLSD) OnChangedRLSD(this, Status & MS_RLSD_ON);
}

std::uint32_t TRYZComm32::PollModemStatus() {
  if (!IsOpen()) return modemStatus_;
  std::uint32_t now = os::GetTickCount();
  // Calls made within ModemPollPeriod return the cached status without reading the device.
  if (!TimeoutElapsed(lastModemPoll_, ModemPollPeriod, now)) return modemStatus_;
  std::uint32_t status = 0;
  bool noLines = false;
  // A failed read of the lines closes the port with an error; lastModemPoll_ advances only when a
  // read succeeds.
  if (os::TtyModemStatus(fd_, status, noLines) != 0) {
    CloseComm(true);
    return modemStatus_;
  }
  lastModemPoll_ = now;
  SetModemStatus(status);
  return modemStatus_;
}

void TRYZComm32::ApplyLine(bool dtr, bool value) {
  if (IsOpen()) os::TtySetLine(fd_, dtr, value);
}

// ---------------------------------------------------------------- settings

void TRYZComm32::SetCommPort(const std::string& Value) {
  // While Streaming() holds, the name is only stored.
  if (Streaming()) {
    commPort_ = Value;
    return;
  }
  // The same name on an open port does nothing. An open port, or a closed one with autoReconnect_
  // set, is reopened on the new name. Otherwise only a different name is stored.
  if (Value == commPort_ && IsOpen()) return;
  if (IsOpen() || autoReconnect_) {
    Close();
    commPort_ = Value;
    Open();
  } else if (Value != commPort_) {
    Close();
    commPort_ = Value;
  }
}

namespace {
template <class T>
bool StoreLineSetting(T& field, T value) {
  // Returns true only on a real change, so setting the current value never reapplies the settings
  // or reopens the port.
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void TRYZComm32::LineSettingChanged() {
  if (Streaming()) return;
  // A closed port with autoReconnect_ set is opened, and opening applies every setting.
  if (IsOpen()) UpdateDCB2();
  else if (autoReconnect_) Open();
}

void TRYZComm32::SetBaudRate(TBaudRate Value) {
  if (static_cast<int>(Value) >= BaudRateCount) throw std::out_of_range("BaudRate out of range");
  if (StoreLineSetting(baudRate_, Value)) LineSettingChanged();
}
void TRYZComm32::SetBaudRateValue(std::uint32_t Rate) {
  int i = BaudRateIndex(Rate);
  // A rate missing from the table is silently ignored.
  if (i >= 0) SetBaudRate(static_cast<TBaudRate>(i));
}
void TRYZComm32::SetParity(TParity Value) {
  if (static_cast<int>(Value) > 4) throw std::out_of_range("Parity out of range");
  if (StoreLineSetting(parity_, Value)) LineSettingChanged();
}
void TRYZComm32::SetDataBits(TDataBits Value) {
  if (static_cast<int>(Value) > 4) throw std::out_of_range("DataBits out of range");
  if (StoreLineSetting(dataBits_, Value)) LineSettingChanged();
}
void TRYZComm32::SetStopBits(TStopBits Value) {
  if (static_cast<int>(Value) > 2) throw std::out_of_range("StopBits out of range");
  if (StoreLineSetting(stopBits_, Value)) LineSettingChanged();
}

void TRYZComm32::SetAutoReconnect(bool Value) {
  if (Streaming()) {
    autoReconnect_ = Value;
    return;
  }
  autoReconnect_ = Value;
  // Turning the option on opens a closed port at once, but only if a port name is set.
  if (Value && !commPort_.empty() && !IsOpen()) Open();
}

// The line settings go through their setters, so each one that differs may reapply the settings or
// reopen the port. The other groups are copied by their own Assign.
void TRYZComm32::Assign(const TRYZComm32& Source) {
  SetAutoReconnect(Source.autoReconnect_);
  SetBaudRate(Source.baudRate_);
  SetDataBits(Source.dataBits_);
  options_.Assign(Source.options_);
  SetParity(Source.parity_);
  signals_.Assign(Source.signals_);
  chars_.Assign(Source.chars_);
  SetStopBits(Source.stopBits_);
  timeouts_.Assign(Source.timeouts_);
  TreatMainChannelAsNil = Source.TreatMainChannelAsNil;
  SetOnReceiveData(Source.GetOnReceiveData());
  SetOnStateChange(Source.GetOnStateChange());
  SetOnAdvancedReceiveData(Source.GetOnAdvancedReceiveData());
  SetOnAdvancedStateChange(Source.GetOnAdvancedStateChange());
  OnRequestHangup = Source.OnRequestHangup;
  OnBreak = Source.OnBreak;
  OnChangedCTS = Source.OnChangedCTS;
  OnChangedDSR = Source.OnChangedDSR;
  OnErrorFrame = Source.OnErrorFrame;
  OnErrorOverrun = Source.OnErrorOverrun;
  OnErrorParity = Source.OnErrorParity;
  OnErrorBreak = Source.OnErrorBreak;
  OnErrorOther = Source.OnErrorOther;
  OnRing = Source.OnRing;
  OnChangedRLSD = Source.OnChangedRLSD;
  OnRxChar = Source.OnRxChar;
  OnRxFlag = Source.OnRxFlag;
  OnTxEmpty = Source.OnTxEmpty;
  OnSettingsRefused = Source.OnSettingsRefused;
}

TDCB TRYZComm32::FillDCB() {
  TDCB d;
  // Starts from the driver's current settings when open, then overwrites Flags completely.
  if (IsOpen()) os::TtyGetDCB(fd_, d);
  d.Flags = TDCB::fBinary | TDCB::fTXContinueOnXoff;
  // The DTR control value goes to bit 4 and the RTS control value to bit 12 of Flags.
  d.Flags |= static_cast<std::uint32_t>(signals_.dtrControl_) << 4;
  d.Flags |= static_cast<std::uint32_t>(signals_.rtsControl_) << 12;
  if (signals_.ctsHandshake_) d.Flags |= TDCB::fOutxCtsFlow;
  if (signals_.dsrHandshake_) d.Flags |= TDCB::fOutxDsrFlow;
  if (signals_.xOnOffTransmit_) d.Flags |= TDCB::fOutX;
  if (signals_.xOnOffReceive_) d.Flags |= TDCB::fInX;
  d.XonLim = 2048;
  d.XoffLim = 512;
  d.XonChar = chars_.XOn;
  d.XoffChar = chars_.XOff;
  d.EvtChar = chars_.Evt;
  d.BaudRate = BaudRateTable[static_cast<int>(baudRate_)];
  d.Parity = static_cast<std::uint8_t>(parity_);
  // dataBits_ is an index from 4, so index 4 gives 8 data bits.
  d.ByteSize = static_cast<std::uint8_t>(4 + static_cast<int>(dataBits_));
  d.StopBits = static_cast<std::uint8_t>(stopBits_);
  return d;
}

bool TRYZComm32::UpdateDCB() {
  // Returns false with nothing applied when the port is closed.
  if (!IsOpen()) return false;
  // Reads here are driven by poll(): the time-outs are kept with the settings for
  // the configuration, and there is nothing in the driver to write them to.
  commTimeouts_.ReadIntervalTimeout = timeouts_.values_[0];
  commTimeouts_.ReadTotalTimeoutConstant = timeouts_.values_[1];
  commTimeouts_.ReadTotalTimeoutMultiplier = timeouts_.values_[2];
  commTimeouts_.WriteTotalTimeoutConstant = timeouts_.values_[3];
  commTimeouts_.WriteTotalTimeoutMultiplier = timeouts_.values_[4];
  std::string missing;
  // EOPNOTSUPP means the driver applied only part of the settings; missing names what it left out.
  int e = os::TtySetDCB(fd_, FillDCB(), missing);
  if (e == EOPNOTSUPP) os::DebugNotice("Serial port " + commPort_ + " cannot apply:" + missing);
  if (e == 0 || e == EOPNOTSUPP) {
    // A refusal is reported only when it differs from the last one reported, so reapplying the
    // same settings stays quiet.
    const bool tell = !missing.empty() && missing != refused_;
    refused_ = missing;
    if (tell && OnSettingsRefused) OnSettingsRefused(this, missing);
  }
  // A partly applied set counts as failure, although the port stays open.
  return e == 0;
}

bool TRYZComm32::UpdateDCB2() {
  bool r = UpdateDCB();
  // After applying the settings, DTR and RTS are set again to the stored levels.
  signals_.SetDTR(signals_.dtr_);
  signals_.SetRTS(signals_.rts_);
  return r;
}

// Fields outside their ranges are skipped and keep their current values. The CTS and DSR handshake
// flags are not read back, and RTS control is kept when KeepRtsControl is set.
bool TRYZComm32::ApplyDCB(const TDCB& Dcb, bool KeepRtsControl) {
  int rate = BaudRateIndex(Dcb.BaudRate);
  if (rate >= 0) baudRate_ = static_cast<TBaudRate>(rate);
  if (Dcb.Parity <= 4) parity_ = static_cast<TParity>(Dcb.Parity);
  if (Dcb.ByteSize >= 4 && Dcb.ByteSize <= 8) dataBits_ = static_cast<TDataBits>(Dcb.ByteSize - 4);
  if (Dcb.StopBits <= 2) stopBits_ = static_cast<TStopBits>(Dcb.StopBits);
  if (Dcb.DtrControl() <= 2) signals_.dtrControl_ = static_cast<VZelSignalControl_DTR>(Dcb.DtrControl());
  signals_.xOnOffTransmit_ = Dcb.Flags & TDCB::fOutX;
  signals_.xOnOffReceive_ = Dcb.Flags & TDCB::fInX;
  if (!KeepRtsControl) signals_.rtsControl_ = static_cast<VZelSignalControl_RTS>(Dcb.RtsControl());
  return UpdateDCB();
}

bool TRYZComm32::ShowConfigDialog(bool WithParent) {
  TPortConfigDialog dialog = ConfigDialog();
  if (!dialog) return true;  // nothing to show: as if the user cancelled
  TDCB dcb = FillDCB();
  // A result of 1 applies the edited settings; 0 returns true with no change; any other value
  // returns false.
  int r = dialog(this, dcb, WithParent);
  if (r == 1) return ApplyDCB(dcb, false);
  return r == 0;
}

void TRYZComm32::SetConfigDialog(TPortConfigDialog Dialog) { ConfigDialog() = std::move(Dialog); }
void TRYZComm32::SetPortListRoot(const std::string& ClassRoot, const std::string& DevRoot) {
  PortListRoot() = ClassRoot;
  PortDevRoot() = DevRoot;
}

// ---------------------------------------------------------------- configuration string

std::string TRYZComm32::GetConfigAsString() {
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  // For example, DTR control 1 with DTR on and RTS control 2 with RTS off give "1/1 2/0".
  std::string signals = std::to_string(static_cast<int>(signals_.dtrControl_)) + "/" + (signals_.dtr_ ? "1" : "0") +
                        " " + std::to_string(static_cast<int>(signals_.rtsControl_)) + "/" + (signals_.rts_ ? "1" : "0");
  std::string times;
  for (int i = 0; i < RYZComm32Timeouts::Count; ++i) {
    if (i) times += " ";
    times += std::to_string(timeouts_.values_[i]);
  }
  // Writes seven quoted, comma-separated fields: port, rate, data bits, stop bits, parity, signals
  // and time-outs, in the order SetConfigAsString reads them.
  return q(commPort_) + "," + q(std::to_string(BaudRateTable[static_cast<int>(baudRate_)])) + "," +
         q(std::to_string(4 + static_cast<int>(dataBits_))) + "," + q(StopBitNames[static_cast<int>(stopBits_)]) +
         "," + q(ParityNames[static_cast<int>(parity_)]) + "," + q(signals) + "," + q(times);
}

void TRYZComm32::SetConfigAsString(const std::string& Value) {
  std::string rest = Value;
  std::string field;
  bool changed = false;

  CutToken(rest, field);
  // An empty field or "*" keeps the current port.
  if (!field.empty() && field != "*" && field != commPort_) {
    commPort_ = field;
    changed = true;
  }

  CutToken(rest, field);
  {
    std::string f = field;
    // The current rate is the fallback, so an empty or unreadable field changes nothing. A rate
    // missing from the table is ignored.
    int rate = CutInt(f, static_cast<int>(BaudRateTable[static_cast<int>(baudRate_)]));
    int i = rate > 0 ? BaudRateIndex(static_cast<std::uint32_t>(rate)) : -1;
    if (i >= 0 && i != static_cast<int>(baudRate_)) {
      baudRate_ = static_cast<TBaudRate>(i);
      changed = true;
    }
  }

  CutToken(rest, field);
  {
    std::string f = field;
    int bits = CutInt(f, 4 + static_cast<int>(dataBits_));
    if (bits >= 4 && bits <= 8 && bits - 4 != static_cast<int>(dataBits_)) {
      dataBits_ = static_cast<TDataBits>(bits - 4);
      changed = true;
    }
  }

  CutToken(rest, field);
  for (int i = 0; i < 3; ++i)
    if (field == StopBitNames[i] && i != static_cast<int>(stopBits_)) {
      stopBits_ = static_cast<TStopBits>(i);
      changed = true;
    }

  CutToken(rest, field);
  for (int i = 0; i < 5; ++i)
    if (field == ParityNames[i] && i != static_cast<int>(parity_)) {
      parity_ = static_cast<TParity>(i);
      changed = true;
    }

  CutToken(rest, field);
  {
    std::string f = field, dtrPart, rtsPart;
    // The text before the first space is the DTR part and the rest is the RTS part; each is
    // "control/level".
    CutWord(f, " ", true, dtrPart);
    rtsPart = f;
    auto split = [](const std::string& s, std::string& num, std::string& word) {
      std::size_t slash = s.find('/');
      num = s.substr(0, slash);
      word = slash == std::string::npos ? std::string() : s.substr(slash + 1);
    };
    std::string num, word;
    int n = 0;
    bool b = false;
    split(dtrPart, num, word);
    // DTR control accepts 0 to 2 and RTS control 0 to 3; a value out of range or unreadable keeps
    // the current one.
    if (WholeNumber(num, n) && n >= 0 && n <= 2 && n != signals_.dtrControl_) {
      signals_.SetDTRControl(static_cast<VZelSignalControl_DTR>(n));
      changed = true;
    }
    if (ReadBoolWord(word, b) && b != signals_.dtr_) {
      signals_.SetDTR(b);
      changed = true;
    }
    CutWhite(rtsPart);
    split(rtsPart, num, word);
    if (WholeNumber(num, n) && n >= 0 && n <= 3 && n != signals_.rtsControl_) {
      signals_.SetRTSControl(static_cast<VZelSignalControl_RTS>(n));
      changed = true;
    }
    if (ReadBoolWord(word, b) && b != signals_.rts_) {
      signals_.SetRTS(b);
      changed = true;
    }
  }

  CutToken(rest, field);
  {
    std::string f = field, item;
    for (int i = 0; i < RYZComm32Timeouts::Count; ++i) {
      CutWord(f, " ", true, item);
      int v = 0;
      // A time-out that does not parse is skipped and keeps its value.
      if (!WholeNumber(item, v)) continue;
      // A time-out cannot be negative: the parse stops here with what it stored so
      // far, and the port is neither closed nor opened again.
      if (v < 0) throw std::range_error("Range check error: time-out " + item + " in the serial configuration");
      if (static_cast<std::uint32_t>(v) != timeouts_.values_[i]) {
        timeouts_.values_[i] = static_cast<std::uint32_t>(v);
        changed = true;
      }
    }
  }

  // While Streaming() holds, the values are stored but the port is neither closed nor opened.
  if (Streaming()) return;
  if (changed) {
    // Any change reopens the port, or opens it only if autoReconnect_ is set. With no change, a
    // closed port is still opened when autoReconnect_ is set.
    if (IsOpen()) Close();
    if (autoReconnect_) Open();
  } else if (!IsOpen() && autoReconnect_) {
    Open();
  }
}

// ---------------------------------------------------------------- port list

bool TRYZComm32::FillPortList(TPortComboBox* Combo) {
  std::string mask;
  return FillPortListMask(Combo, mask);
}

// On entry, Mask holds wildcard patterns separated by NUL characters. On return it holds the first
// match found, which is the last matching port in the listing order because the search runs
// backward, or it is empty.
bool TRYZComm32::FillPortListMask(TPortComboBox* Combo, std::string& Mask) {
  const std::string patterns = Mask;
  Mask.clear();
  if (!Combo) return false;
  std::vector<std::string> ports = os::TtyListPorts(PortListRoot(), PortDevRoot());
  if (ports.empty()) return false;
  const std::string shownBefore = Combo->Text();
  std::string show = shownBefore;
  int counted = 0;
  std::string firstCounted;
  if (!patterns.empty()) {
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
      const std::string& name = *it;
      std::size_t start = 0;
      // Using <= lets the last pattern end at the end of the string; empty patterns, such as those
      // between two NULs, are skipped.
      while (start <= patterns.size()) {
        std::size_t end = patterns.find('\0', start);
        if (end == std::string::npos) end = patterns.size();
        std::string_view pattern(patterns.data() + start, end - start);
        if (!pattern.empty() && WildMatch(pattern, name)) {
          if (counted++ == 0) firstCounted = *it;
          break;
        }
        start = end + 1;
      }
    }
  }
  Mask = firstCounted;
  // Exactly one match on a closed port makes that port the component's port and the shown text.
  if (counted == 1 && !IsOpen()) {
    SetCommPort(firstCounted);
    show = firstCounted;
  }
  // The current port is always listed, even when the device listing lacks it.
  if (std::find(ports.begin(), ports.end(), commPort_) == ports.end()) ports.push_back(commPort_);
  std::sort(ports.begin(), ports.end());
  if (Combo->Items() != ports) Combo->SetItems(ports);
  // Items are replaced only when they differ, and a focused box keeps what the user is typing.
  if (Combo->Focused()) return true;
  return Combo->SelectText(show);
}
