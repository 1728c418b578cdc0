// Framing of the modem's channels: pure tables, then the received side through the
// real tree (split lines, a lone CR, over-long runs, NUL and high bytes).
#include <gtest/gtest.h>

#include "modem/framing.h"
#include "modem_rig.h"

namespace {

struct FrameCase {
  const char* name;
  TFrameCut (*fn)(std::string_view);
  std::string in;
  std::size_t cut;
  bool complete;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Framing : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Framing, Cuts) {
  const FrameCase& c = GetParam();
  const TFrameCut r = c.fn(c.in);
  EXPECT_EQ(r.Cut, c.cut);
  if (r.Cut != 0) {
    EXPECT_EQ(r.Complete, c.complete);
  }
}

const std::string k401(401, 'x');
const std::string k400(400, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        FrameCase{"RecvOkFirstPiece", FrameResponseLine, "O", 0, false},
        FrameCase{"RecvOkWithoutLf", FrameResponseLine, "OK\r", 0, false},
        FrameCase{"RecvOk", FrameResponseLine, "OK\r\nRING\r\n", 4, true},
        FrameCase{"RecvLoneCrWaits", FrameResponseLine, "\r", 0, false},
        FrameCase{"RecvCrAtLimitWaits", FrameResponseLine, k400 + "\r", 0, false},
        FrameCase{"RecvLineAtLimit", FrameResponseLine, k400 + "\r\nOK", 402, true},
        FrameCase{"RecvPlusRunAtEndWaits", FrameResponseLine, "ab++", 0, false},
        FrameCase{"RecvPlusThenOther", FrameResponseLine, "a+b\r\n", 5, true},
        FrameCase{"RecvEchoCrCrLf", FrameResponseLine, "AT\r\r\nOK", 5, true},
        FrameCase{"RecvPlus3", FrameResponseLine, "ab+++cd", 5, true},
        FrameCase{"RecvNulAlone", FrameResponseLine, std::string("\0OK", 3), 1, false},
        FrameCase{"RecvNulEndsLine", FrameResponseLine, std::string("OK\0", 3), 3, true},
        FrameCase{"RecvHighByteAlone", FrameResponseLine, "\xC8OK\r\n", 1, false},
        FrameCase{"RecvHighByteEndsLine", FrameResponseLine, "AB\xFF\r\n", 3, true},
        FrameCase{"RecvLongRunDropped", FrameResponseLine, k401, 401, false},
        FrameCase{"RecvRunAtLimitWaits", FrameResponseLine, k400, 0, false},
        FrameCase{"RecvLongLineWithEndDropped", FrameResponseLine, k401 + "\r\n", 401, false},
        FrameCase{"SendCommand", FrameCommandLine, "AT+CSQ\rAT", 7, true},
        FrameCase{"SendLoneCr", FrameCommandLine, "\r", 1, true},
        FrameCase{"SendPlus3Dropped", FrameCommandLine, "+++", 3, false},
        FrameCase{"SendHighByte", FrameCommandLine, "A\x80", 2, true},
        FrameCase{"SendNoEndWaits", FrameCommandLine, "AT+C", 0, false},
        FrameCase{"SendEscDropsWhatCameBefore", FrameCommandLine, "AT+C\x1b" "AT\r", 5, false},
        FrameCase{"SendLongRunDropped", FrameCommandLine, k401, 401, false},
        FrameCase{"PduCtrlZ", FramePDURecv, "0011\x1a" "OK", 5, true},
        FrameCase{"PduEsc", FramePDUSend, "00\x1b", 3, true},
        FrameCase{"PduSendCrDropped", FramePDUSend, "00\r", 3, false},
        FrameCase{"PduRecvNulDropped", FramePDURecv, std::string("0\0", 2), 2, false},
        FrameCase{"ObexWaitsForLength", FrameOBEX, std::string("\xA0\x00\x07\x01\x02", 5), 0, false},
        FrameCase{"ObexWhole", FrameOBEX, std::string("\xA0\x00\x05\x01\x02\xFF", 6), 5, true},
        FrameCase{"ObexShortLengthDropsAll", FrameOBEX, std::string("\xA0\x00\x02\x01\x02\x03\x04", 7), 7, false},
        FrameCase{"ObexZeroLengthDropsAll", FrameOBEX, std::string("\xA0\x00\x00", 3), 3, false},
        FrameCase{"ObexHeaderIncomplete", FrameOBEX, std::string("\xA0\x00", 2), 0, false}),
    [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- through the tree

class ReceivedFraming : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Build(1);
    rig.EnterCommandMode();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> r;
    for (const auto& s : rig.rec[0]->seen) r.push_back(s.line);
    return r;
  }
  ModemRig rig;
};

TEST_F(ReceivedFraming, OkInTwoPiecesIsOneLine) {
  rig.Recv("O");
  EXPECT_TRUE(Lines().empty());
  rig.Advance(100);  // the timer offers the buffered text again: still no line
  EXPECT_TRUE(Lines().empty());
  rig.Recv("K\r\n");
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(rig.modem->LastCode(), 0);
}

TEST_F(ReceivedFraming, LoneCrIsAnInformationLineOnceNothingFollowsIt) {
  rig.Recv("\r");
  rig.Advance(TResponseFramer::kLoneCrQuietMs - 10);
  EXPECT_TRUE(Lines().empty());  // its LF may still be on the way
  rig.Advance(60);
  EXPECT_EQ(Lines(), std::vector<std::string>{"\r"});
  EXPECT_EQ(rig.modem->LastCode(), -1);
  // An LF arriving after all is the CR's partner, not the start of the next line.
  rig.Recv("\nOK\r\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"\r", "", }));
  EXPECT_EQ(rig.modem->LastCode(), 0);
}

// Answers as modems send them, echo included. Whatever pieces they arrive in (every
// split into two and three pieces, the pieces up to 45 ms apart), the peripherals
// see the same lines with the same result codes as from the whole answer, and each
// line as soon as its last byte has arrived.
struct Seen {
  std::string line;
  std::int32_t code;
  std::size_t end;  // offset in the answer just after the line's last byte
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << ::testing::PrintToString(s.line) << " code " << s.code << " end " << s.end;
}

std::vector<Seen> Replay(const std::string& answer, const std::vector<std::size_t>& cuts, std::uint64_t gapMs) {
  ModemRig rig;
  rig.Build(1);
  rig.EnterCommandMode();
  std::vector<Seen> seen;
  std::size_t searchFrom = 0, lastEnd = 0;
  rig.rec[0]->onLine = [&](RecPerif&, const std::string& line, bool&, bool&) {
    if (!line.empty()) {
      const std::size_t at = answer.find(line, searchFrom);
      lastEnd = at == std::string::npos ? answer.size() + 1 : at + line.size();
      searchFrom = lastEnd;
    }
    seen.push_back({line, rig.modem->LastCode(), lastEnd});
  };
  std::size_t from = 0;
  std::vector<std::size_t> bounds = cuts;
  bounds.push_back(answer.size());
  for (const std::size_t to : bounds) {
    rig.Recv(answer.substr(from, to - from));
    from = to;
    // Every line whose last byte has arrived has been seen, and no other.
    for (const Seen& s : seen) EXPECT_LE(s.end, from) << s.line;
    rig.Advance(gapMs);
  }
  rig.Advance(200);
  return seen;
}

TEST(ReceivedFramingSplits, EverySplitGivesTheLinesOfTheWholeAnswer) {
  const std::string answers[] = {
      "\r\n+CMGS: 5\r\n\r\nOK\r\n",
      "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n",
      "AT+CMGL=4\r\r\n+CMGL: 1,0,,9\r\n07912470630520F0040B912460101122F200000000\r\n\r\n"
      "+CMTI: \"SM\",2\r\n\r\nOK\r\n",
      "\r\nRING\r\n\r\n+CME ERROR: 10\r\n",
      std::string(420, 'z') + "\r\n\r\nOK\r\n",
  };
  for (const std::string& a : answers) {
    SCOPED_TRACE(::testing::PrintToString(a.substr(0, 40)));
    const std::vector<Seen> whole = Replay(a, {}, 0);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back().code, a.find("ERROR") == std::string::npos ? 0 : 4);
    for (std::size_t i = 1; i < a.size(); ++i) {
      for (const std::uint64_t gap : {0u, 20u, 45u}) {
        SCOPED_TRACE("split at " + std::to_string(i) + ", " + std::to_string(gap) + " ms apart");
        ASSERT_EQ(Replay(a, {i}, gap), whole);
      }
      if (a.size() > 100) continue;
      for (std::size_t j = i + 1; j < a.size(); ++j) {
        SCOPED_TRACE("split at " + std::to_string(i) + " and " + std::to_string(j));
        ASSERT_EQ(Replay(a, {i, j}, 20), whole);
      }
    }
  }
}

TEST(ReceivedFramingSplits, ResumableFramerCutsTheSameUnitsByteByByte) {
  // The framer alone, fed one more byte at a time as the buffer grows: the complete
  // units and where they end match those of the whole text, over-long runs included.
  const std::string text = "AT\r\r\n+X: 1\r\n\r\nOK\r\n" + std::string(450, 'y') + "\r\nERROR\r\nab+++\r\n";
  auto units = [&](bool byteByByte) {
    TResponseFramer f;
    std::vector<std::pair<std::string, bool>> out;
    std::string buf;
    for (std::size_t i = 0; i < text.size(); ++i) {
      buf += byteByByte ? text.substr(i, 1) : (i == 0 ? text : "");
      for (TFrameCut c = f.Next(buf, 0); c.Cut != 0; c = f.Next(buf, 0)) {
        if (c.Complete) out.emplace_back(buf.substr(0, c.Cut), true);
        buf.erase(0, c.Cut);
      }
    }
    return out;
  };
  const auto whole = units(false);
  EXPECT_EQ(units(true), whole);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"AT\r\r\n", true}, {"+X: 1\r\n", true}, {"\r\n", true}, {"OK\r\n", true},
      {"ERROR\r\n", true}, {"ab+++", true},      {"\r\n", true}};
  EXPECT_EQ(whole, expected);
}

TEST_F(ReceivedFraming, DroppedUnitsReachNoPeripheralAndTheChannelGoesOn) {
  std::vector<std::string> terminal;
  rig.modem->OnComTransferData = [&](VZelDECTModem*, std::uint32_t, const std::string& d, bool, int type) {
    if (type == 0) terminal.push_back(d);
  };
  rig.Recv(std::string(450, 'z'));
  rig.Recv(std::string("\0", 1));
  rig.Recv("\xE9");
  rig.Recv("OK\r\n");
  // Only the OK's completion walk (an empty line with LastCode 0) reached it.
  EXPECT_EQ(Lines(), std::vector<std::string>{""});
  EXPECT_EQ(rig.modem->LastCode(), 0);
  std::string all;
  for (const auto& t : terminal) all += t;
  EXPECT_EQ(all, std::string(450, 'z') + std::string("\0", 1) + "\xE9" + "OK\r\n");
}

TEST_F(ReceivedFraming, HighByteEndsALine) {
  rig.Recv("+X: \xE9\r\n");
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0], "+X: \xE9");
  EXPECT_EQ(Lines()[1], "\r\n");
}

// An over-long run leaves the framer dropping text up to the next line end. The run
// ends with the text it came in: once the mode is forgotten (and found again) or the
// connection starts over, the first line the command lines get is a line of its own,
// here the header of a status report that must not be lost.
struct AfterRunCase {
  const char* name;
  std::function<void(ModemRig&)> then;
};
void PrintTo(const AfterRunCase& c, std::ostream* os) { *os << c.name; }

class ReceivedFramingAfterARun : public ::testing::TestWithParam<AfterRunCase> {};

TEST_P(ReceivedFramingAfterARun, FirstLineIsNotTakenForItsTail) {
  ModemRig rig;
  rig.Build(1);
  rig.EnterCommandMode();
  rig.Recv(std::string(kMaxResponseLine + 50, 'z'));
  GetParam().then(rig);
  rig.Advance(40);
  const std::string pdu = "07912460305002000600050C9124600011101006221314103144062213141031440\r\n";
  rig.Recv("+CDS: 25\r\n" + pdu);
  std::vector<std::string> lines;
  for (const auto& s : rig.rec[0]->seen)
    if (!s.line.empty()) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"+CDS: 25\r\n", pdu}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedFramingAfterARun,
    ::testing::Values(AfterRunCase{"ModeForgotten",
                                   [](ModemRig& r) {
                                     r.modem->DataMode().Forget();
                                     r.modem->DataMode().SetActual(0);
                                   }},
                      AfterRunCase{"ConnectionReset", [](ModemRig& r) { r.modem->ResetConnectionAll(r.Now()); }}),
    [](const ::testing::TestParamInfo<AfterRunCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The SMS prompt and OBEX channels of the GSM modem, through the tree.
struct ChannelPerif : RecPerif {
  using RecPerif::RecPerif;
  std::vector<std::string> pdu, obex;
  void PDURecv(std::uint32_t, const std::string& d) override { pdu.push_back(d); }
  void OBEXRecv(std::uint32_t, const std::string& d) override { obex.push_back(d); }
};

class GsmChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    BareModem& m = rig.Build(0);
    auto p = std::make_unique<ChannelPerif>(&m);
    perif = p.get();
    m.AddPerif(std::move(p));
  }
  ModemRig rig;
  ChannelPerif* perif = nullptr;
};

TEST_F(GsmChannels, ObexMalformedLengthIsDroppedAndTheChannelGoesOn) {
  rig.modem->DataMode().SetActual(3);
  rig.Recv(std::string("\xA0\x00\x01junk", 7));
  rig.Recv(std::string("\xA0\x00\x05\x01\x02", 5));
  EXPECT_EQ(perif->obex, std::vector<std::string>{std::string("\xA0\x00\x05\x01\x02", 5)});
  rig.Recv(std::string("\xA0\x00\x07\x01\x02", 5));
  EXPECT_EQ(perif->obex.size(), 1u);  // waits for the rest of its length
  rig.Recv("\x03\x04");
  EXPECT_EQ(perif->obex.size(), 2u);
}

TEST_F(GsmChannels, PromptChannelCutsAtCtrlZAndEsc) {
  rig.modem->DataMode().SetActual(2);
  rig.Recv("> ");
  EXPECT_TRUE(perif->pdu.empty());
  rig.Recv("0011\x1a");
  EXPECT_EQ(perif->pdu, std::vector<std::string>{"> 0011\x1a"});
  EXPECT_TRUE(static_cast<BareModem&>(*rig.modem).DistrPDU()->GetDirectionEnabled(ComDirectionRecv));
}

}  // namespace
