#pragma once
// Two game machines of a test, each in a process of its own: each starts from a fresh
// process, as a player's game does, and none inherits the display connection of a game run
// before it in the test process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs `machine(true)` (the host) and `machine(false)` (the client) in two child processes
// and expects both to succeed.
inline void RunMachinePair(const std::function<bool(bool host)>& machine) {
  pid_t pids[2] = {-1, -1};
  for (int host = 0; host < 2; ++host) {
    pids[host] = fork();
    ASSERT_GE(pids[host], 0);
    if (pids[host] == 0) _exit(machine(host == 1) ? 0 : 1);
  }
  for (int host = 0; host < 2; ++host) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[host], &status, 0), pids[host]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the " << (host == 1 ? "host" : "client") << "'s checks failed (its output above)";
  }
}
