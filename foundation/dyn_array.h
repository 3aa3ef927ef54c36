// DynArray: the system's growable array on the C heap.
//
// Storage comes from malloc/realloc, so elements move byte-for-byte when the
// array grows, shrinks or closes a gap: element types must be trivially
// relocatable (numbers, pointers, vertices, ByteString, hash buckets are).
//
// Growth: once count reaches capacity, the capacity doubles (or becomes the
// count if that is larger). Shrinking: once count drops below capacity / 2, the
// storage is cut to exactly count elements. Element access is unchecked.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "heap.h"

template <typename T>
class DynArray {
 public:
  // Empty, with storage for 4 elements.
  DynArray() : DynArray(4) {}

  // Empty, with storage for exactly initialCapacity elements (none for 0).
  explicit DynArray(int32_t initialCapacity) { reallocate(initialCapacity); }

  // The copy has the source's capacity (not its count) and copies of its elements.
  DynArray(const DynArray& other) {
    reallocate(other.capacity_);
    copyElementsFrom(other);
  }

  // Drops this array's elements, takes the source's capacity and copies its elements.
  DynArray& operator=(const DynArray& other) {
    if (this == &other) return *this;
    destroyRange(0, count_);
    count_ = 0;
    reallocate(other.capacity_);
    copyElementsFrom(other);
    return *this;
  }

  // Moves the storage; the source is left released (no storage, count 0, capacity 0).
  DynArray(DynArray&& other) noexcept : data_(other.data_), count_(other.count_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
  }

  DynArray& operator=(DynArray&& other) noexcept {
    if (this == &other) return *this;
    release();
    data_ = other.data_;
    count_ = other.count_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
    return *this;
  }

  ~DynArray() { release(); }

  // Appends a copy of element and returns the new element. The element may live
  // in this array: with room left it is copied in place before any growth moves
  // the storage; without room it is copied out first.
  T* append(const T& element) {
    if (count_ < capacity_) {
      new (data_ + count_) T(element);
      ++count_;
      ensureCapacity();
      return data_ + count_ - 1;
    }
    T copy(element);
    ++count_;
    ensureCapacity();
    T* slot = data_ + count_ - 1;
    new (slot) T(static_cast<T&&>(copy));
    return slot;
  }

  // Appends k newly constructed elements (T(): zero for numbers).
  void appendDefault(int32_t k) {
    assert(k >= 0);
    int32_t first = count_;
    count_ = checkedSum(count_, k);
    ensureCapacity();
    constructRange(first, count_);
  }

  // Sets the count to n, constructing or destroying elements at the end.
  void resize(int32_t n) {
    assert(n >= 0);
    if (n > count_) {
      int32_t first = count_;
      count_ = n;
      ensureCapacity();
      constructRange(first, n);
    } else {
      destroyRange(n, count_);
      count_ = n;
      compact();
    }
  }

  // Removes the element at index and shifts the later ones down; an index at or
  // past the count changes nothing.
  void removeAt(int32_t index) {
    if (index < 0 || index >= count_) return;
    --count_;
    data_[index].~T();
    std::memmove(static_cast<void*>(data_ + index), static_cast<const void*>(data_ + index + 1),
                 sizeof(T) * static_cast<size_t>(count_ - index));
    compact();
  }

  // Destroys every element; storage and capacity stay.
  void clear() {
    destroyRange(0, count_);
    count_ = 0;
  }

  // Destroys every element and cuts the storage to one element.
  void reset() {
    clear();
    reallocate(1);
  }

  // Reallocates the storage to exactly n elements; the caller keeps count within n.
  void setCapacity(int32_t n) {
    assert(n >= count_);
    reallocate(n);
  }

  // Destroys every element and frees the storage; count and capacity become 0.
  void release() {
    if (data_) {
      destroyRange(0, count_);
      foundation::heapFree(data_);
    }
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

  T& operator[](int32_t index) { return data_[index]; }
  const T& operator[](int32_t index) const { return data_[index]; }

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }

 protected:
  // Copies n elements into this empty array, whose capacity must already hold
  // them, without applying the growth rule: for constructors that size their
  // storage exactly (a ByteString from text has count == capacity).
  void fillExactly(const T* items, int32_t n) {
    assert(count_ == 0 && n <= capacity_);
    for (int32_t i = 0; i < n; ++i) new (data_ + i) T(items[i]);
    count_ = n;
  }

  // Makes the first n elements of the raw storage live, after the caller has
  // written them in place (a converter filling the buffer); no growth rule.
  void adoptWritten(int32_t n) {
    static_assert(std::is_trivially_copyable_v<T>, "only for plain element types");
    assert(count_ == 0 && n <= capacity_);
    count_ = n;
  }

 private:
  // Run after count has been raised: grows once count reaches capacity.
  void ensureCapacity() {
    if (count_ < capacity_) return;
    int64_t doubled = int64_t(capacity_) * 2;
    int64_t wanted = doubled > count_ ? doubled : count_;
    if (wanted > INT32_MAX) wanted = count_ < INT32_MAX ? INT32_MAX : count_;
    reallocate(static_cast<int32_t>(wanted));
  }

  // Run after count has been lowered.
  void compact() {
    if (count_ < capacity_ / 2) reallocate(count_);
  }

  void reallocate(int32_t newCapacity) {
    assert(newCapacity >= 0);
    data_ = static_cast<T*>(foundation::heapResize(data_, sizeof(T) * static_cast<size_t>(newCapacity)));
    capacity_ = newCapacity;
  }

  void copyElementsFrom(const DynArray& other) {
    for (int32_t i = 0; i < other.count_; ++i) new (data_ + i) T(other.data_[i]);
    count_ = other.count_;
  }

  void constructRange(int32_t first, int32_t last) {
    for (int32_t i = first; i < last; ++i) new (data_ + i) T();
  }

  void destroyRange(int32_t first, int32_t last) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (int32_t i = first; i < last; ++i) data_[i].~T();
    }
  }

  static int32_t checkedSum(int32_t a, int32_t b) {
    int64_t sum = int64_t(a) + b;
    if (sum > INT32_MAX) foundation::heapSizeOverflow("DynArray count");
    return static_cast<int32_t>(sum);
  }

  T* data_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
