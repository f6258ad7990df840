#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/WaitUntil.h"

// Starts a program in a directory with extra environment settings (a name written "-NAME"
// with an empty value removes NAME), its arguments, and its output going to outputFile (the
// test's own output when empty). Returns its process id, -1 on failure.
inline pid_t StartProgram(const std::string& program, const std::string& dir,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& outputFile, const std::vector<std::string>& args = {}) {
  // What the test wrote so far goes out before the program's output, not after it.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(127);
  // The signals that end a program as they are at a shell's prompt, whatever the test was run
  // under (a background job ignores the interrupt, nohup the hang-up): the tests that stop a
  // program with one would otherwise wait for ever.
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) std::signal(s, SIG_DFL);
  for (const auto& [name, value] : env) {
    if (value.empty() && name.front() == '-') {
      unsetenv(name.c_str() + 1);
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  if (!outputFile.empty() && freopen(outputFile.c_str(), "w", stdout) != nullptr) dup2(fileno(stdout), 2);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// A signal to one started program, never to a pid not yet known or already reaped: kill() of
// -1 reaches every process this user may signal, and of 0 the test's own process group.
inline bool SignalProgram(pid_t pid, int signal) { return pid > 0 && kill(pid, signal) == 0; }

// Whether the program handles the signal itself by now (Linux's /proc/PID/status): a test that
// asks a program to end waits for that, as a signal that came before its handler would end it
// by the default action.
inline bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  return false;
}

// The program's exit status; -1 when it did not exit normally (a signal, a crash).
inline int WaitProgram(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Waits at most `seconds` for the program to end: its exit status; -1 when it did not exit
// normally or was still running then (it is killed, so no test leaves a hung program behind).
// The limit only ends a wait that failed.
inline int WaitProgramFor(pid_t pid, double seconds) {
  if (pid < 0) return -1;
  int status = 0;
  pid_t ended = 0;
  if (!WaitUntil(seconds, [&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; })) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunProgram(const std::string& program, const std::string& dir,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& outputFile, pid_t* started = nullptr) {
  const pid_t pid = StartProgram(program, dir, env, outputFile);
  if (started != nullptr) *started = pid;
  return WaitProgram(pid);
}

// Runs a shell command and returns what it wrote to standard output; its exit status, or -1
// when it did not exit normally, in *status.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  *status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}
