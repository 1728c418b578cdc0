// The simulated modem's dialogue driven directly with a fake clock: framing,
// joined lines and the error cut, echo, the SMS prompt, stores, indications,
// status reports, scripting, reset and data mode.
#include <gtest/gtest.h>

#include "sim/sim_engine.h"

namespace sim {
namespace {

// The engine reads its time from now through the lambda, so time only moves when a test changes
// now and nothing moves it by itself.
class SimEngine : public ::testing::Test {
 protected:
  Ms now = 0;
  Engine e{[this] { return now; }};

  // Feeds bytes (one write, or one byte a write), runs due timers and
  // returns what the modem sent.
  std::string Send(std::string_view bytes, bool byteByByte = false) {
    // Feeding one byte per call checks that the answer does not depend on how the input is split
    // into writes.
    if (byteByByte) {
      for (char c : bytes) e.Feed(std::string_view(&c, 1));
    } else {
      e.Feed(bytes);
    }
    // Tick runs the timers due at the current now; answers that are delayed appear only after a
    // Tick.
    e.Tick();
    return e.TakeOutput();
  }
  std::string Advance(Ms ms) {
    now += ms;
    e.Tick();
    return e.TakeOutput();
  }
  // A SUBMIT to +420777123456 saying "Hello sim" (9 septets), with or
  // without a status report request.
  static std::string Submit(bool report = false) {
    // The first "00" is an empty service-centre part, and first octet 11 becomes 31 when the
    // status-report request bit 0x20 is added. The rest is 22 octets, which is the length that
    // AT+CMGS=22 names: 46 hex digits are 23 octets, minus the service-centre octet.
    return std::string(report ? "0031" : "0011") + "000C912470772143650000FF09C8329BFD06CDD36D";
  }
};

TEST_F(SimEngine, CommandLineFraming) {
  using namespace std::string_literals;
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"AT\r"s, "AT\r\r\nOK\r\n"s},
      {"at\r"s, "at\r\r\nOK\r\n"s},
      {"AT\0\r"s, "AT\r\r\nOK\r\n"s},                                 // NUL before CR ignored
      {"\x1b\r"s, ""s},                                                // empty line: no answer
      {"AT+CSQ\x1b\r"s, "AT+CSQ"s},                                    // ESC abandons the line
      {"\0\x1b+++\r\nAT\r"s, "AT\r\r\nOK\r\n"s},                        // junk before AT
      {"AT+CSQ\r"s, "AT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n"s},
      {"AT+FOO\r"s, "AT+FOO\r\r\nERROR\r\n"s},                         // unknown command
      {"ATE0+CSQ\r"s, "ATE0+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n"s},     // basic then extended
      {"AT+CSQ;+CBC\r"s, "AT+CSQ;+CBC\r\r\n+CSQ: 20,99\r\n\r\n+CBC: 0,80\r\n\r\nOK\r\n"s},
      {"AT+CSQ;+FOO;+CBC\r"s, "AT+CSQ;+FOO;+CBC\r\r\n+CSQ: 20,99\r\n\r\nERROR\r\n"s},  // cut at the error
      {"ATS7?\r"s, "ATS7?\r\r\n050\r\n\r\nOK\r\n"s},
      {"AT\r"s "A/"s, "AT\r\r\nOK\r\nA/\r\nOK\r\n"s},                   // repeat the last line
  };
  for (const auto& c : cases) {
    for (bool byByte : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.in) + (byByte ? " byte by byte" : ""));
      // Reset gives every case the power-on state, with echo on. The "A/" case repeats the AT line
      // sent earlier in the same case.
      e.Reset();
      EXPECT_EQ(Send(c.in, byByte), c.out);
    }
  }
}

TEST_F(SimEngine, JoinedLineSetsEveryCommandAndErrorDropsTheRest) {
  EXPECT_EQ(Send("AT+CMEE=1;+CREG=2\r"), "AT+CMEE=1;+CREG=2\r\r\nOK\r\n");
  EXPECT_EQ(e.cmee(), 1);
  EXPECT_EQ(Send("AT+CREG?\r"), "AT+CREG?\r\r\n+CREG: 2,1,\"00A1\",\"1B2C\"\r\n\r\nOK\r\n");
  Send("AT+CMEE=0;+CREG=0\r");
  EXPECT_EQ(Send("AT+CMEE=2;+CREG=5;+CMEE=1\r"), "AT+CMEE=2;+CREG=5;+CMEE=1\r\r\nERROR\r\n");
  EXPECT_EQ(e.cmee(), 2);  // the command before the error took effect, the one after did not
}

TEST_F(SimEngine, EchoOnAndOff) {
  EXPECT_TRUE(e.echo());
  // With echo off, answers begin with the CR LF of the result. After ATV0, the numeric form "0\r"
  // has no leading CR LF.
  EXPECT_EQ(Send("ATE0\r"), "ATE0\r\r\nOK\r\n");  // the line that turns echo off is still echoed
  EXPECT_EQ(Send("AT\r"), "\r\nOK\r\n");
  EXPECT_EQ(Send("ATE1\r"), "\r\nOK\r\n");
  EXPECT_EQ(Send("AT\r"), "AT\r\r\nOK\r\n");
  EXPECT_EQ(Send("ATV0\r"), "ATV0\r0\r");
}

TEST_F(SimEngine, ErrorsFollowCmee) {
  // pinRequired takes effect at Reset, which leaves the SIM asking for its PIN. That makes +CIMI
  // fail with CME 11 and +CMGL with CMS 311.
  e.settings().pinRequired = true;
  e.Reset();
  struct Case {
    int cmee;
    const char* cme;
    const char* cms;
  };
  const Case cases[] = {{0, "\r\nERROR\r\n", "\r\nERROR\r\n"},
                        {1, "\r\n+CME ERROR: 11\r\n", "\r\n+CMS ERROR: 311\r\n"},
                        {2, "\r\n+CME ERROR: SIM PIN required\r\n", "\r\n+CMS ERROR: 311\r\n"}};
  Send("ATE0\r");
  for (const auto& c : cases) {
    Send("AT+CMEE=" + std::to_string(c.cmee) + "\r");
    EXPECT_EQ(Send("AT+CIMI\r"), c.cme);
    EXPECT_EQ(Send("AT+CMGL=4\r"), c.cms);
    EXPECT_EQ(Send("AT+NOPE\r"), "\r\nERROR\r\n");  // unknown commands are plain ERROR
  }
}

TEST_F(SimEngine, PinCountsAttemptsAndMovesToPuk) {
  e.settings().pinRequired = true;
  e.settings().pin = "1111";
  e.Reset();
  Send("ATE0;+CMEE=1\r");
  EXPECT_EQ(Send("AT+CPIN?\r"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
  // Three wrong PINs move the SIM to PUK.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Send("AT+CPIN=\"0000\"\r"), "\r\n+CME ERROR: 16\r\n");
  EXPECT_EQ(Send("AT+CPIN?\r"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CPIN=\"1111\"\r"), "\r\n+CME ERROR: 12\r\n");  // a PIN is no longer enough
  // A PUK with a new PIN unlocks the SIM, and the new PIN "2222" still holds after the Reset
  // below.
  EXPECT_EQ(Send("AT+CPIN=\"12345678\",\"2222\"\r"), "\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CPIN?\r"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
  e.Reset();
  Send("ATE0\r");
  EXPECT_EQ(Send("AT+CPIN=\"2222\"\r"), "\r\nOK\r\n");  // the new PIN holds after power-on
  EXPECT_EQ(Send("AT+CPIN2?\r"), "\r\n+CPIN2: READY\r\n\r\nOK\r\n");
  // The Reset above set CMEE back to 0, so the error for a missing SIM shows as plain ERROR.
  e.SetPinState(PinState::NotInserted);
  EXPECT_EQ(Send("AT+CPIN?\r"), "\r\nERROR\r\n");
}

TEST_F(SimEngine, PromptAndSend) {
  Send("ATE0;+CMEE=1\r");
  EXPECT_EQ(Send("AT+CMGS=22\r"), "\r\n> ");
  EXPECT_TRUE(e.atPrompt());
  // The PDU and its Ctrl-Z come in separate writes.
  EXPECT_EQ(Send(Submit()), "");
  EXPECT_EQ(Send("\x1a"), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  ASSERT_EQ(e.sent().size(), 1u);
  EXPECT_EQ(e.sent()[0].submit.destination, "+420777123456");
  EXPECT_EQ(e.sent()[0].submit.text, "Hello sim");
  // mr is the reference the modem assigned, which starts at 0 after power-on.
  EXPECT_EQ(e.sent()[0].mr, 0);

  // ESC cancels; a wrong length or bad hex is refused; nothing is sent.
  Send("AT+CMGS=22\r");
  EXPECT_EQ(Send("0011\x1b"), "\r\nOK\r\n");
  Send("AT+CMGS=21\r");
  // A length of 21 does not match the 22 octets of the TPDU, so the PDU is refused with CMS 304.
  EXPECT_EQ(Send(Submit() + "\x1a"), "\r\n+CMS ERROR: 304\r\n");
  Send("AT+CMGS=22\r");
  EXPECT_EQ(Send("00ZZ\x1a"), "\r\n+CMS ERROR: 304\r\n");
  EXPECT_EQ(e.sent().size(), 1u);
  EXPECT_FALSE(e.atPrompt());

  // Echo on: the PDU is echoed; a bare prompt as an option.
  e.settings().prompt = "> ";
  Send("ATE1\r");
  // With the bare prompt and echo on, the prompt follows the echoed CR with no CR LF. The
  // reference is 1 because the refused attempts used none.
  EXPECT_EQ(Send("AT+CMGS=22\r"), "AT+CMGS=22\r> ");
  EXPECT_EQ(Send(Submit() + "\x1a"), Submit() + "\r\n+CMGS: 1\r\n\r\nOK\r\n");
}

TEST_F(SimEngine, ReferenceWrapsAfter255) {
  Send("ATE0\r");
  e.SetNextReference(254);
  // References count modulo 256: after 254 and 255 come 0 and 1.
  for (int expected : {254, 255, 0, 1}) {
    Send("AT+CMGS=22\r");
    EXPECT_EQ(Send(Submit() + "\x1a"), "\r\n+CMGS: " + std::to_string(expected) + "\r\n\r\nOK\r\n");
  }
}

TEST_F(SimEngine, StatusReportForSentReference) {
  e.settings().statusReportMs = 2000;
  // ds=1 in +CNMI sends the report straight out as +CDS. It becomes due statusReportMs (2000 ms)
  // after the send, so it appears at 1999 + 1.
  Send("ATE0;+CNMI=2,1,0,1,0\r");
  e.SetNextReference(77);
  Send("AT+CMGS=22\r");
  Send(Submit(true) + "\x1a");
  EXPECT_EQ(Advance(1999), "");
  std::string out = Advance(1);
  ASSERT_EQ(out.rfind("\r\n+CDS: 25\r\n", 0), 0u) << out;
  // The 12 characters skip "\r\n+CDS: 25\r\n" and the 16 hex digits skip an 8-octet service-centre
  // part. The 50 hex digits that follow are the 25 octets the header announced.
  auto pdu = HexToBytes(out.substr(12 + 16, 50)).value();  // after the service-centre part
  // Low bits 2 mark an SMS-STATUS-REPORT, and the octet after it is the reference 77 set before
  // the send.
  EXPECT_EQ(pdu[0] & 3, 2);
  EXPECT_EQ(pdu[1], 77);
  // With ds=2 the report is stored and announced.
  Send("AT+CNMI=2,1,0,2,0\r");
  e.QueueStatusReport(77, 0, 0);
  EXPECT_EQ(Advance(0), "\r\n+CDSI: \"SM\",1\r\n");
  EXPECT_EQ(e.stored("SM").size(), 1u);
  // A send without a request gets no report.
  Send("AT+CMGS=22\r");
  Send(Submit(false) + "\x1a");
  EXPECT_EQ(Advance(5000), "");
}

TEST_F(SimEngine, IncomingMessagesFollowCnmi) {
  Send("ATE0;+CMEE=1\r");
  DeliverParams msg;
  msg.text = "stored quietly";
  EXPECT_TRUE(e.ReceiveText(msg));
  // With the power-on mt of 0, messages are stored with no indication at all.
  EXPECT_EQ(Advance(0), "");  // mt 0: stored without an indication
  Send("AT+CNMI=0,1\r");
  EXPECT_TRUE(e.ReceiveText(msg));
  EXPECT_EQ(Advance(0), "");  // mode 0: the indication is held
  // Switching to mode 2 flushes the held indication after the OK. Its index is 2 because the first
  // message took 1.
  EXPECT_EQ(Send("AT+CNMI=2,1\r"), "\r\nOK\r\n\r\n+CMTI: \"SM\",2\r\n");
  // 200 septets exceed one part, so each of the two parts is stored and announced on its own, at
  // indices 3 and 4.
  msg.text = std::string(200, 'z');  // two parts
  e.ReceiveText(msg);
  EXPECT_EQ(Advance(0), "\r\n+CMTI: \"SM\",3\r\n\r\n+CMTI: \"SM\",4\r\n");
  Send("AT+CNMI=2,2\r");
  msg.text = "direct";
  e.ReceiveText(msg);
  std::string out = Advance(0);
  // With mt=2 the message goes straight out as +CMT and is not stored, so the store still holds 4.
  EXPECT_EQ(out.rfind("\r\n+CMT: ,", 0), 0u) << out;
  EXPECT_EQ(e.stored("SM").size(), 4u);
  // Delivered later, by a timer.
  Send("AT+CNMI=2,1\r");
  // The message arrives 500 ms later and takes the next index, 5.
  e.ReceiveText(msg, 500);
  EXPECT_EQ(Advance(499), "");
  EXPECT_EQ(Advance(1), "\r\n+CMTI: \"SM\",5\r\n");
}

TEST_F(SimEngine, StoresListReadAndDelete) {
  Send("ATE0;+CMEE=1\r");
  DeliverParams msg;
  msg.text = "hi";
  Bytes pdu = EncodeDeliver(msg, 0)[0];
  std::string hex = ToHex(EncodeSmsc("+420603052000")) + ToHex(pdu);
  std::string len = std::to_string(pdu.size());
  // The second argument is the status that listings show: 0 lists as unread and 1 as read.
  // Listings put the service-centre part before the TPDU, but the length counts the TPDU only.
  EXPECT_EQ(e.StoreMessage("SM", 0, pdu), 1);
  EXPECT_EQ(e.StoreMessage("ME", 1, pdu), 1);
  EXPECT_EQ(Send("AT+CMGL=4\r"), "\r\n+CMGL: 1,0,," + len + "\r\n" + hex + "\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CMGL=0\r"), "\r\nOK\r\n");  // listing marked it read
  e.settings().alpha = AlphaField::Omitted;
  // With the alpha field omitted, the empty field between the status and the length disappears.
  // The status is now 1 because the listing above marked the message read.
  EXPECT_EQ(Send("AT+CMGR=1\r"), "\r\n+CMGR: 1," + len + "\r\n" + hex + "\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CMGR=2\r"), "\r\n+CMS ERROR: 321\r\n");   // empty slot
  EXPECT_EQ(Send("AT+CMGR=99\r"), "\r\n+CMS ERROR: 321\r\n");  // beyond the store
  // SM holds 15 messages and ME holds 25. The set form below changes only the first two memories,
  // so the third stays SM.
  EXPECT_EQ(Send("AT+CPMS?\r"), "\r\n+CPMS: \"SM\",1,15,\"SM\",1,15,\"SM\",1,15\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CPMS=\"ME\",\"ME\"\r"), "\r\n+CPMS: 1,25,1,25,1,15\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CMGL=4\r"), "\r\n+CMGL: 1,1," + len + "\r\n" + hex + "\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CMGD=1\r"), "\r\nOK\r\n");
  EXPECT_TRUE(e.stored("ME").empty());
  EXPECT_EQ(e.stored("SM").size(), 1u);  // the stores are separate
  EXPECT_EQ(Send("AT+CPMS=\"XX\"\r"), "\r\n+CMS ERROR: 302\r\n");
  // Write to the store, then send from it.
  Send("AT+CMGW=22\r");
  // The write goes to ME, the memory now selected, and takes index 1 because ME was emptied above.
  // +CMSS then sends it with reference 0, since nothing was sent earlier in this test.
  EXPECT_EQ(Send(Submit() + "\x1a"), "\r\n+CMGW: 1\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CMSS=1\r"), "\r\n+CMSS: 0\r\n\r\nOK\r\n");
  ASSERT_EQ(e.sent().size(), 1u);
  EXPECT_EQ(e.sent()[0].via, "+CMSS");
}

TEST_F(SimEngine, ScriptedAnswers) {
  Send("ATE0;+CMEE=1\r");
  // The count limits the scripted answer to two uses; after that the normal answer returns.
  e.Script("+CSQ", Scripted::Error(), 2);
  EXPECT_EQ(Send("AT+CSQ\r"), "\r\nERROR\r\n");
  EXPECT_EQ(Send("AT+CSQ\r"), "\r\nERROR\r\n");
  EXPECT_EQ(Send("AT+CSQ\r"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");

  e.Script("+CPIN?", Scripted::FinalText("+CME ERROR: SIM BUSY"), 1);
  EXPECT_EQ(Send("AT+CPIN?\r"), "\r\n+CME ERROR: SIM BUSY\r\n");
  // The "D" script matches a dial command whatever number follows it.
  e.Script("D", Scripted::FinalText("BUSY"), 1);
  EXPECT_EQ(Send("ATD123\r"), "\r\nBUSY\r\n");

  // A network error answers the PDU, not the command.
  e.Script("+CMGS", Scripted::Cms(500), 1);
  EXPECT_EQ(Send("AT+CMGS=22\r"), "\r\n> ");
  EXPECT_EQ(Send(Submit() + "\x1a"), "\r\n+CMS ERROR: 500\r\n");
  Scripted busy = Scripted::Cms(314);
  busy.beforePrompt = true;
  e.Script("+CMGS", busy, 1);
  EXPECT_EQ(Send("AT+CMGS=22\r"), "\r\n+CMS ERROR: 314\r\n");
  EXPECT_TRUE(e.sent().empty());

  e.Script("+CBC", Scripted::DelayBy(300), 1);
  EXPECT_EQ(Send("AT+CBC\r"), "");
  EXPECT_EQ(Advance(300), "\r\n+CBC: 0,80\r\n\r\nOK\r\n");
  // Silence drops every answer to +CBC, including the final result of the whole joined line, and
  // nothing comes later either.
  e.Script("+CBC", Scripted::Silence(), 1);
  EXPECT_EQ(Send("AT+CSQ;+CBC\r"), "\r\n+CSQ: 20,99\r\n");
  EXPECT_EQ(Advance(10000), "");

  e.InjectBeforeNextPrompt("+CMTI: \"SM\",5");
  EXPECT_EQ(Send("AT+CMGS=22\r"), "\r\n+CMTI: \"SM\",5\r\n\r\n> ");
  Send("\x1b");
  e.InjectLine("+CREG: 1");
  EXPECT_EQ(Advance(0), "\r\n+CREG: 1\r\n");
}

TEST_F(SimEngine, SilenceResetAndPowerOnState) {
  e.settings().pinRequired = true;
  Send("ATE0;+CMEE=2\r");
  e.SetSilent(true);
  EXPECT_EQ(Send("AT\r"), "");
  e.SetSilent(false);
  EXPECT_EQ(Send("AT\r"), "\r\nOK\r\n");
  // pinRequired, set without a Reset above, takes effect here, together with echo on and CMEE 0.
  e.Reset();
  EXPECT_TRUE(e.echo());
  EXPECT_EQ(e.cmee(), 0);
  EXPECT_EQ(e.pinState(), PinState::SimPin);
  EXPECT_EQ(Send("AT+CFUN=1,1\r"), "AT+CFUN=1,1\r\r\nOK\r\n");
}

TEST_F(SimEngine, NetworkAndIdentity) {
  Send("ATE0\r");
  // COPS=3,2 selects the numeric format, which the query on the same line already uses.
  EXPECT_EQ(Send("AT+COPS=3,2;+COPS?\r"), "\r\n+COPS: 0,2,\"23001\"\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+COPS=?\r"), "");  // a scan takes its time
  EXPECT_NE(Advance(1500).find("+COPS: (2,\"SIM Mobile\""), std::string::npos);
  Send("AT+CREG=1\r");
  e.SetRegistration(5);
  EXPECT_EQ(Advance(0), "\r\n+CREG: 5\r\n");
  Send("AT+CREG=2\r");
  // With this profile the location area and cell id are shown with their bytes swapped: 0x00A1
  // becomes "A100" and 0x1B2C becomes "2C1B".
  e.settings().profile = MakeProfile("ERICSSON", "T68");
  e.SetRegistration(5, 0x00A1, 0x1B2C);
  EXPECT_EQ(Advance(0), "\r\n+CREG: 5,\"A100\",\"2C1B\"\r\n");
  e.settings().profile = MakeProfile("SIEMENS", "MC35");
  EXPECT_EQ(Send("AT+CGMI;^SCID\r"), "\r\nSIEMENS\r\n\r\n^SCID: 8942001000000000001\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CCID\r"), "\r\nERROR\r\n");
  EXPECT_EQ(Send("AT^SBC?\r"), "\r\n^SBC: 0,80,0\r\n\r\nOK\r\n");
}

TEST_F(SimEngine, ServiceCentreTakesAnExplicitType) {
  Send("ATE0\r");
  struct Case {
    const char* set;
    const char* answer;
  } cases[] = {
      {"\"420603052001\",145", "\"+420603052001\",145"},
      {"\"+420603052001\",129", "\"420603052001\",129"},
      {"\"+420603052001\"", "\"+420603052001\",145"},
      {"\"603052001\"", "\"603052001\",129"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send("AT+CSCA=" + std::string(c.set) + "\r"), "\r\nOK\r\n") << c.set;
    EXPECT_EQ(Send("AT+CSCA?\r"), "\r\n+CSCA: " + std::string(c.answer) + "\r\n\r\nOK\r\n") << c.set;
  }
  EXPECT_NE(Send("AT+CSCA=\"1\",x\r"), "\r\nOK\r\n");
}

TEST_F(SimEngine, SiemensM1PdusHaveNoServiceCentrePart) {
  e.settings().profile = MakeProfile("SIEMENS", "M1");
  Send("ATE0\r");
  Send("AT+CMGS=22\r");
  // substr(2) drops the "00" service-centre octet; the length 22 still matches the TPDU.
  EXPECT_EQ(Send(Submit().substr(2) + "\x1a"), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
}

TEST_F(SimEngine, DataModeEscapeAndHangUp) {
  Send("ATE0\r");
  EXPECT_EQ(Send("ATD5551234\r"), "");
  EXPECT_EQ(Advance(300), "\r\nCONNECT 9600\r\n");
  EXPECT_TRUE(e.inDataMode());
  // The escape needs 1000 ms of silence before "+++", the three '+' at 100 ms intervals, and then
  // 1000 ms of silence after, so OK comes at 999 + 1 ms.
  now += 1000;
  Send("+");
  now += 100;
  Send("+");
  now += 100;
  Send("+");
  EXPECT_EQ(Advance(999), "");
  EXPECT_EQ(Advance(1), "\r\nOK\r\n");
  EXPECT_FALSE(e.inDataMode());
  EXPECT_EQ(Send("ATO\r"), "\r\nCONNECT 9600\r\n");
  EXPECT_EQ(Send("payload"), "");
  // The "+++" of the escape was counted as data too, so it comes before the payload sent after
  // ATO.
  EXPECT_EQ(e.dataReceived(), "+++payload");
  e.RemoteData("reply");
  EXPECT_EQ(Advance(0), "reply");
  // Data right after the "+++" cancels the escape.
  now += 2000;
  Send("+++");
  now += 10;
  Send("x");
  EXPECT_EQ(Advance(2000), "");
  EXPECT_TRUE(e.inDataMode());
  e.RemoteHangUp();
  EXPECT_EQ(Advance(0), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(Send("ATO\r"), "\r\nNO CARRIER\r\n");
}

TEST_F(SimEngine, LineRatePacesOutput) {
  // At 10 bits a byte, 1000 baud sends 100 bytes a second, which is 10 ms a byte.
  e.SetBaud(1000);  // 100 bytes a second: 10 ms a byte
  e.Feed("ATE0\r");
  std::string got = e.TakeOutput();
  for (int i = 0; i < 50 && got.size() < 11; ++i) {
    now += 10;
    got += e.TakeOutput();
    EXPECT_LE(got.size(), static_cast<size_t>(now / 10));
  }
  EXPECT_EQ(got, "ATE0\r\r\nOK\r\n");
  // The command itself crosses the line in 50 ms, each character echoed as it
  // arrives; the answer follows the CR.
  EXPECT_EQ(now, 120);
}

TEST_F(SimEngine, PiecesCarryTheSameBytesAndSplitCrFromLf) {
  const std::string expected = "AT+CSQ;+CBC\r\r\n+CSQ: 20,99\r\n\r\n+CBC: 0,80\r\n\r\nOK\r\n";
  for (int baud : {0, 9600}) {
    bool crApart = false;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("baud " + std::to_string(baud) + " seed " + std::to_string(seed));
      e.Reset();
      e.SetBaud(baud);
      // The seed selects how output is cut into pieces, and each TakeOutput gives one piece.
      // Across the 8 seeds, at least one has to separate a CR from the LF after it.
      e.SetPieces(seed);
      e.Feed("AT+CSQ;+CBC\r");
      std::vector<std::string> pieces;
      std::string got;
      for (int i = 0; i < 500 && got.size() < expected.size(); ++i) {
        e.Tick();
        std::string p = e.TakeOutput();
        EXPECT_EQ(e.TakeOutput(), "");  // one piece at a time
        if (!p.empty()) pieces.push_back(p);
        got += p;
        now += 1;
      }
      EXPECT_EQ(got, expected);
      EXPECT_GT(pieces.size(), 2u);
      for (size_t i = 1; i < pieces.size(); ++i)
        if (pieces[i - 1].back() == '\r' && pieces[i][0] == '\n') crApart = true;
    }
    EXPECT_TRUE(crApart);
  }
}

TEST_F(SimEngine, RestartSendsTheStartUpLinesAndRefusalsAreOptional) {
  // Restart sends these lines and goes back to the power-on state, with echo on.
  e.settings().startupLines = {"RDY", "+CFUN: 1"};
  Send("ATE0;+CMEE=1\r");
  e.Restart();
  EXPECT_EQ(Advance(0), "\r\nRDY\r\n\r\n+CFUN: 1\r\n");
  EXPECT_TRUE(e.echo());  // the power-on state

  Send("ATE0;+CMEE=1\r");
  EXPECT_EQ(Send("AT+CPMS?\r"), "\r\n+CPMS: \"SM\",0,15,\"SM\",0,15,\"SM\",0,15\r\n\r\nOK\r\n");
  EXPECT_EQ(Send("AT+CMGL=4\r"), "\r\nOK\r\n");
  // With cpmsQueryRefused the query fails while setting still works. With emptyListError an empty
  // list answers CMS 321 instead of OK.
  e.settings().cpmsQueryRefused = true;
  e.settings().emptyListError = true;
  EXPECT_EQ(Send("AT+CPMS?\r"), "\r\nERROR\r\n");
  EXPECT_EQ(Send("AT+CPMS=\"SM\"\r"), "\r\n+CPMS: 0,15,0,15,0,15\r\n\r\nOK\r\n");  // setting still works
  EXPECT_EQ(Send("AT+CMGL=4\r"), "\r\n+CMS ERROR: 321\r\n");
  ASSERT_GT(e.StoreMessage("SM", 0, *HexToBytes(Submit())), 0);
  EXPECT_NE(Send("AT+CMGL=4\r").find("\r\nOK\r\n"), std::string::npos);  // a list that holds something
}

}  // namespace
}  // namespace sim
