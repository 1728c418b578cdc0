// A simulated GSM modem served on a pseudo-terminal, for tests and for trying
// the gateway without hardware.
//
// SimModem opens a pty, puts both ends in raw mode and runs sim::Engine on a
// thread of its own that polls the master side, so a test in any thread model
// (virtual-time loop, real serial threads, a child process such as gammu) can
// talk to it through the slave path. Every scripting call takes the modem's
// mutex and wakes the thread, so it may be called from any thread at any
// moment. Modem-line ioctls are never used: they fail on a pty.
//
// Typical use:
//   sim::SimModem modem;
//   std::string dev = modem.Start();            // "/dev/pts/N"
//   modem.ReceiveText("+420600111222", "Hi");  // stored and announced
//   ... run the client against dev ...
//   auto sent = modem.Sent();                  // decoded SUBMITs with their MR
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_engine.h"

namespace sim {

class SimModem {
 public:
  SimModem();
  ~SimModem();
  SimModem(const SimModem&) = delete;
  SimModem& operator=(const SimModem&) = delete;

  // Opens the pty and starts serving. With a link path, a symbolic link to the
  // slave is made there (an existing symbolic link is replaced; anything else
  // at that path is an error). Returns the path clients open: the link when
  // given, else the slave's path. Throws std::runtime_error on failure.
  std::string Start(const std::string& linkPath = "");
  // Stops the thread, closes the pty and removes the link. Safe to repeat.
  void Stop();
  std::string path() const;       // the link or the slave path
  std::string slavePath() const;  // the current /dev/pts/N

  // Closes the modem's side and removes the link, as when a USB modem is pulled: clients
  // see hang-up / EIO and the path no longer exists. Replug opens a new pty (pointing
  // the link at it again) and returns the path.
  void Unplug();
  std::string Replug();
  bool plugged() const;
  // Whether a client has the line open now (what it writes then reaches somebody).
  bool attached() const;

  // Runs f with the engine under the modem's lock, then wakes the thread.
  // Use it for anything the shortcuts below do not cover.
  template <class F>
  auto With(F&& f) {
    struct Waker {
      SimModem* m;
      ~Waker() { m->Wake(); }
    } waker{this};
    std::lock_guard<std::mutex> lock(mu_);
    return f(engine_);
  }

  // Shortcuts for the common scripting.
  void SetProfile(std::string_view manufacturer, std::string_view model);  // then a reset
  void SetPinRequired(bool required, std::string pin = "1234");           // then a reset
  void SetPinState(PinState s);
  void SetEcho(bool on);   // power-on default and current value
  void SetCmee(int mode);  // power-on default and current value
  void SetBaud(int baud);  // both directions; 0: zero latency
  // Output in random pieces (the default, seeded from ZEL_SIM_SEED when set, else
  // at random; Start prints the seed so a failing run can be replayed), or every
  // answer written whole, for a test that needs exactly that.
  void SetPieces(uint32_t seed);
  void SetWholeAnswers();
  bool pieces();
  uint32_t seed() const { return seed_; }
  static uint32_t DefaultSeed();
  // Start prints the seed on standard error unless told not to (a program that
  // prints it itself, after its own first line).
  void SetAnnounceSeed(bool on) { announceSeed_ = on; }
  // Answers a command (matched by the start of its text, "AT" optional) ms later.
  void SetDelay(std::string command, Ms ms);
  // Lines sent by the modem itself after each Reset ("RDY", "^SYSSTART").
  void SetStartupLines(std::vector<std::string> lines);
  // "+CPMS?" answered ERROR; an empty "+CMGL" list answered "+CMS ERROR: 321".
  void RefuseStoreQuery(bool refuse);
  void SetEmptyListError(bool on);
  void Script(std::string prefix, Scripted answer, int times = -1);
  void ClearScripts();
  void Inject(std::string_view line);
  void InjectBeforeNextPrompt(std::string_view line);
  void SetSilent(bool silent);
  void Reset();  // power-on state: queued output dropped, echo on, PIN asked when required, start-up lines
  // Delays the answer to each +CMGS (the network takes its time) by ms.
  void SetSendDelay(Ms ms);
  // Automatic status report ms after each send that asked for one (-1: none).
  void SetStatusReports(Ms ms, int status = 0);

  // Incoming messages (stored and announced as +CNMI says). Texts are UTF-8;
  // without an alphabet GSM 7-bit is used when it fits, else UCS2; long texts
  // become concatenated parts.
  bool ReceiveText(std::string sender, std::string text, std::optional<Alphabet> alphabet = std::nullopt,
                   Ms delay = 0);
  bool ReceivePduHex(std::string_view tpduHex, Ms delay = 0);
  int StoreMessage(std::string_view store, int stat, const Bytes& tpdu);
  void QueueStatusReport(int mr, Ms delay, int status = 0, std::string recipient = "");

  std::vector<SentMessage> Sent();
  std::vector<StoredMessage> Stored(std::string_view store = "");
  std::vector<TranscriptEntry> Transcript();
  std::string TranscriptText();

  // Waits (real time) until pred holds, checking it under the lock; false on time-out.
  bool WaitFor(const std::function<bool(Engine&)>& pred, int timeoutMs);
  bool WaitSent(size_t count, int timeoutMs);

 private:
  void Run();
  void Wake();
  bool OpenPty();
  void ClosePty();
  Ms Now() const;

  mutable std::mutex mu_;
  std::chrono::steady_clock::time_point epoch_;  // before the engine, whose clock reads it
  Engine engine_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int master_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::string slave_, link_;
  std::string pendingWrite_;  // bytes the pty did not take yet
  uint32_t seed_ = 0;
  bool announceSeed_ = true;
};

}  // namespace sim
