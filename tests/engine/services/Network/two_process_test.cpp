// Two separate programs meet over loopback.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Waits for a child, killing it if it runs past the time; its exit status, or -1.
int WaitChild(pid_t pid, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(TwoProcesses, PeersShakeHandsExchangeMessagesAndSurviveGarbage) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = NETPEER_PATH;
  char host[] = "host";
  char* hostArgs[] = {program, host, nullptr};
  pid_t hostPid = 0;
  ASSERT_EQ(posix_spawn(&hostPid, program, &actions, nullptr, hostArgs, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  // The host's first line names its port; the rest of its output is diagnostics.
  FILE* lines = fdopen(out[0], "r");
  ASSERT_NE(lines, nullptr);
  unsigned port = 0;
  char line[256];
  while (port == 0 && std::fgets(line, sizeof line, lines)) std::sscanf(line, "port %u", &port);
  ASSERT_NE(port, 0u);

  std::string portText = std::to_string(port);
  char join[] = "join";
  char* joinArgs[] = {program, join, portText.data(), nullptr};
  pid_t joinPid = 0;
  ASSERT_EQ(posix_spawn(&joinPid, program, nullptr, nullptr, joinArgs, environ), 0);
  EXPECT_EQ(WaitChild(joinPid, 20000), 0);
  EXPECT_EQ(WaitChild(hostPid, 20000), 0);
  std::fclose(lines);
}

}  // namespace
