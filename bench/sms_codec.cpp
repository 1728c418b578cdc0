// Encode + decode round trips of one SMS-SUBMIT: a 160-character 7-bit text and a
// 70-character UCS2 text. Prints the round trips (messages) per second.
#include <benchmark/benchmark.h>

#include <string>

#include "sms/sms_list.h"
#include "sms/sms_record.h"

namespace {

void RoundTrip(benchmark::State& state, std::uint8_t dcs, const std::string& text) {
  VZelSMSList list;
  VZelSMSRecord* out = list.AddRecord("PC", 0);
  out->SetState(SMSBEINGSTORED);
  out->SetMessageType(SMT_SUBMIT);
  out->SetNumberText("+420777123456");
  out->SetDCS(dcs);
  VZelSMSRecord* in = list.AddRecord("PC", 0);
  in->SetState(SMSBEINGSTORED);
  std::string pdu;
  for (auto _ : state) {
    out->SetText(text);
    out->preparePDUpart();
    pdu = out->GetPDUText();
    in->SetPDUText(pdu);
    benchmark::DoNotOptimize(in->GetText());
    out->SetText(std::string());  // the next round encodes a changed record again
  }
  if (in->GetText() != text) state.SkipWithError("round trip lost the text");
  state.counters["msgs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RoundTrip7Bit160(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 160; ++i) text += static_cast<char>('a' + i % 26);
  RoundTrip(state, 0x00, text);
}

void BM_RoundTripUcs2_70(benchmark::State& state) {
  // Czech letters that only UCS2 carries unchanged.
  std::string text;
  const char* letters = "\xE8\xF8\x9E\xE1\xED\xE9\xF9\xEC\x9A\xFD";
  for (int i = 0; i < 70; ++i) text += letters[i % 10];
  RoundTrip(state, 0x08, text);
}

BENCHMARK(BM_RoundTrip7Bit160);
BENCHMARK(BM_RoundTripUcs2_70);

}  // namespace

BENCHMARK_MAIN();
