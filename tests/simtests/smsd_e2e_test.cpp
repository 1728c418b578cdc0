// A real SMS daemon, smsd from smstools, against the simulated modem: a file
// in its outgoing spool is sent (the simulator decodes destination and text)
// and a message the simulator holds lands in smsd's incoming folder and is
// deleted from the simulated store.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sim/sim_modem.h"
#include "sim/sim_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The error_code overload turns a missing or unreadable folder into an empty list instead of an
// exception.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().string());
  return out;
}

TEST(SmsdClient, SendsFromSpoolAndCollectsStoredMessages) {
  std::string smsd = sim::FindProgram("smsd");
  if (smsd.empty()) GTEST_SKIP() << "smsd is not installed";
  simtest::TempDir dir;
  sim::SimModem modem;
  std::string device = modem.Start();
  // The message is stored before smsd starts, so it is already waiting when smsd first reads the
  // store.
  ASSERT_TRUE(modem.ReceiveText("+420600000009", "Incoming for smsd"));

  // All five spool folders named in the configuration are created before smsd starts.
  for (const char* d : {"outgoing", "checked", "incoming", "failed", "sent"}) fs::create_directories(dir.path() / d);
  std::string conf = dir.Write("smsd.conf",
                               "devices = GSM1\n"
                               "outgoing = " + (dir / "outgoing") + "\n"
                               "checked = " + (dir / "checked") + "\n"
                               "incoming = " + (dir / "incoming") + "\n"
                               "failed = " + (dir / "failed") + "\n"
                               "sent = " + (dir / "sent") + "\n"
                               "logfile = " + (dir / "smsd.log") + "\n"
                               "loglevel = 7\n"
                               "infofile = " + (dir / "smsd.working") + "\n"
                               "pidfile = " + (dir / "smsd.pid") + "\n"
                               "delaytime = 1\n"
                               "delaytime_mainprocess = 1\n"
                               "receive_before_send = no\n"
                               "\n[GSM1]\n"
                               "device = " + device + "\n"
                               "incoming = yes\n"
                               "baudrate = 115200\n");
  // Written elsewhere and moved in, so smsd never sees half a file.
  std::string draft = dir.Write("draft", "To: 420777000111\n\nHello from smsd\n");
  // The spool gives the number without '+', while the check below expects the decoded destination
  // with it.
  fs::rename(draft, dir.path() / "outgoing" / "msg1");

  pid_t pid = sim::StartBackground({smsd, "-t", "-c" + conf}, dir / "smsd.out");
  ASSERT_GT(pid, 0);
  // Both waits finish before smsd is stopped. The second waits until the simulated store is empty
  // and the incoming folder holds a file.
  bool sent = modem.WaitSent(1, 45000);
  bool collected = modem.WaitFor(
      [&](sim::Engine& e) { return e.stored().empty() && !FilesIn(dir / "incoming").empty(); }, 45000);
  // smsd is stopped before any ASSERT, so a failed check cannot leave it running.
  sim::StopBackground(pid);
  // The diagnostics are gathered after the stop, so they hold smsd's complete log.
  std::string diag = "\n--- smsd log ---\n" + simtest::ReadFile(dir / "smsd.log") + "\n--- transcript ---\n" +
                     modem.TranscriptText();

  ASSERT_TRUE(sent) << diag;
  auto msgs = modem.Sent();
  ASSERT_EQ(msgs.size(), 1u) << diag;
  EXPECT_EQ(msgs[0].submit.destination, "+420777000111");
  EXPECT_EQ(msgs[0].submit.text, "Hello from smsd");
  // A file in the "sent" folder shows smsd moved the spool file after a successful send.
  EXPECT_FALSE(FilesIn(dir / "sent").empty()) << diag;

  ASSERT_TRUE(collected) << diag;
  auto files = FilesIn(dir / "incoming");
  ASSERT_EQ(files.size(), 1u);
  std::string in = simtest::ReadFile(files[0]);
  // The incoming file shows the sender without '+'.
  EXPECT_NE(in.find("From: 420600000009"), std::string::npos) << in;
  EXPECT_NE(in.find("Incoming for smsd"), std::string::npos) << in;
}

}  // namespace
