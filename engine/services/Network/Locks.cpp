#include "engine/services/Network/Locks.h"

namespace Network {

// Built on first use, so no static initialiser finds them unconstructed, and never destroyed:
// a service thread may still be running while the process exits.
Kernel::Mutex& OuterLock() {
  static Kernel::Mutex* lock = new Kernel::Mutex("SECURE_NETWORK_LOCK2", Kernel::LockRank::kNetworkOuter);
  return *lock;
}

Kernel::Mutex& InnerLock() {
  static Kernel::Mutex* lock = new Kernel::Mutex("SECURE_NETWORK_LOCK", Kernel::LockRank::kNetworkInner);
  return *lock;
}

}  // namespace Network
