#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>
#include <vector>

// Capstone in 32-bit x86 mode, Intel syntax: the independent judge of the bytes we emit.
class Disassembler {
public:
    struct Line {
        std::string mnemonic;
        std::string operands;
        int size = 0;
    };

    Disassembler()
    {
        ok_ = cs_open(CS_ARCH_X86, CS_MODE_32, &handle_) == CS_ERR_OK;
    }
    ~Disassembler()
    {
        if (ok_) cs_close(&handle_);
    }

    bool ok() const { return ok_; }

    std::vector<Line> decode(const std::vector<std::uint8_t>& bytes, std::uint64_t address = 0x1000) const
    {
        std::vector<Line> lines;
        cs_insn* insn = nullptr;
        const std::size_t n = cs_disasm(handle_, bytes.data(), bytes.size(), address, 0, &insn);
        for (std::size_t i = 0; i < n; ++i) lines.push_back({insn[i].mnemonic, insn[i].op_str, insn[i].size});
        if (n) cs_free(insn, n);
        return lines;
    }

    // The one instruction the bytes hold, as "mnemonic operands"; empty when they hold
    // anything other than exactly one instruction.
    std::string single(const std::vector<std::uint8_t>& bytes, std::uint64_t address = 0x1000) const
    {
        std::vector<Line> lines = decode(bytes, address);
        if (lines.size() != 1 || lines[0].size != static_cast<int>(bytes.size())) return std::string();
        return lines[0].operands.empty() ? lines[0].mnemonic : lines[0].mnemonic + " " + lines[0].operands;
    }

private:
    csh handle_ = 0;
    bool ok_ = false;
};
