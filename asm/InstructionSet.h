#pragma once

#include "asm/Instruction.h"

namespace Asm {

// Every row of the instruction table parsed, shared by all assemblers of the process. The build
// parses the rows and sorts the mnemonics, so making the set allocates nothing per row.
class InstructionSet {
public:
    struct Entry {
        const char* mnemonic;
        const Instruction* instruction;  // head of the chain of this mnemonic's forms
    };

    InstructionSet();
    ~InstructionSet();
    InstructionSet(const InstructionSet&) = delete;
    InstructionSet& operator=(const InstructionSet&) = delete;

    // The parsed form of a row; null for a row the table does not have.
    const Instruction* instruction(int row) const
    {
        return row >= 0 && row < kInstructionRows ? &rows_[row] : nullptr;
    }

    // First form of a mnemonic (any case), or null.
    const Instruction* query(const char* mnemonic) const;

    // Writes the declarations of every instruction method, as the build generates them, to a
    // header file; false when the file cannot be written.
    bool generateIntrinsics(const char* path = "Intrinsics.hpp") const;

    static int numInstructions() { return kInstructionRows; }
    static int numMnemonics();

private:
    const Entry* index_;
    int indexSize_;
    const Instruction* rows_;
};

}  // namespace Asm
