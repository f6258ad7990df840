#include "engine/core/Mutex.h"

namespace Kernel {

Mutex::Mutex(const char* /*label*/) {}

Mutex::~Mutex() = default;

void Mutex::Lock() {
  handle_.lock();
  count_.fetch_add(1, std::memory_order_relaxed);
}

void Mutex::Unlock() {
  count_.fetch_sub(1, std::memory_order_relaxed);
  handle_.unlock();
}

}  // namespace Kernel
