// The GSM modem in virtual time against a simulated device that stalls while a
// message goes out: a prompt that never comes is given up within seconds and the
// command cancelled; the long answer time of a send starts with its PDU; a device
// that restarts without a word at the prompt is found at once and sends the message
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include "modem/presence.h"
#include "modem/sms_perif.h"
#include "sim/sim_pdu.h"
#include "sim_device_rig.h"

namespace {

struct StallRig : SimDeviceRig {
  explicit StallRig(const std::function<void(sim::Settings&)>& device = nullptr) {
    if (device) Device(device);
    WantMessages(500);
    modem->Timeouts().SetAfterCommand(3000);  // as the application has it
    modem->OnDeviceRestarted = [this](VZelDECTModem*, const std::string& why) { restarts.push_back(why); };
    modem->OnError = [this](VZelDECTModem*, int level, const std::string& text) {
      if (level == 1) notes.push_back(text);
    };
    Start();
    EXPECT_TRUE(RunUntil([&] { return Writes("+CNMI=2") == 1 && Sms().SMSState() == 0; }));
  }
  // When the modem first wrote what (after a given time), -1 when it did not.
  sim::Ms WriteAt(const std::string& what, sim::Ms after = -1) {
    for (const auto& e : device->transcript())
      if (!e.fromModem && e.at > after && e.bytes.find(what) != std::string::npos) return e.at;
    return -1;
  }
  int Writes(const std::string& what) {
    int n = 0;
    for (const auto& e : device->transcript())
      if (!e.fromModem && e.bytes.find(what) != std::string::npos) ++n;
    return n;
  }
  VZelSMSRecord* Queue(const std::string& number) {
    VZelSMSRecord* r = Sms().SMSList()->AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumber(number);
    r->SetText("stalled");
    r->AddOperation("", SMSOP_SEND);
    return r;
  }
  static bool Sent(VZelSMSRecord* r) {
    std::string key;
    std::uint8_t status = 0;
    return r->GetOperation(0, key, status) && status == SMSOP_SUCCESS;
  }
  std::vector<std::string> restarts;
  std::vector<std::string> notes;
};

TEST(SmsStall, ALostPromptIsGivenUpWithinSecondsAndTheCommandCancelled) {
  StallRig d;
  d.device->Script("+CMGS", sim::Scripted::Silence(), 1);
  VZelSMSRecord* r = d.Queue("+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return StallRig::Sent(r); }, 120000)) << d.device->TranscriptText();
  const sim::Ms lost = d.WriteAt("AT+CMGS=");
  const sim::Ms cancelled = d.WriteAt("\x1b", lost);
  ASSERT_GE(cancelled, 0) << d.device->TranscriptText();
  // The standard answer time and a little for the prompt, not the time of a send.
  EXPECT_LE(cancelled - lost, 3000 + 2000 + 500) << d.device->TranscriptText();
  EXPECT_GT(cancelled - lost, 3000);
  ASSERT_EQ(d.device->sent().size(), 1u);
  EXPECT_EQ(d.device->sent()[0].mr, r->GetMR());
  EXPECT_EQ(d.Sms().UnconfirmedSends(), 0);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_NE(d.notes[0].find("No answer from the modem within 5022 ms to \"AT+CMGS="), std::string::npos) << d.notes[0];
}

// The network takes its time: the answer comes long after the PDU, within the answer
// time of a send, and is taken.
TEST(SmsStall, TheAnswerTimeOfASendStartsWithItsPdu) {
  StallRig d;
  d.device->Script("+CMGS", sim::Scripted::DelayBy(30000), 1);
  VZelSMSRecord* r = d.Queue("+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return StallRig::Sent(r); }, 120000)) << d.device->TranscriptText();
  EXPECT_EQ(d.device->sent().size(), 1u);
  EXPECT_TRUE(d.notes.empty()) << d.notes[0];
  EXPECT_EQ(d.Writes("\x1b"), 0);
}

// The device restarts without a word just as the command goes out: the lost prompt
// is given up, the indications read back show the restart, the set-up is made again
// and the message goes once.
TEST(SmsStall, ARestartWithoutAWordAtThePromptIsFoundAtOnce) {
  StallRig d;
  d.device->Script("+CMGS", sim::Scripted::Silence(), 1);
  VZelSMSRecord* r = d.Queue("+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return d.WriteAt("AT+CMGS=") >= 0; }));
  const sim::Ms lost = d.WriteAt("AT+CMGS=");
  d.device->Reset();
  ASSERT_TRUE(d.RunUntil([&] { return StallRig::Sent(r); }, 120000)) << d.device->TranscriptText();
  EXPECT_EQ(d.restarts, (std::vector<std::string>{"the new-message indications read back different"}));
  // Read back once the lost command was given up (and the line found in command
  // mode again), not at the next period.
  const sim::Ms readBack = d.WriteAt("AT+CNMI?", lost);
  ASSERT_GE(readBack, 0);
  EXPECT_LT(readBack - lost, 15000) << d.device->TranscriptText();
  EXPECT_GE(d.WriteAt("AT+CNMI=2", readBack), 0);
  EXPECT_EQ(d.device->sent().size(), 1u);
  EXPECT_EQ(d.Sms().UnconfirmedSends(), 0);
}

// The device takes the message and gives its reference, then restarts without a
// word before its final result: the message is sent and never goes again.
TEST(SmsStall, AMessageTheDeviceTookWithItsReferenceIsNeverSentAgain) {
  StallRig d;
  d.device->Script("+CMGS", sim::Scripted::Answer({"+CMGS: 7"}, ""), 1);
  VZelSMSRecord* r = d.Queue("+420600111222");
  ASSERT_TRUE(d.RunUntil([&] { return StallRig::Sent(r); })) << d.device->TranscriptText();
  d.device->Reset();
  d.Run(3 * VZelModemPerif_SMSs::kSendAnswerMs);
  EXPECT_EQ(r->GetMR(), 7);
  EXPECT_TRUE(StallRig::Sent(r));
  EXPECT_EQ(d.Writes("AT+CMGS="), 1) << d.device->TranscriptText();
  EXPECT_EQ(d.Sms().UnconfirmedSends(), 0);
  EXPECT_EQ(d.restarts.size(), 1u) << "found by the indications read back";
}

// A burst of incoming messages while the application takes each one it was handed,
// once a second, as its file pass does: each message taken leaves the device within
// about a second, ahead of the listings and reads the burst keeps bringing.
TEST(SmsBurst, EachMessageTakenLeavesTheDeviceWithinASecondWhileTheBurstGoesOn) {
  StallRig d([](sim::Settings& s) { s.smCapacity = 200; });
  constexpr int kMessages = 60;
  int delivered = 0;
  const os::TimerId pour = d.rig.loop->StartTimer(600, [&] {
    if (delivered == kMessages) return;
    sim::DeliverParams msg;
    msg.text = "burst " + std::to_string(delivered++);
    d.device->ReceiveText(msg);
  });
  struct Taken {
    int index;
    std::uint32_t at;
    int with;  // taken in the same pass
  };
  std::vector<Taken> taken;
  VZelSMSList* list = d.Sms().SMSList();
  const os::TimerId pass = d.rig.loop->StartTimer(1000, [&] {
    std::vector<VZelSMSRecord*> now;
    for (int i = 0; i < list->GetCount(); ++i) {
      VZelSMSRecord* r = list->GetRecord(i);
      if (r->GetStoreName() != "PC" && (r->GetState() == SMSSIMRECVUNREAD || r->GetState() == SMSSIMRECVREAD))
        now.push_back(r);
    }
    for (VZelSMSRecord* r : now) {
      taken.push_back({r->GetIndex(), d.rig.Now(), static_cast<int>(now.size())});
      list->DeleteSMS(r);
    }
  });
  const bool settled = d.RunUntil(
      [&] { return delivered == kMessages && taken.size() == kMessages && d.device->stored().empty(); }, 300000);
  d.rig.loop->StopTimer(pour);
  d.rig.loop->StopTimer(pass);
  ASSERT_TRUE(settled) << taken.size() << " taken, " << d.device->stored().size() << " left";
  const auto transcript = d.device->transcript();
  std::uint32_t worst = 0;
  for (const Taken& t : taken) {
    const std::string del = "AT+CMGD=" + std::to_string(t.index) + "\r";
    sim::Ms at = -1;
    for (const auto& e : transcript)
      if (!e.fromModem && e.at >= static_cast<sim::Ms>(t.at) && e.bytes.find(del) != std::string::npos) {
        at = e.at;
        break;
      }
    ASSERT_GE(at, 0) << del;
    const auto after = static_cast<std::uint32_t>(at - static_cast<sim::Ms>(t.at));
    worst = std::max(worst, after);
    // One command of each kind may be in flight; then the deletions of that pass.
    EXPECT_LE(after, 1000u + 250u * static_cast<std::uint32_t>(t.with)) << del << " taken with " << t.with;
  }
  std::cout << "deleted at most " << worst << " ms after it was taken\n";
}

}  // namespace
