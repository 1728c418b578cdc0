// Messages end to end: the GSM modem with the real serial port and distributor tree
// against the simulated modem on a pseudo-terminal, in real time with short
// time-outs. The simulator reads every PDU with its own decoder, so a mistake the
// encoder and the gateway's decoder shared would show here.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e_rig.h"
#include "modem/modem.h"
#include "modem/sms_perif.h"
#include "sim/sim_pdu.h"

namespace {

// A status report as the simulated device announces it (+CNMI ds 1).
std::string ReportAnnouncement(const sim::SentMessage& m, bool smscInPdu) {
  const std::time_t now = std::time(nullptr);
  const sim::Bytes tpdu = sim::EncodeStatusReport(m.mr, m.submit.destination, 0, now, now);
  const std::string pdu = (smscInPdu ? sim::ToHex(sim::EncodeSmsc("+420603052000")) : std::string()) + sim::ToHex(tpdu);
  return "\r\n+CDS: " + std::to_string(tpdu.size()) + "\r\n" + pdu + "\r\n";
}

struct Variant {
  const char* name;
  bool echo;
  int cmee;
  const char* manufacturer;
  const char* model;
};

class SmsE2E : public ::testing::Test, public PtyModemRig {
 protected:
  void Start(const Variant& v) {
    sim.With([&](sim::Engine& e) {
      e.settings().echoDefault = v.echo;
      e.settings().cmeeDefault = v.cmee;
      e.settings().profile = sim::MakeProfile(v.manufacturer, v.model);
      e.settings().smCapacity = 40;
      e.Reset();
    });
    VZelModem& m = Build();
    ShortTimeouts(800, 20);
    m.Options().MaxCommandLength = 0;
    sms = m.FindPerif<VZelModemPerif_SMSs>();
    ASSERT_NE(sms, nullptr);
    auto& r = sms->Record();
    r.SetWantedCNMImode(vzmpSMSs_CNMImode_Auto);
    r.SetWantedCNMImt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIbt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIds(-2);
    r.SetWantedCNMIbfr(-2);
    r.TimeoutAfterMessage = 20;
    list = sms->SMSList();
    ASSERT_TRUE(Go(false));
    // Ready for messages: stores known and listed, the vendor known.
    ASSERT_TRUE(RunUntil(
        [&] {
          const VZelSMSStorage* s = list->FindStorage("SM");
          return s != nullptr && s->GetRead() && sms->SMSState() == 0 &&
                 sms->QuirkSiemensM1() == (std::string(v.model) == "M1");
        },
        20000));
  }
  void TearDown() override { Shutdown(); }
  bool RunUntil(const std::function<bool()>& pred, std::uint32_t ms = 30000) { return loop.RunUntil(pred, ms); }

  VZelSMSRecord* Queue(const std::string& number, const std::string& text, int limit) {
    VZelSMSRecord* r = list->AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumber(number);
    r->SetText(text);
    r->SetFirstOctetFlag(SMS_FO_SRR, true);
    r->SetSendAttemptLimit(limit);
    r->AddOperation("", SMSOP_SEND);
    return r;
  }
  static std::uint8_t SendStatus(VZelSMSRecord* r) {
    std::string key;
    std::uint8_t status = 0;
    r->GetOperation(0, key, status);
    return status;
  }

  VZelModemPerif_SMSs* sms = nullptr;
  VZelSMSList* list = nullptr;
};

class SmsE2EVariant : public SmsE2E, public ::testing::WithParamInterface<Variant> {};

TEST_P(SmsE2EVariant, FiftyMessagesSentOnceAndDelivered) {
  Start(GetParam());
  const bool smscInPdu = sim::MakeProfile(GetParam().manufacturer, GetParam().model).smscInPdu;
  struct Out {
    VZelSMSRecord* record;
    std::string number, text;
  };
  std::vector<Out> out;
  // Status reports come while the burst is still being sent. The device sends
  // the report of every even message by itself, after a delay of the message's
  // own (so they meet the commands, answers and prompts of later messages at
  // varying places); the report of every odd message comes in the same write as
  // the next "> " prompt.
  std::set<int> announced;
  std::string carried;  // reports the next prompt carries
  std::size_t sentBefore = 0;
  sms->OnSendingSMS = [&](TObject*, VZelSMSRecord*, const std::string&) {
    const std::vector<sim::SentMessage> sent = sim.Sent();
    const std::size_t next = sent.size();
    // A send that went through used its prompt; one that never got its command out
    // (asked again at a later poll) did not.
    if (next != sentBefore) carried.clear();
    sentBefore = next;
    for (std::size_t i = 1; i < next; i += 2)
      if (announced.insert(sent[i].mr).second) carried += ReportAnnouncement(sent[i], smscInPdu);
    sim.With([&](sim::Engine& e) {
      e.settings().statusReportMs = next % 2 == 0 ? static_cast<sim::Ms>((next * 7) % 60) : -1;
      e.settings().prompt = "\r\n> " + carried;
    });
  };
  for (int i = 0; i < 50; ++i) {
    const std::string number = "+4206001" + std::to_string(10000 + i);
    const std::string text = "Message " + std::to_string(i) + (i % 7 == 0 ? " @$_!? (all GSM)" : "");
    out.push_back({Queue(number, text, 3), number, text});
  }
  ASSERT_TRUE(RunUntil(
      [&] {
        return std::all_of(out.begin(), out.end(), [](const Out& o) { return SendStatus(o.record) == SMSOP_SUCCESS; });
      },
      40000))
      << sim.Sent().size() << " sent\n"
      << sim.TranscriptText();
  EXPECT_GE(announced.size(), 20u) << "reports at the prompt";
  const std::vector<sim::SentMessage> sent = sim.Sent();
  ASSERT_EQ(sent.size(), out.size());
  std::map<int, const sim::SentMessage*> byMr;
  for (const auto& s : sent) byMr[s.mr] = &s;
  ASSERT_EQ(byMr.size(), sent.size()) << "a reference given twice";
  for (const Out& o : out) {
    auto it = byMr.find(o.record->GetMR());
    ASSERT_NE(it, byMr.end()) << o.text;
    const sim::Submit& s = it->second->submit;
    EXPECT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.destination, o.number);
    EXPECT_EQ(s.text, o.text);
    EXPECT_TRUE(s.statusReportRequest);
  }
  // The last odd message had no later prompt to carry its report.
  for (std::size_t i = 1; i < sent.size(); i += 2)
    if (announced.insert(sent[i].mr).second) sim.QueueStatusReport(sent[i].mr, 0, 0);
  auto delivered = [&] {
    std::map<int, int> reports;  // reference -> delivered reports in the list
    for (int i = 0; i < list->GetCount(); ++i) {
      VZelSMSRecord* r = list->GetRecord(i);
      if (r->GetMessageType() == SMT_STATUS_REPORT && r->GetTPST() == 0) ++reports[r->GetMR()];
    }
    return reports;
  };
  EXPECT_TRUE(RunUntil([&] { return delivered().size() >= out.size(); }, 10000));
  const std::map<int, int> reports = delivered();
  for (const Out& o : out) {
    auto it = reports.find(o.record->GetMR());
    EXPECT_EQ(it == reports.end() ? 0 : it->second, 1) << o.text << ": delivered once";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SmsE2EVariant,
                         ::testing::Values(Variant{"EchoOnCmee0", true, 0, "", ""},
                                           Variant{"EchoOffCmee2", false, 2, "", ""},
                                           Variant{"SiemensM1", true, 2, "SIEMENS", "M1"}),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

class SmsE2EReceive : public SmsE2E, public ::testing::WithParamInterface<Variant> {};

TEST_P(SmsE2EReceive, TwentyMessagesReachTheListAndLeaveTheDevice) {
  Start(GetParam());
  std::vector<sim::Bytes> pdus;
  std::set<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    sim::DeliverParams msg;
    msg.sender = "+42060022" + std::to_string(1000 + i);
    msg.text = "Incoming " + std::to_string(i) + ":";
    if (i % 4 == 0) msg.text += std::string(200, static_cast<char>('a' + i % 26));  // in parts
    expected.insert(msg.sender + "|" + msg.text);
    for (auto& p : sim::EncodeDeliver(msg, 100 + i)) pdus.push_back(p);
  }
  std::mt19937 rng(8);
  std::shuffle(pdus.begin(), pdus.end(), rng);
  for (const auto& p : pdus) ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(p)));

  // The application's part: take every decoded message, put parts together, and
  // have it deleted.
  std::map<std::string, std::map<int, std::string>> parts;  // sender|ref -> seq -> text
  std::set<std::string> got;
  std::size_t taken = 0;
  auto take = [&] {
    for (int i = 0; i < list->GetCount(); ++i) {
      VZelSMSRecord* r = list->GetRecord(i);
      if (r->GetStoreName() == "PC" || (r->GetState() != SMSSIMRECVUNREAD && r->GetState() != SMSSIMRECVREAD)) continue;
      VZelSMSUDHElement e;
      const std::string number = r->GetNumber();
      if (r->GetUDHCount() > 0 && r->GetUDHElement(0, e) && e.IEI == 0 && e.Rest.size() == 2) {
        auto& p = parts[number + "|" + std::to_string(e.FirstByte)];
        p[static_cast<unsigned char>(e.Rest[1])] = r->GetText();
        if (static_cast<int>(p.size()) == static_cast<unsigned char>(e.Rest[0])) {
          std::string all;
          for (auto& [seq, text] : p) all += text;
          got.insert(number + "|" + all);
        }
      } else {
        got.insert(number + "|" + r->GetText());
      }
      ++taken;
      list->DeleteSMS(r);
    }
    return taken == pdus.size() && sim.Stored("SM").empty() && sim.Stored("ME").empty();
  };
  ASSERT_TRUE(RunUntil(take, 40000)) << taken << " of " << pdus.size() << " taken";
  EXPECT_EQ(got, expected);
  for (int i = 0; i < list->GetCount(); ++i) EXPECT_NE(list->GetRecord(i)->GetState(), SMS_READFAILED);
}

INSTANTIATE_TEST_SUITE_P(Table, SmsE2EReceive,
                         ::testing::Values(Variant{"EchoOnCmee0", true, 0, "", ""},
                                           Variant{"SiemensM1EchoOff", false, 2, "SIEMENS", "M1"}),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

TEST_F(SmsE2E, RefusedTwiceThenAcceptedIsSentOnce) {
  Start(Variant{"Generic", true, 2, "", ""});
  sim.Script("+CMGS", sim::Scripted::Cms(500), 2);
  VZelSMSRecord* r = Queue("+420600333444", "third time lucky", 3);
  ASSERT_TRUE(RunUntil([&] { return SendStatus(r) == SMSOP_SUCCESS; }, 15000));
  const auto sent = sim.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].submit.text, "third time lucky");
  EXPECT_EQ(sent[0].mr, r->GetMR());
  EXPECT_EQ(r->GetSendAttemptLimit(), 1);
}

}  // namespace
