#pragma once

// The core's diagnostic channel: one line to standard error and to the console (when it
// exists). Everything above the platform reports through it rather than printing on a
// channel of its own.
namespace Core {

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Core
