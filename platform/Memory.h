#pragma once
// Large blocks of memory on 2 MB pages, for work arrays that a hot loop walks or reads at random
// (the physics pools): a tenth of a gigabyte on 4 KB pages is more entries than the address
// cache holds, on 2 MB pages a few dozen.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Platform {

// Blocks of this size and more are worth their own large pages.
constexpr size_t kLargeBlock = size_t(1) << 20;

// Zero-filled memory of at least `size` bytes, starting a 2 MB page; null when the system has
// none. The pages come from the reserved pool where there is one, else the block is a mapping
// aligned to 2 MB that asks for large pages while the system has them free (ordinary pages
// otherwise, or where the system gives none).
void* AllocateLarge(size_t size);

// The bytes free in whole 2 MB pages, from the text of /proc/buddyinfo (the free blocks of
// each order, order n being 2^n pages of 4 KB); -1 when the text says nothing of them.
int64_t FreeLargePageBytes(std::string_view buddyinfo);
// Gives back a block of AllocateLarge with the size it was asked for. Null is ignored.
void FreeLarge(void* block, size_t size);

}  // namespace Platform
