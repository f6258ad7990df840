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
};

// The general heap, counting the bytes handed out (never decreased by Free).
class neAllocatorDefault : public neAllocatorAbstract {
 public:
  void* Alloc(size_t size, int32_t flags) override;
  void Free(void* pointer) override;

  uint32_t BytesAllocated() const { return allocated_; }

 private:
  uint32_t allocated_ = 0;
};
