// The send half of the file pass over a send file of 10 000 finished lines (half SENT
// with references still waiting, half DONE):
//   - BM_SendPassReadsFile: the file must be read (its attributes changed), every line
//     parsed and formatted again; nothing changes, so nothing is written;
//   - BM_SendPassRewritesFile: as above, but a status report arrived for every SENT
//     line, so half the lines become DONE and the file is replaced;
//   - BM_SendPassUnchangedFile: nobody touched the file and nothing is pending: the pass
//     only compares the file's attributes.
// The aim is under 50 ms for the first and next to nothing for the last.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/gateway_context.h"
#include "app/send_file.h"
#include "sms/sms_list.h"

namespace {

constexpr int kLines = 10000;

std::string MakeFinishedFile() {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    const bool sent = i % 2 == 0;
    text += sent ? "STATE=\"SENT\"" : "STATE=\"DONE\"";
    text += " PHONE=\"+420" + std::to_string(600000000 + i) + "\" TEXT=\"Message number " + std::to_string(i) +
            ", with \"\"quotes\"\"\"#13#10\"and a second line\" MR=\"";
    text += sent ? std::to_string(i % 200) : std::string();
    text += "\" ID=gw" + std::to_string(i) + "\r\n";
  }
  return text;
}

struct Rig {
  Rig() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zel-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    send.FileName = dir + "/send.xml";
    send.RunId = "0123456789ABCDEF";
    ctx.LogOn = false;
    content = MakeFinishedFile();
    WriteFile();
  }
  ~Rig() { std::filesystem::remove_all(dir); }
  void WriteFile() const { std::ofstream(send.FileName, std::ios::binary | std::ios::trunc) << content; }

  std::string dir;
  std::string content;
  VZelSMSList list;
  TGatewayContext ctx;
  TSendFile send{list, ctx};
};

void BM_SendPassReadsFile(benchmark::State& State) {
  Rig rig;
  for (auto _ : State) {
    rig.send.ClearAttributeBlock();
    rig.send.Pass();
  }
  State.counters["lines"] = kLines;
}
BENCHMARK(BM_SendPassReadsFile)->Unit(benchmark::kMillisecond);

// A status report for every reference the SENT lines wait for.
void DeliverAll(Rig& rig) {
  for (int mr = 0; mr < 200; ++mr) {
    VZelSMSRecord* r = rig.list.AddRecord("ME", mr + 1);
    r->SetState(SMSSIMRECVUNREAD);
    // An SMS-STATUS-REPORT: no SMSC, MTI 2, the reference, recipient, two stamps, status 0.
    char mrHex[3];
    std::snprintf(mrHex, sizeof mrHex, "%02X", mr);
    r->SetPDUText(std::string("0006") + mrHex + "0B911234567890F0" + "11101010000000" + "11101010000000" + "00");
    rig.send.ChangedSMS(1, r);
  }
}

void BM_SendPassRewritesFile(benchmark::State& State) {
  Rig rig;
  for (auto _ : State) {
    State.PauseTiming();
    rig.WriteFile();
    DeliverAll(rig);
    rig.send.ClearAttributeBlock();
    State.ResumeTiming();
    rig.send.Pass();
  }
  State.counters["lines"] = kLines;
}
BENCHMARK(BM_SendPassRewritesFile)->Unit(benchmark::kMillisecond);

void BM_SendPassUnchangedFile(benchmark::State& State) {
  Rig rig;
  rig.send.Pass();  // reads it once and remembers its attributes
  for (auto _ : State) rig.send.Pass();
  State.counters["skipped"] = static_cast<double>(rig.send.FilesSkipped());
}
BENCHMARK(BM_SendPassUnchangedFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
