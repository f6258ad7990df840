#pragma once
#include <cstdarg>

namespace Console {

// Something that takes printed text line by line: the program's console. What sits below the
// console (the file layer, the console's variables) prints through this and needs nothing
// else of the console.
class PrintTarget {
 public:
  static constexpr int kLineSize = 512;

  // One line per line of text; a trailing line break ends the last line.
  virtual void Print(const char* text) = 0;
  // Formatted into one line buffer (cut to kLineSize - 1 characters), then printed.
  void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void VPrintf(const char* fmt, va_list args);

 protected:
  ~PrintTarget() = default;
};

// Where the global Printf and Print write; null (nothing printed) before start-up made the
// console and after shutdown destroyed it. Any thread may print (the network's too).
void SetPrintTarget(PrintTarget* target);

// Print on the global console; nothing when there is none.
void Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* text);

}  // namespace Console
