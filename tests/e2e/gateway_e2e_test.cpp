/*
 * Runs the built gateway as a child process through GatewayRig against the simulated modem, and
 * checks how lines of send.xml move through WORKING-, SENT, DONE or ERROR and how incoming
 * messages and their parts become lines of received.xml. Each test sets the rig's settings before
 * Start, because Start writes configuration.xml from them. Start(false) after Stop writes no
 * configuration, so settings and counters must come back from what the previous run left. All
 * waits poll the files with WaitFor, so a test ends only when its condition holds or its time runs
 * out.
 */
#include <gmock/gmock.h>

#include <set>

#include "gateway_rig.h"

namespace {

using GatewayE2E = GatewayRig;

// The bool is send_leave: true keeps the finished line as DONE, false removes it from the file.
class SendRoad : public GatewayRig, public ::testing::WithParamInterface<bool> {};

TEST_P(SendRoad, LineGoesWorkingSentDoneAndTheSimulatorReadsIt) {
  const bool leave = GetParam();
  settings["send_leave"] = leave ? "1" : "0";
  sim.SetSendDelay(1500);  // long enough to see WORKING
  Start();
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"Hello, world\" CLIENT=abc-17\r\n");
  // rfind at position 0 tests for the prefix only, because the rest of a WORKING- state varies
  // from run to run.
  ASSERT_TRUE(WaitFor([&] { return SendState().rfind("WORKING-", 0) == 0; }));
  ASSERT_TRUE(WaitFor([&] { return SendState() == "SENT"; }));
  auto line = Lines("send.xml").at(0);
  // An attribute the gateway does not know must survive every rewrite of the line, leading space
  // included.
  EXPECT_EQ(line.Kept, " CLIENT=abc-17");
  ASSERT_EQ(sim.Sent().size(), 1u);
  const auto sent = sim.Sent()[0];
  // The MR written into the line must be the reference the simulator gave to that very submit.
  EXPECT_EQ(line.MR, std::to_string(sent.mr));
  EXPECT_EQ(sent.submit.destination, "+420600111222");
  EXPECT_EQ(sent.submit.text, "Hello, world");
  EXPECT_TRUE(sent.submit.statusReportRequest);

  sim.QueueStatusReport(sent.mr, 0);
  if (leave) {
    ASSERT_TRUE(WaitFor([&] { return SendState() == "DONE"; }));
    EXPECT_EQ(Lines("send.xml").at(0).Kept, " CLIENT=abc-17");
  } else {
    // Removed lines may stay behind as blanks, and Lines skips those, so empty means no filled
    // line remains.
    ASSERT_TRUE(WaitFor([&] { return Lines("send.xml").empty(); }));
  }
  EXPECT_NE(Read("log.txt").find(": Message sent: PHONE=\"+420600111222\" TEXT=\"Hello, world\""), std::string::npos);
  EXPECT_EQ(Stop(), 0);
  // The counter is read only after Stop, once the program has ended.
  EXPECT_NE(Read("configuration.xml").find("<sent>1</sent>"), std::string::npos);
}

// Names the two cases Kept and Removed.
INSTANTIATE_TEST_SUITE_P(Leave, SendRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Kept" : "Removed"; });

TEST_F(GatewayE2E, WithoutConfirmationNoReportIsAskedAndTheLineIsDoneAtOnce) {
  // With no report requested, nothing can confirm delivery, so the line goes straight to DONE.
  settings["dontRequireConfirm"] = "1";
  Start();
  Append("send.xml", "PHONE=\"123456\" TEXT=\"no report\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "DONE"; }));
  ASSERT_EQ(sim.Sent().size(), 1u);
  EXPECT_FALSE(sim.Sent()[0].submit.statusReportRequest);
}

TEST_F(GatewayE2E, ThreeAttemptsThenError) {
  settings["errorIfCannot"] = "1";
  // Every send is refused, so only errorIfCannot decides that the line ends as ERROR.
  sim.Script("+CMGS", sim::Scripted::Cms(500));
  Start();
  Append("send.xml", "PHONE=\"123456\" TEXT=\"doomed\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "ERROR"; }, 60000));
  // The pause gives a fourth attempt time to show up in the count after ERROR.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(CommandsSeen("+CMGS="), 3);
  EXPECT_NE(Read("log.txt").find(": MSG CANNOT BE SENT: PHONE=\"123456\" TEXT=\"doomed\""), std::string::npos);
}

TEST_F(GatewayE2E, ALongTextGoesAsTwoPartsAndEndsDoneWithBothReferences) {
  // No QueueStatusReport follows here, so the report that brings DONE comes from the simulator
  // alone.
  sim.SetStatusReports(4000);
  Start();
  // 200 characters do not fit one part, so the text goes as two concatenated submits.
  const std::string text(200, 'L');
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"" + text + "\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "SENT"; }, 60000));
  // MR is read while the line is SENT, before DONE; for two parts it holds both references joined
  // by a comma.
  const std::string refs = Lines("send.xml").at(0).MR;
  ASSERT_TRUE(WaitFor([&] { return SendState() == "DONE"; }, 60000));
  const auto sent = sim.Sent();
  ASSERT_EQ(sent.size(), 2u);
  // Both references, each once. Their order depends on whether both parts finished
  // in one file pass (the last part's first) or in two (in sending order).
  EXPECT_THAT(refs, ::testing::AnyOf(std::to_string(sent[1].mr) + "," + std::to_string(sent[0].mr),
                                     std::to_string(sent[0].mr) + "," + std::to_string(sent[1].mr)));
  std::string joined;
  std::set<int> seqs;
  for (const auto& s : sent) {
    EXPECT_TRUE(s.submit.concatenated);
    EXPECT_EQ(s.submit.concatTotal, 2);
    seqs.insert(s.submit.concatSeq);
  }
  // A set checks that each sequence number came once, whatever order the parts were sent in.
  EXPECT_EQ(seqs, (std::set<int>{1, 2}));
  EXPECT_EQ(sent[0].submit.text + sent[1].submit.text, text);
}

TEST_F(GatewayE2E, AnIncomingMessageIsWrittenBeforeItLeavesTheModem) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  ASSERT_TRUE(sim.ReceiveText("+420777888999", "Incoming \"quoted\" text"));
  bool orderKept = true;
  // Returns true only when both modem stores are empty, and at that moment records whether
  // received.xml already held the text.
  ASSERT_TRUE(WaitFor([&] {
    if (!sim.Stored("ME").empty() || !sim.Stored("SM").empty()) return false;
    orderKept = Read("received.xml").find("Incoming") != std::string::npos;
    return true;
  }));
  EXPECT_TRUE(orderKept);
  auto lines = Filled("received.xml");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].State, "NEW");
  EXPECT_EQ(lines[0].Phone, "+420777888999");
  EXPECT_EQ(lines[0].Text, "Incoming \"quoted\" text");
}

TEST_F(GatewayE2E, PartsArrivingThreeOneTwoBecomeOneLine) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  sim::DeliverParams msg;
  msg.sender = "+420111";
  // 153 + 153 + 3 = 309 characters, which EncodeDeliver splits into three parts under reference
  // 42.
  msg.text = std::string(153, 'a') + std::string(153, 'b') + "ccc";
  auto parts = sim::EncodeDeliver(msg, 42);
  ASSERT_EQ(parts.size(), 3u);
  auto partials = [&] {
    int n = 0;
    for (const auto& l : Filled("received.xml")) n += l.State.rfind("PARTIAL-", 0) == 0;
    return n;
  };
  // Parts arrive third, first, second: each of the first two leaves its own PARTIAL- line.
  ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(parts[2])));
  ASSERT_TRUE(WaitFor([&] { return partials() == 1; }));
  ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(parts[0])));
  ASSERT_TRUE(WaitFor([&] { return partials() == 2; }));
  ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(parts[1])));
  // No partials alone also holds before anything is written, so a filled line is required too.
  ASSERT_TRUE(WaitFor([&] { return partials() == 0 && !Filled("received.xml").empty(); }));
  auto lines = Filled("received.xml");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].State, "NEW");
  EXPECT_EQ(lines[0].Text, msg.text);
  // After joining, the parts must leave the modem's stores.
  EXPECT_TRUE(WaitFor([&] { return sim.Stored("ME").empty() && sim.Stored("SM").empty(); }));
}

TEST_F(GatewayE2E, RestartSendsAWorkingLineOnceMoreAndKeepsCountersAndSettings) {
  sim.SetStatusReports(200);
  Start();
  Append("send.xml", "PHONE=\"111\" TEXT=\"first\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "DONE"; }));
  ASSERT_EQ(Stop(), 0);
  // As if the previous run died while the message was on its way.
  Write("send.xml", "STATE=\"WORKING-0123456789ABCDEF-$00000001\" PHONE=\"222\" TEXT=\"again\" MR=\"\"\r\n");
  std::filesystem::remove(dir / "configuration.xml");  // the mirror still has everything
  // Without configuration.xml, the port and counter checked below can come only from the mirror.
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return SendState() == "DONE"; }));
  // The pause gives a duplicate send time to appear in Sent().
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto sent = sim.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].submit.destination, "222");
  ASSERT_EQ(Stop(), 0);
  EXPECT_NE(Read("configuration.xml").find("<sent>2</sent>"), std::string::npos);
  EXPECT_NE(Read("configuration.xml").find("<modem_port>" + port + "</modem_port>"), std::string::npos);
}

TEST_F(GatewayE2E, ASilentModemIsFoundAgainAndAPinIsEnteredOnce) {
  sim.SetPinRequired(true, "1234");
  Start();
  Append("send.xml", "PHONE=\"111\" TEXT=\"one\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return sim.Sent().size() == 1; }));
  EXPECT_EQ(CommandsSeen("+CPIN=\"1234\""), 1);
  // Eight silent seconds make the gateway find the modem again; no Reset happens, so the PIN must
  // not be entered a second time.
  sim.SetSilent(true);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  sim.SetSilent(false);
  Append("send.xml", "PHONE=\"222\" TEXT=\"two\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return sim.Sent().size() == 2; }, 60000));
  EXPECT_EQ(CommandsSeen("+CPIN=\"1234\""), 1);
}

}  // namespace

namespace {

TEST_F(GatewayE2E, LinesAppendedWhileTheGatewayRunsAreEachSentExactlyOnce) {
  settings["dontRequireConfirm"] = "1";
  // Overrides the 200 that SetUp puts in the settings.
  settings["ToutAfterMsg"] = "0";
  Start();
  constexpr int kLines = 500;
  // Another program appends one line per write, some in bursts, while passes rewrite the file.
  std::thread writer([&] {
    for (int i = 0; i < kLines; ++i) {
      Append("send.xml", "PHONE=\"+420600" + std::to_string(100000 + i) + "\" TEXT=\"line " + std::to_string(i) +
                             "\" SEQ=" + std::to_string(i) + "\r\n");
      // Every fiftieth line waits 300 ms and the others 7 ms, so appends come in bursts that race
      // the file's rewrites.
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 50 == 0 ? 300 : 7));
    }
  });
  writer.join();
  auto done = [&] {
    int n = 0;
    for (const auto& l : Lines("send.xml")) n += l.State == "DONE";
    return n;
  };
  // The fifteen-minute ceiling covers 500 sends; on failure, done() prints how many lines
  // finished.
  ASSERT_TRUE(WaitFor([&] { return done() == kLines; }, 900000)) << done();
  // A reader may catch a rewrite's blanks behind the last line for a moment.
  ASSERT_TRUE(WaitFor([&] { return Lines("send.xml").size() == static_cast<size_t>(kLines); }, 10000));
  std::multiset<std::string> texts;
  for (const auto& s : sim.Sent()) texts.insert(s.submit.text);
  // The multiset keeps duplicates, so a size of 500 with each text counted once means none was
  // lost or sent twice.
  EXPECT_EQ(texts.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(texts.count("line " + std::to_string(i)), 1u) << i;
}

}  // namespace

namespace {

TEST_F(GatewayE2E, PartsOfTwoSendersWithOneReferenceAreNeverMixed) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  sim::DeliverParams a, b;
  a.sender = "+420111";
  a.text = std::string(160, 'a') + "A";
  b.sender = "+420222";
  b.text = std::string(160, 'b') + "B";
  // Both senders use reference 7, so parts can be joined correctly only by reference and sender
  // together.
  auto pa = sim::EncodeDeliver(a, 7), pb = sim::EncodeDeliver(b, 7);
  ASSERT_EQ(pa.size(), 2u);
  ASSERT_EQ(pb.size(), 2u);
  // The parts arrive interleaved: a first, b second, b first, a second.
  for (const auto* p : {&pa[0], &pb[1], &pb[0], &pa[1]}) ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(*p)));
  ASSERT_TRUE(WaitFor([&] {
    auto l = Filled("received.xml");
    return l.size() == 2 && l[0].State == "NEW" && l[1].State == "NEW";
  }));
  std::map<std::string, std::string> byPhone;
  for (const auto& l : Filled("received.xml")) byPhone[l.Phone] = l.Text;
  EXPECT_EQ(byPhone["+420111"], a.text);
  EXPECT_EQ(byPhone["+420222"], b.text);
}

}  // namespace

namespace {

TEST_F(GatewayE2E, PartialLinesOfThePreviousRunAreCompletedByTheNext) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  sim::DeliverParams msg;
  msg.sender = "+420333";
  msg.text = std::string(153, 'x') + "and a tail longer than that";
  auto parts = sim::EncodeDeliver(msg, 99);
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(parts[1])));
  ASSERT_TRUE(WaitFor([&] {
    auto l = Filled("received.xml");
    // The lone second part stays PARTIAL under reference 99 when the run ends.
    return l.size() == 1 && l[0].State == "PARTIAL-99-2-2";
  }));
  ASSERT_EQ(Stop(), 0);
  Start(false);
  // The transcript spans both runs, so more than one +CNMI= means the new run has set up its
  // indications.
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 1; }));
  ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(parts[0])));
  ASSERT_TRUE(WaitFor([&] {
    auto l = Filled("received.xml");
    return l.size() == 1 && l[0].State == "NEW";
  }));
  EXPECT_EQ(Filled("received.xml")[0].Text, msg.text);
  ASSERT_EQ(Stop(), 0);
  // The message joined across two runs counts as one received.
  EXPECT_NE(Read("configuration.xml").find("<received>1</received>"), std::string::npos);
}

}  // namespace
