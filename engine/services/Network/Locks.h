#pragma once
#include "engine/core/Mutex.h"

namespace Network {

// The transport's two class-wide locks. The outer one is always taken first and released
// last; reading the peer's slot tables needs the inner one, changing them needs both.
Kernel::Mutex& OuterLock();  // "SECURE_NETWORK_LOCK2"
Kernel::Mutex& InnerLock();  // "SECURE_NETWORK_LOCK"

class VQ_SCOPED_CAPABILITY BothLocks {
 public:
  BothLocks() VQ_ACQUIRE(OuterLock(), InnerLock()) {
    OuterLock().Lock();
    InnerLock().Lock();
  }
  ~BothLocks() VQ_RELEASE() {
    InnerLock().Unlock();
    OuterLock().Unlock();
  }
  BothLocks(const BothLocks&) = delete;
  BothLocks& operator=(const BothLocks&) = delete;
};

}  // namespace Network
