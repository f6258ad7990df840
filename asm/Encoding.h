#pragma once

#include <cstdint>
#include <string>

namespace Asm {

class CodeBuffer;
class Instruction;

// One record of assembled code: an instruction in decoded form, a label definition, or a data
// record (bytes, a text, reserved space, NOP fill up to an alignment).
class Encoding {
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
    Encoding(StoredKey, const Encoding& other, const char* text, std::uint32_t name);

    void reset();

    const char* getLabel() const { return hasLabel_ ? text_ : nullptr; }
    // Data records have no reference to resolve (a text record keeps its text there).
    const char* getReference() const { return hasReference_ && !isData() ? text_ : nullptr; }
    const char* getReferenceIfNoOpcode() const { return (flags_ & OPCODE) == 0 && hasReference_ ? text_ : nullptr; }
    const char* getText() const { return hasReference_ ? text_ : nullptr; }
    // The code buffer's number for the label or reference name; 0 until a buffer stores it.
    std::uint32_t getName() const { return name_; }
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
        name_ = 0;
    }

    // A record defines a label or refers to an identifier (or holds a text), never both, so
    // one text serves; the fields are packed because code lists hold many records.
    const Instruction* instruction_;
    const char* text_ = nullptr;
    std::int32_t displacement_;
    std::int32_t immediate_;
    std::uint32_t address_ = 0;
    std::uint32_t name_ = 0;
    std::uint16_t flags_ = 0;
    std::uint8_t prefix_[4];
    std::uint8_t opcode_;
    std::uint8_t escape_;
    std::uint8_t modRM_;
    std::uint8_t sib_;
    bool hasLabel_ = false;
    bool hasReference_ = false;
    bool relative_ = false;
    bool memoryReference_ = false;
    bool emit_ = true;
    bool ownsText_ = false;

    static constexpr std::int32_t kNoImmediate = static_cast<std::int32_t>(0xCCCCCCCCu);

private:
    friend class CodeBuffer;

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
