// Helpers shared by the assembler tests: error text of a throwing call, and encoded bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "asm/Encoding.h"
#include "asm/Error.h"

namespace AsmTest {

// The message of the Asm::Error that f throws, or "(no error)".
inline std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Asm::Error& e) {
        return e.getString();
    }
    return "(no error)";
}

// The bytes of one encoded instruction, placed at 0x1000.
inline std::vector<std::uint8_t> bytesOf(const Asm::Encoding& e)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e.length(0x1000)));
    e.writeCode(bytes.data(), 0x1000, true);
    return bytes;
}

// "0F AD D8": bytes as upper-case hex separated by blanks.
inline std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        text += b;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace AsmTest
