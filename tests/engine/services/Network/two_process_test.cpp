// Two separate programs meet over loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <spawn.h>
#include <string>
#include <unistd.h>

#include "support/RunProgram.h"

// Runs one program twice, first as host with its stdout on a pipe, then as join with the port read
// from that pipe, and expects 0 from the wait on each.
extern char** environ;

namespace {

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
  // The parent's copy of the write end has to go: while it is open, a host that dies before naming
  // its port never brings end of file, and the fgets loop below hangs.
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
  EXPECT_EQ(WaitProgramFor(joinPid, 20), 0);
  EXPECT_EQ(WaitProgramFor(hostPid, 20), 0);
  // Closed only after the wait for the host, whose later writes to stdout would otherwise raise
  // SIGPIPE.
  std::fclose(lines);
}

}  // namespace
