#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Guest.h"

// The guest the tests of one program share, made the way start-up makes it. A program whose
// guest cannot start ends at once with the reason: none of its cases could run.
inline Platform::Guest& TestGuest() {
  static const std::unique_ptr<Platform::Guest> guest = [] {
    std::string error;
    std::unique_ptr<Platform::Guest> made = Platform::Guest::Create(&error);
    if (!made) {
      std::fprintf(stderr, "No guest for the tests: %s\n", error.c_str());
      std::abort();
    }
    return made;
  }();
  return *guest;
}
