// The GSM modem in virtual time against a simulated device that restarts on its own
// (its settings gone, the SIM asking for the PIN again) and a card that refused a
// code in an earlier run: the restart is noticed from what the device shows and the
// whole set-up is made again; a refused code stays unsent across runs.
#include <gtest/gtest.h>

#include <map>

#include "modem/network.h"
#include "modem/sms_perif.h"
#include "sim_device_rig.h"

namespace {

struct RestartRig : SimDeviceRig {
  explicit RestartRig(bool pin) {
    Device([pin](sim::Settings& s) {
      s.pinRequired = pin;
      s.pin = "1234";
    });
    Pin().Record().SetPIN("1234");
    WantMessages(500);
    modem->OnDeviceRestarted = [this](VZelDECTModem*, const std::string& why) { restarts.push_back(why); };
    Start();
  }
  int DeviceCommands(const std::string& prefix) {
    int n = 0;
    for (const auto& e : device->transcript())
      if (!e.fromModem && e.bytes.find("AT" + prefix) != std::string::npos) ++n;
    return n;
  }
  // Set up as far as the indications that bring status reports.
  void SetUp() {
    ASSERT_TRUE(RunUntil([&] { return DeviceCommands("+CNMI=2") == 1 && Sms().SMSState() == 0; }));
  }
  VZelSMSRecord* Queue(const std::string& number) {
    VZelSMSList* list = Sms().SMSList();
    VZelSMSRecord* r = list->AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumber(number);
    r->SetText("after the restart");
    r->AddOperation("", SMSOP_SEND);
    return r;
  }
  std::vector<std::string> restarts;
};

// A start-up line shows the restart at once; the set-up is made again, indications
// included, and the line is nobody's answer.
class StartupLine : public ::testing::TestWithParam<const char*> {};

TEST_P(StartupLine, StartsTheSetUpOver) {
  RestartRig d(false);
  d.SetUp();
  d.device->Reset();
  d.device->InjectLine(GetParam());
  ASSERT_TRUE(d.RunUntil([&] { return d.DeviceCommands("+CNMI=2") == 2; })) << d.device->TranscriptText();
  ASSERT_EQ(d.restarts.size(), 1u);
  EXPECT_NE(d.restarts[0].find(GetParam()), std::string::npos);
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().Model().empty(); }));
  EXPECT_EQ(d.Identity().Record().Model(), "GSM SIM 1");
  EXPECT_EQ(d.device->currentStore(0), "SM");  // nothing wanted: the device's own
}

INSTANTIATE_TEST_SUITE_P(Lines, StartupLine, ::testing::Values("RDY", "^SYSSTART"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] == '^' ? "SYSSTART" : i.param);
                         });

// Without a PIN and without a start-up line, the indications read back show it: the
// set-up is made again within the read-back period, and only once for a device that
// never shows what it keeps.
TEST(DeviceRestart, IndicationsReadBackDifferentStartTheSetUpOver) {
  RestartRig d(false);
  d.SetUp();
  d.Run(VZelModemPerif_SMSs::kReadBackMs + 5000);
  ASSERT_GE(d.DeviceCommands("+CNMI?"), 1);
  EXPECT_TRUE(d.restarts.empty()) << "a read-back that agrees is no restart";
  d.device->Reset();
  ASSERT_TRUE(d.RunUntil([&] { return d.DeviceCommands("+CNMI=2") == 2; }, 2 * VZelModemPerif_SMSs::kReadBackMs));
  EXPECT_EQ(d.restarts, (std::vector<std::string>{"the new-message indications read back different"}));

  d.Run(VZelModemPerif_SMSs::kReadBackMs + 5000);  // a read-back that agrees
  d.device->Script("+CNMI?", sim::Scripted::Answer({"+CNMI: 0,0,0,0,0"}));
  d.Run(5 * VZelModemPerif_SMSs::kReadBackMs);
  EXPECT_EQ(d.restarts.size(), 2u) << "armed again by the read-back that agreed";
  d.Run(5 * VZelModemPerif_SMSs::kReadBackMs);
  EXPECT_EQ(d.restarts.size(), 2u);
}

// A device that restarts silently refuses the next command for want of its PIN:
// the card is asked again, the restart seen, the PIN entered once more and the
// message sent.
TEST(DeviceRestart, TheSimAskingForItsPinAgainStartsTheSetUpOver) {
  RestartRig d(true);
  d.SetUp();
  ASSERT_EQ(d.DeviceCommands("+CPIN=\"1234\""), 1);
  d.device->Reset();
  VZelSMSRecord* r = d.Queue("+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return d.device->sent().size() == 1; }, 120000));
  ASSERT_EQ(d.restarts.size(), 1u);
  EXPECT_EQ(d.restarts[0], "the SIM asks for its PIN again");
  EXPECT_EQ(d.DeviceCommands("+CPIN=\"1234\""), 2);
  EXPECT_EQ(d.DeviceCommands("+CNMI=2"), 2) << d.device->TranscriptText();
  std::string key;
  std::uint8_t status = 0;
  ASSERT_TRUE(d.RunUntil([&] { return r->GetOperation(0, key, status) && status == SMSOP_SUCCESS; }));
}

// Refused commands while the card is ready make it ask "+CPIN?" again, no more
// often than every kRecheckMs; an answer that the card is still ready is no restart.
TEST(DeviceRestart, RefusalsAskTheCardAgainAtItsOwnPace) {
  RestartRig d(false);
  d.SetUp();
  d.device->Script("+CMGS", sim::Scripted::Error());
  d.Queue("+420600111222");
  d.Run(45000);
  std::vector<sim::Ms> refusals, asks;
  for (const auto& e : d.device->transcript()) {
    if (e.fromModem || e.bytes.find("AT+CMGS") != std::string::npos) {
      if (!e.fromModem) refusals.push_back(e.at);
      continue;
    }
    if (!refusals.empty() && e.bytes.find("AT+CPIN?") != std::string::npos) asks.push_back(e.at);
  }
  ASSERT_GE(refusals.size(), 6u);
  ASSERT_GE(asks.size(), 2u);
  EXPECT_LT(asks.size(), refusals.size());
  for (std::size_t i = 1; i < asks.size(); ++i) EXPECT_GE(asks[i] - asks[i - 1], 10000);
  EXPECT_TRUE(d.restarts.empty());
}

// ---------------------------------------------------------------- refused codes

struct Memory : VZelModemPerifCPIN_RefusedCodes {
  bool WasRefused(const std::string& card, const std::string& kind, const std::string& code) override {
    const auto it = refused.find(card + "/" + kind);
    return it != refused.end() && it->second == code;
  }
  void Refused(const std::string& card, const std::string& kind, const std::string& code) override {
    refused[card + "/" + kind] = code;
  }
  void Accepted(const std::string& card, const std::string& kind) override {
    refused.erase(card + "/" + kind);
    accepted.push_back(card + "/" + kind);
  }
  std::map<std::string, std::string> refused;
  std::vector<std::string> accepted;
};

// One run of the program against the same card, which keeps its attempts between
// runs (the device is powered up anew each time); events as "PIN refused" or "PIN
// before".
struct Card {
  os::VirtualEventLoop* clock = nullptr;
  std::unique_ptr<sim::Engine> device =
      std::make_unique<sim::Engine>([this] { return static_cast<sim::Ms>(clock->Now()); });
};

struct ProgramRun {
  ProgramRun(Card& card, Memory& memory, const std::string& pin, bool withCcid) : card_(card) {
    card_.clock = d.rig.loop.get();
    card_.device->DropOutput();
    std::swap(d.device, card_.device);
    d.Device([withCcid](sim::Settings& s) {
      s.pinRequired = true;
      s.pin = "1234";
      if (!withCcid) s.profile.extra.clear();
    });
    d.Pin().Record().SetPIN(pin);
    d.Pin().RefusedCodes = &memory;
    d.Pin().OnCodeRefused = [this](VZelModemPerif_CPIN*, const std::string& kind, bool before) {
      events.push_back(kind + (before ? " before" : " refused"));
    };
    d.Start();
    d.Run(40000);
  }
  ~ProgramRun() { std::swap(d.device, card_.device); }
  int Entries() {
    int n = 0;
    for (const auto& e : d.device->transcript()) n += !e.fromModem && e.bytes.find("+CPIN=\"") != std::string::npos;
    return n;
  }
  Card& card_;
  SimDeviceRig d;
  std::vector<std::string> events;
};

class RefusedAcrossRuns : public ::testing::TestWithParam<bool> {};

TEST_P(RefusedAcrossRuns, TheCodeIsSentOnceAndTheCardKeepsItsAttempts) {
  const bool withCcid = GetParam();
  const std::string key = withCcid ? "ICCID 8942001000000000001" : "IMEI 350000000000001";
  Memory memory;
  Card card;
  {
    ProgramRun first(card, memory, "9999", withCcid);
    EXPECT_EQ(first.events, (std::vector<std::string>{"PIN refused"}));
    EXPECT_EQ(memory.refused, (std::map<std::string, std::string>{{key + "/PIN", "9999"}}));
  }
  for (int i = 0; i < 2; ++i) {
    ProgramRun again(card, memory, "9999", withCcid);
    EXPECT_EQ(again.events, (std::vector<std::string>{"PIN before"}));
    EXPECT_EQ(again.d.device->pinState(), sim::PinState::SimPin);
  }
  ProgramRun changed(card, memory, "1234", withCcid);
  EXPECT_TRUE(changed.events.empty());
  EXPECT_EQ(changed.d.Pin().State(), vzmpCPIN_Ready);
  EXPECT_EQ(memory.accepted, (std::vector<std::string>{key + "/PIN"}));
  EXPECT_TRUE(memory.refused.empty());
  EXPECT_EQ(changed.Entries(), 2) << "the wrong code once, the right one once, in all four runs";
}

INSTANTIATE_TEST_SUITE_P(Card, RefusedAcrossRuns, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Iccid" : "ImeiOnly"; });

TEST(RefusedCodes, AnotherCardIsTriedWithTheSameCode) {
  Memory memory;
  memory.refused["ICCID 8942001000000000999/PIN"] = "1234";
  Card card;
  ProgramRun run(card, memory, "1234", true);
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(run.d.Pin().State(), vzmpCPIN_Ready);
}

}  // namespace
