#pragma once

// The core's diagnostic channel, a thin caller of the console's Printf (the program's one
// log, copied to "Console.txt"), echoed to standard error for whoever started the program
// from a shell. Everything above the platform reports through it or the console rather than
// printing on a channel of its own.
namespace Core {

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for a finished line; the form the platform's logged message boxes are handed to.
void LogLine(const char* line);

}  // namespace Core
