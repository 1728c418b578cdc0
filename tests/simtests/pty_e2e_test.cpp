// The simulated modem on a real pseudo-terminal: byte-at-a-time commands, a
// PDU split from its Ctrl-Z, unsolicited lines, unplugging, the link path,
// the line rate and the standalone program driven through its control input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pty_client.h"
#include "sim/sim_modem.h"
#include "sim/sim_process.h"
#include "temp_dir.h"

namespace {

using simtest::PtyClient;

// After the "00" service-centre octet this PDU has 22 octets (46 hex digits make 23), which is the
// length given to AT+CMGS below.
const std::string kSubmit = "0011000C912470772143650000FF09C8329BFD06CDD36D";  // "Hello sim"

TEST(SimOnPty, ByteStreamDialogue) {
  sim::SimModem modem;
  std::string path = modem.Start();
  modem.Inject("+CREG: 9");  // nobody listens yet: lost, not kept for the next client
  // The pause lets the injected line be handled while no client is attached.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  PtyClient c;
  ASSERT_TRUE(c.Open(path));
  // Sending one byte per write, 1 ms apart, checks that the modem assembles a command from
  // fragments.
  for (char ch : std::string("AT+CMEE=1;+CREG=2\r")) {
    c.Write(std::string(1, ch));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Echo is on by default, so the command comes back before its result.
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "AT+CMEE=1;+CREG=2\r\r\nOK\r\n");
  c.Write("ATE0\r");
  c.ReadUntil("OK\r\n", 3000);
  c.Write("AT+CMGS=22\r");
  EXPECT_EQ(c.ReadUntil("> ", 3000), "\r\n> ");
  // The PDU and its Ctrl-Z arrive in two writes 50 ms apart, so the modem has to keep collecting
  // after the prompt until 0x1A arrives.
  c.Write(kSubmit);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.Write("\x1a");
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  // Waits for the modem's own record of one sent message before reading its decoded text.
  ASSERT_TRUE(modem.WaitSent(1, 1000));
  EXPECT_EQ(modem.Sent()[0].submit.text, "Hello sim");

  modem.Inject("+CREG: 5");
  EXPECT_EQ(c.ReadUntil("+CREG: 5\r\n", 3000), "\r\n+CREG: 5\r\n");
  modem.ReceiveText("+420600111222", "hi");
  c.Write("AT+CMGR=1\r");
  // In PDU mode, "+CMGR: 0," marks a received message that has not been read yet.
  EXPECT_NE(c.ReadUntil("OK\r\n", 3000).find("+CMGR: 0,,"), std::string::npos);
  // The transcript shows each client line after "> ", with carriage returns written as <CR>.
  EXPECT_NE(modem.TranscriptText().find("> AT+CMGR=1<CR>"), std::string::npos);
}

TEST(SimOnPty, UnplugHangsUpAndReplugServesAgain) {
  sim::SimModem modem;
  PtyClient c;
  ASSERT_TRUE(c.Open(modem.Start()));
  c.Write("AT\r");
  ASSERT_NE(c.ReadUntil("OK\r\n", 3000).find("OK"), std::string::npos);
  modem.Unplug();
  // An empty text makes this call only wait, up to 2000 ms, for the unplugged line to hang up.
  c.ReadUntil("", 2000);
  EXPECT_TRUE(c.hangup());
  // Replug gives a new device path, so a second client has to open it.
  std::string path = modem.Replug();
  PtyClient c2;
  ASSERT_TRUE(c2.Open(path));
  c2.Write("AT\r");
  EXPECT_EQ(c2.ReadUntil("OK\r\n", 3000), "AT\r\r\nOK\r\n");
}

TEST(SimOnPty, LinkPathSilenceAndLineRate) {
  simtest::TempDir dir;
  std::string link = dir / "modem";
  {
    sim::SimModem modem;
    // Start with a path creates a symbolic link there and returns that same path; lstat inspects
    // the link itself.
    EXPECT_EQ(modem.Start(link), link);
    struct stat st{};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    PtyClient c;
    ASSERT_TRUE(c.Open(link));
    modem.SetSilent(true);
    c.Write("AT\r");
    // While silent, the modem sends nothing, not even the echo, within 300 ms.
    EXPECT_EQ(c.ReadUntil("OK", 300), "");
    modem.SetSilent(false);
    modem.SetBaud(1200);  // 120 bytes a second
    auto t0 = std::chrono::steady_clock::now();
    c.Write("AT+CSQ;+CBC\r");
    std::string got = c.ReadUntil("OK\r\n", 5000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The 47 bytes expected here include the echo, so the echo is paced at the line rate too.
    EXPECT_EQ(got, "AT+CSQ;+CBC\r\r\n+CSQ: 20,99\r\n\r\n+CBC: 0,80\r\n\r\nOK\r\n");
    // 47 bytes at 120 a second need about 391 ms; 20 ms of slack is allowed.
    EXPECT_GE(ms, static_cast<long>(got.size()) * 1000 / 120 - 20);  // 8.3 ms a byte
    modem.Stop();
  }
  struct stat st{};
  EXPECT_NE(lstat(link.c_str(), &st), 0);  // the link left with the modem
}

TEST(SimProgram, ServesAndTakesControlCommands) {
  sim::SimProcess proc;
  std::string path = proc.Start({"--profile", "SIEMENS:MC35", "--cmee", "1"});
  ASSERT_FALSE(path.empty()) << proc.output();
  PtyClient c;
  ASSERT_TRUE(c.Open(path));
  c.Write("ATE0;+CGMI;+CMEE?;+CNMI=2,1\r");
  // The chosen profile decides what +CGMI reports.
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "ATE0;+CGMI;+CMEE?;+CNMI=2,1\r\r\nSIEMENS\r\n\r\n+CMEE: 1\r\n\r\nOK\r\n");
  // The control command stores a message at SM index 1, and with +CNMI=2,1 the modem announces it
  // with +CMTI.
  ASSERT_TRUE(proc.Command("sms +420600111222 Hello there"));
  EXPECT_EQ(c.ReadUntil("\r\n+CMTI: \"SM\",1\r\n", 3000), "\r\n+CMTI: \"SM\",1\r\n");
  c.Write("AT+CMGS=22\r");
  c.ReadUntil("> ", 3000);
  c.Write(kSubmit + "\x1a");
  c.ReadUntil("OK\r\n", 3000);
  // The program reports each submit on its output, with the message reference, the destination,
  // the command used and the decoded text.
  EXPECT_TRUE(proc.WaitOutput("sent mr=0 to=+420777123456 via=+CMGS text=Hello sim", 3000)) << proc.output();
  proc.Stop();
}

}  // namespace
