// Status reports the modem writes as soon as the gateway has the port open, before the
// gateway has it back on its command lines (it waits for a quiet line to escape): they
// reach the traffic the gateway shows once, and they never outlive the connection they
// came on.
#include <regex>

#include "gateway_rig.h"

namespace {

using namespace std::chrono_literals;

struct HeldIndicationsE2E : GatewayRig {
  // Two lines sent, every line SENT, the gateway stopped and started again; as soon as it
  // has the port open and before it wrote anything, the modem writes both reports.
  void ReportsAsTheGatewayComesBack() {
    for (int i = 0; i < 2; ++i)
      Append("send.xml", "PHONE=\"+42060022" + std::to_string(1000 + i) + "\" TEXT=\"held " + std::to_string(i) +
                             "\"\r\n");
    Start();
    ASSERT_TRUE(WaitFor([&] { return InState("SENT") == 2; }, 60000)) << Read("send.xml");
    ASSERT_EQ(Stop(), 0);
    ASSERT_FALSE(sim.attached());
    escapes = CommandsSeen("+++");
    Start(false);
    ASSERT_TRUE(WaitFor([&] { return sim.attached(); }));
    ASSERT_EQ(CommandsSeen("+++"), escapes);  // the mode is not known yet
    for (const auto& s : sim.Sent()) sim.QueueStatusReport(s.mr, 0);
    ASSERT_TRUE(WaitFor([&] { return ReportPdus().size() == 2; }));
  }
  // The PDU lines of the reports the modem wrote.
  std::vector<std::string> ReportPdus() {
    std::string said;
    for (const auto& t : sim.Transcript())
      if (t.fromModem) said += t.bytes;
    std::vector<std::string> pdus;
    for (std::size_t at = said.find("+CDS:"); at != std::string::npos; at = said.find("+CDS:", at + 1)) {
      const std::size_t from = said.find("\r\n", at);
      const std::size_t to = from == std::string::npos ? from : said.find("\r\n", from + 2);
      if (to != std::string::npos) pdus.push_back(said.substr(from + 2, to - from - 2));
    }
    return pdus;
  }

  int escapes = 0;
};

// Each line of the reports is shown once in the terminal's log, as the modem wrote it
// once, although the gateway hands them to its command lines only after the escape.
TEST_F(HeldIndicationsE2E, ReportsWaitingBeforeTheEscapeAreShownOnce) {
#ifndef ZEL_GATEWAY_WINDOWS
  GTEST_SKIP() << "the program is built without its terminal";
#endif
  ASSERT_NO_FATAL_FAILURE(ReportsAsTheGatewayComesBack());
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == 2; }, 30000)) << Read("send.xml") << Read("log.txt");
  ASSERT_EQ(Stop(), 0);
  // What the log shows as received, each piece on a stamped line of its own, joined.
  const std::string log = Read("rororid.uri");
  std::string received;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    // The stamp is the time of day, its hour in one digit or two.
    static const std::regex received_line(R"(^\d{1,2}:\d{2}:\d{2}\.\d{3}: \+ )");
    std::smatch stamp;
    if (std::regex_search(line, stamp, received_line)) received += line.substr(stamp.length(0));
    at = end + 2;
  }
  for (const auto& pdu : ReportPdus()) EXPECT_EQ(CountOf(received, pdu), 1) << pdu << "\n" << log;
  EXPECT_EQ(CountOf(received, "+CDS:"), 2) << log;
}

// The modem is pulled out after the gateway read the reports but before it found the
// command lines, and plugged in again: what the gateway held of the first connection
// does not reach the command lines of the second, so no line is finished by it.
TEST_F(HeldIndicationsE2E, ReportsHeldBeforeAnUnplugDoNotReachTheNextConnection) {
  ASSERT_NO_FATAL_FAILURE(ReportsAsTheGatewayComesBack());
  // Nothing more from this connection: its escape is never answered.
  sim.SetSilent(true);
  // The escape follows a quiet line: the gateway has read the reports by then.
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+++") > escapes; }));
  sim.Unplug();
  std::this_thread::sleep_for(1s);
  sim.SetSilent(false);
  const int setUps = CommandsSeen("+CNMI=");
  sim.Replug();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > setUps; }, 60000)) << sim.TranscriptText();
  std::this_thread::sleep_for(3s);  // file passes go by
  EXPECT_EQ(InState("SENT"), 2) << Read("send.xml") << Read("log.txt");
}

}  // namespace
