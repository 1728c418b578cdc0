// Two gateways started on one send file (the program started twice in its folder, or two
// installs naming one file): one of them serves the file, the other says so once and
// leaves it alone, so every line is sent once; when the first one ends, the other takes
// the file over.
#include <unistd.h>

#include <cstdlib>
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

// How the second install names the send file the first one serves.
enum class SecondName { SameNameLockFileDeletedFirst, SameNameLockFileDeletedLater, LinkToTheFile, LinkToItsFolder };
constexpr const char* kSecondNames[] = {"SameNameLockFileDeletedFirst", "SameNameLockFileDeletedLater", "LinkToTheFile",
                                        "LinkToItsFolder"};

class SendFileOwnerNamesE2E : public GatewayRig, public ::testing::WithParamInterface<SecondName> {};

// A second install with a modem of its own, so that whatever either gateway sends shows.
// However the second names the file, and whatever lock file a user deletes, each line
// goes out once.
TEST_P(SendFileOwnerNamesE2E, EachLineIsSentOnce) {
  namespace fs = std::filesystem;
  settings["dontRequireConfirm"] = "1";
  Write("send.xml", "");
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0 && fs::exists(dir / "send.xml.lock"); }));

  const fs::path second = dir / "second";
  fs::create_directory(second);
  fs::create_hard_link(dir / "smsgateway", second / "smsgateway");
  std::string name = dir / "send.xml";
  switch (GetParam()) {
    case SecondName::SameNameLockFileDeletedFirst: ASSERT_TRUE(fs::remove(dir / "send.xml.lock")); break;
    case SecondName::SameNameLockFileDeletedLater: break;
    case SecondName::LinkToTheFile:
      name = second / "send.xml";
      fs::create_symlink(dir / "send.xml", name);
      break;
    case SecondName::LinkToItsFolder:
      fs::create_directory_symlink(dir.Path(), dir / "link");
      name = dir / "link/send.xml";
      break;
  }
  sim::SimModem sim2;
  const std::string port2 = sim2.Start(second / "modem");
  sim2.SetBaud(0);
  {
    std::map<std::string, std::string> own = settings;
    own["modem_port"] = port2;
    own["send_file"] = name;
    std::string x = "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n";
    for (const auto& [k, v] : own) x += "    <" + k + ">" + v + "</" + k + ">\r\n";
    x += "  </Config>\r\n</Configuration>\r\n";
    Write("second/configuration.xml", x);
  }
  struct Second {
    pid_t pid = -1;
    ~Second() {
      if (pid > 0) sim::StopBackground(pid, 2000);
    }
  } other;
  // Its own settings mirror too: an install of its own.
  setenv("ZEL_REGISTRY_FILE", (second / "registry").c_str(), 1);
  other.pid = sim::StartBackground({second / "smsgateway"}, second / "gateway.out");
  setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
  ASSERT_GT(other.pid, 0);
  const std::string served = "is served by another gateway";
  ASSERT_TRUE(WaitFor([&] {
    return CountOf(Read("second/log.txt"), served) > 0 && CountOf(Read("second/gateway.out"), served) > 0;
  }, 60000)) << Read("second/log.txt") << Read("second/gateway.out");
  // It has its modem ready: were it to serve the file, what it sent would show.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& t : sim2.Transcript())
      if (!t.fromModem && t.bytes.find("+CNMI=") != std::string::npos) return true;
    return false;
  }, 60000));
  if (GetParam() == SecondName::SameNameLockFileDeletedLater) {
    ASSERT_TRUE(fs::remove(dir / "send.xml.lock"));
  }

  AppendLines(1, 4);
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == 4; }, 120000)) << Read("send.xml");
  // Passes of both go on for a while: nothing is sent again.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(sim.Sent().size() + sim2.Sent().size(), 4u);
  EXPECT_EQ(InState("DONE"), 4) << Read("send.xml");
  EXPECT_EQ(CountOf(Read("second/log.txt"), served), 1) << Read("second/log.txt");

  // The first one ends: the second takes the file over, by its own name.
  EXPECT_EQ(Stop(), 0);
  ASSERT_TRUE(WaitFor([&] { return CountOf(Read("second/log.txt"), "this gateway serves it now") == 1; }, 60000))
      << Read("second/log.txt");
  AppendLines(5, 1);
  EXPECT_TRUE(WaitFor([&] { return InState("DONE") == 5; }, 120000)) << Read("send.xml");
  EXPECT_EQ(sim.Sent().size() + sim2.Sent().size(), 5u);
  EXPECT_EQ(sim2.Sent().size(), 1u);
  EXPECT_EQ(sim::StopBackground(std::exchange(other.pid, -1), 10000), 0);
  sim2.Stop();
}

INSTANTIATE_TEST_SUITE_P(Names, SendFileOwnerNamesE2E,
                         ::testing::Values(SecondName::SameNameLockFileDeletedFirst,
                                           SecondName::SameNameLockFileDeletedLater, SecondName::LinkToTheFile,
                                           SecondName::LinkToItsFolder),
                         [](const ::testing::TestParamInfo<SecondName>& I) {
                           return std::string(kSecondNames[static_cast<int>(I.param)]);
                         });

}  // namespace
