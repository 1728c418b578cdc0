// The SIM PIN peripheral in virtual time against the simulated SIM: entering codes,
// never trying a refused one again (also across restarts), refusing malformed codes,
// the code database, and masking codes in the traffic shown to people.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim_device_rig.h"

namespace {

using sim::PinState;

// Times (ms on the device's clock) at which the modem sent lines beginning with text.
std::vector<sim::Ms> SentAt(sim::Engine& device, const std::string& text) {
  std::vector<sim::Ms> at;
  for (const auto& e : device.transcript())
    if (!e.fromModem && e.bytes.find("AT" + text) != std::string::npos) at.push_back(e.at);
  return at;
}

// Tries a code on the simulated card directly, with the modem cut off.
PinState TryOnCard(SimDeviceRig& d, const std::string& code) {
  d.device->Feed("AT+CPIN=\"" + code + "\"\r");
  d.device->TakeOutput();
  return d.device->pinState();
}

class SimPin : public ::testing::Test {
 protected:
  void SetUp() override {
    d.Device([](sim::Settings& s) {
      s.pinRequired = true;
      s.pin = "1234";
    });
    d.modem->OnError = [this](VZelDECTModem*, int, const std::string& t) { traces += t + "\n"; };
  }
  std::string traces;  // outlives the modem, which may still trace while it goes
  SimDeviceRig d;
};

TEST_F(SimPin, RightPinMakesTheCardReady) {
  d.Pin().Record().SetPIN("1234");
  std::vector<VZelModemPerifCPINState> states;
  d.Pin().ChangedCPIN = [&](TObject* s, VZelModemPerifCPINState v) {
    EXPECT_EQ(s, d.modem);
    states.push_back(v);
  };
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Pin().State() == vzmpCPIN_Ready; }));
  EXPECT_EQ(states, (std::vector<VZelModemPerifCPINState>{vzmpCPIN_SIMPIN, vzmpCPIN_Unknown, vzmpCPIN_Ready}));
  EXPECT_EQ(d.device->pinState(), PinState::Ready);
  d.Run(30000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CPIN="), 1);
}

// A wrong PIN goes out once; then only "+CPIN?" every 10 s, also after three
// restarts of the modem, and the card keeps two attempts.
TEST_F(SimPin, WrongPinIsSentOnceEvenAcrossRestarts) {
  d.Pin().Record().SetPIN("9999");
  d.Start();
  d.Run(60000);
  ASSERT_EQ(SentAt(*d.device, "+CPIN=").size(), 1u);
  const sim::Ms entry = SentAt(*d.device, "+CPIN=").at(0);
  std::vector<sim::Ms> asks;
  for (sim::Ms t : SentAt(*d.device, "+CPIN?"))
    if (t > entry) asks.push_back(t);
  ASSERT_GE(asks.size(), 5u);
  for (std::size_t i = 1; i < asks.size(); ++i) EXPECT_GE(asks[i] - asks[i - 1], 10000) << "asked again too early";

  for (int i = 0; i < 3; ++i) {
    d.modem->Restart();
    d.rig.EnterCommandMode();
    d.Run(15000);
  }
  EXPECT_EQ(SentAt(*d.device, "+CPIN=").size(), 1u);
  EXPECT_EQ(d.Pin().State(), vzmpCPIN_SIMPIN);
  EXPECT_EQ(traces.find("9999"), std::string::npos);

  d.rig.loop->StopTimer(d.pump);
  EXPECT_EQ(TryOnCard(d, "0000"), PinState::SimPin);
  EXPECT_EQ(TryOnCard(d, "0000"), PinState::SimPuk);  // that was the last of the two
}

// The same with the tick counter wrapping 30 s into the run.
TEST(SimPinWrap, RefusedPinAndRepeatsSurviveTheTickWrap) {
  const std::uint32_t offset = static_cast<std::uint32_t>(0x100000000ULL - 30000 - 1000000);
  SimDeviceRig d(0, offset);
  d.Device([](sim::Settings& s) { s.pinRequired = true; });
  d.Pin().Record().SetPIN("9999");
  d.Start();
  d.Run(90000);
  EXPECT_LT(d.rig.Now(), 100000u);  // the tick did wrap
  EXPECT_EQ(SentAt(*d.device, "+CPIN=").size(), 1u);
  const sim::Ms entry = SentAt(*d.device, "+CPIN=").at(0);
  std::vector<sim::Ms> asks;
  for (sim::Ms t : SentAt(*d.device, "+CPIN?"))
    if (t > entry) asks.push_back(t);
  ASSERT_GE(asks.size(), 8u);
  for (std::size_t i = 1; i < asks.size(); ++i) {
    EXPECT_GE(asks[i] - asks[i - 1], 10000);
    EXPECT_LE(asks[i] - asks[i - 1], 10500);
  }
}

TEST_F(SimPin, ChangedPinIsTriedButTheRefusedOneIsNot) {
  d.Pin().Record().SetPIN("9999");
  d.Start();
  d.Run(15000);
  d.Pin().Record().SetPIN("9999");
  d.Run(15000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CPIN="), 1);
  d.Pin().Record().SetPIN("1234");
  ASSERT_TRUE(d.RunUntil([&] { return d.Pin().State() == vzmpCPIN_Ready; }));
}

// Only digits go out, 4 to 8 of them for a PIN, exactly 8 for a PUK.
struct CodeCase {
  const char* name;
  PinState card;
  std::string pin, puk;
  bool sent;
};
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class SimPinCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(SimPinCodes, OnlyWellFormedCodesAreSent) {
  const CodeCase& c = GetParam();
  SimDeviceRig d;
  d.Device([](sim::Settings& s) {
    s.pin = "12345678";
    s.puk = "87654321";
  });
  d.device->SetPinState(c.card);
  d.Pin().Record().SetPIN(c.pin);
  d.Pin().Record().SetPUK(c.puk);
  d.Start();
  d.Run(25000);
  const auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CPIN=") > 0, c.sent);
  if (!c.sent) {
    EXPECT_GE(SimDeviceRig::Count(sent, "+CPIN?"), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimPinCodes,
    ::testing::Values(CodeCase{"EightDigitPin", PinState::SimPin, "12345678", "", true},
                      CodeCase{"FourDigitPin", PinState::SimPin, "1234", "", true},
                      CodeCase{"ThreeDigits", PinState::SimPin, "123", "", false},
                      CodeCase{"NineDigits", PinState::SimPin, "123456789", "", false},
                      CodeCase{"Letter", PinState::SimPin, "12a4", "", false},
                      CodeCase{"Quote", PinState::SimPin, "12\"4", "", false},
                      CodeCase{"Separator", PinState::SimPin, "12;4", "", false},
                      CodeCase{"Blank", PinState::SimPin, " 1234", "", false},
                      CodeCase{"PukWithNewPin", PinState::SimPuk, "4321", "87654321", true},
                      CodeCase{"ShortPuk", PinState::SimPuk, "4321", "8765432", false},
                      CodeCase{"PukWithBadNewPin", PinState::SimPuk, "43x1", "87654321", false},
                      CodeCase{"PukWithoutNewPin", PinState::SimPuk, "", "87654321", false}),
    [](const ::testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

TEST_F(SimPin, PinComesFromTheDatabaseLineOfTheCard) {
  const std::string iccid = d.device->settings().profile.ccid;
  TStringList db;
  db.Add("8942001000000000999=5555");
  db.Add(iccid + "=1234,,,");
  d.Pin().Record().SetDatabase(db);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Pin().State() == vzmpCPIN_Ready; }));
  EXPECT_EQ(SentAt(*d.device, "+CPIN=\"1234\"").size(), 1u);
  EXPECT_TRUE(SentAt(*d.device, "+CPIN=\"5555\"").empty());
}

TEST_F(SimPin, LineOfAnotherCardIsIgnored) {
  TStringList db;
  db.Add("8942001000000000999=1234");
  d.Pin().Record().SetDatabase(db);
  d.Start();
  d.Run(30000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CPIN="), 0);
  EXPECT_EQ(d.Pin().State(), vzmpCPIN_SIMPIN);
}

TEST(SimPinPhoneLock, PhoneLockPinComesFromTheImeiLine) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.pin = "2468"; });
  d.device->SetPinState(PinState::PhSimPin);
  TStringList db;
  db.Add(d.device->settings().profile.imei + "=2468");
  d.Pin().Record().SetDatabase(db);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Pin().State() == vzmpCPIN_Ready; }));
}

// A phone-lock PIN may share its line with other commands; refused there, the line
// ends early, and the code must still count as refused.
TEST(SimPinPhoneLock, RefusedInsideAJoinedLineIsNotTriedAgain) {
  SimDeviceRig d(50);
  d.Device([](sim::Settings& s) { s.pin = "2468"; });
  d.device->SetPinState(PinState::PhSimPin);
  d.Pin().Record().SetPHPIN("1111");
  d.Start();
  d.Run(60000);
  EXPECT_EQ(SentAt(*d.device, "+CPIN=").size(), 1u);
  EXPECT_EQ(d.Pin().State(), vzmpCPIN_PHSIMPIN);
}

// PUK wanted, a PUK in the database but no new PIN set: nothing is entered; with a
// new PIN the PUK goes out with it.
TEST_F(SimPin, PukNeedsANewPinFromTheSettings) {
  d.device->SetPinState(PinState::SimPuk);
  TStringList db;
  db.Add(d.device->settings().profile.ccid + "=,,12345678,");
  d.Pin().Record().SetDatabase(db);
  d.Start();
  d.Run(30000);
  auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CPIN="), 0);
  EXPECT_GE(SimDeviceRig::Count(sent, "+CPIN?"), 2);
  d.Pin().Record().SetPIN("4321");
  ASSERT_TRUE(d.RunUntil([&] { return d.Pin().State() == vzmpCPIN_Ready; }));
  EXPECT_EQ(SentAt(*d.device, "+CPIN=\"12345678\",\"4321\"").size(), 1u);
  EXPECT_EQ(d.device->settings().pin, "4321");
}

TEST(SimPinCard, MissingCardIsAskedAgainEveryFiveSeconds) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.simInserted = false; });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Pin().State() == vzmpCPIN_NoCard; }));
  d.Sent();
  d.Run(20000);
  const int asks = SimDeviceRig::Count(d.Sent(), "+CPIN?");
  EXPECT_GE(asks, 3);
  EXPECT_LE(asks, 4);
  // Without a card neither the IMSI nor the ICCID is asked.
  EXPECT_TRUE(SentAt(*d.device, "+CIMI").empty());
  EXPECT_TRUE(SentAt(*d.device, "+CCID").empty());
}

TEST(SimPinDatabase, FormatCommentsStayOnTop) {
  VZelModemPerifRecord_CPIN r;
  EXPECT_EQ(r.Database().Count(), 2);
  TStringList lines;
  lines.Add("894=1234");
  r.SetDatabase(lines);
  ASSERT_EQ(r.Database().Count(), 3);
  EXPECT_EQ(r.Database()[0], kCPINDatabaseComment1);
  EXPECT_EQ(r.Database()[1], kCPINDatabaseComment2);
  EXPECT_EQ(r.Database()[2], "894=1234");
  lines.Clear();
  lines.Add("; mine");
  lines.Add("894=1234");
  r.SetDatabase(lines);
  EXPECT_EQ(r.Database()[0], "; mine");
  EXPECT_EQ(r.Database()[1], kCPINDatabaseComment2);
}

TEST(SimPinMask, CodesAreMaskedInTheTraffic) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"AT+CPIN=\"1234\"\r", "AT+CPIN=\"****\"\r"},
      {"AT+CPIN=\"12345678\",\"4321\"\r\r\n", "AT+CPIN=\"********\",\"****\"\r\r\n"},
      {"at+cpin2=1234\r", "at+cpin2=****\r"},
      {"AT+CPIN=\"1111\";+CSQ\r", "AT+CPIN=\"****\";+CSQ\r"},
      {"AT+CPIN?\r", "AT+CPIN?\r"},
      {"AT+CPIN=?\r", "AT+CPIN=?\r"},
      {"+CPIN: SIM PIN\r\n", "+CPIN: SIM PIN\r\n"},
      {"AT+CSQ\r", "AT+CSQ\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecretCodes(c.in), c.out) << c.in;
}

}  // namespace

namespace {

// The card's state in the forms devices give it: the prefix in small letters, the bare
// state, or OK alone. The state is read whenever it is there; without it "+CPIN?" is
// asked again at a bounded interval, not at every poll, and the other peripherals
// get the line meanwhile.
struct CpinFormCase {
  const char* name;
  sim::Scripted answer;
  VZelModemPerifCPINState want;
};
void PrintTo(const CpinFormCase& c, std::ostream* os) { *os << c.name; }

class SimPinAnswerForm : public ::testing::TestWithParam<CpinFormCase> {};

TEST_P(SimPinAnswerForm, IsReadOrAskedAgainAtABoundedInterval) {
  const CpinFormCase& c = GetParam();
  SimDeviceRig d;
  d.device->Script("+CPIN?", c.answer);
  d.Start();
  d.Run(30000);
  EXPECT_EQ(int(d.Pin().State()), int(c.want));
  const auto sent = d.Sent();
  EXPECT_LE(SimDeviceRig::Count(sent, "+CPIN?"), 4);
  EXPECT_GE(SimDeviceRig::Count(sent, "+CMGF=0"), 1) << "the SMS set-up ran";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SimPinAnswerForm,
    ::testing::Values(CpinFormCase{"OtherCase", sim::Scripted::Answer({"+cpin: READY"}), vzmpCPIN_Ready},
                      CpinFormCase{"Bare", sim::Scripted::Answer({"READY"}), vzmpCPIN_Ready},
                      CpinFormCase{"OkAlone", sim::Scripted::Answer({}), vzmpCPIN_Unknown}),
    [](const ::testing::TestParamInfo<CpinFormCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The PIN entry answered in the forms devices give, with the right PIN set. Every
// entry waits for a fresh state from "+CPIN?" before the next. A code the device took
// while the card goes on asking for it is not sent again on the connection; one that
// got no verdict is tried once more, then held back (the card's attempts are not to
// be spent on guesses); the trace says so.
struct EntryFormCase {
  const char* name;
  sim::Scripted answer;
  int times;  // how often the device answers so
  std::size_t entries;
  VZelModemPerifCPINState state;
  const char* traced;  // in the trace ("" nothing asked for)
};
void PrintTo(const EntryFormCase& c, std::ostream* os) { *os << c.name; }

class SimPinEntryForm : public ::testing::TestWithParam<EntryFormCase> {};

TEST_P(SimPinEntryForm, OneEntryPerStateAndNoGuessing) {
  const EntryFormCase& c = GetParam();
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.pinRequired = true; });
  std::string traces;
  d.modem->OnError = [&](VZelDECTModem*, int level, const std::string& t) {
    if (level <= 1) traces += t + "\n";
  };
  d.Pin().Record().SetPIN("1234");
  d.device->Script("+CPIN=\"1234\"", c.answer, c.times);
  d.Start();
  d.Run(400000);
  const std::vector<sim::Ms> entries = SentAt(*d.device, "+CPIN=");
  const std::vector<sim::Ms> asks = SentAt(*d.device, "+CPIN?");
  EXPECT_EQ(entries.size(), c.entries);
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_TRUE(std::any_of(asks.begin(), asks.end(), [&](sim::Ms t) { return t > entries[i - 1] && t < entries[i]; }))
        << "entry " << i << " without a state asked before it";
  EXPECT_EQ(int(d.Pin().State()), int(c.state));
  // The state is still asked now and then, never at every poll.
  EXPECT_LE(asks.size(), 45u);
  if (*c.traced != 0) {
    EXPECT_NE(traces.find(c.traced), std::string::npos) << traces;
  }
  d.rig.loop->StopTimer(d.pump);
  EXPECT_NE(d.device->pinState(), PinState::SimPuk);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SimPinEntryForm,
    ::testing::Values(
        EntryFormCase{"TakenButCardStillAsks", sim::Scripted::Answer({}), -1, 1, vzmpCPIN_SIMPIN,
                      "SIM: the card still asks for its PIN"},
        EntryFormCase{"NoAnswerOnce", sim::Scripted::Silence(), 1, 2, vzmpCPIN_Ready, ""},
        EntryFormCase{"NoAnswerEver", sim::Scripted::Silence(), -1, 2, vzmpCPIN_SIMPIN,
                      "SIM: the card still asks for its PIN"},
        EntryFormCase{"SimBusyOnce", sim::Scripted::FinalText("+CME ERROR: SIM busy"), 1, 2, vzmpCPIN_Ready, ""},
        EntryFormCase{"Late", sim::Scripted::DelayBy(30000), 1, 1, vzmpCPIN_Ready, ""},
        EntryFormCase{"TextThenError", sim::Scripted::Answer({"+CPIN: "}, "ERROR"), -1, 1, vzmpCPIN_SIMPIN,
                      ""}),
    [](const ::testing::TestParamInfo<EntryFormCase>& i) { return std::string(i.param.name); });

// A device taken for one without GSM features (it refuses "+CMEE=?") has its SIM
// counted ready without a word from the card. When the card then turns out to want
// its PIN (here one the device takes without the card acting on it), that is no
// restart of the device: the modem is not started over and over, the PIN not sent
// again each time.
TEST(SimPinFixed, CardAskingAfterAnAssumedReadyIsNoRestart) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.pinRequired = true; });
  std::string traces;
  d.modem->OnError = [&](VZelDECTModem*, int level, const std::string& t) {
    if (level <= 1) traces += t + "\n";
  };
  d.Operation().Record().Options = {vzmpOpOp_detectFixed};
  d.device->Script("+CMEE=?", sim::Scripted::Error());
  d.device->Script("+CPIN=\"1234\"", sim::Scripted::Answer({}));
  d.Pin().Record().SetPIN("1234");
  d.Start();
  d.Run(120000);
  EXPECT_EQ(SentAt(*d.device, "+CPIN=").size(), 1u);
  EXPECT_EQ(traces.find("Device restarted"), std::string::npos) << traces;
  EXPECT_NE(traces.find("SIM: the card still asks for its PIN"), std::string::npos) << traces;
}

// "+CPIN?" answered with its prefix and no state, then ERROR: an error answer, like
// any other, says the card is missing, and the state is asked at that pace.
TEST(SimPinCard, EmptyStateThenErrorIsNoCard) {
  SimDeviceRig d;
  d.device->Script("+CPIN?", sim::Scripted::Answer({"+CPIN: "}, "ERROR"));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Pin().State() == vzmpCPIN_NoCard; }, 10000));
  d.Sent();
  d.Run(20000);
  const int asks = SimDeviceRig::Count(d.Sent(), "+CPIN?");
  EXPECT_GE(asks, 3);
  EXPECT_LE(asks, 4);
}

}  // namespace
