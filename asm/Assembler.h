#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "asm/Encoding.h"
#include "asm/Error.h"
#include "asm/Operand.h"

namespace Platform {
class Guest;
}

namespace Asm {

class CodeBuffer;
class EncodingBuilder;
class ExternalTable;
class Instruction;
class InstructionSet;

// Assembles 32-bit x86 code at run time: one virtual method per instruction form and operand
// combination (generated from the instruction table), labels by name, and entry points looked
// up once the code is linked into the guest.
//
// The methods for the mnemonics AND, OR, XOR and NOT are named and_, or_, xor_ and not_, since
// those words are reserved in C++; the LOCK forms keep their plain names (lock_and ...).
class Assembler {
public:
    // The code is linked into `guest`, which outlives the assembler.
    explicit Assembler(Platform::Guest& guest);
    // Layers derive from the assembler and are deleted through it.
    virtual ~Assembler();
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;

    // Assembles one instruction of the given table row; absent operands are VOID operands.
    virtual Encoding* x86(int row, const Operand& first, const Operand& second, const Operand& third);

    void label(const char* name);

    // Guest address of the label `name`, of the stored entry name, or of the code start; links
    // on first use. 0 without a code buffer or when the label does not exist.
    std::uint32_t callable(const char* name = nullptr);
    std::uint32_t finalize(const char* entry = nullptr);
    std::uint32_t acquire();

    const char* getListing();
    void clearListing();
    void reset();
    int instructionCount() const;

    void setListing(const char* fileName, const char* mode = "wt");
    void annotate(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void enableListing() { listingEnabled_ = true; }
    static void disableListing() { listingEnabled_ = false; }

    static const InstructionSet* instructionSet() { return instructionSet_.get(); }
    Platform::Guest& guest() const { return guest_; }

#include "asm/Intrinsics.h"

protected:
    static const Operand voidOperand;

private:
    void appendToListing(const std::string& text) const;
    // Kept out of `x86`, so that assembling without a listing file pays nothing for it.
    [[gnu::noinline, gnu::cold]] void listInstruction(const Instruction& instruction, const Operand& first,
                                                      const Operand& second, const Operand& third) const;

    Platform::Guest& guest_;
    std::string entry_;
    bool hasEntry_ = false;
    std::unique_ptr<EncodingBuilder> builder_;
    std::unique_ptr<ExternalTable> externals_;
    std::unique_ptr<CodeBuffer> code_;
    std::string listingFile_;
    bool hasListingFile_ = false;

    static std::unique_ptr<InstructionSet> instructionSet_;
    static int liveAssemblers_;
    static bool listingEnabled_;
};

}  // namespace Asm
