// The identity peripheral in virtual time against the simulated device: command
// fallbacks, answer prefixes and forms, answers without a value, unsolicited lines in
// the middle of a query, the vendor switch and the re-read requests.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "sim_device_rig.h"

namespace {

using sim::Scripted;

TEST(Identity, ReadsEverythingFromAGenericDevice) {
  SimDeviceRig d;
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().CCID().empty(); }));
  const auto& r = d.Identity().Record();
  const sim::Profile& p = d.device->settings().profile;
  EXPECT_EQ(r.Manufacturer(), p.manufacturer);
  EXPECT_EQ(r.Model(), p.model);
  EXPECT_EQ(r.Revision(), p.revision);
  EXPECT_EQ(r.IMEI(), p.imei);
  EXPECT_EQ(r.IMSI(), p.imsi);
  EXPECT_EQ(r.CCID(), p.ccid);
  EXPECT_TRUE(d.Identity().IsReadyToGo());
}

// A device that rejects "+GMM" and answers "+CGMM" with a prefixed line: the model
// without its prefix, and "+GMM" never again.
TEST(Identity, RejectedModelCommandFallsBackForGood) {
  SimDeviceRig d;
  d.device->Script("+GMM", Scripted::Error());
  d.device->Script("+CGMM", Scripted::Answer({"+CGMM: X"}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().Model().empty(); }));
  EXPECT_EQ(d.Identity().Record().Model(), "X");
  d.Run(5000);
  const auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+GMM"), 1);
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CGMM"), 1);
  EXPECT_EQ(d.Identity().Support(4), 1);
}

// Both model commands rejected: ready with an empty model, nothing asked again.
TEST(Identity, NoModelCommandCountsAsReady) {
  SimDeviceRig d;
  d.device->Script("+GMM", Scripted::Error());
  d.device->Script("+CGMM", Scripted::Error());
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Identity().IsReadyToGo(); }));
  EXPECT_TRUE(d.Identity().Record().Model().empty());
  d.Sent();
  d.Run(20000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+CGMM"), 0);
}

struct CcidCase {
  const char* name;
  std::vector<std::string> extra;  // the vendor forms the device knows
  std::string script;              // a scripted answer line for the first form, if any
  std::string want;
  std::vector<std::string> asked;  // ICCID commands in the order sent
};
void PrintTo(const CcidCase& c, std::ostream* os) { *os << c.name; }

class IdentityCcid : public ::testing::TestWithParam<CcidCase> {};

TEST_P(IdentityCcid, FallsBackThroughTheVendorForms) {
  const CcidCase& c = GetParam();
  SimDeviceRig d;
  d.Device([&](sim::Settings& s) {
    s.profile.extra = {c.extra.begin(), c.extra.end()};
    s.profile.ccid = "8942001000000000777";
  });
  if (!c.script.empty()) d.device->Script(c.extra.front(), Scripted::Answer({c.script}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().CCID().empty(); }));
  EXPECT_EQ(d.Identity().Record().CCID(), c.want);
  std::vector<std::string> asked;
  for (const auto& l : d.Sent())
    if (l == "+CCID" || l == "+CXXCID" || l == "^SCID") asked.push_back(l);
  EXPECT_EQ(asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, IdentityCcid,
    ::testing::Values(
        CcidCase{"Standard", {"+CCID"}, "", "8942001000000000777", {"+CCID"}},
        CcidCase{"QuotedWithMoreItems", {"+CCID"}, "+CCID: \"8944110000000000123\",1", "8944110000000000123", {"+CCID"}},
        CcidCase{"Wavecom", {"+CXXCID"}, "", "8942001000000000777", {"+CCID", "+CXXCID"}},
        CcidCase{"Siemens", {"^SCID"}, "", "8942001000000000777", {"+CCID", "+CXXCID", "^SCID"}},
        CcidCase{"WavecomLowerCase", {"+CXXCID"}, "+cxxcid: 8944110000000000123", "8944110000000000123",
                 {"+CCID", "+CXXCID"}},
        CcidCase{"SiemensLowerCase", {"^SCID"}, "^scid: 8944110000000000123", "8944110000000000123",
                 {"+CCID", "+CXXCID", "^SCID"}}),
    [](const ::testing::TestParamInfo<CcidCase>& i) { return std::string(i.param.name); });

// The SMS peripheral's start-up has reached the device: with one command a line, a
// peripheral that asks at every poll would keep it off the line for good.
bool SmsStartedUp(SimDeviceRig& d) {
  int format = 0, stores = 0;
  for (const auto& e : d.device->transcript()) {
    if (e.fromModem) continue;
    format += e.bytes.find("AT+CMGF=0") != std::string::npos;
    stores += e.bytes.find("AT+CPMS?") != std::string::npos;
  }
  return format > 0 && stores > 0;
}

// A message to send, as the application queues it.
void QueueMessage(SimDeviceRig& d) {
  VZelSMSRecord* r = d.Sms().SMSList()->AddRecord("PC", 0);
  r->SetState(SMSBEINGSTORED);
  r->SetMessageType(SMT_SUBMIT);
  r->SetNumber("+420600111222");
  r->SetText("whatever the identity said");
  r->AddOperation("", SMSOP_SEND);
}

// The command line sent most often, and how often.
std::pair<std::string, int> MostSent(const std::vector<std::string>& sent) {
  std::map<std::string, int> n;
  std::pair<std::string, int> most;
  for (const auto& l : sent)
    if (++n[l] > most.second) most = {l, n[l]};
  return most;
}

// Answers that give no value, or give it in a form of their maker's: the value is
// stored when there is one, the command is asked once in the connection (its fallback
// form next, when it has one), and the other peripherals get the line: a queued
// message goes out.
struct AnswerFormCase {
  const char* name;
  std::function<void(SimDeviceRig&)> device;
  std::vector<std::string> asked;  // commands sent exactly once
  std::function<std::string(const VZelModemPerifRecord_Identity&)> value;
  std::string want;
};
void PrintTo(const AnswerFormCase& c, std::ostream* os) { *os << c.name; }

class IdentityAnswerForm : public ::testing::TestWithParam<AnswerFormCase> {};

TEST_P(IdentityAnswerForm, IsAskedOnceAndTheLineGoesOn) {
  const AnswerFormCase& c = GetParam();
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.profile.ccid = "8942001000000000777"; });
  c.device(d);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return SmsStartedUp(d); }, 30000)) << d.device->TranscriptText();
  QueueMessage(d);
  ASSERT_TRUE(d.RunUntil([&] { return d.device->sent().size() == 1; }, 30000)) << d.device->TranscriptText();
  d.Run(30000);
  const auto sent = d.Sent();
  for (const auto& command : c.asked) {
    int n = 0;
    for (const auto& l : sent) n += l == command;
    EXPECT_EQ(n, 1) << command;
  }
  // Only the periodic queries come back, at their own pace.
  const auto most = MostSent(sent);
  EXPECT_LE(most.second, 5) << most.first;
  EXPECT_EQ(c.value(d.Identity().Record()), c.want);
  EXPECT_TRUE(d.Identity().IsReadyToGo());
  EXPECT_FALSE(d.Identity().IsWaiting());
}

std::string CCID(const VZelModemPerifRecord_Identity& r) { return r.CCID(); }
std::string IMSI(const VZelModemPerifRecord_Identity& r) { return r.IMSI(); }

INSTANTIATE_TEST_SUITE_P(
    Forms, IdentityAnswerForm,
    ::testing::Values(
        AnswerFormCase{"BareIccid",
                       [](SimDeviceRig& d) { d.device->settings().profile.ccidAnswer = sim::Profile::CcidAnswer::Bare; },
                       {"+CCID"}, CCID, "8942001000000000777"},
        AnswerFormCase{"IccidPrefix",
                       [](SimDeviceRig& d) { d.device->settings().profile.ccidAnswer = sim::Profile::CcidAnswer::Iccid; },
                       {"+CCID"}, CCID, "8942001000000000777"},
        AnswerFormCase{"QuotedBareIccid",
                       [](SimDeviceRig& d) { d.device->Script("+CCID", Scripted::Answer({"\"89420010000000007F\""})); },
                       {"+CCID"}, CCID, "89420010000000007F"},
        AnswerFormCase{"ImsiPrefix", [](SimDeviceRig& d) { d.device->settings().profile.cimiPrefixed = true; },
                       {"+CIMI"}, IMSI, "230010000000001"},
        AnswerFormCase{"IccidWithoutValue", [](SimDeviceRig& d) { d.device->Script("+CCID", Scripted::Answer({"+CCID: "})); },
                       {"+CCID"}, CCID, ""},
        // A line and then an error is no value, whatever the line says.
        AnswerFormCase{"ImsiTextThenError",
                       [](SimDeviceRig& d) { d.device->Script("+CIMI", Scripted::Answer({"SIM FAILURE"}, "ERROR")); },
                       {"+CIMI"}, IMSI, ""},
        AnswerFormCase{"ManufacturerTextThenErrorBothForms",
                       [](SimDeviceRig& d) {
                         d.device->Script("+GMI", Scripted::Answer({"SIM FAILURE"}, "ERROR"));
                         d.device->Script("+CGMI", Scripted::Answer({"+CGMI: BUSY"}, "ERROR"));
                       },
                       {"+GMI", "+CGMI"},
                       [](const VZelModemPerifRecord_Identity& r) { return r.Manufacturer(); }, ""},
        AnswerFormCase{"IccidBareOk", [](SimDeviceRig& d) { d.device->Script("+CCID", Scripted::Answer({})); },
                       {"+CCID"}, CCID, ""},
        AnswerFormCase{"ImsiBareOk", [](SimDeviceRig& d) { d.device->Script("+CIMI", Scripted::Answer({})); },
                       {"+CIMI"}, IMSI, ""},
        AnswerFormCase{"RevisionBareOkThenFallback",
                       [](SimDeviceRig& d) { d.device->Script("+GMR", Scripted::Answer({})); },
                       {"+GMR", "+CGMR"},
                       [](const VZelModemPerifRecord_Identity& r) { return r.Revision(); }, "1.0"},
        AnswerFormCase{"RevisionBareOkBothForms",
                       [](SimDeviceRig& d) {
                         d.device->Script("+GMR", Scripted::Answer({}));
                         d.device->Script("+CGMR", Scripted::Answer({}));
                       },
                       {"+GMR", "+CGMR"},
                       [](const VZelModemPerifRecord_Identity& r) { return r.Revision(); }, ""},
        AnswerFormCase{"ModelBareOkBothForms",
                       [](SimDeviceRig& d) {
                         d.device->Script("+GMM", Scripted::Answer({}));
                         d.device->Script("+CGMM", Scripted::Answer({}));
                       },
                       {"+GMM", "+CGMM"}, [](const VZelModemPerifRecord_Identity& r) { return r.Model(); }, ""},
        AnswerFormCase{"ImeiBareOkBothForms",
                       [](SimDeviceRig& d) {
                         d.device->Script("+GSN", Scripted::Answer({}));
                         d.device->Script("+CGSN", Scripted::Answer({}));
                       },
                       {"+GSN", "+CGSN"}, [](const VZelModemPerifRecord_Identity& r) { return r.IMEI(); }, ""},
        // A text line and then an error: the command ends without a value.
        AnswerFormCase{"IccidFailureThenError",
                       [](SimDeviceRig& d) { d.device->Script("+CCID", Scripted::Answer({"SIM FAILURE"}, "ERROR")); },
                       {"+CCID", "+CXXCID", "^SCID"}, CCID, ""},
        AnswerFormCase{"IccidWithoutValueThenError",
                       [](SimDeviceRig& d) { d.device->Script("+CCID", Scripted::Answer({"+CCID: "}, "ERROR")); },
                       {"+CCID"}, CCID, ""},
        AnswerFormCase{"IccidLowerCaseWithoutValueThenCmeError",
                       [](SimDeviceRig& d) {
                         d.device->Script("+CCID", Scripted::Answer({"+ccid: "}, "+CME ERROR: 13"));
                       },
                       {"+CCID"}, CCID, ""},
        AnswerFormCase{"IccidFailureThenCmeError",
                       [](SimDeviceRig& d) {
                         d.device->Script("+CCID", Scripted::Answer({"SIM FAILURE"}, "+CME ERROR: 13"));
                       },
                       {"+CCID"}, CCID, ""},
        AnswerFormCase{"ImsiWithoutValueThenError",
                       [](SimDeviceRig& d) { d.device->Script("+CIMI", Scripted::Answer({"+CIMI:"}, "ERROR")); },
                       {"+CIMI"}, IMSI, ""},
        AnswerFormCase{"ImsiLowerCaseWithoutValueThenCmeError",
                       [](SimDeviceRig& d) {
                         d.device->Script("+CIMI", Scripted::Answer({"+cimi: "}, "+CME ERROR: 10"));
                       },
                       {"+CIMI"}, IMSI, ""},
        AnswerFormCase{"ModelWithoutValueThenErrorFallsBack",
                       [](SimDeviceRig& d) { d.device->Script("+GMM", Scripted::Answer({"+CGMM:"}, "ERROR")); },
                       {"+GMM", "+CGMM"}, [](const VZelModemPerifRecord_Identity& r) { return r.Model(); },
                       "GSM SIM 1"},
        AnswerFormCase{"ManufacturerBothFormsWithoutValueThenError",
                       [](SimDeviceRig& d) {
                         d.device->Script("+GMI", Scripted::Answer({"+cgmi: "}, "+CME ERROR: 4"));
                         d.device->Script("+CGMI", Scripted::Answer({"+CGMI:"}, "ERROR"));
                       },
                       {"+GMI", "+CGMI"}, [](const VZelModemPerifRecord_Identity& r) { return r.Manufacturer(); },
                       ""},
        AnswerFormCase{"RevisionWithoutValueThenErrorFallsBack",
                       [](SimDeviceRig& d) { d.device->Script("+GMR", Scripted::Answer({"+GMR: "}, "ERROR")); },
                       {"+GMR", "+CGMR"}, [](const VZelModemPerifRecord_Identity& r) { return r.Revision(); }, "1.0"},
        AnswerFormCase{"ImeiBothFormsWithoutValueThenError",
                       [](SimDeviceRig& d) {
                         d.device->Script("+GSN", Scripted::Answer({"+GSN:"}, "ERROR"));
                         d.device->Script("+CGSN", Scripted::Answer({"+cgsn: "}, "+CME ERROR: 3"));
                       },
                       {"+GSN", "+CGSN"}, [](const VZelModemPerifRecord_Identity& r) { return r.IMEI(); }, ""}),
    [](const ::testing::TestParamInfo<AnswerFormCase>& i) { return std::string(i.param.name); });

struct ReReadCase {
  const char* name;
  bool imsi;     // else the ICCID
  bool restart;  // asked just before the modem restarts, else before it starts
};
void PrintTo(const ReReadCase& c, std::ostream* os) { *os << c.name; }

class IdentityReRead : public ::testing::TestWithParam<ReReadCase> {};

// A re-read of a SIM value asked while the SIM state is not known waits for that
// state and leaves the line to the SIM PIN peripheral, which learns it: the value is
// read, the request ends and a queued message goes out.
TEST_P(IdentityReRead, WaitsForTheSimStateWithoutHoldingTheLine) {
  const ReReadCase& c = GetParam();
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.profile.ccid = "8942001000000000777"; });
  auto& r = d.Identity().Record();
  auto ask = [&] { c.imsi ? r.SetReReadIMSI(true) : r.SetReReadCCID(true); };
  auto flagged = [&] { return c.imsi ? r.ReReadIMSI() : r.ReReadCCID(); };
  if (!c.restart) ask();
  d.Start();
  if (c.restart) {
    ASSERT_TRUE(d.RunUntil([&] { return SmsStartedUp(d) && d.Sms().IsReadyToGo(); }, 30000));
    d.Sent();
    ask();
    d.modem->Restart();
    ASSERT_EQ(d.Pin().Record().State(), vzmpCPIN_Unknown);
  }
  QueueMessage(d);
  ASSERT_TRUE(d.RunUntil([&] { return d.device->sent().size() == 1; }, 30000)) << d.device->TranscriptText();
  EXPECT_FALSE(flagged());
  EXPECT_EQ(c.imsi ? r.IMSI() : r.CCID(), c.imsi ? "230010000000001" : "8942001000000000777");
  const auto sent = d.Sent();
  EXPECT_GE(SimDeviceRig::Count(sent, "+CPIN?"), 1);
  EXPECT_EQ(SimDeviceRig::Count(sent, c.imsi ? "+CIMI" : "+CCID"), 1);
  EXPECT_EQ(d.modem->BusyTags().find(c.imsi ? 'S' : 'I'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Requests, IdentityReRead,
                         ::testing::Values(ReReadCase{"ImsiBeforeStart", true, false},
                                           ReReadCase{"IccidBeforeStart", false, false},
                                           ReReadCase{"ImsiBeforeRestart", true, true},
                                           ReReadCase{"IccidBeforeRestart", false, true}),
                         [](const ::testing::TestParamInfo<ReReadCase>& i) { return std::string(i.param.name); });

// A new connection (here after a command the device left unanswered) asks a command
// that gave no value once more.
TEST(Identity, ANewConnectionAsksAnEmptyAnswerAgain) {
  SimDeviceRig d;
  d.device->Script("+GMR", Scripted::Answer({}));
  d.device->Script("+CGMR", Scripted::Answer({}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return SmsStartedUp(d); }, 30000));
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "+GMR"), 1);
  d.device->Script("+CSQ", Scripted::Silence(), 1);  // the periodic signal query times out
  d.Run(60000);
  const auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+GMR"), 1);
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CGMR"), 1);
}

// A re-read of a value that no command can give ends: the busy level goes back and
// the other peripherals get the line.
TEST(Identity, ReReadOfAnImeiNothingAnswersEnds) {
  SimDeviceRig d;
  d.device->Script("+GSN", Scripted::Error());
  d.device->Script("+CGSN", Scripted::Error());
  d.Identity().Record().RequestIMEI();
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return SmsStartedUp(d); }, 30000)) << d.device->TranscriptText();
  EXPECT_FALSE(d.Identity().Record().ReReadIMEI());
  EXPECT_FALSE(d.Identity().IsWaiting());
  EXPECT_EQ(d.modem->BusyTags().find('E'), std::string::npos);
  // Asked again later, it ends at the next poll without a command.
  d.Identity().Record().RequestIMEI();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().ReReadIMEI(); }, 5000));
  const auto sent = d.Sent();
  EXPECT_EQ(SimDeviceRig::Count(sent, "+GSN"), 1);
  EXPECT_EQ(SimDeviceRig::Count(sent, "+CGSN"), 1);
}

TEST(Identity, DisabledSendsNothingAndIsReady) {
  SimDeviceRig d;
  d.Identity().Record().Enabled = false;
  d.Start();
  d.Run(5000);
  const auto sent = d.Sent();
  for (const char* c : {"+GMI", "+CGMI", "+GMM", "+CGMM", "+GMR", "+CGMR", "+GSN", "+CGSN", "+CIMI", "+CCID"})
    EXPECT_EQ(SimDeviceRig::Count(sent, c), 0) << c;
  EXPECT_TRUE(d.Identity().IsReadyToGo());
}

TEST(Identity, ResetForgetsEverything) {
  SimDeviceRig d;
  d.device->Script("+GMM", Scripted::Error());
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().CCID().empty(); }));
  int changes = 0;
  d.Identity().ChangedIdentity = [&](TObject*) { ++changes; };
  d.Identity().Reset(d.rig.Now());
  EXPECT_EQ(changes, 7);  // six values emptied, then one more
  EXPECT_TRUE(d.Identity().Record().IMEI().empty());
  EXPECT_EQ(d.Identity().Support(3), 0);
}

}  // namespace
