// The SMS peripheral in virtual time against a scripted device: the command lines it
// sends, the PDU it types at the prompt, the answers it reads, and the ways a send,
// a read or a delete can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modem/pdu_switcher.h"
#include "modem/sms_perif.h"
#include "modem_rig.h"
#include "sim/sim_pdu.h"

namespace {

// The GSM shell with only the SMS peripheral and its switcher.
class SmsModem : public VZelModem {
 public:
  // The raw pointer is taken before the unique_ptr is handed to AddPerif, so the tests can reach
  // the peripheral directly. Restart is called only after the peripheral and the switcher have
  // both been added.
  SmsModem() : VZelModem(nullptr, false) {
    auto p = std::make_unique<VZelModemPerif_SMSs>(this);
    sms = p.get();
    AddPerif(std::move(p));
    AddSwitcher(std::make_unique<VZelModemModeSwitcher_ATCMXS>(DataModePerif()));
    Restart();
  }
  VZelModemPerif_SMSs* sms;
};

// A device that answers each command line; rules by command prefix come first.
struct FakeDevice {
  // Every chunk the peripheral writes to the channel passes through OnSend. The lambda captures
  // this, so a FakeDevice must stay where it was built; it lives as a member of SmsRig.
  explicit FakeDevice(ModemRig& r) : rig(r) {
    rig.channel.onSend = [this](const std::string& chunk) { OnSend(chunk); };
  }
  // A scripted answer for any command line that starts with prefix. The reply text is fed back
  // verbatim, so it must carry its own line breaks and final OK or error.
  struct Rule {
    std::string prefix;
    std::string reply;
    // A positive count goes down by one per match, and a rule at zero is skipped from then on.
    int times;  // -1 always
  };
  // New rules go to the front, so the latest script for the same prefix wins. For example, a
  // "+CMGD=5" error rule scripted first is overridden once "+CMGD=5" is scripted again with OK.
  void Script(std::string prefix, std::string reply, int times = -1) {
    rules.insert(rules.begin(), Rule{std::move(prefix), std::move(reply), times});
  }
  // The answer is posted to the loop rather than fed at once. It therefore reaches the peripheral
  // on a later turn, after its send call has returned. The text is captured by value because the
  // caller's string may be gone by then.
  void Reply(const std::string& text) {
    rig.loop->Post([this, text] { rig.channel.Feed(text); });
  }
  // The chunk is read one character at a time, in one of two modes. At the prompt, characters
  // collect into pdu until Ctrl-Z (26) or ESC (27). Otherwise they collect into line until a
  // carriage return.
  void OnSend(const std::string& chunk) {
    for (char c : chunk) {
      if (atPrompt) {
        if (c == 26) {
          atPrompt = false;
          typed.push_back(pdu);
          pdu.clear();
          // Ctrl-Z completes the PDU. With no afterPdu set, the device answers with the next
          // reference: nextMr 77 gives "+CMGS: 77", and the next send gets 78.
          Reply(afterPdu.empty() ? "\r\n+CMGS: " + std::to_string(nextMr++) + "\r\n\r\nOK\r\n" : afterPdu);
        } else if (c == 27) {
          // ESC drops whatever was typed, so an escaped PDU never reaches typed. The device then
          // answers with a plain OK.
          atPrompt = false;
          pdu.clear();
          ++escapes;
          Reply("\r\nOK\r\n");
        } else {
          pdu += c;
        }
        continue;
      }
      // An ESC sent outside a prompt is also counted, and it stays in the line buffer.
      if (c == 27) ++escapes;
      line += c;
      if (c != '\r') continue;
      // The carriage return is cut off. Lines shorter than two characters, such as a bare "\r",
      // are not recorded.
      std::string cmd = line.substr(0, line.size() - 1);
      line.clear();
      if (cmd.size() < 2) continue;
      // The first two characters are dropped, which is the AT prefix in every line seen here. For
      // example, "AT+CMGS=23\r" is stored as "+CMGS=23".
      cmd.erase(0, 2);
      commands.push_back(cmd);
      // times is kept parallel to commands, so index i of each describes the same line.
      times.push_back(rig.Now());
      Answer(cmd);
    }
  }
  void Answer(const std::string& cmd) {
    for (Rule& r : rules) {
      // Rules are tried in vector order, which is newest first. If the command is shorter than the
      // prefix, the comparison fails and the rule is skipped.
      if (r.times == 0 || cmd.compare(0, r.prefix.size(), r.prefix) != 0) continue;
      if (r.times > 0) --r.times;
      Reply(r.reply);
      // A scripted reply ending in "> " leaves the device at the prompt, so the next characters
      // are taken as a PDU. A scripted empty reply leaves the prompt to the test.
      if (r.reply.size() >= 2 && r.reply.compare(r.reply.size() - 2, 2, "> ") == 0) atPrompt = true;
      return;
    }
    // These fallback answers are used only when no scripted rule matched, so any of them can be
    // overridden with Script.
    static const std::map<std::string, std::string> kDefaults = {
        {"+CSCA?", "+CSCA: \"+420603052000\",145"},
        {"+CMGF=?", "+CMGF: (0)"},
        {"+CNMI=?", "+CNMI: (0-2),(0-3),(0,2),(0,1),(0,1)"},
        {"+CPMS=?", "+CPMS: (\"SM\"),(\"SM\"),(\"SM\")"},
        {"+CPMS?", "+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20"},
        {"+CPMS=", "+CPMS: 0,20,0,20,0,20"}};
    // A send or write command with no script gets the prompt. Because this check comes after the
    // rules, a script can refuse the command before any prompt appears.
    if (cmd.compare(0, 6, "+CMGS=") == 0 || cmd.compare(0, 6, "+CMGW=") == 0) {
      Reply("\r\n> ");
      atPrompt = true;
      return;
    }
    // std::map iterates in key order, so "+CPMS=" is tried before "+CPMS=?". For the command
    // "+CPMS=?", cmd[6] is '?', so the prefix branch is skipped and the exact key answers. The
    // index is only read after the six-character prefix has matched, and at length six it yields
    // the terminating null.
    for (const auto& [prefix, info] : kDefaults)
      if (cmd == prefix || (prefix.back() == '=' && cmd.compare(0, prefix.size(), prefix) == 0 && cmd[6] != '?')) {
        Reply("\r\n" + info + "\r\n\r\nOK\r\n");
        return;
      }
    // Any other command is accepted with a plain OK. That includes the listing "+CMGL=4", which
    // therefore reports an empty store unless it is scripted.
    Reply("\r\nOK\r\n");
  }
  // This is a prefix count: Count("+CMGS=") counts every send, whatever length it announces.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : commands)
      if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }

  ModemRig& rig;
  std::vector<Rule> rules;
  // Command lines in arrival order, each without its first two characters.
  std::vector<std::string> commands;
  std::vector<std::uint32_t> times;
  // Only PDUs ended with Ctrl-Z are kept here, one entry per completed PDU.
  std::vector<std::string> typed;
  // afterPdu, when not empty, replaces the default "+CMGS:" answer after every typed PDU.
  std::string line, pdu, afterPdu;
  bool atPrompt = false;
  int nextMr = 1;
  int escapes = 0;
};

// Builds the modem inside the rig, fixes the wanted indication settings and shortens both pauses,
// then enters command mode.
struct SmsRig {
  SmsRig() {
    modem = &rig.Build<SmsModem>(0, 0);
    sms = modem->sms;
    list = sms->SMSList();
    auto& r = sms->Record();
    r.SetWantedCNMImode(vzmpSMSs_CNMImode_Auto);
    r.SetWantedCNMImt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIbt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIds(-2);
    r.SetWantedCNMIbfr(-2);
    // Both pauses are set to 1000 ms. A test that measures the gap between sends sets its own
    // value before pumping.
    r.TimeoutAfterMessage = 1000;
    modem->Timeouts().AfterError = 1000;
    rig.EnterCommandMode();
  }
  // Pumps the loop in virtual time until the predicate holds or ms have passed. It returns false
  // when the time runs out first.
  bool RunUntil(const std::function<bool()>& pred, std::uint64_t ms = 60000) {
    return rig.loop->PumpUntil(pred, ms, 10);
  }
  // Start-up done: stores known, the store listed once, nothing in flight.
  void Settle() {
    // ASSERT_TRUE inside a void helper returns only from Settle. A test that calls it carries on
    // after a fatal failure here, although that failure is still recorded.
    ASSERT_TRUE(RunUntil([&] {
      const VZelSMSStorage* s = list->FindStorage("SM");
      // The storage "SM" exists only once the store answers have been parsed, and GetRead is true
      // once it has been listed.
      return s != nullptr && s->GetRead() && sms->SMSState() == 0 && dev.Count("+CNMI=") > 0;
    }));
  }
  // Builds a record in store "PC" at index 0, carrying one send operation. A limit of 0 never
  // gives up, as the UnlimitedKeepsTrying case shows: it is still pending after five refusals.
  VZelSMSRecord* Queue(const std::string& number, const std::string& text, int limit = 0) {
    VZelSMSRecord* r = list->AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumber(number);
    r->SetText(text);
    r->SetSendAttemptLimit(limit);
    r->AddOperation("", SMSOP_SEND);
    return r;
  }
  // Reads the status of operation 0, the only operation Queue adds. The tests see SMSOP_SEND while
  // the send is pending, then SMSOP_SUCCESS or SMSOP_FAILED. The key is read and thrown away.
  static std::uint8_t SendStatus(VZelSMSRecord* r) {
    std::string key;
    std::uint8_t status = 0;
    r->GetOperation(0, key, status);
    return status;
  }

  ModemRig rig;
  SmsModem* modem = nullptr;
  VZelModemPerif_SMSs* sms = nullptr;
  VZelSMSList* list = nullptr;
  // Members are built in declaration order, so rig exists before dev hooks its channel in
  // FakeDevice's constructor.
  FakeDevice dev{rig};
};

// The leading "00" stands for the empty service-centre octet. at(0) takes the first PDU
// EncodeDeliver returns and throws if it returns none.
std::string DeliverHex(const std::string& sender, const std::string& text) {
  sim::DeliverParams msg;
  msg.sender = sender;
  msg.text = text;
  return "00" + sim::ToHex(sim::EncodeDeliver(msg, 1).at(0));
}

// ---------------------------------------------------------------- start-up

TEST(SmsPeripheral, StartUpLearnsFormatIndicationsAndStores) {
  SmsRig t;
  t.Settle();
  // The full start-up order. The write "+CNMI=2,1,2,1,0" is composed from the device's default
  // ranges, and the single listing "+CMGL=4" gets a plain OK.
  const std::vector<std::string> expected = {"+CSCA?", "+CMGF=?", "+CMGF=0", "+CNMI=?", "+CNMI=2,1,2,1,0",
                                             "+CPMS=?", "+CPMS?", "+CMGL=4"};
  EXPECT_EQ(t.dev.commands, expected);
  const auto& r = t.sms->Record();
  EXPECT_EQ(r.ActualSCA(), "+420603052000");
  EXPECT_EQ(r.ActualFormat, 0);
  EXPECT_EQ(r.ActualCNMImt(), vzmpSMSs_CNMImtCMTI);
  EXPECT_EQ(r.Storages().Actual(1), "SM");
  EXPECT_EQ(r.Storages().Actual(3), "SM");
  // After Settle nothing is in flight, so readiness is expected within one second.
  EXPECT_TRUE(t.RunUntil([&] { return t.sms->IsReadyToGo(); }, 1000));
}

// test is the device's answer to the CNMI test query. actual holds the five values installed as
// actual before start-up, and command is the write expected.
struct CnmiCase {
  const char* name;
  std::string test;
  int actual[5];
  std::string command;  // "" = none
};
void PrintTo(const CnmiCase& c, std::ostream* os) { *os << c.name; }

class CnmiComposition : public ::testing::TestWithParam<CnmiCase> {};

// The write carries fields only up to the last one that differs. In BmOnly, actual {2,1,0,1,0}
// differs only in the third field, so "+CNMI=2,1,2" is sent. In MtFromItsOwnList, the mt list
// (0,2) gives a wanted mt of 2 against an actual 0, so "+CNMI=2,2" is sent.
TEST_P(CnmiComposition, WritesFromTheFirstDifferenceLeftwards) {
  const CnmiCase& c = GetParam();
  SmsRig t;
  // The script replaces the default CNMI test answer before anything is pumped.
  t.dev.Script("+CNMI=?", "\r\n+CNMI: " + c.test + "\r\n\r\nOK\r\n");
  auto& r = t.sms->Record();
  r.SetActualCNMImode(CNMImodeFromNumber(c.actual[0], vzmpSMSs_CNMImode_Unknown));
  r.SetActualCNMImt(CNMImtFromNumber(c.actual[1], vzmpSMSs_CNMImt_Unknown));
  r.SetActualCNMIbm(CNMImtFromNumber(c.actual[2], vzmpSMSs_CNMImt_Unknown));
  r.SetActualCNMIds(c.actual[3]);
  r.SetActualCNMIbfr(c.actual[4]);
  // The store test query follows the CNMI step in start-up, so any CNMI write has been recorded by
  // the time it appears.
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CPMS=?") > 0; }));
  std::string sent;
  for (const auto& cmd : t.dev.commands)
    if (cmd.compare(0, 6, "+CNMI=") == 0 && cmd != "+CNMI=?") sent = cmd;
  EXPECT_EQ(sent, c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CnmiComposition,
    ::testing::Values(CnmiCase{"AllDiffer", "(0-2),(0-3),(0,2),(0,1),(0,1)", {0, 0, 0, 0, 0}, "+CNMI=2,1,2,1"},
                      CnmiCase{"BmOnly", "(0-2),(0-3),(0,2),(0,1),(0,1)", {2, 1, 0, 1, 0}, "+CNMI=2,1,2"},
                      CnmiCase{"Equal", "(0-2),(0-3),(0,2),(0,1),(0,1)", {2, 1, 2, 1, 0}, ""},
                      CnmiCase{"MtFromItsOwnList", "(0-2),(0,2),(0,2),(0,1),(0,1)", {2, 0, 2, 1, 0}, "+CNMI=2,2"}),
    [](const ::testing::TestParamInfo<CnmiCase>& i) { return std::string(i.param.name); });

// The device offers PDU mode, refuses to switch to it, and reports text mode. PDU mode must be
// asked for only once, and the current-mode query at most once.
TEST(SmsPeripheral, RefusedPduModeIsNotAskedAgain) {
  SmsRig t;
  t.dev.Script("+CMGF=?", "\r\n+CMGF: (0-1)\r\n\r\nOK\r\n");
  t.dev.Script("+CMGF=0", "\r\nERROR\r\n");
  t.dev.Script("+CMGF?", "\r\n+CMGF: 1\r\n\r\nOK\r\n");
  t.Settle();
  EXPECT_EQ(t.dev.Count("+CMGF=0"), 1);
  EXPECT_EQ(t.sms->CMGFMode0(), 2);
  EXPECT_EQ(t.sms->CMGFMode1(), 1);
  EXPECT_LE(t.dev.Count("+CMGF?"), 1);
}

struct ScaCase {
  const char* name;
  std::string wanted;
  std::vector<std::string> commands;  // the service-centre commands sent
};
void PrintTo(const ScaCase& c, std::ostream* os) { *os << c.name; }

class ServiceCentre : public ::testing::TestWithParam<ScaCase> {};

// The wanted centre is set before Settle, so start-up compares it with the default answer
// "+420603052000". A plain international number is written without its plus and with type 145, a
// national one with 129. An equal, empty, over-long, lettered, quoted or spaced value leaves only
// the query.
TEST_P(ServiceCentre, OnlyAPlainNumberIsSet) {
  SmsRig t;
  t.sms->Record().SetWantedCSCA(GetParam().wanted);
  t.Settle();
  std::vector<std::string> sca;
  for (const auto& c : t.dev.commands)
    if (c.compare(0, 5, "+CSCA") == 0) sca.push_back(c);
  EXPECT_EQ(sca, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceCentre,
    ::testing::Values(ScaCase{"International", "+420608005681", {"+CSCA?", "+CSCA=\"420608005681\",145"}},
                      ScaCase{"National", "608005681", {"+CSCA?", "+CSCA=\"608005681\",129"}},
                      ScaCase{"AlreadySet", "+420603052000", {"+CSCA?"}},
                      ScaCase{"Empty", "", {"+CSCA?"}},
                      ScaCase{"TwentyOneDigits", "+123456789012345678901", {"+CSCA?"}},
                      ScaCase{"Letters", "+42060305200A", {"+CSCA?"}},
                      ScaCase{"QuoteInside", "\"+420\";+CMGD=1", {"+CSCA?"}},
                      ScaCase{"Blanks", "+420 603 052 000", {"+CSCA?"}}),
    [](const ::testing::TestParamInfo<ScaCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- sending

TEST(SmsPeripheral, SendsWithTheTpduLengthAndTypesThePdu) {
  SmsRig t;
  t.Settle();
  // A reference no other send produces, so GetMR is seen to come from this send's answer.
  t.dev.nextMr = 77;
  VZelSMSRecord* r = t.Queue("+420600111222", "Hello world");
  const std::uint32_t serial = r->GetSerial();
  std::vector<std::string> destinations;
  // The handler is installed after Queue but before the loop is pumped, so the one send still
  // reports to it.
  t.sms->OnSendingSMS = [&](TObject*, VZelSMSRecord*, const std::string& d) { destinations.push_back(d); };
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(r) == SMSOP_SUCCESS; }));
  ASSERT_EQ(t.list->FindRecordBySerial(serial), r);
  ASSERT_EQ(t.dev.typed.size(), 1u);
  const std::string pdu = t.dev.typed[0];
  // The length announced is the PDU's without the (empty) service-centre octet.
  EXPECT_EQ(t.dev.commands.back(), "+CMGS=" + std::to_string(pdu.size() / 2 - 1));
  EXPECT_EQ(pdu.substr(0, 2), "00");
  // The reference in the device's "+CMGS: 77" answer is stored on the record.
  EXPECT_EQ(r->GetMR(), 77);
  EXPECT_EQ(r->GetState(), SMSSIMSENT);
  EXPECT_EQ(destinations, std::vector<std::string>{""});
  EXPECT_EQ(t.sms->LastPDUTyped(), pdu);
  // The device's own reader agrees with what was queued.
  auto bytes = sim::HexToBytes(pdu);
  ASSERT_TRUE(bytes.has_value());
  sim::Bytes smsc, tpdu;
  ASSERT_TRUE(sim::SplitSmsc(*bytes, true, smsc, tpdu));
  const sim::Submit s = sim::DecodeSubmit(tpdu);
  EXPECT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.destination, "+420600111222");
  EXPECT_EQ(s.text, "Hello world");
  ASSERT_TRUE(t.RunUntil([&] { return t.sms->IsReadyToGo(); }));
}

// The 3000 ms pause is set before Settle. The gap between the two "+CMGS=" lines must be at least
// that and under 3600 ms.
TEST(SmsPeripheral, NextMessageWaitsForThePauseAfterTheAnswer) {
  SmsRig t;
  t.sms->Record().TimeoutAfterMessage = 3000;
  t.Settle();
  VZelSMSRecord* a = t.Queue("+420600000001", "one");
  VZelSMSRecord* b = t.Queue("+420600000002", "two");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(b) == SMSOP_SUCCESS; }));
  EXPECT_EQ(SmsRig::SendStatus(a), SMSOP_SUCCESS);
  std::vector<std::uint32_t> at;
  // The timestamps of the send commands are picked from times using the matching index in
  // commands.
  for (std::size_t i = 0; i < t.dev.commands.size(); ++i)
    if (t.dev.commands[i].compare(0, 6, "+CMGS=") == 0) at.push_back(t.dev.times[i]);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GE(at[1] - at[0], 3000u);
  EXPECT_LT(at[1] - at[0], 3600u);
}

// Nothing is pumped after Queue, so the only thing that could act is the IsReadyToGo poll itself.
// It must not emit a send event, prepare the PDU, write to the channel or change the state.
TEST(SmsPeripheral, CountOnlyPollHasNoSideEffects) {
  SmsRig t;
  t.Settle();
  VZelSMSRecord* r = t.Queue("+420600000001", "text");
  bool sending = false;
  t.sms->OnSendingSMS = [&](TObject*, VZelSMSRecord*, const std::string&) { sending = true; };
  const std::size_t sentBefore = t.rig.channel.sent.size();
  EXPECT_FALSE(t.sms->IsReadyToGo());
  EXPECT_FALSE(sending);
  EXPECT_TRUE(r->IsFieldsNewer()) << "no PDU was prepared";
  EXPECT_EQ(r->GetNumberText(), "+420600000001");
  EXPECT_EQ(t.rig.channel.sent.size(), sentBefore);
  EXPECT_EQ(t.sms->SMSState(), 0);
}

struct LimitCase {
  const char* name;
  int limit;
  int errors;
  std::uint8_t status;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class AttemptLimit : public ::testing::TestWithParam<LimitCase> {};

// Every typed PDU is refused. The test waits until c.errors PDUs have been typed and the
// peripheral is idle.
TEST_P(AttemptLimit, ErrorsUseUpAttempts) {
  const LimitCase& c = GetParam();
  SmsRig t;
  t.Settle();
  t.dev.afterPdu = "\r\n+CMS ERROR: 500\r\n";
  VZelSMSRecord* r = t.Queue("+420600000001", "refused", c.limit);
  ASSERT_TRUE(t.RunUntil([&] { return static_cast<int>(t.dev.typed.size()) >= c.errors && t.sms->SMSState() == 0; }));
  // A short advance lets the status settle. The typed count must still equal c.errors afterwards,
  // so the unlimited case has made no sixth attempt in that time.
  t.rig.Advance(200);
  EXPECT_EQ(SmsRig::SendStatus(r), c.status);
  EXPECT_EQ(static_cast<int>(t.dev.typed.size()), c.errors);
}

// A limit of 3 gives three typed PDUs and then FAILED, a limit of 1 gives one. With a limit of 0
// the status is still SEND after five tries.
INSTANTIATE_TEST_SUITE_P(Table, AttemptLimit,
                         ::testing::Values(LimitCase{"ThreeFailOnTheThird", 3, 3, SMSOP_FAILED},
                                           LimitCase{"OneFailsAtOnce", 1, 1, SMSOP_FAILED},
                                           LimitCase{"UnlimitedKeepsTrying", 0, 5, SMSOP_SEND}),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

// A store entry is written to the second store when its key is empty or names that
// store in any letter case. Its "+CMGW: " answer ends that very entry, so it is written
// once; the list finds the record by its PDU for that store the same way. An entry
// for another store waits for that store.
TEST(SmsPeripheral, AStoreEntryIsWrittenOnceWhateverItsKeysSpelling) {
  // writes is 1 when the entry must go to store "SM" and 0 when it must wait.
  struct Case {
    const char* key;
    int writes;
  };
  for (const Case& c : {Case{"", 1}, Case{"sm", 1}, Case{"Sm", 1}, Case{"SM", 1}, Case{"ME", 0}}) {
    SCOPED_TRACE(std::string("key \"") + c.key + "\"");
    SmsRig t;
    // afterPdu is set before Settle, so each written PDU is answered with index 7.
    t.dev.afterPdu = "\r\n+CMGW: 7\r\n\r\nOK\r\n";
    t.Settle();
    VZelSMSRecord* r = t.list->AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumber("+420600000001");
    r->SetText("keep me");
    r->AddOperation(c.key, SMSOP_WRITE);
    // The PDU is prepared here so that FindRecordByPDU has text to match. The lookup finds r only
    // for keys that are empty or spell "SM".
    r->preparePDUpart();
    EXPECT_EQ(t.list->FindRecordByPDU(r->GetPDUText(), "SM", true, true), c.writes == 1 ? r : nullptr);
    t.rig.Advance(10000);  // ten pauses after a message
    EXPECT_EQ(t.dev.Count("+CMGW="), c.writes) << ::testing::PrintToString(t.dev.commands);
    // A completed write removes the record's only operation. The "ME" entry keeps its operation.
    EXPECT_EQ(r->GetOperationCount(), 1 - c.writes);
    VZelSMSRecord* stored = t.list->FindRecord("SM", 7);
    EXPECT_EQ(stored != nullptr, c.writes == 1);
    if (stored != nullptr) {
      // The written copy is found at index 7 in "SM" and is marked as stored but not sent.
      EXPECT_EQ(stored->GetState(), SMSSIMUNSENT);
    }
  }
}

// An entry for a store the device does not have waits, and only it: a send and a
// store entry for the store in use queued after it go out.
TEST(SmsPeripheral, AStoreEntryThatCannotBeServedHoldsUpNothingQueuedAfterIt) {
  // Each test builds its own rig, so the wrapper below affects only this test.
  SmsRig t;
  // A written message is answered with its index, a sent one with its reference.
  t.rig.channel.onSend = [&, inner = t.rig.channel.onSend](const std::string& chunk) {
    // The check runs before the inner handler sees the chunk, while the prompt from the last
    // command is still up. A write is then answered with index 7, and a send falls back to the
    // default "+CMGS:" answer.
    if (t.dev.atPrompt && !t.dev.commands.empty())
      t.dev.afterPdu = t.dev.commands.back().rfind("+CMGW=", 0) == 0 ? "\r\n+CMGW: 7\r\n\r\nOK\r\n" : "";
    inner(chunk);
  };
  t.Settle();
  auto store = [&](const char* key) {
    VZelSMSRecord* r = t.list->AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumber("+420600000001");
    r->SetText(std::string("keep in ") + key);
    r->AddOperation(key, SMSOP_WRITE);
    return r;
  };
  // The order matters: the "ME" entry is queued first, so the send and the "SM" entry behind it
  // show whether it holds them up.
  VZelSMSRecord* waiting = store("ME");
  VZelSMSRecord* send = t.Queue("+420600000002", "goes out", 3);
  VZelSMSRecord* stored = store("SM");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(send) == SMSOP_SUCCESS; }, 10000))
      << ::testing::PrintToString(t.dev.commands);
  ASSERT_TRUE(t.RunUntil([&] { return stored->IsDisposed() || stored->GetOperationCount() == 0; }, 10000))
      << ::testing::PrintToString(t.dev.commands);
  t.rig.Advance(10000);
  EXPECT_EQ(t.dev.Count("+CMGW="), 1) << ::testing::PrintToString(t.dev.commands);
  EXPECT_EQ(t.dev.Count("+CMGS="), 1);
  // The entry for the missing store still has its write operation pending.
  EXPECT_EQ(SmsRig::SendStatus(waiting), SMSOP_WRITE);
}

// A set-up query the device answers without a value (OK alone, a line nobody can
// read, an error), a setting it refuses or takes and does not keep, a message it does
// not give: none is asked again and again, and the messages go out all the same.
TEST(SmsPeripheral, ASetUpQueryWithoutAValueHoldsUpNoMessage) {
  // The device offers both SM and ME, and ME is wanted as the operating store, so a "+CPMS=\""
  // write is sent.
  const auto storesMeAndSm = [](SmsRig& t) {
    t.dev.Script("+CPMS=?", "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n");
    t.sms->Record().Storages().SetWantedOperating("ME");
  };
  // most bounds how often the command is sent in the first minute. prepare is optional and sets up
  // the case that makes the command appear.
  const struct {
    const char* command;
    int most;  // times asked in the first minute
    std::function<void(SmsRig&)> prepare;
  } commands[] = {
      {"+CSCA?", 1, nullptr},
      {"+CMGF=?", 1, nullptr},
      // asked of a device that names no PDU mode
      {"+CMGF?", 1, [](SmsRig& t) { t.dev.Script("+CMGF=?", "\r\n+CMGF: (1)\r\n\r\nOK\r\n"); }},
      {"+CNMI=?", 1, nullptr},
      // asked when a value is to be left as the device has it
      {"+CNMI?", 1, [](SmsRig& t) { t.sms->Record().SetWantedCNMImode(vzmpSMSs_CNMImode_Unknown); }},
      {"+CPMS=?", 1, nullptr},
      {"+CPMS?", 1, nullptr},
      // settings written
      {"+CSCA=", 1, [](SmsRig& t) { t.sms->Record().SetWantedCSCA("+420603052001"); }},
      {"+CNMI=2", 1, nullptr},
      {"+CPMS=\"", 1, storesMeAndSm},
      // a message announced in a slot that gives none
      {"+CMGR=", 1, [](SmsRig& t) { t.dev.Reply("\r\n+CMTI: \"SM\",3\r\n"); }},
  };
  for (const auto& c : commands) {
    // The command as the peripheral sends it begins so (a setting is told from its test).
    const std::string name = std::string(c.command).substr(0, std::string(c.command).find_first_of("=?"));
    // Seven failing answers: OK with no value, a line that cannot be read, a bare error, a text
    // line before an error, the command's name with an empty value, and two numbered errors.
    const std::string replies[] = {"\r\nOK\r\n",
                                   "\r\n%%?\r\n\r\nOK\r\n",
                                   "\r\nERROR\r\n",
                                   "\r\nSIM FAILURE\r\n\r\nERROR\r\n",
                                   "\r\n" + name + ": \r\n\r\nERROR\r\n",
                                   "\r\n+CME ERROR: 100\r\n",
                                   "\r\n+CMS ERROR: 500\r\n"};
    for (const std::string& reply : replies) {
      SCOPED_TRACE(std::string(c.command) + " answered " + ::testing::PrintToString(reply));
      SmsRig t;
      const std::uint32_t start = t.rig.Now();
      if (c.prepare) c.prepare(t);
      // The script has no count, so the command gets this reply every time it is sent.
      t.dev.Script(c.command, reply);
      VZelSMSRecord* r = t.Queue("+420600000002", "goes out", 3);
      EXPECT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(r) == SMSOP_SUCCESS; }, 30000))
          << ::testing::PrintToString(t.dev.commands);
      // The wait above is bounded at 30000 ms, so this moves the clock to exactly one minute after
      // start.
      t.rig.Advance(60000 - (t.rig.Now() - start));
      EXPECT_LE(t.dev.Count(c.command), c.most) << ::testing::PrintToString(t.dev.commands);
    }
  }
}

// The first send succeeds normally. The second "+CMGS=" is refused once, before any prompt.
TEST(SmsPeripheral, ErrorBeforeThePromptChargesTheMessageInFlight) {
  SmsRig t;
  t.Settle();
  VZelSMSRecord* a = t.Queue("+420600000001", "first", 3);
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(a) == SMSOP_SUCCESS; }));
  VZelSMSRecord* b = t.Queue("+420600000002", "second", 3);
  t.dev.Script("+CMGS=", "\r\n+CMS ERROR: 304\r\n", 1);
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CMGS=") == 2 && t.sms->SMSState() == 0; }));
  // Only the message in flight is charged: b's limit drops from 3 to 2 and a's stays at 3.
  EXPECT_EQ(b->GetSendAttemptLimit(), 2);
  EXPECT_EQ(a->GetSendAttemptLimit(), 3);
  EXPECT_EQ(t.dev.typed.size(), 1u) << "nothing typed for the refused command";
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(b) == SMSOP_SUCCESS; }));
  EXPECT_EQ(t.dev.typed.size(), 2u);
}

TEST(SmsPeripheral, AlwaysRefusedMessageDoesNotBlockTheOthers) {
  SmsRig t;
  t.Settle();
  VZelSMSRecord* bad = t.Queue("+420600000009", "never", 0);
  VZelSMSRecord* good1 = t.Queue("+420600000001", "one", 0);
  VZelSMSRecord* good2 = t.Queue("+420600000002", "two", 0);
  // The bad PDU is prepared ahead of time so that the wrapper can recognise it in a chunk.
  const std::string badPdu = [&] {
    bad->preparePDUpart();
    return bad->GetPDUText();
  }();
  int refusals = 0;
  t.dev.afterPdu = "";
  // The device refuses the bad number every time, accepts the others.
  t.rig.channel.onSend = [&, inner = t.rig.channel.onSend](const std::string& chunk) {
    // Matches only a chunk that starts with the bad PDU and contains Ctrl-Z. Such a chunk is not
    // passed on, so it is never counted as typed, and an error is answered in its place.
    if (t.dev.atPrompt && chunk.find('\x1a') != std::string::npos && chunk.find(badPdu) == 0) {
      ++refusals;
      t.dev.atPrompt = false;
      t.dev.Reply("\r\n+CMS ERROR: 500\r\n");
      return;
    }
    inner(chunk);
  };
  ASSERT_TRUE(t.RunUntil([&] {
    return SmsRig::SendStatus(good1) == SMSOP_SUCCESS && SmsRig::SendStatus(good2) == SMSOP_SUCCESS;
  }));
  EXPECT_GE(refusals, 1);
  EXPECT_LE(refusals, 2);
  // With a limit of 0 the refused message stays pending rather than failing.
  EXPECT_EQ(SmsRig::SendStatus(bad), SMSOP_SEND);
}

TEST(SmsPeripheral, RecordRemovedBeforeThePromptIsNotTyped) {
  SmsRig t;
  t.Settle();
  VZelSMSRecord* r = t.Queue("+420600000001", "gone");
  // The script has an empty reply and a count of 1, so the first send gets no answer at all. The
  // test brings the prompt up itself after removing the record.
  t.dev.Script("+CMGS=", "", 1);  // the prompt comes later, by hand
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CMGS=") == 1; }));
  t.list->RemoveRecord(r);
  t.dev.atPrompt = true;
  t.dev.Reply("\r\n> ");
  // With the record gone, the peripheral must leave the prompt with ESC rather than typing
  // anything.
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.escapes == 1; }, 10000));
  EXPECT_TRUE(t.dev.typed.empty());
  // Data mode is back at 0 after the escape, and the peripheral is idle with no busy depth.
  EXPECT_EQ(t.modem->DataMode().GetActual(), 0);
  ASSERT_TRUE(t.RunUntil([&] { return t.sms->SMSState() == 0 && t.modem->BusyDepth() == 0; }));
}

TEST(SmsPeripheral, UnsolicitedLinesBeforeThePromptAndDuringTheSend) {
  SmsRig t;
  t.Settle();
  VZelSMSRecord* r = t.Queue("+420600000001", "through");
  // The report length used in "+CDS:" is its octet count minus the leading "00" service-centre
  // octet.
  const std::string report = "00" + sim::ToHex(sim::EncodeStatusReport(1, "+420600000001", 0, 0, 0));
  // An indication arrives in the same read as the prompt, and a status report comes before the
  // final answer to the PDU.
  t.dev.Script("+CMGS=", "\r\n+CMTI: \"SM\",7\r\n\r\n> ", 1);
  t.dev.afterPdu = "\r\n+CDS: " + std::to_string(report.size() / 2 - 1) + "\r\n" + report + "\r\n\r\n+CMGS: 1\r\n\r\nOK\r\n";
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(r) == SMSOP_SUCCESS; }));
  // The reference comes from "+CMGS: 1", which comes after the report.
  EXPECT_EQ(r->GetMR(), 1);
  // The report became a record of its own; the indication asks for message 7.
  bool sawReport = false;
  for (int i = 0; i < t.list->GetCount(); ++i)
    if (t.list->GetRecord(i)->GetMessageType() == SMT_STATUS_REPORT) sawReport = true;
  EXPECT_TRUE(sawReport);
  EXPECT_NE(t.list->FindRecord("SM", 7), nullptr);
}

// What the device says at the "> " prompt (in the read that carries the prompt, or
// while the prompt stands) is command-line text: once the PDU or the escape has
// gone it must reach the peripherals, and the message must still be sent once.
struct AtPromptCase {
  const char* name;
  std::vector<std::string> reads;  // the device's answer to the send command, read by read
  bool timerOnly;                  // the tree runs on its timer alone: the PDU waits for a tick
  bool removeRecord;               // nobody types: the prompt is left with ESC
};
void PrintTo(const AtPromptCase& c, std::ostream* os) { *os << c.name; }

class AtThePrompt : public ::testing::TestWithParam<AtPromptCase> {};

// A status report for reference 42, as the device announces it.
std::string ReportLines() {
  const std::string pdu = "00" + sim::ToHex(sim::EncodeStatusReport(42, "+420600000042", 0, 0, 0));
  return "\r\n+CDS: " + std::to_string(pdu.size() / 2 - 1) + "\r\n" + pdu + "\r\n";
}
const char kIndicationLine[] = "\r\n+CMTI: \"SM\",7\r\n";

// timerOnly turns off running the timer after data. The typed PDU must then wait for a timer tick
// while the lines at the prompt are still pending.
TEST_P(AtThePrompt, UnsolicitedLinesAreNotLost) {
  const AtPromptCase& c = GetParam();
  SmsRig t;
  t.Settle();
  t.rig.top->DoTimerAfterData = !c.timerOnly;
  // Message 7 answers its read with a real deliver PDU, so an indication for it turns into an
  // unread record.
  t.dev.Script("+CMGR=7", "\r\n+CMGR: 0,,23\r\n" + DeliverHex("+420600111222", "Seven") + "\r\n\r\nOK\r\n");
  // The send command gets no scripted reply. The reads come from prompt(), one Reply each, so that
  // each arrives as a separate read.
  t.dev.Script("+CMGS=", "", 1);  // the device's reads come from the test
  auto prompt = [&] {
    t.dev.atPrompt = true;
    for (const std::string& read : c.reads) t.dev.Reply(read);
  };
  // The wrapper calls the inner handler first, so the send line is recorded before the prompt
  // reads are posted.
  if (!c.removeRecord)
    t.rig.channel.onSend = [&, inner = t.rig.channel.onSend](const std::string& chunk) {
      inner(chunk);
      if (chunk.find("+CMGS=") != std::string::npos) prompt();
    };
  VZelSMSRecord* r = t.Queue("+420600000001", "at the prompt");
  const std::uint32_t serial = r->GetSerial();
  // In this case nobody types. The record is removed once the send line has been seen, and the
  // prompt is then offered by hand.
  if (c.removeRecord) {
    ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CMGS=") == 1; }));
    t.list->RemoveRecord(r);
    prompt();
    ASSERT_TRUE(t.RunUntil([&] { return t.dev.escapes == 1; }, 10000));
    EXPECT_TRUE(t.dev.typed.empty());
  } else {
    ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(r) == SMSOP_SUCCESS; }));
    EXPECT_EQ(r->GetMR(), 1);
    EXPECT_EQ(t.dev.typed.size(), 1u) << "typed once";
  }
  // What must arrive is judged from the reads of this case: a report if any read holds "+CDS:", an
  // indication if any read holds "+CMTI:".
  const bool wantsReport = std::any_of(c.reads.begin(), c.reads.end(),
                                       [](const std::string& s) { return s.find("+CDS:") != std::string::npos; });
  const bool wantsIndication = std::any_of(c.reads.begin(), c.reads.end(),
                                           [](const std::string& s) { return s.find("+CMTI:") != std::string::npos; });
  // Counts status-report records with reference 42, which is the one ReportLines encodes.
  auto reports = [&] {
    int n = 0;
    for (int i = 0; i < t.list->GetCount(); ++i) {
      VZelSMSRecord* x = t.list->GetRecord(i);
      if (x->GetMessageType() == SMT_STATUS_REPORT && x->GetMR() == 42) ++n;
    }
    return n;
  };
  auto indicated = [&] {
    VZelSMSRecord* x = t.list->FindRecord("SM", 7);
    return x != nullptr && x->GetState() == SMSSIMRECVUNREAD;
  };
  // Well before any periodic listing could find message 7 by itself.
  EXPECT_TRUE(t.RunUntil([&] { return (!wantsReport || reports() > 0) && (!wantsIndication || indicated()); }, 3000));
  // The report must turn into exactly one record, not zero and not two.
  EXPECT_EQ(reports(), wantsReport ? 1 : 0);
  if (wantsIndication) {
    EXPECT_EQ(t.dev.Count("+CMGR=7"), 1);
  }
  // Whatever the case, the peripheral ends up idle, out of data mode and with no busy depth.
  ASSERT_TRUE(t.RunUntil([&] { return t.sms->SMSState() == 0 && t.modem->BusyDepth() == 0; }));
  EXPECT_EQ(t.modem->DataMode().GetActual(), 0);
  if (!c.removeRecord) {
    // The record is still in the list, and the message was sent exactly once.
    EXPECT_EQ(t.list->FindRecordBySerial(serial), r);
    EXPECT_EQ(t.dev.Count("+CMGS="), 1) << "sent once";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtThePrompt,
    ::testing::Values(AtPromptCase{"ReportInTheReadOfThePrompt", {"\r\n> " + ReportLines()}, false, false},
                      AtPromptCase{"IndicationInTheReadOfThePrompt", {std::string("\r\n> ") + kIndicationLine}, false, false},
                      AtPromptCase{"PromptSplitBeforeItsBlank", {"\r\n>", " " + ReportLines() + kIndicationLine}, false,
                                   false},
                      AtPromptCase{"ReportBeforeThePduIsTyped", {"\r\n> ", ReportLines()}, true, false},
                      AtPromptCase{"IndicationBeforeThePduIsTyped", {"\r\n> ", kIndicationLine}, true, false},
                      AtPromptCase{"BothWhileNobodyTypes", {"\r\n> ", kIndicationLine, ReportLines()}, false, true}),
    [](const ::testing::TestParamInfo<AtPromptCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- receiving

TEST(SmsPeripheral, IndicationThenRead) {
  // The indication names the store in lower case. The record must be found under "SM", and no
  // storage "" or "sm" may be created.
  SmsRig t;
  t.Settle();
  const std::string pdu = DeliverHex("+420600111222", "Incoming text");
  t.dev.Script("+CMGR=3", "\r\n+CMGR: 0,,23\r\n" + pdu + "\r\n\r\nOK\r\n");
  // The reply is posted before pumping, so it arrives as an unsolicited line while the peripheral
  // is idle.
  t.dev.Reply("\r\n+CMTI: \"sm\",3\r\n");
  VZelSMSRecord* r = nullptr;
  ASSERT_TRUE(t.RunUntil([&] {
    r = t.list->FindRecord("SM", 3);
    return r != nullptr && r->GetState() == SMSSIMRECVUNREAD;
  }));
  EXPECT_EQ(r->GetText(), "Incoming text");
  EXPECT_EQ(r->GetNumber(), "+420600111222");
  EXPECT_EQ(t.dev.Count("+CMGR=3"), 1);
  EXPECT_EQ(t.list->FindStorage(""), nullptr);
  EXPECT_EQ(t.list->FindStorage("sm"), nullptr);
}

// Both lines are unsolicited and arrive in posted order. New records are appended at the end of
// the list, so the deliver record sits at before and the report at before + 1.
TEST(SmsPeripheral, UnsolicitedMessageAndStatusReport) {
  SmsRig t;
  t.Settle();
  const std::string deliver = DeliverHex("+420600111222", "Direct");
  const std::string report = "00" + sim::ToHex(sim::EncodeStatusReport(42, "+420600111222", 0, 0, 0));
  const int before = t.list->GetCount();
  t.dev.Reply("\r\n+CMT: ,23\r\n" + deliver + "\r\n");
  t.dev.Reply("\r\n+CDS: 25\r\n" + report + "\r\n");
  ASSERT_TRUE(t.RunUntil([&] { return t.list->GetCount() == before + 2; }));
  VZelSMSRecord* m = t.list->GetRecord(before);
  VZelSMSRecord* s = t.list->GetRecord(before + 1);
  // A message delivered straight to the line has no device store, so it is filed under "PC".
  EXPECT_EQ(m->GetStoreName(), "PC");
  EXPECT_EQ(m->GetMessageType(), SMT_DELIVER);
  EXPECT_EQ(m->GetText(), "Direct");
  EXPECT_EQ(s->GetMessageType(), SMT_STATUS_REPORT);
  EXPECT_EQ(s->GetMR(), 42);
  EXPECT_EQ(s->GetTPST(), 0);
  EXPECT_EQ(t.sms->SMSState(), 0);
}

TEST(SmsPeripheral, AReportHeaderHoldsTheNextSendUntilItsPduLineArrives) {
  SmsRig t;
  t.Settle();
  const std::string report = "00" + sim::ToHex(sim::EncodeStatusReport(42, "+420600111222", 0, 0, 0));
  const int before = t.list->GetCount();
  // The line brings the header, then its PDU in pieces; meanwhile a message waits.
  t.dev.Reply("\r\n+CDS: 25\r\n");
  t.rig.Advance(50);
  VZelSMSRecord* r = t.Queue("+420600111222", "waits");
  t.rig.Advance(300);
  EXPECT_EQ(t.dev.Count("+CMGS="), 0);
  // The PDU arrives as the first 10 hex characters, then the rest 30 ms later. Only after the
  // second piece may the send go.
  t.dev.Reply(report.substr(0, 10));
  t.rig.Advance(30);
  t.dev.Reply(report.substr(10) + "\r\n");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(r) == SMSOP_SUCCESS; }));
  ASSERT_GT(t.list->GetCount(), before);
  bool reported = false;
  for (int i = before; i < t.list->GetCount(); ++i)
    if (t.list->GetRecord(i)->GetMessageType() == SMT_STATUS_REPORT && t.list->GetRecord(i)->GetMR() == 42) reported = true;
  EXPECT_TRUE(reported);

  // A header whose PDU never comes holds nothing for long.
  t.dev.Reply("\r\n+CDS: 25\r\n");
  t.rig.Advance(50);
  VZelSMSRecord* next = t.Queue("+420600111222", "goes anyway");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(next) == SMSOP_SUCCESS; }, 10000));
}

struct ListingCase {
  const char* name;
  std::string header;  // "+CMGL: 2,1" + alpha part
};
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class PeriodicListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(PeriodicListing, ListsReadsAndDeletes) {
  SmsRig t;
  // The re-read period is set before Settle. The start-up listing gets the default empty answer,
  // and the scripted listing is consumed by the next re-read, which comes within the 70000 ms
  // wait. The count of listings is therefore 2.
  t.sms->Record().FullRereadPeriod = -60000;
  t.Settle();
  const std::string pdu = DeliverHex("+420600111222", "Listed");
  // The header ends in the alpha part of each case, then "23", then the PDU on its own line.
  t.dev.Script("+CMGL=4", "\r\n" + GetParam().header + "23\r\n" + pdu + "\r\n\r\nOK\r\n", 1);
  ASSERT_TRUE(t.RunUntil([&] { return t.list->FindRecord("SM", 2) != nullptr; }, 70000));
  VZelSMSRecord* r = t.list->FindRecord("SM", 2);
  EXPECT_EQ(t.dev.Count("+CMGL=4"), 2);
  EXPECT_EQ(r->GetState(), SMSSIMRECVREAD);
  EXPECT_EQ(r->GetText(), "Listed");
  // The application has taken it: it goes from the device, then from the list.
  EXPECT_FALSE(t.list->DeleteSMS(r));
  ASSERT_TRUE(t.RunUntil([&] { return t.list->FindRecord("SM", 2) == nullptr; }));
  EXPECT_EQ(t.dev.commands.back(), "+CMGD=2");
}

INSTANTIATE_TEST_SUITE_P(Table, PeriodicListing,
                         ::testing::Values(ListingCase{"EmptyAlpha", "+CMGL: 2,1,,"},
                                           ListingCase{"NoAlpha", "+CMGL: 2,1,"},
                                           ListingCase{"QuotedAlpha", "+CMGL: 2,1,\"Smith, J\","}),
                         [](const ::testing::TestParamInfo<ListingCase>& i) { return std::string(i.param.name); });

TEST(SmsPeripheral, ListingLineWithoutPduMakesNoFailedRecord) {
  SmsRig t;
  // The script is consumed by the start-up listing inside Settle. Its line has no PDU after it.
  t.dev.Script("+CMGL=4", "\r\n+CMGL: 4,0,,23\r\n\r\nOK\r\n", 1);
  t.Settle();
  EXPECT_EQ(t.list->FindRecord("SM", 4), nullptr);
  EXPECT_TRUE(t.list->FindStorage("SM")->GetRead()) << "the listing still completed";
  EXPECT_EQ(t.sms->SMSState(), 0);
}

TEST(SmsPeripheral, ARefusedDeleteRestsAndIsTriedAgainWhileSendingGoesOn) {
  SmsRig t;
  t.Settle();
  // This rule refuses the delete every time until it is replaced.
  t.dev.Script("+CMGD=5", "\r\n+CMS ERROR: 321\r\n");
  VZelSMSRecord* m = t.list->AddRecord("SM", 5);
  m->SetState(SMS_DELETING);
  VZelSMSRecord* out = t.Queue("+420600000001", "after");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(out) == SMSOP_SUCCESS; }));
  // After kDeleteAttempts refusals the delete rests. Half the retry interval passes without
  // another try, and the record stays in the list as deleting.
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CMGD=5") == VZelModemPerif_SMSs::kDeleteAttempts; }));
  // Dropped, the record would come back as a new message at the next listing.
  t.RunUntil([] { return false; }, VZelModemPerif_SMSs::kDeleteRetryMs / 2);
  EXPECT_EQ(t.dev.Count("+CMGD=5"), VZelModemPerif_SMSs::kDeleteAttempts);
  EXPECT_EQ(t.list->FindRecord("SM", 5), m);
  EXPECT_EQ(m->GetState(), SMS_DELETING);
  // The new rule goes in front of the refusal, so the next retry succeeds and the record leaves
  // the list.
  t.dev.Script("+CMGD=5", "\r\nOK\r\n");
  ASSERT_TRUE(t.RunUntil([&] { return t.list->FindRecord("SM", 5) == nullptr; }, 2 * VZelModemPerif_SMSs::kDeleteRetryMs));
}

// The application has written a listed message and asked for its deletion; before the
// device deletes it, the store is listed again (a periodic re-read, or an indication).
TEST(SmsPeripheral, ATakenMessageListedAgainStaysOnItsWayOutUnlessItsSlotHoldsAnother) {
  SmsRig t;
  t.sms->Record().FullRereadPeriod = -60000;
  t.Settle();
  const std::string pdu = DeliverHex("+420600111222", "Listed");
  // Every listing returns slot 2, and every delete of it is refused. The deletion therefore stays
  // pending while the store is listed again.
  t.dev.Script("+CMGL=4", "\r\n+CMGL: 2,1,,23\r\n" + pdu + "\r\n\r\nOK\r\n");
  t.dev.Script("+CMGD=2", "\r\n+CMS ERROR: 500\r\n");
  ASSERT_TRUE(t.RunUntil([&] { return t.list->FindRecord("SM", 2) != nullptr; }, 70000));
  VZelSMSRecord* r = t.list->FindRecord("SM", 2);
  const std::uint32_t serial = r->GetSerial();
  std::vector<int> statesAfter;
  // Records each state the record takes in a change notice after DeleteSMS. The notices caused by
  // the call itself are cleared at once.
  TSMSListChangeMethod watch = [&](VZelSMSList*, int Kind, VZelSMSRecord* Rec) {
    if (Kind == smsChangeChanged && Rec->GetSerial() == serial) statesAfter.push_back(Rec->GetState());
  };
  t.list->AddChangeListener(&watch);
  t.list->DeleteSMS(r);
  statesAfter.clear();

  const int listings = t.dev.Count("+CMGL=4");
  // Forces a fresh listing of the store. Its answer still holds the same message in slot 2.
  t.list->MarkStoragesUnread();
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CMGL=4") > listings && t.sms->SMSState() == 0; }));
  // An indication naming the slot makes it read once more; the same message is still taken.
  t.dev.Script("+CMGR=2", "\r\n+CMGR: 1,,23\r\n" + pdu + "\r\n\r\nOK\r\n");
  t.dev.Reply("\r\n+CMTI: \"SM\",2\r\n");
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CMGR=2") == 1 && t.sms->SMSState() == 0; }));
  EXPECT_EQ(t.list->FindRecord("SM", 2), r);
  EXPECT_EQ(r->GetState(), SMS_DELETING);
  // Re-listing and re-reading may only leave the record deleting or unknown, never received again.
  for (int s : statesAfter) EXPECT_TRUE(s == SMS_DELETING || s == SMS_UNKNOWN) << s;

  // Another message in that slot: the old record goes, the new one is a record of its own.
  t.dev.Script("+CMGL=4", "\r\n+CMGL: 2,0,,23\r\n" + DeliverHex("+420600333444", "Other") + "\r\n\r\nOK\r\n");
  t.list->MarkStoragesUnread();
  ASSERT_TRUE(t.RunUntil([&] {
    VZelSMSRecord* n = t.list->FindRecord("SM", 2);
    return n != nullptr && n->GetSerial() != serial;
  }));
  VZelSMSRecord* n = t.list->FindRecord("SM", 2);
  EXPECT_EQ(n->GetState(), SMSSIMRECVUNREAD);
  EXPECT_EQ(n->GetText(), "Other");
  EXPECT_EQ(t.list->FindRecordBySerial(serial), nullptr);
  // The list holds watch's address. watch is destroyed before t, so it must be removed first.
  t.list->RemoveChangeListener(&watch);
}

TEST(SmsPeripheral, SiemensM1TypesPdusWithoutServiceCentre) {
  SmsRig t;
  t.Settle();
  // The identity broadcast turns on the quirk before the message is queued.
  t.modem->BroadcastIdentityChanged("siemens", " M1 ");
  EXPECT_TRUE(t.sms->QuirkSiemensM1());
  VZelSMSRecord* r = t.Queue("+420600000001", "quirk");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(r) == SMSOP_SUCCESS; }));
  // The typed PDU has no service-centre octet. Its byte count equals the TPDU length, and it
  // decodes as a submit as it stands, without SplitSmsc.
  auto bytes = sim::HexToBytes(t.dev.typed.at(0));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(static_cast<int>(bytes->size()), r->GetTPDULength());
  EXPECT_TRUE(sim::DecodeSubmit(*bytes).ok);
}

// ---------------------------------------------------------------- answers

// The peripheral's answer parser without a device: a command is claimed as if it
// had been sent, then lines are offered as the engine offers them.
struct Direct {
  // Data mode is set to 0 by hand, because no rig or command mode exists here.
  Direct() { modem.DataMode().SetActual(0); }
  void Claim(std::string cmd) { sms->ClaimCommand(0, cmd); }
  // The code is set as the modem's last code before the line is offered. The tests pass code 0
  // with the empty line that closes an answer.
  void Line(const std::string& line, std::int32_t code = -1) {
    modem.SetLastCode(code);
    bool completed = false, handled = false;
    sms->HandleLine(0, line, completed, handled);
    lastCompleted = completed;
    lastHandled = handled;
  }
  SmsModem modem;
  VZelModemPerif_SMSs* sms = modem.sms;
  bool lastCompleted = false, lastHandled = false;
};

TEST(SmsAnswers, StoreReadAnswerForms) {
  Direct d;
  d.Claim("+CPMS?");
  // The second store name comes in lower case and is kept as "ME". Both counts are stored on their
  // storages.
  d.Line("+CPMS: \"SM\",3,20,\"me\",0,100\r\n");
  d.Line("", 0);
  const auto& st = d.sms->Record().Storages();
  EXPECT_EQ(st.Actual(1), "SM");
  EXPECT_EQ(st.Actual(2), "ME");
  EXPECT_EQ(st.Actual(3), "SM");
  VZelSMSList* list = d.sms->SMSList();
  EXPECT_EQ(list->FindStorage("SM")->GetUsed(), 3);
  EXPECT_EQ(list->FindStorage("SM")->GetTotal(), 20);
  EXPECT_EQ(list->FindStorage("ME")->GetTotal(), 100);
  EXPECT_EQ(d.sms->SMSState(), 0);

  d.Claim("+CPMS?");
  // An answer with counts but no names leaves the actual stores unchanged and creates no nameless
  // storage.
  d.Line("+CPMS: 3,20,0,100\r\n");  // counts without names teach nothing
  EXPECT_EQ(st.Actual(1), "SM");
  EXPECT_EQ(list->FindStorage(""), nullptr);
}

TEST(SmsAnswers, StoreTestAnswerWithOuterParentheses) {
  // The answer with outer parentheses and the one without must parse the same way. The lower-case
  // "me" in the third list merges with "ME".
  for (const char* answer : {"+CPMS: ((\"SM\",\"ME\"),(\"SM\"),(\"SM\",\"me\"))\r\n",
                             "+CPMS: (\"SM\",\"ME\"),(\"SM\"),(\"SM\",\"me\")\r\n"}) {
    Direct d;
    d.Claim("+CPMS=?");
    d.Line(answer);
    EXPECT_EQ(d.sms->SupportedStores(1), (std::vector<std::string>{"SM", "ME"})) << answer;
    EXPECT_EQ(d.sms->SupportedStores(2), std::vector<std::string>{"SM"});
    EXPECT_EQ(d.sms->SupportedStores(3), (std::vector<std::string>{"SM", "ME"}));
    EXPECT_NE(d.sms->SMSList()->FindStorage("ME"), nullptr);
  }
}

TEST(SmsAnswers, IgnoredStoresAreNeverToBeListed) {
  Direct d;
  // Names are split at commas, semicolons, tabs and blanks, and matched in any case. "BM" and "SR"
  // are not offered by the device, so they change nothing.
  d.sms->Record().Storages().Ignored = "sr, sm;\tBM";
  VZelSMSList* list = d.sms->SMSList();
  d.Claim("+CPMS=?");
  d.Line("+CPMS: (\"SM\",\"ME\",\"SMS\"),(\"SM\"),(\"SM\")\r\n");
  for (const char* name : {"SM", "ME", "SMS"}) ASSERT_NE(list->FindStorage(name), nullptr) << name;
  EXPECT_TRUE(list->FindStorage("SM")->GetIgnored());
  EXPECT_FALSE(list->FindStorage("ME")->GetIgnored());
  EXPECT_FALSE(list->FindStorage("SMS")->GetIgnored());  // whole names only
  list->MarkStoragesUnread();  // as a full re-read does
  // An ignored store counts as read even after MarkStoragesUnread, so only ME and SMS remain to be
  // listed.
  EXPECT_TRUE(list->FindStorage("SM")->GetRead());
  EXPECT_EQ(list->GetPendingCount(), 2);  // ME and SMS
}

TEST(SmsAnswers, AnswerOfAnotherCommandCompletesTheOneInFlight) {
  Direct d;
  d.Claim("+CSCA?");
  // A send answer arriving while the centre query is claimed completes that claimed query without
  // being handled.
  d.Line("+CMGS: 12\r\n");
  EXPECT_TRUE(d.lastCompleted);
  EXPECT_FALSE(d.lastHandled);
  d.Line("+CSCA: \"+420603052000\",145\r\n");
  EXPECT_TRUE(d.lastHandled);
  EXPECT_EQ(d.sms->Record().ActualSCA(), "+420603052000");
}

TEST(SmsAnswers, EmptySlotRemovesTheRecord) {
  Direct d;
  // The store selection answer selects "SM", so the record below belongs to the selected store.
  d.Claim("+CPMS=\"SM\",\"SM\",\"SM\"");
  d.Line("", 0);
  VZelSMSList* list = d.sms->SMSList();
  list->NewRecord("SM", 4);
  d.Claim("+CMGR=4");
  // A read answer with a length of 0 means the slot is empty, so the record for it is removed.
  d.Line("+CMGR: 0,,0\r\n");
  EXPECT_EQ(list->FindRecord("SM", 4), nullptr);
  EXPECT_EQ(d.sms->SMSState(), 1);
}

TEST(SmsAnswers, BroadcastPageReplacesTheSamePage) {
  Direct d;
  VZelSMSList* list = d.sms->SMSList();
  // Serial 0x1234, message 0x0032, DCS 0x00, page 1 of 1, 82 octets of text.
  const std::string page = "1234" "0032" "00" "11" + std::string(164, '0');
  const int before = list->GetCount();
  // Nothing is claimed here, so the lines arrive as unsolicited broadcast pages. The same page
  // twice leaves one record.
  d.Line("+CBM: 88\r\n");
  d.Line(page + "\r\n");
  d.Line("+CBM: 88\r\n");
  d.Line(page + "\r\n");
  EXPECT_EQ(list->GetCount(), before + 1);
  EXPECT_EQ(list->GetRecord(before)->GetMessageType(), SMT_VARIANT);
}

// ---------------------------------------------------------------- refusals

// A listing the device refuses for good holds the message back for a few refusals
// only; then the message goes, and the listing is asked again at its own pace.
struct RefusedQueryCase {
  const char* name;
  const char* command;
  const char* refusal;
};

void PrintTo(const RefusedQueryCase& c, std::ostream* os) { *os << c.name; }

class RefusedQuery : public ::testing::TestWithParam<RefusedQueryCase> {};

TEST_P(RefusedQuery, SendingGoesOnAndTheQueryIsAskedAgainAtItsPace) {
  SmsRig t;
  // The refusal has no count, so every listing is refused for the whole test.
  t.dev.Script(GetParam().command, GetParam().refusal);
  VZelSMSRecord* m = t.Queue("+420600000001", "despite the refusals");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(m) == SMSOP_SUCCESS; }));
  const int refused = t.dev.Count(GetParam().command);
  // By the time the message has gone, the listing has been refused exactly kRefusalsBeforeGoingOn
  // times.
  EXPECT_EQ(refused, VZelModemPerif_SMSs::kRefusalsBeforeGoingOn);
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < t.dev.commands.size(); ++i)
    if (t.dev.commands[i].rfind(GetParam().command, 0) == 0) last = t.dev.times[i];
  // The clock stops 500 ms short of the retry interval counted from the last refusal, so no new
  // listing has been sent yet. The next 1500 ms crosses the interval by 1000 ms, and exactly one
  // more listing appears.
  t.rig.Advance(VZelModemPerif_SMSs::kRefusedQueryRetryMs - (t.rig.Now() - last) - 500);
  EXPECT_EQ(t.dev.Count(GetParam().command), refused);
  t.rig.Advance(1500);
  EXPECT_EQ(t.dev.Count(GetParam().command), refused + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedQuery,
                         ::testing::Values(RefusedQueryCase{"Listing", "+CMGL=4", "\r\n+CMS ERROR: 500\r\n"}),
                         [](const ::testing::TestParamInfo<RefusedQueryCase>& i) { return std::string(i.param.name); });

// "+CMS ERROR: 321" to a listing says the store holds nothing: it counts as read, it
// is not asked again and starts no error hold-off.
TEST(SmsPeripheral, EmptyListingAnsweredWithInvalidIndexIsAnEmptyStore) {
  SmsRig t;
  t.dev.Script("+CMGL=4", "\r\n+CMS ERROR: 321\r\n");
  t.Settle();
  VZelSMSRecord* m = t.Queue("+420600000001", "right after");
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(m) == SMSOP_SUCCESS; }));
  // After 40000 ms there is still no second listing.
  t.rig.Advance(40000);
  EXPECT_EQ(t.dev.Count("+CMGL=4"), 1);
}

// A message typed whose answer never came (the device went quiet) is sent again,
// counted and reported once; one refused before its prompt is not counted.
TEST(SmsPeripheral, ATypedMessageLeftWithoutAnswerIsSentAgainAndCounted) {
  SmsRig t;
  t.Settle();
  std::vector<VZelSMSRecord*> reported;
  // The handler also checks that the modem itself is passed as the sender.
  t.sms->OnSendUnconfirmed = [&](TObject* s, VZelSMSRecord* r) {
    EXPECT_EQ(s, t.modem);
    reported.push_back(r);
  };
  // The first send is refused before its prompt and must not be counted. afterPdu "\r\n" then
  // leaves the typed PDU with no answer.
  t.dev.Script("+CMGS=", "\r\nERROR\r\n", 1);
  t.dev.afterPdu = "\r\n";  // the answer is lost
  VZelSMSRecord* m = t.Queue("+420600000001", "maybe twice");
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.typed.size() == 1; }));
  // The device answers again, so the repeated send gets the default "+CMGS:" answer.
  t.dev.afterPdu.clear();
  ASSERT_TRUE(t.RunUntil([&] { return SmsRig::SendStatus(m) == SMSOP_SUCCESS; }, 120000));
  EXPECT_EQ(t.dev.typed.size(), 2u);
  // Both typed PDUs are seen, but only one send is counted as unconfirmed and reported.
  EXPECT_EQ(t.sms->UnconfirmedSends(), 1);
  EXPECT_EQ(reported, (std::vector<VZelSMSRecord*>{m}));
}

}  // namespace

// A gateway restarted again and again must still get to deleting what it has written:
// a written message leaves the selected store before the next store is listed, or each
// run would list and write the same messages again until the store is full.
TEST(SmsPeripheral, AWrittenMessageIsDeletedBeforeTheNextStoreIsListed) {
  SmsRig t;
  // Two stores are offered, and the single scripted listing puts a message in slot 7 of whichever
  // store was selected.
  t.dev.Script("+CPMS=?", "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n");
  const std::string pdu = DeliverHex("+420600111222", "Listed");
  t.dev.Script("+CMGL=4", "\r\n+CMGL: 7,1,,23\r\n" + pdu + "\r\n\r\nOK\r\n", 1);
  // The store selected when the device listed the message.
  std::string listed;
  VZelSMSRecord* m = nullptr;
  ASSERT_TRUE(t.RunUntil([&] {
    for (const char* s : {"SM", "ME"})
      if ((m = t.list->FindRecord(s, 7)) != nullptr) {
        listed = s;
        return true;
      }
    return false;
  }));
  // Marking the record as deleting stands for the application's request to delete it.
  m->SetState(SMS_DELETING);  // on disk: the application asks for its deletion
  ASSERT_TRUE(t.RunUntil([&] { return t.dev.Count("+CMGD=7") == 1 && t.dev.Count("+CMGL=4") >= 2; }))
      << ::testing::PrintToString(t.dev.commands);
  const auto& c = t.dev.commands;
  const auto deleted = std::find(c.begin(), c.end(), "+CMGD=7");
  // Finds the first listing, then searches from the entry after it for the second one. The wait
  // above guarantees both exist.
  const auto secondListing = std::find(std::find(c.begin(), c.end(), "+CMGL=4") + 1, c.end(), "+CMGL=4");
  // The delete must come earlier in the command order than the second listing.
  EXPECT_LT(deleted - c.begin(), secondListing - c.begin()) << "listed in " << listed << ": "
                                                           << ::testing::PrintToString(c);
}
