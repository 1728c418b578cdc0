// The identity peripheral in virtual time against the simulated device: command
// fallbacks, answer prefixes, unsolicited lines in the middle of a query, the
// vendor switch and the re-read requests.
#include <gtest/gtest.h>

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

// An ICCID answer without its prefix is no ICCID: nothing stored, the support still
// unknown.
TEST(Identity, CcidWithoutPrefixStoresNothing) {
  SimDeviceRig d;
  d.device->Script("+CCID", Scripted::Answer({"8942001000000000777"}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().IMSI().empty(); }));
  d.Run(2000);
  EXPECT_TRUE(d.Identity().Record().CCID().empty());
  EXPECT_EQ(d.Identity().Support(10), 0);
}

// Unsolicited lines in the middle of a query are never taken as identity values.
TEST(Identity, UnsolicitedLinesAreNotIdentityValues) {
  SimDeviceRig d;
  d.device->Script("+GMM", Scripted::Answer({"+CREG: 1", "TRUE MODEL"}));
  d.device->Script("+GSN", Scripted::Answer({"+CMTI: \"SM\",3", "351111111111118"}));
  d.device->Script("+CIMI", Scripted::Answer({"+CREG: 1,\"00A1\",\"1B2C\"", "230019999999999"}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().CCID().empty(); }));
  const auto& r = d.Identity().Record();
  EXPECT_EQ(r.Model(), "TRUE MODEL");
  EXPECT_EQ(r.IMEI(), "351111111111118");
  EXPECT_EQ(r.IMSI(), "230019999999999");
}

// An ERROR after the value has arrived blames no command: the model stays known as
// answered and no form is marked rejected.
TEST(Identity, ErrorAfterTheAnswerRejectsNothing) {
  SimDeviceRig d;
  d.device->Script("+GMM", Scripted::Answer({"M9"}, "ERROR"), 1);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().Model().empty(); }));
  d.Run(1000);
  EXPECT_EQ(d.Identity().Record().Model(), "M9");
  for (std::uint8_t c = 1; c <= VZelModemPerif_Identity::kCommandCount; ++c)
    EXPECT_NE(d.Identity().Support(c), 2) << int(c);
}

// A Siemens ME45 makes the manufacturer and revision commands exclusive: after a
// restart no line carries two of "+GMM", "+GMI" and "+GMR".
TEST(Identity, Me45KeepsModelManufacturerAndRevisionApart) {
  SimDeviceRig d(50);
  d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("SIEMENS", "ME45"); });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().Revision().empty(); }));
  EXPECT_TRUE(d.Identity().ExclusiveFlag());
  d.modem->Restart();
  d.Sent();
  d.rig.EnterCommandMode();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().Revision().empty(); }));
  bool sawAny = false;
  for (const auto& l : d.Sent()) {
    const int n = (l.find("+GMM") != std::string::npos) + (l.find("+GMI") != std::string::npos) +
                  (l.find("+GMR") != std::string::npos);
    EXPECT_LE(n, 1) << l;
    sawAny |= n > 0;
  }
  EXPECT_TRUE(sawAny);
}

TEST(Identity, ManufacturerAndModelReachEveryPeripheralUpperCased) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("SIEMENS", "mc35i"); });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().Manufacturer().empty(); }));
  // The operation peripheral switched its vendor commands from the broadcast.
  EXPECT_EQ(d.Operation().Support(VZelModemPerif_Operation::fEBCA), 2);
  EXPECT_NE(d.Operation().Support(VZelModemPerif_Operation::fSMSO), 2);
  EXPECT_EQ(d.Identity().Record().Model(), "mc35i");  // stored as the device sent it
}

// A re-read of an unchanged IMEI still reports the identity changed and gives back
// the busy level it held.
TEST(Identity, RequestImeiReportsEvenAnUnchangedValue) {
  SimDeviceRig d;
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().CCID().empty(); }));
  d.Run(1000);
  int changes = 0;
  d.Identity().ChangedIdentity = [&](TObject*) { ++changes; };
  const std::int32_t depth = d.modem->BusyDepth();
  d.Identity().Record().RequestIMEI();
  EXPECT_EQ(d.modem->BusyDepth(), depth + 1);
  EXPECT_NE(d.modem->BusyTags().find('E'), std::string::npos);
  ASSERT_TRUE(d.RunUntil([&] { return !d.Identity().Record().ReReadIMEI(); }));
  EXPECT_EQ(changes, 1);
  d.Run(500);
  EXPECT_EQ(d.modem->BusyDepth(), depth);
  EXPECT_EQ(d.modem->BusyTags().find('E'), std::string::npos);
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
