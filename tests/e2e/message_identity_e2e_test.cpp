// Each message once, to the right place: incoming messages written once however the
// modem's store is listed meanwhile, status reports finishing only their own line,
// and phone numbers an address cannot carry never sent.
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <random>

#include "gateway_rig.h"

namespace {

using MessageIdentityE2E = GatewayRig;

// 200 messages, a third of them in two or three parts, from ten senders whose parts
// interleave, poured into the modem while the gateway lists and reads its store.
TEST_F(MessageIdentityE2E, TwoHundredIncomingMessagesGiveTwoHundredLines) {
  sim.With([](sim::Engine& e) {
    e.settings().meCapacity = 400;
    e.settings().smCapacity = 400;
    e.Reset();
  });
  // A link of real speed: a listing takes long enough for passes to run meanwhile.
  sim.SetBaud(115200);
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  constexpr int kMessages = 200;
  std::map<std::string, int> expected;  // "phone|text" -> count
  std::vector<sim::Bytes> pdus;
  for (int i = 0; i < kMessages; ++i) {
    sim::DeliverParams msg;
    msg.sender = "+42060000" + std::to_string(1000 + i % 10);
    const int parts = i % 3 == 0 ? 2 + (i / 3) % 2 : 1;
    msg.text = "message " + std::to_string(i) + " ";
    msg.text += std::string(parts == 1 ? 20 : 153 * (parts - 1) + 10, static_cast<char>('a' + i % 26));
    ++expected[msg.sender + "|" + msg.text];
    for (auto& p : sim::EncodeDeliver(msg, i)) pdus.push_back(std::move(p));
  }
  std::mt19937 rng(16);
  std::shuffle(pdus.begin(), pdus.end(), rng);
  for (std::size_t i = 0; i < pdus.size(); ++i) {
    ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(pdus[i])));
    // A steady stream with bursts, so that indications keep arriving while written
    // messages wait for their deletion and the store is listed.
    if (i % 5 == 4) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  auto settled = [&] {
    return Filled("received.xml").size() >= static_cast<std::size_t>(kMessages) && sim.Stored("ME").empty() &&
           sim.Stored("SM").empty();
  };
  ASSERT_TRUE(WaitFor(settled, 300000)) << Filled("received.xml").size() << " lines, " << sim.Stored("ME").size()
                                        << " messages left in the modem";
  std::this_thread::sleep_for(std::chrono::seconds(3));  // nothing more comes
  std::map<std::string, int> got;
  for (const auto& l : Filled("received.xml")) {
    EXPECT_EQ(l.State, "NEW");
    ++got[l.Phone + "|" + l.Text];
  }
  EXPECT_EQ(Filled("received.xml").size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(got, expected);
}

// References are one octet: the 256th message after another gets its reference again.
// A late report for the earlier message finishes its line, not the newer line.
TEST_F(MessageIdentityE2E, ALateReportOfAWrappedReferenceFinishesOnlyItsOwnLine) {
  Start();
  sim.With([](sim::Engine& e) { e.SetNextReference(200); });
  Append("send.xml", "PHONE=\"+420600111222\" TEXT=\"old\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return SendState() == "SENT"; }));
  sim.With([](sim::Engine& e) { e.SetNextReference(200); });  // ... 256 messages later
  Append("send.xml", "PHONE=\"+420777000333\" TEXT=\"new\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return StatesAndReferences() == std::vector<std::string>{"SENT 200", "SENT 200"}; }));
  sim.QueueStatusReport(200, 0, 0, "+420600111222");
  ASSERT_TRUE(WaitFor([&] { return StatesAndReferences().at(0) == "DONE "; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(StatesAndReferences(), (std::vector<std::string>{"DONE ", "SENT 200"}));
  sim.QueueStatusReport(200, 0);
  ASSERT_TRUE(WaitFor([&] { return StatesAndReferences() == std::vector<std::string>{"DONE ", "DONE "}; }));
}

TEST_F(MessageIdentityE2E, OnlyNumbersAnAddressCarriesAreSent) {
  settings["dontRequireConfirm"] = "1";
  Start();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"+420 600-111-222", "+420600111222"},  // blanks and dashes between digits
      {"00420600111333", "00420600111333"},
      {"12345678901234567890", "12345678901234567890"},
      {"123456789012345678901", ""},  // one digit more than an address carries
      {std::string(60, '9'), ""},
      {"+42abc", ""},
      {"+420 6OO 111", ""},
  };
  for (const auto& [phone, address] : cases) Append("send.xml", "PHONE=\"" + phone + "\" TEXT=\"to " + phone + "\"\r\n");
  auto finished = [&] {
    const auto l = Lines("send.xml");
    return l.size() == cases.size() && std::all_of(l.begin(), l.end(), [](const TFileLine& f) {
             return f.State == "DONE" || f.State == "INVALID";
           });
  };
  ASSERT_TRUE(WaitFor(finished, 60000));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::map<std::string, std::string> sentTo;  // text -> destination
  for (const auto& s : sim.Sent()) sentTo[s.submit.text] = s.submit.destination;
  const auto lines = Lines("send.xml");
  const std::string log = Read("log.txt");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [phone, address] = cases[i];
    EXPECT_EQ(lines[i].State, address.empty() ? "INVALID" : "DONE") << phone;
    if (address.empty()) {
      EXPECT_EQ(sentTo.count("to " + phone), 0u) << phone;
      EXPECT_NE(log.find("INVALID PHONE NUMBER, MSG NOT SENT: PHONE=\"" + phone + "\""), std::string::npos) << phone;
    } else {
      EXPECT_EQ(sentTo["to " + phone], address);
    }
  }
  EXPECT_EQ(sentTo.size(), 3u);
}

}  // namespace
