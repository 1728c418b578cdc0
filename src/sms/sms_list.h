// The SMS list: the component that owns every SMS record (sms_record.h) and the message
// stores: the application's own store "PC" and the modem's stores under the names the
// modem reports. It answers the SMS peripheral's questions (what to read, delete or send
// next, which record a PDU belongs to), counts pending work, and tells its listeners
// when a record is added (1), changed (2) or removed (3), holding changes back while a
// batch update (BeginUpdate/EndUpdate) runs. Removals are told at once, always.
//
// Lifetime rules that callers may rely on:
// - A record removed or freed while a list call or a listener runs leaves the list at
//   once but stays allocated until the outermost list call returns: a listener may add
//   or remove records, and a caller walking records through a notification sees
//   IsDisposed() instead of freed memory.
// - Freeing the last part of a message frees the message once, when the outermost list
//   call returns.
// - Store names and record keys compare exactly, case included.
// - Destroying the list frees its records without telling the listeners.
//
// The list view and the service-centre combo box are bound through the small interfaces
// below; the forms implement them. Without them the list does no view work.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/component.h"
#include "sms/sms_record.h"

class VZelSMSList;
class VZelLanguage;

// Change kinds told to listeners.
enum VZelSMSListChangeEvent : std::uint8_t {
  smsChangeAdded = 1,
  smsChangeChanged = 2,
  smsChangeRemoved = 3,
};

// A listener is the address of a method pointer (an event field): the list calls it
// with (list, kind, record) while the field is assigned, and compares addresses to add
// and remove it.
using TSMSListChangeMethod = std::function<void(VZelSMSList* List, int Kind, VZelSMSRecord* Record)>;
using TSMSMessageStateChangeEvent = std::function<void(VZelSMSList* List, VZelSMSRecord* Record)>;
using TSMSStorageChangeEvent = std::function<void(VZelSMSList* List, const std::string& Name, bool Added)>;
// Text lookup of the language component: (section, key, default, index) -> text.
using TSMSListTextLookup =
    std::function<std::string(const std::string& Section, const std::string& Key, const std::string& Default, int Index)>;

// One message store. Only the SMS peripheral writes the counts.
class VZelSMSStorage {
 public:
  const std::string& GetName() const { return name_; }
  VZelSMSList* GetOwner() const { return owner_; }
  bool GetRead() const { return read_; }
  // On a change: becoming read takes 1 from the list's pending counter, unread adds 1.
  void SetRead(bool Read);
  std::int32_t GetUsed() const { return used_; }
  std::int32_t GetTotal() const { return total_; }
  // Store the count; true when it changed.
  bool SetUsed(std::int32_t Used);
  bool SetTotal(std::int32_t Total);
  // A store the gateway leaves alone: marking it makes it read, and a full re-read
  // passes it by, so it is never listed.
  bool GetIgnored() const { return ignored_; }
  void SetIgnored(bool Ignored);

  ~VZelSMSStorage();
  VZelSMSStorage(const VZelSMSStorage&) = delete;
  VZelSMSStorage& operator=(const VZelSMSStorage&) = delete;

 private:
  friend class VZelSMSList;
  VZelSMSStorage(VZelSMSList* Owner, const std::string& Name);
  std::string name_;
  bool read_ = false;
  bool ignored_ = false;
  std::int32_t total_ = 0;
  std::int32_t used_ = 0;
  VZelSMSList* owner_ = nullptr;
};

// Part-numbering formats kept with the form (nothing expands them).
class VZelSMS_BreakerDispatcher {
 public:
  enum { FmtBeginSingle, FmtEndSingle, FmtBeginFirst, FmtEndNotLast, FmtBeginNotFirst, FmtEndLast, FmtCount };
  VZelSMS_BreakerDispatcher();
  // Index outside 0..5: reads empty, writes nothing.
  std::string GetFmt(int Index) const;
  void SetFmt(int Index, const std::string& Value);

 private:
  std::string fmt_[FmtCount];
};

// The list view the forms bind (one row per record). The list calls it; the view
// stores its row handle in the record (SetListItem) and clears it when the row goes.
class VZelSMSListViewBinding {
 public:
  virtual ~VZelSMSListViewBinding() = default;
  // Columns "Ident", "State" (stateWidth: 60 or 0) and "Text"; rows are added after.
  virtual void Setup(VZelSMSList* List, int StateWidth) = 0;
  virtual void AddRow(VZelSMSRecord* Record) = 0;
  virtual void RefreshRow(VZelSMSRecord* Record) = 0;
  virtual void DeleteRow(VZelSMSRecord* Record) = 0;
  virtual void Clear() = 0;  // unbinds every row
  virtual void Repaint() = 0;
};

// The service-centre combo box the forms bind.
class VZelSMSSCAComboBinding {
 public:
  virtual ~VZelSMSSCAComboBinding() = default;
  virtual std::string GetText() const = 0;  // the selected entry, or the edit text
  virtual void SetText(const std::string& Text) = 0;
  virtual void Clear() = 0;  // entries and text
  virtual int Count() const = 0;
  virtual std::string Item(int i) const = 0;
  virtual void Add(const std::string& Item) = 0;
  virtual void Select(int i) = 0;
};

class VZelSMSList : public TComponent {
 public:
  explicit VZelSMSList(TComponent* AOwner = nullptr);
  ~VZelSMSList() override;

  // ---- published properties ----
  VZelSMSListViewBinding* GetListView() const { return listView_; }
  void SetListView(VZelSMSListViewBinding* View);
  bool UpdateOften = false;
  bool UnknownPIDisOK = false;
  TSMSMessageStateChangeEvent OnMessageStateChange;
  bool GetShowSMSStateAsText() const { return showStateAsText_; }
  void SetShowSMSStateAsText(bool Show);
  TSMSStorageChangeEvent OnStorageChange;
  VZelSMS_BreakerDispatcher Breakers;
  VZelSMSSCAComboBinding* GetSCACombo() const { return scaCombo_; }
  void SetSCACombo(VZelSMSSCAComboBinding* Combo);
  const std::string& GetSCAFile() const { return scaFile_; }
  void SetSCAFile(const std::string& File);
  VZelLanguage* Language = nullptr;
  std::string LangSection = "SMSList";
  // How the list reads texts from Language; empty: the component's GetTextIndexed.
  TSMSListTextLookup TextLookup;

  void Loaded() override;

  // ---- records and stores ----
  int GetCount() const { return static_cast<int>(records_.size() - holes_); }
  VZelSMSRecord* GetRecord(int i) const;  // none when out of range
  // -1 when not in the list (a freed record included: it is compared by address).
  int IndexOfRecord(const VZelSMSRecord* Record) const;
  VZelSMSRecord* FindRecordBySerial(std::uint32_t Serial) const;
  VZelSMSRecord* FindRecord(const std::string& StoreName, std::int32_t Index) const;
  // The record at (store, index), created when missing. "PC" with index 0 takes the
  // next local index; an empty store name means "PC".
  VZelSMSRecord* AddRecord(const std::string& StoreName, std::int32_t Index);
  // AddRecord, then state SMS_UNKNOWN.
  VZelSMSRecord* NewRecord(const std::string& StoreName, std::int32_t Index);
  int GetStorageCount() const { return static_cast<int>(stores_.size()); }
  VZelSMSStorage* GetStorageByIndex(int i) const;
  VZelSMSStorage* FindStorage(const std::string& Name) const;
  // Created when missing (fires OnStorageChange; a new store other than "PC" is unread
  // and counts as pending work).
  VZelSMSStorage* GetStorage(const std::string& Name);
  // Every modem store becomes unread (the application's own "PC" and ignored stores
  // stay read).
  void MarkStoragesUnread();
  // Parts: each part, result false. "PC": removed now, true. Else SMS_DELETING, false.
  bool DeleteSMS(VZelSMSRecord* Record);
  void RemoveRecord(VZelSMSRecord* Record);
  void RemoveRecordsAt(const std::string& StoreName, std::int32_t Index);
  // The record whose PDU is PDUText. Keyed (with Operation): the first with a write
  // entry for the store StoreOrKey, its key in any spelling of that store or empty
  // (StoreKeyNames). Otherwise the last such record seen, the first in StoreOrKey
  // winning; with Operation only records with a pending operation count.
  VZelSMSRecord* FindRecordByPDU(const std::string& PDUText, const std::string& StoreOrKey, bool Operation,
                                 bool Keyed);

  // ---- pending work ----
  bool PendingSomeOperations() const { return pending_ > 0; }
  std::int32_t GetPendingCount() const { return pending_; }
  bool GetNextToRead(std::string& StoreName, std::int32_t& Index, bool AnyStore);
  bool GetNextToDelete(std::string& StoreName, std::int32_t& Index);
  bool GetNextPendingOperation(VZelSMSRecord*& Record, std::string& Key, bool& IsStatus1);
  // Visits the records holding an operation entry in status 1 or 2 (of one store, or
  // of all when Store is none), in list order, until Visit returns false: what the
  // peripheral chooses from on every poll, without walking a backlog of others.
  // Visit must not change the records.
  void ForEachWithPendingOperation(const std::string* Store, const std::function<bool(VZelSMSRecord*)>& Visit);

  // ---- notifications ----
  void AddChangeListener(TSMSListChangeMethod* Listener);
  void RemoveChangeListener(TSMSListChangeMethod* Listener);
  void NotifyChange(int Kind, VZelSMSRecord* Record);
  void BeginUpdate();
  void EndUpdate();
  std::int32_t GetUpdateCount() const { return updateCount_; }

  // ---- texts and view ----
  std::string GetListText(const std::string& Key, const std::string& Default, int Index);
  // The state text of the row (language key "SMSState" with the state as index).
  std::string GetStateText(std::uint8_t State);
  // The row caption: store name, ": " and index (": ?" for an index of 0 or less).
  static std::string GetRowCaption(const VZelSMSRecord* Record);
  void SetSCAText(const std::string& Number);
  // The number the combo shows: trimmed, up to the first character that is neither
  // '+' nor a digit.
  std::string GetSCAComboNumber() const;
  void ReloadSCACombo();

  // Used by records.
  void IncPending();
  void DecPending();
  void RefreshRow(VZelSMSRecord* Record);

 public:
  // Held by every list and record operation: counts the nesting of list calls, and the
  // outermost return frees what was disposed meanwhile.
  class CallGuard {
   public:
    explicit CallGuard(VZelSMSList* List);
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

   private:
    VZelSMSList* list_;
  };

 private:
  friend class VZelSMSRecord;

  void DisposeRecord(VZelSMSRecord* Record);
  void Flush();
  void FillView();
  // Closes the holes removals left in records_ (order kept, positions renumbered).
  void Compact() const;
  // Records in list order, holes skipped.
  std::vector<VZelSMSRecord*> Snapshot() const;
  // The (store, index) index behind FindRecord; records keep it up to date when their
  // place changes.
  void IndexPlace(VZelSMSRecord* Record);
  void UnindexPlace(VZelSMSRecord* Record);
  // Puts the record into (or takes it out of) the sets of records the pending-work
  // questions look at; records call it when their state, store or operations change.
  void Reindex(VZelSMSRecord* Record);

  // In creation order, which is serial order. A removal leaves a hole (nullptr) that the
  // next call needing positions closes, so that removing many records costs time in
  // proportion to the list, not to its square.
  mutable std::vector<VZelSMSRecord*> records_;
  mutable std::size_t holes_ = 0;
  std::unordered_map<std::uint32_t, VZelSMSRecord*> bySerial_;
  std::multimap<std::pair<std::string, std::int32_t>, VZelSMSRecord*> byPlace_;
  // Serials (list order) of records waiting to be read outside "PC", of records in
  // SMS_DELETING, and of records with an operation entry in status 1 or 2.
  std::set<std::uint32_t> unread_, deleting_, withOps_;
  std::set<std::pair<std::string, std::uint32_t>> withOpsByStore_;
  // Serials of records holding a deferred change kind, delivered by EndUpdate.
  std::vector<std::uint32_t> deferred_;
  std::vector<std::unique_ptr<VZelSMSStorage>> stores_;
  std::int32_t updateCount_ = 0;
  std::int32_t lastLocalIndex_ = 0;
  std::int32_t pending_ = 0;
  std::vector<TSMSListChangeMethod*> listeners_;
  int callDepth_ = 0;
  std::vector<VZelSMSRecord*> graveyard_;
  std::vector<VZelSMSRecord*> orphanParents_;
  std::uint32_t nextSerial_ = 1;
  VZelSMSListViewBinding* listView_ = nullptr;
  VZelSMSSCAComboBinding* scaCombo_ = nullptr;
  bool showStateAsText_ = true;
  std::string scaFile_ = "zel_smsc.ini";
};
