/*
 * These tests check a hash table whose number of buckets is given at construction. A key goes to
 * the bucket given by its hash modulo that number, and keys that share a bucket are told apart by
 * their content. Subscripting inserts a missing key with value 0, while find returns end. An
 * iterator is a bucket index plus an entry index, and iteration walks the entries bucket by
 * bucket.
 */
#include "foundation/hash_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(HashTable, ConstructionMakesEmptyBucketsOfCapacityFour) {
  HashTable<int32_t> table(7919);
  ASSERT_EQ(table.bucketCount(), 7919);
  for (int32_t b : {0, 2712, 7918}) {
    EXPECT_EQ(table.bucketAt(b).count(), 0);
    EXPECT_EQ(table.bucketAt(b).capacity(), 4);
  }
  EXPECT_TRUE(table.begin() == table.end());
}

TEST(HashTable, BucketIsHashModuloBucketCount) {
  struct Case {
    ByteString key;
    int32_t bucket;
  };
  const Case cases[] = {{"Effect", 2712}, {"abc", 297}, {"", 0}};
  HashTable<int32_t> table(7919);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key.begin(), c.key.end()));
    EXPECT_EQ(table.bucketOf(c.key), c.bucket);
    table[c.key] = 1;
    // The three keys fall into different buckets, so each of these buckets holds one entry.
    EXPECT_EQ(table.bucketAt(c.bucket).count(), 1);
  }
}

TEST(HashTable, NegativeHashLandsInsideTheBucketRange) {
  HashTable<int32_t> table(7919);
  ByteString key("\xff\xfe\xfd");
  // The test only means something for a negative hash. In C++ the remainder of a negative number
  // is negative or zero, so a plain modulo could give an index below 0.
  ASSERT_LT(key.hash(), 0);
  int32_t bucket = table.bucketOf(key);
  EXPECT_GE(bucket, 0);
  EXPECT_LT(bucket, 7919);
  table[key] = 3;
  EXPECT_TRUE(table.contains(key));
  EXPECT_EQ(table[key], 3);
}

TEST(HashTable, SubscriptInsertsMissingKeyOnce) {
  HashTable<int32_t> table(7919);
  ByteString effect("Effect");
  EXPECT_FALSE(table.contains(effect));
  EXPECT_EQ(table[effect], 0);
  EXPECT_TRUE(table.contains(effect));
  EXPECT_FALSE(table.find(effect) == table.end());
  // The key is matched by content and not by address, so this overwrites the value and adds no
  // second entry.
  table[ByteString("Effect")] = 5;  // a separately built equal key
  EXPECT_EQ(table[effect], 5);
  EXPECT_EQ(table.bucketAt(2712).count(), 1);
  HashTable<int32_t>::Iterator found = table.find(effect);
  EXPECT_EQ(found.bucket, 2712);
  EXPECT_EQ(found.entry, 0);
  EXPECT_TRUE(found->key.equals(effect));
  EXPECT_EQ(found->value, 5);
}

TEST(HashTable, FindOfMissingKeyIsEnd) {
  HashTable<int32_t> table(7919);
  table[ByteString("Effect")] = 0;
  HashTable<int32_t>::Iterator missing = table.find(ByteString("Effects"));
  EXPECT_TRUE(missing == table.end());
  // The end position is the bucket count itself with entry 0, one past the last bucket, 7918.
  EXPECT_EQ(missing.bucket, 7919);
  EXPECT_EQ(missing.entry, 0);
}

TEST(HashTable, CollidingKeysAreChainedAndIteratedOnce) {
  // Three buckets force collisions; iteration visits every entry exactly once.
  HashTable<int32_t> table(3);
  // Ten keys in three buckets put at least four into one of them.
  const char* keys[] = {"Effect", "Layout", "a", "b", "c", "d", "abc", "abcd", "Text", "Color"};
  int32_t value = 1;
  for (const char* key : keys) table[ByteString(key)] = value++;
  std::set<std::string> seen;
  int32_t sum = 0;
  for (HashTable<int32_t>::Iterator it = table.begin(); !(it == table.end()); ++it) {
    seen.insert(std::string(it->key.begin(), it->key.end()));
    sum += it->value;
  }
  EXPECT_EQ(seen.size(), 10u);
  // The values 1 to 10 add up to 55. The set would hide an entry visited twice, but the sum would
  // not.
  EXPECT_EQ(sum, 55);
  value = 1;
  // A key lost in its chain would be inserted again with 0 and fail the comparison.
  for (const char* key : keys) EXPECT_EQ(table[ByteString(key)], value++) << key;
}

}  // namespace
