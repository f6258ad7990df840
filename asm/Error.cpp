/*
 * Formats messages into the exception's own fixed buffer and joins two of them, cutting what
 * doesn't fit.
 */
#include "asm/Error.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

namespace Asm {

// Returns vsnprintf's result: the full length needed, which can exceed the buffer, or a negative
// number on failure.
int formatV(char* buffer, std::size_t size, const char* format, std::va_list args)
{
    if (size == 0) return 0;
    int n = std::vsnprintf(buffer, size, format, args);
    buffer[size - 1] = '\0';
    return n;
}

void Error::join(const char* head, const char* tail)
{
    // Built in a temporary because either argument may be text_ itself.
    std::string joined = std::string(head) + "\n" + tail;
    joined.resize(std::min(joined.size(), sizeof text_ - 1));
    std::memcpy(text_, joined.c_str(), joined.size() + 1);
}

Error::Error(const char* format, ...)
{
    text_[0] = '\0';
    if (!format) return;
    std::va_list args;
    va_start(args, format);
    formatV(text_, sizeof text_, format, args);
    va_end(args);
}

const char* Error::getString() const
{
    // Empty after a null format, for instance.
    return text_[0] ? text_ : "<Unknown>";
}

Error& Error::operator<<(const Error& other)
{
    join(text_, other.text_);
    return *this;
}

Error& Error::operator>>(const Error& other)
{
    join(other.text_, text_);
    return *this;
}

void throwInternalError()
{
    throw Error("Internal error in '%s'", kSignatureUnavailable);
}

}  // namespace Asm
