#include "physics/MessageLog.h"

#include <cstdio>

namespace Physics {

namespace {

// One message buffer for every simulator, as the log callback expects a stable pointer.
thread_local char gMessage[1024];

}  // namespace

void MessageLog::Log(int32_t messageLevel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(messageLevel, format, args);
  va_end(args);
}

void MessageLog::VLog(int32_t messageLevel, const char* format, va_list args) {
  std::vsnprintf(gMessage, sizeof gMessage, format, args);
  if (callback && messageLevel <= level) callback(gMessage);
}

}  // namespace Physics
