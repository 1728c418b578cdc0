// Cost of the modem engine per response line: received bytes go through the real
// distributor tree, are cut into lines, classified and offered to every peripheral
// of the GSM modem. Prints the lines handled per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "modem/modem.h"
#include "platform/os/tick.h"
#include "platform/os/virtual_event_loop.h"
#include "serial/comm_channel.h"
#include "serial/distributor.h"
#include "serial/timer.h"

namespace {

class BenchChannel : public VZelCommunicationComponent {
 public:
  std::string GetConfigAsString() override { return "\"COM1\",\"19200\""; }
  void SetConfigAsString(const std::string&) override {}
  bool Open() override { return true; }
  void Close() override {}
  using VZelCommunicationComponent::SendData;
  bool SendData(const void*, int) override { return true; }
  bool IsOpen() override { return true; }
  TCommState GetState() override { return commStateOpen; }
  void Feed(const std::string& bytes) { DoReceiveData(bytes.data(), static_cast<std::uint16_t>(bytes.size())); }
};

struct Rig {
  os::VirtualEventLoop loop;
  BenchChannel channel;
  TTimer timer;
  VZelTopDistributor top;
  std::unique_ptr<VZelModem> modem;

  Rig() {
    timer.SetInterval(20);
    top.AutomaticCreate = false;
    top.SetComHandler(&channel);
    top.SetTimer(&timer);
    modem = std::make_unique<VZelModem>();
    modem->Options().MaxCommandLength = 0;
    modem->Loaded();
    modem->SetDistributor(&top);
    modem->MakeExclusive();
    modem->SetActivity(VZelDECTModemActivity_Active);
    modem->DataMode().SetActual(0);
    loop.Advance(400);
  }
  ~Rig() { modem.reset(); }
};

// A chunk as a device sends it: information lines, unsolicited reports and results.
std::string Chunk(int& lines) {
  static const char* const kLines[] = {"+CSQ: 20,99\r\n", "+CREG: 1,\"00A1\",\"1B2C\"\r\n", "OK\r\n",
                                       "+CMTI: \"SM\",3\r\n", "\r\n", "+CMGS: 17\r\n", "OK\r\n"};
  std::string s;
  lines = 0;
  for (int r = 0; r < 8; ++r)
    for (const char* l : kLines) {
      s += l;
      ++lines;
    }
  return s;
}

void BM_ResponseLines(benchmark::State& state) {
  Rig rig;
  int perChunk = 0;
  const std::string chunk = Chunk(perChunk);
  std::int64_t lines = 0;
  for (auto _ : state) {
    rig.channel.Feed(chunk);
    lines += perChunk;
  }
  state.SetItemsProcessed(lines);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResponseLines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A plain figure besides the table, measured once more without the framework.
  Rig rig;
  int perChunk = 0;
  const std::string chunk = Chunk(perChunk);
  const std::uint64_t t0 = os::MonotonicMs();
  std::int64_t lines = 0;
  while (os::MonotonicMs() - t0 < 1000) {
    for (int i = 0; i < 50; ++i) rig.channel.Feed(chunk);
    lines += 50 * perChunk;
  }
  const double secs = static_cast<double>(os::MonotonicMs() - t0) / 1000.0;
  std::printf("modem engine: %.0f response lines per second (classified and offered to %d peripherals)\n",
              static_cast<double>(lines) / secs, rig.modem->PerifCount());
  return 0;
}
