#include "asm/InstructionSet.h"

#include <algorithm>
#include <strings.h>

#include "asm/Error.h"

namespace Asm {

InstructionSet::InstructionSet() : rows_(kInstructionRows, nullptr)
{
    std::vector<Instruction*> sorted;
    try {
        for (int row = 0; row < kInstructionRows; ++row) {
            if (!instructionTable[row].mnemonic) continue;
            rows_[row] = new Instruction(&instructionTable[row]);
            sorted.push_back(rows_[row]);
        }
    } catch (...) {
        for (Instruction* i : rows_) delete i;
        throw;
    }
    // Stable, so the forms of a mnemonic stay chained in row order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Instruction* a, const Instruction* b) {
        return strcasecmp(a->getMnemonic(), b->getMnemonic()) < 0;
    });
    for (Instruction* i : sorted) {
        if (!index_.empty() && strcasecmp(index_.back().mnemonic, i->getMnemonic()) == 0) {
            index_.back().instruction->attach(i);
        } else {
            index_.push_back({i->getMnemonic(), i});
        }
    }
    if (static_cast<int>(index_.size()) != numMnemonics()) throwInternalError();
}

InstructionSet::~InstructionSet()
{
    for (Entry& e : index_) delete e.instruction;
}

const Instruction* InstructionSet::query(const char* mnemonic) const
{
    if (!mnemonic) return nullptr;
    auto it = std::lower_bound(index_.begin(), index_.end(), mnemonic, [](const Entry& e, const char* m) {
        return strcasecmp(e.mnemonic, m) < 0;
    });
    if (it == index_.end() || strcasecmp(it->mnemonic, mnemonic) != 0) return nullptr;
    return it->instruction;
}

int InstructionSet::numMnemonics()
{
    static const int count = [] {
        int n = 0;
        for (int row = 0; row < kInstructionRows; ++row) {
            const char* m = instructionTable[row].mnemonic;
            if (!m) continue;
            bool seen = false;
            for (int earlier = 0; earlier < row && !seen; ++earlier) {
                const char* e = instructionTable[earlier].mnemonic;
                seen = e && strcasecmp(e, m) == 0;
            }
            if (!seen) ++n;
        }
        return n;
    }();
    return count;
}

}  // namespace Asm
