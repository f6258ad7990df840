// Fixed points of the table, which must read exactly so: their flags words decide the
// operand-size prefix, and callers rely on their templates byte for byte.
#include <gtest/gtest.h>

#include "asm/table/TableFile.h"

namespace {

// Each fixed row is found by its number and compared field by field. The low four flag bits matter
// beside the template: Encode writes 66 for "po" unless they are all set. So row 16, "po 81 /2 iw"
// with 0x1, gets the prefix, while row 17, "po 81 /2 id" with 0xf, does not.
TEST(FixedRows, ReadExactly) {
  std::map<int, TableFile::Row> rows;
  ASSERT_EQ(TableFile::ReadTree(VQ_SOURCE_DIR, rows), "");
  const TableFile::Row fixed[] = {
      {0, "AAA", "", "37", 0x1},
      {2, "AAD", "", "D5 0A", 0x1},
      {3, "AAD", "imm", "D5 ib", 0x1},
      {15, "ADC", "BYTE r/m8,imm8", "80 /2 ib", 0x1},
      {16, "ADC", "WORD r/m16,imm16", "po 81 /2 iw", 0x1},
      {17, "ADC", "DWORD r/m32,imm32", "po 81 /2 id", 0xf},
      {18, "ADC", "WORD r/m16,imm8", "po 83 /2 ib", 0x1},
      {19, "ADC", "DWORD r/m32,imm8", "po 83 /2 ib", 0xf},
      {25, "ADC", "AL,imm8", "14 ib", 0x1},
      {26, "ADC", "AX,imm16", "po 15 iw", 0x1},
      {27, "ADC", "EAX,imm32", "po 15 id", 0xf},
      {33, "LOCK ADD", "mem32,reg32", "p0 po 01 /r", 0xf},
      {39, "ADD", "DWORD r/m32,imm32", "po 81 /0 id", 0xf},
      {43, "LOCK ADD", "WORD mem16,imm16", "p0 po 81 /0 iw", 0x1},
      {49, "ADD", "EAX,imm32", "po 05 id", 0xf},
      {50, "ADDPD", "xmmreg,r/m128", "66 0F 58 /r", 0x1f3f},
      {53, "ADDSS", "xmmreg,xmm32", "p3 0F 58 /r", 0x73f},
      {82, "BOUND", "reg16,mem", "po 62 /r", 0x3},
      {117, "CALL", "imm", "E8 -i", 0x1},
      {119, "CALL", "DWORD r/m32", "po FF /2", 0xf},
      {212, "CMPPS", "xmmreg,r/m128,imm8", "0F C2 /r ib", 0x73f},
      {306, "FADD", "DWORD mem32", "D8 /0", 0x81},
      {307, "FADD", "QWORD mem64", "DC /0", 0x81},
      {308, "FADD", "fpureg", "D8 C0 +r", 0x81},
      {309, "FADD", "ST0,fpureg", "D8 C0 +r", 0x81},
      {310, "FADD", "fpureg,ST0", "DC C0 +r", 0x81},
      {394, "FINIT", "", "9B DB E3", 0x81},
      {445, "FSTSW", "mem16", "9B DD /7", 0x81},
      {446, "FSTSW", "AX", "9B DF E0", 0x87},
      {477, "FXCH", "", "D9 C9", 0x81},
      {478, "FXCH", "fpureg", "D9 C8 +r", 0x81},
      {479, "FXCH", "fpureg,ST0", "D9 C8 +r", 0x81},
      {480, "FXCH", "ST0,fpureg", "D9 C8 +r", 0x81},
  };
  for (const TableFile::Row& want : fixed) {
    const auto found = rows.find(want.number);
    // Fatal, because the iterator is dereferenced next. The field checks below are not, so one run
    // reports every differing field of the rows it reaches.
    ASSERT_NE(found, rows.end()) << "row " << want.number;
    const TableFile::Row& got = found->second;
    EXPECT_EQ(got.mnemonic, want.mnemonic) << "row " << want.number;
    EXPECT_EQ(got.syntax, want.syntax) << "row " << want.number;
    // The template is compared as text, not as the bytes it yields, so even a doubled space fails
    // here although Encode splits on whitespace.
    EXPECT_EQ(got.encoding, want.encoding) << "row " << want.number;
    EXPECT_EQ(got.flags, want.flags) << "row " << want.number;
  }
}

// The code-generator layers name these templates for the x87 forms they call.
TEST(FixedRows, X87FormsOfTheLayers) {
  std::map<int, TableFile::Row> rows;
  ASSERT_EQ(TableFile::ReadTree(VQ_SOURCE_DIR, rows), "");
  // A method carries the number of its row, which leads back from a name and parameter list to the
  // template.
  const std::vector<TableFile::Method> methods = TableFile::Expand(rows);
  struct Case {
    const char* name;
    const char* params;
    const char* encoding;
  };
  // For "DB F0 +r" with ST0 and st(1), Encode takes DB as the escape byte and F0 as the opcode,
  // then adds the number of the operand that is not ST0, giving DB F1.
  const Case cases[] = {
      {"fld", "(MEM32)", "D9 /0"},          {"fstp", "(MEM32)", "D9 /3"},
      {"fild", "(MEM32)", "DB /0"},         {"fistp", "(MEM32)", "DB /3"},
      {"fdiv", "(MEM32)", "D8 /6"},         {"fcomi", "(ST0,FPUREG)", "DB F0 +r"},
      {"fcomip", "(ST0,FPUREG)", "DF F0 +r"}, {"fucomi", "(ST0,FPUREG)", "DB E8 +r"},
      {"fcmovb", "(ST0,FPUREG)", "DA C0 +r"}, {"fcmovnb", "(ST0,FPUREG)", "DB C0 +r"},
      {"ffree", "(FPUREG)", "DD C0 +r"},    {"fstcw", "(MEM16)", "9B D9 /7"},
      {"fldcw", "(MEM16)", "D9 /5"},        {"cmovnz", "(REG32,MEM32)", "po 0F 45 /r"},
  };
  for (const Case& c : cases) {
    const TableFile::Method* method = nullptr;
    // There is no break, so the last match would win if two methods shared a name and parameter
    // list. The pointer stays valid because methods is not changed afterwards.
    for (const TableFile::Method& m : methods)
      if (m.name == c.name && TableFile::ParamList(m.params) == c.params) method = &m;
    ASSERT_NE(method, nullptr) << c.name << c.params;
    EXPECT_EQ(rows.at(method->row).encoding, c.encoding) << c.name << c.params;
  }
}

}  // namespace
