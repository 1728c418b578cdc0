/*
 * Drives the phone's phonebook commands from Poll and turns their answers into the Phonebook
 * record. Poll first lists the storages (+CPBS=?) and asks which one is selected (+CPBS?). For the
 * current storage it then runs the read and write tests, reads each unread index range and writes
 * pending wishes. After that it selects other storages that still need work, and finally reselects
 * the wanted or first-seen storage. ClaimCommand sets state_ and keeps the parameters of the
 * command in flight in params_. HandleLine passes information lines to HandleInfo and final codes
 * to HandleFinal inside one record update.
 */
#include "modem/phonebook.h"

#include <algorithm>
#include <iterator>

#include "base/hex_codec.h"
#include "base/range_list.h"
#include "base/scan.h"
#include "base/timing.h"
#include "modem/calls.h"
#include "modem/modem.h"
#include "modem/perif_text.h"

namespace {

// Reads "a" or "a,b" of a remembered "+CPBR=" parameter list; a missing a is 0 and a
// missing b is 1, as the answer time counts them.
void ReadRange(std::string s, std::int32_t& a, std::int32_t& b) {
  CutWhite(s);
  // For "3,7" a is 3 and b is 7; for "5" a is 5 and b is 1, so a > b and both callers treat it as
  // no range.
  a = CutInteger(s, 0, true);
  CutWhite(s);
  b = CutPrefix(s, ",") ? (CutWhite(s), CutInteger(s, 1, true)) : 1;
}

// The first token of a parameter list, quotes removed.
std::string FirstParam(std::string s) {
  std::string t;
  CutToken(s, t);
  return t;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Only code 22 or the text NOT FOUND counts, compared without regard to case.
bool IsNotFound(const std::string& line) {
  const std::string up = UpperAscii(TrimCtl(line));
  return up == "+CME ERROR: 22" || up == "+CME ERROR: NOT FOUND";
}

}  // namespace

// Rejects a double quote, every byte below 32 and DEL, since any of them inside the quoted text
// could end the text or the command line.
bool PhonebookTextValid(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '"' || static_cast<unsigned char>(c) < 32 || c == 127; });
}

// ---------------------------------------------------------------- records

void VZelModemPhonebookRecord::SetNumber(const std::string& v) {
  // An unchanged value notifies nothing; a change is reported to the owning record as kind 2.
  if (v == number_) return;
  number_ = v;
  if (storage_ != nullptr && storage_->Owner() != nullptr) storage_->Owner()->EntryChanged(2, this);
}

void VZelModemPhonebookRecord::SetText(const std::string& v) {
  if (v == text_) return;
  text_ = v;
  if (storage_ != nullptr && storage_->Owner() != nullptr) storage_->Owner()->EntryChanged(2, this);
}

bool VZelModemPhonebookRecord::HasPendingWrite() const {
  // A differing wanted number always counts. A wanted text counts only when it differs and the
  // number is not being erased, since an erase writes no text.
  if (WantedNumberSet && WantedNumber != number_) return true;
  if (WantedTextSet && !(WantedNumberSet && WantedNumber.empty()) && WantedText != text_) return true;
  return false;
}

VZelModemPhonebookRecord* VZelModemPhonebookStorage::FindEntry(std::int32_t index) const {
  for (const auto& e : entries_)
    if (e->Index == index) return e.get();
  return nullptr;
}

VZelModemPhonebookRecord* VZelModemPhonebookStorage::GetEntry(std::int32_t index) {
  if (VZelModemPhonebookRecord* e = FindEntry(index)) return e;
  // The new entry goes before the first larger index, so entries_ keeps ascending index order.
  auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->Index > index; });
  VZelModemPhonebookRecord* e = entries_.insert(at, std::make_unique<VZelModemPhonebookRecord>(this, index))->get();
  if (owner_ != nullptr) owner_->EntryChanged(1, e);
  return e;
}

// Removes the entry without any notification; HandleFinal raises Changed itself after calling
// this.
void VZelModemPhonebookStorage::DeleteEntry(std::int32_t index) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->Index == index; }),
                 entries_.end());
}

bool VZelModemPhonebookStorage::NextUnread(std::int32_t& a, std::int32_t& b) const {
  std::string left;
  // The indexes still to read are ToRead minus ReadIndexes. The first range of that list is taken,
  // and true comes back only for a non-negative a <= b.
  SubtractRangeLists(ToRead, ReadIndexes, left);
  std::int32_t pos = 1;
  a = -1;
  b = -1;
  NextRange(left, pos, a, b);
  return b >= 0 && a >= 0 && a <= b;
}

void VZelModemPerifRecord_Phonebook::SetCurrent(VZelModemPhonebookStorage* s) {
  // Only a real change of the selected storage is notified.
  if (s == current_) return;
  current_ = s;
  Changed();
}

VZelModemPhonebookStorage* VZelModemPerifRecord_Phonebook::FindStorage(const std::string& name) const {
  // The phone takes a storage name in any case.
  const std::string up = UpperAscii(name);
  for (const auto& s : storages_)
    if (UpperAscii(s->Name) == up) return s.get();
  return nullptr;
}

VZelModemPhonebookStorage* VZelModemPerifRecord_Phonebook::GetStorage(const std::string& name) {
  if (VZelModemPhonebookStorage* s = FindStorage(name)) return s;
  // A new storage is appended, so storages keep the order in which GetStorage first saw them.
  storages_.push_back(std::make_unique<VZelModemPhonebookStorage>(this, name));
  Changed();
  return storages_.back().get();
}

void VZelModemPerifRecord_Phonebook::Clear() {
  // current_ is dropped even when there are no storages; a change is reported only when storages
  // existed.
  current_ = nullptr;
  if (storages_.empty()) return;
  storages_.clear();
  Changed();
}

void VZelModemPerifRecord_Phonebook::Changed() {
  // Inside an update the change is only noted; EndUpdate delivers it once the count is back at
  // zero.
  if (updates_ > 0) {
    changed_ = true;
    return;
  }
  if (OnChange) OnChange();
}

void VZelModemPerifRecord_Phonebook::EndUpdate() {
  // An unmatched EndUpdate leaves the count at zero instead of making it negative.
  if (updates_ > 0) --updates_;
  if (updates_ == 0 && changed_) {
    changed_ = false;
    if (OnChange) OnChange();
  }
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_Phonebook::VZelModemPerif_Phonebook(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_Phonebook>()) {
  // Both callbacks stay silent after Shutdown or without a modem, so no phonebook event is raised
  // after Shutdown.
  record_->OnChange = [this] {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && ChangedPhonebook) ChangedPhonebook(m);
  };
  record_->OnEntryChange = [this](int kind, VZelModemPhonebookRecord* e) {
    VZelDECTModem* m = Modem();
    if (!shutdown_ && m != nullptr && ChangedPhonebookRecord) ChangedPhonebookRecord(m, kind, e);
  };
}

VZelModemPerif_Phonebook::~VZelModemPerif_Phonebook() {
  // The lambdas capture this; clearing them first means nothing reached through the record can
  // call back into this object while it is destroyed.
  record_->OnChange = nullptr;
  record_->OnEntryChange = nullptr;
}

void VZelModemPerif_Phonebook::Shutdown() {
  shutdown_ = true;
  ChangedPhonebook = nullptr;
  ChangedPhonebookRecord = nullptr;
}

void VZelModemPerif_Phonebook::Reset(std::uint32_t now) {
  VZelModemPerif::Reset(now);
  listed_ = false;
  listRefusals_ = 0;
  firstSeen_.clear();
  record_->Clear();
  refusalTime_ = now;
  TickBackdate(refusalTime_, kRefusalHoldMs + 1);  // no wait at the start
}

void VZelModemPerif_Phonebook::ResetConnection(std::uint32_t now) {
  VZelModemPerif::ResetConnection(now);
  // An answer lost with the connection would leave state_ nonzero and IsWaiting true, so the state
  // and the busy flag are cleared.
  SetState(0);
  SetBusy(false);
}

void VZelModemPerif_Phonebook::InspectCommand(std::int32_t& extraMs, std::string& text) {
  // Each entry a read may return adds 300 ms to the command's allowance, capped at INT32_MAX:
  // "+CPBR=1,10" adds 3000. A write adds a flat 500 ms; the "=?" test forms add nothing.
  if (StartsWithNoCase(text, "+CPBR=") && !StartsWithNoCase(text, "+CPBR=?")) {
    std::int32_t a = 0, b = 1;
    ReadRange(text.substr(6), a, b);
    const std::int64_t n = std::max<std::int64_t>(0, static_cast<std::int64_t>(b) - a + 1);
    extraMs = static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, extraMs + 300 * n));
  } else if (StartsWithNoCase(text, "+CPBW=") && !StartsWithNoCase(text, "+CPBW=?")) {
    extraMs += 500;
  }
}

bool VZelModemPerif_Phonebook::NeedsWork(const VZelModemPhonebookStorage& s) const {
  // Unread ranges count even when writing is refused; pending writes count only while writing is
  // allowed.
  if (!s.ReadTestDone || !s.WriteTestDone) return true;
  std::int32_t a, b;
  if (s.NextUnread(a, b)) return true;
  if (s.WriteRefused) return false;
  for (int i = 0; i < s.Count(); ++i)
    if (s.Entry(i)->HasPendingWrite()) return true;
  return false;
}

bool VZelModemPerif_Phonebook::PollWrite(VZelModemPhonebookStorage& s) {
  VZelDECTModem* m = Modem();
  // At most one command is queued per call: the first entry with a pending, valid write.
  for (int i = 0; i < s.Count(); ++i) {
    VZelModemPhonebookRecord& e = *s.Entry(i);
    if (!e.HasPendingWrite()) continue;
    const std::string index = std::to_string(e.Index);
    const std::string wanted = e.WantedNumberSet ? e.WantedNumber : e.Number();
    // An empty wanted number erases the entry: "+CPBW=" with the index alone.
    if (e.WantedNumberSet && wanted.empty()) return AddCommand("+CPBW=" + index, false, true);
    std::string number;
    std::uint8_t type = 0;
    const std::string text = e.WantedTextSet ? e.WantedText : e.Text();
    // ParseNumberArg splits the wish into digits and a type; a wish failing any check is dropped
    // and the next entry is tried.
    const bool parsed = NumberArgTextValid(wanted) && ParseNumberArg(wanted, number, type);
    if (!parsed || number.empty() || !DialStringValid(number) || !PhonebookTextValid(text)) {
      // Never sent: it could end the command or add another.
      if (m != nullptr) m->Trace(2, "Phonebook: entry " + index + " refused for writing");
      e.ClearWanted();
      continue;
    }
    // The number goes as its digits: an international one says so by its type (145),
    // not by a "+" in front.
    if (type == 0) type = 129;
    return AddCommand("+CPBW=" + index + "," + Quote(number) + "," + std::to_string(type) + "," + Quote(text), false,
                      true);
  }
  // Reached only when no entry queued a write.
  s.WritesPending = false;
  return false;
}

bool VZelModemPerif_Phonebook::PollCurrent(std::uint32_t now, VZelModemPhonebookStorage& s, bool& waits) {
  // A storage that keeps refusing is not asked again.
  if (s.Refusals >= kMaxRefusals) return false;
  if (!s.ReadTestDone || !s.WriteTestDone || [&] {
        std::int32_t a, b;
        return s.NextUnread(a, b);
      }()) {
    // Tests and reads wait kRefusalHoldMs after the last refusal; waits tells Poll not to move on
    // to other storages meanwhile.
    if (!TimeoutElapsed(refusalTime_, kRefusalHoldMs, now)) {
      waits = true;
      return false;
    }
    bool queued = false;
    if (!s.ReadTestDone) queued = AddCommand("+CPBR=?", false, false);
    // Both tests may be queued in the same poll; either one being queued is enough to return true.
    if (!s.WriteTestDone) queued = AddCommand("+CPBW=?", false, true) || queued;
    if (queued) return true;
    std::int32_t a, b;
    // Reads go one unread range at a time, and only after both tests have passed.
    if (s.ReadTestDone && s.WriteTestDone && s.NextUnread(a, b))
      return AddCommand("+CPBR=" + std::to_string(a) + "," + std::to_string(b), false, true);
  }
  // Writes come next when nothing was queued for reading and writing has passed its test.
  if (s.WriteTestDone && !s.WriteRefused) return PollWrite(s);
  return false;
}

void VZelModemPerif_Phonebook::Poll(std::uint32_t now) {
  // Nothing is sent while a command of this peripheral is open (state_ nonzero) or while mirroring
  // is off.
  if (!PerifMayPoll(*this, now) || !record_->Enabled() || state_ != 0) return;
  if (SIMReady && !SIMReady()) return;
  VZelModemPerifRecord_Phonebook& r = *record_;
  VZelModemPhonebookStorage* cur = r.Current();
  if (!listed_ || cur == nullptr) {
    // A phone without a phonebook refuses these: asked a few times, then left alone.
    if (listRefusals_ >= kMaxRefusals || !TimeoutElapsed(refusalTime_, kRefusalHoldMs, now)) return;
    AddCommand(listed_ ? "+CPBS?" : "+CPBS=?", false, false);
    return;
  }
  bool waits = false;
  // While the current storage queued a command or waits out a hold, the other storages are left
  // alone.
  if (PollCurrent(now, *cur, waits) || waits) return;
  for (int i = 0; i < r.Count(); ++i) {
    VZelModemPhonebookStorage* s = r.Storage(i);
    // A storage can only be worked on once it is selected. Its tests and reads follow on later
    // polls, after a successful "+CPBS=" makes it current.
    if (s == cur || s->Refusals >= kMaxRefusals || !NeedsWork(*s)) continue;
    if (AddCommand("+CPBS=" + Quote(s->Name), false, true)) return;
  }
  // With all work done, the wanted storage is reselected, or else the one first seen selected;
  // nothing is sent once it is already current.
  VZelModemPhonebookStorage* leave = r.WantedStorage.empty() ? r.FindStorage(firstSeen_) : r.FindStorage(r.WantedStorage);
  if (leave != nullptr && leave != cur && leave->Refusals < kMaxRefusals)
    AddCommand("+CPBS=" + Quote(leave->Name), false, true);
}

void VZelModemPerif_Phonebook::ClaimCommand(std::uint32_t now, std::string& text) {
  static const struct {
    const char* name;
    std::uint8_t state;
  } kForms[] = {{"+CPBS=?", 1}, {"+CPBS?", 3}, {"+CPBR=?", 4}, {"+CPBW=?", 6}, {"+CPBR?", 8}, {"+CPBW?", 8}};
  for (const auto& f : kForms) {
    if (!CutCommandName(text, f.name)) continue;
    SetState(f.state);
    return;
  }
  static const struct {
    const char* name;
    std::uint8_t state;
  } kSets[] = {{"+CPBS=", 2}, {"+CPBR=", 5}, {"+CPBW=", 7}};
  for (const auto& f : kSets) {
    if (!StartsWithNoCase(text, f.name)) continue;
    // All three set names are six characters long, so a fixed 6 cuts the name; the rest goes to
    // params_ for HandleFinal and MarkRead.
    text.erase(0, 6);
    TakeParamList(text, params_);
    SetState(f.state);
    return;
  }
}

void VZelModemPerif_Phonebook::MarkRead(VZelModemPhonebookStorage& s) const {
  std::int32_t a, b;
  // For params "1,10" the range 1-10 is added to both ToRead and ReadIndexes, so NextUnread no
  // longer yields it.
  ReadRange(params_, a, b);
  if (a < 0 || a > b) return;
  const std::string range = FormatRange("", a, b);
  AddToRangeList(s.ToRead, range, s.ToRead);
  AddToRangeList(s.ReadIndexes, range, s.ReadIndexes);
}

VZelModemPhonebookStorage* VZelModemPerif_Phonebook::SetCommandStorage() const {
  return record_->FindStorage(FirstParam(params_));
}

void VZelModemPerif_Phonebook::Refused(std::uint32_t now, VZelModemPhonebookStorage* s) {
  // Starts the hold-off and counts a refusal against the storage; with s null, only the hold-off
  // starts.
  refusalTime_ = now;
  if (s != nullptr) ++s->Refusals;
}

void VZelModemPerif_Phonebook::HandleFinal(std::uint32_t now, std::int32_t code, bool& handled) {
  VZelDECTModem* m = Modem();
  VZelModemPerifRecord_Phonebook& r = *record_;
  VZelModemPhonebookStorage* cur = r.Current();
  const std::uint8_t state = state_;
  // The state returns to idle before handling so the next command can be claimed; the saved state
  // still decides how the result is read.
  SetState(0);
  // A listing or test answered with OK alone said nothing usable: counted like a
  // refusal, so it is asked a few times at most and never at every poll.
  if (code == 0 && (state == 1 || state == 3 || state == 4 || state == 6)) code = 4;
  if (code == 0) {
    if (state == 2) {
      VZelModemPhonebookStorage* s = SetCommandStorage();
      // A storage not listed is selected now: which one, and whether it is one of
      // ours, is read back before anything is written.
      r.SetCurrent(s);
      if (s != nullptr) {
        // firstSeen_ keeps the first storage seen selected, for the final reselection.
        if (firstSeen_.empty()) firstSeen_ = s->Name;
        s->Refusals = 0;
      }
    } else if (state == 5 && cur != nullptr) {
      cur->ReadRefusals = 0;
      MarkRead(*cur);
    } else if (state == 7 && cur != nullptr) {
      std::string p = params_;
      // "+CPBW=5" alone was an erase, so the entry is deleted and Changed is raised.
      // "+CPBW=5,"123",129,"A"" stores the written values instead.
      const std::int32_t index = CutInteger(p, -1, true);
      VZelModemPhonebookRecord* e = cur->FindEntry(index);
      if (e != nullptr) {
        CutPrefix(p, ",");
        if (p.empty()) {
          cur->DeleteEntry(index);
          r.Changed();
        } else {
          // The values written become the values read.
          std::string number, typeText, text;
          CutToken(p, number);
          CutToken(p, typeText);
          CutToken(p, text);
          const int type = CutInt(typeText, 129);
          // The leading '+' is dropped and the type is clamped to 0-255 before FormatNumberArg,
          // matching how a +CPBR answer is stored.
          if (!number.empty() && number.front() == '+') number.erase(0, 1);
          std::string arg;
          FormatNumberArg(number, static_cast<std::uint8_t>(std::clamp(type, 0, 255)), arg);
          e->SetNumber(arg);
          e->SetText(text);
          // Clearing the wish ends HasPendingWrite for this entry.
          e->ClearWanted();
        }
      }
    }
    return;
  }
  if (code == 4) {
    const std::string& line = m != nullptr ? m->LastResultLine() : std::string();
    switch (state) {
      case 1:
      case 3:
        // A refused listing counts toward kMaxRefusals and starts the hold-off; Poll stops asking
        // after the third refusal.
        ++listRefusals_;
        refusalTime_ = now;
        handled = true;
        break;
      case 2: {
        VZelModemPhonebookStorage* s = SetCommandStorage();
        // Only a plain "+CPBS=<name>" counts against the storage; a selection carrying more
        // parameters does not. INCORRECT PASSWORD sets 4, above kMaxRefusals, so the storage is
        // dropped at once.
        if (s != nullptr && params_.find(',') == std::string::npos) {
          ++s->Refusals;
          if (UpperAscii(line).find("INCORRECT PASSWORD") != std::string::npos) s->Refusals = 4;
        }
        handled = true;
        break;
      }
      case 4:
        Refused(now, cur);
        handled = true;
        break;
      case 5:
        handled = true;
        if (cur == nullptr) break;
        if (!IsNotFound(line)) {
          // Held off; a range the phone keeps refusing (a plain ERROR may mean
          // nothing is stored there) is taken as read, so the rest goes on.
          refusalTime_ = now;
          // With kMaxRefusals 3, refusals one and two only hold off; the third marks the range
          // read.
          if (++cur->ReadRefusals < kMaxRefusals) break;
          if (m != nullptr) m->Trace(3, "Phonebook: range " + params_ + " refused: taken as read");
        }
        cur->ReadRefusals = 0;
        MarkRead(*cur);
        break;
      case 6:
        // A write test refused before the read test passed is a plain refusal. Otherwise the
        // storage is taken as read-only: WriteRefused stops writes, and WriteTestDone stops the
        // test from being asked again.
        if (cur == nullptr || !cur->ReadTestDone) {
          Refused(now, cur);
        } else {
          cur->WriteRefused = true;
          cur->WriteTestDone = true;
        }
        handled = true;
        break;
      case 7:
        if (cur != nullptr) {
          std::string p = params_;
          if (VZelModemPhonebookRecord* e = cur->FindEntry(CutInteger(p, -1, true))) {
            // Not asked again: the phone will not take it.
            e->ClearWanted();
            if (m != nullptr) m->Trace(2, "Phonebook: write of entry " + std::to_string(e->Index) + " refused");
          }
        }
        handled = true;
        break;
      default:
        break;
    }
    return;
  }
  // Code 7 on a test holds it off without counting a refusal.
  if (code == 7 && (state == 4 || state == 6)) {
    refusalTime_ = now;
    handled = true;
  }
  if (code == -2 && (state == 4 || state == 6) && m != nullptr) {
    // The line stopped at our test: its error text says why.
    const std::string line = UpperAscii(m->LastResultLine());
    // BUSY holds the test off without counting; NOT ALLOWED on the write test marks the storage
    // read-only.
    if (line.find("BUSY") != std::string::npos) {
      refusalTime_ = now;
      handled = true;
    } else if (state == 6 && line.find("NOT ALLOWED") != std::string::npos) {
      if (cur != nullptr) {
        cur->WriteRefused = true;
        cur->WriteTestDone = true;
      }
      handled = true;
    }
  }
}

void VZelModemPerif_Phonebook::SetState(std::uint8_t s) {
  state_ = s;
  if ((s == 0 || s == 8) && Modem() != nullptr) Modem()->ClearClaimed();
}

void VZelModemPerif_Phonebook::HandleInfo(const std::string& line, bool& completed, bool& handled) {
  VZelModemPerifRecord_Phonebook& r = *record_;
  std::string name;
  std::string rest;
  // The answer name of the command in flight, for a value given bare.
  static const char* const kBare[] = {"", "+CPBS", "", "+CPBS", "+CPBR", "+CPBR", "+CPBW"};
  if (!SplitAnswer(line, state_ < std::size(kBare) ? kBare[state_] : "", name, rest)) return;
  if (name != "+CPBS" && name != "+CPBR" && name != "+CPBW") return;
  VZelModemPhonebookStorage* cur = r.Current();
  // Parses a test answer. The first field is the index range, wrapped back in parentheses for
  // ParseRangeGroup, and it joins ToRead unless it fails to parse. The maximum number length and
  // the maximum text length follow, with the write test's type list skipped between them. Both
  // callers check that cur is set.
  auto readTest = [&](bool write) {
    std::string group, item;
    CutToken(rest, group);
    bool failed = false;
    std::string list;
    ParseRangeGroup("(" + group + ")", failed, list);
    if (!failed) AddToRangeList(cur->ToRead, list, cur->ToRead);
    CutToken(rest, item);
    cur->MaxNumberLength = CutInt(item, 0);
    if (write) CutToken(rest, item);  // the type list
    CutToken(rest, item);
    cur->MaxTextLength = CutInt(item, 0);
  };
  if (name == "+CPBS" && state_ == 1) {
    std::string t = rest;
    // Outer parentheses are stripped; each token names a storage, created once by GetStorage,
    // which ignores case.
    if (!t.empty() && t.front() == '(') t.erase(0, 1);
    if (!t.empty() && t.back() == ')') t.pop_back();
    std::string storage;
    while (!t.empty()) {
      CutToken(t, storage);
      if (!storage.empty()) r.GetStorage(storage);
    }
    listed_ = true;
  } else if (name == "+CPBS" && state_ == 3) {
    std::string storage;
    CutToken(rest, storage);
    if (storage.empty()) return;
    VZelModemPhonebookStorage* s = r.GetStorage(storage);
    r.SetCurrent(s);
    if (firstSeen_.empty()) firstSeen_ = storage;
  } else if (name == "+CPBR" && state_ == 4 && cur != nullptr) {
    readTest(false);
    cur->ReadTestDone = true;
  } else if (name == "+CPBW" && state_ == 6 && cur != nullptr) {
    readTest(true);
    cur->WriteTestDone = true;
  } else if (name == "+CPBR" && state_ == 5 && cur != nullptr) {
    handled = true;
    // An entry line reads "index,number,type,text". A negative or missing index, or a type outside
    // 0-255, drops the line, and it still counts as handled.
    const std::int32_t index = CutInt(rest, -1);
    if (index < 0 || !CutPrefix(rest, ",")) return;  // malformed: dropped
    std::string number, text, typeText;
    CutToken(rest, number);
    CutToken(rest, typeText);
    CutToken(rest, text);
    const int type = CutInt(typeText, 129);
    if (type < 0 || type > 255) return;
    if (!number.empty() && number.front() == '+') number.erase(0, 1);
    std::string arg;
    FormatNumberArg(number, static_cast<std::uint8_t>(type), arg);
    VZelModemPhonebookRecord* e = cur->GetEntry(index);
    e->SetNumber(arg);
    e->SetText(text);
    return;
  } else {
    // Any other line is not kept: completed is set and handled stays false.
    completed = true;
    return;
  }
  handled = true;
  // A listing, current-storage or test answer moves to state 8, so the modem may claim the next
  // command while the final code is still to come.
  SetState(8);
}

void VZelModemPerif_Phonebook::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING ends no command
  // One update surrounds each line, so several record changes from it raise ChangedPhonebook only
  // once.
  record_->BeginUpdate();
  // Code -1 marks an information line; any other code is a final result.
  if (code == -1) HandleInfo(TrimCtl(line), completed, handled);
  else HandleFinal(now, code, handled);
  record_->EndUpdate();
}
