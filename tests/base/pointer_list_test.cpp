/*
 * Exercises VZelList, a list of untyped pointers with index checks and an explicit capacity and
 * count, and the MergeSort routines that order pointer arrays with a caller comparer. P builds
 * pointers from small integers and V reads them back, so list contents can be compared as plain
 * numbers. Bad indexes, counts and capacities must throw EListError with a message naming the
 * rejected value, which ExpectListError checks. The sort tests pin the exact order of equal
 * elements for the untyped and typed entry points, and also cover empty input and random inputs of
 * many sizes.
 */
#include "base/pointer_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Casts an integer to a pointer and back, so list entries can be written and compared as numbers
// without pointing at real objects.
void* P(std::intptr_t v) { return reinterpret_cast<void*>(v); }
std::intptr_t V(void* p) { return reinterpret_cast<std::intptr_t>(p); }

// Reads the whole list through Count and Get, so every call also runs the index-checked Get on
// each valid index.
std::vector<std::intptr_t> Values(VZelList& l) {
  std::vector<std::intptr_t> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(V(l.Get(i)));
  return out;
}

// Passes only if fn throws EListError with exactly this text; a normal return records a failure,
// and any other exception type leaves the test.
void ExpectListError(const std::function<void()>& fn, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "no EListError, expected: " << message;
  } catch (const EListError& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(VZelList, InsertAppendsShiftsAndRefusesBadIndexes) {
  VZelList l;
  l.insert(0, P(1));
  l.insert(1, P(3));  // index count appends
  l.insert(1, P(2));  // in the middle: the rest moves up
  l.insert(0, P(0));
  EXPECT_EQ(Values(l), (std::vector<std::intptr_t>{0, 1, 2, 3}));

  // With four items, index 4 is the last valid insert position, so 5 is one past it; Get accepts
  // only 0 to Count - 1.
  ExpectListError([&] { l.insert(5, P(9)); }, "List index out of bounds (5)");
  ExpectListError([&] { l.insert(-1, P(9)); }, "List index out of bounds (-1)");
  ExpectListError([&] { l.Get(4); }, "List index out of bounds (4)");
  ExpectListError([&] { l.Get(-1); }, "List index out of bounds (-1)");
  EXPECT_EQ(Values(l), (std::vector<std::intptr_t>{0, 1, 2, 3}));  // refused: unchanged
}

// Records each capacity the list reaches while appending 100 items one at a time, so any change in
// the growth rule shows up as a different sequence.
TEST(VZelList, GrowsInTheDocumentedSteps) {
  VZelList l;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    int before = l.Capacity();
    l.insert(l.Count(), P(i));
    if (l.Capacity() != before) capacities.push_back(l.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // The last element must survive all nine reallocations.
  EXPECT_EQ(V(l.Get(99)), 99);
}

TEST(VZelList, CapacityAndCountSetters) {
  VZelList l;
  l.SetCount(3);  // past the capacity: the capacity follows, new slots are empty
  EXPECT_EQ(l.Capacity(), 3);
  EXPECT_EQ(Values(l), (std::vector<std::intptr_t>{0, 0, 0}));

  l.insert(3, P(7));
  l.SetCount(1);
  l.SetCount(4);  // slots that come back are emptied
  EXPECT_EQ(Values(l), (std::vector<std::intptr_t>{0, 0, 0, 0}));

  // Count is 4 here, so a capacity of 3 would drop items and is refused; MaxListSize itself is out
  // of range for both setters.
  ExpectListError([&] { l.SetCapacity(3); }, "List capacity out of bounds (3)");
  ExpectListError([&] { l.SetCapacity(VZelList::MaxListSize); }, "List capacity out of bounds (134217728)");
  ExpectListError([&] { l.SetCount(-1); }, "List count out of bounds (-1)");
  ExpectListError([&] { l.SetCount(VZelList::MaxListSize); }, "List count out of bounds (134217728)");
  // None of the refused calls changed the count.
  EXPECT_EQ(l.Count(), 4);

  // Clear releases the storage as well as the items, taking the capacity back to 0.
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
}

// Elements carry a key and an identity; the comparer looks only at the key and says
// true for equal keys, as the program's comparers do.
struct Item {
  int key;
  int id;
};

// Sorts pointers to the items rather than the items and returns their ids in final order; the
// comparer checks that the opaque data pointer arrives unchanged and can count its calls.
std::vector<int> SortIds(std::vector<Item>& items, int* compares = nullptr) {
  std::vector<void*> ptrs;
  for (Item& it : items) ptrs.push_back(&it);
  int data = 42;
  MergeSort(ptrs.data(), static_cast<std::int32_t>(ptrs.size()), &data, [&](void* a, void* b, void* d) {
    EXPECT_EQ(d, &data);
    if (compares) ++*compares;
    // This returns true for equal keys, so the sort cannot tell equal items apart, and their final
    // order shows how it arranges them.
    return static_cast<Item*>(a)->key <= static_cast<Item*>(b)->key;
  });
  std::vector<int> ids;
  for (void* p : ptrs) ids.push_back(static_cast<Item*>(p)->id);
  return ids;
}

// Gives n items that share one key, with ids 0 to n - 1, so the id order that comes out is exactly
// the arrangement of equal elements.
std::vector<Item> AllEqual(int n) {
  std::vector<Item> items;
  for (int i = 0; i < n; ++i) items.push_back({0, i});
  return items;
}

// Equal elements do not keep their input order once n is 4 or more, so callers must not rely on
// stability; each case must give the same order through MergeSort and MergeSortPtrs.
TEST(MergeSort, OrderOfEqualElements) {
  struct Case {
    int n;
    std::vector<int> order;
  };
  const Case cases[] = {
      {2, {0, 1}},
      {3, {0, 1, 2}},
      {4, {2, 3, 0, 1}},  // p q r s -> r s p q
      {5, {2, 3, 4, 0, 1}},
      {8, {4, 5, 6, 7, 0, 1, 2, 3}},
      {9, {4, 5, 6, 7, 8, 0, 1, 2, 3}},
      // The inner merges sort a first half of 4 with the top-level rule too.
      {16, {10, 11, 8, 9, 12, 13, 14, 15, 2, 3, 0, 1, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    auto items = AllEqual(c.n);
    EXPECT_EQ(SortIds(items), c.order) << "n = " << c.n;

    std::vector<Item*> typed;
    for (Item& it : items) typed.push_back(&it);
    MergeSortPtrs(typed, [](Item* a, Item* b) { return a->key <= b->key; });
    std::vector<int> ids;
    for (Item* p : typed) ids.push_back(p->id);
    EXPECT_EQ(ids, c.order) << "typed, n = " << c.n;
  }
}

// Tries all six orders of distinct keys; ids equal the keys, so the output must be 1, 2, 3
// whatever the input.
TEST(MergeSort, ThreeElementsAllOrders) {
  std::vector<int> keys{1, 2, 3};
  do {
    std::vector<Item> items;
    for (int i = 0; i < 3; ++i) items.push_back({keys[i], keys[i]});
    EXPECT_EQ(SortIds(items), (std::vector<int>{1, 2, 3}));
  } while (std::next_permutation(keys.begin(), keys.end()));
}

TEST(MergeSort, NothingToSortForZeroOrOneElement) {
  int compares = 0;
  std::vector<Item> none;
  EXPECT_TRUE(SortIds(none, &compares).empty());
  std::vector<Item> one{{5, 0}};
  EXPECT_EQ(SortIds(one, &compares), (std::vector<int>{0}));
  // Zero or one element must not call the comparer at all.
  EXPECT_EQ(compares, 0);
  // A negative count is refused with EListError, even with a null array.
  EXPECT_THROW(MergeSort(nullptr, -1, nullptr, [](void*, void*, void*) { return true; }), EListError);
}

TEST(MergeSort, AnyInputComesOutOrdered) {
  // Sizes up and down exercise the shared scratch growing and shrinking between calls.
  std::mt19937 rng(7);
  std::vector<int> sizes(80);
  std::iota(sizes.begin(), sizes.end(), 0);
  for (int n : {5000, 3, 1001, 17, 4096, 2}) sizes.push_back(n);
  for (int n : sizes) {
    std::vector<Item> items;
    // Keys come from about n / 3 + 2 values, so most sizes give many duplicates; the modulus is at
    // least 2, never zero, even for n of 0.
    for (int i = 0; i < n; ++i) items.push_back({static_cast<int>(rng() % (n / 3 + 2)), i});
    std::vector<void*> ptrs;
    for (Item& it : items) ptrs.push_back(&it);
    MergeSort(ptrs.data(), n, nullptr, [](void* a, void* b, void*) {
      return static_cast<Item*>(a)->key <= static_cast<Item*>(b)->key;
    });
    std::vector<int> keys, ids;
    for (void* p : ptrs) {
      keys.push_back(static_cast<Item*>(p)->key);
      ids.push_back(static_cast<Item*>(p)->id);
    }
    // Only keys are checked for order, because equal keys may come out in any arrangement; the id
    // check below catches lost or doubled pointers.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "n = " << n;
    std::sort(ids.begin(), ids.end());
    std::vector<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(ids, all) << "n = " << n;  // a permutation: nothing lost or doubled
  }
}

}  // namespace
