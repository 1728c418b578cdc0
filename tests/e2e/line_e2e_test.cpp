// The gateway on lines as real modems make them: answers in random pieces at 9600 and
// 115200 bit/s, and a modem that takes its time to answer.
#include <atomic>
#include <set>
#include <thread>

#include "gateway_rig.h"

namespace {

using namespace std::chrono;

// How late this process's own short sleeps wake up while a test runs. A gap between
// two sends is held against the machine's own delays, so that only a gateway that
// waits for nothing (a lost result code, a needless time-out) fails the test.
class SchedulingDelay {
 public:
  SchedulingDelay()
      : thread_([this] {
          while (!stop_) {
            const auto t0 = steady_clock::now();
            std::this_thread::sleep_for(milliseconds(10));
            const auto late = duration_cast<milliseconds>(steady_clock::now() - t0).count() - 10;
            if (late > worst_) worst_ = late;
          }
        }) {}
  ~SchedulingDelay() {
    stop_ = true;
    thread_.join();
  }
  long long worst() const { return worst_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long long> worst_{0};
  std::thread thread_;
};

class LinePieces : public GatewayRig, public ::testing::WithParamInterface<int> {};

TEST_P(LinePieces, FiftyMessagesGoWithoutAStall) {
  const int baud = GetParam();
  ASSERT_TRUE(sim.pieces());
  sim.SetBaud(baud);
  settings["modem_port_speed"] = std::to_string(baud);
  std::string lines;
  for (int i = 0; i < 50; ++i)
    lines += "PHONE=\"+42060011" + std::to_string(1000 + i) + "\" TEXT=\"piece " + std::to_string(i) + "\"\r\n";
  Write("send.xml", lines);
  SchedulingDelay delay;
  Start();
  ASSERT_TRUE(sim.WaitSent(50, 240000)) << sim.Sent().size() << " sent";

  const auto sent = sim.Sent();
  std::set<std::string> texts;
  sim::Ms worstGap = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    texts.insert(sent[i].submit.text);
    if (i > 0) worstGap = std::max(worstGap, sent[i].at - sent[i - 1].at);
  }
  EXPECT_EQ(texts.size(), 50u);  // each once
  EXPECT_EQ(sent.size(), 50u);
  // Every command was answered in time: nothing was waited out.
  EXPECT_EQ(Read("log.txt").find("No answer from the modem"), std::string::npos) << Read("log.txt");
  if (baud == 115200) {
    EXPECT_LE(worstGap, 2000 + delay.worst()) << "machine delays up to " << delay.worst() << " ms";
  }
  std::printf("%d bit/s: worst gap between sends %lld ms (scheduling delays up to %lld ms)\n", baud,
              static_cast<long long>(worstGap), delay.worst());
}

INSTANTIATE_TEST_SUITE_P(Baud, LinePieces, ::testing::Values(9600, 115200),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

TEST(LineE2E, SimulatedModemCutsAnswersIntoPiecesUnlessATestAsksForWholeOnes) {
  sim::SimModem fresh;
  EXPECT_TRUE(fresh.pieces());
  fresh.SetWholeAnswers();
  EXPECT_FALSE(fresh.pieces());
}

using SlowModem = GatewayRig;

TEST_F(SlowModem, AnswersWithinSecondsAreWaitedForAndOnlySilenceResetsTheConnection) {
  sim.SetPinRequired(true, "1234");
  sim.SetDelay("AT+CPIN?", 1500);
  sim.SetDelay("AT+COPS?", 700);
  Start();
  for (int i = 0; i < 3; ++i) Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"slow " + std::to_string(i) + "\"\r\n");
  ASSERT_TRUE(sim.WaitSent(3, 120000)) << Read("log.txt");
  EXPECT_EQ(Read("log.txt").find("No answer from the modem"), std::string::npos) << Read("log.txt");
  EXPECT_EQ(CommandsSeen("+CPIN=\""), 1);  // the PIN went once: no reset started the set-up over

  // A modem that stops answering is started again, and the log says why.
  sim.SetSilent(true);
  ASSERT_TRUE(WaitFor([&] { return Read("log.txt").find("No answer from the modem") != std::string::npos; }, 60000));
  const std::string log = Read("log.txt");
  EXPECT_NE(log.find(": the connection is started again"), std::string::npos) << log;
  sim.SetSilent(false);
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"after the silence\"\r\n");
  ASSERT_TRUE(sim.WaitSent(4, 120000)) << Read("log.txt");
}

}  // namespace
