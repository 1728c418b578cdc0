// The network peripheral in virtual time against the simulated device: the road to a
// registered device with a fully named operator, name formats the device does not
// honour, unsolicited registration reports and the network's return after a loss,
// the solicitation step-down, the signal re-read, the bearer step-down, answer times,
// the credit from the charge meters and the fixed device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "modem/network.h"
#include "modem/presence.h"
#include "modem/sim_files.h"
#include "sim_device_rig.h"

namespace {

using sim::Scripted;

VZelModemPerif_Network& Net(SimDeviceRig& d) { return *d.modem->FindPerif<VZelModemPerif_Network>(); }

bool Registered(SimDeviceRig& d) { return Net(d).QueryState() && Net(d).IsReadyToGo(); }

// Lines sent that start with one of the network's own commands.
std::vector<std::string> NetworkCommands(const std::vector<std::string>& lines) {
  static const char* const kOwn[] = {"+CSQ",  "+CREG", "+CGREG", "+COPS", "+CGATT",
                                     "+CBST", "+CACM", "+CAMM",  "+CPUC", "+CUSD"};
  std::vector<std::string> r;
  for (const auto& l : lines)
    for (const char* p : kOwn)
      if (l.rfind(p, 0) == 0) {
        r.push_back(l);
        break;
      }
  return r;
}

std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> r;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) r.push_back(l);
  return r;
}

// When the device received each command line starting with the prefix.
std::vector<sim::Ms> SentAt(SimDeviceRig& d, const std::string& prefix) {
  std::vector<sim::Ms> r;
  for (const auto& e : d.device->transcript())
    if (!e.fromModem && e.bytes.rfind("AT" + prefix, 0) == 0) r.push_back(e.at);
  return r;
}

TEST(Network, GenericDeviceRegistersWithAFullyNamedOperator) {
  SimDeviceRig d;
  int cregEvents = 0;
  Net(d).ChangedNetworkCREG = [&](TObject* s, VZelModemPerifNetwork_CREGSolic, VZelModemPerifNetwork_CREGValue,
                                  std::int64_t, std::int64_t) {
    EXPECT_EQ(s, d.modem);
    ++cregEvents;
  };
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  const auto sent = d.Sent();
  const auto& r = Net(d).Record();
  EXPECT_EQ(r.Value(), vzmpNetwork_CREGValueRegist);
  EXPECT_EQ(r.Solic(), vzmpNetwork_CREGSolicFull);
  EXPECT_EQ(r.LocArea(), 0x00A1);
  EXPECT_EQ(r.CellID(), 0x1B2C);
  EXPECT_EQ(r.Signal(), 20);
  EXPECT_EQ(Net(d).RegCommand(), 1);  // attached for packet data: "+CGREG"
  // The operator query walks through the formats until every name is known.
  EXPECT_EQ(Only(sent, "+COPS"), (std::vector<std::string>{"+COPS?", "+COPS=3,1", "+COPS?", "+COPS=3,2", "+COPS?"}));
  const VZelModemPerif_Network_Operator* op = r.GetOperator(-1);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->LongName(), "SIM Mobile");
  EXPECT_EQ(op->ShortName(), "SIMM");
  EXPECT_EQ(op->Numeric(), "23001");
  EXPECT_EQ(r.OperatorCount(), 1);
  EXPECT_EQ(Only(sent, "+CGREG="), (std::vector<std::string>{"+CGREG=?", "+CGREG=2"}));
  EXPECT_GE(cregEvents, 1);
  // Registered and current: only the periodic signal query goes on.
  d.Run(16000);
  EXPECT_EQ(NetworkCommands(d.Sent()), (std::vector<std::string>{"+CSQ"}));
  EXPECT_TRUE(d.modem->CheckReadyToGo());
}

// Commands joined into one line: each answer still reaches the command it belongs
// to (a later command's answer completes the one in flight).
TEST(Network, RegistersWithJoinedCommandLines) {
  SimDeviceRig d(50);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d) && d.modem->CheckReadyToGo(); }));
  const auto& r = Net(d).Record();
  EXPECT_EQ(r.Value(), vzmpNetwork_CREGValueRegist);
  EXPECT_EQ(r.CellID(), 0x1B2C);
  EXPECT_EQ(r.Signal(), 20);
  ASSERT_NE(r.GetOperator(-1), nullptr);
  EXPECT_EQ(r.GetOperator(-1)->Numeric(), "23001");
  bool joined = false;
  for (const auto& l : d.Sent()) joined |= l.find(';') != std::string::npos;
  EXPECT_TRUE(joined);
}

struct UnsolicitedCase {
  const char* name;
  const char* manufacturer;
  const char* line;
  VZelModemPerifNetwork_CREGValue value;
  std::int64_t loc, cell;
};
void PrintTo(const UnsolicitedCase& c, std::ostream* os) { *os << c.name; }

class UnsolicitedCREG : public ::testing::TestWithParam<UnsolicitedCase> {};

// Reports arrive in the middle of the network's own queries: the one- and three-item
// forms are reports, a two-item line is another command's answer.
TEST_P(UnsolicitedCREG, ReportUpdatesTheRegistration) {
  const UnsolicitedCase& c = GetParam();
  SimDeviceRig d;
  if (*c.manufacturer != 0) d.Device([&](sim::Settings& s) { s.profile = sim::MakeProfile(c.manufacturer, "T39"); });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d) && !d.Identity().Record().Manufacturer().empty(); }));
  ASSERT_EQ(Net(d).Ericsson(), std::string(c.manufacturer) == "ERICSSON");
  d.Operation().Record().SetWantedCMEEValue(vzmpOperation_CMEEValue_Auto);  // keep the line busy
  d.device->InjectLine(c.line);
  d.Run(100);
  const auto& r = Net(d).Record();
  EXPECT_EQ(r.Value(), c.value);
  EXPECT_EQ(r.LocArea(), c.loc);
  EXPECT_EQ(r.CellID(), c.cell);
  EXPECT_EQ(r.Solic(), vzmpNetwork_CREGSolicFull);  // a report carries no solicitation
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsolicitedCREG,
    ::testing::Values(
        UnsolicitedCase{"OneItemKeepsTheLocation", "", "+CREG: 5", vzmpNetwork_CREGValueRoaming, 0x00A1, 0x1B2C},
        UnsolicitedCase{"ThreeItems", "", "+CREG: 1,\"00B2\",\"2C3D\"", vzmpNetwork_CREGValueRegist, 0x00B2, 0x2C3D},
        UnsolicitedCase{"PacketReport", "", "+CGREG: 2", vzmpNetwork_CREGValueWorking, 0x00A1, 0x1B2C},
        UnsolicitedCase{"TwoItemsAreNotAReport", "", "+CREG: 0,3", vzmpNetwork_CREGValueRegist, 0x00A1, 0x1B2C},
        UnsolicitedCase{"NoNumberIsNotAReport", "", "+CREG: x", vzmpNetwork_CREGValueRegist, 0x00A1, 0x1B2C},
        UnsolicitedCase{"EricssonSwapsTheBytes", "ERICSSON", "+CREG: 5,\"00A1\",\"1B2C\"",
                        vzmpNetwork_CREGValueRoaming, 0xA100, 0x2C1B},
        UnsolicitedCase{"EightHexDigitCell", "", "+CREG: 1,\"00A1\",\"0A1B2C3D\"", vzmpNetwork_CREGValueRegist, 0x00A1,
                        0x0A1B2C3D},
        UnsolicitedCase{"LargestCell", "", "+CREG: 1,\"00A1\",\"FFFFFFFF\"", vzmpNetwork_CREGValueRegist, 0x00A1,
                        0xFFFFFFFF},
        UnsolicitedCase{"CellOutOfRange", "", "+CREG: 1,\"00A1\",\"1FFFFFFFF\"", vzmpNetwork_CREGValueRegist, 0x00A1,
                        -1},
        UnsolicitedCase{"MalformedCell", "", "+CREG: 1,\"00A1\",\"12G4\"", vzmpNetwork_CREGValueRegist, 0x00A1, -1},
        UnsolicitedCase{"AccessTechnologyAsFourthItem", "", "+CREG: 5,\"00B2\",\"00001B2C\",7",
                        vzmpNetwork_CREGValueRoaming, 0x00B2, 0x1B2C},
        UnsolicitedCase{"AccessTechnologyWithDigitsOnlyLocation", "", "+CREG: 5,\"0012\",\"0034\",2",
                        vzmpNetwork_CREGValueRoaming, 0x0012, 0x0034},
        UnsolicitedCase{"PacketReportWithAccessTechnologyAndArea", "", "+CGREG: 5,\"00B2\",\"2C3D\",7,\"01\"",
                        vzmpNetwork_CREGValueRoaming, 0x00B2, 0x2C3D},
        UnsolicitedCase{"QueryAnswerFormIsNotAReport", "", "+CREG: 2,5,\"00B2\",\"2C3D\"", vzmpNetwork_CREGValueRegist,
                        0x00A1, 0x1B2C}),
    [](const ::testing::TestParamInfo<UnsolicitedCase>& i) { return std::string(i.param.name); });

// A message to send, as the application queues it.
VZelSMSRecord* QueueMessage(SimDeviceRig& d, const std::string& number) {
  VZelSMSRecord* r = d.Sms().SMSList()->AddRecord("PC", 0);
  r->SetState(SMSBEINGSTORED);
  r->SetMessageType(SMT_SUBMIT);
  r->SetNumber(number);
  r->SetText("after the network came back");
  r->AddOperation("", SMSOP_SEND);
  return r;
}

struct ReturnCase {
  const char* name;
  // A report of the loss; nullptr: an operator query that names no operator ("+COPS: 0"),
  // asked in a new connection, as a device answers for a while after registering.
  const char* loss;
  // "": the simulator's own report, with the access technology; nullptr: none, the
  // device was registered all along.
  const char* back;
  VZelModemPerifNetwork_CREGValue value;
  std::int64_t loc, cell;
};
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

class RegistrationReturn : public ::testing::TestWithParam<ReturnCase> {};

// The network is lost and comes back, reported in each form modems use, or not reported
// at all after a loss only a query answer told of: the return is seen, and a message
// queued meanwhile goes out.
TEST_P(RegistrationReturn, IsSeenAndSendingGoesOn) {
  const ReturnCase& c = GetParam();
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.cregAccessTech = true; });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d) && d.Sms().IsReadyToGo(); }));
  if (c.loss != nullptr) {
    d.device->InjectLine(c.loss);
  } else {
    d.device->Script("+COPS?", Scripted::Answer({"+COPS: 0"}), 1);
    d.device->Script("+CSQ", Scripted::Silence(), 1);  // a new connection asks the operator again
  }
  ASSERT_TRUE(d.RunUntil([&] { return !Net(d).QueryState(); }, 60000));
  d.Sent();
  QueueMessage(d, "+420600111222");
  d.Run(3000);
  EXPECT_TRUE(d.device->sent().empty());  // nothing goes while the network is away
  if (c.back == nullptr) {
  } else if (*c.back != 0) {
    d.device->InjectLine(c.back);
  } else {
    d.device->SetGprsRegistration(2);
    d.device->SetGprsRegistration(1);
  }
  ASSERT_TRUE(d.RunUntil([&] { return d.device->sent().size() == 1; }, 30000)) << d.device->TranscriptText();
  const auto& r = Net(d).Record();
  EXPECT_EQ(r.Value(), c.value);
  EXPECT_EQ(r.LocArea(), c.loc);
  EXPECT_EQ(r.CellID(), c.cell);
  // Asked again while away, but not at every poll.
  const auto sent = d.Sent();
  EXPECT_LE(Only(sent, "+CGREG?").size(), 3u);
  EXPECT_LE(Only(sent, "+COPS?").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RegistrationReturn,
    ::testing::Values(
        ReturnCase{"OneItem", "+CREG: 2", "+CREG: 1", vzmpNetwork_CREGValueRegist, 0x00A1, 0x1B2C},
        ReturnCase{"ThreeItems", "+CREG: 2", "+CREG: 5,\"00B2\",\"2C3D\"", vzmpNetwork_CREGValueRoaming, 0x00B2,
                   0x2C3D},
        ReturnCase{"AccessTechnologyAsFourthItem", "+CREG: 2", "+CREG: 1,\"00A1\",\"00001B2C\",7",
                   vzmpNetwork_CREGValueRegist, 0x00A1, 0x1B2C},
        ReturnCase{"AccessTechnologyDigitsOnlyLocation", "+CREG: 3", "+CREG: 1,\"0012\",\"0034\",0",
                   vzmpNetwork_CREGValueRegist, 0x0012, 0x0034},
        ReturnCase{"PacketReportWithArea", "+CGREG: 2", "+CGREG: 1,\"00B2\",\"2C3D\",7,\"01\"",
                   vzmpNetwork_CREGValueRegist, 0x00B2, 0x2C3D},
        ReturnCase{"SimulatorReport", "+CGREG: 2", "", vzmpNetwork_CREGValueRegist, 0x00A1, 0x1B2C},
        ReturnCase{"OperatorQueryNamesNone", nullptr, nullptr, vzmpNetwork_CREGValueRegist, 0x00A1, 0x1B2C}),
    [](const ::testing::TestParamInfo<ReturnCase>& i) { return std::string(i.param.name); });

// A registered device whose operator query names no operator at all ("+COPS: 0", which
// counts as not registered): the registration is asked again at its interval, the
// operator after a growing wait, and a queued message goes out between the two.
TEST(Network, OperatorNeverNamedStillLetsAMessageGo) {
  SimDeviceRig d;
  d.device->Script("+COPS?", Scripted::Answer({"+COPS: 0"}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Sms().IsReadyToGo() || SentAt(d, "+COPS?").size() >= 2; }, 30000));
  QueueMessage(d, "+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return d.device->sent().size() == 1; }, 60000)) << d.device->TranscriptText();
  d.Run(120000);
  const auto sent = d.Sent();
  EXPECT_LE(Only(sent, "+COPS?").size(), 8u);
  EXPECT_LE(Only(sent, "+CGREG?").size(), 12u);
}

struct SettingCase {
  const char* name;
  std::function<void(SimDeviceRig&)> device;
  std::function<void(VZelModemPerifRecord_Network&)> want;
  const char* prefix;             // the commands counted
  std::vector<std::string> once;  // settings sent exactly once in a connection
  std::size_t most;               // commands with the prefix in the first connection, at most
};
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class SettingIgnored : public ::testing::TestWithParam<SettingCase> {};

// A device that takes a setting with OK but goes on showing another value (an
// operator-name format, a selection mode, the registration reporting): the setting is
// not asked for again in the connection, the peripheral is ready with what it has,
// and the SMS peripheral gets the line: a queued message goes out.
TEST_P(SettingIgnored, IsAskedForOnce) {
  const SettingCase& c = GetParam();
  SimDeviceRig d;
  c.device(d);
  c.want(Net(d).Record());
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d) && d.Sms().IsReadyToGo(); }, 30000))
      << d.device->TranscriptText();
  QueueMessage(d, "+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return d.device->sent().size() == 1; }, 10000)) << d.device->TranscriptText();
  d.Run(20000);
  const auto sent = Only(d.Sent(), c.prefix);
  for (const auto& command : c.once) EXPECT_EQ(std::count(sent.begin(), sent.end(), command), 1) << command;
  EXPECT_LE(sent.size(), c.most);
  const VZelModemPerif_Network_Operator* op = Net(d).Record().GetOperator(-1);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->LongName(), "SIM Mobile");
  // A new connection (after a signal query the device left unanswered) tries once more.
  d.device->Script("+CSQ", Scripted::Silence(), 1);
  d.Run(60000);
  const auto again = Only(d.Sent(), c.prefix);
  for (const auto& command : c.once) EXPECT_EQ(std::count(again.begin(), again.end(), command), 1) << command;
  EXPECT_TRUE(Registered(d));
}

std::function<void(SimDeviceRig&)> Formats(const char* honoured) {
  return [honoured](SimDeviceRig& d) { d.Device([&](sim::Settings& s) { s.copsFormats = honoured; }); };
}
std::function<void(VZelModemPerifRecord_Network&)> WantFormat(VZelModemPerifNetwork_COPSFormat f) {
  return [f](VZelModemPerifRecord_Network& r) { r.WantedCOPSFormat = f; };
}
std::function<void(VZelModemPerifRecord_Network&)> WantMode(VZelModemPerifNetwork_COPSMode m) {
  return [m](VZelModemPerifRecord_Network& r) { r.WantedCOPSMode = m; };
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SettingIgnored,
    ::testing::Values(
        SettingCase{"LongOnly", Formats("0"), WantFormat(vzmpNetwork_COPSFormat_Unknown), "+COPS",
                    {"+COPS=3,1", "+COPS=3,2"}, 8},
        SettingCase{"NoShortName", Formats("02"), WantFormat(vzmpNetwork_COPSFormat_Unknown), "+COPS", {"+COPS=3,1"},
                    8},
        SettingCase{"LongOnlyShortWanted", Formats("0"), WantFormat(vzmpNetwork_COPSFormatShort), "+COPS",
                    {"+COPS=3,1", "+COPS=3,2"}, 8},
        // The device stays in manual selection whatever it is told.
        SettingCase{"AutomaticSelectionTakenNotHonoured",
                    [](SimDeviceRig& d) {
                      d.device->Script("+COPS?", Scripted::Answer({"+COPS: 1,0,\"SIM Mobile\""}));
                    },
                    WantMode(vzmpNetwork_COPSModeAuto), "+COPS", {"+COPS=0,1", "+COPS=3,2"}, 8},
        // The device stays in automatic selection.
        SettingCase{"ManualSelectionTakenNotHonoured", Formats("012"), WantMode(vzmpNetwork_COPSModeManual), "+COPS",
                    {"+COPS=1,2,\"23001\""}, 8},
        // The registration reporting stays off: the status is asked at its interval.
        SettingCase{"PacketReportingTakenNotHonoured",
                    [](SimDeviceRig& d) { d.device->Script("+CGREG?", Scripted::Answer({"+CGREG: 0,1"})); },
                    WantFormat(vzmpNetwork_COPSFormat_Unknown), "+CGREG=", {"+CGREG=2", "+CGREG=1"}, 3},
        SettingCase{"ReportingTakenNotHonoured",
                    [](SimDeviceRig& d) {
                      d.device->Script("+CGATT?", Scripted::Answer({"+CGATT: 0"}));
                      d.device->Script("+CREG?", Scripted::Answer({"+CREG: 0,1"}));
                    },
                    WantFormat(vzmpNetwork_COPSFormat_Unknown), "+CREG=", {"+CREG=2", "+CREG=1"}, 3}),
    [](const ::testing::TestParamInfo<SettingCase>& i) { return std::string(i.param.name); });

struct FormCase {
  const char* name;
  std::vector<std::pair<const char*, Scripted>> scripts;  // command, its answer
  const char* counted;  // the command counted (the whole line)
  std::size_t most;     // sent at most, until the message is out and 30 s after
  std::function<bool(VZelModemPerif_Network&)> read;  // what the answer told, if anything
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class AnswerForm : public ::testing::TestWithParam<FormCase> {};

// A command answered OK alone, or with its value but without the prefix: the value is
// read where there is one, a one-time query is not asked again in the connection, a
// periodic one keeps its period, and the queued message goes out.
TEST_P(AnswerForm, EndsTheCommandAndTheMessageGoesOut) {
  const FormCase& c = GetParam();
  SimDeviceRig d;
  for (const auto& [command, answer] : c.scripts) d.device->Script(command, answer);
  d.Start();
  QueueMessage(d, "+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return d.device->sent().size() == 1; }, 60000)) << d.device->TranscriptText();
  d.Run(30000);
  const auto sent = d.Sent();
  EXPECT_LE(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), std::string(c.counted))), c.most)
      << d.device->TranscriptText();
  if (c.read) {
    EXPECT_TRUE(c.read(Net(d)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AnswerForm,
    ::testing::Values(
        FormCase{"SignalOkAlone", {{"+CSQ", Scripted::Answer({})}}, "+CSQ", 4, nullptr},
        FormCase{"SignalBare", {{"+CSQ", Scripted::Answer({"17,99"})}}, "+CSQ", 4,
                 [](VZelModemPerif_Network& n) { return n.Record().Signal() == 17; }},
        FormCase{"BearerListsOkAlone", {{"+CBST=?", Scripted::Answer({})}}, "+CBST=?", 1, nullptr},
        FormCase{"BearerListsBare", {{"+CBST=?", Scripted::Answer({"(0-7,12),(0),(0-3)"})}}, "+CBST=?", 1,
                 [](VZelModemPerif_Network& n) { return n.CBSTState() == 1 && n.CBSTList(0) == "0-7,12"; }},
        FormCase{"OperatorOkAlone", {{"+COPS?", Scripted::Answer({})}}, "+COPS?", 1, nullptr},
        FormCase{"OperatorBare", {{"+COPS?", Scripted::Answer({"0,0,\"SIM Mobile\""})}}, "+COPS?", 3,
                 [](VZelModemPerif_Network& n) {
                   const auto* op = n.Record().GetOperator(-1);
                   return op != nullptr && op->LongName() == "SIM Mobile";
                 }},
        FormCase{"AttachOkAlone", {{"+CGATT?", Scripted::Answer({})}}, "+CGATT?", 1, nullptr},
        FormCase{"AttachBare", {{"+CGATT?", Scripted::Answer({"1"})}}, "+CGATT?", 1, nullptr},
        FormCase{"RegistrationTestOkAlone", {{"+CREG=?", Scripted::Answer({})}}, "+CREG=?", 1, nullptr},
        FormCase{"PacketRegistrationTestOkAlone", {{"+CGREG=?", Scripted::Answer({})}}, "+CGREG=?", 1, nullptr},
        FormCase{"PacketRegistrationOkAlone", {{"+CGREG?", Scripted::Answer({})}}, "+CGREG?", 1, nullptr},
        FormCase{"RegistrationBare",
                 {{"+CGATT?", Scripted::Answer({"+CGATT: 0"})}, {"+CREG?", Scripted::Answer({"2,5,\"00B2\",\"2C3D\""})}},
                 "+CREG?", 2,
                 [](VZelModemPerif_Network& n) { return n.Record().Value() == vzmpNetwork_CREGValueRoaming; }},
        // The registration is never told: the operator query tells it, at the
        // registration's interval.
        FormCase{"RegistrationOkAlone", {{"+CGATT?", Scripted::Answer({"+CGATT: 0"})}, {"+CREG?", Scripted::Answer({})}},
                 "+CREG?", 4, nullptr},
        FormCase{"RegistrationRefused",
                 {{"+CGATT?", Scripted::Answer({"+CGATT: 0"})}, {"+CREG?", Scripted::Error()}}, "+CREG?", 1, nullptr}),
    [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

// The registration is read before the identity: once the device turns out to be an
// ERICSSON, whose location bytes come swapped, the location is asked again.
TEST(Network, EricssonLocationIsReadAgainOnceTheVendorIsKnown) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("ERICSSON", "T68"); });
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  EXPECT_FALSE(Net(d).Ericsson());
  EXPECT_EQ(Net(d).Record().LocArea(), 0xA100);  // as the device shows it
  ASSERT_TRUE(d.RunUntil([&] { return Net(d).Ericsson() && Registered(d); }));
  EXPECT_EQ(Net(d).Record().LocArea(), 0x00A1);
  EXPECT_EQ(Net(d).Record().CellID(), 0x1B2C);
  EXPECT_EQ(Only(d.Sent(), "+CGREG?").size(), 2u);
}

TEST(Network, CellIdentitiesAreUnsigned32Bit) {
  EXPECT_EQ(ParseCellHex("\"00A1\""), -1);  // quotes are the kit's business
  EXPECT_EQ(ParseCellHex("00a1"), 0xA1);
  EXPECT_EQ(ParseCellHex("80000000"), 0x80000000LL);
  EXPECT_EQ(ParseCellHex("0000FFFFFFFF"), 0xFFFFFFFFLL);
  EXPECT_EQ(ParseCellHex("100000000"), -1);
  EXPECT_EQ(ParseCellHex(""), -1);
}

// "_Auto" asks for the fullest reports and steps down past the values the device
// refuses; it never asks for a refused one again.
TEST(Network, AutoReportingSettlesOnTheModeTheDeviceAccepts) {
  SimDeviceRig d;
  d.device->Script("+CGATT?", Scripted::Answer({"+CGATT: 0"}));
  d.device->Script("+CREG=2", Scripted::Error());
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  d.Run(20000);
  const auto sent = d.Sent();
  EXPECT_EQ(Only(sent, "+CREG="), (std::vector<std::string>{"+CREG=?", "+CREG=2", "+CREG=1"}));
  EXPECT_TRUE(Only(sent, "+CGREG").empty());
  EXPECT_EQ(Net(d).RegCommand(), 2);
  EXPECT_EQ(Net(d).SolicSupport(false, 2), 2);
  EXPECT_EQ(Net(d).Record().Solic(), vzmpNetwork_CREGSolicYes);
  EXPECT_EQ(Net(d).Record().Value(), vzmpNetwork_CREGValueRegist);
  EXPECT_TRUE(Net(d).IsReadyToGo());
}

// A device whose query answer in full mode carries no location is not asked again
// and again for it.
TEST(Network, QueryWithoutLocationIsNotRepeated) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.cregFourFields = false; });
  d.device->Script("+CGATT?", Scripted::Answer({"+CGATT: 0"}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  d.Run(10000);
  EXPECT_EQ(Only(d.Sent(), "+CREG?").size(), 1u);
  EXPECT_EQ(Net(d).Record().LocArea(), -1);
}

TEST(Network, NoSignalIsAskedAgainAfterTwoSeconds) {
  SimDeviceRig d;
  d.device->Script("+CSQ", Scripted::Answer({"+CSQ: 99,99"}), 1);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return SentAt(d, "+CSQ").size() >= 2; }));
  EXPECT_EQ(Net(d).Record().Signal(), 20);
  ASSERT_TRUE(d.RunUntil([&] { return SentAt(d, "+CSQ").size() >= 3; }, 30000));
  const auto at = SentAt(d, "+CSQ");
  // 99 is asked again 2 s after its answer (give or take a command in flight);
  // a real value only after RepeatCSQ.
  EXPECT_GE(at[1] - at[0], 2000);
  EXPECT_LT(at[1] - at[0], 2600);
  EXPECT_GE(at[2] - at[1], 15000);
  EXPECT_LT(at[2] - at[1], 15600);
}

struct BearerCase {
  const char* name;
  std::int32_t wanted[3];
  const char* test;  // the device's "+CBST=?" answer, empty: the simulator's own
  const char* expected;
};
void PrintTo(const BearerCase& c, std::ostream* os) { *os << c.name; }

class Bearer : public ::testing::TestWithParam<BearerCase> {};

TEST_P(Bearer, SetsTheNearestSupportedValuesOnce) {
  const BearerCase& c = GetParam();
  SimDeviceRig d;
  if (*c.test != 0) d.device->Script("+CBST=?", Scripted::Answer({c.test}));
  auto& r = Net(d).Record();
  r.SetWantedCBSTspeed(c.wanted[0]);
  r.SetWantedCBSTname(c.wanted[1]);
  r.SetWantedCBSTce(c.wanted[2]);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  d.Run(10000);
  EXPECT_EQ(Only(d.Sent(), "+CBST="), (std::vector<std::string>{"+CBST=?", c.expected}));
}

INSTANTIATE_TEST_SUITE_P(Table, Bearer,
                         ::testing::Values(BearerCase{"SevenStepsDownToSix", {7, 0, 1}, "+CBST: (0-6,12),(0),(0-3)",
                                                      "+CBST=6,0,1"},
                                           BearerCase{"ApplicationSettings", {0, 0, 0}, "", "+CBST=0,0,0"},
                                           BearerCase{"SeventyFiveToSeventy", {75, 0, 1}, "+CBST: (0-7,70),(0),(0-3)",
                                                      "+CBST=70,0,1"}),
                         [](const ::testing::TestParamInfo<BearerCase>& i) { return std::string(i.param.name); });

TEST(Network, AnswerTimesOfItsCommands) {
  SimDeviceRig d;
  struct Case {
    const char* text;
    std::int32_t extra;
    const char* rest;
  } cases[] = {
      {"+COPS=?;+CSQ", 60000, ";+CSQ"}, {"+COPS=?", 60000, ""},        {"+COPS=0", 30000, "+COPS=0"},
      {"+COPS=1,2,\"23001\"", 30000, "+COPS=1,2,\"23001\""},            {"+COPS=4", 30000, "+COPS=4"},
      {"+COPS=2", 5000, "+COPS=2"},     {"+COPS=3,1", 0, "+COPS=3,1"}, {"+COPS=", 0, "+COPS="},
      {"+CGATT=1", 10000, "+CGATT=1"},  {"+CGATT=?", 0, "+CGATT=?"},   {"+CGATT=", 0, "+CGATT="},
      {"+CSQ", 0, "+CSQ"},
  };
  for (const Case& c : cases) {
    std::int32_t extra = 0;
    std::string text = c.text;
    Net(d).InspectCommand(extra, text);
    EXPECT_EQ(extra, c.extra) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
  // The engine adds no standard answer time for the cut scan.
  d.Start();
  d.modem->Timeouts().SetAfterCommand(500);
  d.modem->SendLine(d.rig.Now(), "AT+COPS=?\r");
  d.rig.loop->ProcessPending();
  EXPECT_EQ(d.modem->Timeouts().AfterCommand(), 60020);
}

// Header bytes of a STATUS answer for an EF: size, id, structure and record length.
std::string EFHeader(unsigned size, unsigned id, int structure, int recordLength) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0000%04X%04X040011F0220102%02X%02X", size, id, structure, recordLength);
  return buf;
}

struct CreditCase {
  const char* name;
  bool simAccess;
};
void PrintTo(const CreditCase& c, std::ostream* os) { *os << c.name; }

class Credit : public ::testing::TestWithParam<CreditCase> {};

// The credit of an operator that keeps it in the SIM's charge meters: through the SIM
// file peripheral when the device has SIM access, else with "+CACM?" and "+CAMM?".
TEST_P(Credit, FromTheChargeMeters) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.operatorNumeric = "23002"; });
  if (GetParam().simAccess) {
    d.device->Script("+CRSM=242,28473", Scripted::Answer({"+CRSM: 144,0,\"" + EFHeader(21, 0x6F39, 3, 3) + "\""}));
    d.device->Script("+CRSM=242,28471", Scripted::Answer({"+CRSM: 144,0,\"" + EFHeader(3, 0x6F37, 0, 0) + "\""}));
    d.device->Script("+CRSM=178,28473,0,4,3", Scripted::Answer({"+CRSM: 144,0,\"000064\""}));
    d.device->Script("+CRSM=176,28471,0,0,3", Scripted::Answer({"+CRSM: 144,0,\"0003E8\""}));
  } else {
    d.device->Script("+CRSM", Scripted::Error());
    d.device->Script("+CACM?", Scripted::Answer({"+CACM: \"000064\""}));
    d.device->Script("+CAMM?", Scripted::Answer({"+CAMM: \"0003E8\""}));
  }
  d.device->Script("+CPUC?", Scripted::Answer({"+CPUC: \"CZK\",\"0.50\""}));
  std::vector<std::string> credits;
  Net(d).ChangedNetworkCredit = [&](TObject*, const std::string& v) { credits.push_back(v); };
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  Net(d).Record().RequestCredit = true;
  ASSERT_TRUE(d.RunUntil([&] { return !Net(d).Record().RequestCredit; }));
  EXPECT_EQ(Net(d).Record().Credit(), "450 CZK");
  EXPECT_EQ(credits, (std::vector<std::string>{"450 CZK"}));
  const auto sent = d.Sent();
  EXPECT_EQ(Only(sent, "+CACM?").size(), GetParam().simAccess ? 0u : 1u);
  EXPECT_EQ(Only(sent, "+CPUC?").size(), 1u);
  if (GetParam().simAccess) {
    auto* sim = d.modem->FindPerif<VZelModemPerif_SIM>();
    EXPECT_EQ(sim->Record().GetEF(0x6F39)->GetU24(0), 100u);
    EXPECT_EQ(Net(d).Record().ACMmax(), 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Credit, ::testing::Values(CreditCase{"SimFiles", true}, CreditCase{"ATCommands", false}),
                         [](const ::testing::TestParamInfo<CreditCase>& i) { return std::string(i.param.name); });

// The operator list asked on request: a long scan (its answer time covers it), the
// operators matched or appended, the supported modes and formats; an operator chosen
// from it is selected once by its numeric code.
TEST(Network, OperatorListOnRequestAndAChosenOperator) {
  SimDeviceRig d;
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  auto& r = Net(d).Record();
  int lists = 0;
  Net(d).ChangedNetworkCOPSList = [&](TObject*) { ++lists; };
  r.RequestCOPSList = true;
  EXPECT_FALSE(Net(d).IsReadyToGo());
  ASSERT_TRUE(d.RunUntil([&] { return !r.RequestCOPSList; }));
  EXPECT_EQ(lists, 1);
  ASSERT_EQ(r.OperatorCount(), 2);
  EXPECT_EQ(r.GetOperator(-1), r.GetOperator(0));
  const VZelModemPerif_Network_Operator* other = r.GetOperator(1);
  EXPECT_EQ(other->Status, 3);
  EXPECT_EQ(other->LongName(), "Other Net");
  EXPECT_EQ(other->ShortName(), "OTHER");
  EXPECT_EQ(other->Numeric(), "23003");
  EXPECT_EQ(r.GetOperator(2), nullptr);
  EXPECT_EQ(Net(d).COPSModeSupport(4), 1);
  EXPECT_EQ(Net(d).COPSFormatSupport(2), 1);
  EXPECT_EQ(Only(d.Sent(), "+COPS=?").size(), 1u);
  EXPECT_EQ(d.modem->PresencePerif()->Lives, 4);  // the 1.5 s scan cost no life

  r.ChooseOperator(r.GetOperator(1));
  ASSERT_TRUE(d.RunUntil([&] { return r.ChosenOperator() == nullptr; }));
  d.Run(5000);
  EXPECT_EQ(Only(d.Sent(), "+COPS=0"), (std::vector<std::string>{"+COPS=0,2,\"23003\""}));
}

// An operator that tells the credit by USSD: the query holds the modem busy ('C')
// until its result arrives, or for a minute at most.
TEST(Network, CreditByUSSD) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.operatorNumeric = "23003"; });
  d.device->Script("+CUSD=1", Scripted::Answer({}));
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Registered(d); }));
  auto& r = Net(d).Record();
  r.RequestCredit = true;
  ASSERT_TRUE(d.RunUntil([&] { return !Net(d).PendingUSSD().empty(); }));
  EXPECT_EQ(Net(d).PendingUSSD(), "*22#");
  EXPECT_NE(d.modem->BusyTags().find('C'), std::string::npos);
  d.Run(1000);
  d.device->InjectLine("+CUSD: 0,\"Credit 12.50 CZK\",15");
  ASSERT_TRUE(d.RunUntil([&] { return !r.RequestCredit; }));
  EXPECT_EQ(r.Credit(), "Credit 12.50 CZK");
  EXPECT_TRUE(Net(d).PendingUSSD().empty());
  EXPECT_EQ(d.modem->BusyTags().find('C'), std::string::npos);
  EXPECT_EQ(Only(d.Sent(), "+CUSD"), (std::vector<std::string>{"+CUSD=1,\"*22#\""}));

  // No answer at all: the code is dropped after a minute and asked again.
  r.RequestCredit = true;
  ASSERT_TRUE(d.RunUntil([&] { return !Net(d).PendingUSSD().empty(); }));
  d.Run(59000);
  EXPECT_FALSE(Net(d).PendingUSSD().empty());
  d.Run(2000);
  EXPECT_EQ(Only(d.Sent(), "+CUSD").size(), 2u);
}

// A GSM modem with only the SIM PIN and network peripherals: the network works
// without the SIM file peripheral and reads the meters with AT commands.
class NetworkOnlyModem : public VZelModem {
 public:
  NetworkOnlyModem() : VZelModem(nullptr, false) {
    AddPerif(std::make_unique<VZelModemPerif_CPIN>(this));
    AddPerif(std::make_unique<VZelModemPerif_Network>(this));
    Restart();
  }
};

TEST(Network, WorksWithoutTheSimFilePeripheral) {
  ModemRig rig;
  sim::Engine device([&] { return static_cast<sim::Ms>(rig.loop->Now()); });
  device.settings().operatorNumeric = "23002";
  device.Script("+CACM?", Scripted::Answer({"+CACM: \"000010\""}));
  device.Script("+CAMM?", Scripted::Answer({"+CAMM: \"000100\""}));
  device.Script("+CPUC?", Scripted::Answer({"+CPUC: \"EUR\",\"0.25\""}));
  rig.channel.onSend = [&](const std::string& chunk) { device.Feed(chunk); };
  const os::TimerId pump = rig.loop->StartTimer(5, [&] {
    device.Tick();
    const std::string out = device.TakeOutput();
    if (!out.empty()) rig.channel.Feed(out);
  });
  auto& m = rig.Build<NetworkOnlyModem>(0, 0);
  auto& net = *m.FindPerif<VZelModemPerif_Network>();
  ASSERT_EQ(m.FindPerif<VZelModemPerif_SIM>(), nullptr);
  rig.EnterCommandMode();
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return net.QueryState() && net.IsReadyToGo(); }, 60000, 10));
  net.Record().RequestCredit = true;
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return !net.Record().RequestCredit; }, 60000, 10));
  EXPECT_EQ(net.Record().Credit(), "60 EUR");  // (0x100 - 0x10) x 0.25
  rig.loop->StopTimer(pump);
}

// The price and the credit are written with a "." whatever the locale says: the
// conversions never consult it.
TEST(Network, PriceAndCreditTextUseADecimalPoint) {
  double v = 0;
  EXPECT_TRUE(ParsePrice("0.50", v));
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_TRUE(ParsePrice(" 12 ", v));
  EXPECT_DOUBLE_EQ(v, 12.0);
  EXPECT_FALSE(ParsePrice("0,50", v));
  EXPECT_FALSE(ParsePrice("", v));
  EXPECT_FALSE(ParsePrice("inf", v));
  EXPECT_EQ(FormatCredit(12.5), "12.5");
  EXPECT_EQ(FormatCredit(450), "450");
  EXPECT_EQ(FormatCredit(-3.25), "-3.25");
}

// A device without GSM features refuses "+CMEE=?": with fixed-device detection on it
// counts as registered and the network peripheral asks it nothing more.
TEST(Network, FixedDeviceIsRegisteredWithoutFurtherCommands) {
  SimDeviceRig d;
  d.device->Script("+C", Scripted::Error());
  d.Operation().Record().Options.Include(vzmpOpOp_detectFixed);
  std::vector<VZelModemPerifNetwork_CREGValue> values;
  Net(d).ChangedNetworkCREG = [&](TObject*, VZelModemPerifNetwork_CREGSolic, VZelModemPerifNetwork_CREGValue v,
                                  std::int64_t, std::int64_t) { values.push_back(v); };
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.Operation().Record().FixedDevice; }));
  EXPECT_TRUE(Net(d).QueryState());
  EXPECT_TRUE(Net(d).IsReadyToGo());
  EXPECT_EQ(Net(d).Record().Value(), vzmpNetwork_CREGValueRegist);
  EXPECT_EQ(values, (std::vector<VZelModemPerifNetwork_CREGValue>{vzmpNetwork_CREGValueRegist}));
  EXPECT_TRUE(d.Pin().IsReadyToGo());
  d.Sent();
  d.Run(30000);
  EXPECT_EQ(NetworkCommands(d.Sent()), std::vector<std::string>{});
}

TEST(Network, NameTables) {
  std::string t;
  VZelModemPerifRecord_Network::CREGSolicToStr(vzmpNetwork_CREGSolic_Auto, t);
  EXPECT_EQ(t, "_Auto");
  VZelModemPerifRecord_Network::CREGSolicToStr(vzmpNetwork_CREGSolicFull, t);
  EXPECT_EQ(t, "Full");
  VZelModemPerifRecord_Network::CREGValueToStr(vzmpNetwork_CREGValueRoaming, t);
  EXPECT_EQ(t, "Roaming");
  VZelModemPerifRecord_Network::CREGValueToStr(vzmpNetwork_CREGValueNotSearch, t);
  EXPECT_EQ(t, "NotSearch");
}

}  // namespace
