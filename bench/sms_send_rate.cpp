// Sending rate of the gateway's modem end: messages queued in the SMS list are sent
// by the GSM modem (all its peripherals, the real serial port and distributor tree)
// to the simulated modem on a pseudo-terminal at zero latency, with no pause after a
// message. Reports messages per second of wall time and the CPU time (all threads
// of this process, the simulator's thread included) per message.
//
// BM_SmsSendRateFromSendFile puts the send file in front: a file of N NEW lines, the
// send half of the file pass once a second as the program runs it, and the rate at
// which 1000 of its messages go out (over some twenty passes). With N = 100 000 every
// pass reads, checks and rewrites the whole backlog while the modem sends; the rate
// should stay within 10 % of the rate with a short file (N = 1200).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/gateway_context.h"
#include "app/send_file.h"
#include "sms/sms_list.h"

#include "modem/modem.h"
#include "modem/sms_perif.h"
#include "platform/os/posix_event_loop.h"
#include "serial/serial_port.h"
#include "serial/timer.h"
#include "sim/sim_modem.h"

namespace {

constexpr int kBatch = 50;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Gateway {
  bool Start() {
    try {
      dev = sim.Start();
    } catch (...) {
      return false;
    }
    sim.SetBaud(0);
    sim.SetEcho(false);
    port = std::make_unique<TRYZComm32>();
    port->SetCommPort(dev);
    timer = std::make_unique<TTimer>();
    timer->SetInterval(20);
    top = std::make_unique<VZelTopDistributor>();
    top->AutomaticCreate = false;
    top->SetComHandler(port.get());
    top->SetTimer(timer.get());
    modem = std::make_unique<VZelModem>();
    auto& t = modem->Timeouts();
    t.AfterBoot = 200;
    t.AfterPlus3 = 300;
    t.AfterResponse = 0;
    modem->Options().MaxCommandLength = 0;
    sms = modem->FindPerif<VZelModemPerif_SMSs>();
    if (sms == nullptr) return false;
    sms->Record().TimeoutAfterMessage = 0;
    list = sms->SMSList();
    modem->Loaded();
    modem->SetDistributor(top.get());
    modem->MakeExclusive();
    modem->SetActivity(VZelDECTModemActivity_Active);
    if (!port->Open()) return false;
    return loop.RunUntil(
        [&] {
          const VZelSMSStorage* s = list->FindStorage("SM");
          return s != nullptr && s->GetRead() && sms->SMSState() == 0;
        },
        20000);
  }
  ~Gateway() {
    modem.reset();
    top.reset();
    timer.reset();
    port.reset();
    sim.Stop();
  }
  // Queues a batch and runs until every message of it is sent; false on a time-out.
  bool SendBatch() {
    for (int i = 0; i < kBatch; ++i) {
      VZelSMSRecord* r = list->AddRecord("PC", 0);
      r->SetState(SMSBEINGSTORED);
      r->SetMessageType(SMT_SUBMIT);
      r->SetNumber("+42060011" + std::to_string(1000 + i));
      r->SetText("Benchmark message number " + std::to_string(i));
      r->AddOperation("", SMSOP_SEND);
    }
    const bool done = loop.RunUntil([&] { return !list->PendingSomeOperations(); }, 60000);
    // The application deletes what it has noted as sent.
    while (list->GetCount() > 0) list->RemoveRecord(list->GetRecord(list->GetCount() - 1));
    return done;
  }

  sim::SimModem sim;
  std::string dev;
  os::PosixEventLoop loop;
  std::unique_ptr<TRYZComm32> port;
  std::unique_ptr<TTimer> timer;
  std::unique_ptr<VZelTopDistributor> top;
  std::unique_ptr<VZelModem> modem;
  VZelModemPerif_SMSs* sms = nullptr;
  VZelSMSList* list = nullptr;
};

void BM_SmsSendRate(benchmark::State& state) {
  Gateway g;
  if (!g.Start()) {
    state.SkipWithError("the simulated modem did not come up");
    return;
  }
  double cpu = 0;
  std::int64_t messages = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    if (!g.SendBatch()) {
      state.SkipWithError("messages were not sent");
      return;
    }
    cpu += ProcessCpuSeconds() - c0;
    messages += kBatch;
  }
  state.SetItemsProcessed(messages);
  state.counters["msg_per_s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_msg"] = benchmark::Counter(messages ? cpu * 1000.0 / static_cast<double>(messages) : 0);
}

void BM_SmsSendRateFromSendFile(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  constexpr int kMeasured = 1000;
  Gateway g;
  if (!g.Start()) {
    state.SkipWithError("the simulated modem did not come up");
    return;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "zel-rate-XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  TGatewayContext ctx;
  ctx.LogOn = false;
  TSendFile send(*g.list, ctx);
  send.FileName = dir + "/send.xml";
  send.RunId = "0123456789ABCDEF";
  send.NoConfirm = true;
  int sent = 0;
  TSMSListChangeMethod listener = [&](VZelSMSList*, int Kind, VZelSMSRecord* Record) {
    if (Kind == 2 && !Record->IsDisposed() && Record->GetState() == SMSSIMSENT) ++sent;
    send.ChangedSMS(Kind, Record);
  };
  g.list->AddChangeListener(&listener);
  {
    std::ofstream f(send.FileName, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < lines; ++i)
      f << "PHONE=\"+42060" << (1000000 + i) << "\" TEXT=\"Backlog message " << i << "\"\r\n";
  }
  send.Pass();  // queues the backlog, as the first pass after start does
  const os::TimerId pass = g.loop.StartTimer(1000, [&] { send.Pass(); });
  double seconds = 0;
  for (auto _ : state) {
    g.loop.RunUntil([&] { return sent >= 1; }, 60000);
    const int first = sent;
    const auto t0 = std::chrono::steady_clock::now();
    if (!g.loop.RunUntil([&] { return sent >= first + kMeasured; }, 600000)) {
      state.SkipWithError("messages were not sent");
      break;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g.loop.StopTimer(pass);
  g.list->RemoveChangeListener(&listener);
  std::filesystem::remove_all(dir);
  state.counters["lines"] = lines;
  state.counters["msg_per_s"] = seconds > 0 ? kMeasured / seconds : 0;
}

}  // namespace

BENCHMARK(BM_SmsSendRateFromSendFile)->Arg(1200)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SmsSendRate)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(4);

BENCHMARK_MAIN();
