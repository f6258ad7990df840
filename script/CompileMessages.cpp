/*
 * Formats a compile message once, then keeps and prints the same text.
 */
#include "script/CompileMessages.h"

#include <cstdio>

#include "engine/core/PrintTarget.h"

namespace Script {

void CompileMessages::Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VSay(format, args);
  va_end(args);
}

void CompileMessages::VSay(const char* format, va_list args) {
  // Longer messages are cut to 511 characters, in both places.
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  lines_.emplace_back(text);
  Console::Print(text);
}

}  // namespace Script
