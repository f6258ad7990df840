#pragma once
// The physics world's messages: out only to an installed callback, and only at or below the
// log level. Kept apart from the world so that its parts (the broad phase) can report
// without knowing it.
#include <cstdarg>
#include <cstdint>

namespace Physics {

using LogCallback = void (*)(const char* message);

struct MessageLog {
  LogCallback callback = nullptr;
  int32_t level = 0;

  void Log(int32_t messageLevel, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VLog(int32_t messageLevel, const char* format, va_list args);
};

}  // namespace Physics
