// OBEX object fetch in virtual time: the GET request's bytes, the answers to a GET
// (joined bodies, continue without a body, success with a body only, refusals,
// malformed lengths), the mode switcher's tables, and whole exchanges against the
// simulated phone (two objects, one refused; a phone that falls silent; names as long
// as the phone's packets allow; a final result in the middle of a GET).
#include <gtest/gtest.h>

#include "modem/calls.h"
#include "modem/obex.h"
#include "sim_device_rig.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

TEST(OBEX, GetRequestForAnObjectName) {
  EXPECT_EQ(OBEXGetRequest("a1", 255),
            Bytes({0x83, 0x00, 0x0C, 0x01, 0x00, 0x09, 0x00, 0x61, 0x00, 0x31, 0x00, 0x00}));
  // As long as the phone's packets allow: 80 characters make a request of 168 bytes.
  EXPECT_EQ(OBEXGetRequest(std::string(80, 'x'), 0x400).size(), 168u);
  EXPECT_EQ(OBEXGetRequest(std::string(80, 'x'), 168).size(), 168u);
  EXPECT_EQ(OBEXGetRequest(std::string(80, 'x'), 167), "");
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> answers;  // to the GET and the GETs that continue it
  std::uint8_t state;                // the peripheral's state afterwards
  bool fetched;
  std::string content;
  std::uint8_t error;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class OBEXAnswers : public ::testing::TestWithParam<AnswerCase> {};

// A peripheral without a modem, walked to a GET in flight; then the answers.
TEST_P(OBEXAnswers, AnswerToAGet) {
  const AnswerCase& c = GetParam();
  VZelModemPerif_OBEX p(nullptr);
  VZelOBEXObject* o = p.Record().GetObject("a1");
  std::string claim = "*EOBEX";
  p.ClaimCommand(0, claim);
  ASSERT_EQ(p.State(), 1);
  p.OBEXPoll(0);
  ASSERT_EQ(p.State(), 3);
  p.OBEXRecv(0, Bytes({0xA0, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00}));
  EXPECT_EQ(p.Record().MaxPacketLength, 0x400);
  p.OBEXPoll(0);
  ASSERT_EQ(p.State(), 5);
  for (const auto& a : c.answers) {
    p.OBEXRecv(0, a);
    if (p.State() == 6) p.OBEXPoll(0);
  }
  EXPECT_EQ(p.State(), c.state);
  EXPECT_EQ(o->Fetched, c.fetched);
  EXPECT_EQ(o->Content, c.content);
  EXPECT_EQ(o->Error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OBEXAnswers,
    ::testing::Values(
        AnswerCase{"BodyThenEndOfBody",
                   {Bytes({0x90, 0x00, 0x08, 0x48, 0x00, 0x05, 'a', 'b'}),
                    Bytes({0xA0, 0x00, 0x08, 0x49, 0x00, 0x05, 'c', 'd'})},
                   4, true, "abcd", 0},
        AnswerCase{"ContinueWithoutBody",
                   {Bytes({0x90, 0x00, 0x03}), Bytes({0xA0, 0x00, 0x07, 0x49, 0x00, 0x04, 'x'})}, 4, true, "x", 0},
        AnswerCase{"SuccessWithABodyOnly", {Bytes({0xA0, 0x00, 0x08, 0x48, 0x00, 0x05, 0x0D, 0x80})}, 4, true,
                   Bytes({0x0D, 0x80}), 0},
        AnswerCase{"NotFound", {Bytes({0xC4, 0x00, 0x03})}, 4, false, "", 0xC4},
        AnswerCase{"LengthBelowTheHead", {Bytes({0xA0, 0x00, 0x02})}, 5, false, "", 0},
        AnswerCase{"LengthOtherThanThePacket", {Bytes({0xA0, 0x00, 0x10, 0x49, 0x00, 0x03})}, 5, false, "", 0},
        AnswerCase{"HeaderLongerThanThePacket", {Bytes({0xA0, 0x00, 0x08, 0x49, 0x00, 0x09, 'a', 'b'})}, 4, false, "",
                   0xFF},
        AnswerCase{"HeaderLengthBelowItsHead", {Bytes({0xA0, 0x00, 0x06, 0x49, 0x00, 0x01})}, 4, false, "", 0xFF}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST(OBEX, SilentPhoneIsGivenUp) {
  VZelModemPerif_OBEX p(nullptr);
  VZelOBEXObject* o = p.Record().GetObject("a1");
  std::string claim = "*EOBEX";
  p.ClaimCommand(0xFFFFF000u, claim);
  p.OBEXPoll(0xFFFFF000u);
  p.OBEXRecv(0xFFFFF000u, Bytes({0xA0, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00}));
  p.OBEXPoll(0xFFFFF000u);
  ASSERT_EQ(p.State(), 5);
  p.Tick(0xFFFFF000u + 9000);  // across the wrap, not yet
  EXPECT_EQ(p.State(), 5);
  p.Tick(0xFFFFF000u + VZelModemPerif_OBEX::kExchangeTimeoutMs + 1);
  EXPECT_EQ(p.State(), 0);
  EXPECT_FALSE(o->Wanted());
}

struct SwitchCase {
  const char* name;
  std::vector<std::pair<bool, std::string>> traffic;  // (sent, bytes) in order
  std::int32_t mode;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class OBEXSwitcher : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(OBEXSwitcher, FollowsTheExchange) {
  VZelDECTModemPerif_RecordDataMode record;
  VZelModemModeSwitcher_ATEOBEX sw(nullptr);
  record.OnChange = [&](VZelRecordIRO*, std::int32_t) { sw.Reset(0); };
  record.SetActual(0);
  for (const auto& [sent, bytes] : GetParam().traffic)
    for (char ch : bytes) {
      if (sent) sw.SentChar(record, ch, 0);
      else sw.RecvChar(record, ch, 0);
      if (record.GetActual() == 3 && sw.ExprPointer() == 0) sw.SetExprPointer(50);  // as after the modem's reset
    }
  EXPECT_EQ(record.GetActual(), GetParam().mode);
}

const std::string kDisc = Bytes({0x81, 0x00, 0x03});
const std::string kGet = Bytes({0x83, 0x00, 0x0C, 0x01, 0x00, 0x09, 0x00, 0x61, 0x00, 0x31, 0x00, 0x00});

INSTANTIATE_TEST_SUITE_P(
    Table, OBEXSwitcher,
    ::testing::Values(
        SwitchCase{"ConnectEntersTheChannel", {{true, "AT*EOBEX\r"}, {false, "AT*EOBEX\r\r\nCONNECT\r\n"}}, 3},
        SwitchCase{"ErrorDoesNot", {{true, "at*eobex\r"}, {false, "\r\nERROR\r\n\r\nCONNECT\r\n"}}, 0},
        SwitchCase{"OtherCommandDoesNot", {{true, "AT*ECAM=?\r"}, {false, "\r\nCONNECT\r\n"}}, 0},
        SwitchCase{"DisconnectSuccessLeaves",
                   {{true, "AT*EOBEX\r"}, {false, "\r\nCONNECT\r\n"}, {true, kGet},
                    {false, Bytes({0xA0, 0x00, 0x06, 0x49, 0x00, 0x03})}, {true, kDisc},
                    {false, Bytes({0xA0, 0x00, 0x03})}},
                   0},
        SwitchCase{"SuccessToAGetStays",
                   {{true, "AT*EOBEX\r"}, {false, "\r\nCONNECT\r\n"}, {true, kGet},
                    {false, Bytes({0xA0, 0x00, 0x03})}},
                   3},
        SwitchCase{"RefusedDisconnectStays",
                   {{true, "AT*EOBEX\r"}, {false, "\r\nCONNECT\r\n"}, {true, kDisc}, {false, Bytes({0xC4, 0x00, 0x03})}},
                   3}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- against the phone

VZelModemPerif_OBEX& Obex(SimDeviceRig& d) { return *d.modem->FindPerif<VZelModemPerif_OBEX>(); }

void Ericsson(SimDeviceRig& d) {
  d.Device([](sim::Settings& s) { s.profile = sim::MakeProfile("ERICSSON", "T68"); });
}

TEST(OBEXExchange, TwoObjectsOneRefusedThenBackToLines) {
  SimDeviceRig d;
  Ericsson(d);
  std::string big;
  for (int i = 0; i < 300; ++i) big += static_cast<char>(i * 37);  // CR, LF and bytes >= 128 inside
  d.device->SetObexObject("a1", big);
  std::vector<std::string> changed;
  Obex(d).ChangedOBEX = [&](VZelDECTModem* s, VZelOBEXObject* o) {
    EXPECT_EQ(s, d.modem);
    changed.push_back(o->Name);
  };
  VZelOBEXObject* a1 = Obex(d).Record().GetObject("a1");
  VZelOBEXObject* missing = Obex(d).Record().GetObject("b2");
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return !a1->Wanted() && !missing->Wanted() && Obex(d).State() == 0; }));
  EXPECT_EQ(a1->Content, big);
  EXPECT_TRUE(a1->Fetched);
  EXPECT_EQ(missing->Error, 0xC4);
  EXPECT_EQ(changed, (std::vector<std::string>{"a1", "b2"}));
  // The CONNECT that opened the channel was no call's.
  EXPECT_EQ(d.modem->FindPerif<VZelModemPerif_Calls>()->Record().Count(), 0);
  ASSERT_TRUE(d.RunUntil([&] { return d.modem->DataMode().IsKnown() && d.modem->DataMode().GetActual() == 0; }));
  EXPECT_FALSE(d.device->inObexMode());
  // An ordinary command is answered again.
  const std::size_t from = d.device->transcript().size();
  d.modem->SendRawLine(d.rig.Now(), "AT+CGMI\r");
  d.Run(2000);
  std::string after;
  const auto t = d.device->transcript();
  for (std::size_t i = from; i < t.size(); ++i)
    if (t[i].fromModem) after += t[i].bytes;
  EXPECT_NE(after.find("ERICSSON\r\n\r\nOK\r\n"), std::string::npos) << after;
  EXPECT_EQ(Obex(d).Capability(), 1);
}

// A name is asked for whenever its request fits the packets the phone announced: 70
// characters make a request of 148 bytes.
TEST(OBEXExchange, LongNameFitsThePhonesPackets) {
  const struct {
    std::size_t announced;
    bool fetched;
  } cases[] = {{0x400, true}, {148, true}, {147, false}};
  const std::string name(70, 'n');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    SimDeviceRig d;
    d.Device([&](sim::Settings& s) {
      s.profile = sim::MakeProfile("ERICSSON", "T68");
      s.obexMaxPacket = c.announced;
    });
    d.device->SetObexObject(name, "content");
    VZelOBEXObject* o = Obex(d).Record().GetObject(name);
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return !o->Wanted() && Obex(d).State() == 0; }));
    EXPECT_EQ(o->Fetched, c.fetched);
    EXPECT_EQ(o->Content, c.fetched ? "content" : "");
    // One that does not fit is never sent: the phone did not refuse it, the gateway did.
    EXPECT_EQ(o->Error, c.fetched ? 0 : 0xFF);
  }
}

// A final result on the command lines in the middle of a GET (the phone is back in
// command mode) ends the exchange at once: the other peripherals are not held until
// it times out, and the object is asked for again.
TEST(OBEXExchange, StrayFinalResultEndsTheExchange) {
  SimDeviceRig d;
  Ericsson(d);
  d.device->SetObexObject("a1", "abc");
  d.Start();
  d.Run(5000);
  // A GET in flight while the device is on its command lines, walked as the engine
  // would.
  VZelModemPerif_OBEX& p = Obex(d);
  VZelOBEXObject* a1 = p.Record().GetObject("a1");
  std::string claim = "*EOBEX";
  p.ClaimCommand(d.rig.Now(), claim);
  p.OBEXPoll(d.rig.Now());
  p.OBEXRecv(d.rig.Now(), Bytes({0xA0, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00}));
  p.OBEXPoll(d.rig.Now());
  ASSERT_EQ(p.State(), 5);
  d.Sent();
  d.device->InjectLine("OK");
  ASSERT_TRUE(d.RunUntil([&] { return p.State() != 5; }, 1000));
  EXPECT_EQ(p.Record().MaxPacketLength, -1);
  d.Run(2000);
  EXPECT_FALSE(d.Sent().empty());
  ASSERT_TRUE(d.RunUntil([&] { return !a1->Wanted() && p.State() == 0; }));
  EXPECT_TRUE(a1->Fetched);
  EXPECT_EQ(a1->Content, "abc");
  EXPECT_EQ(a1->Error, 0);
}

TEST(OBEXExchange, OnlyEricssonPhonesAreAsked) {
  SimDeviceRig d;
  Obex(d).Record().GetObject("a1");
  d.Start();
  d.Run(10000);
  EXPECT_EQ(Obex(d).Capability(), 2);
  for (const auto& l : d.Sent()) EXPECT_EQ(l.find("EOBEX"), std::string::npos) << l;
}

// A phone that answers the channel command with OK alone and stays on its command
// lines is not asked again on the connection.
TEST(OBEXExchange, ChannelAnsweredOkAloneIsNotAskedAgain) {
  SimDeviceRig d;
  Ericsson(d);
  d.device->Script("*EOBEX", sim::Scripted::Answer({}));
  Obex(d).Record().GetObject("a1");
  d.Start();
  d.Run(20000);
  EXPECT_EQ(SimDeviceRig::Count(d.Sent(), "*EOBEX"), 1);
  EXPECT_EQ(Obex(d).State(), 0);
  EXPECT_FALSE(Obex(d).IsWaiting());
}

TEST(OBEXExchange, NothingWantedNothingSent) {
  SimDeviceRig d;
  Ericsson(d);
  d.Start();
  d.Run(10000);
  for (const auto& l : d.Sent()) EXPECT_EQ(l.find("EOBEX"), std::string::npos) << l;
}

// A phone that stops answering in the middle: the object is given up and the device
// is found again on the command lines.
TEST(OBEXExchange, SilentPhoneIsFoundAgain) {
  SimDeviceRig d;
  Ericsson(d);
  d.device->SetObexObject("a1", std::string(2000, 'x'));
  VZelOBEXObject* a1 = Obex(d).Record().GetObject("a1");
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return d.modem->DataMode().GetActual() == 3 && Obex(d).State() >= 5; }));
  d.device->SetSilent(true);
  ASSERT_TRUE(d.RunUntil([&] { return !a1->Wanted(); }));
  d.device->SetSilent(false);
  ASSERT_TRUE(d.RunUntil([&] { return d.modem->DataMode().IsKnown() && d.modem->DataMode().GetActual() == 0; }));
  EXPECT_EQ(a1->Error, 0xFF);
}

}  // namespace
