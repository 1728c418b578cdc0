// The gateway against a modem that restarts, is unplugged, refuses the configured PIN
// or refuses queries the gateway makes on the side: every line still ends DONE, the
// PIN is entered once per power-up and a refused PIN is never tried again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "gateway_rig.h"

namespace {

using LinkRecovery = GatewayRig;

class RecoveryRig : public GatewayRig {
 protected:
  // The network holds a report for a message whose handset was off and delivers it
  // once the handset is back: one report for every line still waiting for one.
  void ReportWaitingLines() {
    for (const auto& l : Lines("send.xml"))
      if (l.State == "SENT" && !l.MR.empty()) sim.QueueStatusReport(std::stoi(l.MR), 0);
  }
  bool AllDone(int lines, int ms = 60000) {
    return WaitFor(
        [&] {
          if (InState("SENT") > 0) ReportWaitingLines();
          return InState("DONE") == lines;
        },
        ms);
  }
};

// A modem that restarts on its own while lines are being sent, with and without a
// SIM PIN: the restart shows as the PIN request or as the start-up line.
class ResetMidSend : public RecoveryRig, public ::testing::WithParamInterface<bool> {};

TEST_P(ResetMidSend, EveryLineReachesDoneAndIndicationsAreAskedForAgain) {
  const bool pin = GetParam();
  sim.SetPinRequired(pin, "1234");
  sim.SetStatusReports(300);
  Start();
  AppendLines(0, 8);
  ASSERT_TRUE(WaitFor([&] { return sim.Sent().size() >= 3; })) << Read("log.txt");
  const int cnmiBefore = CommandsSeen("+CNMI=");
  sim.Reset();
  if (!pin) sim.Inject("RDY");
  // A send whose answer the restart swallowed is given its whole answer time first.
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > cnmiBefore; }, 120000)) << sim.TranscriptText();
  ASSERT_TRUE(AllDone(8)) << sim.TranscriptText();
  EXPECT_EQ(CommandsSeen("+CPIN=\"1234\""), pin ? 2 : 0);
  std::set<std::string> texts;
  for (const auto& s : sim.Sent()) texts.insert(s.submit.text);
  EXPECT_EQ(texts.size(), 8u);
  EXPECT_NE(Read("log.txt").find("modem restarted"), std::string::npos) << Read("log.txt");
}

INSTANTIATE_TEST_SUITE_P(Pin, ResetMidSend, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Pin" : "NoPin"; });

TEST_F(RecoveryRig, AMessageWhoseAnswerTheRestartSwallowedIsSentAgainAndLogged) {
  sim.SetStatusReports(300);
  sim.SetSendDelay(3000);
  Start();
  AppendLines(0, 1);
  // The modem took the message; its answer was still on the way when it restarted.
  ASSERT_TRUE(WaitFor([&] { return sim.Sent().size() == 1; }));
  sim.Reset();
  sim.Inject("RDY");
  ASSERT_TRUE(AllDone(1, 90000)) << sim.TranscriptText();
  EXPECT_EQ(sim.Sent().size(), 2u);
  const std::string log = Read("log.txt");
  EXPECT_EQ(CountOf(log, "may arrive twice"), 1) << log;
}

// A USB modem pulled out and plugged in again: it comes back powered up afresh.
class Replug : public RecoveryRig, public ::testing::WithParamInterface<bool> {};

TEST_P(Replug, EveryLineReachesDoneAndThePinIsEnteredOncePerPowerUp) {
  const bool pin = GetParam();
  sim.SetPinRequired(pin, "1234");
  sim.SetStatusReports(300);
  Start();
  AppendLines(0, 3);
  ASSERT_TRUE(AllDone(3)) << Read("log.txt");
  sim.Unplug();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  sim.Reset();
  sim.Replug();
  AppendLines(3, 3);
  ASSERT_TRUE(AllDone(6)) << sim.TranscriptText();
  EXPECT_EQ(CommandsSeen("+CPIN=\"1234\""), pin ? 2 : 0);
  EXPECT_EQ(sim.Sent().size(), 6u) << Read("send.xml") << Read("log.txt");
}

INSTANTIATE_TEST_SUITE_P(Pin, Replug, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Pin" : "NoPin"; });

TEST_F(RecoveryRig, AWrongPinIsSentOnceAcrossRestartsAndTheSimNeverAsksForItsPuk) {
  sim.SetPinRequired(true, "1234");
  settings["modem_pin"] = "4321";
  for (int run = 0; run < 3; ++run) {
    Start(run == 0);
    // The first run learns that the card refuses the code; the others remember it.
    ASSERT_TRUE(WaitFor([&] {
      const std::string log = Read("log.txt");
      return CountOf(log, "The SIM card refused the PIN") == 1 && CountOf(log, "refused by this SIM card before") == run;
    })) << Read("log.txt");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(Stop(), 0);
  }
  EXPECT_EQ(CommandsSeen("+CPIN=\""), 1);
  EXPECT_EQ(sim.With([](sim::Engine& e) { return e.pinState(); }), sim::PinState::SimPin);
  const std::string log = Read("log.txt");
  EXPECT_EQ(CountOf(log, "The SIM card refused the PIN"), 1) << log;
  EXPECT_EQ(CountOf(log, "refused by this SIM card before"), 2) << log;
  // The code is never shown; what is kept of it is a salted hash for this card.
  EXPECT_EQ(log.find("4321"), std::string::npos);
  const std::string reg = Read("registry");
  const auto at = reg.find("PIN%20ICCID%208942001000000000001");
  ASSERT_NE(at, std::string::npos) << reg;
  EXPECT_THAT(reg.substr(at, reg.find('\n', at) - at),
              ::testing::MatchesRegex(".*1\\$20000\\$[0-9A-F]{32}\\$[0-9A-F]{64}.*"));

  // A changed setting is tried, and the lines go.
  settings["modem_pin"] = "1234";
  Start();
  AppendLines(0, 1);
  sim.SetStatusReports(300);
  ASSERT_TRUE(AllDone(1)) << Read("log.txt");
  EXPECT_EQ(CommandsSeen("+CPIN=\""), 2);
}

TEST_F(RecoveryRig, WithoutAnyConfigurationTheLogSaysTheDefaultPinIsUsed) {
  std::filesystem::remove(dir / "configuration.xml");
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return Read("log.txt").find("default PIN") != std::string::npos; })) << Read("log.txt");
}

// Queries some modems refuse for good: the messages go all the same.
struct Refusal {
  const char* name;
  const char* prefix;
  sim::Scripted answer;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedQuery : public RecoveryRig, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedQuery, MessagesAreSent) {
  sim.Script(GetParam().prefix, GetParam().answer);
  sim.SetStatusReports(300);
  Start();
  AppendLines(0, 3);
  ASSERT_TRUE(AllDone(3, 90000)) << sim.TranscriptText();
  EXPECT_EQ(sim.Sent().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Modems, RefusedQuery,
                         ::testing::Values(Refusal{"StoreQuery", "+CPMS?", sim::Scripted::Error()},
                                           Refusal{"EmptyList", "+CMGL", sim::Scripted::Cms(321)}),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

}  // namespace
