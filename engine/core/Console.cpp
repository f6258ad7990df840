#include "engine/core/Console.h"

#include <cstdio>

namespace Console {

Console* theConsole = nullptr;

Console::Console() = default;
Console::~Console() = default;

void Console::Printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VPrintf(fmt, args);
  va_end(args);
}

void Console::VPrintf(const char* fmt, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, fmt, args);
  Print(line);
}

void Console::Print(const char* text) {
  history_.emplace_front(std::string(text).substr(0, 511));
  while (int(history_.size()) > historyMax_) history_.pop_back();
}

const char* Console::GetLine(int n) const {
  if (n < 0 || n >= int(history_.size())) return nullptr;
  return history_[size_t(n)].c_str();
}

Console* CreateConsole() {
  if (!theConsole) theConsole = new Console();
  return theConsole;
}

void DestroyConsole() {
  delete theConsole;
  theConsole = nullptr;
}

void Printf(const char* fmt, ...) {
  if (!theConsole) return;
  va_list args;
  va_start(args, fmt);
  theConsole->VPrintf(fmt, args);
  va_end(args);
}

void Print(const char* text) {
  if (theConsole) theConsole->Print(text);
}

}  // namespace Console
