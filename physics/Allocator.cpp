#include "physics/Allocator.h"

#include <cstdlib>

#include "platform/Memory.h"

namespace {

// Every block handed out has these 16 bytes just before it: its size and where it came from.
struct BlockHeader {
  uint64_t size;
  uint64_t large;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps the heap's 16-byte alignment");

// A large block starts a cache line past its 2 MB page, the header in the line before it.
constexpr size_t kLargeOffset = 64;

}  // namespace

// Pools and tables of a megabyte or more go on 2 MB pages: the broad phase's pair table and the
// body pools of a few thousand bodies are read at random every step, and on 4 KB pages nearly
// every such read also misses the address cache.
void* neAllocatorDefault::Alloc(size_t size, int32_t /*flags*/) {
  allocated_ += uint32_t(size);
  if (size >= Platform::kLargeBlock && size <= SIZE_MAX - kLargeOffset) {
    if (void* block = Platform::AllocateLarge(size + kLargeOffset)) {
      char* p = static_cast<char*>(block) + kLargeOffset;
      *reinterpret_cast<BlockHeader*>(p - sizeof(BlockHeader)) = BlockHeader{uint64_t(size), 1};
      return p;
    }
  }
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  void* block = std::malloc(size + sizeof(BlockHeader));
  if (!block) return nullptr;
  *static_cast<BlockHeader*>(block) = BlockHeader{uint64_t(size), 0};
  return static_cast<char*>(block) + sizeof(BlockHeader);
}

void neAllocatorDefault::Free(void* pointer) {
  if (!pointer) return;
  char* p = static_cast<char*>(pointer);
  const BlockHeader header = *reinterpret_cast<const BlockHeader*>(p - sizeof(BlockHeader));
  if (header.large) Platform::FreeLarge(p - kLargeOffset, size_t(header.size) + kLargeOffset);
  else std::free(p - sizeof(BlockHeader));
}
