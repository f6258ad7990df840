#pragma once
// Large blocks of memory on 2 MB pages, for work arrays that a hot loop walks or reads at random
// (the physics pools): a tenth of a gigabyte on 4 KB pages is more entries than the address
// cache holds, on 2 MB pages a few dozen.
//
// A block is built on ordinary pages and moved to large pages once it holds its data: a large
// page taken at the first touch is zeroed whole (in a virtual machine the host may have to back
// all of it first), so a world built on them took a time that depended on the state of the
// machine's memory, several times longer in some runs than in others.
#include <cstddef>

namespace Platform {

// Blocks of this size and more are worth their own large pages.
constexpr size_t kLargeBlock = size_t(1) << 20;

// Zero-filled memory of at least `size` bytes, starting a 2 MB page; null when the system has
// none. The pages come from the reserved pool where there is one, else the block is a mapping
// aligned to 2 MB on ordinary pages (see UseLargePages).
void* AllocateLarge(size_t size);
// Moves the block to large pages, in the background: each 2 MB of it that is mostly touched
// becomes one large page, collapsed by a worker thread (by the kernel's own, at its pace, where
// the system collapses nothing on request, and for the 2 MB barely touched); a 2 MB first
// touched from now on takes a large page. Returns at once; the block's contents never change.
// For blocks of AllocateLarge, with the size they were asked for.
void UseLargePages(void* block, size_t size);
// Gives back a block of AllocateLarge with the size it was asked for, once the worker has left
// it. Null is ignored.
void FreeLarge(void* block, size_t size);

}  // namespace Platform
