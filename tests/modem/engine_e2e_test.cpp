// The modem engine end to end: the real serial port and distributor tree against the
// simulated modem on a pseudo-terminal, in real time with shortened time-outs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e_rig.h"

namespace {

class EngineE2E : public ::testing::Test, protected PtyModemRig {
 protected:
  void SetUp() override {
    BareModem& m = Build<BareModem>();
    auto p = std::make_unique<RecPerif>(&m, std::vector<std::string>{"+CSQ"});
    rec = p.get();
    m.AddPerif(std::move(p));
    ShortTimeouts(800, 50);
    m.Options().MaxCommandLength = 0;
    ASSERT_TRUE(Go(false));
  }
  void TearDown() override { Shutdown(); }
  bool RunUntil(const std::function<bool()>& pred, std::uint32_t ms = 15000) { return loop.RunUntil(pred, ms); }
  bool CommandMode() { return modem->DataMode().IsKnown() && modem->DataMode().GetActual() == 0; }
  bool Present() { return modem->Present().GetActual() == TristateTrue; }
  // Offers "+CSQ" (again after a time-out abandoned it) until it gets a final answer.
  bool AskCsq(std::int32_t wantCode = 0) {
    const std::size_t before = rec->finished.size();
    rec->repeat = true;
    rec->queue = {{"+CSQ"}};
    const bool answered = RunUntil([&] { return rec->finished.size() > before; });
    rec->queue.clear();
    return answered && rec->finished.back().second == wantCode;
  }

  RecPerif* rec = nullptr;
};

TEST_F(EngineE2E, StartUpEscapeFindsCommandModeAndPresence) {
  ASSERT_TRUE(RunUntil([&] { return CommandMode() && Present(); }));
  ASSERT_TRUE(AskCsq());
  bool sawCsq = false;
  for (const auto& s : rec->seen) sawCsq |= s.line.rfind("+CSQ: ", 0) == 0 && s.inFlight == "+CSQ";
  EXPECT_TRUE(sawCsq);
}

TEST_F(EngineE2E, PresenceFoundLostAndFoundAgain) {
  ASSERT_TRUE(RunUntil([&] { return CommandMode() && Present(); }));
  std::vector<Tristate> events;
  modem->Changed_Present = [&](TObject*, Tristate t) { events.push_back(t); };
  sim.SetSilent(true);
  rec->queue.push_back({"+CSQ"});
  ASSERT_TRUE(RunUntil([&] { return modem->Present().GetActual() == TristateFalse; }, 30000));
  sim.SetSilent(false);
  ASSERT_TRUE(RunUntil([&] { return CommandMode() && Present(); }, 30000));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), TristateTrue);
  EXPECT_TRUE(AskCsq());
}

class EngineEcho : public EngineE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(EngineEcho, CommandsAreClaimedAndAnswered) {
  sim.SetEcho(GetParam());
  ASSERT_TRUE(RunUntil([&] { return CommandMode() && Present(); }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AskCsq()) << i;
  for (const auto& s : rec->seen) EXPECT_NE(s.line.rfind("AT", 0), 0u) << "an echo reached a peripheral";
  EXPECT_TRUE(RunUntil([&] { return !modem->Claimed() && modem->Pending().empty(); }, 3000));
}

INSTANTIATE_TEST_SUITE_P(OnOff, EngineEcho, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "EchoOn" : "EchoOff"; });

TEST_F(EngineE2E, DeviceResetInTheMiddleOfACommand) {
  ASSERT_TRUE(RunUntil([&] { return CommandMode() && Present(); }));
  sim.SetEcho(false);
  ASSERT_TRUE(AskCsq());
  // The device takes its time over the next command and is reset meanwhile: its
  // answer is lost, and the engine must find its way back.
  sim.Script("+CSQ", sim::Scripted::DelayBy(250), 1);
  const std::size_t claimedBefore = rec->claimed.size();
  rec->repeat = false;
  rec->queue.push_back({"+CSQ"});
  ASSERT_TRUE(RunUntil([&] { return rec->claimed.size() > claimedBefore; }));
  sim.Reset();
  ASSERT_TRUE(RunUntil([&] { return rec->current.empty(); }, 5000));  // abandoned on the time-out
  ASSERT_TRUE(RunUntil([&] { return CommandMode() && Present(); }, 20000));
  EXPECT_TRUE(AskCsq());
}

}  // namespace
