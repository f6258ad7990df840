#pragma once
// Fixed pools and growable work arrays. Pools are sized once when the simulator is made; taking
// from an empty pool yields null and never allocates. A pool's slots are made as they are first
// taken (the free list ends in the slots never taken, in array order), so a large pool costs
// memory only for what it holds.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "physics/Allocator.h"

namespace Physics {

template <class T>
class Pool {
 public:
  struct Slot {
    T record;
    Slot* next = nullptr;
    Slot* prev = nullptr;
    uint8_t inUse = 0;
  };

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { Release(); }

  // Allocates the slots, all free. A failed allocation (or capacity 0) leaves an empty pool
  // whose every take fails.
  void Init(neAllocatorAbstract* allocator, int32_t capacity) {
    Release();
    allocator_ = allocator;
    if (capacity <= 0) return;
    // The allocator promises no more than the heap's alignment; records that ask for more
    // (bodies start cache lines) get a block with room to align the first slot.
    const size_t extra = alignof(Slot) > alignof(std::max_align_t) ? alignof(Slot) - 1 : 0;
    void* block = allocator->Alloc(sizeof(Slot) * size_t(capacity) + extra, 0);
    if (!block) return;
    block_ = block;
    slots_ = static_cast<Slot*>(block);
    if (extra) {
      const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + extra) & ~uintptr_t(alignof(Slot) - 1);
      slots_ = reinterpret_cast<Slot*>(at);
    }
    capacity_ = capacity;
    made_ = 0;
    freeCount_ = capacity;
  }

  void Release() {
    if (slots_) {
      for (int32_t i = 0; i < made_; ++i) slots_[i].~Slot();
      allocator_->Free(block_);
    }
    slots_ = nullptr;
    block_ = nullptr;
    freeHead_ = freeTail_ = usedHead_ = usedTail_ = nullptr;
    capacity_ = made_ = freeCount_ = usedCount_ = 0;
  }

  // Null when empty. With appendUsed clear the slot is marked in use but kept off the used
  // list (bodies live in the simulator's own lists instead).
  T* Take(bool appendUsed = true) {
    Slot* s = freeHead_;
    if (s) {
      freeHead_ = s->next;
      if (freeHead_) freeHead_->prev = nullptr;
      else freeTail_ = nullptr;
    } else if (made_ < capacity_) {
      s = new (&slots_[made_++]) Slot();
    } else {
      return nullptr;
    }
    s->next = s->prev = nullptr;
    s->inUse = 1;
    --freeCount_;
    ++usedCount_;
    if (appendUsed) {
      s->prev = usedTail_;
      if (usedTail_) usedTail_->next = s;
      else usedHead_ = s;
      usedTail_ = s;
    }
    return &s->record;
  }

  // Back to the head of the free list, from whatever list held it. Callers validate what they
  // give back at the public boundary: a record from elsewhere, or one given back twice, is a bug.
  void GiveBack(const void* anywhereInside) {
    const int32_t index = IndexOf(anywhereInside);
    assert(index >= 0 && index < made_ && "record from outside the pool");
    if (index < 0 || index >= made_) return;
    Slot* s = &slots_[index];
    assert(s->inUse && "record given back twice");
    if (!s->inUse) return;
    s->inUse = 0;
    if (s->prev) s->prev->next = s->next;
    else if (usedHead_ == s) usedHead_ = s->next;
    if (s->next) s->next->prev = s->prev;
    else if (usedTail_ == s) usedTail_ = s->prev;
    s->prev = nullptr;
    s->next = freeHead_;
    if (freeHead_) freeHead_->prev = s;
    else freeTail_ = s;
    freeHead_ = s;
    ++freeCount_;
    --usedCount_;
  }

  // The slot index of an address inside the array, or -1 when it lies outside.
  int32_t IndexOf(const void* p) const {
    if (!slots_) return -1;
    const uintptr_t base = reinterpret_cast<uintptr_t>(slots_);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    if (addr < base || addr >= base + sizeof(Slot) * size_t(capacity_)) return -1;
    return int32_t((addr - base) / sizeof(Slot));
  }
  // The record of a slot, by index (0 <= i < Capacity()).
  T* At(int32_t i) const { return &slots_[i].record; }
  // True only for the start of a record of a slot in use.
  bool IsLiveRecord(const void* p) const {
    const int32_t i = IndexOf(p);
    return i >= 0 && i < made_ && &slots_[i].record == p && slots_[i].inUse;
  }
  bool InUse(const T* record) const {
    const int32_t i = IndexOf(record);
    return i >= 0 && i < made_ && slots_[i].inUse;
  }

  // Walks the used list.
  T* First() const { return usedHead_ ? &usedHead_->record : nullptr; }
  T* Next(const T* record) const {
    const int32_t i = IndexOf(record);
    if (i < 0) return nullptr;
    Slot* n = slots_[i].next;
    return n ? &n->record : nullptr;
  }

  int32_t Capacity() const { return capacity_; }
  int32_t FreeCount() const { return freeCount_; }
  int32_t UsedCount() const { return usedCount_; }
  neAllocatorAbstract* Allocator() const { return allocator_; }

 private:
  Slot* slots_ = nullptr;
  void* block_ = nullptr;  // as the allocator gave it
  Slot* freeHead_ = nullptr;
  Slot* freeTail_ = nullptr;
  Slot* usedHead_ = nullptr;
  Slot* usedTail_ = nullptr;
  int32_t capacity_ = 0;
  int32_t made_ = 0;  // slots from here on were never taken (free, after the free list)
  int32_t freeCount_ = 0;
  int32_t usedCount_ = 0;
  neAllocatorAbstract* allocator_ = nullptr;
};

// A work array that grows through its allocator by a fixed step (doubling for step -1, never
// for step 0) and never shrinks. T must be trivially copyable.
template <class T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>, "work arrays move their items as raw memory");

 public:
  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  ~GrowArray() { Release(); }

  void Init(neAllocatorAbstract* allocator, int32_t capacity, int32_t step) {
    Release();
    allocator_ = allocator;
    step_ = step;
    if (capacity > 0) {
      items_ = static_cast<T*>(allocator->Alloc(sizeof(T) * size_t(capacity), 0));
      if (items_) capacity_ = capacity;
    }
  }

  void Release() {
    if (items_) allocator_->Free(items_);
    items_ = nullptr;
    capacity_ = count_ = 0;
  }

  // Null when the array is full and may not (or cannot) grow.
  T* Push(const T& value) {
    if (count_ == capacity_ && !Grow()) return nullptr;
    T* slot = new (&items_[count_++]) T(value);
    return slot;
  }

  // A default item at the end, to be filled in place; null as for Push.
  T* PushDefault() {
    if (count_ == capacity_ && !Grow()) return nullptr;
    return new (&items_[count_++]) T();
  }

  void Clear() { count_ = 0; }
  void Pop() {
    if (count_ > 0) --count_;
  }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  T& operator[](int32_t i) { return items_[i]; }
  const T& operator[](int32_t i) const { return items_[i]; }

 private:
  bool Grow() {
    if (!allocator_) return false;
    int32_t more = step_ == -1 ? (capacity_ > 0 ? capacity_ : 1) : step_;
    if (more <= 0) return false;
    const int32_t newCapacity = capacity_ + more;
    T* bigger = static_cast<T*>(allocator_->Alloc(sizeof(T) * size_t(newCapacity), 0));
    if (!bigger) return false;
    for (int32_t i = 0; i < count_; ++i) new (&bigger[i]) T(items_[i]);
    if (items_) allocator_->Free(items_);
    items_ = bigger;
    capacity_ = newCapacity;
    return true;
  }

  T* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t step_ = 0;
  neAllocatorAbstract* allocator_ = nullptr;
};

}  // namespace Physics
