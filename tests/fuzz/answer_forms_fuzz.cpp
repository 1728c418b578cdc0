// The modem's way to its first message with the device's answer forms and the
// situations around them taken from the input (tests/modem/answer_forms_rig.h): each
// byte picks one choice, zeros once the input is used up (the plain device). The
// message must leave within the bound and no command may be asked over and over;
// a run that breaks the rule aborts with its report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_util.h"
#include "modem/answer_forms_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const answer_forms::Outcome out =
      answer_forms::RunAnswerForms([&in](unsigned n) { return static_cast<unsigned>(in.Byte() % n); });
  if (!out.failure.empty()) {
    std::fprintf(stderr, "%s\n%s\n", out.failure.c_str(), out.report.c_str());
    std::abort();
  }
  return 0;
}
