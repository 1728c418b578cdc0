// The serial port against a pseudo-terminal the test opens itself: the component is
// the only opener of the slave side; the test plays the device on the master side.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/posix_event_loop.h"
#include "platform/os/tick.h"
#include "serial/distributor.h"
#include "serial/serial_port.h"
#include "serial/tty_device.h"

// termios2 read-back, in a file of its own (its header clashes with <termios.h>).
unsigned PtyOutputRate(int fd);

namespace {

int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    char name[128];
    if (ptsname_r(master, name, sizeof name) == 0) {
      slave = name;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  // Writes everything, waiting while the slave's input queue is full.
  void Write(const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
      ssize_t n = write(master, data.data() + off, data.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
      } else {
        pollfd p{master, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    }
  }
  // Reads what is there within waitMs.
  std::string Read(int waitMs, std::size_t max = 65536) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN)) return {};
    std::string buf(max, '\0');
    ssize_t n = read(master, buf.data(), buf.size());
    return n > 0 ? buf.substr(0, static_cast<std::size_t>(n)) : std::string();
  }
  // What the port wrote, until Count bytes came or two seconds passed without them.
  std::string ReadCount(std::size_t Count) {
    std::string got;
    for (int i = 0; i < 40 && got.size() < Count; ++i) got += Read(50);
    return got;
  }
  speed_t OutputSpeed() {
    termios t{};
    tcgetattr(master, &t);
    return cfgetospeed(&t);
  }
  unsigned OutputRate() { return PtyOutputRate(master); }

  int master = -1;
  std::string slave;
};

class SerialPortPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(pty.slave.empty()); }

  // A port built as construction code builds it: loading, properties, Loaded.
  TRYZComm32* MakePort(bool autoReconnect = true) {
    auto* p = new TRYZComm32(&form);
    p->BeginLoading();
    p->SetCommPort(pty.slave);
    p->SetAutoReconnect(autoReconnect);
    p->SetOnStateChange([this](TObject*, TCommState s) { states.push_back(s); });
    p->SetOnReceiveData([this](VZelCommunicationComponent*, const char* b, std::uint16_t n) { received.append(b, n); });
    p->OnRequestHangup = [this](TObject*) { ++hangups; };
    p->Loaded();
    return p;
  }
  void Settle(std::uint32_t ms = 50) { loop.RunFor(ms); }

  os::PosixEventLoop loop;
  TComponent form;
  Pty pty;
  std::vector<TCommState> states;
  std::string received;
  int hangups = 0;
};

TEST_F(SerialPortPty, StateSequenceAndPortNameRules) {
  TRYZComm32* port = MakePort();
  ASSERT_TRUE(loop.RunUntil([&] { return !states.empty(); }, 2000));
  EXPECT_EQ(states, (std::vector<TCommState>{commStateOpen}));
  EXPECT_FALSE(port->DeviceName().empty());

  // Reopening an open port reports no close in between; the same name does nothing.
  EXPECT_TRUE(port->Open());
  port->SetCommPort(pty.slave);
  Settle();
  EXPECT_EQ(states, (std::vector<TCommState>{commStateOpen}));

  port->Close();
  Settle();
  port->SetCommPort("/nonexistent/ttyX");  // AutoReconnect: tries at once, fails
  EXPECT_FALSE(port->Open());
  Settle();
  EXPECT_EQ(states, (std::vector<TCommState>{commStateOpen, commStateClosed, commStateFailed}));
  port->Close();
  port->Close();
  Settle();
  EXPECT_EQ(states.back(), commStateClosed);
  EXPECT_EQ(states.size(), 4u);

  // Without AutoReconnect another name on a closed port is only stored.
  port->SetAutoReconnect(false);
  port->SetCommPort(pty.slave);
  Settle();
  EXPECT_FALSE(port->IsOpen());

  // A handler attached after the port opened learns the state.
  port->SetAutoReconnect(true);
  Settle();
  std::vector<TCommState> late;
  port->SetOnAdvancedStateChange([&](VZelCommunicationComponent*, TObject* ch, TCommState s) {
    EXPECT_EQ(ch, port);
    late.push_back(s);
  });
  Settle();
  EXPECT_EQ(states.back(), commStateOpen);
  EXPECT_TRUE(late.empty());  // 2 was already reported
}

TEST_F(SerialPortPty, AllByteValuesRoundTripInRandomChunks) {
  TRYZComm32* port = MakePort();
  ASSERT_TRUE(port->IsOpen());
  std::mt19937 rng(7);
  std::string data;
  for (int round = 0; round < 64; ++round)
    for (int b = 0; b < 256; ++b) data += static_cast<char>((b * 37 + round) & 0xFF);

  // Device to port.
  std::thread device([&] {
    std::size_t off = 0;
    std::mt19937 r(11);
    while (off < data.size()) {
      std::size_t n = std::min<std::size_t>(data.size() - off, 1 + r() % 700);
      pty.Write(data.substr(off, n));
      off += n;
    }
  });
  bool all = loop.RunUntil([&] { return received.size() >= data.size(); }, 10000);
  device.join();
  ASSERT_TRUE(all) << received.size();
  EXPECT_EQ(received, data);

  // Port to device.
  std::size_t off = 0;
  while (off < data.size()) {
    std::size_t n = std::min<std::size_t>(data.size() - off, 1 + rng() % 900);
    ASSERT_TRUE(port->SendData(data.data() + off, static_cast<int>(n)));
    off += n;
  }
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < data.size() && std::chrono::steady_clock::now() < until) got += pty.Read(50);
  EXPECT_EQ(got, data);
}

TEST_F(SerialPortPty, LargeSendToASlowReaderArrivesIdentical) {
  TRYZComm32* port = MakePort();
  std::string data(64 * 1024, '\0');
  std::mt19937 rng(3);
  for (char& c : data) c = static_cast<char>(rng());
  ASSERT_TRUE(port->SendData(data));
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < data.size() && std::chrono::steady_clock::now() < until) {
    got += pty.Read(50, 512);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST_F(SerialPortPty, PeerClosingGivesStateZeroOnceAndNoFlood) {
  TRYZComm32* port = MakePort();
  ASSERT_TRUE(loop.RunUntil([&] { return !states.empty(); }, 2000));
  int requests = 0;
  port->OnRequestHangup = [&](TObject*) { ++requests; };
  pty.CloseMaster();
  ASSERT_TRUE(loop.RunUntil([&] { return states.back() == commStateFailed; }, 3000));
  Settle(300);
  EXPECT_EQ(states, (std::vector<TCommState>{commStateOpen, commStateFailed}));
  EXPECT_EQ(requests, 0);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(port->SendData(std::string("AT\r")));
  port->Close();
  Settle();
  EXPECT_EQ(states.back(), commStateClosed);
}

TEST_F(SerialPortPty, RateFromTheConfigurationStringReachesTheDevice) {
  TRYZComm32* port = MakePort();
  port->SetConfigAsString(R"("*","460800")");
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(port->BaudRate(), TBaudRate::_460800);
  EXPECT_EQ(pty.OutputSpeed(), static_cast<speed_t>(B460800));
  EXPECT_EQ(pty.OutputRate(), 460800u);
  port->SetBaudRateValue(9600);  // an open port gets the new rate at once
  EXPECT_EQ(pty.OutputSpeed(), static_cast<speed_t>(B9600));
  // A rate without a classic code goes through as it is.
  port->SetBaudRateValue(56000);
  EXPECT_EQ(pty.OutputRate(), 56000u);
  // The slave is raw: bytes pass untouched both ways (no echo, no CR/LF mapping).
  pty.Write("a\rb\n");
  ASSERT_TRUE(loop.RunUntil([&] { return received.size() >= 4; }, 2000));
  EXPECT_EQ(received, "a\rb\n");
  EXPECT_EQ(pty.Read(100), "");
}

// Settings the tty driver cannot carry are named to the owner (the gateway logs them)
// each time what is refused changes to something, not at every setting written again.
TEST_F(SerialPortPty, SettingsTheDriverCannotCarryAreNamed) {
  TRYZComm32* port = MakePort();
  std::vector<std::string> told;
  port->OnSettingsRefused = [&](TRYZComm32* Sender, const std::string& Refused) {
    EXPECT_EQ(Sender, port);
    told.push_back(Refused);
  };
  ASSERT_TRUE(port->Open());
  EXPECT_TRUE(told.empty());
  port->SetDataBits(TDataBits::_4);
  port->SetStopBits(TStopBits::_1_5);
  port->SetBaudRateValue(19200);  // the same refusal again: not told again
  port->SetDataBits(TDataBits::_8);
  port->SetStopBits(TStopBits::_1);
  port->Signals().SetDTRControl(VZelSignalControl_DTRHandshake);
  port->Signals().SetDTRControl(VZelSignalControl_DTREnable);
  port->Signals().SetRTSControl(VZelSignalControl_RTSHandshake);  // CTS not watched: one way
  EXPECT_EQ(told, (std::vector<std::string>{" 4 data bits", " 4 data bits 1.5 stop bits", " 1.5 stop bits",
                                            " DTR handshake", " one-way RTS/CTS handshake"}));
  EXPECT_TRUE(port->IsOpen());  // the rest is applied and the port stays usable
}

// A setting the driver cannot carry leaves the driver's own value alone. The test
// holds a descriptor of its own to the device (opened before the port takes it
// exclusively) to read the driver's settings.
TEST_F(SerialPortPty, RefusedSettingsStayAsTheDriverHasThem) {
  const int own = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(own, 0);
  auto flags = [own] {
    termios t{};
    tcgetattr(own, &t);
    return t.c_cflag & (CSTOPB | CRTSCTS);
  };
  TRYZComm32* port = MakePort();
  ASSERT_TRUE(port->IsOpen());
  ASSERT_EQ(flags(), 0u);
  struct Step {
    const char* what;
    std::function<void()> set;
    tcflag_t driver;
  };
  const Step steps[] = {
      {"1.5 stop bits with 8 data bits", [&] { port->SetStopBits(TStopBits::_1_5); }, 0},
      {"2 stop bits", [&] { port->SetStopBits(TStopBits::_2); }, CSTOPB},
      {"1.5 stop bits again", [&] { port->SetStopBits(TStopBits::_1_5); }, CSTOPB},
      {"4 data bits", [&] { port->SetDataBits(TDataBits::_4); }, CSTOPB},
      {"1 stop bit", [&] { port->SetStopBits(TStopBits::_1); }, 0},
      {"CTS handshake alone", [&] { port->Signals().SetCTSHandshake(true); }, 0},
      {"both ways", [&] { port->Signals().SetRTSControl(VZelSignalControl_RTSHandshake); }, CRTSCTS},
      {"RTS handshake alone", [&] { port->Signals().SetCTSHandshake(false); }, CRTSCTS},
  };
  for (const Step& step : steps) {
    step.set();
    EXPECT_EQ(flags(), step.driver) << step.what;
  }
  EXPECT_TRUE(port->IsOpen());
  close(own);
}

// The settings are read back from the driver: a pseudo-terminal always has 8 data bits
// without parity, so 7 data bits with even parity do not take. They are named, the call
// fails, and the port goes on with what the driver kept, the configuration keeping the
// choice.
TEST_F(SerialPortPty, SettingsTheDriverTurnsDownAreNamedAndTheCallFails) {
  TRYZComm32* port = MakePort();
  std::vector<std::string> told;
  port->OnSettingsRefused = [&](TRYZComm32*, const std::string& Refused) { told.push_back(Refused); };
  ASSERT_TRUE(port->IsOpen());
  EXPECT_TRUE(port->UpdateDCB());
  port->SetDataBits(TDataBits::_7);
  port->SetParity(TParity::Even);
  EXPECT_FALSE(port->UpdateDCB());
  EXPECT_FALSE(port->ApplyDCB(port->FillDCB(), true));
  EXPECT_EQ(told, (std::vector<std::string>{" 7 data bits", " 7 data bits even parity"}));
  EXPECT_NE(port->GetConfigAsString().find(R"("7","1","Even")"), std::string::npos) << port->GetConfigAsString();

  ASSERT_TRUE(port->IsOpen());
  pty.Read(10);
  ASSERT_TRUE(port->SendData(std::string("AT\r")));
  EXPECT_EQ(pty.ReadCount(3), "AT\r");
  pty.Write("OK");
  ASSERT_TRUE(loop.RunUntil([&] { return received == "OK"; }, 3000)) << received;

  // What the driver takes succeeds again; 2 stop bits a pseudo-terminal keeps.
  port->SetParity(TParity::None);
  port->SetDataBits(TDataBits::_8);
  port->SetStopBits(TStopBits::_2);
  EXPECT_TRUE(port->UpdateDCB());
  EXPECT_EQ(told, (std::vector<std::string>{" 7 data bits", " 7 data bits even parity", " 7 data bits"}));
}

// A handler may close or reopen the port from any event, the refusal told while Open
// sets the port up included. Open then reports what stands, and the threads of a port
// the handler closed are never started on its closed descriptor.
TEST_F(SerialPortPty, AHandlerClosingOrReopeningThePortInsideOpen) {
  TRYZComm32* port = MakePort(false);
  port->Signals().SetDTRControl(VZelSignalControl_DTRHandshake);  // always refused
  const int threads = CountEntries("/proc/self/task");
  int calls = 0;
  port->OnSettingsRefused = [&](TRYZComm32* Sender, const std::string&) {
    ++calls;
    Sender->Close();
  };
  EXPECT_FALSE(port->Open());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(port->SendData(std::string("x")));
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);

  // Reopened by the handler: one port, working.
  calls = 0;
  port->OnSettingsRefused = [&](TRYZComm32* Sender, const std::string&) {
    if (++calls == 1) {
      EXPECT_TRUE(Sender->Open());
    }
  };
  EXPECT_TRUE(port->Open());
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(CountEntries("/proc/self/task"), threads + 2);
  pty.Read(10);
  ASSERT_TRUE(port->SendData(std::string("ok")));
  EXPECT_EQ(pty.ReadCount(2), "ok");

  port->OnSettingsRefused = nullptr;
  EXPECT_TRUE(port->Open());
  port->Close();
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

// A device with modem lines but no interrupt counters: every ring and every change of
// CTS is told, the falls included, with the lines changed one step at a time once the
// previous step was told.
TEST_F(SerialPortPty, EveryRingIsToldWithoutInterruptCounters) {
  std::atomic<std::uint32_t> lines{0};
  os::TtyFakeModemLines(&lines);
  struct Unfake {
    ~Unfake() { os::TtyFakeModemLines(nullptr); }
  } unfake;
  std::vector<std::string> told;
  TRYZComm32* port = MakePort(false);
  port->OnRing = [&](TObject*, bool on) { told.push_back(on ? "ring on" : "ring off"); };
  port->OnChangedCTS = [&](TObject*, bool on) { told.push_back(on ? "cts on" : "cts off"); };
  ASSERT_TRUE(port->Open());
  Settle(300);  // the read thread has looked at the lines once (they are told either way)
  const std::uint32_t sequence[] = {MS_RING_ON, 0, MS_RING_ON, 0, MS_CTS_ON, 0, MS_CTS_ON, 0};
  for (std::size_t i = 0; i < std::size(sequence); ++i) {
    lines = sequence[i];
    ASSERT_TRUE(loop.RunUntil([&] { return told.size() > i; }, 3000)) << "step " << i << ", told " << told.size();
  }
  Settle(300);
  EXPECT_EQ(told, (std::vector<std::string>{"ring on", "ring off", "ring on", "ring off", "cts on", "cts off", "cts on",
                                            "cts off"}));
}

// The read and write threads run above the program's other threads where the system
// lets the process raise a thread's priority.
TEST_F(SerialPortPty, TheThreadsRunAboveTheProgramWhereAllowed) {
  auto niceOf = [](const std::string& tid) {
    FILE* f = fopen(("/proc/self/task/" + tid + "/stat").c_str(), "r");
    if (!f) return 100;
    char buf[1024] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    std::string stat(buf, n);
    std::size_t p = stat.rfind(')');
    if (p == std::string::npos) return 100;
    std::string rest = stat.substr(p + 2);  // from the state, field 3; nice is field 19
    for (int field = 3; field < 19; ++field) rest = rest.substr(rest.find(' ') + 1);
    return std::stoi(rest);
  };
  auto tasks = [] {
    std::vector<std::string> out;
    if (DIR* d = opendir("/proc/self/task")) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  };
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  ASSERT_EQ(errno, 0);
  if (base - 2 < -20) GTEST_SKIP() << "already at the top priority";
  bool allowed = false;
  std::thread([&] {
    allowed = setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), base - 2) == 0;
  }).join();
  if (!allowed) GTEST_SKIP() << "this process may not raise a thread's priority";

  const std::vector<std::string> before = tasks();
  TRYZComm32* port = MakePort();
  ASSERT_TRUE(port->IsOpen());
  std::vector<int> nices;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    nices.clear();
    for (const std::string& t : tasks())
      if (std::find(before.begin(), before.end(), t) == before.end()) nices.push_back(niceOf(t));
    std::sort(nices.begin(), nices.end());
    if (nices == std::vector<int>{base - 2, base - 1}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  EXPECT_EQ(nices, (std::vector<int>{base - 2, base - 1}));
}

// However few levels the system allows (an RLIMIT_NICE of one level), the read thread
// takes what there is and is never behind the write thread. The limit is a model, so
// the case is the same whoever runs the test.
TEST_F(SerialPortPty, TheReadThreadIsNeverBehindTheWriteThread) {
  struct Case {
    int allowed, read, write;
  } const cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {3, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed);
    os::TtyPriorityModel model;
    model.Levels = c.allowed;
    os::TtyModelPriorityLimit(&model);
    struct Unmodel {
      ~Unmodel() { os::TtyModelPriorityLimit(nullptr); }
    } unmodel;
    TRYZComm32* port = MakePort();
    ASSERT_TRUE(port->IsOpen());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((model.Read < 0 || model.Write < 0) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(model.Read, c.read);
    EXPECT_EQ(model.Write, c.write);
    delete port;  // its threads end with it, before the model goes
  }
}

TEST_F(SerialPortPty, TimeoutThroughTheStringReopensThroughThePropertyNot) {
  TRYZComm32* port = MakePort();
  ASSERT_TRUE(loop.RunUntil([&] { return !states.empty(); }, 2000));
  port->SetConfigAsString(R"("*","","","","","","11 0 0 0 0")");
  Settle();
  EXPECT_EQ(states, (std::vector<TCommState>{commStateOpen, commStateClosed, commStateOpen}));
  port->Timeouts().SetReadInterval(12);
  Settle();
  EXPECT_EQ(states.size(), 3u);
  EXPECT_EQ(port->GetConfigAsString().substr(port->GetConfigAsString().rfind(',')), R"(,"12 0 0 0 0")");
  EXPECT_TRUE(port->IsOpen());
}

TEST_F(SerialPortPty, ANegativeTimeoutLeavesTheOpenPortOpen) {
  TRYZComm32* port = MakePort();
  ASSERT_TRUE(loop.RunUntil([&] { return !states.empty(); }, 2000));
  EXPECT_THROW(port->SetConfigAsString(R"("*","9600","","","","","11 -3 0 0 0")"), std::range_error);
  Settle();
  EXPECT_EQ(states, (std::vector<TCommState>{commStateOpen}));
  EXPECT_TRUE(port->IsOpen());
  const std::string config = port->GetConfigAsString();
  EXPECT_NE(config.find(R"("9600")"), std::string::npos) << config;
  EXPECT_EQ(config.substr(config.rfind(',')), R"(,"11 0 0 0 0")");
}

TEST_F(SerialPortPty, ReceivedBytesQueuedWhenThePortClosesAreNeverDelivered) {
  TRYZComm32* port = MakePort();
  pty.Write("late");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // read and posted, not yet delivered
  port->Close();
  Settle(100);
  EXPECT_EQ(received, "");
}

TEST_F(SerialPortPty, OpeningAndClosingAThousandTimesLeaksNothing) {
  TRYZComm32* port = MakePort(false);
  port->Open();
  port->Close();
  Settle(10);
  const int fds = CountEntries("/proc/self/fd");
  const int threads = CountEntries("/proc/self/task");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(port->Open()) << i;
    if (i % 100 == 0) {
      ASSERT_TRUE(port->SendData(std::string("x")));
    }
    port->Close();
    if (i % 50 == 0) loop.ProcessPending();
  }
  Settle(10);
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  // The port still works.
  ASSERT_TRUE(port->Open());
  pty.Read(10);
  ASSERT_TRUE(port->SendData(std::string("ok")));
  EXPECT_EQ(pty.ReadCount(2), "ok");
}

TEST_F(SerialPortPty, DestroyingAnOpenPortWithPostsInFlightIsSafe) {
  TRYZComm32* port = MakePort();
  pty.Write(std::string(5000, 'z'));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  delete port;
  Settle(100);  // the posts find no component
  SUCCEED();
}

TEST_F(SerialPortPty, DistributorTreeOverThePortAcrossTheTickWrap) {
  // The tick wraps 200 ms into the test; the tree's time-out must still fire once.
  os::SetTickOffset(static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(os::MonotonicMs()) - 200u));
  TRYZComm32* port = MakePort();
  auto* top = new VZelTopDistributor(&form);
  top->AutomaticCreate = false;
  auto* timer = new TTimer(&form);
  timer->SetInterval(20);
  top->SetTimer(timer);
  top->SetComHandler(port);
  auto* link = new VZelDistributor(&form);
  link->SetDistributor(top);
  link->OnComRecvDecode = [](VZelGeneralDistributor* s, std::uint32_t) {
    std::size_t p = s->GetComBuffer(0)->find('\n');
    if (p == std::string::npos) return;
    s->SetComPosition(0, static_cast<int>(p) + 1);
    s->SetComFlag(0, false);
  };
  std::vector<std::string> lines;
  link->OnComRecvPoll = [&](VZelGeneralDistributor* s, std::uint32_t, const std::string& data, bool&) {
    lines.push_back(data);
    if (data == "RING\r\n") s->SendComText("ATA\r");
  };
  int timeouts = 0;
  top->OnTimeout = [&](VZelGeneralDistributor*, std::uint32_t) { ++timeouts; };
  const std::uint32_t start = os::GetTickCount();
  top->SetLastPassTime(start);
  top->StartTimeout(300);

  pty.Write("OK\r\nRI");
  pty.Write("NG\r\n");
  ASSERT_TRUE(loop.RunUntil([&] { return lines.size() >= 2; }, 2000));
  EXPECT_EQ(lines, (std::vector<std::string>{"OK\r\n", "RING\r\n"}));
  std::string answer;
  for (int i = 0; i < 20 && answer.size() < 4; ++i) answer += pty.Read(50);
  EXPECT_EQ(answer, "ATA\r");

  ASSERT_TRUE(loop.RunUntil([&] { return timeouts > 0; }, 2000));
  const std::uint32_t waited = os::GetTickCount() - start;
  EXPECT_GE(waited, 300u);  // how late it may fire depends on how busy the machine is
  loop.RunFor(200);
  EXPECT_EQ(timeouts, 1);
  os::SetTickOffset(0);
}

}  // namespace
