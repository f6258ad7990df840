/*
 * Turns one record of assembled code into its bytes, its length or a hex line, and keeps its text
 * and address consistent as it is changed or copied. Each byte field has a presence bit, and the
 * writers emit the bytes whose bit is set, in bit order; data records branch off to rules of their
 * own. A record is either free-standing, owning its text and holding a full address, or stored in
 * a code buffer, which keeps the text and a code start to which the record's offset is added.
 * Setters finish by reporting the change, so that a stored record's buffer learns that the bytes
 * it wrote may be out of date.
 */
#include "asm/Encoding.h"

#include <cstdio>
#include <cstring>

#include "asm/Error.h"
#include "asm/StoredRecord.h"

namespace Asm {

namespace {

constexpr const detail::EncodingFields& kBlank = detail::kBlankFields;

}  // namespace

// The opcode's presence bit is set as well, so an untouched record emits one byte, CC. After
// `reset` no bit is set and the record emits nothing until it is filled in.
Encoding::Encoding(const Instruction* instruction) : detail::EncodingFields(kBlank)
{
    instruction_ = instruction;
    // A record built and never filled in is a breakpoint.
    opcode_ = kFiller;
    flags_ |= OPCODE;
}

// The blank base matters: the assignment reads `stored_` and frees an owned text, so both flags
// must be false beforehand.
Encoding::Encoding(const Encoding& other) : detail::EncodingFields(kBlank)
{
    *this = other;
}

// A copy is a record of its own, with the stored record's address rather than its offset.
// Assigned to a stored record, a record takes its place in the buffer.
Encoding& Encoding::operator=(const Encoding& other)
{
    if (this == &other) return *this;
    const bool stored = stored_;
    // Read before the fields are overwritten, because a stored source holds only an offset and
    // needs its own buffer's code start.
    const std::uint32_t address = other.getAddress();
    freeText();
    static_cast<detail::EncodingFields&>(*this) = other;
    // The block copy brought in the other record's text pointer and ownership flag. Both are
    // dropped before `keepText`, or this record would free a text it does not own.
    text_ = nullptr;
    ownsText_ = false;
    stored_ = stored;
    // `stored_` is restored first, since being stored belongs to this record's place in memory and
    // not to the value copied. The full address then becomes an offset again where needed.
    address_ = stored ? address - StoredRecord::codeStart(*this) : address;
    if (other.text_) keepText(other.text_);
    changed();
    return *this;
}

std::uint32_t Encoding::storedAddress() const
{
    return StoredRecord::codeStart(*this) + address_;
}

void Encoding::setAddress(std::uint32_t address)
{
    if (!stored_) {
        address_ = address;
        return;
    }
    address_ = address - StoredRecord::codeStart(*this);
    reportChange();
}

void Encoding::reportChange()
{
    StoredRecord::changed(*this);
}

void Encoding::keepText(const char* text)
{
    if (stored_) {
        text_ = StoredRecord::keepText(*this, text);
    } else {
        ownText(text);
    }
}

void Encoding::ownText(const char* text)
{
    freeText();
    const std::size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    text_ = copy;
    ownsText_ = true;
}

void Encoding::reset()
{
    // The text must go before the block assignment, which overwrites the only pointer to it.
    freeText();
    const Instruction* instruction = instruction_;
    const bool stored = stored_;
    static_cast<detail::EncodingFields&>(*this) = kBlank;
    instruction_ = instruction;
    if (stored) {
        stored_ = true;
        reportChange();
    }
}

void Encoding::setLabel(const char* name)
{
    if (!name) return;
    // One text field serves both roles, so a label on a record that already has a reference would
    // overwrite its name. Setting the same role again simply replaces the name.
    if (hasReference_) throwInternalError();
    keepText(name);
    hasLabel_ = true;
    changed();
}

void Encoding::setReference(const char* name)
{
    if (!name) return;
    if (hasLabel_) throwInternalError();
    keepText(name);
    hasReference_ = true;
    changed();
}

void Encoding::addPrefix(std::uint8_t byte)
{
    if (detail::addPrefixTo(*this, byte) != detail::kTemplateDone) throw Error("Too many prefixes in opcode");
    changed();
}

void Encoding::checkJumpOffset(std::int32_t offset) const
{
    // Without the second immediate byte the offset must fit a signed byte: 127 passes, 128 throws.
    // The check precedes the store in `setJumpOffset`, so a refused offset leaves the record
    // unchanged.
    if ((offset < -128 || offset > 127) && (flags_ & IMM2) == 0) throw Error("Jump offset range too big");
}

void Encoding::checkCallOffset() const
{
    if ((flags_ & IMM_ALL) != IMM_ALL) throw Error("Call offset should be 32-bit");
}

void Encoding::setJumpOffset(std::int32_t offset)
{
    checkJumpOffset(offset);
    immediate_ = offset;
    changed();
}

void Encoding::setCallOffset(std::int32_t offset)
{
    checkCallOffset();
    immediate_ = offset;
    changed();
}

int Encoding::writeCode(std::uint8_t* out, std::uint32_t address, bool write) const
{
    if (!emit_) return 0;
    if (isData()) return writeData(out, address, write);
    if (!write) return presentBytes();
    return writeLinked(out, address, immediate_, displacement_);
}

// The immediate and displacement come in as arguments, so linked values can be written while the
// record keeps its own. Data records ignore both.
int Encoding::writeLinked(std::uint8_t* out, std::uint32_t address, std::int32_t immediate,
                          std::int32_t displacement) const
{
    if (!emit_) return 0;
    if (isData()) return writeData(out, address, true);
    const unsigned f = flags_;
    std::uint8_t* p = out;
    for (int i = 0; i < 4; ++i) {
        if (f & (PREFIX1 << i)) *p++ = prefix_[i];
    }
    if (f & ESCAPE) *p++ = escape_;
    if (f & OPCODE) *p++ = opcode_;
    if (f & MODRM) *p++ = modRM_;
    if (f & SIB) *p++ = sib_;
    // Displacement and immediate bytes, lowest first, each only where present.
    const std::uint32_t values[2] = {static_cast<std::uint32_t>(displacement), static_cast<std::uint32_t>(immediate)};
    for (int field = 0; field < 2; ++field) {
        // Displacement bits start at bit 8 and immediate bits at bit 12. With only the lowest
        // immediate bit set, 0x12345678 writes the single byte 78.
        const unsigned present = (f >> (8 + 4 * field)) & 0xFu;
        for (int byte = 0; byte < 4; ++byte) {
            if (present & (1u << byte)) *p++ = static_cast<std::uint8_t>(values[field] >> (8 * byte));
        }
    }
    return static_cast<int>(p - out);
}

// The opcode byte selects the kind, tested in order: text, alignment, reserved space, then plain
// immediate bytes. `maximumDataLength` and `fixedDataLength` test the same conditions in the same
// order and must be kept in step with this one.
int Encoding::writeData(std::uint8_t* out, std::uint32_t address, bool write) const
{
    const bool hasOpcode = (flags_ & OPCODE) != 0;
    if (hasOpcode && opcode_ == DATA_TEXT && hasReference_) {
        // The terminating zero is part of the data, so "abc" takes four bytes.
        const int n = static_cast<int>(std::strlen(text_)) + 1;
        if (write) std::memcpy(out, text_, static_cast<std::size_t>(n));
        return n;
    }
    if (hasOpcode && opcode_ == DATA_ALIGN && immediate_ != 0) {
        const std::int32_t n = immediate_;
        if (n > 256) throw Error("ALIGN value too big: %d bytes", n);
        if (n > 64) throw Error("Alignment greater than 64");
        if (n < 1) return 0;
        // For alignment 16 at address 0x1005 the remainder is 5 and the fill 11. At 0x1000 the
        // remainder is 0 and the result would be a full 16, which the next line turns into no
        // fill.
        int pad = n - static_cast<int>(address % static_cast<std::uint32_t>(n));
        if (pad == n) pad = 0;
        if (write && pad > 0) std::memset(out, 0x90, static_cast<std::size_t>(pad));
        return pad;
    }
    // The opcode is the element size and the displacement the element count. A count of zero does
    // not match and falls through to the immediate bytes; a negative one takes no space.
    if (hasOpcode && (opcode_ == 1 || opcode_ == 2 || opcode_ == 4) && displacement_ != 0) {
        if (displacement_ < 0) return 0;
        // Reserved space beyond what a 32-bit guest could address is refused, not wrapped.
        const std::int64_t n = static_cast<std::int64_t>(opcode_) * displacement_;
        // The product is formed in 64 bits so that it cannot wrap before this test. Four-byte
        // elements are accepted up to a count of 0x1000000, exactly 64 MiB.
        if (n > 0x4000000) throw Error("Reserved space too big: %lld bytes", static_cast<long long>(n));
        if (write) std::memset(out, kFiller, static_cast<std::size_t>(n));
        return static_cast<int>(n);
    }
    int n = 0;
    for (int bit = 12; bit < 16; ++bit) {
        if (flags_ & (1u << bit)) {
            if (write) out[n] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(immediate_) >> (8 * (bit - 12)));
            ++n;
        }
    }
    return n;
}

std::uint32_t Encoding::maximumDataLength() const
{
    const bool hasOpcode = (flags_ & OPCODE) != 0;
    if (hasOpcode && opcode_ == DATA_TEXT && hasReference_) return static_cast<std::uint32_t>(std::strlen(text_)) + 1;
    if (hasOpcode && opcode_ == DATA_ALIGN && immediate_ != 0) {
        // The worst case is landing one byte past a boundary: alignment 16 then needs 15 bytes.
        return immediate_ > 1 && immediate_ <= 64 ? static_cast<std::uint32_t>(immediate_ - 1) : 0;
    }
    if (hasOpcode && (opcode_ == 1 || opcode_ == 2 || opcode_ == 4) && displacement_ != 0) {
        const std::int64_t n = static_cast<std::int64_t>(opcode_) * displacement_;
        return n > 0 && n <= 0x4000000 ? static_cast<std::uint32_t>(n) : 0;
    }
    std::uint32_t n = 0;
    for (int bit = 12; bit < 16; ++bit) n += (flags_ >> bit) & 1u;
    return n;
}

int Encoding::fixedDataLength() const
{
    const bool hasOpcode = (flags_ & OPCODE) != 0;
    if (hasOpcode && opcode_ == DATA_TEXT && hasReference_) {
        const std::size_t n = std::strlen(text_) + 1;
        return n <= 0x4000000 ? static_cast<int>(n) : -1;
    }
    // The fill depends on the address, so no single length holds.
    if (hasOpcode && opcode_ == DATA_ALIGN && immediate_ != 0) return -1;
    if (hasOpcode && (opcode_ == 1 || opcode_ == 2 || opcode_ == 4) && displacement_ != 0) {
        if (displacement_ < 0) return 0;
        const std::int64_t n = static_cast<std::int64_t>(opcode_) * displacement_;
        // The limit here is 1 MiB, lower than the 64 MiB that `writeData` accepts, so -1 does not
        // by itself mean that placing the record fails.
        return n <= 0x100000 ? static_cast<int>(n) : -1;
    }
    return __builtin_popcount(flags_ & IMM_ALL);
}

int Encoding::printCode(std::string& text) const
{
    if (!emit_) return 0;
    // The order matches the presence bits, so bit i selects `bytes[i]`. These are the record's own
    // fields: a data record shows its marker and kind bytes, not its expanded text or fill.
    const std::uint8_t bytes[16] = {
        prefix_[0], prefix_[1], prefix_[2], prefix_[3], escape_, opcode_, modRM_, sib_,
        static_cast<std::uint8_t>(displacement_), static_cast<std::uint8_t>(displacement_ >> 8),
        static_cast<std::uint8_t>(displacement_ >> 16), static_cast<std::uint8_t>(displacement_ >> 24),
        static_cast<std::uint8_t>(immediate_), static_cast<std::uint8_t>(immediate_ >> 8),
        static_cast<std::uint8_t>(immediate_ >> 16), static_cast<std::uint8_t>(immediate_ >> 24),
    };
    const std::size_t before = text.size();
    // Two digits, a space and the terminator fill the four characters exactly.
    char hex[4];
    for (int bit = 0; bit < 16; ++bit) {
        if (flags_ & (1u << bit)) {
            std::snprintf(hex, sizeof hex, "%.2X ", bytes[bit]);
            text += hex;
        }
    }
    text += '\n';
    return static_cast<int>(text.size() - before);
}

}  // namespace Asm
