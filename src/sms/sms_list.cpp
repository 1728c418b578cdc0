/*
 * Keeps every SMS record and message store of one list and answers the peripheral's questions
 * about what to read, delete or send next. Records sit in records_, where a removal leaves a hole
 * that Compact closes later, and they are indexed by serial, by (store, index) place, and in
 * serial sets that the pending-work queries walk. Mutating calls hold a CallGuard, so a disposed
 * record leaves every index at once but is deleted only by Flush when the outermost guard ends,
 * together with parents whose last part went. NotifyChange either calls the listeners at once or
 * stores a deferred kind per record for EndUpdate to deliver.
 */
#include "sms/sms_list.h"

#include "language/language.h"

#include <algorithm>
#include <exception>

#include "platform/os/checked.h"
#include "platform/os/event_loop.h"
#include "platform/os/file.h"

namespace {

// The application's own store: a store of this name starts read, its records never enter unread_,
// DeleteSMS frees them at once, and AddRecord numbers its index-0 records itself.
const char* const kLocalStore = "PC";

// Built-in state texts (Windows-1250).
const char* const kStateTexts[10] = {
    "Zji\x9A\x9Duji...",            // Zjišťuji...
    "Chyba \xE8ten\xED PDU",        // Chyba čtení PDU
    "P\xF8ijat\xE1",                // Přijatá
    "P\xF8" "e\xE8ten\xE1",         // Přečtená
    "Neodeslan\xE1",                // Neodeslaná
    "Pos\xEDl\xE1 se...",           // Posílá se...
    "Ukl\xE1" "d\xE1 se...",        // Ukládá se...
    "Chyba odesl\xE1n\xED",         // Chyba odeslání
    "Odesl\xE1na",                  // Odeslána
    "Ma\x9E" "e se...",             // Maže se...
};

}  // namespace

// ---------------------------------------------------------------------------------
// call nesting and disposal

VZelSMSList::CallGuard::CallGuard(VZelSMSList* List) : list_(List) {
  // A guard on no list does nothing, both here and in the destructor.
  if (list_) ++list_->callDepth_;
}

VZelSMSList::CallGuard::~CallGuard() {
  if (!list_) return;
  // Flush runs before the decrement, so the guards it opens while disposing orphan parents only
  // reach depth 2 and never flush recursively.
  if (list_->callDepth_ == 1) list_->Flush();
  --list_->callDepth_;
}

void VZelSMSList::Flush() {
  // Runs at depth 1, so that what it calls does not flush again.
  try {
    // The outer loop repeats because disposing an orphan parent can queue its own parent and
    // always adds to graveyard_.
    while (!orphanParents_.empty() || !graveyard_.empty()) {
      while (!orphanParents_.empty()) {
        VZelSMSRecord* parent = orphanParents_.back();
        orphanParents_.pop_back();
        // The parent may have been disposed or may have gained a part since it was queued, so it
        // is checked again here.
        if (!parent->disposed_ && parent->parts_.empty()) DisposeRecord(parent);
      }
      std::vector<VZelSMSRecord*> dead;
      // Taking the batch out lets anything queued during the deletes land in graveyard_ for the
      // next round instead of the vector being walked.
      dead.swap(graveyard_);
      for (VZelSMSRecord* r : dead) delete r;
    }
  } catch (const std::exception& e) {
    // A listener's exception stops the flush here and is reported instead of leaving the guard's
    // destructor.
    os::DebugNotice(std::string("VZelSMSList: a listener failed while records were freed: ") + e.what());
  } catch (...) {
    os::DebugNotice("VZelSMSList: a listener failed while records were freed");
  }
}

void VZelSMSList::DisposeRecord(VZelSMSRecord* Record) {
  // Disposing twice is a no-op, which the recursion over parts and the orphan queue both rely on.
  if (!Record || Record->disposed_) return;
  CallGuard g(this);
  // The flag is set first so that the removal notification, the recursion below and Reindex all
  // see the record as gone.
  Record->disposed_ = true;
  if (listView_ && Record->listItem_) listView_->DeleteRow(Record);
  Record->listItem_ = nullptr;
  NotifyChange(smsChangeRemoved, Record);
  if (VZelSMSRecord* parent = Record->parent_) {
    auto& siblings = parent->parts_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), Record), siblings.end());
    Record->parent_ = nullptr;
    // A message whose last part went goes too, once the outermost call returns.
    if (siblings.empty() && !parent->disposed_) orphanParents_.push_back(parent);
  }
  // The parts are copied because each recursive call erases itself from Record->parts_; since
  // Record is already disposed, emptying its parts never queues it as an orphan.
  const std::vector<VZelSMSRecord*> parts = Record->parts_;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) DisposeRecord(*it);
  Record->parts_.clear();
  for (const VZelSMSOperation& op : Record->operations_)
    if (op.Status == SMSOP_WRITE || op.Status == SMSOP_SEND) DecPending();
  Record->operations_.clear();
  UnindexPlace(Record);
  bySerial_.erase(Record->serial_);
  // With disposed_ set and the serial gone from bySerial_, Reindex sees the record as unlisted and
  // drops it from every set.
  Reindex(Record);
  // This relies on listPos_ being current, which Compact maintains when it renumbers.
  records_[Record->listPos_] = nullptr;
  ++holes_;
  // Example: [A, B, nullptr, C] with C disposed becomes [A, B, nullptr, nullptr], and both
  // trailing holes are popped, leaving [A, B] and holes_ back at 0.
  while (!records_.empty() && records_.back() == nullptr) {  // the tail closes at once
    records_.pop_back();
    --holes_;
  }
  graveyard_.push_back(Record);
}

void VZelSMSList::Compact() const {
  // Only the records_ and holes_ members are touched, and they are mutable, so const queries can
  // compact.
  if (holes_ == 0) return;
  std::size_t n = 0;
  for (VZelSMSRecord* r : records_)
    if (r != nullptr) {
      r->listPos_ = n;
      // Example: [A, nullptr, C] becomes [A, C] with listPos_ 0 and 1.
      records_[n++] = r;
    }
  records_.resize(n);
  holes_ = 0;
}

std::vector<VZelSMSRecord*> VZelSMSList::Snapshot() const {
  Compact();
  return records_;
}

void VZelSMSList::Reindex(VZelSMSRecord* Record) {
  const std::uint32_t s = Record->serial_;
  // A record counts as listed only while bySerial_ holds it, so AddRecord must insert it there
  // before calling Reindex.
  const bool listed = !Record->disposed_ && Record->owner_ == this && bySerial_.count(s) != 0;
  const auto put = [s](std::set<std::uint32_t>& set, bool in) {
    if (in) set.insert(s);
    else set.erase(s);
  };
  put(unread_, listed && Record->state_ == SMS_UNKNOWN && Record->storeName_ != kLocalStore);
  put(deleting_, listed && Record->state_ == SMS_DELETING);
  const bool ops = listed && std::any_of(Record->operations_.begin(), Record->operations_.end(), [](const auto& op) {
                     return op.Status == SMSOP_WRITE || op.Status == SMSOP_SEND;
                   });
  put(withOps_, ops);
  // Because this is a set, re-adding an existing (store, serial) pair does nothing.
  if (ops) withOpsByStore_.emplace(Record->storeName_, s);
  else withOpsByStore_.erase({Record->storeName_, s});
}

void VZelSMSList::ForEachWithPendingOperation(const std::string* Store,
                                              const std::function<bool(VZelSMSRecord*)>& Visit) {
  CallGuard g(this);  // nothing the visitor's calls free leaves the sets before the walk ends
  if (Store == nullptr) {
    // Serials whose record has gone from bySerial_ are skipped.
    for (std::uint32_t s : withOps_)
      if (VZelSMSRecord* r = FindRecordBySerial(s); r != nullptr && !Visit(r)) return;
    return;
  }
  // Serials start at 1, so a lower bound of serial 0 finds the first pair of this store; the pairs
  // then run in serial order.
  for (auto it = withOpsByStore_.lower_bound({*Store, 0}); it != withOpsByStore_.end() && it->first == *Store; ++it)
    if (VZelSMSRecord* r = FindRecordBySerial(it->second); r != nullptr && !Visit(r)) return;
}

void VZelSMSList::IndexPlace(VZelSMSRecord* Record) {
  // This is a multimap because several records may sit on one place.
  byPlace_.emplace(std::make_pair(Record->storeName_, Record->index_), Record);
}

void VZelSMSList::UnindexPlace(VZelSMSRecord* Record) {
  // Both erasures use the current store name and index, so they must run before either of them
  // changes.
  withOpsByStore_.erase({Record->storeName_, Record->serial_});
  auto [a, b] = byPlace_.equal_range(std::make_pair(Record->storeName_, Record->index_));
  // Only this record's entry is erased, not others on the same place.
  for (auto it = a; it != b; ++it)
    if (it->second == Record) {
      byPlace_.erase(it);
      return;
    }
}

// ---------------------------------------------------------------------------------
// stores and breakers

VZelSMSStorage::VZelSMSStorage(VZelSMSList* Owner, const std::string& Name)
    : name_(Name), read_(Name == kLocalStore), owner_(Owner) {
  // Each unread store except "PC" counts as one unit of pending work.
  if (!read_) owner_->IncPending();
}

VZelSMSStorage::~VZelSMSStorage() {
  // The list's destructor clears owner_ first, so no counter is touched then.
  if (!read_ && owner_) owner_->DecPending();
}

void VZelSMSStorage::SetRead(bool Read) {
  // The counter moves only on a real transition, so repeated calls cannot count twice.
  if (Read == read_) return;
  read_ = Read;
  if (Read)
    owner_->DecPending();
  else
    owner_->IncPending();
}

void VZelSMSStorage::SetIgnored(bool Ignored) {
  ignored_ = Ignored;
  // Clearing the ignored flag leaves the store read until MarkStoragesUnread or SetRead changes
  // it.
  if (Ignored) SetRead(true);
}

bool VZelSMSStorage::SetUsed(std::int32_t Used) {
  if (Used == used_) return false;
  used_ = Used;
  return true;
}

bool VZelSMSStorage::SetTotal(std::int32_t Total) {
  if (Total == total_) return false;
  total_ = Total;
  return true;
}

VZelSMS_BreakerDispatcher::VZelSMS_BreakerDispatcher() {
  // The single-part and last-part formats stay empty.
  fmt_[FmtBeginFirst] = "%N/%T:";
  fmt_[FmtEndNotLast] = " >%M";
  fmt_[FmtBeginNotFirst] = "%N/%T:";
}

std::string VZelSMS_BreakerDispatcher::GetFmt(int Index) const {
  if (Index < 0 || Index >= FmtCount) return std::string();
  return fmt_[Index];
}

void VZelSMS_BreakerDispatcher::SetFmt(int Index, const std::string& Value) {
  if (Index < 0 || Index >= FmtCount) return;
  fmt_[Index] = Value;
}

// ---------------------------------------------------------------------------------
// the list

VZelSMSList::VZelSMSList(TComponent* AOwner) : TComponent(AOwner) {}

VZelSMSList::~VZelSMSList() {
  NotifyDestroying();
  // Whoever listened may already be gone at shutdown: a list that goes tells nobody.
  listeners_.clear();
  OnMessageStateChange = nullptr;
  listView_ = nullptr;
  {
    // Disposing from the back frees the last slot each time, so the loop always ends; the guard's
    // exit deletes what was disposed.
    CallGuard g(this);
    while (!records_.empty()) DisposeRecord(records_.back());  // the tail has no holes
    orphanParents_.clear();
  }
  // This deletes anything Flush left behind when a listener threw.
  for (VZelSMSRecord* r : graveyard_) delete r;
  graveyard_.clear();
  // Stores go without touching the counter of a list that is going anyway.
  for (auto& s : stores_) s->owner_ = nullptr;
  stores_.clear();
}

void VZelSMSList::IncPending() { pending_ = os::CheckedAdd(pending_, 1); }

void VZelSMSList::DecPending() {
  // The counter never goes below zero.
  if (pending_ > 0) --pending_;
}

VZelSMSRecord* VZelSMSList::GetRecord(int i) const {
  // Compacting first makes i count only live records.
  Compact();
  if (i < 0 || static_cast<std::size_t>(i) >= records_.size()) return nullptr;
  return records_[static_cast<std::size_t>(i)];
}

int VZelSMSList::IndexOfRecord(const VZelSMSRecord* Record) const {
  // By address alone: the record may already be freed.
  Compact();
  const auto it = std::find(records_.begin(), records_.end(), Record);
  // After Compact there are no holes, so a null address never matches and gives -1.
  return it == records_.end() || Record == nullptr ? -1 : static_cast<int>(it - records_.begin());
}

VZelSMSRecord* VZelSMSList::FindRecordBySerial(std::uint32_t Serial) const {
  const auto it = bySerial_.find(Serial);
  return it == bySerial_.end() ? nullptr : it->second;
}

VZelSMSRecord* VZelSMSList::FindRecord(const std::string& StoreName, std::int32_t Index) const {
  // The first in list order (the oldest) when records were moved onto one place.
  VZelSMSRecord* first = nullptr;
  auto [a, b] = byPlace_.equal_range(std::make_pair(StoreName, Index));
  for (auto it = a; it != b; ++it)
    if (first == nullptr || it->second->serial_ < first->serial_) first = it->second;
  return first;
}

VZelSMSRecord* VZelSMSList::AddRecord(const std::string& StoreName, std::int32_t Index) {
  CallGuard g(this);
  std::string store = StoreName;
  // Example: with lastLocalIndex_ at 4, ("PC", 0) becomes ("PC", 5). An empty name with index 0 is
  // renamed below and keeps index 0.
  if (store == kLocalStore && Index == 0) {
    lastLocalIndex_ = os::CheckedAdd(lastLocalIndex_, 1);
    Index = lastLocalIndex_;
  }
  if (store.empty()) store = kLocalStore;
  // An existing record is returned as it is, with no notification.
  if (VZelSMSRecord* found = FindRecord(store, Index)) return found;
  auto* r = new VZelSMSRecord();
  r->Init(this, SMS_UNKNOWN);
  r->serial_ = nextSerial_;
  nextSerial_ = os::CheckedAdd(nextSerial_, 1u);
  r->index_ = Index;
  r->storeName_ = store;
  // The slot number is the vector's size, which is correct even while earlier holes are waiting.
  r->listPos_ = records_.size();
  records_.push_back(r);
  bySerial_.emplace(r->serial_, r);
  IndexPlace(r);
  Reindex(r);
  if (listView_) listView_->AddRow(r);
  NotifyChange(smsChangeAdded, r);
  return r;
}

VZelSMSRecord* VZelSMSList::NewRecord(const std::string& StoreName, std::int32_t Index) {
  CallGuard g(this);
  VZelSMSRecord* r = AddRecord(StoreName, Index);
  // A record found instead of created is also reset to SMS_UNKNOWN.
  r->SetState(SMS_UNKNOWN);
  return r;
}

VZelSMSStorage* VZelSMSList::GetStorageByIndex(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= stores_.size()) return nullptr;
  return stores_[static_cast<std::size_t>(i)].get();
}

VZelSMSStorage* VZelSMSList::FindStorage(const std::string& Name) const {
  for (const auto& s : stores_)
    if (s->name_ == Name) return s.get();
  return nullptr;
}

VZelSMSStorage* VZelSMSList::GetStorage(const std::string& Name) {
  if (VZelSMSStorage* s = FindStorage(Name)) return s;
  stores_.push_back(std::unique_ptr<VZelSMSStorage>(new VZelSMSStorage(this, Name)));
  VZelSMSStorage* s = stores_.back().get();
  if (OnStorageChange) {
    // Copying the handler keeps it alive even if it reassigns OnStorageChange while running.
    const auto handler = OnStorageChange;
    handler(this, Name, true);
  }
  return s;
}

void VZelSMSList::MarkStoragesUnread() {
  for (const auto& s : stores_)
    if (s->name_ != kLocalStore && !s->ignored_) s->SetRead(false);
}

bool VZelSMSList::DeleteSMS(VZelSMSRecord* Record) {
  CallGuard g(this);
  if (!Record || Record->disposed_) return false;
  if (!Record->parts_.empty()) {
    // The parts are copied because deleting "PC" parts removes them from parts_.
    const std::vector<VZelSMSRecord*> parts = Record->parts_;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
      if (!(*it)->disposed_) DeleteSMS(*it);
    // The result is false even when some parts were freed at once.
    return false;
  }
  if (Record->storeName_ == kLocalStore) {
    DisposeRecord(Record);
    return true;
  }
  // Modem records stay listed until the peripheral deletes them; GetNextToDelete finds them in
  // deleting_.
  Record->SetState(SMS_DELETING);
  return false;
}

void VZelSMSList::RemoveRecord(VZelSMSRecord* Record) {
  CallGuard g(this);
  // A record of another list, or one already gone, is ignored.
  if (!Record || Record->disposed_ || Record->owner_ != this) return;
  DisposeRecord(Record);
  if (UpdateOften && listView_) listView_->Repaint();
}

void VZelSMSList::RemoveRecordsAt(const std::string& StoreName, std::int32_t Index) {
  CallGuard g(this);
  // A snapshot is walked because each disposal nulls slots and pops the tail; every record on the
  // place goes.
  const std::vector<VZelSMSRecord*> snapshot = Snapshot();
  for (VZelSMSRecord* r : snapshot)
    if (!r->disposed_ && r->index_ == Index && r->storeName_ == StoreName) DisposeRecord(r);
}

VZelSMSRecord* VZelSMSList::FindRecordByPDU(const std::string& PDUText, const std::string& StoreOrKey,
                                            bool Operation, bool Keyed) {
  CallGuard g(this);
  VZelSMSRecord* candidate = nullptr;
  const std::vector<VZelSMSRecord*> snapshot = Snapshot();
  for (VZelSMSRecord* r : snapshot) {
    // Records with parts and records with fieldsNewer_ set are never matched.
    if (r->disposed_ || !r->parts_.empty() || r->fieldsNewer_) continue;
    if (r->GetPDUText() != PDUText) continue;
    if (!Operation) {
      candidate = r;
      // Without a match in StoreOrKey, the last record seen in list order wins.
      if (r->storeName_ == StoreOrKey) break;
    } else if (Keyed) {
      // Keyed the way the store entry was written: any spelling of the store, or none.
      for (const VZelSMSOperation& op : r->operations_)
        if (op.Status == SMSOP_WRITE && StoreKeyNames(op.Key, StoreOrKey)) return r;
    } else if (r->HasPendingOperation() && !r->disposed_) {
      candidate = r;
      if (r->storeName_ == StoreOrKey) break;
    }
  }
  // A listener may have disposed the chosen record during the walk; the guard keeps it allocated,
  // so the check is safe to make.
  return candidate && !candidate->disposed_ ? candidate : nullptr;
}

// ---------------------------------------------------------------------------------
// pending work

bool VZelSMSList::GetNextToRead(std::string& StoreName, std::int32_t& Index, bool AnyStore) {
  // GetStorage may create the store here; a new modem store is unread, and index 0 asks for the
  // whole store.
  if (!StoreName.empty() && !GetStorage(StoreName)->read_) {
    Index = 0;
    return true;
  }
  // With AnyStore, the first unread modem store in creation order is chosen.
  if (AnyStore)
    for (const auto& s : stores_)
      if (!s->read_ && s->name_ != kLocalStore) {
        StoreName = s->name_;
        Index = 0;
        return true;
      }
  // Records waiting to be read, outside the local store.
  int inGiven = 0;
  VZelSMSRecord* firstInGiven = nullptr;
  VZelSMSRecord* firstAny = nullptr;
  bool inOther = false;
  for (std::uint32_t serial : unread_) {
    VZelSMSRecord* r = FindRecordBySerial(serial);
    if (r == nullptr) continue;
    if (!firstAny) firstAny = r;
    if (r->storeName_ == StoreName) {
      if (!firstInGiven) firstInGiven = r;
      ++inGiven;
    } else {
      inOther = true;
    }
  }
  // Two or more waiting records in the given store mean reading that whole store.
  if (inGiven >= 2) {
    Index = 0;
    return true;
  }
  // Example: "SM" is given and waiting records sit only in "ME": one there gives ("ME", its
  // index), and two give ("ME", 0).
  if (inOther) {
    int there = 0;
    for (std::uint32_t serial : unread_)
      if (VZelSMSRecord* r = FindRecordBySerial(serial); r != nullptr && r->storeName_ == firstAny->storeName_) ++there;
    StoreName = firstAny->storeName_;
    // One record reads at its own index, and more than one reads the whole store.
    Index = there == 1 ? firstAny->index_ : 0;
    return true;
  }
  if (inGiven == 1) {
    Index = firstInGiven->index_;
    return true;
  }
  return false;
}

bool VZelSMSList::GetNextToDelete(std::string& StoreName, std::int32_t& Index) {
  // This call only makes sure the given store exists.
  if (!StoreName.empty()) GetStorage(StoreName);
  VZelSMSRecord* other = nullptr;
  for (std::uint32_t serial : deleting_) {
    VZelSMSRecord* r = FindRecordBySerial(serial);
    if (r == nullptr || !r->parts_.empty()) continue;
    if (r->storeName_ == StoreName) {
      // Index works as a cursor: the answer is the first record in serial order above it, not the
      // lowest index.
      if (r->index_ > Index) {
        Index = r->index_;
        return true;
      }
    } else if (!other) {
      other = r;
    }
  }
  // Another store is taken only before the caller has started in this one (Index below 1); the
  // first leaf in serial order is then chosen.
  if (other && Index < 1) {
    for (std::uint32_t serial : deleting_)
      if (VZelSMSRecord* r = FindRecordBySerial(serial); r != nullptr && r->parts_.empty()) {
        StoreName = r->storeName_;
        Index = r->index_;
        return true;
      }
  }
  return false;
}

bool VZelSMSList::GetNextPendingOperation(VZelSMSRecord*& Record, std::string& Key, bool& IsStatus1) {
  if (!Key.empty()) GetStorage(Key);
  const std::string preferred = Key;
  bool found = false;
  // The walk covers the preferred store first and then, with nullptr, every store.
  for (const std::string* store : {&preferred, static_cast<const std::string*>(nullptr)}) {
    ForEachWithPendingOperation(store, [&](VZelSMSRecord* r) {
      // Parent messages are skipped and the walk goes on.
      if (!r->parts_.empty()) return true;
      for (const VZelSMSOperation& op : r->operations_) {
        if (op.Status != SMSOP_WRITE && op.Status != SMSOP_SEND) continue;
        Record = r;
        Key = op.Key;
        // IsStatus1 is true for a write entry and false for a send entry.
        IsStatus1 = op.Status == SMSOP_WRITE;
        found = true;
        return false;
      }
      return true;
    });
    if (found) return true;
  }
  // When nothing is found, Key keeps whatever value it had.
  Record = nullptr;
  return false;
}

// ---------------------------------------------------------------------------------
// notifications

void VZelSMSList::AddChangeListener(TSMSListChangeMethod* Listener) {
  if (!Listener) return;
  // Listeners are compared by address, so adding one twice has no effect.
  if (std::find(listeners_.begin(), listeners_.end(), Listener) != listeners_.end()) return;
  listeners_.push_back(Listener);
}

void VZelSMSList::RemoveChangeListener(TSMSListChangeMethod* Listener) {
  const auto it = std::find(listeners_.begin(), listeners_.end(), Listener);
  if (it == listeners_.end()) return;
  *it = listeners_.back();
  listeners_.pop_back();
}

void VZelSMSList::NotifyChange(int Kind, VZelSMSRecord* Record) {
  if (!Record) return;
  CallGuard g(this);
  // Removals bypass batching, as do all changes when no update is open.
  if (Kind == smsChangeRemoved || updateCount_ <= 0) {
    // Last registered first. A listener may add or remove listeners and records: each
    // one is called only while still registered, and a record that went is announced
    // no further except as removed.
    const std::vector<TSMSListChangeMethod*> snapshot = listeners_;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
      // Once a listener has disposed the record, further added or changed calls stop.
      if (Kind != smsChangeRemoved && Record->disposed_) break;
      if (std::find(listeners_.begin(), listeners_.end(), *it) == listeners_.end()) continue;
      // An unassigned event field is skipped.
      if (!**it) continue;
      // The copy keeps the callable alive if the listener reassigns its own field.
      const TSMSListChangeMethod handler = **it;
      handler(this, Kind, Record);
    }
    // Immediate delivery discards any kind still deferred for the record.
    Record->deferredKind_ = 0;
    return;
  }
  // Each record's serial is queued only once while it holds a deferred kind.
  if (Record->deferredKind_ == 0) deferred_.push_back(Record->serial_);
  // Only an unset kind or a changed kind is overwritten. Example: added and then changed stays
  // added, while changed and then added becomes added.
  if (Record->deferredKind_ == 0 || Record->deferredKind_ == smsChangeChanged)
    Record->deferredKind_ = static_cast<std::uint8_t>(Kind);
}

void VZelSMSList::BeginUpdate() { updateCount_ = os::CheckedAdd(updateCount_, 1); }

void VZelSMSList::EndUpdate() {
  CallGuard g(this);
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (updateCount_ <= 0) return;
  if (--updateCount_ > 0) return;
  // Only the records that hold a change, in list order (which is serial order): an
  // update around one new record costs nothing in proportion to the list.
  std::vector<std::uint32_t> serials;
  serials.swap(deferred_);
  std::sort(serials.begin(), serials.end());
  // Repeated serials are dropped, so no record is told twice.
  serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
  for (std::size_t i = 0; i < serials.size(); ++i) {
    if (updateCount_ > 0) {  // a listener opened a new update: it delivers the rest
      deferred_.insert(deferred_.end(), serials.begin() + static_cast<std::ptrdiff_t>(i), serials.end());
      break;
    }
    VZelSMSRecord* r = FindRecordBySerial(serials[i]);
    // Records that were disposed, or that were already delivered during this loop, are skipped.
    if (r == nullptr || r->disposed_ || r->deferredKind_ == 0) continue;
    NotifyChange(r->deferredKind_, r);
  }
}

// ---------------------------------------------------------------------------------
// texts, view, service-centre combo

std::string VZelSMSList::GetListText(const std::string& Key, const std::string& Default, int Index) {
  // Without a Language, the default is returned even when TextLookup is set.
  if (!Language) return Default;
  if (TextLookup) return TextLookup(LangSection, Key, Default, Index);
  return Language->GetTextIndexed(LangSection, Key, Index, Default);
}

std::string VZelSMSList::GetStateText(std::uint8_t State) {
  // States from 10 upward have no built-in text.
  const std::string builtIn = State < 10 ? kStateTexts[State] : "";
  std::string text = GetListText("SMSState", builtIn, State);
  if (text.empty()) text = builtIn;
  return text.empty() ? "???" : text;
}

std::string VZelSMSList::GetRowCaption(const VZelSMSRecord* Record) {
  if (Record->index_ <= 0) return Record->storeName_ + ": ?";
  return Record->storeName_ + ": " + std::to_string(Record->index_);
}

void VZelSMSList::RefreshRow(VZelSMSRecord* Record) {
  if (!listView_ || !Record || !Record->listItem_) return;
  listView_->RefreshRow(Record);
  if (UpdateOften) listView_->Repaint();
}

void VZelSMSList::FillView() {
  if (!listView_) return;
  // The state column is 60 wide when states are shown as text, and hidden otherwise.
  listView_->Setup(this, showStateAsText_ ? 60 : 0);
  for (VZelSMSRecord* r : Snapshot()) listView_->AddRow(r);
}

void VZelSMSList::SetListView(VZelSMSListViewBinding* View) {
  if (View == listView_) return;
  if (listView_) {
    listView_->Clear();
    // The old view has been cleared, so the row handles in the records would dangle.
    for (VZelSMSRecord* r : Snapshot()) r->listItem_ = nullptr;
  }
  listView_ = View;
  // While loading, Loaded fills the view instead.
  if (!Loading()) FillView();
}

void VZelSMSList::SetShowSMSStateAsText(bool Show) {
  if (Show == showStateAsText_) return;
  showStateAsText_ = Show;
  if (listView_ && !Loading()) FillView();
}

void VZelSMSList::SetSCACombo(VZelSMSSCAComboBinding* Combo) {
  scaCombo_ = Combo;
  ReloadSCACombo();
}

void VZelSMSList::SetSCAFile(const std::string& File) {
  scaFile_ = File;
  ReloadSCACombo();
}

void VZelSMSList::Loaded() {
  TComponent::Loaded();
  // The combo is reloaded here only when a list view is bound.
  if (listView_) {
    FillView();
    ReloadSCACombo();
  }
}

namespace {
// The service-centre number at the start of a text: trimmed, then '+' and digits.
std::string LeadingNumber(const std::string& text) {
  std::size_t a = 0;
  while (a < text.size() && static_cast<unsigned char>(text[a]) <= 32) ++a;
  std::size_t b = a;
  while (b < text.size() && (text[b] == '+' || (text[b] >= '0' && text[b] <= '9'))) ++b;
  return text.substr(a, b - a);
}
}  // namespace

std::string VZelSMSList::GetSCAComboNumber() const {
  return scaCombo_ ? LeadingNumber(scaCombo_->GetText()) : std::string();
}

void VZelSMSList::SetSCAText(const std::string& Number) {
  if (!scaCombo_) return;
  const std::string wanted = LeadingNumber(Number);
  // The first entry with the same leading number is selected.
  for (int i = 0; i < scaCombo_->Count(); ++i)
    if (LeadingNumber(scaCombo_->Item(i)) == wanted) {
      scaCombo_->Select(i);
      return;
    }
  // An unmatched number is added with its full text and selected.
  scaCombo_->Add(Number);
  scaCombo_->Select(scaCombo_->Count() - 1);
}

void VZelSMSList::ReloadSCACombo() {
  if (!scaCombo_ || Loading()) return;
  // The current number is read before Clear wipes the text.
  const std::string current = GetSCAComboNumber();
  scaCombo_->Clear();
  std::string content;
  if (os::FileExists(scaFile_) && os::ReadWholeFile(scaFile_, content)) {
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      std::string line = content.substr(start, end - start);
      start = end + 1;
      // Lines ending in CRLF are accepted as well.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Lines without a leading number are dropped.
      if (!LeadingNumber(line).empty()) scaCombo_->Add(line);
    }
  }
  for (int i = 0; i < scaCombo_->Count(); ++i)
    if (!current.empty() && LeadingNumber(scaCombo_->Item(i)) == current) {
      scaCombo_->Select(i);
      break;
    }
}
