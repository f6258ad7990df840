#pragma once

#include <cstdint>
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
};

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
    Encoding(StoredKey, const Encoding& other, const char* text);
    void store(StoredKey, const Encoding& other, const char* text)
    {
        freeText();
        static_cast<detail::EncodingFields&>(*this) = other;
        text_ = text;
        ownsText_ = false;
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
    std::uint32_t getAddress() const { return address_; }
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
    void setDisplacement(std::int32_t value) { displacement_ = value; }
    void addDisplacement(std::int32_t value)
    {
        displacement_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(displacement_) +
                                                  static_cast<std::uint32_t>(value));
    }
    void setImmediate(std::int32_t value) { immediate_ = value; }
    void setAddress(std::uint32_t address) { address_ = address; }

    void addPrefix(std::uint8_t byte);
    void setJumpOffset(std::int32_t offset);
    void setCallOffset(std::int32_t offset);
    // The checks of the two setters, without changing the record.
    void checkJumpOffset(std::int32_t offset) const;
    void checkCallOffset() const;

    Encoding* disable()
    {
        emit_ = false;
        return this;
    }
    Encoding* enable()
    {
        emit_ = true;
        return this;
    }

    // Bytes this record occupies when placed at guest `address`; writes them to `out` when asked.
    int writeCode(std::uint8_t* out, std::uint32_t address, bool write) const;
    // Writes the record as placed by linking, with the linked immediate and displacement.
    int writeLinked(std::uint8_t* out, std::uint32_t address, std::int32_t immediate, std::int32_t displacement) const;
    // The same for an emitting instruction record, faster: the displacement and the immediate go
    // out four bytes at a time, so up to three bytes past the record's end may be written. Only
    // for a caller that leaves that room and writes what follows afterwards.
    int writeSpilling(std::uint8_t* out) const
    {
        const unsigned f = flags_;
        const unsigned prefixes = f & 0xFu;
        const unsigned displacement = (f >> 8) & 0xFu;
        const unsigned immediate = (f >> 12) & 0xFu;
        // Prefixes fill their slots in order, and the displacement and immediate bytes present
        // are the lowest ones; anything else takes the exact way.
        if ((prefixes & (prefixes + 1)) != 0 || (displacement & (displacement + 1)) != 0 ||
            (immediate & (immediate + 1)) != 0) {
            return writeLinked(out, address_, immediate_, displacement_);
        }
        std::uint8_t* p = out;
        for (unsigned i = 0; i < 4 && (prefixes >> i & 1u); ++i) *p++ = prefix_[i];
        *p = escape_;
        p += (f >> 4) & 1u;
        *p = opcode_;
        p += (f >> 5) & 1u;
        *p = modRM_;
        p += (f >> 6) & 1u;
        *p = sib_;
        p += (f >> 7) & 1u;
        storeLittle(p, static_cast<std::uint32_t>(displacement_));
        p += (displacement & 1u) + (displacement >> 1 & 1u) + (displacement >> 2 & 1u) + (displacement >> 3 & 1u);
        storeLittle(p, static_cast<std::uint32_t>(immediate_));
        p += (immediate & 1u) + (immediate >> 1 & 1u) + (immediate >> 2 & 1u) + (immediate >> 3 & 1u);
        return static_cast<int>(p - out);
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
    // Points at a text kept elsewhere (the builder's or the code buffer's), not owned.
    void shareText(const char* text)
    {
        freeText();
        text_ = text;
    }

    static constexpr std::int32_t kNoImmediate = static_cast<std::int32_t>(0xCCCCCCCCu);

private:
    friend class CodeBuffer;

    static void storeLittle(std::uint8_t* p, std::uint32_t v)
    {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        p[3] = static_cast<std::uint8_t>(v >> 24);
    }
    int presentBytes() const
    {
        // A 16-bit population count without relying on a POPCNT instruction.
        unsigned v = flags_;
        v = v - ((v >> 1) & 0x5555u);
        v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
        v = (v + (v >> 4)) & 0x0F0Fu;
        return static_cast<int>((v + (v >> 8)) & 0x1Fu);
    }
    int writeData(std::uint8_t* out, std::uint32_t address, bool write) const;
    std::uint32_t maximumDataLength() const;
    void ownText(const char* text);
    void freeText()
    {
        if (ownsText_) delete[] text_;
        ownsText_ = false;
    }
};

}  // namespace Asm
