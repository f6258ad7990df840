#pragma once
#include <cstdarg>
#include <deque>
#include <string>

namespace Console {

// The engine's one object for text output. Every part prints through the free functions
// below, which do nothing while no console exists.
class Console {
 public:
  Console();
  ~Console();

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void VPrintf(const char* fmt, va_list args);
  void Print(const char* text);

  // The n-th history line, 0 the newest; null past the end.
  const char* GetLine(int n) const;

 private:
  int historyMax_ = 50;
  std::deque<std::string> history_;  // newest first
};

// The global console; null before start-up and after shutdown.
extern Console* theConsole;

// Creates the global console and returns it.
Console* CreateConsole();
// Destroys the global console (shutdown).
void DestroyConsole();

// Print on the global console; nothing when there is none.
void Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* text);

}  // namespace Console
