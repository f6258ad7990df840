#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Runs a program in a directory with extra environment settings and returns its exit
// status (-1 when it did not exit normally). The program's output goes to outputFile.
inline int RunProgram(const std::string& program, const std::string& dir,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& outputFile, pid_t* started = nullptr) {
  const pid_t pid = fork();
  if (started != nullptr) *started = pid;
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : env) {
      if (value.empty() && name.front() == '-') {
        unsetenv(name.c_str() + 1);
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!outputFile.empty() && freopen(outputFile.c_str(), "w", stdout) != nullptr) dup2(fileno(stdout), 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
