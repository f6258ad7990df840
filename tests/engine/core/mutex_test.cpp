#include "engine/core/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Mutex, RelockOnOwningThreadCountsUpAndDown) {
  Kernel::Mutex m("KERNEL_LOCKER");
  m.Lock();
  EXPECT_EQ(m.Count(), 1);
  m.Lock();
  EXPECT_EQ(m.Count(), 2);
  m.Unlock();
  EXPECT_EQ(m.Count(), 1);
  m.Unlock();
  EXPECT_EQ(m.Count(), 0);
}

TEST(Mutex, SameLabelGivesIndependentLocks) {
  Kernel::Mutex a("GamePhase");
  Kernel::Mutex b("GamePhase");
  a.Lock();
  bool took_b = false;
  std::thread other([&] {
    b.Lock();
    took_b = true;
    b.Unlock();
  });
  other.join();
  EXPECT_TRUE(took_b);
  a.Unlock();
}

TEST(Mutex, ExcludesOtherThreads) {
  Kernel::Mutex m("PlayerData");
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      Kernel::MutexLock hold(m);
      ++counter;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(counter, 20000);
}
