#pragma once
// The scratch folder a fuzz target works in, entered on its first input and kept for the
// run. It lies in memory where the system has a memory file system: a target writes a file
// per input, and a disk would write each one back as it is replaced.
#include <cstdlib>
#include <filesystem>

#include "support/TempDir.h"

inline TempDir& EnterFuzzFolder() {
  static TempDir* folder = [] {
    std::error_code ignored;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ignored))
      setenv("TMPDIR", "/dev/shm", 1);
    return new TempDir(TempDir::kEnter);
  }();
  return *folder;
}
