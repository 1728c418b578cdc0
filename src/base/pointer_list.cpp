/*
 * Implements the bounded pointer list and the merge sort with a shared scratch list. VZelList
 * keeps its items in a vector whose size is the capacity, with FCount slots in use. Every refused
 * operation goes through Error, which throws EListError before anything changes. MergeSort sizes
 * one process-wide scratch list to at least half the element count, then hands its raw array to
 * MergeSorter.
 */
#include "base/pointer_list.h"

#include <algorithm>

VZelList::~VZelList() { FItems.clear(); }

void* VZelList::Get(std::int32_t Index) const {
  if (Index < 0 || Index >= FCount) Error("List index out of bounds (%d)", Index);
  return FItems[static_cast<std::size_t>(Index)];
}

void VZelList::insert(std::int32_t Index, void* Item) {
  if (Index < 0 || Index > FCount) Error("List index out of bounds (%d)", Index);
  if (FCount == Capacity()) Grow();
  auto at = FItems.begin() + Index;
  // Shifts Items[Index..Count-1] up one slot into the slot Grow guaranteed, e.g. Count 3, insert
  // at 1: items 1 and 2 move to 2 and 3.
  std::move_backward(at, FItems.begin() + FCount, FItems.begin() + FCount + 1);
  *at = Item;
  ++FCount;
}

void VZelList::SetCapacity(std::int32_t N) {
  if (N < FCount || N >= MaxListSize) Error("List capacity out of bounds (%d)", N);
  FItems.resize(static_cast<std::size_t>(N), nullptr);
}

void VZelList::SetCount(std::int32_t N) {
  if (N < 0 || N >= MaxListSize) Error("List count out of bounds (%d)", N);
  if (N > Capacity()) SetCapacity(N);
  if (N > FCount) std::fill(FItems.begin() + FCount, FItems.begin() + N, nullptr);
  FCount = N;
}

void VZelList::Grow() {
  // Checked: the capacity setter refuses anything at or above MaxListSize.
  const std::int64_t cap = Capacity();
  // Capacity 0 grows to 4, 8 to 12, 12 to 28, 100 to 125.
  std::int64_t delta = cap > 64 ? cap / 4 : (cap > 8 ? 16 : 4);
  std::int64_t next = cap + delta;
  if (next >= MaxListSize) Error("List capacity out of bounds (%d)", static_cast<std::int32_t>(next));
  SetCapacity(static_cast<std::int32_t>(next));
}

void VZelList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void VZelList::Error(const std::string& Msg, std::int32_t Data) const {
  std::string text = Msg;
  auto pos = text.find("%d");
  if (pos != std::string::npos) text.replace(pos, 2, std::to_string(Data));
  throw EListError(text);
}

namespace {
// One scratch list for the life of the program, created on first use; it grows to the
// largest sort's need and shrinks again when far too large.
VZelList& SortScratch() {
  static VZelList* scratch = new VZelList;  // never freed: sorts may run during exit
  return *scratch;
}
}  // namespace

void MergeSort(void** Items, std::int32_t Count, void* Data, const TZelMergeCompare& Compare) {
  if (Count < 0) throw EListError("MergeSort: negative count (" + std::to_string(Count) + ")");
  VZelList& scratch = SortScratch();
  // Half the count rounded up, plus a tenth when resizing, e.g. Count 7: need 4, roomy 4; Count
  // 200: need 100, roomy 110. A scratch list that is too large is shrunk by lowering the count
  // before the capacity, because SetCapacity refuses a value below Count.
  const std::int64_t need = (static_cast<std::int64_t>(Count) + 1) / 2;
  const std::int64_t roomy = need + need / 10;
  auto toInt = [&](std::int64_t v) {
    if (v >= VZelList::MaxListSize) scratch.Error("List capacity out of bounds (%d)", VZelList::MaxListSize);
    return static_cast<std::int32_t>(v);
  };
  if (scratch.Capacity() < need) {
    scratch.SetCapacity(toInt(roomy));
    scratch.SetCount(toInt(need));
  } else if (scratch.Capacity() > 2 * need + 1000) {
    scratch.SetCount(toInt(need));
    scratch.SetCapacity(toInt(roomy));
  }
  auto c = [&](void* a, void* b) { return Compare(a, b, Data); };
  zel_detail::MergeSorter<void*, decltype(c)> sorter{c};
  sorter.SortRange(Items, 0, Count, scratch.List(), 0);
}
