// A real third-party SMS client, gammu (connection "at"), against the
// simulated modem: identity, sending (the simulator's own reader must find
// the destination and text gammu encoded) and listing every stored message.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "sim/sim_modem.h"
#include "sim/sim_process.h"
#include "temp_dir.h"

namespace {

// Each test gets a fresh temporary folder and a fresh simulated modem, so stored and sent messages
// never carry over from one test to the next.
class GammuClient : public ::testing::Test {
 protected:
  // The test is skipped before the modem is started when gammu cannot be found. The written
  // configuration points gammu at the device path the modem returns, uses the AT connection, and
  // puts a full text log inside the temporary folder, which is removed with it.
  void SetUp() override {
    gammu_ = sim::FindProgram("gammu");
    if (gammu_.empty()) GTEST_SKIP() << "gammu is not installed";
    device_ = modem_.Start();
    config_ = dir_.Write("gammurc", "[gammu]\ndevice = " + device_ +
                                        "\nconnection = at\nlogformat = textall\nlogfile = " + (dir_ / "gammu.log") +
                                        "\n");
  }
  // Runs gammu with the test's configuration; the log and the modem's
  // transcript are shown when a check fails.
  sim::ProgramResult Gammu(std::vector<std::string> args) {
    // The configuration option is placed ahead of the subcommand and the arguments the test passes
    // in.
    std::vector<std::string> argv{gammu_, "-c", config_};
    argv.insert(argv.end(), args.begin(), args.end());
    sim::ProgramResult r = sim::RunProgram(argv, 60000);
    // A timeout or a non-zero exit is recorded as a non-fatal failure, so the caller still gets
    // the output and can check it.
    EXPECT_FALSE(r.timedOut);
    // The modem's transcript of the AT dialogue is attached, so a failing exit shows what gammu
    // asked and what the simulator answered.
    EXPECT_EQ(r.exitCode, 0) << r.output << "\n--- transcript ---\n" << modem_.TranscriptText();
    return r;
  }
  // The upper-cased value of a "Name   : value" line of gammu's output.
  static std::string Field(const std::string& out, const std::string& name) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      size_t colon = line.find(':');
      // A line matches only when it starts with the name and nothing but spaces lies between the
      // name and the first colon. For the name "Model", the line "Model      : SIM900X" matches,
      // but "Model name : x" does not, because the first non-space after the name is 'n' and not
      // the colon.
      if (line.rfind(name, 0) != 0 || colon == std::string::npos) continue;
      if (line.find_first_not_of(' ', name.size()) != colon) continue;
      // The value starts at the first non-space after the colon and is upper-cased, so
      // "Manufacturer : Simcorp" gives "SIMCORP".
      std::string v = line.substr(line.find_first_not_of(' ', colon + 1));
      std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::toupper(c); });
      return v;
    }
    // When no line matches, the result is empty, which fails each equality check that uses it.
    return "";
  }
  // The search resumes one character past each hit, so overlapping matches are counted: "aa" in
  // "aaa" counts 2.
  static size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
  }

  simtest::TempDir dir_;
  sim::SimModem modem_;
  std::string gammu_, device_, config_;
};

TEST_F(GammuClient, IdentifyShowsTheSimulatorsIdentity) {
  // The profile is changed through the engine before gammu runs, so the identify query sees these
  // values and not the defaults.
  modem_.With([](sim::Engine& e) {
    e.settings().profile.manufacturer = "SIMCORP";
    e.settings().profile.model = "SIM900X";
    e.settings().profile.imei = "356789012345678";
  });
  auto r = Gammu({"identify"});
  EXPECT_EQ(Field(r.output, "Manufacturer"), "SIMCORP") << r.output;
  // The model only has to contain the profile's model; it does not have to equal it.
  EXPECT_NE(Field(r.output, "Model").find("SIM900X"), std::string::npos) << r.output;
  EXPECT_EQ(Field(r.output, "IMEI"), "356789012345678") << r.output;
}

TEST_F(GammuClient, SendsTextsTheSimulatorDecodes) {
  struct Case {
    std::vector<std::string> args;
    std::string destination, text;
    sim::Alphabet alphabet;
    size_t parts;
  };
  // 150 letters plus the 27-character tail make 177 GSM characters. That is more than fits in one
  // part, so the case expects two concatenated parts, and "-len" passes the full length of 177.
  const std::string longText = std::string(150, 'L') + " and the rest of a long one";
  const Case cases[] = {
      {{"-text", "Hello from gammu"}, "+420777123456", "Hello from gammu", sim::Alphabet::Gsm7, 1},
      {{"-unicode", "-text", "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD"},
       "+420777123456",
       "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD",
       sim::Alphabet::Ucs2,
       1},
      {{"-len", std::to_string(longText.size()), "-text", longText}, "+420777123456", longText, sim::Alphabet::Gsm7, 2},
  };
  // Sent() accumulates across all the cases of this one test, so only the tail added by the
  // current gammu run is checked.
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args{"sendsms", "TEXT", c.destination};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Gammu(args);
    auto sent = modem_.Sent();
    // The count must grow by exactly the number of parts: 1, 1, then 2.
    ASSERT_EQ(sent.size(), before + c.parts);
    std::string joined;
    for (size_t i = before; i < sent.size(); ++i) {
      ASSERT_TRUE(sent[i].submit.ok) << sent[i].submit.error;
      EXPECT_EQ(sent[i].submit.destination, c.destination);
      EXPECT_EQ(sent[i].submit.alphabet, c.alphabet);
      // The concatenation flag must be set on each part exactly when the case expects more than
      // one part.
      EXPECT_EQ(sent[i].submit.concatenated, c.parts > 1);
      joined += sent[i].submit.text;
    }
    // The parts, joined in the order they were sent, must rebuild the original text.
    EXPECT_EQ(joined, c.text);
    before = sent.size();
  }
}

// Two messages are received onto the SIM and one is placed in phone memory, so the listing has to
// cover both memories.
TEST_F(GammuClient, GetAllSmsListsEachStoredMessageOnce) {
  ASSERT_TRUE(modem_.ReceiveText("+420600000001", "first on the SIM"));
  ASSERT_TRUE(modem_.ReceiveText("+420600000002", "\u010Cesk\u00FD text on the SIM"));
  sim::DeliverParams msg;
  msg.sender = "+420600000003";
  msg.text = "kept in the phone";
  // The first part of an encoded DELIVER is stored at index 1 of "ME"; the returned value must be
  // that index.
  ASSERT_EQ(modem_.StoreMessage("ME", 1, sim::EncodeDeliver(msg, 0)[0]), 1);
  auto r = Gammu({"getallsms"});
  for (const char* text : {"first on the SIM", "\u010Cesk\u00FD text on the SIM", "kept in the phone"})
    EXPECT_EQ(Count(r.output, text), 1u) << text << "\n" << r.output;
  // Gammu prints one "Location " per listed message, so a count of 3 means no message is missing
  // or listed twice.
  EXPECT_EQ(Count(r.output, "Location "), 3u) << r.output;
  // The phone-memory sender appears once, which shows that message is not repeated.
  EXPECT_EQ(Count(r.output, "+420600000003"), 1u);
}

}  // namespace
