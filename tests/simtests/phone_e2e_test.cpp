// The simulator as a phone, driven through the standalone program's control input:
// an incoming call with its caller, a voice call dialled and listed, a phonebook
// entry, a call barring per class and an object fetched from the OBEX server.
#include <gtest/gtest.h>

#include <string>

#include "pty_client.h"
#include "sim/sim_process.h"

namespace {

using simtest::PtyClient;

// Builds a binary string one value at a time, so the OBEX packets can contain zero bytes that a
// string literal would cut short.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// Sends a control command and waits for the program to take it ("ok").
bool Control(sim::SimProcess& proc, const std::string& line) {
  // Counts every "ok\n" in the program's output so far, because the output is read as a whole and
  // not consumed.
  auto oks = [&] {
    const std::string out = proc.output();
    std::size_t n = 0;
    for (std::size_t at = out.find("ok\n"); at != std::string::npos; at = out.find("ok\n", at + 1)) ++n;
    return n;
  };
  // The count is taken before sending, so an earlier acknowledgment is not mistaken for this
  // command's.
  const std::size_t before = oks();
  if (!proc.Command(line)) return false;
  for (int i = 0; i < 1000; ++i) {
    if (oks() > before) return true;
    // WaitOutput is asked for "\x01", a text never printed, so each call serves only as a bounded
    // pause between checks.
    proc.WaitOutput("\x01", 10);
  }
  return false;
}

TEST(SimPhone, ControlCommandsOfTheProgram) {
  sim::SimProcess proc;
  // The profile chosen here sets the phone's identity, and "--cmee 1" makes errors come back as
  // numeric +CME ERROR codes.
  const std::string path = proc.Start({"--profile", "ERICSSON:T68", "--cmee", "1"});
  ASSERT_FALSE(path.empty()) << proc.output();
  PtyClient c;
  ASSERT_TRUE(c.Open(path));
  // Echo is turned off and caller identification on, so RING is followed by a +CLIP line with the
  // caller and its number type, 145.
  c.Write("ATE0;+CLIP=1\r");
  c.ReadUntil("OK\r\n", 3000);

  ASSERT_TRUE(Control(proc, "call +420777000111"));
  EXPECT_EQ(c.ReadUntil("145\r\n", 3000), "\r\nRING\r\n\r\n+CLIP: \"+420777000111\",145\r\n");
  c.Write("AT+CLCC\r");
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "\r\n+CLCC: 1,1,4,0,0,\"+420777000111\",145\r\n\r\nOK\r\n");
  c.Write("ATH\r");
  c.ReadUntil("OK\r\n", 3000);
  // With busy switched on, the dial is acknowledged with OK and then ends in BUSY, leaving no call
  // for +CLCC to list.
  ASSERT_TRUE(Control(proc, "busy on"));
  c.Write("ATD0600111222;\r");
  EXPECT_EQ(c.ReadUntil("BUSY\r\n", 3000), "\r\nOK\r\n\r\nBUSY\r\n");
  c.Write("AT+CLCC\r");
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "\r\nOK\r\n");

  // The entry is placed at index 3 in "ME", so reading indices 1 to 5 shows only that entry, and
  // reading index 4 alone gives error 22.
  ASSERT_TRUE(Control(proc, "pb ME 3 +420600111222 Ann Bell"));
  c.Write("AT+CPBS=\"ME\";+CPBR=1,5\r");
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "\r\n+CPBR: 3,\"+420600111222\",145,\"Ann Bell\"\r\n\r\nOK\r\n");
  c.Write("AT+CPBR=4\r");
  EXPECT_EQ(c.ReadUntil("ERROR: 22\r\n", 3000), "\r\n+CME ERROR: 22\r\n");

  // Class 5 is 1 + 4, so the status query lists classes 1 and 4 on separate lines.
  ASSERT_TRUE(Control(proc, "bar AO 5"));
  c.Write("AT+CLCK=\"AO\",2\r");
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "\r\n+CLCK: 1,1\r\n+CLCK: 1,4\r\n\r\nOK\r\n");
  // A password other than the one the simulator expects is refused with error 16.
  c.Write("AT+CLCK=\"AO\",0,\"1111\"\r");
  EXPECT_EQ(c.ReadUntil("ERROR: 16\r\n", 3000), "\r\n+CME ERROR: 16\r\n");

  ASSERT_TRUE(Control(proc, "obex a1 hello"));
  c.Write("AT*EOBEX\r");
  EXPECT_EQ(c.ReadUntil("CONNECT\r\n", 3000), "\r\nCONNECT\r\n");
  // OBEX Connect: opcode 0x80, length 7, version 0x10, flags 0 and a maximum packet of 0x0080. The
  // reply is success (0xA0), with a maximum of 0x0400.
  c.Write(Bytes({0x80, 0x00, 0x07, 0x10, 0x00, 0x00, 0x80}));
  EXPECT_EQ(c.ReadUntil(Bytes({0x04, 0x00}), 3000), Bytes({0xA0, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00}));
  // A final GET of length 12 with a Name header (0x01, length 9) holding "a1" in UTF-16BE plus a
  // terminator. The reply carries an End-of-Body header (0x49) of length 8: 3 header bytes plus
  // the five bytes of "hello".
  c.Write(Bytes({0x83, 0x00, 0x0C, 0x01, 0x00, 0x09, 0x00, 0x61, 0x00, 0x31, 0x00, 0x00}));
  EXPECT_EQ(c.ReadUntil("hello", 3000), Bytes({0xA0, 0x00, 0x0B, 0x49, 0x00, 0x08}) + "hello");
  // Disconnect is answered with success, and the AT command that follows shows the port is back in
  // command mode.
  c.Write(Bytes({0x81, 0x00, 0x03}));
  EXPECT_EQ(c.ReadUntil(Bytes({0x03}), 3000), Bytes({0xA0, 0x00, 0x03}));
  c.Write("AT\r");
  EXPECT_EQ(c.ReadUntil("OK\r\n", 3000), "\r\nOK\r\n");
  proc.Stop();
}

}  // namespace
