/*
 * Formats a message into one fixed-size line, then sends it to the console and, as plain text, to
 * stderr.
 */
#include "engine/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/PlainText.h"
#include "platform/SystemText.h"

namespace Core {

void Log(const char* fmt, ...) {
  char line[Console::Console::kLineSize];
  va_list args;
  va_start(args, fmt);
  // Text beyond the buffer is cut.
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  LogLine(line);
}

void LogLine(const char* line) {
  if (line == nullptr) return;
  // Passed as an argument, so percent signs in the finished line are not formatted again.
  Console::Printf("%s", line);
  // The console's lines are plain; so is the terminal's copy.
  const std::string text = Core::PlainLines(line);
  std::fputs(Platform::SystemText(text).c_str(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace Core
