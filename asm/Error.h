#pragma once

#include <cstdarg>
#include <cstddef>

namespace Asm {

// Formats at most `size` characters (terminator included) into `buffer`; always terminates.
int formatV(char* buffer, std::size_t size, const char* format, std::va_list args);

// The one exception type of the assembler: a formatted message of at most 255 characters.
class Error {
public:
    explicit Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const char* getString() const;

    // This text, a line break, then the other's text.
    Error& operator<<(const Error& other);
    // The other's text, a line break, then this text.
    Error& operator>>(const Error& other);

private:
    void join(const char* head, const char* tail);

    char text_[256];
};

// The one argument the internal error is ever formatted with.
inline constexpr const char* kSignatureUnavailable = "<function signature unavailable>";

[[noreturn]] void throwInternalError();

}  // namespace Asm
