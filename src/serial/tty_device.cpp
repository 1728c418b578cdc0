// termios2 and <termios.h> cannot share a translation unit; this file takes the
// kernel's definitions and declares ioctl itself.
#include "serial/tty_device.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <asm/termios.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace os {

namespace {

bool NoLinesError(int e) { return e == ENOTTY || e == EINVAL; }

std::atomic<const std::atomic<std::uint32_t>*> fakeLines{nullptr};
std::atomic<TtyPriorityModel*> priorityModel{nullptr};

int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The classic speed code of a rate, or BOTHER (any rate) when it has none: drivers
// that predate arbitrary rates still understand the classic codes.
tcflag_t SpeedCode(std::uint32_t rate) {
  static const struct {
    std::uint32_t rate;
    tcflag_t code;
  } table[] = {{110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
               {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
               {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& e : table)
    if (e.rate == rate) return e.code;
  return BOTHER;
}

// The parity a control-flag word gives: 0 none, 1 odd, 2 even, 3 mark, 4 space.
int ParityOf(tcflag_t c) {
  if (!(c & PARENB)) return 0;
  if (c & CMSPAR) return (c & PARODD) ? 3 : 4;
  return (c & PARODD) ? 1 : 2;
}

// Names what the driver holds differently from what it was asked (Asked, for Dcb)
// after taking it, each after a blank. A rate within 2 % counts as taken: drivers round
// it to what their clock divides to, and a line runs with that.
std::string NotTaken(const struct termios2& Asked, const struct termios2& Got, const TDCB& Dcb) {
  static const char* const parityNames[] = {"no", "odd", "even", "mark", "space"};
  std::string out;
  const std::uint64_t rate = Asked.c_ospeed, gotRate = Got.c_ospeed;
  if (gotRate * 50 < rate * 49 || gotRate * 50 > rate * 51) out += " " + std::to_string(rate) + " baud";
  if ((Asked.c_cflag & CSIZE) != (Got.c_cflag & CSIZE)) out += " " + std::to_string(Dcb.ByteSize) + " data bits";
  if (ParityOf(Asked.c_cflag) != ParityOf(Got.c_cflag))
    out += std::string(" ") + parityNames[ParityOf(Asked.c_cflag)] + " parity";
  if ((Asked.c_cflag & CSTOPB) != (Got.c_cflag & CSTOPB))
    out += !(Asked.c_cflag & CSTOPB) ? " 1 stop bit" : Dcb.StopBits == 1 ? " 1.5 stop bits" : " 2 stop bits";
  if ((Asked.c_cflag & CRTSCTS) != (Got.c_cflag & CRTSCTS))
    out += (Asked.c_cflag & CRTSCTS) ? " RTS/CTS handshake" : " no RTS/CTS handshake";
  return out;
}

}  // namespace

int TtyOpen(const std::string& Path, int& Error) {
  Error = 0;
  if (Path.empty() || Path.find('\0') != std::string::npos) {
    Error = ENOENT;
    return -1;
  }
  // Look before opening: opening a FIFO or a regular file has effects of its own.
  struct stat before {};
  if (stat(Path.c_str(), &before) != 0) {
    Error = errno;
    return -1;
  }
  if (!S_ISCHR(before.st_mode)) {
    Error = ENOTTY;
    return -1;
  }
  int fd;
  do fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Error = errno;
    return -1;
  }
  struct stat after {};
  struct termios2 tio {};
  if (fstat(fd, &after) != 0 || !S_ISCHR(after.st_mode) || !SameFile(before, after) ||
      Ioctl(fd, TCGETS2, &tio) != 0) {
    Error = ENOTTY;
    close(fd);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Error = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return -1;
  }
  Ioctl(fd, TIOCEXCL, nullptr);
  // A pseudo-terminal keeps what was written while nobody had it open.
  TtyFlush(fd, true, true);
  return fd;
}

void TtyClose(int Fd) {
  if (Fd < 0) return;
  Ioctl(Fd, TIOCNXCL, nullptr);
  close(Fd);  // the flock goes with the descriptor
}

std::string TtyKernelName(int Fd) {
  struct stat st {};
  if (fstat(Fd, &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  std::string link = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string target(buf, static_cast<std::size_t>(n));
  std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

bool TtyGetDCB(int Fd, TDCB& Dcb) {
  struct termios2 t {};
  if (Ioctl(Fd, TCGETS2, &t) != 0) return false;
  Dcb.BaudRate = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: Dcb.ByteSize = 5; break;
    case CS6: Dcb.ByteSize = 6; break;
    case CS7: Dcb.ByteSize = 7; break;
    default: Dcb.ByteSize = 8; break;
  }
  if (!(t.c_cflag & PARENB)) Dcb.Parity = 0;
  else if (t.c_cflag & CMSPAR) Dcb.Parity = (t.c_cflag & PARODD) ? 3 : 4;
  else Dcb.Parity = (t.c_cflag & PARODD) ? 1 : 2;
  Dcb.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  Dcb.Flags &= ~(TDCB::fOutxCtsFlow | TDCB::fRtsControlMask | TDCB::fOutX | TDCB::fInX);
  if (t.c_cflag & CRTSCTS) Dcb.Flags |= TDCB::fOutxCtsFlow | 0x2000;
  if (t.c_iflag & IXON) Dcb.Flags |= TDCB::fOutX;
  if (t.c_iflag & IXOFF) Dcb.Flags |= TDCB::fInX;
  Dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
  Dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
  return true;
}

int TtySetDCB(int Fd, const TDCB& Dcb, std::string& Missing) {
  Missing.clear();
  struct termios2 t {};
  if (int e = Ioctl(Fd, TCGETS2, &t)) return e;
  // Raw mode, all of it, every time: a pseudo-terminal starts out canonical.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                       IXANY | IUCLC | IMAXBEL | INPCK | IGNPAR);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
  t.c_cflag |= CREAD | CLOCAL | SpeedCode(Dcb.BaudRate);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_ispeed = Dcb.BaudRate;
  t.c_ospeed = Dcb.BaudRate;
  // What the driver cannot carry is left exactly as the driver has it, never swapped
  // for a neighbouring setting: the port runs as before in that respect, and the log
  // says so.
  auto put = [&t](tcflag_t field, tcflag_t value) { t.c_cflag = (t.c_cflag & ~field) | value; };
  switch (Dcb.ByteSize) {
    case 5: put(CSIZE, CS5); break;
    case 6: put(CSIZE, CS6); break;
    case 7: put(CSIZE, CS7); break;
    case 8: put(CSIZE, CS8); break;
    default: Missing += " " + std::to_string(Dcb.ByteSize) + " data bits";
  }
  const tcflag_t parity = PARENB | PARODD | CMSPAR;
  switch (Dcb.Parity) {
    case 0: put(parity, 0); break;
    case 1: put(parity, PARENB | PARODD); break;
    case 2: put(parity, PARENB); break;
    case 3: put(parity, PARENB | PARODD | CMSPAR); break;
    case 4: put(parity, PARENB | CMSPAR); break;
    default: Missing += " parity";
  }
  // One and a half stop bits exist only with five data bits, where CSTOPB gives them.
  if (Dcb.StopBits == 0) put(CSTOPB, 0);
  else if (Dcb.StopBits == 2 || (t.c_cflag & CSIZE) == CS5) put(CSTOPB, CSTOPB);
  else Missing += " 1.5 stop bits";
  const bool ctsOut = Dcb.Flags & TDCB::fOutxCtsFlow;
  const int rts = Dcb.RtsControl();
  // The driver knows one hardware handshake for both directions.
  if (ctsOut == (rts == 2)) put(CRTSCTS, ctsOut ? CRTSCTS : 0);
  else Missing += " one-way RTS/CTS handshake";
  if (Dcb.Flags & TDCB::fOutX) t.c_iflag |= IXON;
  if (Dcb.Flags & TDCB::fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(Dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(Dcb.XoffChar);
  if (Dcb.DtrControl() == 2) Missing += " DTR handshake";
  if (Dcb.Flags & TDCB::fOutxDsrFlow) Missing += " DSR handshake";
  if (int e = Ioctl(Fd, TCSETS2, &t)) return e;
  // A driver takes what it can and says nothing of the rest (a pseudo-terminal has 8
  // data bits without parity whatever it is asked; USB adapters drop 5 or 6 data bits,
  // mark and space parity, rates beyond their clock): only reading back tells.
  struct termios2 got {};
  if (Ioctl(Fd, TCGETS2, &got) == 0) Missing += NotTaken(t, got, Dcb);

  // RTS toggle is RS-485 direction control where the driver has it.
  struct serial_rs485 rs {};
  int rsErr = Ioctl(Fd, TIOCGRS485, &rs);
  if (rts == 3) {
    rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs.flags &= ~static_cast<std::uint32_t>(SER_RS485_RTS_AFTER_SEND);
    if (rsErr != 0 || Ioctl(Fd, TIOCSRS485, &rs) != 0) Missing += " RTS toggle";
  } else if (rsErr == 0 && (rs.flags & SER_RS485_ENABLED)) {
    rs.flags &= ~static_cast<std::uint32_t>(SER_RS485_ENABLED);
    Ioctl(Fd, TIOCSRS485, &rs);
  }
  // The lines the control modes fix.
  if (Dcb.DtrControl() == 0) TtySetLine(Fd, true, false);
  if (Dcb.DtrControl() == 1) TtySetLine(Fd, true, true);
  if (rts == 0) TtySetLine(Fd, false, false);
  if (rts == 1) TtySetLine(Fd, false, true);
  return Missing.empty() ? 0 : EOPNOTSUPP;
}

int TtyModemStatus(int Fd, std::uint32_t& Status, bool& NoLines) {
  Status = 0;
  NoLines = false;
  if (const auto* fake = fakeLines.load()) {
    Status = fake->load();
    return 0;
  }
  int bits = 0;
  int e = Ioctl(Fd, TIOCMGET, &bits);
  if (NoLinesError(e)) {
    NoLines = true;
    return 0;
  }
  if (e) return e;
  if (bits & TIOCM_CTS) Status |= 0x10;
  if (bits & TIOCM_DSR) Status |= 0x20;
  if (bits & TIOCM_RNG) Status |= 0x40;
  if (bits & TIOCM_CAR) Status |= 0x80;
  return 0;
}

int TtySetLine(int Fd, bool Dtr, bool Value) {
  int bit = Dtr ? TIOCM_DTR : TIOCM_RTS;
  int e = Ioctl(Fd, Value ? TIOCMBIS : TIOCMBIC, &bit);
  return NoLinesError(e) ? 0 : e;
}

int TtyGetCounters(int Fd, TtyCounters& C, bool& Available) {
  struct serial_icounter_struct ic {};
  Available = false;
  if (fakeLines.load()) return 0;
  int e = Ioctl(Fd, TIOCGICOUNT, &ic);
  if (NoLinesError(e)) return 0;
  if (e) return e;
  Available = true;
  C.cts = static_cast<std::uint32_t>(ic.cts);
  C.dsr = static_cast<std::uint32_t>(ic.dsr);
  C.rng = static_cast<std::uint32_t>(ic.rng);
  C.dcd = static_cast<std::uint32_t>(ic.dcd);
  C.frame = static_cast<std::uint32_t>(ic.frame);
  C.overrun = static_cast<std::uint32_t>(ic.overrun);
  C.parity = static_cast<std::uint32_t>(ic.parity);
  C.brk = static_cast<std::uint32_t>(ic.brk);
  C.bufOverrun = static_cast<std::uint32_t>(ic.buf_overrun);
  return 0;
}

int TtyRaiseThreadPriority(TtyThread Kind) {
  TtyPriorityModel* model = priorityModel.load();
  // On Linux the nice value is each thread's own, and a new thread starts with that of
  // the thread that made it.
  const id_t self = static_cast<id_t>(gettid());
  int now = 0;
  if (model == nullptr) {
    errno = 0;
    now = getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0) return 0;
  }
  // Puts the thread Levels above where it started; false when the system refuses.
  // Going back down is always allowed.
  const auto raise = [&](int Levels) {
    if (model != nullptr) return Levels <= model->Levels;
    return setpriority(PRIO_PROCESS, self, now - Levels) == 0;
  };
  // How far the read thread may go: two levels, or as many as the system allows. A
  // limit of one level refuses the second, so each is tried in turn.
  int reach = 0;
  for (int levels = 2; levels > 0 && reach == 0; --levels)
    if (raise(levels)) reach = levels;
  // The write thread stays one level behind it.
  const int levels = Kind == TtyThread::Read ? reach : std::max(reach - 1, 0);
  if (levels != reach) raise(levels);
  if (model != nullptr) (Kind == TtyThread::Read ? model->Read : model->Write).store(levels);
  return levels;
}

void TtyModelPriorityLimit(TtyPriorityModel* Model) { priorityModel = Model; }

void TtyFakeModemLines(const std::atomic<std::uint32_t>* Lines) { fakeLines = Lines; }

void TtyFlush(int Fd, bool Input, bool Output) {
  if (!Input && !Output) return;
  Ioctl(Fd, TCFLSH, reinterpret_cast<void*>(static_cast<long>(Input && Output ? TCIOFLUSH : Input ? TCIFLUSH : TCOFLUSH)));
}

std::size_t TtyOutputQueued(int Fd) {
  int n = 0;
  if (Ioctl(Fd, TIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

long TtyRead(int Fd, void* Buffer, std::size_t Size, int& Error) {
  ssize_t n;
  do n = read(Fd, Buffer, Size);
  while (n < 0 && errno == EINTR);
  Error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

long TtyWrite(int Fd, const void* Buffer, std::size_t Size, int& Error) {
  ssize_t n;
  do n = write(Fd, Buffer, Size);
  while (n < 0 && errno == EINTR);
  Error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

bool TtyGoneError(int Error) { return Error == EIO || Error == ENXIO || Error == ENODEV || Error == EBADF; }

WakeFd::WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
WakeFd::~WakeFd() {
  if (fd_ >= 0) close(fd_);
}
void WakeFd::Signal() {
  std::uint64_t one = 1;
  ssize_t r;
  do r = write(fd_, &one, sizeof one);
  while (r < 0 && errno == EINTR);
}
void WakeFd::Drain() {
  std::uint64_t v;
  ssize_t r;
  do r = read(fd_, &v, sizeof v);
  while (r < 0 && errno == EINTR);
}
bool WakeFd::Signalled() const {
  struct pollfd p {fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

WaitResult TtyWait(int Fd, bool WantRead, bool WantWrite, const WakeFd* Wake0, const WakeFd* Wake1, int TimeoutMs) {
  WaitResult r;
  struct pollfd p[3] = {};
  int n = 0;
  int devAt = -1, w0 = -1, w1 = -1;
  if (Fd >= 0 && (WantRead || WantWrite)) {
    devAt = n;
    p[n++] = {Fd, static_cast<short>((WantRead ? POLLIN : 0) | (WantWrite ? POLLOUT : 0)), 0};
  }
  if (Wake0) {
    w0 = n;
    p[n++] = {Wake0->Fd(), POLLIN, 0};
  }
  if (Wake1) {
    w1 = n;
    p[n++] = {Wake1->Fd(), POLLIN, 0};
  }
  int k = poll(p, static_cast<nfds_t>(n), TimeoutMs);
  if (k < 0) {
    if (errno != EINTR) {
      r.failed = true;
      r.error = errno;
    }
    return r;
  }
  if (devAt >= 0) {
    short ev = p[devAt].revents;
    r.readable = ev & POLLIN;
    r.writable = ev & POLLOUT;
    r.hangup = ev & (POLLHUP | POLLERR | POLLNVAL);
  }
  if (w0 >= 0) r.woken[0] = p[w0].revents & POLLIN;
  if (w1 >= 0) r.woken[1] = p[w1].revents & POLLIN;
  return r;
}

std::vector<std::string> TtyListPorts(const std::string& ClassRoot, const std::string& DevRoot) {
  std::vector<std::string> out;
  DIR* d = opendir(ClassRoot.c_str());
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st {};
    if (stat((ClassRoot + "/" + name + "/device").c_str(), &st) != 0) continue;
    std::string dev = DevRoot + "/" + name;
    if (name.rfind("ttyS", 0) == 0) {
      // Every legacy UART slot has a device; only those with a real UART count.
      struct stat ds {};
      if (stat(dev.c_str(), &ds) != 0 || !S_ISCHR(ds.st_mode)) continue;
      int fd = open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct serial_struct ss {};
      bool real = Ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
      close(fd);
      if (!real) continue;
    }
    out.push_back(name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace os
