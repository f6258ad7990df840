#pragma once

#include <string>
#include <vector>

#include "asm/Instruction.h"

namespace Asm {

// Every row of the instruction table parsed once, shared by all assemblers of the process.
class InstructionSet {
public:
    struct Entry {
        const char* mnemonic;
        Instruction* instruction;  // head of the chain of this mnemonic's forms
    };

    InstructionSet();
    ~InstructionSet();
    InstructionSet(const InstructionSet&) = delete;
    InstructionSet& operator=(const InstructionSet&) = delete;

    // The parsed form of a row; null for a row the table does not have.
    const Instruction* instruction(int row) const
    {
        return row >= 0 && row < kInstructionRows ? rows_[row] : nullptr;
    }

    // First form of a mnemonic (any case), or null.
    const Instruction* query(const char* mnemonic) const;

    // Writes the declarations of every instruction method, as the build generates them, to a
    // header file; false when the file cannot be written.
    bool generateIntrinsics(const char* path = "Intrinsics.hpp") const;

    static int numInstructions() { return kInstructionRows; }
    static int numMnemonics();

private:
    std::vector<Entry> index_;
    std::vector<Instruction*> rows_;
};

}  // namespace Asm
