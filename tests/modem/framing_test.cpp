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
        FrameCase{"RecvLoneCr", FrameResponseLine, "\r", 1, true},
        FrameCase{"RecvEchoCrCrLf", FrameResponseLine, "AT\r\r\nOK", 5, true},
        FrameCase{"RecvPlus3", FrameResponseLine, "ab+++cd", 5, true},
        FrameCase{"RecvNulAlone", FrameResponseLine, std::string("\0OK", 3), 1, false},
        FrameCase{"RecvNulEndsLine", FrameResponseLine, std::string("OK\0", 3), 3, true},
        FrameCase{"RecvHighByteAlone", FrameResponseLine, "\xC8OK\r\n", 1, false},
        FrameCase{"RecvHighByteEndsLine", FrameResponseLine, "AB\xFF\r\n", 3, true},
        FrameCase{"RecvLongRunDropped", FrameResponseLine, k401, 401, false},
        FrameCase{"RecvRunAtLimitWaits", FrameResponseLine, k400, 0, false},
        FrameCase{"RecvLongLineWithEnd", FrameResponseLine, k401 + "\r\n", 403, true},
        FrameCase{"SendCommand", FrameCommandLine, "AT+CSQ\rAT", 7, true},
        FrameCase{"SendLoneCr", FrameCommandLine, "\r", 1, true},
        FrameCase{"SendPlus3Dropped", FrameCommandLine, "+++", 3, false},
        FrameCase{"SendHighByte", FrameCommandLine, "A\x80", 2, true},
        FrameCase{"SendNoEndWaits", FrameCommandLine, "AT+C", 0, false},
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

TEST_F(ReceivedFraming, LoneCrIsAnInformationLine) {
  rig.Recv("\r");
  EXPECT_EQ(Lines(), std::vector<std::string>{"\r"});
  EXPECT_EQ(rig.modem->LastCode(), -1);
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
