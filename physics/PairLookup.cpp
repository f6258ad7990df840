#include "physics/PairLookup.h"

namespace Physics {

namespace {

// Small enough that an empty world costs little; it doubles from here.
constexpr int kFirstBits = 10;

}  // namespace

void PairLookup::Init(neAllocatorAbstract* allocator) {
  Release();
  allocator_ = allocator;
}

void PairLookup::Release() {
  if (entries_ && allocator_) allocator_->Free(entries_);
  entries_ = nullptr;
  mask_ = 0;
  shift_ = 64;
  count_ = 0;
}

// Twice the entries, every pair placed again; kept at most half full so that a search meets an
// empty entry after a step or two.
bool PairLookup::Grow() {
  if (!allocator_) return false;
  const int bits = entries_ ? 64 - shift_ + 1 : kFirstBits;
  if (bits > 31) return false;
  const uint32_t size = uint32_t(1) << bits;
  Entry* bigger = static_cast<Entry*>(allocator_->Alloc(sizeof(Entry) * size, 0));
  if (!bigger) return false;
  for (uint32_t i = 0; i < size; ++i) bigger[i] = Entry{0, -1, 0};
  Entry* old = entries_;
  const uint32_t oldSize = entries_ ? mask_ + 1 : 0;
  entries_ = bigger;
  mask_ = size - 1;
  shift_ = 64 - bits;
  for (uint32_t i = 0; i < oldSize; ++i) {
    if (old[i].value < 0) continue;
    uint32_t at = Home(old[i].key);
    while (entries_[at].value >= 0) at = (at + 1) & mask_;
    entries_[at] = old[i];
  }
  if (old) allocator_->Free(old);
  return true;
}

bool PairLookup::Insert(uint32_t p, uint32_t q, int32_t value) {
  if ((!entries_ || uint32_t(count_ + 1) > (mask_ + 1) / 2) && !Grow()) return false;
  const uint64_t key = Key(p, q);
  uint32_t at = Home(key);
  while (entries_[at].value >= 0) at = (at + 1) & mask_;
  entries_[at] = Entry{key, value, 0};
  ++count_;
  return true;
}

// The entries after the erased one that would not be found past the gap move back into it.
void PairLookup::Erase(uint32_t p, uint32_t q) {
  if (!entries_) return;
  const uint64_t key = Key(p, q);
  uint32_t gap = Home(key);
  for (;; gap = (gap + 1) & mask_) {
    if (entries_[gap].value < 0) return;
    if (entries_[gap].key == key) break;
  }
  for (uint32_t at = (gap + 1) & mask_; entries_[at].value >= 0; at = (at + 1) & mask_) {
    // It stays where it is while its home lies after the gap, up to where it sits.
    const uint32_t home = Home(entries_[at].key);
    if (((at - home) & mask_) < ((at - gap) & mask_)) continue;
    entries_[gap] = entries_[at];
    gap = at;
  }
  entries_[gap].value = -1;
  --count_;
}

}  // namespace Physics
