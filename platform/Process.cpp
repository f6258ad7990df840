#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool ProcessRunning(std::int64_t id)
{
    if (id <= 0 || id > 0x7FFFFFFF) return false;
    const pid_t pid = static_cast<pid_t>(id);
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
    if (!close || close[1] != ' ') return true;
    const char state = close[2];
    return state != 'Z' && state != 'X';
}

void ReplaceProcess(const std::string& program, const std::vector<std::string>& arguments, bool searchPath)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    if (searchPath) {
        execvp(program.c_str(), argv.data());
    } else {
        execv(program.c_str(), argv.data());
    }
}

bool MakeExecutable(const std::string& hostPath)
{
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return false;
    return chmod(hostPath.c_str(), info.st_mode | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

}  // namespace Platform
