// A consumer follows the received file while messages, many of them long ones in parts
// that arrive in any order, pour in: the way `tail -F received.xml` is used.
#include <algorithm>
#include <map>
#include <random>

#include "gateway_rig.h"
#include "sim/file_follower.h"

namespace {

using ReceivedFollowerE2E = GatewayRig;

// What a follower made of the file: each message's count, and the lines that were
// neither a message, nor a PARTIAL line, nor blank.
struct Taken {
  std::map<std::string, int> messages;  // "phone|text"
  int partial = 0;
  std::vector<std::string> other;
};

Taken Take(const std::vector<std::string>& Lines) {
  Taken t;
  for (const std::string& raw : Lines) {
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    TFileLine f;
    ParseFileLine(line, f);
    if (f.State == "NEW" && line.rfind("STATE=\"NEW\" PHONE=\"", 0) == 0 && line.find("\" TIME=\"") != std::string::npos)
      ++t.messages[f.Phone + "|" + f.Text];
    else if (f.State.rfind("PARTIAL-", 0) == 0 && line.rfind("STATE=\"PARTIAL-", 0) == 0)
      ++t.partial;
    else
      t.other.push_back(line);
  }
  return t;
}

TEST_F(ReceivedFollowerE2E, AFollowerSeesEveryMessageOnceAsOneWholeLine) {
  sim.With([](sim::Engine& e) {
    e.settings().meCapacity = 400;
    e.settings().smCapacity = 400;
    e.Reset();
  });
  Write("received.xml", "");
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  sim::FileFollower follower(dir / "received.xml");
  // tail itself as well, where the machine has it.
  const std::string tail = sim::FindProgram("tail");
  const pid_t tailPid = tail.empty() ? -1 : sim::StartBackground({tail, "-F", "-n", "+1", dir / "received.xml"},
                                                                 dir / "tail.out");

  constexpr int kMessages = 150;
  std::map<std::string, int> expected;
  std::vector<sim::Bytes> pdus;
  for (int i = 0; i < kMessages; ++i) {
    sim::DeliverParams msg;
    msg.sender = "+42077700" + std::to_string(1000 + i % 7);
    const int parts = i % 3 == 0 ? 2 + (i / 3) % 2 : 1;
    msg.text = "message " + std::to_string(i) + " " +
               std::string(parts == 1 ? 10 : 153 * (parts - 1) + 5, static_cast<char>('a' + i % 26)) + "-end-" +
               std::to_string(i);
    ++expected[msg.sender + "|" + msg.text];
    for (auto& p : sim::EncodeDeliver(msg, i)) pdus.push_back(std::move(p));
  }
  std::mt19937 rng(25);
  std::shuffle(pdus.begin(), pdus.end(), rng);
  for (std::size_t i = 0; i < pdus.size(); ++i) {
    ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(pdus[i])));
    // In small bursts, so that passes (once a second) both add lines and join parts.
    if (i % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  auto done = [&] {
    const Taken t = Take(follower.Lines());
    int n = 0;
    for (const auto& [k, c] : t.messages) n += c;
    return n >= kMessages && sim.Stored("ME").empty() && sim.Stored("SM").empty();
  };
  EXPECT_TRUE(WaitFor(done, 300000));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // for a late or doubled line to show
  follower.Stop();
  if (tailPid > 0) sim::StopBackground(tailPid, 3000);

  const Taken seen = Take(follower.Lines());
  EXPECT_EQ(seen.messages, expected);
  EXPECT_TRUE(seen.other.empty()) << seen.other.size() << " fragments, first:\n" << seen.other.front();
  EXPECT_EQ(follower.Cuts(), 0);
  EXPECT_EQ(follower.Replaced(), 0);
  // What the follower read stands in the file as it read it, but for PARTIAL lines blanked.
  EXPECT_EQ(sim::MovedUnderReader(follower.Seen(), Read("received.xml")), "");
  // And a consumer that reads the file whole at the end finds the same messages.
  std::map<std::string, int> inFile;
  for (const auto& l : Filled("received.xml")) {
    EXPECT_EQ(l.State, "NEW");
    ++inFile[l.Phone + "|" + l.Text];
  }
  EXPECT_EQ(inFile, expected);

  if (tailPid > 0) {
    TStringList out;
    out.SetText(Read("tail.out"));
    std::vector<std::string> lines, notes;
    for (int i = 0; i < out.Count(); ++i) (out[i].rfind("tail: ", 0) == 0 ? notes : lines).push_back(out[i]);
    EXPECT_TRUE(notes.empty()) << notes.front();  // "file truncated", "has been replaced", ...
    const Taken byTail = Take(lines);
    EXPECT_EQ(byTail.messages, expected);
    EXPECT_TRUE(byTail.other.empty()) << byTail.other.size() << " fragments, first:\n" << byTail.other.front();
  }
}

}  // namespace
