#include "physics/Allocator.h"

#include <cstdlib>

void* neAllocatorDefault::Alloc(size_t size, int32_t /*flags*/) {
  allocated_ += uint32_t(size);
  return std::malloc(size);
}

void neAllocatorDefault::Free(void* pointer) { std::free(pointer); }
