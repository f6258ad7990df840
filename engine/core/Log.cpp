#include "engine/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/Console.h"

namespace Core {

void Log(const char* fmt, ...) {
  char line[Console::Console::kLineSize];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  LogLine(line);
}

void LogLine(const char* line) {
  if (line == nullptr) return;
  Console::Printf("%s", line);
  std::fputs(line, stderr);
  const size_t n = std::strlen(line);
  if (n == 0 || line[n - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace Core
