#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Platform {

std::string LastSystemError() {
  const int code = errno;
  if (code == 0) return "no reason given";
  char text[256] = {};
  // The GNU form may return its own static text instead of filling the buffer.
  const char* said = strerror_r(code, text, sizeof text);
  return said != nullptr ? said : text;
}

}  // namespace Platform
