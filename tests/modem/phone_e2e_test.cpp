// Calls, OBEX, the phonebook and facility locks end to end: the real serial port on
// a pseudo-terminal, the real event loop and the simulated phone behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_rig.h"
#include "modem/calls.h"
#include "modem/locks.h"
#include "modem/obex.h"
#include "modem/phonebook.h"

namespace {

// Each test sets up the simulated phone through sim.With and assigns setUp, if it needs to, before
// calling Up once. That way the device contents and the peripheral settings are both in place
// before the modem first talks to the device. TearDown shuts the rig down.
class PhoneE2E : public ::testing::Test, protected PtyModemRig {
 protected:
  void Up(const char* manufacturer = "", const char* model = "") {
    sim.SetProfile(manufacturer, model);
    VZelModem& m = Build();
    m.SetName("Modem");
    m.Options().MaxCommandLength = 0;
    ShortTimeouts(300, 100);
    // The terminal text is stored only after MaskSecretCodes, so the tests can check that a
    // password sent to the device never shows in the terminal.
    m.OnComTransferData = [this](VZelDECTModem*, std::uint32_t, const std::string& data, bool, int) {
      terminal += MaskSecretCodes(data);
    };
    // This runs after Build and before Go, so anything the hook changes on a peripheral applies
    // from the very first exchange with the device.
    setUp(m);
    ASSERT_TRUE(Go(true));
    // Up returns only once the modem reports ready to go. If that takes more than 60 s, the test
    // fails and prints the simulator transcript.
    ASSERT_TRUE(loop.RunUntil([&] { return modem->CheckReadyToGo(); }, 60000)) << sim.TranscriptText();
  }
  void TearDown() override { Shutdown(); }

  VZelModemPerif_Calls& Calls() { return *modem->FindPerif<VZelModemPerif_Calls>(); }
  VZelModemPerif_OBEX& Obex() { return *modem->FindPerif<VZelModemPerif_OBEX>(); }
  VZelModemPerif_Phonebook& Book() { return *modem->FindPerif<VZelModemPerif_Phonebook>(); }
  VZelModemPerif_Locks& Locks() { return *modem->FindPerif<VZelModemPerif_Locks>(); }
  // What the device said from transcript entry `from` on.
  std::string SaidSince(std::size_t from) {
    std::string s;
    const auto t = sim.Transcript();
    for (std::size_t i = from; i < t.size(); ++i)
      if (t[i].fromModem) s += t[i].bytes;
    return s;
  }

  // The default does nothing. The phonebook and message tests replace it before calling Up.
  std::function<void(VZelModem&)> setUp = [](VZelModem&) {};
  std::string terminal;
};

TEST_F(PhoneE2E, VoiceCallDialledAndHungUp) {
  Up();
  VZelModemPerifRecord_Call* call = Calls().Record().Dial("+420600111222");
  ASSERT_TRUE(loop.RunUntil([&] { return call->State() == 5; }, 30000)) << sim.TranscriptText();
  EXPECT_EQ(call->Phone(), "+420600111222");
  EXPECT_EQ(sim.With([](sim::Engine& e) { return e.calls().size(); }), 1u);
  std::vector<VZelModem_CallFinishReason> ends;
  // The observer is installed only after the call has reached state 5. So `ends` records only the
  // finish events that follow the hang-up, and expecting exactly one vzmcfHangup also shows the
  // call ended once.
  Calls().ChangedCall = [&](VZelDECTModem*, VZelModemPerifRecord_Call* c, const std::string&, VZelModem_CallType,
                            VZelModem_CallState s, std::int32_t) {
    if (s == 0) ends.push_back(c->FinishReason);
  };
  call->Hangup(vzmcfNone, os::GetTickCount());
  ASSERT_TRUE(loop.RunUntil([&] { return Calls().Record().Count() == 0; }, 30000)) << sim.TranscriptText();
  EXPECT_EQ(ends, (std::vector<VZelModem_CallFinishReason>{vzmcfHangup}));
  EXPECT_TRUE(sim.With([](sim::Engine& e) { return e.calls().empty(); }));
}

TEST_F(PhoneE2E, IncomingCallListedAndEnded) {
  Up();
  sim.With([](sim::Engine& e) { e.IncomingCall("+420777000111"); });
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        auto& r = Calls().Record();
        // All four conditions must hold at the same time: one listed call, in state 7, at position
        // 1, with the caller's number.
        return r.Count() == 1 && r.Call(0)->State() == 7 && r.Call(0)->Position == 1 &&
               r.Call(0)->Phone() == "+420777000111";
      },
      30000))
      << sim.TranscriptText();
  EXPECT_TRUE(Calls().Record().Call(0)->Incoming);
  Calls().Record().Call(0)->Hangup(vzmcfNone, os::GetTickCount());
  ASSERT_TRUE(loop.RunUntil([&] { return Calls().Record().Count() == 0; }, 30000)) << sim.TranscriptText();
  EXPECT_TRUE(sim.With([](sim::Engine& e) { return e.calls().empty(); }));
}

TEST_F(PhoneE2E, ObexExchangeReturnsToCommandLines) {
  std::string big;
  // static_cast<char> wraps i*31+7 modulo 256. For example, i=0 gives 7, and i=9 gives 286, which
  // wraps to 30.
  for (int i = 0; i < 500; ++i) big += static_cast<char>(i * 31 + 7);  // CR, LF, bytes >= 128
  sim.With([&](sim::Engine& e) { e.SetObexObject("a1", big); });
  Up("ERICSSON", "T68");
  VZelOBEXObject* a1 = Obex().Record().GetObject("a1");
  VZelOBEXObject* b2 = Obex().Record().GetObject("b2");
  // The wait ends when both objects are no longer wanted, the OBEX peripheral is idle, and the
  // data mode is known and back at 0, that is, on the command lines.
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        return !a1->Wanted() && !b2->Wanted() && Obex().State() == 0 && modem->DataMode().IsKnown() &&
               modem->DataMode().GetActual() == 0;
      },
      60000))
      << sim.TranscriptText();
  EXPECT_EQ(a1->Content, big);
  // Only "a1" was placed in the simulator. So "b2" finishes with an error code instead of content.
  EXPECT_EQ(b2->Error, 0xC4);
  EXPECT_FALSE(sim.With([](sim::Engine& e) { return e.inObexMode(); }));
  const std::size_t from = sim.Transcript().size();
  // A raw identity query answered with the manufacturer and OK shows that the device, too, has
  // left OBEX mode and takes commands again.
  modem->SendRawLine(os::GetTickCount(), "AT+CGMI\r");
  ASSERT_TRUE(loop.RunUntil([&] { return SaidSince(from).find("ERICSSON\r\n\r\nOK\r\n") != std::string::npos; }, 10000))
      << sim.TranscriptText();
}

TEST_F(PhoneE2E, PhonebookOfTwoStoragesMirroredWrittenAndReadBack) {
  sim.With([](sim::Engine& e) {
    e.SetPhonebookEntry("SM", 1, "+420600111222", "Ann");
    e.SetPhonebookEntry("ME", 3, "0600333444", "Bob");
  });
  // The hook enables the phonebook and asks for SM as the current storage before the modem starts.
  // Mirroring then begins as soon as the modem is ready.
  setUp = [](VZelModem& m) {
    auto* book = m.FindPerif<VZelModemPerif_Phonebook>();
    book->Record().SetEnabled(true);
    book->Record().WantedStorage = "SM";
  };
  Up();
  auto mirrored = [&] {
    auto& r = Book().Record();
    VZelModemPhonebookStorage* sm = r.FindStorage("SM");
    VZelModemPhonebookStorage* me = r.FindStorage("ME");
    // Mirroring counts as done when both storages exist with their preset entries, SM is current
    // and the phonebook is idle.
    return sm && me && sm->FindEntry(1) && me->FindEntry(3) && r.Current() == sm && Book().State() == 0;
  };
  ASSERT_TRUE(loop.RunUntil(mirrored, 60000)) << sim.TranscriptText();
  EXPECT_EQ(Book().Record().FindStorage("SM")->FindEntry(1)->Text(), "Ann");
  EXPECT_EQ(Book().Record().FindStorage("ME")->FindEntry(3)->Number(), "0600333444");

  // Entry 5 is empty in the simulator. Setting a wanted number and text queues a write, and
  // HasPendingWrite clears once the write is finished.
  VZelModemPhonebookRecord* e = Book().Record().FindStorage("SM")->GetEntry(5);
  e->SetWantedNumber("+420777888999");
  e->SetWantedText("Cyril");
  ASSERT_TRUE(loop.RunUntil([&] { return !e->HasPendingWrite(); }, 30000)) << sim.TranscriptText();
  const auto stored = sim.With([](sim::Engine& en) { return en.phonebookEntry("SM", 5); });
  ASSERT_TRUE(stored.has_value());
  // The simulator keeps the number without its '+' and with type 145. The read-back at 520 shows
  // the modem turns that back into "+420777888999".
  EXPECT_EQ(stored->number, "420777888999");
  EXPECT_EQ(stored->type, 145);
  EXPECT_EQ(stored->text, "Cyril");

  // Read back from the phone by mirroring it again from the start.
  modem->Restart();
  // After Restart, the wait also requires entry 5 in the fresh mirror, so its number and text must
  // have come from the phone.
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        VZelModemPhonebookStorage* sm = Book().Record().FindStorage("SM");
        return mirrored() && sm->FindEntry(5) != nullptr;
      },
      60000))
      << sim.TranscriptText();
  VZelModemPhonebookRecord* back = Book().Record().FindStorage("SM")->FindEntry(5);
  EXPECT_EQ(back->Number(), "+420777888999");
  EXPECT_EQ(back->Text(), "Cyril");
}

TEST_F(PhoneE2E, FacilityQueryAnsweredForThreeClasses) {
  // The barring starts as 1|2|4 = 7. The query with mode 2 gets one status per class, hence three
  // "1"s. Unlocking class 2 with the password leaves 7 without 2, which is 5.
  sim.With([](sim::Engine& e) { e.SetBarring("AO", 1 | 2 | 4); });
  Up();
  std::vector<std::string> statuses;
  Locks().ChangedLocks = [&](VZelDECTModem*, const std::string& s) { statuses.push_back(s); };
  modem->SendRawLine(os::GetTickCount(), "AT+CLCK=\"AO\",2\r");
  ASSERT_TRUE(loop.RunUntil([&] { return statuses.size() == 3 && Locks().State() == 0; }, 20000))
      << sim.TranscriptText();
  EXPECT_EQ(statuses, (std::vector<std::string>{"1", "1", "1"}));
  // A change with the password: sent in clear, shown masked.
  modem->SendRawLine(os::GetTickCount(), "AT+CLCK=\"AO\",0,\"0000\",2\r");
  ASSERT_TRUE(loop.RunUntil([&] { return sim.With([](sim::Engine& e) { return e.barring("AO"); }) == 5; }, 20000));
  EXPECT_NE(terminal.find("+CLCK=\"AO\",0,\"****\",2"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("\"0000\""), std::string::npos) << terminal;
}

// How often the modem sent a command line holding `what`.
int SentLines(const std::vector<sim::TranscriptEntry>& t, const std::string& what) {
  int n = 0;
  for (const auto& e : t)
    if (!e.fromModem && e.bytes.find(what) != std::string::npos) ++n;
  return n;
}

// The phone reports call events; the far end of the call hangs up after an idle
// event: the call is over and nothing dials it again.
TEST_F(PhoneE2E, CallEndedByTheFarEndIsNotDialledAgain) {
  Up("ERICSSON", "T68");
  // The test waits for call event reporting (ActualECAM 1) before dialling, so the injected *ECAV
  // idle event is taken as a report on that call.
  ASSERT_TRUE(loop.RunUntil([&] { return Calls().Record().ActualECAM == 1; }, 20000)) << sim.TranscriptText();
  VZelModemPerifRecord_Call* call = Calls().Record().Dial("0600111222");
  ASSERT_TRUE(loop.RunUntil([&] { return call->State() == 5; }, 30000)) << sim.TranscriptText();
  sim.Inject("*ECAV: 1,0,1,08,016");
  sim.With([](sim::Engine& e) { e.RemoteHangUp(); });
  ASSERT_TRUE(loop.RunUntil([&] { return Calls().Record().Count() == 0; }, 20000)) << sim.TranscriptText();
  // The predicate is always false, so the loop simply runs for 3 s. Any redial the modem might
  // attempt would have time to show up before the count of dial lines is checked.
  loop.RunUntil([] { return false; }, 3000);
  EXPECT_EQ(SentLines(sim.Transcript(), "D0600111222"), 1) << sim.TranscriptText();
  EXPECT_EQ(Calls().Record().Count(), 0);
  EXPECT_TRUE(sim.With([](sim::Engine& e) { return e.calls().empty(); }));
}

// Of an active call and a waiting one, the waiting one is hung up: released within a
// few polls, and a message queued meanwhile goes out.
TEST_F(PhoneE2E, WaitingCallHungUpAndAMessageSentMeanwhile) {
  // TimeoutAfterMessage is set before start, so the queued message can go out while the call is
  // still active.
  setUp = [](VZelModem& m) { m.FindPerif<VZelModemPerif_SMSs>()->Record().TimeoutAfterMessage = 20; };
  Up();
  VZelModemPerifRecord_Call* out = Calls().Record().Dial("+420600111222");
  ASSERT_TRUE(loop.RunUntil([&] { return out->State() == 5; }, 30000)) << sim.TranscriptText();
  sim.With([](sim::Engine& e) { e.IncomingCall("+420777000111"); });
  ASSERT_TRUE(loop.RunUntil(
      [&] { return Calls().Record().Count() == 2 && Calls().Record().Call(1)->State() == 8; }, 30000))
      << sim.TranscriptText();
  VZelSMSRecord* message = QueueMessage(*modem, "sent beside two calls");
  Calls().Record().Call(1)->Hangup(vzmcfNone, os::GetTickCount());
  ASSERT_TRUE(loop.RunUntil([&] { return Calls().Record().Count() == 1; }, 10000)) << sim.TranscriptText();
  EXPECT_EQ(SentLines(sim.Transcript(), "+CHLD=12"), 1);
  ASSERT_TRUE(loop.RunUntil([&] { return MessageSent(message); }, 30000)) << sim.TranscriptText();
  EXPECT_EQ(sim.Sent().size(), 1u);
  EXPECT_EQ(out->State(), 5);
  EXPECT_EQ(sim.With([](sim::Engine& e) { return e.calls().size(); }), 1u);
}

}  // namespace
