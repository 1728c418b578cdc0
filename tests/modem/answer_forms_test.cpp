// The modem against a device that answers every command of its start-up in a form
// picked at random (answer_forms_rig.h): for each of several hundred seeds the queued
// message leaves within the bound, and no command is asked over and over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "answer_forms_rig.h"

namespace {

constexpr std::uint32_t kSeeds = 400;

answer_forms::Outcome RunSeed(std::uint32_t seed) {
  std::mt19937 rng(seed);
  return answer_forms::RunAnswerForms([&rng](unsigned n) { return static_cast<unsigned>(rng() % n); });
}

TEST(AnswerForms, EverySeedSendsTheMessageAndAsksNothingOverAndOver) {
  // ZEL_ANSWER_FORMS_SEED runs one seed alone and shows its report.
  if (const char* one = std::getenv("ZEL_ANSWER_FORMS_SEED")) {
    const auto seed = static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10));
    const answer_forms::Outcome out = RunSeed(seed);
    std::cout << "seed " << seed << ": " << (out.failure.empty() ? "keeps the rule" : out.failure) << "\n"
              << out.report << "\n";
    EXPECT_EQ(out.failure, "");
    return;
  }
  // ZEL_ANSWER_FORMS_INPUT runs an input of the fuzz target (a file) the same way.
  if (const char* file = std::getenv("ZEL_ANSWER_FORMS_INPUT")) {
    std::ifstream f(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    const answer_forms::Outcome out = answer_forms::RunAnswerForms([&](unsigned n) {
      return at < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[at++]) % n) : 0u;
    });
    std::cout << file << ": " << (out.failure.empty() ? "keeps the rule" : out.failure) << "\n" << out.report << "\n";
    EXPECT_EQ(out.failure, "");
    return;
  }
  int failed = 0;
  std::uint32_t slowest = 0;
  std::string failedSeeds;
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const answer_forms::Outcome out = RunSeed(seed);
    if (out.sent) slowest = std::max(slowest, out.sentAfterMs);
    if (out.failure.empty()) continue;
    failedSeeds += " " + std::to_string(seed);
    // The first few in full; the others by number.
    if (++failed <= 3) ADD_FAILURE() << "seed " << seed << ": " << out.failure << "\n" << out.report;
  }
  EXPECT_EQ(failed, 0) << "seeds that break the rule:" << failedSeeds;
  std::cout << "slowest send " << slowest << " ms of virtual time\n";
}

}  // namespace
