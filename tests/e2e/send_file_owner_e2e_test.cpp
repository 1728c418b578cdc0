// Two gateways started on one send file (the program started twice in its folder): one
// of them serves the file, the other says so once and leaves it alone, so every line is
// sent once; when the first one ends, the other takes the file over.
#include <utility>

#include "gateway_rig.h"

namespace {

using SendFileOwnerE2E = GatewayRig;

TEST_F(SendFileOwnerE2E, TwoGatewaysOnOneSendFileSendEachLineOnce) {
  settings["dontRequireConfirm"] = "1";
  Write("send.xml", "");
  Start();
  // The first one has the modem and the file.
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0 && std::filesystem::exists(dir / "send.xml.lock"); }));

  const std::string secondOut = dir / "second.out";
  struct Second {
    pid_t pid = -1;
    ~Second() {
      if (pid > 0) sim::StopBackground(pid, 2000);
    }
  } second;
  second.pid = sim::StartBackground({dir / "smsgateway"}, secondOut);
  ASSERT_GT(second.pid, 0);
  const std::string served = "is served by another gateway";
  ASSERT_TRUE(WaitFor([&] { return CountOf(Read("log.txt"), served) > 0 && CountOf(Read("second.out"), served) > 0; }))
      << Read("log.txt") << Read("second.out");

  AppendLines(1, 5);
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == 5; }, 60000)) << Read("send.xml");
  // Passes of both go on for a while: nothing is sent again.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(sim.Sent().size(), 5u);
  EXPECT_EQ(InState("DONE"), 5) << Read("send.xml");
  const std::string log = Read("log.txt");
  EXPECT_EQ(CountOf(log, served), 1) << log;
  EXPECT_EQ(CountOf(Read("second.out"), served), 1) << Read("second.out");
  // The second one cannot have the port either, and says why, once.
  EXPECT_EQ(CountOf(log, ": Cannot open serial port " + port + ": Device or resource busy"), 1) << log;

  // The first one ends: the second takes the file (and the port) over.
  EXPECT_EQ(Stop(), 0);
  ASSERT_TRUE(WaitFor([&] { return CountOf(Read("log.txt"), "this gateway serves it now") == 1; }, 60000))
      << Read("log.txt");
  AppendLines(6, 1);
  EXPECT_TRUE(WaitFor([&] { return InState("DONE") == 6; }, 60000)) << Read("send.xml");
  EXPECT_EQ(sim.Sent().size(), 6u);
  EXPECT_EQ(sim::StopBackground(std::exchange(second.pid, -1), 10000), 0);
}

}  // namespace
