#pragma once
#include <cstdarg>
#include <string>
#include <vector>

namespace Script {

// The messages of one compile, kept for the caller of the compile.
class CompileMessages {
 public:
  // One console line, kept too.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VSay(const char* format, va_list args);
  // Kept without a console line.
  void Keep(const char* text) { lines_.emplace_back(text); }
  void Clear() { lines_.clear(); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace Script
