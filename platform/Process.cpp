/*
 * Thin wrappers over the POSIX calls for starting, replacing and examining processes and for
 * setting file modes. Argument lists are passed as pointers into the caller's strings, ended by a
 * null. Failures come back as false, or as a plain return from ReplaceProcess.
 */
#include "platform/Process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace Platform {

std::string Environment(const char* name) {
  // A null name and an unset variable both give an empty string, the same as a variable set to
  // nothing.
  const char* v = name != nullptr ? std::getenv(name) : nullptr;
  return v != nullptr ? std::string(v) : std::string();
}

int32_t ProcessId() { return int32_t(getpid()); }

bool StartProgramDetached(const std::string& hostPath, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns an error number rather than -1, so 0 is the success test. The child gets
  // this process's environment.
  return posix_spawn(&pid, hostPath.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

void ReplaceProcess(const std::string& program, char* const argv[]) { ::execv(program.c_str(), argv); }

bool CopyFileMode(const std::string& fromHostPath, const std::string& toHostPath) {
  struct stat st;
  if (stat(fromHostPath.c_str(), &st) != 0) return false;
  // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
  // also carries.
  return chmod(toHostPath.c_str(), st.st_mode & 07777) == 0;
}

bool ProcessRunning(std::int64_t id) {
  if (id <= 0 || id > 0x7FFFFFFF) return false;
  const pid_t pid = static_cast<pid_t>(id);
  // Signal 0 delivers nothing and just tests for the process. EPERM means that it exists but may
  // not be signalled by this user.
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  // An ended child that its parent has not waited for still answers the signal test.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* file = std::fopen(path, "r");
  if (!file) return true;
  char text[512];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  // The state follows the command name, which is in parentheses and may hold anything.
  const char* close = std::strrchr(text, ')');
  // Searching from the end copes with a name that contains a parenthesis: "42 (a) b) S 1" yields
  // 'S'. Text of another shape leaves the signal test's answer standing.
  if (!close || close[1] != ' ') return true;
  const char state = close[2];
  return state != 'Z' && state != 'X';
}

void ReplaceProcess(const std::string& program, const std::vector<std::string>& arguments, bool searchPath) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A successful exec discards stdio buffers, so pending output is written out first.
  std::fflush(nullptr);
  if (searchPath) {
    execvp(program.c_str(), argv.data());
  } else {
    execv(program.c_str(), argv.data());
  }
}

bool MakeExecutable(const std::string& hostPath) {
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) return false;
  return chmod(hostPath.c_str(), info.st_mode | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

}  // namespace Platform
