// HashTable: a map from ByteString keys to values, with a bucket count fixed at
// construction and separate chaining in DynArray buckets. No rehashing, no removal.
#pragma once

#include <cassert>
#include <cstdint>

#include "byte_string.h"

template <typename V>
class HashTable {
 public:
  struct Entry {
    ByteString key;
    V value;
  };
  using Bucket = DynArray<Entry>;

  // A position: (bucket, entry within the bucket). Past the end is
  // (bucket count, 0). Two iterators are equal when both indices are.
  class Iterator {
   public:
    Iterator(HashTable* table, int32_t bucket, int32_t entry) : table(table), bucket(bucket), entry(entry) {}

    bool operator==(const Iterator& other) const { return bucket == other.bucket && entry == other.entry; }
    Entry& operator*() const { return table->buckets[bucket][entry]; }
    Entry* operator->() const { return &table->buckets[bucket][entry]; }

    Iterator& operator++() {
      ++entry;
      settle();
      return *this;
    }

    // Moves past exhausted buckets, so the iterator names a live entry or is end.
    void settle() {
      while (bucket < table->buckets.count() && entry >= table->buckets[bucket].count()) {
        entry = 0;
        ++bucket;
      }
    }

    HashTable* table;
    int32_t bucket;
    int32_t entry;
  };

  // bucketCount empty buckets, each with storage for 4 entries.
  explicit HashTable(int32_t bucketCount) {
    assert(bucketCount > 0);
    buckets.resize(bucketCount);
  }

  // The value stored for key; a missing key is first inserted with value V() (0).
  V& operator[](const ByteString& key) {
    Bucket& bucket = buckets[bucketOf(key)];
    for (Entry& entry : bucket)
      if (entry.key.equals(key)) return entry.value;
    return bucket.append(Entry{key, V()})->value;
  }

  Iterator find(const ByteString& key) {
    int32_t index = bucketOf(key);
    Bucket& bucket = buckets[index];
    for (int32_t i = 0; i < bucket.count(); ++i) {
      if (bucket[i].key.equals(key)) {
        Iterator found(this, index, i);
        found.settle();
        return found;
      }
    }
    return end();
  }

  bool contains(const ByteString& key) { return !(find(key) == end()); }

  Iterator begin() {
    Iterator first(this, 0, 0);
    first.settle();
    return first;
  }
  Iterator end() { return Iterator(this, buckets.count(), 0); }

  // hash modulo the bucket count. The remainder is taken unsigned: for the
  // non-negative hashes of 7-bit keys that is the signed remainder, and a
  // negative hash (a key with bytes 0x80..0xFF) still lands inside the range.
  int32_t bucketOf(const ByteString& key) const {
    return static_cast<int32_t>(static_cast<uint32_t>(key.hash()) % static_cast<uint32_t>(buckets.count()));
  }

  int32_t bucketCount() const { return buckets.count(); }
  const Bucket& bucketAt(int32_t index) const { return buckets[index]; }

 private:
  DynArray<Bucket> buckets;
};
