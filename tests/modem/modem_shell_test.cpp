// The GSM modem's component plumbing: the components it refers to (application
// information, language, SMS list) are let go when they go away, whichever is freed
// first; the SMS peripheral's list is the modem's SMSList however it was bound; the
// language setter registers the modem's language folder; DataMode is copied in;
// Assign copies the references, the data-mode settings and the events of every GSM
// peripheral.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "base/app_info.h"
#include "language/language.h"
#include "modem/calls.h"
#include "modem/identity.h"
#include "modem/locks.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/obex.h"
#include "modem/operation.h"
#include "modem/phonebook.h"
#include "modem/sim_files.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"
#include "sms/sms_list.h"

namespace {

TEST(ModemShell, AnSMSListFreedBeforeTheModemIsLetGo) {
  auto modem = std::make_unique<VZelModem>();
  auto* sms = modem->FindPerif<VZelModemPerif_SMSs>();
  ASSERT_NE(sms, nullptr);
  auto* list = new VZelSMSList;
  modem->SetSMSList(list);
  EXPECT_EQ(modem->SMSList(), list);
  EXPECT_EQ(sms->SMSList(), list);
  delete list;
  EXPECT_EQ(modem->SMSList(), nullptr);
  // The peripheral works on a list of its own again, not on the freed one.
  EXPECT_NE(sms->SMSList(), nullptr);
  modem.reset();  // the sanitizer build catches any touch of the freed list here
}

// The modem is built with its SMS list: the one the SMS peripheral makes is there
// before anything polls or asks the peripheral for it.
TEST(ModemShell, AModemJustBuiltHasItsSMSList) {
  VZelModem modem;
  VZelSMSList* list = modem.SMSList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Owner(), &modem);
  EXPECT_TRUE(modem.FindPerif<VZelModemPerif_SMSs>()->OwnsSMSList());
}

// The list the SMS peripheral makes when none is set is the modem's SMSList, owned by
// the modem; the peripheral frees it once another list takes its place.
TEST(ModemShell, ThePeripheralsOwnListIsTheModemsSMSList) {
  VZelModem modem;
  auto* sms = modem.FindPerif<VZelModemPerif_SMSs>();
  VZelSMSList* own = sms->SMSList();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(modem.SMSList(), own);
  EXPECT_EQ(own->Owner(), &modem);
  EXPECT_TRUE(sms->OwnsSMSList());
  const int components = modem.ComponentCount();

  VZelSMSList other;
  modem.SetSMSList(&other);
  EXPECT_EQ(sms->SMSList(), &other);
  EXPECT_FALSE(sms->OwnsSMSList());
  EXPECT_EQ(modem.ComponentCount(), components - 1);  // the list it made is gone
}

// However a list was bound, freeing it reaches the peripheral: it lets go and works on
// a list of its own again (the sanitizer build and valgrind see a touch of the freed
// list when the modem goes).
TEST(ModemShell, AFreedListIsLetGoWhicheverWayItWasBound) {
  struct Way {
    const char* name;
    std::function<VZelSMSList*(VZelModem&)> bind;  // gives the list to free
  };
  const std::vector<Way> ways = {
      {"set on the peripheral",
       [](VZelModem& m) {
         auto* list = new VZelSMSList;
         m.FindPerif<VZelModemPerif_SMSs>()->SetSMSList(list);
         return list;
       }},
      {"assigned from another modem",
       [](VZelModem& m) {
         auto* list = new VZelSMSList;
         VZelModem source;
         source.SetSMSList(list);
         m.Assign(&source);
         return list;
       }},
      {"made by the peripheral", [](VZelModem& m) { return m.FindPerif<VZelModemPerif_SMSs>()->SMSList(); }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    auto modem = std::make_unique<VZelModem>();
    auto* sms = modem->FindPerif<VZelModemPerif_SMSs>();
    VZelSMSList* list = w.bind(*modem);
    int changes = 0;
    sms->ChangedSMS = [&](VZelSMSList*, int, VZelSMSRecord*) { ++changes; };
    EXPECT_EQ(modem->SMSList(), list);
    EXPECT_EQ(sms->SMSList(), list);
    delete list;
    EXPECT_EQ(modem->SMSList(), nullptr);
    VZelSMSList* next = sms->SMSList();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(modem->SMSList(), next);
    next->AddRecord("PC", 0);
    EXPECT_GE(changes, 1);  // the new list's changes reach the modem's ChangedSMS
    modem.reset();
  }
}

TEST(ModemShell, RemovalNoticeClearsEachReferenceThatGoes) {
  VZelModem modem;
  auto* info = new VZelAppInfo;
  auto* lang = new VZelLanguage;
  auto* list = new VZelSMSList;
  modem.SetAppInfo(info);
  modem.SetLanguage(lang);
  modem.SetSMSList(list);
  delete info;
  EXPECT_EQ(modem.AppInfo(), nullptr);
  EXPECT_EQ(modem.Language(), lang);
  delete list;
  EXPECT_EQ(modem.SMSList(), nullptr);
  EXPECT_EQ(modem.Language(), lang);
  delete lang;
  EXPECT_EQ(modem.Language(), nullptr);
  EXPECT_FALSE(static_cast<bool>(modem.TranslateText));
}

TEST(ModemShell, SettingTheLanguageRegistersTheModemsLanguageFolder) {
  VZelLanguage lang;
  const std::vector<std::string> before = lang.DesignDirs();
  VZelModem loading;
  loading.BeginLoading();
  loading.SetLanguage(&lang);
  EXPECT_EQ(lang.DesignDirs(), before);  // a modem still loading registers nothing

  VZelModem modem;
  modem.SetLanguage(&lang);
  std::vector<std::string> expected = before;
  expected.push_back("$(LangRoot)/lng_PackZel/");
  EXPECT_EQ(lang.DesignDirs(), expected);
  VZelModem another;
  another.SetLanguage(&lang);
  EXPECT_EQ(lang.DesignDirs(), expected);  // once only
}

// One event of each GSM peripheral: set on a modem, read on another.
struct EventCase {
  const char* name;
  std::function<void(VZelModem&)> set;
  std::function<bool(VZelModem&)> isSet;
};

template <class T, class E>
void Add(std::vector<EventCase>& cases, const char* name, E T::*member) {
  cases.push_back({name, [member](VZelModem& m) { m.FindPerif<T>()->*member = [](auto&&...) {}; },
                   [member](VZelModem& m) { return static_cast<bool>(m.FindPerif<T>()->*member); }});
}

std::vector<EventCase> GsmEvents() {
  std::vector<EventCase> c;
  Add(c, "ChangedIdentity", &VZelModemPerif_Identity::ChangedIdentity);
  Add(c, "ChangedOperationCFUN", &VZelModemPerif_Operation::ChangedOperationCFUN);
  Add(c, "ChangedOperationCCLK", &VZelModemPerif_Operation::ChangedOperationCCLK);
  Add(c, "ChangedOperationCALA", &VZelModemPerif_Operation::ChangedOperationCALA);
  Add(c, "ChangedOperationBatt", &VZelModemPerif_Operation::ChangedOperationBatt);
  Add(c, "ChangedOperationCMEE", &VZelModemPerif_Operation::ChangedOperationCMEE);
  Add(c, "ChangedCPIN", &VZelModemPerif_CPIN::ChangedCPIN);
  Add(c, "OnCodeRefused", &VZelModemPerif_CPIN::OnCodeRefused);
  Add(c, "ChangedNetworkCSQ", &VZelModemPerif_Network::ChangedNetworkCSQ);
  Add(c, "ChangedNetworkCREG", &VZelModemPerif_Network::ChangedNetworkCREG);
  Add(c, "ChangedNetworkCOPS", &VZelModemPerif_Network::ChangedNetworkCOPS);
  Add(c, "ChangedNetworkCOPSList", &VZelModemPerif_Network::ChangedNetworkCOPSList);
  Add(c, "ChangedNetworkCBST", &VZelModemPerif_Network::ChangedNetworkCBST);
  Add(c, "ChangedNetworkCredit", &VZelModemPerif_Network::ChangedNetworkCredit);
  Add(c, "ChangedCall", &VZelModemPerif_Calls::ChangedCall);
  Add(c, "ChangedSMSs", &VZelModemPerif_SMSs::ChangedSMSs);
  Add(c, "ChangedSMS", &VZelModemPerif_SMSs::ChangedSMS);
  Add(c, "OnSendingSMS", &VZelModemPerif_SMSs::OnSendingSMS);
  Add(c, "OnSendUnconfirmed", &VZelModemPerif_SMSs::OnSendUnconfirmed);
  Add(c, "ChangedPhonebook", &VZelModemPerif_Phonebook::ChangedPhonebook);
  Add(c, "ChangedPhonebookRecord", &VZelModemPerif_Phonebook::ChangedPhonebookRecord);
  Add(c, "ChangedOBEX", &VZelModemPerif_OBEX::ChangedOBEX);
  Add(c, "ChangedSIM", &VZelModemPerif_SIM::ChangedSIM);
  Add(c, "ChangedLocks", &VZelModemPerif_Locks::ChangedLocks);
  return c;
}

// Setting DataMode copies every field into the modem's own record, whose events stay
// the modem's; a value a bypass hides is copied too.
TEST(ModemShell, SettingDataModeCopiesIntoTheModemsRecord) {
  struct Case {
    const char* name;
    bool bypass;
    std::int32_t seen;  // GetActual after the copy
  };
  for (const Case& c : {Case{"plain", false, 2}, Case{"bypassed", true, 1}}) {
    SCOPED_TRACE(c.name);
    VZelModem modem;
    std::vector<std::int32_t> changes;
    modem.Changed_DataMode = [&](TObject*, std::int32_t v) { changes.push_back(v); };
    VZelDECTModemPerif_RecordDataMode source;
    source.SetWantedValue(1);
    source.CommConfigs = {"\"ttyUSB0\",\"115200\"", "\"*\",\"9600\""};
    source.CommConfigAdditional = "\"ttyUSB1\"";
    source.SetActual(2);
    source.SetBypass(c.bypass);

    modem.SetDataMode(source);
    VZelDECTModemPerif_RecordDataMode& r = modem.DataMode();
    EXPECT_NE(&r, &source);
    EXPECT_EQ(r.WantedValue(), 1);
    EXPECT_EQ(r.CommConfigs, source.CommConfigs);
    EXPECT_EQ(r.CommConfigAdditional, source.CommConfigAdditional);
    EXPECT_EQ(r.Bypass(), c.bypass);
    EXPECT_TRUE(r.IsKnown());
    EXPECT_EQ(r.GetActual(), c.seen);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), c.seen);
    r.SetBypass(false);
    EXPECT_EQ(r.GetActual(), 2);
  }
}

// Each published record of the GSM peripherals, reached and set through the modem: the
// property is the record its peripheral works with, and setting it copies the settings
// of the record given into that record (never the record itself).
struct RecordCase {
  const char* name;
  std::function<void()> run;
};

template <class R>
std::unique_ptr<R> NewRecord() {
  if constexpr (std::is_default_constructible_v<R>) return std::make_unique<R>();
  else return std::make_unique<R>(nullptr);
}

template <class P, class R>
RecordCase Published(const char* name, R& (VZelModem::*get)(), void (VZelModem::*set)(const R&),
                     std::type_identity_t<std::function<void(R&)>> fill,
                     std::type_identity_t<std::function<void(R&)>> check) {
  return {name, [=] {
            VZelModem modem;
            R& own = (modem.*get)();
            EXPECT_EQ(&own, &modem.FindPerif<P>()->Record());
            std::unique_ptr<R> source = NewRecord<R>();
            fill(*source);
            (modem.*set)(*source);
            EXPECT_EQ(&(modem.*get)(), &own);
            check(own);
          }};
}

TEST(ModemShell, SettingARecordCopiesItsSettingsIntoThePeripheralsRecord) {
  using M = VZelModem;
  const std::vector<RecordCase> cases = {
      Published<VZelModemPerif_Identity>(
          "Identity", &M::Identity, &M::SetIdentity, [](VZelModemPerifRecord_Identity& s) { s.Enabled = false; },
          [](VZelModemPerifRecord_Identity& r) { EXPECT_FALSE(r.Enabled); }),
      Published<VZelModemPerif_Operation>(
          "Operation", &M::Operation, &M::SetOperation,
          [](VZelModemPerifRecord_Operation& s) {
            s.Options = {vzmpOpOp_workBatt};
            s.SetWantedCFUNState(vzmpOperation_CFUNStateOn);
            s.RepeatCBC = 60000;
          },
          [](VZelModemPerifRecord_Operation& r) {
            EXPECT_TRUE(r.Options.Contains(vzmpOpOp_workBatt));
            EXPECT_FALSE(r.Options.Contains(vzmpOpOp_workCCLK));
            EXPECT_EQ(r.WantedCFUNState(), vzmpOperation_CFUNStateOn);
            EXPECT_EQ(r.RepeatCBC, 60000u);
          }),
      Published<VZelModemPerif_CPIN>(
          "CommandCPIN", &M::CommandCPIN, &M::SetCommandCPIN,
          [](VZelModemPerifRecord_CPIN& s) {
            s.SetPIN("1234");
            s.SetPUK("12345678");
          },
          [](VZelModemPerifRecord_CPIN& r) {
            EXPECT_EQ(r.PIN(), "1234");
            EXPECT_EQ(r.PUK(), "12345678");
          }),
      Published<VZelModemPerif_Network>(
          "Network", &M::Network, &M::SetNetwork,
          [](VZelModemPerifRecord_Network& s) {
            s.RepeatCSQ = 7000;
            s.WantedCOPSFormat = vzmpNetwork_COPSFormatNumeric;
            s.SetWantedCBSTspeed(71);
          },
          [](VZelModemPerifRecord_Network& r) {
            EXPECT_EQ(r.RepeatCSQ, 7000u);
            EXPECT_EQ(r.WantedCOPSFormat, vzmpNetwork_COPSFormatNumeric);
            EXPECT_EQ(r.WantedCBSTspeed(), 71);
          }),
      Published<VZelModemPerif_Calls>(
          "Calls", &M::Calls, &M::SetCalls,
          [](VZelModemPerifRecord_Calls& s) {
            s.WantedECAM = 1;
            s.WantedCRC = 0;
            s.WantedCLIP = -1;
            s.Options = {};
            s.Add();  // a call is not a setting
          },
          [](VZelModemPerifRecord_Calls& r) {
            EXPECT_EQ(r.WantedECAM, 1);
            EXPECT_EQ(r.WantedCRC, 0);
            EXPECT_EQ(r.WantedCLIP, -1);
            EXPECT_FALSE(r.Options.Contains(vzmpCalls_deleteFinished));
            EXPECT_EQ(r.Count(), 0);
          }),
      Published<VZelModemPerif_SMSs>(
          "SMSs", &M::SMSs, &M::SetSMSs,
          [](VZelModemPerifRecord_SMSs& s) {
            s.SetWantedCSCA("+420603052000");
            s.TimeoutAfterMessage = 1234;
            s.Storages().SetWantedSending("ME");
          },
          [](VZelModemPerifRecord_SMSs& r) {
            EXPECT_EQ(r.WantedCSCA(), "+420603052000");
            EXPECT_EQ(r.TimeoutAfterMessage, 1234);
            EXPECT_EQ(r.Storages().WantedSending(), "ME");
          }),
      Published<VZelModemPerif_Phonebook>(
          "Phonebook", &M::Phonebook, &M::SetPhonebook,
          [](VZelModemPerifRecord_Phonebook& s) {
            s.SetEnabled(true);
            s.WantedStorage = "SM";
            s.GetStorage("ME");  // what the phone has is not a setting
          },
          [](VZelModemPerifRecord_Phonebook& r) {
            EXPECT_TRUE(r.Enabled());
            EXPECT_EQ(r.WantedStorage, "SM");
            EXPECT_EQ(r.Count(), 0);
          }),
      // Records with nothing to set: what the device gave stays the device's.
      Published<VZelModemPerif_OBEX>(
          "OBEX", &M::OBEX, &M::SetOBEX, [](VZelModemPerifRecord_OBEX& s) { s.MaxPacketLength = 512; },
          [](VZelModemPerifRecord_OBEX& r) { EXPECT_EQ(r.MaxPacketLength, -1); }),
      Published<VZelModemPerif_SIM>(
          "SIM", &M::SIM, &M::SetSIM, [](VZelModemPerifRecord_SIM& s) { s.SetStatus(2); },
          [](VZelModemPerifRecord_SIM& r) { EXPECT_EQ(r.Status(), 0); }),
      Published<VZelModemPerif_Locks>(
          "Locks", &M::Locks, &M::SetLocks, [](VZelModemPerifRecord_Locks& s) { s.OnChange = nullptr; },
          [](VZelModemPerifRecord_Locks& r) { EXPECT_TRUE(static_cast<bool>(r.OnChange)); }),
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// The records' events are the modem's: bound through the modem, each fires when its
// record changes, with the modem as Sender (the SMS list for ChangedSMS).
template <class E>
void CountFrom(E& event, int& fired, const TObject* sender) {
  event = [&fired, sender](auto* s, auto&&...) {
    if (static_cast<const TObject*>(s) == sender) ++fired;
  };
}

TEST(ModemShell, TheRecordsEventsAreTheModemsAndFire) {
  using Op = VZelModemPerifRecord_Operation;
  using Net = VZelModemPerifRecord_Network;
  struct Case {
    const char* name;
    std::function<void(VZelModem&, int&)> bind;
    std::function<void(VZelModem&)> change;
  };
  auto byModem = [](auto event) {
    return [event](VZelModem& m, int& n) { CountFrom((m.*event)(), n, &m); };
  };
  auto operation = [](Op::EventKind k) { return [k](VZelModem& m) { m.Operation().Changed(k); }; };
  auto network = [](Net::Event e) { return [e](VZelModem& m) { m.Network().Mark(e); }; };
  const std::vector<Case> cases = {
      {"ChangedIdentity", byModem(&VZelModem::ChangedIdentity),
       [](VZelModem& m) { m.Identity().SetIMEI("350000000000001"); }},
      {"ChangedOperationCFUN", byModem(&VZelModem::ChangedOperationCFUN), operation(Op::evCFUN)},
      {"ChangedOperationCCLK", byModem(&VZelModem::ChangedOperationCCLK), operation(Op::evCCLK)},
      {"ChangedOperationCALA", byModem(&VZelModem::ChangedOperationCALA), operation(Op::evCALA)},
      {"ChangedOperationBatt", byModem(&VZelModem::ChangedOperationBatt), operation(Op::evBatt)},
      {"ChangedOperationCMEE", byModem(&VZelModem::ChangedOperationCMEE), operation(Op::evCMEE)},
      {"ChangedCPIN", byModem(&VZelModem::ChangedCPIN), [](VZelModem& m) { m.CommandCPIN().SetState(vzmpCPIN_Ready); }},
      {"ChangedNetworkCSQ", byModem(&VZelModem::ChangedNetworkCSQ), network(Net::evCSQ)},
      {"ChangedNetworkCREG", byModem(&VZelModem::ChangedNetworkCREG), network(Net::evCREG)},
      {"ChangedNetworkCOPS", byModem(&VZelModem::ChangedNetworkCOPS), network(Net::evCOPS)},
      {"ChangedNetworkCOPSList", byModem(&VZelModem::ChangedNetworkCOPSList), network(Net::evCOPSList)},
      {"ChangedNetworkCBST", byModem(&VZelModem::ChangedNetworkCBST), network(Net::evCBST)},
      {"ChangedNetworkCredit", byModem(&VZelModem::ChangedNetworkCredit), network(Net::evCredit)},
      {"ChangedCall", byModem(&VZelModem::ChangedCall), [](VZelModem& m) { m.Calls().Add()->SetState(5); }},
      {"ChangedSMSs", byModem(&VZelModem::ChangedSMSs), [](VZelModem& m) { m.SMSs().SetActualSCA("+420603052000"); }},
      {"ChangedSMS", [](VZelModem& m, int& n) { CountFrom(m.ChangedSMS(), n, m.SMSList()); },
       [](VZelModem& m) { m.SMSList()->AddRecord("PC", 0); }},
      {"ChangedPhonebook", byModem(&VZelModem::ChangedPhonebook), [](VZelModem& m) { m.Phonebook().GetStorage("SM"); }},
      {"ChangedPhonebookRecord", byModem(&VZelModem::ChangedPhonebookRecord),
       [](VZelModem& m) { m.Phonebook().EntryChanged(1, nullptr); }},
      {"ChangedOBEX", byModem(&VZelModem::ChangedOBEX),
       [](VZelModem& m) { m.OBEX().OnObjectChanged(m.OBEX().GetObject("telecom/devinfo.txt")); }},
      {"ChangedSIM", byModem(&VZelModem::ChangedSIM), [](VZelModem& m) { m.SIM().SetStatus(1); }},
      {"ChangedLocks", byModem(&VZelModem::ChangedLocks), [](VZelModem& m) { m.Locks().OnChange("1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VZelModem modem;
    int fired = 0;
    c.bind(modem, fired);
    c.change(modem);
    EXPECT_EQ(fired, 1);
  }
  // OnSendingSMS fires only on the way to a send (the SMS peripheral's tests): bound
  // through the modem, it is the peripheral's.
  VZelModem modem;
  modem.OnSendingSMS() = [](TObject*, VZelSMSRecord*, const std::string&) {};
  EXPECT_TRUE(static_cast<bool>(modem.FindPerif<VZelModemPerif_SMSs>()->OnSendingSMS));
}

// A shell built without the GSM features has none of their records.
TEST(ModemShell, AShellWithoutAPeripheralHasNoRecordOfIt) {
  struct Shell : VZelModem {
    Shell() : VZelModem(nullptr, false) {}
  } shell;
  EXPECT_THROW(shell.Identity(), std::logic_error);
  EXPECT_THROW(shell.ChangedLocks(), std::logic_error);
}

TEST(ModemShell, AssignCopiesTheReferencesAndTheEventsOfEveryPeripheral) {
  VZelAppInfo info;
  VZelSMSList list;
  VZelModem source, target;
  source.SetAppInfo(&info);
  source.SetSMSList(&list);
  source.OnDeviceRestarted = [](VZelDECTModem*, const std::string&) {};
  const std::vector<EventCase> events = GsmEvents();
  for (const EventCase& e : events) e.set(source);

  source.DataMode().SetWantedValue(1);
  source.DataMode().CommConfigs = {"\"ttyUSB0\",\"115200\""};
  source.DataMode().CommConfigAdditional = "\"ttyUSB1\"";

  target.Assign(&source);
  EXPECT_EQ(target.AppInfo(), &info);
  EXPECT_EQ(target.DataMode().WantedValue(), 1);
  EXPECT_EQ(target.DataMode().CommConfigs, source.DataMode().CommConfigs);
  EXPECT_EQ(target.DataMode().CommConfigAdditional, "\"ttyUSB1\"");
  EXPECT_EQ(target.SMSList(), &list);
  EXPECT_EQ(target.FindPerif<VZelModemPerif_SMSs>()->SMSList(), &list);
  EXPECT_TRUE(static_cast<bool>(target.OnDeviceRestarted));
  for (const EventCase& e : events) EXPECT_TRUE(e.isSet(target)) << e.name;
}

}  // namespace
