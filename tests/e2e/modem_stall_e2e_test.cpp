// The gateway against a modem that stalls in the middle of a message: a "> " prompt
// that never comes, a restart without a start-up line while a message goes out, and
// a burst of incoming messages whose written lines must leave the modem promptly.
#include <gmock/gmock.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "gateway_rig.h"
#include "sim/sim_pdu.h"

namespace {

class StallRig : public GatewayRig {
 protected:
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

// What the gateway wrote to the modem, one command line (or PDU) a piece, in order,
// each with the modem's clock when its end was written.
struct Written {
  std::string text;
  sim::Ms at;
};
std::vector<Written> Commands(const std::vector<sim::TranscriptEntry>& transcript) {
  std::vector<Written> out;
  std::string piece;
  for (const auto& t : transcript) {
    if (t.fromModem) continue;
    for (char c : t.bytes) {
      if (c != '\r') {
        piece += c;
        continue;
      }
      out.push_back({piece, t.at});
      piece.clear();
    }
  }
  return out;
}

// A stream of incoming messages, poured in while earlier ones are written: each
// message leaves the modem right after its line is on disk, ahead of the listings
// and reads the burst brings, so that a stop can only write again what came on disk
// in its last moments. Measured in commands, which the machine's load cannot stretch:
// after the look that found a line, its "+CMGD" comes within the deletions of the
// lines found with it and a few other commands.
TEST_F(StallRig, IncomingMessagesLeaveTheModemAsTheirLinesAreWritten) {
  sim.With([](sim::Engine& e) {
    e.settings().meCapacity = 400;
    e.settings().smCapacity = 400;
    e.Reset();
  });
  sim.SetBaud(115200);  // a listing takes the time it takes on a real line
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  constexpr int kMessages = 80;
  struct Message {
    std::string store;
    int index = 0;
    std::size_t receivedAfter = 0;  // commands written when it came into the modem
    std::size_t seenAfter = 0;      // commands written when its line was first seen on disk
    int seenWith = 0;               // lines first seen in the same look
    sim::Ms seenAt = -1;            // the modem's clock then (its last transcript entry)
  };
  std::map<std::string, Message> messages;  // by text
  std::set<std::string> onDisk;
  auto look = [&] {
    const auto transcript = sim.Transcript();
    std::vector<std::string> fresh;
    for (const auto& l : Lines("received.xml"))
      if (messages.count(l.Text) != 0 && onDisk.insert(l.Text).second) fresh.push_back(l.Text);
    const std::size_t written = fresh.empty() ? 0 : Commands(transcript).size();
    for (const auto& text : fresh) {
      Message& m = messages[text];
      m.seenAfter = written;
      m.seenWith = static_cast<int>(fresh.size());
      m.seenAt = transcript.empty() ? 0 : transcript.back().at;
    }
  };
  for (int i = 0; i < kMessages; ++i) {
    sim::DeliverParams msg;
    msg.sender = "+42060000" + std::to_string(1000 + i % 10);
    msg.text = "burst " + std::to_string(i);
    sim.With([&](sim::Engine& e) {
      ASSERT_TRUE(e.ReceiveText(msg));
      for (const auto& s : e.stored())
        if (sim::DecodeDeliver(s.tpdu).text == msg.text) messages[msg.text] = Message{s.store, s.index};
    });
    messages[msg.text].receivedAfter = Commands(sim.Transcript()).size();
    ASSERT_EQ(messages.count(msg.text), 1u);
    // A steady stream about as fast as the modem can read it: the indications keep
    // coming while the first lines are written.
    for (int k = 0; k < 6; ++k) {
      look();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        look();
        return onDisk.size() == static_cast<std::size_t>(kMessages) && sim.Stored("ME").empty() &&
               sim.Stored("SM").empty();
      },
      120000))
      << onDisk.size() << " lines, " << sim.Stored("ME").size() + sim.Stored("SM").size() << " messages left";
  const auto commands = Commands(sim.Transcript());
  auto deletes = [](const std::string& command, int index) {
    const std::string del = "AT+CMGD=" + std::to_string(index);
    return command.size() >= del.size() && command.compare(command.size() - del.size(), del.size(), del) == 0;
  };
  std::size_t worst = 0;
  sim::Ms longest = 0;  // the same on the modem's clock, for whoever reads the log of a run
  for (const auto& [text, m] : messages) {
    // Its slot is used again only once it was deleted: the first deletion of the slot
    // after it came is its own.
    std::size_t at = m.receivedAfter;
    while (at < commands.size() && !deletes(commands[at].text, m.index)) ++at;
    ASSERT_LT(at, commands.size()) << text << " never deleted";
    if (at < m.seenAfter) continue;  // gone before the look found its line
    const std::size_t between = at - m.seenAfter;
    worst = std::max(worst, between);
    longest = std::max(longest, commands[at].at - m.seenAt);
    // Deletions of other messages may go first (how many lines one pass finds depends on
    // how busy the machine is); anything else may not hold it up for long.
    std::vector<std::string> meanwhile;
    std::size_t others = 0;
    for (std::size_t i = m.seenAfter; i < at; ++i) {
      meanwhile.push_back(commands[i].text);
      if (commands[i].text.find("+CMGD=") == std::string::npos) ++others;
    }
    EXPECT_LE(others, 8u) << text << " at " << m.store << ":" << m.index
                          << ", commands meanwhile: " << ::testing::PrintToString(meanwhile);
  }
  std::cout << "deletion after the line was seen on disk: at most " << worst << " commands, " << longest << " ms\n";
  EXPECT_EQ(Lines("received.xml").size(), static_cast<std::size_t>(kMessages));
}

}  // namespace
