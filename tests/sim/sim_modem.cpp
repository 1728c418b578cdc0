// The simulated modem on a pseudo-terminal (see sim_modem.h): pty set-up,
// the serving thread and the locked scripting calls.
#include "sim/sim_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace sim {
namespace {

// Any tcgetattr failure leaves the descriptor untouched. cfmakeraw turns off echo, line buffering
// and CR/LF translation, and TCSANOW applies the change at once.
void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

// The engine reads its clock through Now(), so its times are milliseconds since construction. The
// wake pipe is non-blocking, so Wake() never stalls a caller and Run() can drain it until read
// fails.
SimModem::SimModem() : epoch_(std::chrono::steady_clock::now()), engine_([this] { return Now(); }) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  // Unkind by default: clients must cope with answers in pieces, as they arrive
  // from real modems.
  SetPieces(DefaultSeed());
}

// Stop() joins the serving thread before the pipe is closed, because that thread polls wakeRead_
// until it exits.
SimModem::~SimModem() {
  Stop();
  close(wakeRead_);
  close(wakeWrite_);
}

Ms SimModem::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_).count();
}

// Returns false with master_ possibly already set. Callers follow a failure with ClosePty() so the
// master is not leaked.
bool SimModem::OpenPty() {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return false;
  char name[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    close(m);
    return false;
  }
  // The master is made raw here and made non-blocking below. Non-blocking matters because Run()
  // writes and reads it while holding or between locks, and must never hang on a full or empty
  // pty.
  MakeRaw(m);
  // Raw mode on the slave too, so a client that opens it before setting its
  // own termios sees no echo and no CR/LF translation. The settings stay
  // with the pty after this descriptor is closed.
  int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s >= 0) {
    MakeRaw(s);
    close(s);
  }
  // Without O_NONBLOCK, the write loop in Run() would block with mu_ held once the pty buffer
  // filled, freezing every scripting call.
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  master_ = m;
  slave_ = name;
  // A symlink already at the link path is replaced. Any other file there makes the open fail
  // rather than be deleted.
  if (!link_.empty()) {
    struct stat st{};
    if (lstat(link_.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return false;
      unlink(link_.c_str());
    }
    if (symlink(slave_.c_str(), link_.c_str()) != 0) return false;
  }
  return true;
}

void SimModem::ClosePty() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  pendingWrite_.clear();
}

// Calling Start again while the thread runs changes nothing and returns the current path, even if
// linkPath differs. An opening failure closes the master and throws with the errno text.
std::string SimModem::Start(const std::string& linkPath) {
  std::lock_guard<std::mutex> lock(mu_);
  if (thread_.joinable()) return link_.empty() ? slave_ : link_;
  link_ = linkPath;
  if (!OpenPty()) {
    ClosePty();
    throw std::runtime_error("cannot open the pseudo-terminal or its link: " + std::string(std::strerror(errno)));
  }
  if (engine_.pieces() && announceSeed_)
    std::fprintf(stderr, "simulated modem: output in random pieces, seed %u (ZEL_SIM_SEED=%u replays it)\n", seed_,
                 seed_);
  // stop_ is cleared before the thread starts, so a modem stopped earlier can serve again.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return link_.empty() ? slave_ : link_;
}

// mu_ is taken only after the join. Run() locks mu_ on every pass, so joining while holding it
// would deadlock. Wake() makes poll return at once instead of after its timeout of up to 1000 ms.
void SimModem::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    Wake();
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  ClosePty();
  if (!link_.empty()) {
    struct stat st{};
    // Only a symlink is removed, so a plain file that has replaced the link is left alone.
    if (lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link_.c_str());
    link_.clear();
  }
}

// The link is preferred when one was given; otherwise the pty's own slave name is returned.
std::string SimModem::path() const {
  std::lock_guard<std::mutex> lock(mu_);
  return link_.empty() ? slave_ : link_;
}

std::string SimModem::slavePath() const {
  std::lock_guard<std::mutex> lock(mu_);
  return slave_;
}

void SimModem::Unplug() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The device node goes away with the device, before the line is cut: left in place,
    // the link would name a pseudo-terminal number the system hands to the next one
    // opened, perhaps another program's modem, and the gateway would reopen that.
    if (!link_.empty()) {
      struct stat st{};
      if (lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link_.c_str());
    }
    ClosePty();
    // Output still queued in the engine is dropped so that it does not appear on the line after a
    // Replug.
    engine_.DropOutput();
  }
  // Wake() lets Run() see master_ == -1 promptly and stop polling the closed descriptor.
  Wake();
}

// The new slave may get a different name. OpenPty repoints the link, so a client that opens the
// link path reaches the new pty.
std::string SimModem::Replug() {
  std::string p;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ClosePty();
    if (!OpenPty()) {
      ClosePty();
      throw std::runtime_error("cannot reopen the pseudo-terminal");
    }
    p = link_.empty() ? slave_ : link_;
  }
  Wake();
  return p;
}

bool SimModem::plugged() const {
  std::lock_guard<std::mutex> lock(mu_);
  return master_ >= 0;
}

// A zero-timeout poll with no requested events reports only hang-ups. A POLLHUP on the master
// means no client has the slave open.
bool SimModem::attached() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (master_ < 0) return false;
  pollfd q{master_, 0, 0};
  return poll(&q, 1, 0) == 0 || !(q.revents & POLLHUP);
}

void SimModem::Wake() {
  char b = 1;
  ssize_t r = write(wakeWrite_, &b, 1);
  (void)r;  // a full pipe already wakes the thread
}

// Each pass ticks the engine and flushes output under mu_, then polls outside the lock. The
// timeout is the sooner of 1000 ms and the engine's next wakeup, clamped at 0. For example, a
// wakeup due in 250 ms gives 250, and one already past due gives 0.
void SimModem::Run() {
  bool hangup = false;  // nobody has the slave open: poll it again only after a pause
  char buf[4096];
  while (!stop_) {
    int fd;
    Ms timeout = 1000;
    {
      std::lock_guard<std::mutex> lock(mu_);
      engine_.Tick();
      std::string out = engine_.TakeOutput();
      fd = master_;
      if (fd >= 0 && !hangup && !out.empty()) {
        // Nobody on the line (no client has the slave open): the bytes are
        // lost, as on a serial port with nothing attached, instead of
        // waiting in the pty for whoever opens it next.
        pollfd q{fd, 0, 0};
        if (poll(&q, 1, 0) == 1 && (q.revents & POLLHUP)) hangup = true;
      }
      if (fd >= 0 && !hangup) pendingWrite_ += out;
      else pendingWrite_.clear();  // a closed line carries nothing
      // Writes continue until the pty accepts no more. Whatever is left stays in pendingWrite_,
      // and POLLOUT is requested for it below.
      while (fd >= 0 && !pendingWrite_.empty()) {
        ssize_t n = write(fd, pendingWrite_.data(), pendingWrite_.size());
        if (n <= 0) break;
        pendingWrite_.erase(0, static_cast<size_t>(n));
      }
      if (auto next = engine_.NextWakeup()) timeout = std::max<Ms>(0, std::min<Ms>(timeout, *next - Now()));
    }
    // When unplugged, fd is -1 and only the wake pipe is polled (n stays 1).
    pollfd p[2] = {{wakeRead_, POLLIN, 0}, {fd, POLLIN, 0}};
    int n = 1;
    if (fd >= 0 && !hangup) {
      if (!pendingWrite_.empty()) p[1].events |= POLLOUT;
      n = 2;
    } else if (fd >= 0) {
      timeout = std::min<Ms>(timeout, 20);
    }
    // hangup is cleared so the next pass tests the line afresh before writing.
    hangup = false;
    int r = poll(p, static_cast<nfds_t>(n), static_cast<int>(timeout));
    // Any poll failure other than an interrupted call ends the serving thread.
    if (r < 0 && errno != EINTR) break;
    if (p[0].revents & POLLIN) {
      // The pipe is drained fully so one wake does not trigger repeated wakeups.
      while (read(wakeRead_, buf, sizeof buf) > 0) {
      }
    }
    if (n == 2 && p[1].revents) {
      if (p[1].revents & POLLIN) {
        // The read happens outside mu_. The lock taken below then checks that master_ still equals
        // fd, so bytes read from a line that Unplug or Replug replaced meanwhile are discarded.
        ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0) {
          std::lock_guard<std::mutex> lock(mu_);
          if (master_ == fd) engine_.Feed(std::string_view(buf, static_cast<size_t>(got)));
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
          hangup = true;
        }
      } else if (p[1].revents & (POLLHUP | POLLERR)) {
        hangup = true;
      }
      // A hang-up discards both engine output and unwritten bytes, matching the rule that a line
      // with nobody on it carries nothing.
      if (hangup) {
        std::lock_guard<std::mutex> lock(mu_);
        engine_.DropOutput();
        pendingWrite_.clear();
      }
    }
  }
}

// ---- Scripting shortcuts ----------------------------------------------------

void SimModem::SetProfile(std::string_view manufacturer, std::string_view model) {
  With([&](Engine& e) {
    e.settings().profile = MakeProfile(manufacturer, model);
    // Reset() makes the engine take up the new profile at once.
    e.Reset();
  });
}

void SimModem::SetPinRequired(bool required, std::string pin) {
  With([&](Engine& e) {
    e.settings().pinRequired = required;
    e.settings().pin = std::move(pin);
    e.Reset();
  });
}

void SimModem::SetPinState(PinState s) {
  With([&](Engine& e) { e.SetPinState(s); });
}

void SimModem::SetEcho(bool on) {
  With([&](Engine& e) {
    // Both the default and the live value are set, so the choice survives an engine reset as well
    // as applying now.
    e.settings().echoDefault = on;
    e.SetEcho(on);
  });
}

void SimModem::SetCmee(int mode) {
  With([&](Engine& e) {
    // As with echo, storing cmeeDefault keeps the mode after a reset.
    e.settings().cmeeDefault = mode;
    e.SetCmee(mode);
  });
}

void SimModem::SetBaud(int baud) {
  With([&](Engine& e) { e.SetBaud(baud); });
}

void SimModem::Script(std::string prefix, Scripted answer, int times) {
  With([&](Engine& e) { e.Script(std::move(prefix), std::move(answer), times); });
}

void SimModem::ClearScripts() {
  With([](Engine& e) { e.ClearScripts(); });
}

void SimModem::Inject(std::string_view line) {
  With([&](Engine& e) { e.InjectLine(line); });
}

void SimModem::InjectBeforeNextPrompt(std::string_view line) {
  With([&](Engine& e) { e.InjectBeforeNextPrompt(line); });
}

void SimModem::SetSilent(bool silent) {
  With([&](Engine& e) { e.SetSilent(silent); });
}

void SimModem::Reset() {
  With([](Engine& e) { e.Restart(); });
}

void SimModem::SetStartupLines(std::vector<std::string> lines) {
  With([&](Engine& e) { e.settings().startupLines = std::move(lines); });
}

void SimModem::SetDelay(std::string command, Ms ms) { Script(std::move(command), Scripted::DelayBy(ms)); }

void SimModem::RefuseStoreQuery(bool refuse) {
  With([&](Engine& e) { e.settings().cpmsQueryRefused = refuse; });
}

void SimModem::SetEmptyListError(bool on) {
  With([&](Engine& e) { e.settings().emptyListError = on; });
}

void SimModem::SetPieces(uint32_t seed) {
  With([&](Engine& e) { e.SetPieces(seed); });
  // seed_ is recorded so Start() can print the seed that replays this run.
  seed_ = seed;
}

void SimModem::SetWholeAnswers() {
  With([](Engine& e) { e.SetWholeAnswers(); });
}

bool SimModem::pieces() {
  return With([](Engine& e) { return e.pieces(); });
}

uint32_t SimModem::DefaultSeed() {
  // A non-empty ZEL_SIM_SEED is parsed in base 10. Text that is not a number gives 0.
  if (const char* env = std::getenv("ZEL_SIM_SEED"); env != nullptr && *env != '\0')
    return static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
  return std::random_device{}();
}

// Each +CMGS= command is answered only after ms milliseconds.
void SimModem::SetSendDelay(Ms ms) { Script("+CMGS=", Scripted::DelayBy(ms)); }

void SimModem::SetStatusReports(Ms ms, int status) {
  With([&](Engine& e) {
    e.settings().statusReportMs = ms;
    e.settings().statusReportStatus = status;
  });
}

bool SimModem::ReceiveText(std::string sender, std::string text, std::optional<Alphabet> alphabet, Ms delay) {
  DeliverParams msg;
  msg.sender = std::move(sender);
  msg.text = std::move(text);
  msg.alphabet = alphabet;
  return With([&](Engine& e) { return e.ReceiveText(msg, delay); });
}

bool SimModem::ReceivePduHex(std::string_view tpduHex, Ms delay) {
  auto pdu = HexToBytes(tpduHex);
  // Hex that does not parse returns false without touching the engine.
  if (!pdu) return false;
  return With([&](Engine& e) { return e.ReceivePdu(*pdu, delay); });
}

int SimModem::StoreMessage(std::string_view store, int stat, const Bytes& tpdu) {
  return With([&](Engine& e) { return e.StoreMessage(store, stat, tpdu); });
}

void SimModem::QueueStatusReport(int mr, Ms delay, int status, std::string recipient) {
  With([&](Engine& e) { e.QueueStatusReport(mr, delay, status, recipient); });
}

std::vector<SentMessage> SimModem::Sent() {
  return With([](Engine& e) { return e.sent(); });
}

std::vector<StoredMessage> SimModem::Stored(std::string_view store) {
  // An empty store name returns messages from every store.
  return With([&](Engine& e) { return store.empty() ? e.stored() : e.stored(store); });
}

std::vector<TranscriptEntry> SimModem::Transcript() {
  return With([](Engine& e) { return e.transcript(); });
}

std::string SimModem::TranscriptText() {
  return With([](Engine& e) { return e.TranscriptText(); });
}

// The predicate runs with mu_ held, so it must not call SimModem methods that lock mu_, since
// std::mutex is not recursive. It is checked at least once, even for a timeout of zero or less,
// then every 10 ms. A 100 ms timeout gives about 11 checks.
bool SimModem::WaitFor(const std::function<bool(Engine&)>& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (pred(engine_)) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool SimModem::WaitSent(size_t count, int timeoutMs) {
  // count is compared with every message sent so far, not only those sent since the call.
  return WaitFor([count](Engine& e) { return e.sent().size() >= count; }, timeoutMs);
}

}  // namespace sim
