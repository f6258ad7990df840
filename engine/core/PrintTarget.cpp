#include "engine/core/PrintTarget.h"

#include <atomic>
#include <cstdio>

namespace Console {

void PrintTarget::Printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VPrintf(fmt, args);
  va_end(args);
}

void PrintTarget::VPrintf(const char* fmt, va_list args) {
  char line[kLineSize];
  std::vsnprintf(line, sizeof line, fmt ? fmt : "", args);
  Print(line);
}

namespace {
// Read by any thread, so it is atomic. The console itself is destroyed only after those
// threads are gone (the network before the console at shutdown).
std::atomic<PrintTarget*> printTarget{nullptr};
}  // namespace

void SetPrintTarget(PrintTarget* target) { printTarget.store(target); }

void Printf(const char* fmt, ...) {
  PrintTarget* target = printTarget.load();
  if (!target) return;
  va_list args;
  va_start(args, fmt);
  target->VPrintf(fmt, args);
  va_end(args);
}

void Print(const char* text) {
  if (PrintTarget* target = printTarget.load()) target->Print(text);
}

}  // namespace Console
