#include "engine/services/Network/Locks.h"

namespace Network {

// Built on first use, so no static initialiser finds them unconstructed, and never destroyed:
// a service thread may still be running while the process exits.
Kernel::Mutex& OuterLock() {
  static Kernel::Mutex* lock = new Kernel::Mutex("SECURE_NETWORK_LOCK2");
  return *lock;
}

Kernel::Mutex& InnerLock() {
  static Kernel::Mutex* lock = new Kernel::Mutex("SECURE_NETWORK_LOCK");
  return *lock;
}

}  // namespace Network
