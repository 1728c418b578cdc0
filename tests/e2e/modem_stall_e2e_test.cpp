// The gateway against a modem that stalls in the middle of a message: a "> " prompt
// that never comes, a restart without a start-up line while a message goes out, and
// a burst of incoming messages whose written lines must leave the modem promptly.
#include <gmock/gmock.h>

#include <map>
#include <set>

#include "gateway_rig.h"

namespace {

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class StallRig : public GatewayRig {
 protected:
  void AppendLines(int from, int count) {
    for (int i = from; i < from + count; ++i)
      Append("send.xml", "PHONE=\"+420600" + std::to_string(100000 + i) + "\" TEXT=\"line " + std::to_string(i) +
                             "\"\r\n");
  }
  int InState(const std::string& state) const {
    int n = 0;
    for (const auto& l : Lines("send.xml")) n += l.State == state;
    return n;
  }
  // The modem's clock when the gateway first wrote something holding what, and when
  // it wrote it next after that; -1 when it did not.
  sim::Ms FirstWrite(const std::string& what, sim::Ms after = -1) {
    for (const auto& t : sim.Transcript())
      if (!t.fromModem && t.at > after && t.bytes.find(what) != std::string::npos) return t.at;
    return -1;
  }
  std::map<std::string, int> SentTexts() {
    std::map<std::string, int> texts;
    for (const auto& s : sim.Sent()) ++texts[s.submit.text];
    return texts;
  }
};

// The modem swallows the message command: no prompt, no answer. The gateway gives it
// up within seconds, cancels it with ESC, and goes on: the message goes, and a message
// that arrives meanwhile is written, long before the long answer time of a send.
TEST_F(StallRig, ALostPromptIsGivenUpWithinSecondsAndEverythingGoesOn) {
  sim.SetStatusReports(300);
  sim.Script("+CMGS", sim::Scripted::Silence(), 1);
  Start();
  AppendLines(0, 1);
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CMGS=") == 1; }));
  const sim::Ms lost = FirstWrite("+CMGS=");
  ASSERT_TRUE(sim.ReceiveText("+420777000111", "while the prompt is lost"));
  ASSERT_TRUE(WaitFor([&] { return sim.Sent().size() == 1; }, 40000)) << sim.TranscriptText();
  ASSERT_TRUE(WaitFor([&] { return Read("received.xml").find("while the prompt is lost") != std::string::npos; }))
      << sim.TranscriptText();
  const sim::Ms cancelled = FirstWrite("\x1b", lost);
  const sim::Ms again = FirstWrite("+CMGS=", lost);
  ASSERT_GE(cancelled, 0) << sim.TranscriptText();
  // A modem gives its prompt at once; the bound is far above that and far below the
  // answer time of a send.
  EXPECT_LT(cancelled - lost, 15000) << sim.TranscriptText();
  EXPECT_LT(again - lost, 25000) << sim.TranscriptText();
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == 1; })) << Read("send.xml");
  EXPECT_EQ(SentTexts(), (std::map<std::string, int>{{"line 0", 1}}));
  EXPECT_EQ(CountOf(Read("log.txt"), "may arrive twice"), 0) << Read("log.txt");
}

// The modem restarts without a word just as a message command goes out: the restart
// is found soon after, the set-up is made again, and every message goes exactly once.
TEST_F(StallRig, ARestartWithoutAStartUpLineAtThePromptSendsEachMessageOnce) {
  sim.SetStatusReports(300);
  sim.Script("+CMGS", sim::Scripted::Silence(), 1);
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  const int cnmiBefore = CommandsSeen("+CNMI=");
  AppendLines(0, 3);
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CMGS=") == 1; }));
  sim.Reset();
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == 3; }, 60000)) << Read("send.xml") << sim.TranscriptText();
  EXPECT_GT(CommandsSeen("+CNMI="), cnmiBefore) << "indications set again after the restart";
  EXPECT_EQ(SentTexts(), (std::map<std::string, int>{{"line 0", 1}, {"line 1", 1}, {"line 2", 1}}));
  EXPECT_EQ(CountOf(Read("log.txt"), "may arrive twice"), 0) << Read("log.txt");
}

// The modem took the message and restarted before its answer, without a start-up
// line: the message's fate is unknown, so it goes again, and the log says it may
// arrive twice; the messages after it go once.
TEST_F(StallRig, ARestartWithoutAStartUpLineBeforeTheAnswerSendsAgainAndSaysSo) {
  sim.SetStatusReports(300);
  sim.SetSendDelay(3000);
  Start();
  AppendLines(0, 2);
  ASSERT_TRUE(WaitFor([&] { return sim.Sent().size() == 1; }));
  sim.SetSendDelay(0);
  sim.Reset();
  ASSERT_TRUE(WaitFor([&] { return InState("DONE") == 2; }, 120000)) << Read("send.xml") << sim.TranscriptText();
  EXPECT_EQ(SentTexts(), (std::map<std::string, int>{{"line 0", 2}, {"line 1", 1}}));
  EXPECT_EQ(CountOf(Read("log.txt"), "may arrive twice"), 1) << Read("log.txt");
}

}  // namespace
