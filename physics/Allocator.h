#pragma once
#include <cstddef>
#include <cstdint>

// Every byte the physics library holds comes through one of these, so a client can
// account for or place the simulator's memory.
class neAllocatorAbstract {
 public:
  virtual ~neAllocatorAbstract() = default;
  // Null when the memory is not there. The library always passes flags 0.
  virtual void* Alloc(size_t size, int32_t flags) = 0;
  virtual void Free(void* pointer) = 0;
  // Said by a simulator after its first step: what it was built with is in place, and the
  // memory may now go where the steady steps read it best. Nothing by default.
  virtual void Populated() {}
};

// The general heap, counting the bytes handed out (never decreased by Free). Blocks of a
// megabyte and more get their own mapping, moved to large pages once populated.
class neAllocatorDefault : public neAllocatorAbstract {
 public:
  neAllocatorDefault() = default;
  neAllocatorDefault(const neAllocatorDefault&) = delete;
  neAllocatorDefault& operator=(const neAllocatorDefault&) = delete;

  void* Alloc(size_t size, int32_t flags) override;
  void Free(void* pointer) override;
  // Every large block handed out since the last call goes to large pages, in the background.
  void Populated() override;

  uint32_t BytesAllocated() const { return allocated_; }

 private:
  uint32_t allocated_ = 0;
  // The large blocks not yet moved, linked through their headers.
  void* waitingHead_ = nullptr;
};
