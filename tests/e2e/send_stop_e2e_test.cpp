// The send file across stops and restarts: a normal stop leaves every message the
// modem took finished in its line, status reports read while the gateway starts or
// waits for its file reach their lines, a reused reference finishes the line sent last
// with it, unusable lines are never sent, and the start-up log says what happened once.
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <regex>

#include "gateway_rig.h"

namespace {

using namespace std::chrono_literals;

std::string Numbered(int i) { return "+42060011" + std::to_string(1000 + i); }

struct SendStopE2E : GatewayRig {
  // Lines messages to numbers of their own ("<Word> <i>"), all sent, then the gateway
  // stopped (SIGTERM) with every line SENT and the modem's references in sim.Sent().
  void SendAllThenStop(int Lines, const std::string& Word) {
    for (int i = 0; i < Lines; ++i)
      Append("send.xml", "PHONE=\"" + Numbered(i) + "\" TEXT=\"" + Word + " " + std::to_string(i) + "\"\r\n");
    Start();
    ASSERT_TRUE(WaitFor([&] { return InState("SENT") == Lines; }, 60000)) << Read("send.xml");
    ASSERT_EQ(Stop(), 0);
  }
};


// A stop (SIGTERM) a moment after the modem took a message, while the pass that would
// write it SENT has not come yet: the line is SENT with its reference before the
// program ends, so the next run does not send it again.
TEST_F(SendStopE2E, ASigtermLeavesEveryMessageTheModemTookSentWithItsReference) {
  settings["ToutAfterMsg"] = "1500";  // no send in flight a moment after one was taken
  constexpr int kLines = 8;
  std::string lines;
  for (int i = 0; i < kLines; ++i) lines += "PHONE=\"" + Numbered(i) + "\" TEXT=\"stop " + std::to_string(i) + "\"\r\n";
  Write("send.xml", lines);
  Start();
  for (int round = 0; round < 3; ++round) {
    const std::size_t before = sim.Sent().size();
    ASSERT_TRUE(sim.WaitSent(before + 1, 60000)) << Read("log.txt");
    std::this_thread::sleep_for(300ms);  // its answer is read; the next pass may still be ahead
    ASSERT_EQ(Stop(), 0);
    std::map<std::string, TFileLine> byText;
    for (const auto& l : Lines("send.xml")) {
      EXPECT_FALSE(l.State.starts_with("WORKING")) << l.State;
      byText[l.Text] = l;
    }
    for (const auto& s : sim.Sent()) {
      ASSERT_EQ(byText.count(s.submit.text), 1u) << s.submit.text;
      EXPECT_EQ(byText[s.submit.text].State, "SENT") << s.submit.text << " in round " << round;
      EXPECT_EQ(byText[s.submit.text].MR, std::to_string(s.mr)) << s.submit.text;
    }
    Start(false);
  }
  auto allSent = [&] {
    const auto l = Lines("send.xml");
    return l.size() == kLines && std::all_of(l.begin(), l.end(), [](const TFileLine& f) { return f.State == "SENT"; });
  };
  ASSERT_TRUE(WaitFor(allSent, 120000)) << Read("send.xml");
  std::map<std::string, int> times;
  for (const auto& s : sim.Sent()) ++times[s.submit.text];
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(times["stop " + std::to_string(i)], 1) << i;
}

// A SIGTERM while a message is on its way (its PDU typed, the modem's answer not come):
// the gateway waits for the answer, which the modem gives only after the signal, and
// the line is SENT with its reference, so the next run does not send it again.
TEST_F(SendStopE2E, ASigtermWhileAMessageIsOnItsWayWaitsForItsAnswer) {
  sim.With([](sim::Engine& e) { e.Script("+CMGS=", sim::Scripted::Held(), 1); });
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"on its way\"\r\n");
  Start();
  ASSERT_TRUE(sim.WaitSent(1, 60000)) << Read("log.txt");  // typed; its answer is held
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return Read("log.txt").find("Stopping: waiting") != std::string::npos; }, 20000))
      << Read("log.txt");
  sim.With([](sim::Engine& e) { e.ReleaseHeld(); });
  ASSERT_EQ(WaitExit(30000), 0);  // (a second signal would end the wait)
  ASSERT_EQ(sim.Sent().size(), 1u);
  EXPECT_EQ(StatesAndReferences(), std::vector<std::string>{"SENT " + std::to_string(sim.Sent()[0].mr)})
      << Read("send.xml") << Read("log.txt");
  EXPECT_EQ(Read("log.txt").find("may arrive twice"), std::string::npos) << Read("log.txt");
}

// The answer never comes: the stop waits no longer than an answer is waited for, and
// the message goes back to NEW, said to be sent again.
TEST_F(SendStopE2E, AStopWaitsForAnAnswerThatNeverComesOnlyAsLongAsAnAnswerTakes) {
  sim.With([](sim::Engine& e) { e.Script("+CMGS=", sim::Scripted::Held(), 1); });
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"never answered\"\r\n");
  Start();
  ASSERT_TRUE(sim.WaitSent(1, 60000)) << Read("log.txt");
  ASSERT_EQ(Terminate(90000), 0);
  EXPECT_EQ(StatesAndReferences(), std::vector<std::string>{"NEW "}) << Read("send.xml");
  EXPECT_NE(Read("log.txt").find("may arrive twice"), std::string::npos) << Read("log.txt");
}

// Reports delivered while the gateway starts again, before the modem is set up and
// before the send file was first read, finish their lines.
TEST_F(SendStopE2E, ReportsReadWhileTheGatewayStartsFinishTheirLines) {
  constexpr int kLines = 5;
  ASSERT_NO_FATAL_FAILURE(SendAllThenStop(kLines, "report"));
  const int commands = CommandsSeen("AT");
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("AT") > commands; }));  // the port is open again
  int delay = 0;
  for (const auto& s : sim.Sent()) sim.QueueStatusReport(s.mr, delay += 150);
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == kLines; }, 30000)) << Read("send.xml") << Read("log.txt");
}

// Reports that reach the gateway right after it opened the port, before it knows the
// modem's mode (it is still getting the modem back to its command lines), finish their
// lines all the same: they are not taken for the answers to its escape.
TEST_F(SendStopE2E, ReportsReadBeforeTheModemsModeIsKnownFinishTheirLines) {
  constexpr int kLines = 4;
  ASSERT_NO_FATAL_FAILURE(SendAllThenStop(kLines, "early"));
  const int escapes = CommandsSeen("+++");
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+++") > escapes; }));  // the mode is not known yet
  for (const auto& s : sim.Sent()) sim.QueueStatusReport(s.mr, 0);
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == kLines; }, 30000)) << Read("send.xml") << Read("log.txt");
}

// Reports the modem writes as soon as the gateway has the port open again, before the
// gateway has written anything to it (it waits for a quiet line to escape to the
// command lines), with new-message notes among them, finish their lines.
TEST_F(SendStopE2E, ReportsWaitingOnTheLineWhenThePortOpensFinishTheirLines) {
  constexpr int kLines = 4;
  ASSERT_NO_FATAL_FAILURE(SendAllThenStop(kLines, "waiting"));
  ASSERT_FALSE(sim.attached());
  const int escapes = CommandsSeen("+++");
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return sim.attached(); }));
  ASSERT_EQ(CommandsSeen("+++"), escapes);  // nothing written yet: the mode is not known
  int delay = 0;
  for (const auto& s : sim.Sent()) {
    sim.QueueStatusReport(s.mr, delay);
    sim.ReceiveText("+420777000111", "between reports", std::nullopt, delay + 100);
    delay += 300;
  }
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == kLines; }, 30000)) << Read("send.xml") << Read("log.txt");
}

// A report read while its line cannot be finished (the send file is away) is kept: a
// kill -9 seconds later does not lose it, and the next run finishes the line.
TEST_F(SendStopE2E, AReportKeptForItsLineOutlivesAKill) {
  Append("send.xml", "PHONE=\"" + Numbered(1) + "\" TEXT=\"kept report\"\r\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return SendState() == "SENT"; }, 60000)) << Read("send.xml");
  ASSERT_EQ(Stop(), 0);
  std::filesystem::rename(dir / "send.xml", dir / "send.away");
  Start(false);
  const int commands = CommandsSeen("AT");
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("AT") > commands + 3; }));
  sim.QueueStatusReport(sim.Sent().at(0).mr, 0);
  // Read at once, then passes go by without a line to give it to.
  ASSERT_TRUE(WaitFor([&] {
    std::string said;  // (in pieces, as the modem wrote it)
    for (const auto& t : sim.Transcript())
      if (t.fromModem) said += t.bytes;
    return said.find("+CDS:") != std::string::npos;
  }));
  std::this_thread::sleep_for(3s);
  Kill();
  std::filesystem::rename(dir / "send.away", dir / "send.xml");
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return SendState() == "DONE"; }, 30000)) << Read("send.xml") << Read("log.txt");
}

// A message sent twice across a kill -9: the next run reads the report of its first
// send, which no line can take, and keeps it. A later message to that number that gets
// the same reference is not finished by that report, only by its own.
TEST_F(SendStopE2E, AReportOfAnEarlierSendDoesNotFinishALaterMessageWithItsReference) {
  sim.With([](sim::Engine& e) { e.SetNextReference(31); });
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"twice\"\r\n");
  Start();
  ASSERT_TRUE(sim.WaitSent(1, 60000)) << Read("log.txt");
  Kill();
  // Killed while its line was still WORKING: the next run sends it again.
  Write("send.xml", "STATE=\"WORKING-0123456789ABCDEF-$00000001\" PHONE=\"+420600111222\" TEXT=\"twice\"\r\n");
  sim.With([](sim::Engine& e) { e.SetNextReference(33); });
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return StatesAndReferences() == std::vector<std::string>{"SENT 33"}; }, 60000))
      << Read("send.xml");
  sim.QueueStatusReport(31, 0);
  ASSERT_TRUE(WaitFor([&] { return Read("send.xml.reports").find("MR=\"31\"") != std::string::npos; }))
      << Read("log.txt");

  sim.With([](sim::Engine& e) { e.SetNextReference(31); });
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"later\"\r\n");
  auto second = [&] {
    const auto s = StatesAndReferences();
    return s.size() == 2 ? s[1] : std::string();
  };
  ASSERT_TRUE(WaitFor([&] { return second() == "SENT 31" || second() == "DONE "; }, 60000)) << Read("send.xml");
  std::this_thread::sleep_for(3s);  // passes go by
  EXPECT_EQ(second(), "SENT 31") << Read("log.txt");
  EXPECT_EQ(Read("send.xml.reports").find("MR=\"31\""), std::string::npos);
  EXPECT_EQ(CountOf(Read("log.txt"), "Status report dropped, a new message to its number took its reference: MR=\"31\""),
            1);
  sim.QueueStatusReport(31, 0);
  EXPECT_TRUE(WaitFor([&] { return second() == "DONE "; })) << Read("send.xml");
}

// Two messages to one number got the same reference (the second 256 sends after the
// first, whose report never came): the report finishes the line sent last.
TEST_F(SendStopE2E, AReusedReferenceFinishesTheLineSentLastWithIt) {
  Start();
  sim.With([](sim::Engine& e) { e.SetNextReference(77); });
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"first\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "SENT"; }));
  sim.With([](sim::Engine& e) { e.SetNextReference(77); });
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"second\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return StatesAndReferences() == std::vector<std::string>{"SENT 77", "SENT 77"}; }));
  sim.QueueStatusReport(77, 0);
  ASSERT_TRUE(WaitFor([&] { return StatesAndReferences().at(1) == "DONE "; })) << Read("send.xml");
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(StatesAndReferences(), (std::vector<std::string>{"SENT 77", "DONE "}));
}

// Lines that cannot be read whole: a quote never closed, a bare CR inside a text, a
// piece whose end never comes. Each is INVALID with a line in the log; nothing is sent.
TEST_F(SendStopE2E, ALineThatCannotBeReadWholeIsInvalidAndNeverSent) {
  Start();
  Append("send.xml", "PHONE=\"+420777000001\" TEXT=\"unclosed-text\r\n");
  Append("send.xml", "PHONE=\"+420777000002\" TEXT=\"bare\rCR\"\r\n");
  Append("send.xml", "PHONE=\"+420777000003\" TEXT=\"unfinished");
  auto invalid = [&] {
    int n = 0;
    for (const auto& l : Lines("send.xml")) n += l.State == "INVALID";
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return invalid() == 4; }, 30000)) << Read("send.xml");
  Append("send.xml", "PHONE=\"+420777000004\" TEXT=\"whole\"\r\n");
  ASSERT_TRUE(sim.WaitSent(1, 60000));
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(sim.Sent().size(), 1u);
  EXPECT_EQ(sim.Sent()[0].submit.text, "whole");
  const std::string log = Read("log.txt");
  for (const char* phone : {"+420777000001", "+420777000002", "+420777000003"})
    EXPECT_NE(log.find(": INVALID LINE, A QUOTE IS NOT CLOSED, MSG NOT SENT: PHONE=\"" + std::string(phone) + "\""),
              std::string::npos)
        << log;
}

// The first opening of the port is no restart, and every line of the log has the
// time of day, ": " and its text.
TEST_F(SendStopE2E, TheStartUpLogSaysEachThingOnceInTheUsualForm) {
  Start();
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"logged\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "SENT"; }));
  ASSERT_EQ(Stop(), 0);
  const std::string log = Read("log.txt");
  EXPECT_EQ(log.find("restarted"), std::string::npos) << log;
  TStringList lines;
  lines.SetText(log);
  ASSERT_GT(lines.Count(), 0);
  // Event lines (the header and the configuration lines have forms of their own).
  const std::regex stamp(R"(\d{1,2}:\d{2}:\d{2}\.\d{3}.*)"), form(R"(\d{1,2}:\d{2}:\d{2}\.\d{3}: \S.*)");
  int events = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    if (!std::regex_match(lines[i], stamp)) continue;
    ++events;
    EXPECT_TRUE(std::regex_match(lines[i], form)) << lines[i];
  }
  EXPECT_GT(events, 0) << log;
}

}  // namespace
