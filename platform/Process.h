#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Starting another program, and what a program knows of itself.
namespace Platform {

// The value of an environment variable; empty when it is not set.
std::string Environment(const char* name);

// This process's id.
int32_t ProcessId();

// Starts the program at hostPath with the argument list args (args[0] is the name it sees
// itself under) and does not wait for it; false when it could not be started.
bool StartProgramDetached(const std::string& hostPath, const std::vector<std::string>& args);

// Replaces this process with the program, given its arguments (argv[0] first, null last).
// Returns only when that fails.
void ReplaceProcess(const std::string& program, char* const argv[]);

// Gives the file at toHostPath the permission bits of the file at fromHostPath; false when
// either cannot be reached.
bool CopyFileMode(const std::string& fromHostPath, const std::string& toHostPath);

}  // namespace Platform
