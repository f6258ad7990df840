#pragma once
// The overlap pair of two body ids, found in constant time: an open-addressed table of the
// pairs that exist, so that its memory follows their number rather than the square of the
// bodies'. It grows (doubling) as pairs are added and never shrinks.
#include <cstdint>

#include "physics/Allocator.h"

namespace Physics {

class PairLookup {
 public:
  PairLookup() = default;
  PairLookup(const PairLookup&) = delete;
  PairLookup& operator=(const PairLookup&) = delete;
  ~PairLookup() { Release(); }

  void Init(neAllocatorAbstract* allocator);
  void Release();

  // The value stored for ids p and q (either order), or -1.
  int32_t Find(uint32_t p, uint32_t q) const {
    if (!entries_) return -1;
    const uint64_t key = Key(p, q);
    for (uint32_t at = Home(key);; at = (at + 1) & mask_) {
      const Entry& e = entries_[at];
      if (e.value < 0) return -1;
      if (e.key == key) return e.value;
    }
  }
  // Stores a value (0 or more) for two ids that have none; false when the table could not grow.
  bool Insert(uint32_t p, uint32_t q, int32_t value);
  void Erase(uint32_t p, uint32_t q);
  // Where the entry of two ids would be looked for first, to be fetched ahead.
  const void* Bucket(uint32_t p, uint32_t q) const { return entries_ ? &entries_[Home(Key(p, q))] : nullptr; }
  int32_t Count() const { return count_; }

 private:
  struct Entry {
    uint64_t key;
    int32_t value;  // -1: empty
    int32_t unused;
  };
  static uint64_t Key(uint32_t p, uint32_t q) { return p < q ? uint64_t(p) << 32 | q : uint64_t(q) << 32 | p; }
  uint32_t Home(uint64_t key) const { return uint32_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  bool Grow();

  Entry* entries_ = nullptr;
  uint32_t mask_ = 0;
  int shift_ = 64;
  int32_t count_ = 0;
  neAllocatorAbstract* allocator_ = nullptr;
};

}  // namespace Physics
