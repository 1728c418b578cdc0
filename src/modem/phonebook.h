// The phonebook: mirrors the phone's phonebook storages ("+CPBS") into the Phonebook
// record: lists the storages, learns each one's index range and field lengths, reads
// every entry range by range ("+CPBR"), writes the entries the application changed
// ("+CPBW") and switches storages as needed, leaving selected at the end the wanted
// storage, or the one selected when it started. Off unless Options holds
// vzmpPhonebook_enabled.
//
// Safety: a number or text to be written is refused (never sent, its wish dropped)
// when it could end or extend the command: a double quote, CR, LF, Ctrl-Z, ESC or any
// other control character, and for the number anything outside the dial characters.
// A phone that keeps refusing the list of storages, or a storage that keeps refusing
// selection or its tests, is left alone; a read of a
// range that holds no entry ("+CME ERROR: 22", not found) counts as read; any other
// refusal holds the next test or read off for kRefusalHoldMs, and a range refused
// kMaxRefusals times is taken as read (a plain ERROR may mean nothing is there).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modem/perif.h"

class VZelDECTModem;
class VZelModemPerifRecord_Phonebook;
class VZelModemPhonebookStorage;

enum VZelModemPerifRecord_PhonebookOptions : std::uint8_t { vzmpPhonebook_enabled };

class VZelModemPhonebookRecord {
 public:
  VZelModemPhonebookRecord(VZelModemPhonebookStorage* storage, std::int32_t index)
      : storage_(storage), Index(index) {}
  VZelModemPhonebookStorage* Storage() const { return storage_; }

  const std::string& Number() const { return number_; }
  const std::string& Text() const { return text_; }
  // Set from the phone's answers; a different value notifies a change (kind 2).
  void SetNumber(const std::string& v);
  void SetText(const std::string& v);

  // What the application wants the entry to hold; an empty wanted number erases it.
  void SetWantedNumber(const std::string& v) {
    WantedNumber = v;
    WantedNumberSet = true;
  }
  void SetWantedText(const std::string& v) {
    WantedText = v;
    WantedTextSet = true;
  }
  void ClearWanted() { WantedNumberSet = WantedTextSet = false; }
  bool HasPendingWrite() const;

  std::string WantedNumber, WantedText;
  bool WantedNumberSet = false, WantedTextSet = false;

 private:
  VZelModemPhonebookStorage* storage_;

 public:
  const std::int32_t Index;

 private:
  std::string number_, text_;
};

class VZelModemPhonebookStorage {
 public:
  VZelModemPhonebookStorage(VZelModemPerifRecord_Phonebook* owner, std::string name)
      : Name(std::move(name)), owner_(owner) {}
  VZelModemPerifRecord_Phonebook* Owner() const { return owner_; }
  const std::string Name;

  std::string ToRead;       // range list: the indexes to read
  std::string ReadIndexes;  // range list: the indexes read
  std::int32_t Refusals = 0;      // of selection and of the tests: kMaxRefusals and it is left alone
  std::int32_t ReadRefusals = 0;  // of the range being read
  bool ReadTestDone = false, WriteTestDone = false, WriteRefused = false, WritesPending = true;
  std::int32_t MaxNumberLength = 0, MaxTextLength = 0;

  int Count() const { return static_cast<int>(entries_.size()); }
  VZelModemPhonebookRecord* Entry(int i) const { return entries_.at(static_cast<std::size_t>(i)).get(); }
  VZelModemPhonebookRecord* FindEntry(std::int32_t index) const;
  // The entry at index, created (in index order, notified as kind 1) when missing.
  VZelModemPhonebookRecord* GetEntry(std::int32_t index);
  void DeleteEntry(std::int32_t index);
  // The first stretch of indexes not read yet (a <= b), false when none.
  bool NextUnread(std::int32_t& a, std::int32_t& b) const;

 private:
  VZelModemPerifRecord_Phonebook* owner_;
  std::vector<std::unique_ptr<VZelModemPhonebookRecord>> entries_;
};

class VZelModemPerifRecord_Phonebook {
 public:
  std::uint8_t Options = 0;  // bit vzmpPhonebook_enabled; off by default
  bool Enabled() const { return (Options & (1u << vzmpPhonebook_enabled)) != 0; }
  void SetEnabled(bool on) {
    Options = on ? static_cast<std::uint8_t>(Options | (1u << vzmpPhonebook_enabled))
                 : static_cast<std::uint8_t>(Options & ~(1u << vzmpPhonebook_enabled));
  }
  std::string WantedStorage;  // empty: the storage selected when mirroring began
  // Copies the settings (Options, WantedStorage); the storages read stay.
  void Assign(const VZelModemPerifRecord_Phonebook& source) {
    Options = source.Options;
    WantedStorage = source.WantedStorage;
  }

  VZelModemPhonebookStorage* Current() const { return current_; }
  void SetCurrent(VZelModemPhonebookStorage* s);
  int Count() const { return static_cast<int>(storages_.size()); }
  VZelModemPhonebookStorage* Storage(int i) const { return storages_.at(static_cast<std::size_t>(i)).get(); }
  VZelModemPhonebookStorage* FindStorage(const std::string& name) const;
  VZelModemPhonebookStorage* GetStorage(const std::string& name);
  void Clear();

  // A change inside an update is delivered once, at its end.
  void BeginUpdate() { ++updates_; }
  void EndUpdate();
  void Changed();
  void EntryChanged(int kind, VZelModemPhonebookRecord* entry) {
    if (OnEntryChange) OnEntryChange(kind, entry);
  }

  std::function<void()> OnChange;  // raises the modem's ChangedPhonebook
  // kind 1 entry added, 2 entry changed; raises ChangedPhonebookRecord.
  std::function<void(int kind, VZelModemPhonebookRecord* entry)> OnEntryChange;

 private:
  std::vector<std::unique_ptr<VZelModemPhonebookStorage>> storages_;
  VZelModemPhonebookStorage* current_ = nullptr;
  int updates_ = 0;
  bool changed_ = false;
};

using TChangedPhonebookEvent = std::function<void(VZelDECTModem* Sender)>;
using TChangedPhonebookRecordEvent =
    std::function<void(VZelDECTModem* Sender, int kind, VZelModemPhonebookRecord* entry)>;

// A text that may stand between double quotes in a phonebook command.
bool PhonebookTextValid(std::string_view text);

class VZelModemPerif_Phonebook : public VZelModemPerif {
 public:
  static constexpr std::uint32_t kRefusalHoldMs = 5000;
  static constexpr std::int32_t kMaxRefusals = 3;

  explicit VZelModemPerif_Phonebook(VZelDECTModem* modem);
  ~VZelModemPerif_Phonebook() override;

  VZelModemPerifRecord_Phonebook& Record() { return *record_; }
  TChangedPhonebookEvent ChangedPhonebook;
  TChangedPhonebookRecordEvent ChangedPhonebookRecord;
  // Whether the SIM is ready (wired by the modem's construction).
  std::function<bool()> SIMReady;

  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override { text = "Phonebook"; }
  bool IsReadyToGo() override { return true; }
  bool IsWaiting() override { return GetBusy() || state_ != 0; }

  // 0 idle, 1 "+CPBS=?", 2 +CPBS=<storage>, 3 "+CPBS?", 4 "+CPBR=?", 5 +CPBR=<a>,<b>,
  // 6 "+CPBW=?", 7 +CPBW=<entry>, 8 answer received.
  std::uint8_t State() const { return state_; }

 private:
  bool PollCurrent(std::uint32_t now, VZelModemPhonebookStorage& s, bool& waits);
  bool PollWrite(VZelModemPhonebookStorage& s);
  bool NeedsWork(const VZelModemPhonebookStorage& s) const;
  void Refused(std::uint32_t now, VZelModemPhonebookStorage* s);
  void HandleFinal(std::uint32_t now, std::int32_t code, bool& handled);
  // 0 and 8 let the modem claim the next command of the line.
  void SetState(std::uint8_t s);
  void HandleInfo(const std::string& rest, bool& completed, bool& handled);
  VZelModemPhonebookStorage* SetCommandStorage() const;
  // The range of the "+CPBR=" in flight counts as read.
  void MarkRead(VZelModemPhonebookStorage& s) const;

  std::unique_ptr<VZelModemPerifRecord_Phonebook> record_;
  std::uint8_t state_ = 0;
  bool listed_ = false;
  std::int32_t listRefusals_ = 0;  // of "+CPBS=?" and "+CPBS?"
  std::uint32_t refusalTime_ = 0;
  std::string firstSeen_;
  std::string params_;
  bool shutdown_ = false;
};
