#include "engine/core/Log.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/Console.h"

namespace Core {

void Log(const char* fmt, ...) {
  char line[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  std::fputs(line, stderr);
  std::fflush(stderr);
  Console::Print(line);
}

}  // namespace Core
