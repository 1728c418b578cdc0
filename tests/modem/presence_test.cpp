// The presence test in virtual time: its states and events, the S-register query,
// WAIT, four lost lives leading to a restart, and the modal reset question.
#include <gtest/gtest.h>

#include "base/app_info.h"
#include "base/message_box.h"
#include "modem/data_mode.h"
#include "modem/presence.h"
#include "modem_rig.h"

namespace {

class Presence : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Build(1, 50, {{"+CSQ"}});
    rig.EnterCommandMode();
    p = rig.modem->PresencePerif();
  }
  void Command() {
    rig.rec[0]->queue.push_back({"+CSQ"});
    rig.Advance(20);
  }
  ModemRig rig;
  VZelDECTModemPerif_Active* p = nullptr;
};

TEST_F(Presence, StatesAndEvents) {
  ASSERT_EQ(p->State(), 7);
  std::vector<Tristate> events;
  rig.modem->Changed_Present = [&](TObject* sender, Tristate t) {
    EXPECT_EQ(sender, p);
    events.push_back(t);
  };
  int idles = 0;
  rig.modem->OnIdle = [&](VZelDECTModem*, std::uint32_t) { ++idles; };

  p->ResetConnection(rig.Now());
  EXPECT_EQ(p->State(), 1);
  Command();  // a command claimed while presence is unknown: probe state
  EXPECT_EQ(p->State(), 0);
  EXPECT_EQ(rig.modem->BusyTags().find('A') != std::string::npos, true);
  rig.Recv("OK\r\n");
  EXPECT_EQ(p->State(), 6);
  rig.Advance(250);
  EXPECT_EQ(p->State(), 7);
  EXPECT_EQ(rig.modem->BusyTags().find('A'), std::string::npos);
  const int idlesBefore = idles;
  Command();
  EXPECT_EQ(p->State(), 3);
  rig.Recv("OK\r\n");
  EXPECT_EQ(p->State(), 6);
  rig.Advance(250);
  EXPECT_EQ(p->State(), 7);
  EXPECT_GT(idles, idlesBefore);
  EXPECT_EQ(events, (std::vector<Tristate>{TristateUnkn, TristateFalse, TristateTrue}));
}

TEST_F(Presence, ProbesWithATInStateZero) {
  p->SetState(0);
  p->TimeStamp = rig.Now();
  rig.Advance(900);
  EXPECT_EQ(rig.channel.TakeSent(), "");
  rig.Advance(200);
  EXPECT_EQ(rig.channel.TakeSent(), "AT\r");
  rig.Recv("OK\r\n");
  EXPECT_EQ(p->State(), 6);
  EXPECT_EQ(rig.modem->Present().GetActual(), TristateTrue);
}

TEST_F(Presence, SRegisterQuery) {
  rig.modem->SendLine(rig.Now(), "ATS0?\r");
  EXPECT_EQ(p->State(), 5);
  rig.Recv("5\r\n");
  EXPECT_EQ(p->State(), 5);
  rig.Recv("OK\r\n");
  EXPECT_EQ(p->State(), 6);
  rig.Advance(250);
  EXPECT_EQ(p->State(), 7);
}

TEST_F(Presence, WaitSendsBackToCommandOut) {
  Command();
  rig.Recv("OK\r\n");
  ASSERT_EQ(p->State(), 6);
  rig.Advance(100);
  rig.Recv("WAIT\r\n");
  EXPECT_EQ(p->State(), 3);
  EXPECT_EQ(p->StateTime, rig.Now());
}

// A device that answers only the bare "AT" of the escape sequence: every command
// times out, and after the fourth the whole modem starts again.
TEST_F(Presence, FourLostLivesRestartEverything) {
  rig.channel.onSend = [&](const std::string& chunk) {
    if (chunk == "AT\r") rig.loop->Post([&] { rig.channel.Feed("OK\r\n"); });
  };
  std::vector<int> traces;
  rig.modem->OnError = [&](VZelDECTModem*, int level, const std::string&) {
    if (level == 2) traces.push_back(level);
  };
  RecPerif& rec = *rig.rec[0];
  rec.queue.push_back({"+CSQ"});
  rec.repeat = true;
  const int resetsBefore = rec.resets;
  ASSERT_TRUE(rig.loop->PumpUntil([&] { return rec.resets > resetsBefore; }, 120000, 20));
  EXPECT_EQ(traces.size(), 1u);
  EXPECT_EQ(rec.claimed.size(), 4u);
  EXPECT_EQ(p->Lives, 4);
  EXPECT_EQ(p->State(), 1);
}

// The box answers through the message-box seam; the handler is put back afterwards.
class ResetQuestion : public Presence {
 protected:
  void TearDown() override { SetMessageBoxHandler({}); }
};

// The question runs a nested loop: while it is open, the modem neither polls nor
// takes received lines; they are taken once it is answered.
TEST_F(ResetQuestion, HoldsTheModemWhileOpen) {
  rig.modem->Options().AutoRestartOnDisconnect = false;
  RecPerif& rec = *rig.rec[0];
  int asked = 0;
  std::size_t seenInside = 0;
  int pollsInside = 0;
  SetMessageBoxHandler([&](const std::string&, const std::string& text, std::uint32_t) {
    ++asked;
    EXPECT_NE(text.find("Za"), std::string::npos);
    const std::size_t seen0 = rec.seen.size();
    const int polls0 = rec.polls;
    rig.channel.Feed("+CSQ: 5,5\r\n");
    rig.loop->Advance(200);
    seenInside = rec.seen.size() - seen0;
    pollsInside = rec.polls - polls0;
    return IDNO;
  });
  p->ResetFlagged = true;  // as after the fourth lost life
  rig.Advance(20);
  ASSERT_EQ(asked, 1);
  EXPECT_EQ(seenInside, 0u);
  EXPECT_EQ(pollsInside, 0);
  EXPECT_FALSE(p->ResetFlagged);
  rig.Advance(40);
  bool found = false;
  for (const auto& s : rec.seen) found |= s.line == "+CSQ: 5,5\r\n";
  EXPECT_TRUE(found);
}

// Asked through the assigned application information (its box holds the
// application-running notice off and comes to the front), else through a plain box;
// either is a Yes/No box captioned "Error". Yes starts every peripheral again; No
// leaves the device, the state and the lives as they are.
TEST_F(ResetQuestion, AskedThroughAppInfoOrAPlainBoxAndNoLeavesTheDeviceAlone) {
  rig.modem->Options().AutoRestartOnDisconnect = false;
  RecPerif& rec = *rig.rec[0];
  for (const bool withAppInfo : {true, false}) {
    for (const int answer : {IDYES, IDNO}) {
      SCOPED_TRACE(std::string(withAppInfo ? "AppInfo" : "plain") + (answer == IDYES ? ", Yes" : ", No"));
      VZelAppInfo info;
      rig.modem->SetAppInfo(withAppInfo ? &info : nullptr);
      std::vector<std::string> boxes;
      bool inhibited = false;
      SetMessageBoxHandler([&](const std::string& caption, const std::string& text, std::uint32_t flags) {
        boxes.push_back(caption + "|" + text);
        EXPECT_EQ(flags & MB_TYPEMASK, MB_YESNO);
        EXPECT_EQ((flags & MB_SETFOREGROUND) != 0, withAppInfo);
        inhibited = info.InhibitApplRunning;
        return answer;
      });
      const int resets = rec.resets, state = p->State();
      p->Lives = 0;
      p->ResetFlagged = true;
      rig.Advance(20);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "Error|Za\xF8\xEDzen\xED bylo pravd\xECpodobn\xEC odpojeno. Za\xE8\xEDt od za\xE8\xE1tku?");
      EXPECT_EQ(inhibited, withAppInfo);
      EXPECT_FALSE(info.InhibitApplRunning);
      EXPECT_FALSE(p->ResetFlagged);
      if (answer == IDYES) {
        EXPECT_EQ(rec.resets, resets + 1);
        EXPECT_EQ(p->Lives, 4);
      } else {
        EXPECT_EQ(rec.resets, resets);
        EXPECT_EQ(p->Lives, 0);
        EXPECT_EQ(p->State(), state);
      }
      rig.modem->SetAppInfo(nullptr);
      rig.EnterCommandMode();
    }
  }
}

}  // namespace
