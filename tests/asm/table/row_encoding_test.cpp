// Every method of the low table rows, encoded from its row's template with a representative
// operand of each parameter type, must disassemble to the intended instruction and operands.
// The disassembler is the independent judge of the opcodes, digits, prefixes and operand order
// written into the rows.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>

#include "asm/table/TableFile.h"
#include "asm/table/TemplateEncoder.h"

namespace {

using namespace TemplateEncoder;

constexpr int64_t kDisplacement = 0x10;
constexpr int64_t kReference = 0x1000;  // where a linked reference would point

// A representative operand for a parameter type in a place (0 to 2). Plain registers take a
// different number in each place, so a swapped reg and r/m field shows; register-or-memory
// types hold a register of their own, so rows whose register form no other method reaches are
// encoded with a register r/m field too.
Operand MakeOperand(const std::string& type, int place) {
  Operand op;
  op.type = type;
  op.kind = Kind::Register;
  const int plain = 2 + place;
  const std::map<std::string, std::pair<RegisterFile, int>> registers = {
      {"REG8", {RegisterFile::Byte, plain}},   {"REG16", {RegisterFile::Word, plain}},
      {"REG32", {RegisterFile::Dword, plain}}, {"FPUREG", {RegisterFile::Fpu, plain}},
      {"MMREG", {RegisterFile::Mmx, plain}},   {"XMMREG", {RegisterFile::Xmm, plain}},
      {"AL", {RegisterFile::Byte, 0}},         {"CL", {RegisterFile::Byte, 1}},
      {"AX", {RegisterFile::Word, 0}},         {"CX", {RegisterFile::Word, 1}},
      {"DX", {RegisterFile::Word, 2}},         {"EAX", {RegisterFile::Dword, 0}},
      {"ECX", {RegisterFile::Dword, 1}},       {"ST0", {RegisterFile::Fpu, 0}},
      {"R_M8", {RegisterFile::Byte, 6}},       {"R_M16", {RegisterFile::Word, 6}},
      {"R_M32", {RegisterFile::Dword, 6}},     {"R_M64", {RegisterFile::Mmx, 6}},
      {"R_M128", {RegisterFile::Xmm, 6}},      {"XMM32", {RegisterFile::Xmm, 6}},
      {"XMM64", {RegisterFile::Xmm, 6}}};
  const auto reg = registers.find(type);
  if (reg != registers.end()) {
    op.file = reg->second.first;
    op.number = reg->second.second;
    return op;
  }
  if (type.rfind("MEM", 0) == 0) {
    op.kind = Kind::Memory;
    op.value = kDisplacement;
    return op;
  }
  op.kind = Kind::Immediate;
  if (type == "char") op.value = 5;
  else if (type == "short") op.value = 0x1234;
  else if (type == "int") op.value = 0x12345678;
  else if (type == "REF") op.value = kReference;
  else ADD_FAILURE() << "no operand for type " << type;
  return op;
}

// The disassembler spells some instructions by another of their names.
std::string DisassemblerName(std::string name, bool noOperands) {
  static const std::map<std::string, std::string> conditions = {
      {"c", "b"},   {"nae", "b"}, {"nb", "ae"}, {"nc", "ae"}, {"z", "e"},   {"nz", "ne"},
      {"na", "be"}, {"nbe", "a"}, {"pe", "p"},  {"po", "np"}, {"nge", "l"}, {"nl", "ge"},
      {"ng", "le"}, {"nle", "g"}};
  if (name.rfind("cmov", 0) == 0) {
    const auto alias = conditions.find(name.substr(4));
    if (alias != conditions.end()) name = "cmov" + alias->second;
  }
  if (name.rfind("repz ", 0) == 0) name = "repe " + name.substr(5);
  if (name.rfind("repnz ", 0) == 0) name = "repne " + name.substr(6);
  // FMUL without operands is the popping multiply of st(1) by st(0).
  if (name == "fmul" && noOperands) return "fmulp";
  static const std::map<std::string, std::string> names = {
      {"fwait", "wait"}, {"fndisi", "fdisi8087_nop"}, {"fneni", "feni8087_nop"}};
  const auto renamed = names.find(name);
  return renamed != names.end() ? renamed->second : name;
}

// The no-wait twin that follows the WAIT byte of a waiting x87 control instruction.
std::string NoWaitName(const std::string& name) { return "fn" + name.substr(1); }

// CMPPD, CMPPS, CMPSD and CMPSS with an immediate predicate are shown as the compare that
// predicate names; empty for other instructions.
std::string PredicateName(const std::string& mnemonic, const std::vector<Operand>& ops) {
  static const char* const predicates[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
  static const std::set<std::string> compares = {"cmppd", "cmpps", "cmpsd", "cmpss"};
  if (!compares.count(mnemonic) || ops.size() != 3 || ops[2].kind != Kind::Immediate) return "";
  return "cmp" + std::string(predicates[ops[2].value & 7]) + mnemonic.substr(3);
}

// Memory sizes this disassembler prints wrongly (GNU objdump shows the instruction's own):
// mnemonic, printed size, true size.
const std::map<std::string, std::pair<std::string, std::string>> kMisprintedSizes = {
    {"comisd", {"xmmword ptr", "qword ptr"}},
    {"comiss", {"xmmword ptr", "dword ptr"}},
    {"fnstsw", {"dword ptr", "word ptr"}}};

std::string ImmediateText(int64_t value) {
  if (value >= 0 && value < 10) return std::to_string(value);
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string MemorySize(const std::string& word) {
  static const std::map<std::string, std::string> sizes = {
      {"mem8", "byte ptr "},     {"r/m8", "byte ptr "},   {"mem16", "word ptr "},
      {"r/m16", "word ptr "},    {"mem32", "dword ptr "}, {"r/m32", "dword ptr "},
      {"xmm32", "dword ptr "},   {"mem64", "qword ptr "}, {"r/m64", "qword ptr "},
      {"xmm64", "qword ptr "},   {"mem128", "xmmword ptr "}, {"r/m128", "xmmword ptr "}};
  const auto size = sizes.find(word);
  return size != sizes.end() ? size->second : "";
}

std::vector<std::string> SplitOperands(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text + ",") {
    if (c == ',') {
      if (!TableFile::Trim(part).empty()) parts.push_back(TableFile::Trim(part));
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// Drops the size of memory operands whose size the row leaves to the instruction ("mem"), and
// the st(0) that the one-register x87 forms name implicitly.
std::vector<std::string> Normalise(std::vector<std::string> ops, const std::string& mnemonic,
                                   const std::vector<bool>& sizeFree) {
  for (size_t i = 0; i < ops.size() && i < sizeFree.size(); ++i) {
    const size_t ptr = ops[i].find("ptr [");
    if (sizeFree[i] && ptr != std::string::npos) ops[i] = ops[i].substr(ptr + 4);
  }
  static const std::set<std::string> twoWay = {"fadd", "fmul", "fsub", "fsubr", "fdiv", "fdivr"};
  if (ops.size() == 2 && ops[0] == "st(0)") ops.erase(ops.begin());
  else if (ops.size() == 2 && ops[1] == "st(0)" && !twoWay.count(mnemonic)) ops.pop_back();
  return ops;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

class RowEncoding : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cs_open(CS_ARCH_X86, CS_MODE_32, &handle_), CS_ERR_OK);
    ASSERT_EQ(TableFile::ReadTree(VQ_SOURCE_DIR, rows_), "");
    for (auto it = rows_.begin(); it != rows_.end();) it = it->first > 485 ? rows_.erase(it) : std::next(it);
    ASSERT_EQ(rows_.size(), 486u);
  }
  void TearDown() override { cs_close(&handle_); }

  // Disassembles the bytes completely; an empty list when any byte is left over.
  std::vector<std::pair<std::string, std::string>> Disassemble(const std::vector<uint8_t>& bytes) {
    cs_insn* insn = nullptr;
    const size_t count = cs_disasm(handle_, bytes.data(), bytes.size(), 0, 0, &insn);
    std::vector<std::pair<std::string, std::string>> out;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
      out.emplace_back(insn[i].mnemonic, insn[i].op_str);
      used += insn[i].size;
    }
    cs_free(insn, count);
    if (used != bytes.size()) out.clear();
    return out;
  }

  csh handle_ = 0;
  std::map<int, TableFile::Row> rows_;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    text += b;
  }
  return text;
}

TEST_F(RowEncoding, EveryMethodDisassemblesToItsInstruction) {
  const std::vector<TableFile::Method> methods = TableFile::Expand(rows_);
  ASSERT_FALSE(methods.empty());
  for (const TableFile::Method& method : methods) {
    const TableFile::Row& row = rows_.at(method.row);
    const std::string what = method.name + TableFile::ParamList(method.params) + " row " +
                             std::to_string(row.number) + " \"" + row.encoding + "\"";
    std::vector<Operand> ops;
    for (size_t i = 0; i < method.params.size(); ++i)
      ops.push_back(MakeOperand(method.params[i], static_cast<int>(i)));
    const std::vector<uint8_t> bytes = Encode(row, ops);
    ASSERT_FALSE(bytes.empty()) << what;

    std::vector<std::pair<std::string, std::string>> insns = Disassemble(bytes);
    ASSERT_FALSE(insns.empty()) << what << " bytes " << Hex(bytes) << " do not decode";

    const std::vector<std::string> words = TableFile::OperandWords(row.syntax);
    std::string mnemonic;
    for (char c : row.mnemonic) mnemonic += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    mnemonic = DisassemblerName(mnemonic, words.empty());
    if (row.encoding.rfind("9B ", 0) == 0) {
      // The waiting forms are WAIT followed by the no-wait instruction.
      ASSERT_EQ(insns.size(), 2u) << what << " bytes " << Hex(bytes);
      EXPECT_EQ(insns[0].first, "wait") << what;
      insns.erase(insns.begin());
      mnemonic = DisassemblerName(NoWaitName(mnemonic), words.empty());
    }
    ASSERT_EQ(insns.size(), 1u) << what << " bytes " << Hex(bytes);

    // Operands are compared where the row names them; implicit ones are the disassembler's.
    std::vector<std::string> expected;
    std::vector<bool> sizeFree;
    const int width = ImmediateWidth(row.encoding);
    for (size_t i = 0; i < ops.size(); ++i) {
      const Operand& op = ops[i];
      sizeFree.push_back(words.at(i) == "mem");
      if (op.kind == Kind::Register) {
        expected.push_back(RegisterName(op.file, op.number));
      } else if (op.kind == Kind::Memory) {
        expected.push_back(MemorySize(words[i]) + "[ebx + 0x10]");
      } else {
        // The template writes the low bytes; a relative target is shown as the address.
        const bool isRelative = row.encoding.find(" -") != std::string::npos;
        const int64_t shown = isRelative || width == 4 ? op.value : op.value & ((int64_t{1} << (8 * width)) - 1);
        expected.push_back(ImmediateText(shown));
      }
    }
    const std::string predicated = PredicateName(mnemonic, ops);
    if (!predicated.empty()) {
      mnemonic = predicated;
      expected.pop_back();
    }
    EXPECT_EQ(insns[0].first, mnemonic) << what << " bytes " << Hex(bytes);
    if (words.empty()) continue;

    std::string shown = insns[0].second;
    const auto misprint = kMisprintedSizes.find(mnemonic);
    if (misprint != kMisprintedSizes.end()) {
      const size_t at = shown.find(misprint->second.first);
      if (at != std::string::npos) shown.replace(at, misprint->second.first.size(), misprint->second.second);
    }
    const std::string want = Join(Normalise(expected, mnemonic, sizeFree));
    const std::string got = Join(Normalise(SplitOperands(shown), mnemonic, sizeFree));
    EXPECT_EQ(got, want) << what << " bytes " << Hex(bytes);
  }
}

}  // namespace
