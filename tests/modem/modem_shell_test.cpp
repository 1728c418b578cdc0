// The GSM modem's component plumbing: the components it refers to (application
// information, language, SMS list) are let go when they go away, whichever is freed
// first; the SMS peripheral's list is the modem's SMSList however it was bound; the
// language setter registers the modem's language folder; DataMode is copied in;
// Assign copies the references, the data-mode settings and the events of every GSM
// peripheral.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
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
