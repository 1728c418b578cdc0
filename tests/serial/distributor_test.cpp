/*
 * Drives a tree of distributors in virtual time: a VZelTopDistributor fed by a FakeChannel, with
 * VZelDistributor links below it, and each test installing lambdas as handlers and logging what
 * they see. Received text (direction 0) and sent text (direction 1) collect in per-channel buffers
 * at the top. On each arrival and each 20 ms tick, the nodes' decode handlers may claim a unit by
 * setting an end position and a flag. The logs show the text going through Transfer handlers
 * top-down, with only bytes not shown before, and then as one unit through Poll handlers
 * bottom-up. Further tests pin down competing claims, timeouts across the tick wrap, re-entrant
 * calls from handlers, exceptions, and buffer and channel bookkeeping.
 */
#include "serial/distributor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake_channel.h"
#include "platform/os/tick.h"
#include "platform/os/virtual_event_loop.h"

namespace {

// Writes CR and LF as \r and \n, so a log line stays on one line and matches the escaped literals.
std::string Show(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// A tree in virtual time: a top on a fake channel with a 20 ms timer.
class DistributorTest : public ::testing::Test {
 protected:
  DistributorTest() {
    top = new VZelTopDistributor(&form);
    top->SetName("top");
    top->AutomaticCreate = false;
    timer = new TTimer(&form);
    timer->SetInterval(20);
    channel = new FakeChannel(&form);
    top->SetTimer(timer);
    top->SetComHandler(channel);
    top->Loaded();
  }
  // The tick offset is process-wide and one test moves it, so it is reset after every test.
  ~DistributorTest() override { os::SetTickOffset(0); }

  VZelDistributor* Link(VZelGeneralDistributor* parent, const std::string& name) {
    auto* d = new VZelDistributor(&form);
    d->SetName(name);
    d->SetDistributor(parent);
    return d;
  }

  // Ends a unit at the first `end` of the buffer of Index (this node's claim).
  static void Decoder(VZelGeneralDistributor* d, int dir, char end) {
    // Claims up to and including the first end byte, so "OK\r\nRI" with '\n' gives position 4 with
    // the flag cleared. Without an end byte the node makes no claim and waits for more data.
    auto fn = [end, dir](VZelGeneralDistributor* s, std::uint32_t) {
      const std::string& b = *s->GetComBuffer(dir);
      std::size_t p = b.find(end);
      if (p == std::string::npos) return;
      s->SetComPosition(dir, static_cast<int>(p) + 1);
      s->SetComFlag(dir, false);
    };
    (dir == 0 ? d->OnComRecvDecode : d->OnComSendDecode) = fn;
  }

  // Logs Transfer and Poll calls of a node in one direction.
  void Trace(VZelGeneralDistributor* d, int dir) {
    // A Transfer line shows the node, the new text, the node whose claim won (or nil) and whether
    // nothing was claimed.
    auto transfer = [this](VZelGeneralDistributor* s, std::uint32_t, const std::string& data,
                           VZelGeneralDistributor* lowest, bool failed) {
      log.push_back("T " + s->Name() + " '" + Show(data) + "' " + (lowest ? lowest->Name() : "nil") +
                    (failed ? " failed" : ""));
    };
    auto poll = [this](VZelGeneralDistributor* s, std::uint32_t, const std::string& data, bool& processed) {
      log.push_back("P " + s->Name() + " '" + Show(data) + "'" + (processed ? " processed" : ""));
    };
    (dir == 0 ? d->OnComRecvTransfer : d->OnComSendTransfer) = transfer;
    (dir == 0 ? d->OnComRecvPoll : d->OnComSendPoll) = poll;
  }

  // Declared before form, so the loop is built first and destroyed after the components.
  os::VirtualEventLoop loop;
  TComponent form;
  VZelTopDistributor* top;
  TTimer* timer;
  FakeChannel* channel;
  std::vector<std::string> log;
};

TEST_F(DistributorTest, LineChunksGiveExactTransferAndPollSequence) {
  VZelDistributor* link = Link(top, "L");
  Decoder(link, 0, '\n');
  Trace(top, 0);
  Trace(link, 0);
  int ticks = 0;
  link->OnTimerPoll = [&](VZelGeneralDistributor*, std::uint32_t) { ++ticks; };

  // The first chunk holds one whole unit plus "RI", and the second chunk completes "RING\r\n".
  channel->Feed("OK\r\nRI");
  channel->Feed("NG\r\n");
  EXPECT_EQ(ticks, 2);  // a tick right after each received chunk
  loop.Advance(100);    // timer ticks re-offer nothing new

  // The unclaimed "RI" goes to Transfer as nil and failed. When "NG\r\n" arrives only that new
  // part is transferred, yet Poll gets the whole unit "RING\r\n". Transfer visits top then L; Poll
  // visits L then top.
  std::vector<std::string> want = {
      "T top 'OK\\r\\n' L", "T L 'OK\\r\\n' L",  "P L 'OK\\r\\n'",     "P top 'OK\\r\\n'",
      "T top 'RI' nil failed", "T L 'RI' nil failed", "T top 'NG\\r\\n' L", "T L 'NG\\r\\n' L",
      "P L 'RING\\r\\n'",  "P top 'RING\\r\\n'",
  };
  EXPECT_EQ(log, want);
  EXPECT_TRUE(top->GetComBuffer(0)->empty());
}

TEST_F(DistributorTest, SendPassShowsEveryByteOnceThenTheUnit) {
  VZelDistributor* raw = Link(top, "raw");
  Decoder(raw, 1, '\r');
  std::string chars;
  raw->OnComSendCharPoll = [&](VZelGeneralDistributor*, std::uint32_t, char c) { chars += c; };
  Trace(top, 1);
  Trace(raw, 1);
  // A send runs its own pass in direction 1: the bytes go to the channel, each byte goes to the
  // character handler, and then the unit goes through Transfer and Poll as on receive.
  raw->SendComText("AT\r");
  EXPECT_EQ(channel->sent, "AT\r");
  EXPECT_EQ(chars, "AT\r");
  std::vector<std::string> want = {"T top 'AT\\r' raw", "T raw 'AT\\r' raw", "P raw 'AT\\r'", "P top 'AT\\r'"};
  EXPECT_EQ(log, want);
}

TEST_F(DistributorTest, TransferWalkRunsForAnEmptyNewPart) {
  // A decoder that claims text already shown (here: on request) still makes the
  // Transfer handlers run, with nothing new, before the Poll.
  VZelDistributor* link = Link(top, "L");
  bool flush = false;
  link->OnComRecvDecode = [&](VZelGeneralDistributor* s, std::uint32_t) {
    if (flush) {
      s->SetComPosition(0, static_cast<int>(s->GetComBuffer(0)->size()));
      s->SetComFlag(0, false);
    }
  };
  Trace(link, 0);
  channel->Feed("AB");
  flush = true;
  // The tick reruns the decoder, which now claims the whole buffer. The Transfer walk still runs,
  // with an empty new part, before Poll gets "AB".
  loop.Advance(20);
  std::vector<std::string> want = {"T L 'AB' nil failed", "T L '' L", "P L 'AB'"};
  EXPECT_EQ(log, want);
}

// Text shown before it forms units (put back at the front as shown, or shown while no
// consumer claimed it) is not shown again when the units are cut from it later, one by
// one: every byte reaches the character and transfer handlers once.
TEST_F(DistributorTest, TextShownBeforeItsUnitsIsNotShownAgain) {
  VZelDistributor* link = Link(top, "L");
  bool claim = false;
  link->OnComRecvDecode = [&](VZelGeneralDistributor* s, std::uint32_t) {
    const std::string& b = *s->GetComBuffer(0);
    const std::size_t p = b.find('\n');
    if (!claim || p == std::string::npos) return;
    s->SetComPosition(0, static_cast<int>(p) + 1);
    s->SetComFlag(0, false);
  };
  std::string chars;
  link->OnComRecvCharPoll = [&](VZelGeneralDistributor*, std::uint32_t, char c) { chars += c; };
  Trace(link, 0);

  channel->Feed("A\r\nB\r\n");  // nobody claims it yet
  // The text goes in front of the buffer, already counted as shown: "X\r\nY\r\nA\r\nB\r\n".
  top->PutBackReceived(nullptr, "X\r\nY\r\n");
  claim = true;
  // With claims on, the buffer is cut one unit at a time. The four units shown earlier get empty
  // Transfers, only "C\r\n" is new, and the character handler never sees X or Y.
  channel->Feed("C\r\n");
  EXPECT_EQ(chars, "A\r\nB\r\nC\r\n");
  const std::vector<std::string> want = {
      "T L 'A\\r\\nB\\r\\n' nil failed",
      "T L '' L", "P L 'X\\r\\n'", "T L '' L", "P L 'Y\\r\\n'",
      "T L '' L", "P L 'A\\r\\n'", "T L '' L", "P L 'B\\r\\n'",
      "T L 'C\\r\\n' L", "P L 'C\\r\\n'"};
  EXPECT_EQ(log, want);
}

// Each of the two nodes claims up to its position with its flag; winner names the node whose Poll
// runs first.
struct LowestCase {
  int posA;
  bool flagA;
  int posB;
  bool flagB;
  const char* winner;
};

class LowestRule : public DistributorTest, public ::testing::WithParamInterface<LowestCase> {};

TEST_P(LowestRule, EarliestUnitWinsAndTiesFavourALaterCompleteClaim) {
  const LowestCase& c = GetParam();
  VZelDistributor* a = Link(top, "A");
  VZelDistributor* b = Link(top, "B");
  auto claim = [](int pos, bool flag) {
    return [pos, flag](VZelGeneralDistributor* s, std::uint32_t) {
      if (static_cast<int>(s->GetComBuffer(0)->size()) < pos) return;
      s->SetComPosition(0, pos);
      s->SetComFlag(0, flag);
    };
  };
  a->OnComRecvDecode = claim(c.posA, c.flagA);
  b->OnComRecvDecode = claim(c.posB, c.flagB);
  std::string first;
  auto poll = [&](VZelGeneralDistributor* s, std::uint32_t, const std::string&, bool&) {
    if (first.empty()) first = s->Name();
  };
  a->OnComRecvPoll = poll;
  b->OnComRecvPoll = poll;
  channel->Feed("0123456789");
  EXPECT_EQ(first, c.winner);
}

// The earlier end wins (3 before 5). At equal ends, B, the later node, wins only when its own flag
// is cleared; with B's flag set, A wins.
INSTANTIATE_TEST_SUITE_P(Cases, LowestRule,
                         ::testing::Values(LowestCase{5, false, 3, false, "B"}, LowestCase{3, false, 5, false, "A"},
                                           LowestCase{4, false, 4, true, "A"}, LowestCase{4, false, 4, false, "B"},
                                           LowestCase{4, true, 4, true, "A"}));

TEST_F(DistributorTest, TicksRunChildrenBeforeParentsAndSkipDisabledSubtrees) {
  VZelDistributor* a = Link(top, "A");
  VZelDistributor* a1 = Link(a, "A1");
  VZelDistributor* a2 = Link(a, "A2");
  VZelDistributor* b = Link(top, "B");
  VZelDistributor* b1 = Link(b, "B1");
  for (VZelGeneralDistributor* d : std::vector<VZelGeneralDistributor*>{top, a, a1, a2, b, b1})
    d->OnTimerPoll = [this](VZelGeneralDistributor* s, std::uint32_t) { log.push_back(s->Name()); };
  loop.Advance(20);
  // Post-order: each node's children in order, then the node itself, with the top last.
  EXPECT_EQ(log, (std::vector<std::string>{"A1", "A2", "A", "B1", "B", "top"}));
  log.clear();
  // A disabled node drops out together with its whole subtree.
  b->GlobalEnabled = false;
  loop.Advance(20);
  EXPECT_EQ(log, (std::vector<std::string>{"A1", "A2", "A", "top"}));
  log.clear();
  // Removing a child moves the last child into its place.
  a1->SetDistributor(nullptr);
  b->GlobalEnabled = true;
  loop.Advance(20);
  EXPECT_EQ(log, (std::vector<std::string>{"A2", "A", "B1", "B", "top"}));
  log.clear();
  top->TimerEnabled = false;
  loop.Advance(100);
  EXPECT_TRUE(log.empty());
}

TEST_F(DistributorTest, OneShotTimeoutAcrossTheTickWrapFiresOnce) {
  // Shifts the tick count so that it wraps to zero 500 ms from here, in the middle of the timeout
  // below.
  os::SetTickOffset(static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(loop.Now()) - 500u));
  VZelDistributor* link = Link(top, "L");
  std::vector<std::uint32_t> fired;
  link->OnTimeout = [&](VZelGeneralDistributor*, std::uint32_t t) { fired.push_back(t); };
  loop.Advance(20);
  const std::uint32_t armedAt = link->LastPassTime();
  link->StartTimeout(1000);
  loop.Advance(3000);
  ASSERT_EQ(fired.size(), 1u);
  // Unsigned subtraction gives the time elapsed across the wrap; for example, 0x100 - 0xFFFFFF00 =
  // 0x200.
  const std::uint32_t waited = fired[0] - armedAt;  // modulo 2^32
  EXPECT_GT(waited, 1000u);
  // The bound allows the timeout to fire up to one 20 ms tick late.
  EXPECT_LE(waited, 1020u);
  EXPECT_FALSE(link->TimeoutArmed());

  // A start stamp later than the last pass (here: after the wrap, the pass before
  // it) counts from the last pass instead of firing at once.
  os::SetTickOffset(static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(loop.Now()) - 50u));
  loop.Advance(20);
  link->SetLastPassTime(os::GetTickCount() + 1000u);
  link->StartTimeout(100);
  fired.clear();
  // 80 ms is under the 100 ms timeout, so nothing has fired yet; by 180 ms it has fired exactly
  // once.
  loop.Advance(80);
  EXPECT_TRUE(fired.empty());
  loop.Advance(100);
  EXPECT_EQ(fired.size(), 1u);

  link->StartTimeout(1000);
  // A negative duration cancels the pending 1000 ms timeout.
  link->StartTimeout(-1);
  fired.clear();
  loop.Advance(3000);
  EXPECT_TRUE(fired.empty());
}

TEST_F(DistributorTest, DataArrivingInsideAPollHandlerIsTakenByAnotherCycle) {
  VZelDistributor* link = Link(top, "L");
  Decoder(link, 0, '\n');
  std::vector<std::string> units;
  link->OnComRecvPoll = [&](VZelGeneralDistributor*, std::uint32_t, const std::string& data, bool&) {
    units.push_back(data);
    // Data fed from inside Poll: "B\n" is delivered in another cycle after this handler returns,
    // and "C" stays buffered.
    if (data == "A\n") channel->Feed("B\nC");
  };
  channel->Feed("A\n");
  EXPECT_EQ(units, (std::vector<std::string>{"A\n", "B\n"}));
  EXPECT_EQ(*top->GetComBuffer(0), "C");
  EXPECT_FALSE(top->Record(0).InPass);
  channel->Feed("\n");
  EXPECT_EQ(units.back(), "C\n");
}

TEST_F(DistributorTest, SendFromInsideAReceiveHandlerRunsANestedSendPass) {
  VZelDistributor* link = Link(top, "L");
  Decoder(link, 0, '\n');
  Decoder(link, 1, '\r');
  std::vector<std::string> seen;
  link->OnComRecvPoll = [&](VZelGeneralDistributor* s, std::uint32_t, const std::string& data, bool&) {
    seen.push_back("recv " + Show(data));
    // The send pass for "ATA\r" runs to its end inside this handler, before the receive pass goes
    // on to "OK\n".
    if (data == "RING\n") s->SendComText("ATA\r");
  };
  link->OnComSendPoll = [&](VZelGeneralDistributor*, std::uint32_t, const std::string& data, bool&) {
    seen.push_back("send " + Show(data));
  };
  channel->Feed("RING\nOK\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"recv RING\\n", "send ATA\\r", "recv OK\\n"}));
  EXPECT_EQ(channel->sent, "ATA\r");
  EXPECT_TRUE(top->GetComBuffer(0)->empty());
  EXPECT_TRUE(top->GetComBuffer(1)->empty());
}

TEST_F(DistributorTest, DeletingChannelsFromInsideHandlersKeepsTheTreeConsistent) {
  VZelDistributor* link = Link(top, "L");
  TComponent chX, chY;
  chX.SetName("X");
  chY.SetName("Y");
  std::vector<std::string> seen;
  // Channel n keeps received text at buffer index 2n and sent text at 2n + 1, so each channel's
  // unit is cut from its own buffer.
  link->OnAdvancedRecvDecode = [](VZelGeneralDistributor* s, TObject* ch, std::uint32_t) {
    int index = s->ChannelIndex(ch) * 2;
    const std::string& b = *s->GetComBuffer(index);
    std::size_t p = b.find('\n');
    if (p == std::string::npos) return;
    s->SetComPosition(index, static_cast<int>(p) + 1);
    s->SetComFlag(index, false);
  };
  bool deleteX = false;
  link->OnAdvancedRecvPoll = [&](VZelGeneralDistributor*, TObject* ch, std::uint32_t, const std::string& data, bool&) {
    seen.push_back((ch ? ch->Name() : std::string("0")) + " " + Show(data));
    if (ch == &chX && deleteX) top->DeleteChannel(&chX);
  };
  // Unknown channel objects get the next numbers on first use; with main channel 0 that makes
  // three channels.
  EXPECT_EQ(link->ChannelIndex(&chX), 1);
  EXPECT_EQ(link->ChannelIndex(&chY), 2);
  EXPECT_EQ(top->ChannelCount(), 3);

  channel->FeedOn(&chY, "y");  // leaves "y" buffered on channel 2
  deleteX = true;
  channel->FeedOn(&chX, "a\nb\n");
  // The pass stopped after the handler that deleted its channel; Y took number 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"X a\\n"}));
  EXPECT_EQ(top->ChannelCount(), 2);
  EXPECT_EQ(link->ChannelIndex(&chY), 1);
  // Y's buffer moved with its new number, from index 4 to 2, and still holds "y".
  EXPECT_EQ(*top->GetComBuffer(2), "y");
  channel->FeedOn(&chY, "1\n");
  // "1\n" completes the waiting "y" into one unit.
  EXPECT_EQ(seen.back(), "Y y1\\n");
  EXPECT_FALSE(top->DeleteChannel(&chX));

  // Channel 0 deleted from its own handler: the pass stops, later data flows again.
  seen.clear();
  bool deleteMain = true;
  link->OnComRecvDecode = [](VZelGeneralDistributor* s, std::uint32_t) {
    std::size_t p = s->GetComBuffer(0)->find('\n');
    if (p == std::string::npos) return;
    s->SetComPosition(0, static_cast<int>(p) + 1);
    s->SetComFlag(0, false);
  };
  link->OnAdvancedRecvDecode = nullptr;
  link->OnAdvancedRecvPoll = nullptr;
  link->OnComRecvPoll = [&](VZelGeneralDistributor*, std::uint32_t, const std::string& data, bool&) {
    seen.push_back(Show(data));
    if (deleteMain) {
      deleteMain = false;
      // Deleting channel 0 empties its buffer, so "two\n" is never polled.
      top->DeleteChannel(nullptr);
    }
  };
  channel->Feed("one\ntwo\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"one\\n"}));
  EXPECT_TRUE(top->GetComBuffer(0)->empty());
  channel->Feed("three\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"one\\n", "three\\n"}));
}

TEST_F(DistributorTest, AThrowingHandlerLeavesTheTreeUsable) {
  VZelDistributor* link = Link(top, "L");
  Decoder(link, 0, '\n');
  std::vector<std::string> units;
  bool fail = true;
  link->OnComRecvPoll = [&](VZelGeneralDistributor*, std::uint32_t, const std::string& data, bool&) {
    units.push_back(data);
    if (fail) {
      fail = false;
      throw std::runtime_error("handler failed");
    }
  };
  // The exception leaves Feed after "A\n" was polled, with "B" still buffered.
  EXPECT_THROW(channel->Feed("A\nB"), std::runtime_error);
  EXPECT_FALSE(top->Record(0).InPass);
  // The pass state is reset, so the next data is handled normally.
  EXPECT_EQ(link->GetComPosition(0), 0);
  channel->Feed("\n");
  EXPECT_EQ(units, (std::vector<std::string>{"A\n", "B\n"}));

  // A throwing tick handler is not left marked as running.
  int ticks = 0;
  link->OnTimerPoll = [&](VZelGeneralDistributor*, std::uint32_t) {
    if (++ticks == 1) throw std::runtime_error("tick failed");
  };
  // That is three ticks of 20 ms, of which only the first throws.
  loop.Advance(60);  // the timer reports the exception and carries on
  EXPECT_EQ(ticks, 3);
}

TEST_F(DistributorTest, SelectExclusiveDropsBuffersOnlyWhenTheSelectionChanges) {
  VZelDistributor* a = Link(top, "A");
  VZelDistributor* b = Link(top, "B");
  channel->Feed("partial");
  // b's receive direction is turned off and, because the selection changed, the buffer is emptied.
  top->SelectExclusive(a);  // b gets disabled: a change
  EXPECT_TRUE(top->GetComBuffer(0)->empty());
  EXPECT_FALSE(b->GetDirectionEnabled(0));
  channel->Feed("again");
  // The same selection again is no change, so "again" stays.
  top->SelectExclusive(a);
  EXPECT_EQ(*top->GetComBuffer(0), "again");
  // A disabled direction keeps the node and its subtree out of the walks.
  VZelDistributor* b1 = Link(b, "B1");
  Trace(b1, 0);
  channel->Feed("\n");
  // B1 sits under b, whose receive direction is off, so no handler of B1 runs.
  EXPECT_TRUE(log.empty());
}

TEST_F(DistributorTest, ChannelsGrowTheEntriesOfLinksJoiningBeforeAndAfter) {
  VZelDistributor* before = Link(top, "before");
  TComponent ch;
  // Asking the top about an unknown channel registers it as number 1 before "after" exists.
  EXPECT_EQ(top->ChannelIndex(&ch), 1);
  VZelDistributor* after = Link(before, "after");
  after->SetChannelPosition(&ch, 1, 7);
  // "after" joined later yet has entries for channel 1; channel 1's direction 1 is index 3.
  EXPECT_EQ(after->GetComPosition(3), 7);
  EXPECT_EQ(before->GetChannelPosition(&ch, 0), 0);
  // Leaving the tree goes back to one channel; a cycle is refused.
  after->SetDistributor(nullptr);
  // Out of the tree a node has only channel 0, so index 3 is out of range.
  EXPECT_THROW(after->GetComPosition(3), std::out_of_range);
  before->SetDistributor(nullptr);
  after->SetDistributor(before);
  // This would close a cycle, so it is refused and before stays without a parent.
  before->SetDistributor(after);
  EXPECT_EQ(before->Distributor(), nullptr);
  // after's chain now begins with before rather than a top, so buffer access throws.
  EXPECT_THROW(after->GetComBuffer(0), std::logic_error);
  try {
    after->SendComText("x");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "SendComData: VZelDistributor chain does not begin with VZelTopDistributor");
  }
}

TEST_F(DistributorTest, CutBufferAndClearBuffersKeepTheTransferredCountSound) {
  channel->Feed("abcdef");  // no consumer claims: all of it was shown
  // Transferred counts the buffered bytes already shown, here all 6; cutting 2 from the front
  // lowers it to 4.
  EXPECT_EQ(top->Record(0).Transferred, 6);
  EXPECT_EQ(top->CutBuffer(0, 2), 2);
  EXPECT_EQ(*top->GetComBuffer(0), "cdef");
  EXPECT_EQ(top->Record(0).Transferred, 4);
  // -2 is refused, while -1, used at the end, cuts the whole buffer.
  EXPECT_THROW(top->CutBuffer(0, -2), std::out_of_range);
  top->ClearBuffers();
  EXPECT_LE(top->Record(0).Transferred, 0);
  // New text after the clear is shown in full.
  VZelDistributor* link = Link(top, "L");
  Trace(link, 0);
  channel->Feed("xy");
  EXPECT_EQ(log, (std::vector<std::string>{"T L 'xy' nil failed"}));
  EXPECT_EQ(top->CutBuffer(0, -1), 2);
}

TEST_F(DistributorTest, LinksConnectToTheFirstTopOnLoadingAndTheHandlerIsUnhookedWhenReplaced) {
  auto* link = new VZelDistributor(&form);
  link->BeginLoading();
  link->Loaded();
  // A link that finishes loading without a parent joins the top in its owner.
  EXPECT_EQ(link->Distributor(), top);

  auto* other = new FakeChannel(&form);
  top->SetComHandler(other);
  // Replacing the handler unhooks the top from the old channel and hooks it to the new one.
  EXPECT_FALSE(channel->GetOnAdvancedReceiveData());
  EXPECT_TRUE(other->GetOnAdvancedReceiveData());
  delete other;  // the top hears of it and forgets the handler
  EXPECT_EQ(top->ComHandler(), nullptr);
  std::uint32_t t = 0;
  top->SendComData(t, "still shown");  // no port: only the send-side consumers see it
  EXPECT_EQ(*top->GetComBuffer(1), "still shown");
}

TEST(CommunicationChannel, SendDataToChannelSendsOnlyOnItsOwnChannel) {
  FakeChannel c;
  TComponent other;
  // With TreatMainChannelAsNil set, nullptr addresses this channel, and its own pointer or any
  // other channel is refused. With it cleared, the roles of nullptr and its own pointer swap.
  EXPECT_TRUE(c.SendDataToChannel(nullptr, std::string("a")));
  EXPECT_FALSE(c.SendDataToChannel(&c, std::string("b")));
  EXPECT_FALSE(c.SendDataToChannel(&other, std::string("c")));
  c.TreatMainChannelAsNil = false;
  EXPECT_FALSE(c.SendDataToChannel(nullptr, std::string("d")));
  EXPECT_TRUE(c.SendDataToChannel(&c, std::string("e")));
  EXPECT_EQ(c.sent, "ae");
  std::vector<TObject*> channels;
  c.SetOnAdvancedReceiveData([&](VZelCommunicationComponent*, TObject* ch, const char*, std::uint16_t) {
    channels.push_back(ch);
  });
  c.Feed("x");
  c.TreatMainChannelAsNil = true;
  c.Feed("y");
  // Received data names the channel the same way: the channel itself while the flag is off,
  // nullptr while it is on.
  EXPECT_EQ(channels, (std::vector<TObject*>{&c, nullptr}));
}

}  // namespace
