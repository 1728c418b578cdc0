// VZelList, the minimal growable list of pointers (the XML tree keeps a node's children
// in one), and MergeSort, the merge sort the received-file reassembly orders its part
// records with.
//
// MergeSort does NOT keep equal elements in their order, and callers depend on the
// exact order it gives them: the top-level merge puts an element of the second half
// before an equal element of the first half, the inner merges keep equal elements in
// their order. Four equal elements p q r s come out as r s p q. Never replace it with
// std::sort or std::stable_sort.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Raised by a refused list operation; the list is left as it was.
class EListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VZelList {
 public:
  // Capacity and count stay below this.
  static constexpr std::int32_t MaxListSize = 0x8000000;

  VZelList() = default;
  virtual ~VZelList();  // Clear; the items themselves belong to the owner
  VZelList(const VZelList&) = delete;
  VZelList& operator=(const VZelList&) = delete;

  // Item at Index; outside 0..Count-1: Error("List index out of bounds (%d)", Index).
  void* Get(std::int32_t Index) const;
  // Stores Item at Index (0..Count), moving the items from Index up one place; grows
  // first when the list is full. Another Index: Error("List index out of bounds (%d)").
  void insert(std::int32_t Index, void* Item);

  std::int32_t Capacity() const { return static_cast<std::int32_t>(FItems.size()); }
  // N below Count or at least MaxListSize: Error("List capacity out of bounds (%d)", N).
  void SetCapacity(std::int32_t N);
  std::int32_t Count() const { return FCount; }
  // N below 0 or at least MaxListSize: Error("List count out of bounds (%d)", N); growing
  // past the capacity sets the capacity to N first; new slots hold nullptr.
  void SetCount(std::int32_t N);

  // The item array (Capacity() slots) for routines that work on it in place.
  void** List() { return FItems.data(); }

  // Capacity + Capacity/4 above 64, + 16 above 8, else + 4.
  virtual void Grow();
  // Count 0, then capacity 0.
  virtual void Clear();
  // Throws EListError with Msg's "%d" replaced by Data.
  [[noreturn]] virtual void Error(const std::string& Msg, std::int32_t Data) const;

 private:
  std::vector<void*> FItems;  // size() is the capacity
  std::int32_t FCount = 0;
};

// True when A may stand before B; the comparers of this program return true for equal
// keys. Data is the caller's pointer, passed on unchanged.
using TZelMergeCompare = std::function<bool(void* A, void* B, void* Data)>;

// Sorts Items[0..Count-1] in place (order of equal elements: see above). Uses one
// scratch list shared by every call, so call it from one thread only (the GUI thread).
// A negative Count is an error (EListError).
void MergeSort(void** Items, std::int32_t Count, void* Data, const TZelMergeCompare& Compare);

// The same order for a vector of typed pointers, with a scratch of its own.
template <class T, class Cmp>
void MergeSortPtrs(std::vector<T*>& Items, Cmp&& Compare);

// ---------------------------------------------------------------------------------
namespace zel_detail {

// The sort on any array of pointers. Src and Dst of SortInto may be the same array
// (on disjoint ranges); the index arithmetic decides the order of equal elements.
template <class P, class Cmp>
struct MergeSorter {
  Cmp& C;

  void Sort3(P a, P b, P c, P* out) {
    if (C(a, b)) {
      if (C(b, c)) { out[0] = a; out[1] = b; out[2] = c; }
      else if (C(a, c)) { out[0] = a; out[1] = c; out[2] = b; }
      else { out[0] = c; out[1] = a; out[2] = b; }
    } else if (C(b, c)) {
      if (C(a, c)) { out[0] = b; out[1] = a; out[2] = c; }
      else { out[0] = b; out[1] = c; out[2] = a; }
    } else {
      out[0] = c; out[1] = b; out[2] = a;
    }
  }

  // Sorts Arr[Lo..Hi-1] in place with Scr[ScrLo..] (at least (n+1)/2 slots) as scratch.
  void SortRange(P* Arr, std::int64_t Lo, std::int64_t Hi, P* Scr, std::int64_t ScrLo) {
    const std::int64_t n = Hi - Lo;
    if (n <= 1) return;
    if (n == 2) {
      if (!C(Arr[Lo], Arr[Lo + 1])) std::swap(Arr[Lo], Arr[Lo + 1]);
      return;
    }
    if (n == 3) {
      Sort3(Arr[Lo], Arr[Lo + 1], Arr[Lo + 2], Arr + Lo);
      return;
    }
    const std::int64_t h = n / 2;
    SortInto(Arr, Lo + h, Hi, Scr, ScrLo);  // second part (n - h) into the scratch
    SortInto(Arr, Lo, Lo + h, Arr, Hi - h);  // first part into the free upper end
    std::int64_t s = ScrLo, sEnd = ScrLo + (n - h);
    std::int64_t a = Hi - h;
    std::int64_t out = Lo;
    while (s < sEnd) {
      if (a >= Hi || C(Scr[s], Arr[a])) Arr[out++] = Scr[s++];
      else Arr[out++] = Arr[a++];
    }
  }

  // Writes Src[Lo..Hi-1] sorted into Dst[DstLo..DstLo+n-1]; Src's range is clobbered.
  void SortInto(P* Src, std::int64_t Lo, std::int64_t Hi, P* Dst, std::int64_t DstLo) {
    const std::int64_t n = Hi - Lo;
    if (n <= 0) return;
    if (n == 1) {
      Dst[DstLo] = Src[Lo];
      return;
    }
    if (n == 2) {
      P x = Src[Lo], y = Src[Lo + 1];
      if (C(x, y)) { Dst[DstLo] = x; Dst[DstLo + 1] = y; }
      else { Dst[DstLo] = y; Dst[DstLo + 1] = x; }
      return;
    }
    if (n == 3) {
      P tmp[3];
      Sort3(Src[Lo], Src[Lo + 1], Src[Lo + 2], tmp);
      Dst[DstLo] = tmp[0]; Dst[DstLo + 1] = tmp[1]; Dst[DstLo + 2] = tmp[2];
      return;
    }
    const std::int64_t h = n / 2;
    SortInto(Src, Lo + h, Hi, Dst, DstLo + h);  // second part to its final place
    SortRange(Src, Lo, Lo + h, Src, Hi - h);    // first part in place; copied-out tail as scratch
    std::int64_t f = Lo, fEnd = Lo + h;
    std::int64_t s = DstLo + h, sEnd = DstLo + n;
    std::int64_t out = DstLo;
    while (f < fEnd) {
      if (s >= sEnd || C(Src[f], Dst[s])) Dst[out++] = Src[f++];
      else Dst[out++] = Dst[s++];
    }
  }
};

}  // namespace zel_detail

template <class T, class Cmp>
void MergeSortPtrs(std::vector<T*>& Items, Cmp&& Compare) {
  auto c = [&](T* a, T* b) { return static_cast<bool>(Compare(a, b)); };
  std::vector<T*> scratch((Items.size() + 1) / 2);
  zel_detail::MergeSorter<T*, decltype(c)> sorter{c};
  sorter.SortRange(Items.data(), 0, static_cast<std::int64_t>(Items.size()), scratch.data(), 0);
}
