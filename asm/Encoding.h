#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace Asm {

class CodeBuffer;
class Instruction;

namespace detail {

// The fields of a record, kept together so that a record is cleared or copied as one block.
// A record defines a label or refers to an identifier (or holds a text), never both, so one
// text serves; the fields are packed because code lists hold many records.
struct EncodingFields {
    const Instruction* instruction_;
    const char* text_;
    std::int32_t displacement_;
    std::int32_t immediate_;
    // Where linking placed the record. A record in a code buffer keeps its offset from the code
    // start instead, so that linking need not visit every record to give it its address.
    std::uint32_t address_;
    std::uint16_t flags_;
    std::uint8_t prefix_[4];
    std::uint8_t opcode_;
    std::uint8_t escape_;
    std::uint8_t modRM_;
    std::uint8_t sib_;
    bool hasLabel_ : 1;
    bool hasReference_ : 1;
    bool relative_ : 1;
    bool memoryReference_ : 1;
    bool emit_ : 1;
    bool ownsText_ : 1;
    // The record lives in a code buffer's list: its text is the buffer's, and every change to
    // it is reported to the buffer, which wrote its bytes when it was stored.
    bool stored_ : 1;
};

// A record after a reset: no bytes present, every byte field the filler, emitting.
inline constexpr EncodingFields kBlankFields = {
    nullptr, nullptr, static_cast<std::int32_t>(0xCCCCCCCCu), static_cast<std::int32_t>(0xCCCCCCCCu), 0, 0,
    {0xCC, 0xCC, 0xCC, 0xCC}, 0xCC, 0xCC, 0xCC, 0xCC, false, false, false, false, true, false, false};

// How a template word that adds a prefix or an opcode byte can fail.
enum TemplateFailure { kTemplateDone = 0, kTooManyPrefixes, kTemplateInternal };

constexpr int addPrefixTo(EncodingFields& r, std::uint8_t byte);
constexpr int addOpcodeByteTo(EncodingFields& r, std::uint8_t value);

}  // namespace detail

// One record of assembled code: an instruction in decoded form, a label definition, or a data
// record (bytes, a text, reserved space, NOP fill up to an alignment).
class Encoding : protected detail::EncodingFields {
public:
    // Presence bits, in the order the bytes are written.
    enum : std::uint16_t {
        PREFIX1 = 1 << 0,
        ESCAPE = 1 << 4,
        OPCODE = 1 << 5,
        MODRM = 1 << 6,
        SIB = 1 << 7,
        DISP1 = 1 << 8,
        DISP_ALL = 0xF << 8,
        IMM1 = 1 << 12,
        IMM2 = 1 << 13,
        IMM_ALL = 0xF << 12,
    };

    // Data kinds a data record keeps in its opcode byte.
    enum : std::uint8_t { DATA_TEXT = 0x00, DATA_ALIGN = 0x90, kFiller = 0xCC, kDataPrefix = 0xF1 };

    explicit Encoding(const Instruction* instruction = nullptr);
    // A copy owns a copy of the label or reference text.
    Encoding(const Encoding& other);
    Encoding& operator=(const Encoding& other);
    ~Encoding() { freeText(); }

    // Only a code buffer makes this key: its stored records share the buffer's copy of each name.
    class StoredKey {
        friend class CodeBuffer;
        StoredKey() = default;
    };
    Encoding(StoredKey, const Encoding& other, const char* text) : detail::EncodingFields(other)
    {
        text_ = text;
        ownsText_ = false;
        stored_ = true;
    }

    void reset();

    const char* getLabel() const { return hasLabel_ ? text_ : nullptr; }
    // Data records have no reference to resolve (a text record keeps its text there).
    const char* getReference() const { return hasReference_ && !isData() ? text_ : nullptr; }
    const char* getReferenceIfNoOpcode() const { return (flags_ & OPCODE) == 0 && hasReference_ ? text_ : nullptr; }
    const char* getText() const { return hasReference_ ? text_ : nullptr; }
    const Instruction* getInstruction() const { return instruction_; }
    std::int32_t getImmediate() const { return immediate_; }
    std::int32_t getDisplacement() const { return displacement_; }
    // Where linking placed the record (for a stored record not linked yet, where it would be
    // placed from address 0).
    std::uint32_t getAddress() const { return stored_ ? storedAddress() : address_; }
    bool isRelative() const { return relative_; }
    bool isAbsolute() const { return !relative_; }
    bool hasDisplacement() const { return (flags_ & DISP_ALL) != 0; }
    bool hasImmediate() const { return (flags_ & IMM_ALL) != 0; }
    bool isEmitting() const { return emit_; }
    // The reference came with a memory operand: linking adds its address to the displacement.
    bool isMemoryReference() const { return memoryReference_; }
    bool isData() const { return (flags_ & PREFIX1) != 0 && prefix_[0] == kDataPrefix; }
    std::uint16_t getFlags() const { return flags_; }

    void setLabel(const char* name);
    void setReference(const char* name);
    void setDisplacement(std::int32_t value)
    {
        displacement_ = value;
        changed();
    }
    void addDisplacement(std::int32_t value)
    {
        displacement_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(displacement_) +
                                                  static_cast<std::uint32_t>(value));
        changed();
    }
    void setImmediate(std::int32_t value)
    {
        immediate_ = value;
        changed();
    }
    void setAddress(std::uint32_t address);

    void addPrefix(std::uint8_t byte);
    void setJumpOffset(std::int32_t offset);
    void setCallOffset(std::int32_t offset);
    // The checks of the two setters, without changing the record.
    void checkJumpOffset(std::int32_t offset) const;
    void checkCallOffset() const;

    Encoding* disable()
    {
        emit_ = false;
        changed();
        return this;
    }
    Encoding* enable()
    {
        emit_ = true;
        changed();
        return this;
    }

    // Bytes this record occupies when placed at guest `address`; writes them to `out` when asked.
    int writeCode(std::uint8_t* out, std::uint32_t address, bool write) const;
    // Writes the record as placed by linking, with the linked immediate and displacement.
    int writeLinked(std::uint8_t* out, std::uint32_t address, std::int32_t immediate, std::int32_t displacement) const;
    // The same for an emitting instruction record, faster: the displacement and the immediate go
    // out four bytes at a time, so bytes past the record's end may be written, though never
    // past 16 bytes from its start. Only for a caller that leaves that room and writes what
    // follows afterwards.
    int writeSpilling(std::uint8_t* out) const
    {
        const unsigned f = flags_;
        // Prefixes fill their slots in order, and the displacement and immediate bytes present
        // are the lowest ones; anything else takes the exact way.
        if (!lowestBytesPresent(f)) return writeLinked(out, address_, immediate_, displacement_);
        return writeLowest(out);
    }
    // The same for a record whose present bytes are the lowest ones (`lowestBytesPresent`).
    int writeLowest(std::uint8_t* out) const
    {
        const unsigned f = flags_;
        std::uint8_t* p = out;
        std::memcpy(p, prefix_, 4);
        p += kBitCount[f & 0xFu];
        *p = escape_;
        p += (f >> 4) & 1u;
        *p = opcode_;
        p += (f >> 5) & 1u;
        *p = modRM_;
        p += (f >> 6) & 1u;
        *p = sib_;
        p += (f >> 7) & 1u;
        std::memcpy(p, &displacement_, 4);  // little-endian, as the processor reads it
        p += kBitCount[(f >> 8) & 0xFu];
        std::memcpy(p, &immediate_, 4);
        p += kBitCount[f >> 12];
        return static_cast<int>(p - out);
    }
    // Whether the prefixes present fill the first slots and the displacement and immediate
    // bytes present are the lowest ones, as every template makes them.
    static bool lowestBytesPresent(unsigned flags)
    {
        const unsigned prefixes = flags & 0xFu;
        const unsigned displacement = (flags >> 8) & 0xFu;
        const unsigned immediate = (flags >> 12) & 0xFu;
        return ((prefixes & (prefixes + 1)) | (displacement & (displacement + 1)) | (immediate & (immediate + 1))) == 0;
    }
    int length(std::uint32_t address) const
    {
        if (!emit_) return 0;
        if (!isData()) return presentBytes();
        return writeData(nullptr, address, false);
    }
    // Most bytes the record can take wherever it lands, as if it were enabled; 0 for a record
    // that cannot be placed (placing it reports why).
    std::uint32_t maximumLength() const
    {
        return isData() ? maximumDataLength() : static_cast<std::uint32_t>(presentBytes());
    }

    // Appends the present bytes as "%.2X " each and a line break; returns the characters added.
    int printCode(std::string& text) const;

protected:
    // Points at a text kept elsewhere (the builder's), not owned.
    void shareText(const char* text)
    {
        freeText();
        text_ = text;
    }
    void freeText()
    {
        if (ownsText_) delete[] text_;
        ownsText_ = false;
    }
    // A stored record's bytes no longer match what its buffer wrote when storing it.
    void changed()
    {
        if (stored_) reportChange();
    }

    static constexpr std::int32_t kNoImmediate = static_cast<std::int32_t>(0xCCCCCCCCu);
    // The bits set in each four-bit value.
    static constexpr std::uint8_t kBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

private:
    friend class CodeBuffer;

    int presentBytes() const
    {
        const unsigned f = flags_;
        return kBitCount[f & 0xFu] + kBitCount[(f >> 4) & 0xFu] + kBitCount[(f >> 8) & 0xFu] + kBitCount[f >> 12];
    }
    int writeData(std::uint8_t* out, std::uint32_t address, bool write) const;
    std::uint32_t maximumDataLength() const;
    // The bytes of a data record wherever it lands; -1 when they depend on where (alignment),
    // when placing it is refused, or for a large reserve.
    int fixedDataLength() const;
    std::uint32_t storedAddress() const;
    void reportChange();
    // A copy of the text: the record's own, or the buffer's for a stored record.
    void keepText(const char* text);
    void ownText(const char* text);
};

namespace detail {

// The rules of the template words for prefixes and opcode bytes, shared by the encoding builder
// and the forms the build works out for each row ahead of time.
constexpr int addPrefixTo(EncodingFields& r, std::uint8_t byte)
{
    for (int i = 0; i < 4; ++i) {
        if ((r.flags_ & (Encoding::PREFIX1 << i)) == 0) {
            r.prefix_[i] = byte;
            r.flags_ = static_cast<std::uint16_t>(r.flags_ | (Encoding::PREFIX1 << i));
            return kTemplateDone;
        }
    }
    return kTooManyPrefixes;
}

// The first byte is the opcode; a second after 0F or D8-DF makes a two-byte opcode; 66 and 9B
// before another byte are prefixes; a byte after a whole opcode is immediate byte 1.
constexpr int addOpcodeByteTo(EncodingFields& r, std::uint8_t value)
{
    if ((r.flags_ & Encoding::OPCODE) == 0) {
        r.opcode_ = value;
        r.flags_ |= Encoding::OPCODE;
    } else if ((r.flags_ & Encoding::ESCAPE) == 0 && (r.opcode_ == 0x0F || (r.opcode_ >= 0xD8 && r.opcode_ <= 0xDF))) {
        r.escape_ = r.opcode_;
        r.flags_ |= Encoding::ESCAPE;
        r.opcode_ = value;
    } else if (r.opcode_ == 0x66 || r.opcode_ == 0x9B) {
        if (addPrefixTo(r, r.opcode_) != kTemplateDone) return kTooManyPrefixes;
        r.opcode_ = value;
    } else {
        if (r.flags_ & Encoding::IMM1) return kTemplateInternal;
        r.immediate_ = value;
        r.flags_ |= Encoding::IMM1;
    }
    return kTemplateDone;
}

}  // namespace detail

}  // namespace Asm
