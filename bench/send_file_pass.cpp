// The send half of the file pass over a send file of 10 000 and of 100 000 finished
// lines (half SENT with references still waiting, half DONE):
//   - BM_SendPassReadsFile: the file must be read (its attributes changed), every line
//     parsed and formatted again; nothing changes, so nothing is written;
//   - BM_SendPassRewritesFile: as above, but a status report arrived for every SENT
//     line, so half the lines become DONE and the file is replaced;
//   - BM_SendPassUnchangedFile: nobody touched the file and nothing is pending: the pass
//     only compares the file's attributes.
// And over a backlog of NEW lines:
//   - BM_SendPassQueuesBacklog: the first pass over the backlog, which queues a message
//     for each of its first lines (at most TSendFile::kQueuedPerPass; the next passes
//     take the rest);
//   - BM_SendPassWhileSending: every later pass while the backlog is sent: one message
//     finished since the last pass, every other line WORKING with its record looked up.
// The aim is under 50 ms for the first at 10 000 lines, under 300 ms for every pass at
// 100 000 lines (time in proportion to the file), and next to nothing when unchanged.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/gateway_context.h"
#include "app/send_file.h"
#include "platform/os/tick.h"
#include "sms/sms_list.h"

namespace {

std::string MakeFinishedFile(int Lines) {
  std::string text;
  for (int i = 0; i < Lines; ++i) {
    const bool sent = i % 2 == 0;
    text += sent ? "STATE=\"SENT\"" : "STATE=\"DONE\"";
    text += " PHONE=\"+420" + std::to_string(600000000 + i) + "\" TEXT=\"Message number " + std::to_string(i) +
            ", with \"\"quotes\"\"\"#13#10\"and a second line\" MR=\"";
    text += sent ? std::to_string(i % 200) : std::string();
    text += "\" ID=gw" + std::to_string(i) + "\r\n";
  }
  return text;
}

std::string MakeBacklogFile(int Lines) {
  std::string text;
  for (int i = 0; i < Lines; ++i)
    text += "PHONE=\"+420" + std::to_string(600000000 + i) + "\" TEXT=\"Backlog message " + std::to_string(i) +
            "\" ID=gw" + std::to_string(i) + "\r\n";
  return text;
}

// The send half wired to the SMS list as the program wires it.
struct Rig {
  explicit Rig(std::string Content) : content(std::move(Content)) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zel-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    send.FileName = dir + "/send.xml";
    send.RunId = "0123456789ABCDEF";
    ctx.LogOn = false;
    listener = [this](VZelSMSList*, int Kind, VZelSMSRecord* Record) { send.ChangedSMS(Kind, Record); };
    list.AddChangeListener(&listener);
    WriteFile();
  }
  ~Rig() {
    list.RemoveChangeListener(&listener);
    std::filesystem::remove_all(dir);
  }
  void WriteFile() const { std::ofstream(send.FileName, std::ios::binary | std::ios::trunc) << content; }
  // A pass now: the program paces passes over long files, a benchmark measures each.
  void Pass() {
    os::SetTickOffset(os::GetTickOffset() + 3600 * 1000);
    send.Pass();
  }

  std::string dir;
  std::string content;
  VZelSMSList list;
  TGatewayContext ctx;
  TSendFile send{list, ctx};
  TSMSListChangeMethod listener;
};

void BM_SendPassReadsFile(benchmark::State& State) {
  const int lines = static_cast<int>(State.range(0));
  Rig rig(MakeFinishedFile(lines));
  for (auto _ : State) {
    rig.send.ClearAttributeBlock();
    rig.Pass();
  }
  State.counters["lines"] = lines;
}
BENCHMARK(BM_SendPassReadsFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A status report for every SENT line, for its reference and recipient, as the
// modem hands them over directly.
void DeliverAll(Rig& rig, int Lines) {
  for (int i = 0; i < Lines; i += 2) {
    // The recipient's 12 digits as swapped semi-octets, international.
    const std::string digits = "420" + std::to_string(600000000 + i);
    std::string address = "0C91";
    for (std::size_t k = 0; k < digits.size(); k += 2) address += std::string{digits[k + 1], digits[k]};
    char mrHex[3];
    std::snprintf(mrHex, sizeof mrHex, "%02X", i % 200);
    VZelSMSRecord* r = rig.list.AddRecord("PC", 0);
    r->SetState(SMSSIMRECVUNREAD);
    // An SMS-STATUS-REPORT: no SMSC, MTI 2, the reference, recipient, two stamps, status 0.
    r->SetPDUText(std::string("0006") + mrHex + address + "11101010000000" + "11101010000000" + "00");
  }
}

void BM_SendPassRewritesFile(benchmark::State& State) {
  const int lines = static_cast<int>(State.range(0));
  Rig rig(MakeFinishedFile(lines));
  for (auto _ : State) {
    State.PauseTiming();
    rig.WriteFile();
    DeliverAll(rig, lines);
    rig.send.ClearAttributeBlock();
    State.ResumeTiming();
    rig.Pass();
  }
  State.counters["lines"] = lines;
}
BENCHMARK(BM_SendPassRewritesFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SendPassUnchangedFile(benchmark::State& State) {
  Rig rig(MakeFinishedFile(10000));
  rig.send.Pass();  // reads it once and remembers its attributes
  for (auto _ : State) rig.send.Pass();
  State.counters["skipped"] = static_cast<double>(rig.send.FilesSkipped());
}
BENCHMARK(BM_SendPassUnchangedFile)->Unit(benchmark::kMicrosecond);

void BM_SendPassQueuesBacklog(benchmark::State& State) {
  const int lines = static_cast<int>(State.range(0));
  Rig rig(MakeBacklogFile(lines));
  for (auto _ : State) {
    State.PauseTiming();
    while (rig.list.GetCount() > 0) rig.list.RemoveRecord(rig.list.GetRecord(rig.list.GetCount() - 1));
    rig.WriteFile();
    rig.send.ClearAttributeBlock();
    State.ResumeTiming();
    rig.Pass();
  }
  State.counters["lines"] = lines;
  State.counters["queued"] = rig.list.GetCount();
}
BENCHMARK(BM_SendPassQueuesBacklog)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the SMS peripheral does with the oldest message still waiting: sent, reference 1.
bool SendOldest(VZelSMSList& List) {
  for (int i = 0; VZelSMSRecord* r = List.GetRecord(i); ++i) {
    if (r->GetState() != SMSBEINGSTORED) continue;
    r->SetMR(1);
    r->SetState(SMSSIMSENT);
    return true;
  }
  return false;
}

void BM_SendPassWhileSending(benchmark::State& State) {
  const int lines = static_cast<int>(State.range(0));
  Rig rig(MakeBacklogFile(lines));
  while (rig.send.PendingCount() < lines) rig.Pass();  // every line WORKING (a part per pass)
  for (auto _ : State) {
    State.PauseTiming();
    const bool sent = SendOldest(rig.list);
    State.ResumeTiming();
    if (!sent) {
      State.SkipWithError("the backlog ran out");
      break;
    }
    rig.Pass();
  }
  State.counters["lines"] = lines;
}
BENCHMARK(BM_SendPassWhileSending)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
