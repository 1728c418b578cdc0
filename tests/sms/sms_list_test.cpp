// The SMS list: index allocation, stores and the pending counter, update coalescing,
// what to read, delete and send next, deletion of multi-part messages, and listeners
// that change the list while being told (run under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sms/sms_list.h"
#include "sms/sms_record.h"

namespace {

struct Change {
  int kind;
  VZelSMSRecord* record;
  bool operator==(const Change&) const = default;
};

class ListTest : public ::testing::Test {
 protected:
  VZelSMSList list;
  std::vector<Change> changes;
  TSMSListChangeMethod recorder = [this](VZelSMSList*, int kind, VZelSMSRecord* r) { changes.push_back({kind, r}); };

  void SetUp() override { list.AddChangeListener(&recorder); }

  VZelSMSRecord* Unknown(const std::string& store, int index) { return list.NewRecord(store, index); }

  VZelSMSRecord* Outgoing(const std::string& text) {
    VZelSMSRecord* r = list.AddRecord("PC", 0);
    r->SetState(SMSBEINGSTORED);
    r->SetMessageType(SMT_SUBMIT);
    r->SetNumberText("+420600000001");
    r->SetText(text);
    return r;
  }
};

TEST_F(ListTest, IndexAllocationAndLookup) {
  VZelSMSRecord* a = list.AddRecord("PC", 0);
  VZelSMSRecord* b = list.AddRecord("PC", 0);
  VZelSMSRecord* c = list.AddRecord("PC", 0);
  EXPECT_EQ(a->GetIndex(), 1);
  EXPECT_EQ(b->GetIndex(), 2);
  EXPECT_EQ(c->GetIndex(), 3);
  EXPECT_EQ(list.AddRecord("PC", 2), b);
  EXPECT_EQ(list.AddRecord("", 0)->GetIndex(), 0);  // an empty name keeps index 0
  EXPECT_EQ(list.AddRecord("", 0)->GetStoreName(), "PC");
  VZelSMSRecord* sm = list.AddRecord("SM", 2);
  EXPECT_NE(sm, b);
  EXPECT_EQ(list.FindRecord("SM", 2), sm);
  EXPECT_EQ(list.FindRecord("sm", 2), nullptr);  // names compare case-sensitively
  EXPECT_EQ(list.GetRecord(list.GetCount()), nullptr);
  EXPECT_EQ(list.FindRecordBySerial(sm->GetSerial()), sm);
  EXPECT_EQ(VZelSMSList::GetRowCaption(sm), "SM: 2");
  EXPECT_EQ(VZelSMSList::GetRowCaption(list.FindRecord("PC", 0)), "PC: ?");
}

TEST_F(ListTest, StoresAndThePendingCounter) {
  std::vector<std::string> created;
  list.OnStorageChange = [&](VZelSMSList*, const std::string& name, bool added) {
    if (added) created.push_back(name);
  };
  EXPECT_FALSE(list.PendingSomeOperations());
  list.GetStorage("PC");
  EXPECT_FALSE(list.PendingSomeOperations());  // "PC" starts read
  VZelSMSStorage* sm = list.GetStorage("SM");
  EXPECT_EQ(list.GetStorage("SM"), sm);
  EXPECT_EQ(created, (std::vector<std::string>{"PC", "SM"}));
  EXPECT_TRUE(list.PendingSomeOperations());
  EXPECT_EQ(sm->GetUsed(), 0);
  EXPECT_TRUE(sm->SetUsed(3));
  EXPECT_FALSE(sm->SetUsed(3));
  EXPECT_TRUE(sm->SetTotal(20));

  // A lookup that creates a store counts it; operations count too.
  std::string store = "ME";
  std::int32_t index = -1;
  ASSERT_TRUE(list.GetNextToRead(store, index, false));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list.GetPendingCount(), 2);
  VZelSMSRecord* r = Outgoing("hi");
  r->AddOperation("", SMSOP_SEND);
  EXPECT_EQ(list.GetPendingCount(), 3);
  sm->SetRead(true);
  list.GetStorage("ME")->SetRead(true);
  EXPECT_EQ(list.GetPendingCount(), 1);
  r->SetOperationStatus(r->GetNumberText(), SMSOP_SEND, SMSOP_SUCCESS, false);
  EXPECT_FALSE(list.PendingSomeOperations());

  // A full re-read marks the modem stores unread again, never the application's own.
  list.MarkStoragesUnread();
  EXPECT_EQ(list.GetPendingCount(), 2);
  EXPECT_TRUE(list.FindStorage("PC")->GetRead());

  // A record freed with a pending entry takes it back; the counter never goes below 0.
  VZelSMSRecord* w = Outgoing("w");
  w->AddOperation("SM", SMSOP_WRITE);
  EXPECT_EQ(list.GetPendingCount(), 3);
  list.RemoveRecord(w);
  EXPECT_EQ(list.GetPendingCount(), 2);
  list.DecPending();
  list.DecPending();
  list.DecPending();
  EXPECT_EQ(list.GetPendingCount(), 0);
}

TEST_F(ListTest, UpdatesCoalesceButRemovalsAreImmediate) {
  list.BeginUpdate();
  VZelSMSRecord* a = list.AddRecord("PC", 0);
  a->SetState(SMSBEINGSTORED);
  a->SetText("changed after adding");
  VZelSMSRecord* b = list.AddRecord("SM", 4);
  list.EndUpdate();  // the first record was created before the bracket
  EXPECT_EQ(changes, (std::vector<Change>{{smsChangeAdded, a}, {smsChangeAdded, b}}));

  changes.clear();
  list.BeginUpdate();
  list.BeginUpdate();
  a->SetText("one");
  a->SetText("two");
  list.RemoveRecord(b);
  EXPECT_EQ(changes, (std::vector<Change>{{smsChangeRemoved, b}}));
  list.EndUpdate();
  EXPECT_EQ(changes.size(), 1u);  // still inside the outer bracket
  list.EndUpdate();
  EXPECT_EQ(changes, (std::vector<Change>{{smsChangeRemoved, b}, {smsChangeChanged, a}}));
  list.EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(list.GetUpdateCount(), 0);
}

TEST_F(ListTest, ListenersAreCalledLastRegisteredFirst) {
  std::vector<int> order;
  TSMSListChangeMethod first = [&](VZelSMSList*, int, VZelSMSRecord*) { order.push_back(1); };
  TSMSListChangeMethod second = [&](VZelSMSList*, int, VZelSMSRecord*) { order.push_back(2); };
  TSMSListChangeMethod empty;
  list.RemoveChangeListener(&recorder);
  list.AddChangeListener(&first);
  list.AddChangeListener(&second);
  list.AddChangeListener(&second);
  list.AddChangeListener(&empty);
  list.AddChangeListener(nullptr);
  list.AddRecord("PC", 0);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  list.RemoveChangeListener(&second);
  list.AddRecord("PC", 0);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 1}));
}

TEST_F(ListTest, GetNextToRead) {
  std::string store = "SM";
  std::int32_t index = -1;
  list.GetStorage("SM")->SetRead(true);
  EXPECT_FALSE(list.GetNextToRead(store, index, false));

  // One waiting record: that one; two: the whole store.
  Unknown("SM", 5);
  ASSERT_TRUE(list.GetNextToRead(store, index, false));
  EXPECT_EQ(store, "SM");
  EXPECT_EQ(index, 5);
  Unknown("SM", 7);
  ASSERT_TRUE(list.GetNextToRead(store, index, false));
  EXPECT_EQ(index, 0);

  // Records of another store: its first such record's store; "PC" records never count.
  list.RemoveRecordsAt("SM", 5);
  list.RemoveRecordsAt("SM", 7);
  Unknown("PC", 0);
  list.GetStorage("ME")->SetRead(true);
  Unknown("ME", 9);
  ASSERT_TRUE(list.GetNextToRead(store, index, false));
  EXPECT_EQ(store, "ME");
  EXPECT_EQ(index, 9);

  // An unread store comes first when asked for any.
  list.GetStorage("BM");
  store = "SM";
  ASSERT_TRUE(list.GetNextToRead(store, index, true));
  EXPECT_EQ(store, "BM");
  EXPECT_EQ(index, 0);
}

TEST_F(ListTest, GetNextToDelete) {
  for (int i : {3, 8}) list.AddRecord("SM", i)->SetState(SMS_DELETING);
  list.AddRecord("ME", 2)->SetState(SMS_DELETING);
  std::string store = "SM";
  std::int32_t index = 0;
  ASSERT_TRUE(list.GetNextToDelete(store, index));
  EXPECT_EQ(index, 3);
  ASSERT_TRUE(list.GetNextToDelete(store, index));
  EXPECT_EQ(index, 8);
  EXPECT_FALSE(list.GetNextToDelete(store, index));  // another store waits, but index >= 1
  store = "SR";
  index = 0;
  ASSERT_TRUE(list.GetNextToDelete(store, index));  // any store's first
  EXPECT_EQ(store, "SM");
  EXPECT_EQ(index, 3);
  EXPECT_NE(list.FindStorage("SR"), nullptr);  // the named store was created
}

TEST_F(ListTest, GetNextPendingOperation) {
  VZelSMSRecord* a = Outgoing("a");
  VZelSMSRecord* b = list.AddRecord("SM", 4);
  b->SetState(SMSSIMUNSENT);
  b->SetNumberText("+420111");
  a->AddOperation("", SMSOP_SEND);
  b->AddOperation("", SMSOP_SEND);
  VZelSMSRecord* long1 = Outgoing(std::string(200, 'L'));
  ASSERT_TRUE(long1->splitIfNeeded());
  long1->AddOperation("SM", SMSOP_WRITE);

  VZelSMSRecord* r = nullptr;
  std::string key = "SM";
  bool isWrite = true;
  ASSERT_TRUE(list.GetNextPendingOperation(r, key, isWrite));
  EXPECT_EQ(r, b);  // the preferred store first
  EXPECT_EQ(key, "");
  EXPECT_FALSE(isWrite);
  key = "ME";
  ASSERT_TRUE(list.GetNextPendingOperation(r, key, isWrite));
  EXPECT_EQ(r, a);  // then any record, in list order
  a->SetOperationStatus(a->GetNumberText(), SMSOP_SEND, SMSOP_SUCCESS, false);
  b->SetOperationStatus(b->GetNumberText(), SMSOP_SEND, SMSOP_FAILED, false);
  key = "ME";
  ASSERT_TRUE(list.GetNextPendingOperation(r, key, isWrite));
  EXPECT_EQ(r, long1->GetPart(0));  // a record with parts is never offered itself
  EXPECT_EQ(key, "SM");
  EXPECT_TRUE(isWrite);
}

TEST_F(ListTest, DeleteSMS) {
  EXPECT_FALSE(list.DeleteSMS(nullptr));
  VZelSMSRecord* modem = list.AddRecord("SM", 3);
  EXPECT_FALSE(list.DeleteSMS(modem));
  EXPECT_EQ(modem->GetState(), SMS_DELETING);
  EXPECT_EQ(list.FindRecord("SM", 3), modem);
  VZelSMSRecord* local = Outgoing("x");
  EXPECT_TRUE(list.DeleteSMS(local));
  EXPECT_EQ(list.IndexOfRecord(local), -1);
  EXPECT_EQ(changes.back(), (Change{smsChangeRemoved, local}));
}

TEST_F(ListTest, DeletingAMultiPartMessageFreesItOnce) {
  VZelSMSRecord* r = Outgoing(std::string(400, 'm'));
  ASSERT_TRUE(r->splitIfNeeded());
  ASSERT_EQ(r->GetPartCount(), 3);
  const std::uint32_t serial = r->GetSerial();
  r->AddOperation("", SMSOP_SEND);
  EXPECT_EQ(list.GetPendingCount(), 4);
  const int before = list.GetCount();
  changes.clear();
  EXPECT_FALSE(list.DeleteSMS(r));
  EXPECT_EQ(list.GetCount(), before - 4);
  EXPECT_EQ(list.FindRecordBySerial(serial), nullptr);
  EXPECT_EQ(list.GetPendingCount(), 0);
  int removed = 0;
  for (const Change& c : changes) removed += c.kind == smsChangeRemoved;
  EXPECT_EQ(removed, 4);  // three parts and the message, each once
}

TEST_F(ListTest, DeletingThePartsOneByOneFreesTheMessageAfterTheLast) {
  VZelSMSRecord* r = Outgoing(std::string(200, 'n'));
  ASSERT_TRUE(r->splitIfNeeded());
  const std::uint32_t serial = r->GetSerial();
  VZelSMSRecord* p1 = r->GetPart(0);
  VZelSMSRecord* p2 = r->GetPart(1);
  EXPECT_TRUE(list.DeleteSMS(p2));
  EXPECT_NE(list.FindRecordBySerial(serial), nullptr);
  EXPECT_EQ(r->GetPartCount(), 1);
  EXPECT_TRUE(list.DeleteSMS(p1));
  EXPECT_EQ(list.FindRecordBySerial(serial), nullptr);
}

TEST_F(ListTest, ListenersMayChangeTheListWhileBeingTold) {
  // A listener that deletes every finished "PC" record it hears of and adds a record
  // for each removal, as the application does from the modem's change event.
  int added = 0;
  TSMSListChangeMethod app = [&](VZelSMSList* l, int kind, VZelSMSRecord* rec) {
    if (kind == smsChangeRemoved) {
      if (added < 50) {
        ++added;
        l->AddRecord("SM", 1000 + added);
      }
      return;
    }
    if (rec->GetState() == SMSSIMSENT) l->DeleteSMS(rec);
  };
  TSMSListChangeMethod remover = [&](VZelSMSList* l, int, VZelSMSRecord*) { l->RemoveChangeListener(&app); };
  list.AddChangeListener(&app);

  VZelSMSRecord* r = Outgoing(std::string(300, 'k'));
  ASSERT_TRUE(r->splitIfNeeded());
  r->AddOperation("", SMSOP_SEND);
  const std::uint32_t serial = r->GetSerial();
  // The parts are sent inside an update; the listener deletes them when it is told.
  list.BeginUpdate();
  for (int i = 0; i < r->GetPartCount(); ++i) r->GetPart(i)->SetState(SMSSIMSENT);
  list.EndUpdate();
  EXPECT_EQ(list.FindRecordBySerial(serial), nullptr);
  EXPECT_GT(added, 0);

  // A listener deleting the record whose setter told it.
  VZelSMSRecord* s = Outgoing("single");
  s->SetState(SMSSIMSENT);
  EXPECT_EQ(list.IndexOfRecord(s), -1);

  // A listener removing another listener in the middle of a notification.
  list.AddChangeListener(&remover);
  Outgoing("after");
  list.RemoveChangeListener(&remover);
  EXPECT_EQ(list.IndexOfRecord(nullptr), -1);
}

TEST_F(ListTest, FindRecordByPDU) {
  VZelSMSRecord* a = Outgoing("same");
  a->AddOperation("", SMSOP_SEND);
  a->preparePDUpart();
  VZelSMSRecord* b = list.AddRecord("SM", 6);
  b->SetState(SMSBEINGSTORED);
  b->SetMessageType(SMT_SUBMIT);
  b->SetNumberText("+420600000001");
  b->SetText("same");
  b->AddOperation("SM", SMSOP_WRITE);
  b->preparePDUpart();
  const std::string pdu = a->GetPDUText();
  ASSERT_EQ(b->GetPDUText(), pdu);
  EXPECT_EQ(list.FindRecordByPDU(pdu, "SM", false, false), b);
  EXPECT_EQ(list.FindRecordByPDU(pdu, "ME", false, false), b);  // the last one seen
  EXPECT_EQ(list.FindRecordByPDU(pdu, "SM", true, true), b);
  EXPECT_EQ(list.FindRecordByPDU(pdu, "ME", true, true), nullptr);
  EXPECT_EQ(list.FindRecordByPDU(pdu, "PC", true, false), a);
  a->SetText("changed");  // fields newer than the PDU: not looked at
  EXPECT_EQ(list.FindRecordByPDU(pdu, "PC", true, false), b);
  EXPECT_EQ(list.FindRecordByPDU("00", "PC", false, false), nullptr);
}

TEST_F(ListTest, BreakerFormats) {
  EXPECT_EQ(list.Breakers.GetFmt(VZelSMS_BreakerDispatcher::FmtBeginFirst), "%N/%T:");
  EXPECT_EQ(list.Breakers.GetFmt(VZelSMS_BreakerDispatcher::FmtEndNotLast), " >%M");
  EXPECT_EQ(list.Breakers.GetFmt(VZelSMS_BreakerDispatcher::FmtBeginSingle), "");
  list.Breakers.SetFmt(6, "x");
  EXPECT_EQ(list.Breakers.GetFmt(6), "");
  EXPECT_EQ(list.Breakers.GetFmt(-1), "");
}

// A combo box held in memory, as the forms' binding would be.
class FakeCombo : public VZelSMSSCAComboBinding {
 public:
  std::vector<std::string> items;
  int selected = -1;
  std::string text;
  std::string GetText() const override { return selected >= 0 ? items[static_cast<std::size_t>(selected)] : text; }
  void SetText(const std::string& t) override { text = t; }
  void Clear() override {
    items.clear();
    selected = -1;
    text.clear();
  }
  int Count() const override { return static_cast<int>(items.size()); }
  std::string Item(int i) const override { return items.at(static_cast<std::size_t>(i)); }
  void Add(const std::string& item) override { items.push_back(item); }
  void Select(int i) override { selected = i; }
};

TEST_F(ListTest, ServiceCentreNumbersFromTheFile) {
  const std::string path = ::testing::TempDir() + "zel_smsc_test.ini";
  {
    std::ofstream f(path);
    f << "+420603052000 T-Mobile\r\n+420602909909\njunk line\n";
  }
  FakeCombo combo;
  combo.text = " +420602909909 old";
  list.SetSCAFile(path);
  list.SetSCACombo(&combo);
  EXPECT_EQ(combo.items, (std::vector<std::string>{"+420603052000 T-Mobile", "+420602909909"}));
  EXPECT_EQ(list.GetSCAComboNumber(), "+420602909909");  // the remembered number selected again
  list.SetSCAText("+420603052000");
  EXPECT_EQ(combo.selected, 0);
  list.SetSCAText("+420777");
  EXPECT_EQ(combo.items.size(), 3u);
  EXPECT_EQ(list.GetSCAComboNumber(), "+420777");
  list.SetSCACombo(nullptr);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// The list answers from indexes it keeps beside the records (by serial, by place, the
// records waiting to be read or deleted or holding work); after any mix of removals
// from the middle, moves and state changes, every answer must equal a plain walk.
TEST_F(ListTest, IndexedAnswersMatchAWalkOfTheRecords) {
  std::vector<std::uint32_t> alive;  // serials in list order
  unsigned seed = 16;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const char* const stores[] = {"PC", "SM", "ME"};
  for (int step = 0; step < 3000; ++step) {
    const unsigned what = next(10);
    if (what < 4 || alive.empty()) {
      VZelSMSRecord* r = list.AddRecord(stores[next(3)], static_cast<std::int32_t>(next(40)));
      if (std::find(alive.begin(), alive.end(), r->GetSerial()) == alive.end()) alive.push_back(r->GetSerial());
      continue;
    }
    const std::size_t at = next(static_cast<unsigned>(alive.size()));
    VZelSMSRecord* r = list.FindRecordBySerial(alive[at]);
    ASSERT_NE(r, nullptr);
    switch (what) {
      case 4: list.RemoveRecord(r); alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at)); break;
      case 5: r->SetState(SMS_DELETING); break;
      case 6: r->SetState(SMS_UNKNOWN); break;
      case 7: r->SetStoreName(stores[next(3)]); break;
      case 8:
        r->SetNumberText("+420600000001");
        r->AddOperation("", SMSOP_SEND);
        break;
      default: r->SetOperationStatus(r->GetNumberText(), SMSOP_SEND, SMSOP_SUCCESS, true); break;
    }
    if (step % 50 != 0) continue;
    ASSERT_EQ(list.GetCount(), static_cast<int>(alive.size()));
    VZelSMSRecord* firstWork = nullptr;
    VZelSMSRecord* firstDeleting = nullptr;
    int unread = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
      VZelSMSRecord* x = list.GetRecord(i);
      ASSERT_EQ(x->GetSerial(), alive[static_cast<std::size_t>(i)]);
      ASSERT_EQ(list.IndexOfRecord(x), i);
      ASSERT_EQ(list.FindRecordBySerial(x->GetSerial()), x);
      VZelSMSRecord* atPlace = nullptr;
      for (int k = 0; k < list.GetCount() && atPlace == nullptr; ++k) {
        VZelSMSRecord* y = list.GetRecord(k);
        if (y->GetStoreName() == x->GetStoreName() && y->GetIndex() == x->GetIndex()) atPlace = y;
      }
      ASSERT_EQ(list.FindRecord(x->GetStoreName(), x->GetIndex()), atPlace);
      if (!firstWork && x->HasOperation("", SMSOP_SEND)) firstWork = x;
      if (!firstDeleting && x->GetState() == SMS_DELETING) firstDeleting = x;
      unread += x->GetState() == SMS_UNKNOWN && x->GetStoreName() != "PC";
    }
    VZelSMSRecord* work = nullptr;
    std::string key = "none";
    bool isWrite = false;
    ASSERT_EQ(list.GetNextPendingOperation(work, key, isWrite), firstWork != nullptr);
    ASSERT_EQ(work, firstWork);
    std::string store = "none";
    std::int32_t index = 0;
    ASSERT_EQ(list.GetNextToDelete(store, index), firstDeleting != nullptr);
    if (firstDeleting) {
      ASSERT_EQ(store, firstDeleting->GetStoreName());
    }
    store.clear();
    ASSERT_EQ(list.GetNextToRead(store, index, false), unread > 0);
  }
}

}  // namespace
