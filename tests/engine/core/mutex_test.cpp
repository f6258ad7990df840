#include "engine/core/Mutex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Kernel::LockRank;

TEST(Mutex, RelockOnOwningThreadCountsUpAndDown) {
  Kernel::Mutex m("KERNEL_LOCKER", LockRank::kKernel);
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
  Kernel::Mutex a("GamePhase", LockRank::kGamePhase);
  Kernel::Mutex b("GamePhase", LockRank::kGamePhase);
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
  Kernel::Mutex m("PlayerData", LockRank::kPlayers);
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

// Locks taken in the order, and one taken again out of it while held, are fine in every build.
TEST(LockOrder, InOrderAndReentryPass) {
  Kernel::Mutex phase("GamePhase", LockRank::kGamePhase);
  Kernel::Mutex objects("Obj_Action", LockRank::kObjects);
  Kernel::Mutex players("PlayerData", LockRank::kPlayers);
  Kernel::MutexLock a(phase);
  Kernel::MutexLock b(objects);
  Kernel::MutexLock c(players);
  Kernel::MutexLock again(phase);
  EXPECT_TRUE(Kernel::HoldsFrom(LockRank::kPlayers));
  EXPECT_FALSE(Kernel::HoldsFrom(LockRank::kReplay));
}

// The checked builds stop at the first lock taken against the order, naming both.
TEST(LockOrderDeathTest, ABreachStopsTheProgramNamingBothLocks) {
  if (!Kernel::kChecksLockOrder) GTEST_SKIP() << "this build does not check the lock order";
  struct Case {
    LockRank first, second;
    const char* message;
  };
  const Case cases[] = {
      {LockRank::kPlayers, LockRank::kGamePhase, "\"B\" taken while \"A\" is held"},
      {LockRank::kGamePhase, LockRank::kGamePhase, "\"B\" taken while \"A\" is held"},
      {LockRank::kNetworkInner, LockRank::kGamePhase, "\"B\" taken while \"A\" is held"},
  };
  for (const Case& c : cases) {
    auto breach = [&c] {
      Kernel::Mutex a("A", c.first), b("B", c.second);
      a.Lock();
      b.Lock();
    };
    EXPECT_DEATH(breach(), c.message);
  }
}

// Work that must wait for a release runs when the thread lets go of the last lock from the
// rank on, in the order it was asked for, and at once when nothing of that rank is held.
TEST(LockOrder, WaitingWorkRunsAfterTheLastLockFromItsRank) {
  std::vector<std::string> done;
  struct Note {
    std::vector<std::string>* done;
    const char* text;
    static void Run(void* self) {
      auto* n = static_cast<Note*>(self);
      n->done->push_back(n->text);
    }
  };
  Note now{&done, "now"}, later{&done, "later"}, second{&done, "second"}, outer{&done, "outer"};
  Kernel::Mutex updates("ThisisToProtectUPDATES", LockRank::kUpdates);
  Kernel::Mutex phase("GamePhase", LockRank::kGamePhase);
  Kernel::Mutex players("PlayerData", LockRank::kPlayers);
  {
    Kernel::MutexLock u(updates);
    // Nothing from the session on is held: at once.
    Kernel::WhenReleased(LockRank::kMatchSession, &Note::Run, &now);
    EXPECT_EQ(done, std::vector<std::string>{"now"});
    {
      Kernel::MutexLock a(phase);
      Kernel::WhenReleased(LockRank::kMatchSession, &Note::Run, &later);
      Kernel::WhenReleased(LockRank::kMatchSession, &Note::Run, &later);  // asked twice, runs once
      {
        Kernel::MutexLock b(players);
        Kernel::MutexLock again(phase);
        Kernel::WhenReleased(LockRank::kMatchSession, &Note::Run, &second);
        Kernel::WhenReleased(LockRank::kUpdates, &Note::Run, &outer);
      }
      EXPECT_EQ(done.size(), 1u);
    }
    EXPECT_EQ(done, (std::vector<std::string>{"now", "later", "second"}));
  }
  EXPECT_EQ(done, (std::vector<std::string>{"now", "later", "second", "outer"}));
}
