#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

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
