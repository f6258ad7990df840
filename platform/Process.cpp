#include "platform/Process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace Platform {

std::string Environment(const char* name) {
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
  return posix_spawn(&pid, hostPath.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

void ReplaceProcess(const std::string& program, char* const argv[]) { ::execv(program.c_str(), argv); }

bool CopyFileMode(const std::string& fromHostPath, const std::string& toHostPath) {
  struct stat st;
  if (stat(fromHostPath.c_str(), &st) != 0) return false;
  return chmod(toHostPath.c_str(), st.st_mode & 07777) == 0;
}

}  // namespace Platform
