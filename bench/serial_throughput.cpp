// Receive throughput of the serial link: 1 MiB of 64-byte lines written by the
// device side of a pseudo-terminal, read by the serial port's read thread, posted to
// the loop, appended to the top distributor's buffer and cut into lines by a link.
// Reports MB/s of wall time and the CPU time (all threads) spent per MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/os/posix_event_loop.h"
#include "serial/distributor.h"
#include "serial/serial_port.h"

namespace {

// One mebibyte, 1 048 576 bytes: the size of the device data written in each iteration, and the
// unit of the cpu_ms_per_MiB counter.
constexpr std::size_t kMiB = 1024 * 1024;

// CLOCK_PROCESS_CPUTIME_ID counts the CPU time of all threads of the process. The difference taken
// around an iteration therefore includes the device writer thread and the port's read thread, not
// only the loop thread.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The master is non-blocking, so a write into a full pseudo-terminal buffer returns without
// writing. Poll then waits up to 100 ms for room before the same write is retried from the current
// offset.
void WriteAll(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

void BM_SerialReceiveThroughDistributor(benchmark::State& state) {
  // The master is the device side. The slave's name, from ptsname_r, is what the serial port below
  // opens as its port.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  // Non-blocking, so that WriteAll waits in poll instead of blocking inside write.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  os::PosixEventLoop loop;
  TComponent form;
  auto* top = new VZelTopDistributor(&form);
  top->AutomaticCreate = false;
  auto* timer = new TTimer(&form);
  timer->SetInterval(20);
  auto* port = new TRYZComm32(&form);
  // The port's properties are set between BeginLoading and Loaded. It is expected to be open once
  // Loaded returns; otherwise the benchmark is skipped.
  port->BeginLoading();
  port->SetCommPort(name);
  port->SetBaudRateValue(460800);
  port->Loaded();
  if (!port->IsOpen()) {
    state.SkipWithError("cannot open the pseudo-terminal");
    close(master);
    return;
  }
  top->SetTimer(timer);
  top->SetComHandler(port);
  auto* lines = new VZelDistributor(&form);
  lines->SetDistributor(top);
  // Cuts one line: with no '\n' in buffer 0 the bytes are left to gather. With a 64-byte line,
  // '\n' sits at index 63, so the position becomes 64, just past it.
  lines->OnComRecvDecode = [](VZelGeneralDistributor* s, std::uint32_t) {
    const std::string& b = *s->GetComBuffer(0);
    std::size_t p = b.find('\n');
    if (p == std::string::npos) return;
    s->SetComPosition(0, static_cast<int>(p) + 1);
    s->SetComFlag(0, false);
  };
  std::size_t received = 0;
  // Adds up the bytes of each piece handed over. The loop below stops once this sum reaches
  // data.size().
  lines->OnComRecvPoll = [&](VZelGeneralDistributor*, std::uint32_t, const std::string& data, bool&) {
    received += data.size();
  };

  std::string data;
  while (data.size() < kMiB) {
    std::string line(63, static_cast<char>('A' + data.size() / 64 % 26));
    data += line + '\n';
  }
  data.resize(kMiB);
  double cpu = 0;
  for (auto _ : state) {
    received = 0;
    double cpu0 = ProcessCpuSeconds();
    // The device writes on its own thread while this thread runs the loop that dispatches the
    // port's posted data to the distributor handlers.
    std::thread device([&] { WriteAll(master, data); });
    bool done = loop.RunUntil([&] { return received >= data.size(); }, 60000);
    device.join();
    cpu += ProcessCpuSeconds() - cpu0;
    if (!done) {
      state.SkipWithError("data did not arrive");
      break;
    }
  }
  // Each completed iteration moved data.size() bytes, one MiB, so the benchmark's MB/s rests on
  // wall time through UseRealTime.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
  // The average CPU milliseconds per iteration, which is per MiB; the divisor is 1 when no
  // iteration ran.
  state.counters["cpu_ms_per_MiB"] =
      benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations() ? state.iterations() : 1));
  // The port is detached from the top distributor first, then closed, then the device side is
  // closed.
  top->SetComHandler(nullptr);
  port->Close();
  close(master);
}

BENCHMARK(BM_SerialReceiveThroughDistributor)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
