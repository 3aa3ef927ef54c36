/*
 * These tests pin down when DynArray grows, shrinks, frees or keeps its storage, mostly by
 * checking count, capacity and the data pointer after each operation. Plain ints serve for the
 * size rules, ByteString for elements that own storage themselves, and Tracked for the balance of
 * constructor and destructor calls. A default array starts with capacity 4, which many of the
 * expected numbers build on. Each test makes its own arrays, so the only state that outlives one
 * is Tracked::live.
 */
#include "foundation/byte_string.h"
#include "foundation/dyn_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts live instances, so construction and destruction can be balanced.
struct Tracked {
  static int live;
  // The value -1 marks default construction, so elements made by appendDefault can be told from
  // those appended with a number.
  Tracked() : value(-1) { ++live; }
  explicit Tracked(int v) : value(v) { ++live; }
  // Declaring the copy constructor and destructor suppresses the implicit move constructor, so an
  // element built from a temporary is counted here too.
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  ~Tracked() { --live; }
  int value;
};
int Tracked::live = 0;

std::vector<int> contents(const DynArray<int>& array) { return std::vector<int>(array.begin(), array.end()); }

TEST(DynArray, AppendGrowsWhenCountReachesCapacity) {
  struct Case {
    int appends;
    int capacity;
  };
  // Growth happens on the append that makes the count equal the capacity, not on the one after it.
  // With capacity 4, the fourth append already gives 8, and the eighth gives 16.
  const Case cases[] = {{0, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.appends << " appends");
    DynArray<int> array;
    for (int i = 0; i < c.appends; ++i) array.append(i);
    EXPECT_EQ(array.count(), c.appends);
    EXPECT_EQ(array.capacity(), c.capacity);
    for (int i = 0; i < c.appends; ++i) EXPECT_EQ(array[i], i);
  }
}

TEST(DynArray, ResizeFollowsGrowthAndShrinkRules) {
  struct Case {
    const char* name;
    int startCapacity;
    int startCount;
    int newCount;
    int capacity;
  };
  // The first two rows cover growth and the rest shrinking. Doubling 4 gives 8, which cannot hold
  // 7919, so that row gets the exact count, while a new count of 4 reaches the capacity and
  // doubles it.
  const Case cases[] = {
      {"far beyond a new array allocates exactly", 4, 0, 7919, 7919},
      {"up to the capacity doubles it", 4, 0, 4, 8},
      {"16 down to 8 keeps 16 (8 is not below 16/2)", 16, 10, 8, 16},
      {"16 down to 7 cuts to exactly 7", 16, 10, 7, 7},
      {"down to 0 frees the storage", 16, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynArray<int> array(c.startCapacity);
    // Ten elements fit below capacity 16, so this step leaves the starting capacity of the row
    // unchanged.
    array.appendDefault(c.startCount);
    array.resize(c.newCount);
    EXPECT_EQ(array.count(), c.newCount);
    EXPECT_EQ(array.capacity(), c.capacity);
    if (c.capacity == 0) {
      EXPECT_EQ(array.data(), nullptr);
    }
  }
}

TEST(DynArray, NewElementsAreValueInitialised) {
  DynArray<int> numbers;
  numbers.append(7);
  // Going from 1 to 5 elements passes the capacity of 4, so the 7 must survive a reallocation
  // while the four new ints become 0 instead of holding indeterminate values.
  numbers.resize(5);
  EXPECT_EQ(contents(numbers), (std::vector<int>{7, 0, 0, 0, 0}));

  DynArray<ByteString> strings;
  strings.appendDefault(2);
  ASSERT_EQ(strings.count(), 2);
  EXPECT_EQ(strings[1].count(), 0);
  // An empty ByteString has capacity 4, so this shows that its constructor ran for the new element
  // and that the memory was not just zeroed.
  EXPECT_EQ(strings[1].capacity(), 4);
}

TEST(DynArray, RemovingTheOnlyElement) {
  // Capacity 2: 0 < 2/2, so the storage is freed; the next append allocates one element.
  DynArray<int> two(2);
  two.append(5);
  two.removeAt(0);
  EXPECT_EQ(two.capacity(), 0);
  EXPECT_EQ(two.data(), nullptr);
  // Doubling a capacity of 0 would stay at 0, so growth from freed storage has to take the needed
  // count.
  two.append(6);
  EXPECT_EQ(two.capacity(), 1);
  EXPECT_EQ(contents(two), std::vector<int>{6});

  // Capacity 1: 0 is not below 1/2 (= 0), so the storage stays.
  DynArray<int> one;
  one.append(5);
  // The capacity is forced down from the default 4 while the element is in place, which leaves a
  // full array of one.
  one.setCapacity(1);
  one.removeAt(0);
  EXPECT_EQ(one.count(), 0);
  EXPECT_EQ(one.capacity(), 1);
  EXPECT_NE(one.data(), nullptr);
}

TEST(DynArray, RemoveAtShiftsAndIgnoresIndicesPastTheEnd) {
  DynArray<int> array;
  for (int i = 0; i < 6; ++i) array.append(i * 10);
  // Index 6 equals the count and is the first one out of range. Both calls must leave elements and
  // capacity alone.
  array.removeAt(6);
  array.removeAt(11);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(array.capacity(), 8);
  array.removeAt(1);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 20, 30, 40, 50}));
  array.removeAt(4);
  EXPECT_EQ(contents(array), (std::vector<int>{0, 20, 30, 40}));
  EXPECT_EQ(array.capacity(), 8);  // 4 is not below 8/2
  array.removeAt(0);
  EXPECT_EQ(contents(array), (std::vector<int>{20, 30, 40}));
  // Three elements are below 8/2 = 4, so the storage is cut to exactly 3.
  EXPECT_EQ(array.capacity(), 3);
}

TEST(DynArray, ResetLeavesCapacityOne) {
  // The counts cover an empty array, one element, the doubling to 8 and an exact allocation of
  // 100; the capacity after reset does not depend on them.
  for (int count : {0, 1, 4, 100}) {
    SCOPED_TRACE(testing::Message() << count << " elements");
    DynArray<int> array;
    array.appendDefault(count);
    array.reset();
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 1);
  }
}

TEST(DynArray, ClearKeepsStorage) {
  DynArray<int> array;
  array.appendDefault(9);  // beyond twice the capacity: exactly the count
  ASSERT_EQ(array.capacity(), 9);
  int* storage = array.data();
  array.clear();
  EXPECT_EQ(array.count(), 0);
  EXPECT_EQ(array.capacity(), 9);
  // The same pointer proves that the storage was kept and not freed and allocated again at the
  // same size.
  EXPECT_EQ(array.data(), storage);
}

TEST(DynArray, ElementsAreConstructedAndDestroyedOnce) {
  // The counter is static and shared by all instances, so the test starts it from a known value.
  Tracked::live = 0;
  {
    DynArray<Tracked> array;
    // Each temporary dies at the end of its statement, so only the 20 elements inside the array
    // remain counted.
    for (int i = 0; i < 20; ++i) array.append(Tracked(i));  // crosses several relocations
    EXPECT_EQ(Tracked::live, 20);
    array.removeAt(3);
    EXPECT_EQ(Tracked::live, 19);
    // Removing index 3 moves the element with value 4 into its place.
    EXPECT_EQ(array[3].value, 4);
    array.resize(5);
    EXPECT_EQ(Tracked::live, 5);
    array.appendDefault(2);
    EXPECT_EQ(Tracked::live, 7);
    EXPECT_EQ(array[6].value, -1);
    DynArray<Tracked> copy(array);
    EXPECT_EQ(Tracked::live, 14);
    // Seven elements replace seven, so the total stays at 14; a leaked or doubly destroyed element
    // would change it.
    copy = array;
    EXPECT_EQ(Tracked::live, 14);
    array.clear();
    // Clear destroys the elements although it keeps the storage, which leaves only the seven in
    // the copy.
    EXPECT_EQ(Tracked::live, 7);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(DynArray, AppendingOwnElementWhileFull) {
  DynArray<ByteString> strings(1);
  strings.setCapacity(0);
  strings.append(ByteString("first"));  // capacity 1, count 1: the next append must reallocate
  ASSERT_EQ(strings.capacity(), 1);
  // The argument lives in the storage that this append replaces, so its text must be taken before
  // the old block goes away.
  strings.append(strings[0]);
  ASSERT_EQ(strings.count(), 2);
  EXPECT_TRUE(strings[1].equals(ByteString("first")));
  EXPECT_NE(strings[0].data(), strings[1].data());
}

TEST(DynArray, CopyKeepsCapacityInSeparateStorage) {
  ByteString source;
  // Capacity 8 differs from the count of 3, so the test can tell a copied capacity from one fitted
  // to the contents.
  source.setCapacity(8);
  source.append('a');
  source.append('b');
  source.append('c');
  ByteString copy(source);
  EXPECT_EQ(copy.capacity(), 8);
  EXPECT_EQ(copy.count(), 3);
  EXPECT_NE(copy.data(), source.data());
  copy[0] = 'z';
  EXPECT_EQ(source[0], 'a');

  // The target first holds 11 characters, so a capacity of 8 afterwards must come from the source.
  ByteString assigned("longer text");
  assigned = source;
  EXPECT_EQ(assigned.capacity(), 8);
  EXPECT_TRUE(assigned.equals(source));
}

TEST(DynArray, CopyOfStringListIsDeep) {
  DynArray<ByteString> list;
  for (const char* text : {"one", "two", "three", "four", "five"}) list.append(ByteString(text));
  DynArray<ByteString> copy(list);
  ASSERT_EQ(copy.count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(copy[i].equals(list[i]));
    // Different pointers show that each string has its own bytes; comparing the text alone would
    // not reveal shared storage.
    EXPECT_NE(copy[i].data(), list[i].data());
  }
}

TEST(DynArray, ReleaseFreesAndMayRunTwice) {
  DynArray<int> array;
  array.appendDefault(3);
  array.release();
  EXPECT_EQ(array.data(), nullptr);
  EXPECT_EQ(array.count(), 0);
  EXPECT_EQ(array.capacity(), 0);
  // The first call left a null pointer and zero sizes, so the second has nothing to free, and the
  // array can still be appended to.
  array.release();
  array.append(1);
  EXPECT_EQ(array.capacity(), 1);
}

}  // namespace
