// Tokenizing a send file: 100 000 lines of NAME="quoted value" items cut with the
// string-scanning kit the way the send pass reads them (items, then name and value,
// the value decoded). Reports the throughput in MB/s of send-file text.
#include <benchmark/benchmark.h>

#include <string>

#include "base/hex_codec.h"
#include "base/scan.h"

namespace {

std::string MakeSendFile(int LineCount) {
  std::string Text;
  for (int I = 0; I < LineCount; ++I) {
    const std::string Message = "Hello \"x\" number " + std::to_string(I) + "\r\nsecond line \xE8\xE9";
    Text += (I % 3 == 0 ? "STATE=\"NEW\"" : "STATE=\"SENT\"");
    Text += " PHONE=\"+420" + std::to_string(123456789 + I) + "\"";
    Text += " TEXT=" + QuoteLiteral(Message);
    Text += I % 2 ? " MR=\"17,18\" ID=gw" + std::to_string(I) : std::string(",MR=\"\"");
    Text += "\r\n";
  }
  return Text;
}

void BM_TokenizeSendFile(benchmark::State& State) {
  const std::string Text = MakeSendFile(100000);
  std::string Line, Item, Name, Value;
  std::size_t ValuePos;
  for (auto _ : State) {
    std::size_t Values = 0, Pos = 0;
    while (Pos < Text.size()) {
      std::size_t Eol = Text.find("\r\n", Pos);
      if (Eol == std::string::npos) Eol = Text.size();
      Line.assign(Text, Pos, Eol - Pos);
      Pos = Eol + 2;
      while (CutItem(Line, ValuePos, Item)) {
        bool Ended = true;
        CutTokenEx(Item, Ended, "=", Name);
        CutToken(Item, Value);
        Values += Value.size();
      }
    }
    benchmark::DoNotOptimize(Values);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * static_cast<std::int64_t>(Text.size()));
  State.counters["MB"] = benchmark::Counter(static_cast<double>(Text.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TokenizeSendFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
