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

// Whether the process with this id still runs. One that has ended but not been reaped yet
// counts as gone; ids of 0 and below name no process.
bool ProcessRunning(std::int64_t id);

// Starts the program in place of this process with the given argument list (its own name
// first). With searchPath a name without a slash is looked for along PATH. Returns only when
// the program could not be started.
void ReplaceProcess(const std::string& program, const std::vector<std::string>& arguments, bool searchPath);

// Lets the owner, group and others run the file, as a freshly downloaded program needs.
bool MakeExecutable(const std::string& hostPath);

}  // namespace Platform
