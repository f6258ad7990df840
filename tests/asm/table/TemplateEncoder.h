// Writes instructions from the table rows' encoding templates, as the assembler's encoder
// reads them, so the rows can be checked before and apart from the assembler itself.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "asm/table/TableFile.h"

namespace TemplateEncoder {

enum class Kind { Register, Memory, Immediate };

// Register files by class, numbered as the ModRM fields number them.
enum class RegisterFile { Byte, Word, Dword, Fpu, Mmx, Xmm };

struct Operand {
  Kind kind = Kind::Immediate;
  RegisterFile file = RegisterFile::Dword;
  int number = 0;
  int64_t value = 0;  // immediates: the value; memory: the displacement from the base
  int base = 3;       // memory: the base register (ebx unless set), never esp or ebp
  std::string type;   // the parameter type it stands for
};

inline std::string RegisterName(RegisterFile file, int number) {
  static const char* const byte[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
  static const char* const word[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
  static const char* const dword[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  switch (file) {
    case RegisterFile::Byte: return byte[number];
    case RegisterFile::Word: return word[number];
    case RegisterFile::Dword: return dword[number];
    case RegisterFile::Fpu: return "st(" + std::to_string(number) + ")";
    case RegisterFile::Mmx: return "mm" + std::to_string(number);
    case RegisterFile::Xmm: return "xmm" + std::to_string(number);
  }
  return "?";
}

inline bool IsRegisterWord(const std::string& word) {
  const std::optional<uint32_t> mask = TableFile::OperandWordMask(word);
  return mask && TableFile::Fits(*mask, 0x3FF80);
}

inline int HexByte(const std::string& token) {
  if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) ||
      !std::isxdigit(static_cast<unsigned char>(token[1])))
    return -1;
  return std::stoi(token, nullptr, 16);
}

// Applies a row's template to the operands, as code placed at address 0, by the encoder's
// rules: a byte after 0F or D8-DF completes a two-byte opcode, a leading 66 or 9B before
// another byte becomes a prefix, and any later byte is an immediate written after ModRM, SIB
// and displacement. Empty on a template the encoder would refuse.
inline std::vector<uint8_t> Encode(const TableFile::Row& row, const std::vector<Operand>& ops) {
  const std::vector<std::string> words = TableFile::OperandWords(row.syntax);
  const bool is32Bit = (row.flags & 0xF) == 0xF;
  std::vector<uint8_t> prefixes;
  int escape = -1;
  int opcode = -1;
  std::vector<uint8_t> address;  // ModRM and displacement
  std::vector<uint8_t> tail;     // immediates, in template order
  int relative = 0;              // size of a relative immediate
  int64_t target = 0;

  auto immediate = [&]() -> std::optional<int64_t> {
    for (const Operand& op : ops)
      if (op.kind == Kind::Immediate) return op.value;
    return std::nullopt;
  };
  auto modrm = [&](int reg, const Operand& rm) {
    if (rm.kind == Kind::Register) {
      address.push_back(static_cast<uint8_t>(0xC0 | reg << 3 | rm.number));
    } else {
      const bool shortDisplacement = rm.value >= -128 && rm.value <= 127;
      address.push_back(static_cast<uint8_t>((shortDisplacement ? 0x40 : 0x80) | reg << 3 | rm.base));
      for (int i = 0; i < (shortDisplacement ? 1 : 4); ++i)
        address.push_back(static_cast<uint8_t>(rm.value >> (8 * i)));
    }
  };
  auto little = [&](int bytes) {
    const std::optional<int64_t> value = immediate();
    if (!value) return false;
    for (int i = 0; i < bytes; ++i) tail.push_back(static_cast<uint8_t>(*value >> (8 * i)));
    return true;
  };

  std::istringstream in(row.encoding);
  std::string token;
  while (in >> token) {
    if (token == "p0") prefixes.push_back(0xF0);
    else if (token == "p2") prefixes.push_back(0xF2);
    else if (token == "p3") prefixes.push_back(0xF3);
    else if (token == "po") { if (!is32Bit) prefixes.push_back(0x66); }
    else if (token == "pa") { if (!is32Bit) prefixes.push_back(0x67); }
    else if (token == "/r") {
      // A row naming a register first takes it as reg; otherwise the register named second.
      if (words.size() < 2) return {};
      const size_t reg = IsRegisterWord(words[0]) ? 0 : 1;
      if (!IsRegisterWord(words[reg]) || ops.size() < 2) return {};
      modrm(ops[reg].number, ops[1 - reg]);
    } else if (token.size() == 2 && token[0] == '/' && token[1] >= '0' && token[1] <= '7') {
      if (ops.empty() || ops[0].kind == Kind::Immediate) return {};
      modrm(token[1] - '0', ops[0]);
    } else if (token == "+r") {
      if (opcode < 0 || ops.empty()) return {};
      const bool firstIsSt0 = ops[0].type == "ST0";
      const Operand& reg = (ops[0].kind == Kind::Register && !firstIsSt0) || ops.size() < 2 ? ops[0] : ops[1];
      opcode += reg.number;
    } else if (token == "ib") { if (!little(1)) return {}; }
    else if (token == "iw") { if (!little(2)) return {}; }
    else if (token == "id") { if (!little(4)) return {}; }
    else if (token == "-i" || token == "-b") {
      if (!immediate()) return {};
      relative = token == "-i" ? 4 : 1;
      target = *immediate();
    } else if (HexByte(token) >= 0) {
      const int v = HexByte(token);
      if (opcode < 0) opcode = v;
      else if (escape < 0 && (opcode == 0x0F || (opcode >= 0xD8 && opcode <= 0xDF))) { escape = opcode; opcode = v; }
      else if (escape < 0 && (opcode == 0x66 || opcode == 0x9B)) { prefixes.push_back(static_cast<uint8_t>(opcode)); opcode = v; }
      else tail.push_back(static_cast<uint8_t>(v));
    } else {
      return {};
    }
  }
  if (opcode < 0 || prefixes.size() > 4) return {};
  std::vector<uint8_t> bytes = prefixes;
  if (escape >= 0) bytes.push_back(static_cast<uint8_t>(escape));
  bytes.push_back(static_cast<uint8_t>(opcode));
  bytes.insert(bytes.end(), address.begin(), address.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  if (relative) {
    const int64_t offset = target - static_cast<int64_t>(bytes.size() + relative);
    for (int i = 0; i < relative; ++i) bytes.push_back(static_cast<uint8_t>(offset >> (8 * i)));
  }
  return bytes;
}

// How many bytes of an immediate operand a template writes.
inline int ImmediateWidth(const std::string& encoding) {
  std::istringstream in(encoding);
  std::string token;
  while (in >> token) {
    if (token == "ib" || token == "-b") return 1;
    if (token == "iw") return 2;
    if (token == "id" || token == "-i") return 4;
  }
  return 4;
}

}  // namespace TemplateEncoder
