#pragma once
// Game machines of a test, each in a process of its own: each starts from a fresh process, as
// a player's game does, and none inherits the display connection of a game run before it in
// the test process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

// Runs `machine(0)` .. `machine(count - 1)` in child processes of their own, all at once, and
// expects each to succeed.
inline void RunMachines(int count, const std::function<bool(int machine)>& machine) {
  std::vector<pid_t> pids(size_t(count), -1);
  for (int i = 0; i < count; ++i) {
    pids[size_t(i)] = fork();
    ASSERT_GE(pids[size_t(i)], 0);
    if (pids[size_t(i)] == 0) _exit(machine(i) ? 0 : 1);
  }
  for (int i = 0; i < count; ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[size_t(i)], &status, 0), pids[size_t(i)]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "machine " << i << "'s checks failed (its output above)";
  }
}

// Runs `machine(true)` (the host) and `machine(false)` (the client) in two child processes
// and expects both to succeed.
inline void RunMachinePair(const std::function<bool(bool host)>& machine) {
  RunMachines(2, [&machine](int i) { return machine(i == 1); });
}
