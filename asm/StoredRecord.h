#pragma once

#include <cstdint>

namespace Asm {

class Encoding;

// What a record stored in a code buffer asks of the buffer that holds it. The buffer finds
// itself from the record's address (CodeBuffer.cpp), so a stored record keeps no pointer
// back and the record type need not know the buffer's.
struct StoredRecord {
    // The code start of the record's buffer; 0 before linking.
    static std::uint32_t codeStart(const Encoding& stored);
    // The record no longer matches the bytes its buffer wrote when storing it.
    static void changed(const Encoding& stored);
    // The buffer's copy of a text given to the record.
    static const char* keepText(const Encoding& stored, const char* text);
};

}  // namespace Asm
