/*
 * Implements TStringList as a vector of items (string, object pointer, tag) with bounds-checked
 * access, an optional sorted mode and change notification. The mutating methods bracket their work
 * with Changing and Changed. These fire OnChanging and OnChange directly, or, while a BeginUpdate
 * bracket is open, hold back a single OnChange for the outermost EndUpdate. In sorted mode the
 * items stay in CompareStrings order: Add places new lines through Find's bisection, and
 * SetString, Insert and InsertObject throw. Strings are compared byte by byte, case-insensitively
 * through an upper-case map of the current ANSI code page unless CaseSensitive is set.
 */
#include "base/string_list.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/os/codepage.h"
#include "platform/os/file.h"

namespace {

// Upper-case map of the ANSI code page, rebuilt when the code page changes.
const std::array<unsigned char, 256>& UpperMap() {
  // Cached per thread and rebuilt whenever GetAnsiCodePage reports a code page other than the one
  // the map was built for, by upper-casing all 256 byte values in one AnsiUpperCase call.
  thread_local unsigned cp = 0;
  thread_local std::array<unsigned char, 256> map{};
  const unsigned now = os::GetAnsiCodePage();
  if (cp != now) {
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
    const std::string up = os::AnsiUpperCase(all, now);
    for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = static_cast<unsigned char>(up[static_cast<std::size_t>(i)]);
    cp = now;
  }
  return map;
}

// Compares as unsigned bytes, after mapping both through UpperMap when not case-sensitive; when
// one string is a prefix of the other the shorter sorts first, e.g. "ab" against "ABC"
// case-insensitively gives -1 from the length step.
int CompareBytes(const std::string& a, const std::string& b, bool caseSensitive) {
  const auto* map = caseSensitive ? nullptr : &UpperMap();
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (map) x = (*map)[x], y = (*map)[y];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Copies the lines, the sorting and case flags and Duplicates, but leaves OnChange, OnChanging and
// the update count at their defaults and fires no event.
TStringList::TStringList(const TStringList& other)
    : Duplicates(other.Duplicates), items_(other.items_), sorted_(other.sorted_), caseSensitive_(other.caseSensitive_) {}

// Goes through Assign, so the target keeps its own handlers and they fire for the copy;
// self-assignment does nothing.
TStringList& TStringList::operator=(const TStringList& other) {
  Assign(other);
  return *this;
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("list index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].s;
}

void TStringList::SetString(int Index, const std::string& S) {
  CheckIndex(Index);
  // A new string could break the order that Find relies on, so direct replacement is refused on a
  // sorted list.
  if (sorted_) throw std::logic_error("operation not allowed on sorted list");
  Changing();
  items_[static_cast<std::size_t>(Index)].s = S;
  Changed();
}

void* TStringList::Objects(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].object;
}

void TStringList::SetObject(int Index, void* Object) {
  CheckIndex(Index);
  Changing();
  items_[static_cast<std::size_t>(Index)].object = Object;
  Changed();
}

std::intptr_t TStringList::Tags(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].tag;
}

void TStringList::SetTag(int Index, std::intptr_t Tag) {
  CheckIndex(Index);
  items_[static_cast<std::size_t>(Index)].tag = Tag;  // bookkeeping of the list's user, not a change
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return CompareBytes(a, b, caseSensitive_);
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

int TStringList::AddObject(const std::string& S, void* Object) {
  int index = Count();
  if (sorted_) {
    // The insertion point comes from Find, the first entry not below S; with dupAccept a duplicate
    // therefore goes before its equals, e.g. adding "b" to a, b, c inserts at index 1.
    if (Find(S, index)) {
      if (Duplicates == dupIgnore) return index;
      if (Duplicates == dupError) throw std::runtime_error("string list does not allow duplicates");
    }
  }
  Changing();
  items_.insert(items_.begin() + index, Item{S, Object, 0});
  Changed();
  return index;
}

void TStringList::AddStrings(const TStringList& Other) {
  // Adding a list to itself copies it first, since inserting into items_ while iterating over it
  // would invalidate the loop.
  if (&Other == this) {
    const TStringList copy(Other);
    AddStrings(copy);
    return;
  }
  // The bracket turns all the additions into one OnChange; the catch closes the bracket, so a
  // dupError throw still delivers any pending change and leaves the update count balanced.
  BeginUpdate();
  try {
    for (const Item& it : Other.items_) AddObject(it.s, it.object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStringList::Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const std::string& S, void* Object) {
  if (sorted_) throw std::logic_error("operation not allowed on sorted list");
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) throw std::out_of_range("list index out of bounds (" + std::to_string(Index) + ")");
  Changing();
  items_.insert(items_.begin() + Index, Item{S, Object, 0});
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  items_.erase(items_.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // An empty list fires no events.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(Index1)], items_[static_cast<std::size_t>(Index2)]);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  if (CurIndex == NewIndex) return;
  Changing();
  Item it = std::move(items_[static_cast<std::size_t>(CurIndex)]);
  // NewIndex counts positions after the removal, e.g. Move(0, 2) on a, b, c gives b, c, a.
  items_.erase(items_.begin() + CurIndex);
  items_.insert(items_.begin() + NewIndex, std::move(it));
  Changed();
}

void TStringList::Assign(const TStringList& Other) {
  // Copies the items and the sorting, case and duplicate settings, not the event handlers.
  if (&Other == this) return;
  Changing();
  items_ = Other.items_;
  sorted_ = Other.sorted_;
  caseSensitive_ = Other.caseSensitive_;
  Duplicates = Other.Duplicates;
  Changed();
}

int TStringList::IndexOf(const std::string& S) const {
  // On a sorted list the bisection of Find returns the first match; otherwise a linear scan does,
  // both under the list's case setting.
  if (sorted_) {
    int index;
    return Find(S, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<std::size_t>(i)].s, S) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(const void* Object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].object == Object) return i;
  return -1;
}

bool TStringList::Find(const std::string& S, int& Index) const {
  // Bisection to the first entry not below S.
  int lo = 0, hi = Count();
  // Meaningful only while items_ is in CompareStrings order; e.g. for a, c and S = "b" the loop
  // ends with lo = 1, which is returned as the insertion point together with false.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareStrings(items_[static_cast<std::size_t>(mid)].s, S) < 0) lo = mid + 1;
    else hi = mid;
  }
  Index = lo;
  return lo < Count() && CompareStrings(items_[static_cast<std::size_t>(lo)].s, S) == 0;
}

std::string TStringList::Names(int Index) const {
  const std::string& s = Strings(Index);
  const std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int Index) const {
  const std::string& s = Strings(Index);
  const std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)].s;
    const std::size_t eq = s.find('=');
    // Names are matched case-insensitively through the code-page map whatever CaseSensitive says;
    // a line without '=' never matches.
    if (eq != std::string::npos && CompareBytes(s.substr(0, eq), Name, false) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::string& Name, const std::string& Value) {
  const int i = IndexOfName(Name);
  // The name is found case-insensitively, but a new or replaced line is written with Name exactly
  // as given.
  if (Value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(Name + "=" + Value);
  } else if (sorted_) {
    Delete(i);
    Add(Name + "=" + Value);
  } else {
    SetString(i, Name + "=" + Value);
  }
}

std::string TStringList::Text() const {
  std::string out;
  for (const Item& it : items_) {
    out += it.s;
    // Every line, the last included, ends with CR LF, so an empty list gives an empty string.
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view Text) {
  // One bracket, so a whole reload fires a single OnChange.
  BeginUpdate();
  Clear();
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t j = i;
    while (j < Text.size() && Text[j] != '\r' && Text[j] != '\n') ++j;
    Add(std::string(Text.substr(i, j - i)));
    // A CR LF pair, a lone CR and a lone LF each end one line; a break at the very end adds no
    // empty line, e.g. "a\r\n\r\nb\n" gives a, an empty line and b.
    if (j < Text.size() && Text[j] == '\r') ++j;
    if (j < Text.size() && Text[j] == '\n') ++j;
    i = j;
  }
  EndUpdate();
}

bool TStringList::LoadFromFile(const std::string& FileName) {
  std::string bytes;
  os::File f;
  // On any failure the list is left as it was, since SetText runs only after the whole file has
  // been read.
  if (!f.Open(FileName, os::FileAccess::Read, os::FileShare::Read, os::FileDisposition::OpenExisting)) return false;
  if (!f.ReadAll(bytes)) return false;
  SetText(bytes);
  return true;
}

bool TStringList::SaveToFile(const std::string& FileName) const {
  os::File f;
  // CreateAlways replaces any existing file; the bytes written are Text, with CR LF after each
  // line.
  if (!f.Open(FileName, os::FileAccess::Write, os::FileShare::Read, os::FileDisposition::CreateAlways)) return false;
  return f.Write(Text());
}

void TStringList::SetSorted(bool Value) {
  if (Value == sorted_) return;
  // Turning sorting on sorts first; turning it off keeps the current order.
  if (Value) Sort();
  sorted_ = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == caseSensitive_) return;
  caseSensitive_ = Value;
  // An order that was valid under the old comparison may not hold under the new one, so a sorted
  // list is sorted again.
  if (sorted_) {
    sorted_ = false;
    Sort();
    sorted_ = true;
  }
}

void TStringList::Sort() {
  CustomSort([](TStringList& L, int a, int b) { return L.CompareStrings(L.items_[static_cast<std::size_t>(a)].s,
                                                                        L.items_[static_cast<std::size_t>(b)].s); });
}

void TStringList::CustomSort(const TCompare& Compare) {
  if (Count() < 2) return;
  Changing();
  // The comparison sees indexes, so sort a permutation and apply it afterwards.
  std::vector<int> order(items_.size());
  // e.g. items b, a give the order 1, 0, and the items are then moved into a new vector in that
  // order.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The comparison reads items_ by index, so items_ must stay untouched until the permutation is
  // sorted.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
  items_ = std::move(sorted);
  Changed();
}

void TStringList::BeginUpdate() {
  // Only the outermost BeginUpdate clears the pending flag; nested ones just count.
  if (updateCount_ == 0) pendingChange_ = false;
  ++updateCount_;
}

void TStringList::EndUpdate() {
  // An unmatched EndUpdate is ignored instead of driving the count below zero.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0 && pendingChange_) {
    pendingChange_ = false;
    if (OnChange) OnChange(this);
  }
}

void TStringList::Changing() {
  // Inside an update bracket OnChanging is not fired at all.
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  // Inside a bracket only the fact that something changed is recorded, for EndUpdate to report
  // once.
  if (updateCount_ > 0) {
    pendingChange_ = true;
    return;
  }
  if (OnChange) OnChange(this);
}
