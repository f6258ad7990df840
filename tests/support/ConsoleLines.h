#pragma once
// The console's lines, while installed: what the program says, to count in a test.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/PrintTarget.h"

class ConsoleLines final : public Console::PrintTarget {
 public:
  ConsoleLines() { Console::SetPrintTarget(this); }
  ~ConsoleLines() { Console::SetPrintTarget(nullptr); }
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;
  void Print(const char* text) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.emplace_back(text);
  }
  // The lines that hold `part`.
  size_t Count(const std::string& part) {
    std::lock_guard<std::mutex> hold(lock_);
    return size_t(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};
