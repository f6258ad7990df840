// The x87 and SSE forms that compiled scripts and the code-generator layers use, written from
// the table rows through the methods that select them, run on the emulated CPU and must compute
// what the host computes.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "asm/table/TableFile.h"
#include "asm/table/TemplateEncoder.h"

namespace {

using namespace TemplateEncoder;

constexpr uint32_t kCode = 0x100000;
constexpr uint32_t kData = 0x200000;  // held in ebx while the code runs
constexpr uint32_t kPage = 0x10000;

struct Arg {
  std::string type;
  Operand op;
};

Arg Register(const std::string& type, RegisterFile file, int number) {
  Arg a{type, {}};
  a.op.kind = Kind::Register;
  a.op.file = file;
  a.op.number = number;
  a.op.type = type;
  return a;
}
Arg St(int i) { return Register("FPUREG", RegisterFile::Fpu, i); }
Arg St0() { return Register("ST0", RegisterFile::Fpu, 0); }
Arg Ax() { return Register("AX", RegisterFile::Word, 0); }
Arg Reg32(int i) { return Register("REG32", RegisterFile::Dword, i); }
Arg Xmm(int i) { return Register("XMMREG", RegisterFile::Xmm, i); }
Arg Mem(const std::string& type, int offset) {
  Arg a{type, {}};
  a.op.kind = Kind::Memory;
  a.op.value = offset;
  a.op.type = type;
  return a;
}
Arg Char(int value) {
  Arg a{"char", {}};
  a.op.kind = Kind::Immediate;
  a.op.value = value;
  a.op.type = "char";
  return a;
}

// Writes code the way the assembler's methods do: the method named by its name and parameter
// types selects its row, and the row's template is applied to the arguments.
class Program {
 public:
  explicit Program(const std::vector<TableFile::Method>& methods, const std::map<int, TableFile::Row>& rows)
      : methods_(methods), rows_(rows) {}

  void Emit(const std::string& name, const std::vector<Arg>& args) {
    std::vector<std::string> types;
    std::vector<Operand> ops;
    for (const Arg& a : args) {
      types.push_back(a.type);
      ops.push_back(a.op);
    }
    for (const TableFile::Method& m : methods_) {
      if (m.name != name || m.params != types) continue;
      const std::vector<uint8_t> bytes = Encode(rows_.at(m.row), ops);
      ASSERT_FALSE(bytes.empty()) << name << TableFile::ParamList(types);
      code_.insert(code_.end(), bytes.begin(), bytes.end());
      return;
    }
    ADD_FAILURE() << "no method " << name << TableFile::ParamList(types);
  }

  const std::vector<uint8_t>& Code() const { return code_; }

 private:
  const std::vector<TableFile::Method>& methods_;
  const std::map<int, TableFile::Row>& rows_;
  std::vector<uint8_t> code_;
};

class Guest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TableFile::ReadTree(VQ_SOURCE_DIR, rows_), "");
    methods_ = TableFile::Expand(rows_);
    ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc_, kCode, kPage, UC_PROT_ALL), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc_, kData, kPage, UC_PROT_READ | UC_PROT_WRITE), UC_ERR_OK);
    // SSE instructions fault unless the operating system has enabled them.
    uint32_t cr4 = 0;
    uc_reg_read(uc_, UC_X86_REG_CR4, &cr4);
    cr4 |= 0x600;  // OSFXSR, OSXMMEXCPT
    uc_reg_write(uc_, UC_X86_REG_CR4, &cr4);
  }
  void TearDown() override {
    if (uc_) uc_close(uc_);
  }

  template <typename T>
  void Poke(uint32_t offset, T value) {
    ASSERT_EQ(uc_mem_write(uc_, kData + offset, &value, sizeof value), UC_ERR_OK);
  }
  template <typename T>
  T Peek(uint32_t offset) {
    T value{};
    EXPECT_EQ(uc_mem_read(uc_, kData + offset, &value, sizeof value), UC_ERR_OK);
    return value;
  }

  void Run(const Program& program) {
    const std::vector<uint8_t>& code = program.Code();
    ASSERT_FALSE(code.empty());
    ASSERT_LE(code.size(), kPage);
    ASSERT_EQ(uc_mem_write(uc_, kCode, code.data(), code.size()), UC_ERR_OK);
    uint32_t base = kData;
    uc_reg_write(uc_, UC_X86_REG_EBX, &base);
    const uc_err err = uc_emu_start(uc_, kCode, kCode + static_cast<uint32_t>(code.size()), 0, 0);
    ASSERT_EQ(err, UC_ERR_OK) << uc_strerror(err);
  }

  uint32_t Eax() {
    uint32_t value = 0;
    uc_reg_read(uc_, UC_X86_REG_EAX, &value);
    return value;
  }
  uint32_t Eflags() {
    uint32_t value = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &value);
    return value;
  }
  std::array<uint32_t, 4> XmmLanes(int i) {
    uint8_t bytes[16] = {};
    uc_reg_read(uc_, UC_X86_REG_XMM0 + i, bytes);
    std::array<uint32_t, 4> lanes{};
    std::memcpy(lanes.data(), bytes, sizeof bytes);
    return lanes;
  }

  std::map<int, TableFile::Row> rows_;
  std::vector<TableFile::Method> methods_;
  uc_engine* uc_ = nullptr;
};

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// The script body's shape: load a variable, combine it with another from memory, store the
// result; every operation of a mission expression, single precision in memory.
TEST_F(Guest, X87ArithmeticMatchesTheHost) {
  struct Case {
    float a, b;
  };
  const Case cases[] = {{1.5f, 0.25f}, {-3.0f, 7.0f}, {1e30f, 3e-5f}, {0.1f, 0.2f}, {5.0f, -0.0f}, {1.0f, 3.0f}};
  for (const Case& c : cases) {
    Program p(methods_, rows_);
    const char* ops[] = {"fadd", "fsub", "fmul", "fdiv", "fsubr", "fdivr"};
    for (int i = 0; i < 6; ++i) {
      p.Emit("fld", {Mem("MEM32", 0)});
      p.Emit(ops[i], {Mem("MEM32", 4)});
      p.Emit("fstp", {Mem("MEM32", 16 + 4 * i)});
    }
    // The same through the register forms and a double in memory.
    p.Emit("fld", {Mem("MEM32", 4)});
    p.Emit("fld", {Mem("MEM32", 0)});
    p.Emit("fmul", {St0(), St(1)});
    p.Emit("fadd", {Mem("MEM64", 8)});
    p.Emit("fstp", {Mem("MEM32", 40)});
    p.Emit("fstp", {St(0)});
    Poke(0, c.a);
    Poke(4, c.b);
    Poke(8, static_cast<double>(c.a));
    Run(p);

    volatile float a = c.a, b = c.b;
    const float want[] = {a + b, a - b, a * b, a / b, b - a, b / a};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(Bits(Peek<float>(16 + 4 * i)), Bits(want[i])) << ops[i] << " " << c.a << ", " << c.b;
    // The x87 keeps the intermediate in extended precision, as the host's long double does.
    const float fused = static_cast<float>(static_cast<long double>(a) * b + static_cast<long double>(a));
    EXPECT_EQ(Bits(Peek<float>(40)), Bits(fused)) << c.a << ", " << c.b;
  }
}

// Compiled conditions compare with fcomp and test the condition bits of the status word in AH.
TEST_F(Guest, X87CompareSetsTheStatusBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a, b;
  };
  const Case cases[] = {{1.0f, 2.0f}, {2.0f, 1.0f}, {-0.0f, 0.0f}, {3.5f, 3.5f}, {nan, 1.0f}, {-1e20f, 1e20f}};
  for (const Case& c : cases) {
    Program p(methods_, rows_);
    p.Emit("fld", {Mem("MEM32", 0)});
    p.Emit("fcomp", {Mem("MEM32", 4)});
    p.Emit("fstsw", {Ax()});
    p.Emit("fnstsw", {Mem("MEM16", 8)});
    Poke(0, c.a);
    Poke(4, c.b);
    Run(p);

    const uint32_t c0 = 0x100, c2 = 0x400, c3 = 0x4000;
    const bool unordered = std::isnan(c.a) || std::isnan(c.b);
    uint32_t want = 0;
    if (unordered) want = c0 | c2 | c3;
    else if (c.a < c.b) want = c0;
    else if (c.a == c.b) want = c3;
    EXPECT_EQ(Eax() & (c0 | c2 | c3), want) << c.a << " vs " << c.b;
    EXPECT_EQ(Peek<uint16_t>(8), static_cast<uint16_t>(Eax())) << "stored status word";
    EXPECT_EQ((Eax() >> 11) & 7, 0u) << "fcomp pops what fld pushed";
  }
}

// Integer loads and stores round to nearest even, as the host's default rounding does.
TEST_F(Guest, X87IntegerConversionsMatchTheHost) {
  const float values[] = {2.5f, 3.5f, -2.5f, -7.75f, 1e9f, 0.49999997f};
  for (float v : values) {
    Program p(methods_, rows_);
    p.Emit("fld", {Mem("MEM32", 0)});
    p.Emit("fistp", {Mem("MEM32", 4)});
    p.Emit("fild", {Mem("MEM32", 4)});
    p.Emit("fstp", {Mem("MEM64", 8)});
    p.Emit("fld", {Mem("MEM32", 0)});
    p.Emit("fisttp", {Mem("MEM32", 16)});
    Poke(0, v);
    Run(p);
    const auto rounded = static_cast<int32_t>(std::nearbyint(v));
    EXPECT_EQ(Peek<int32_t>(4), rounded) << v;
    EXPECT_EQ(Peek<double>(8), static_cast<double>(rounded)) << v;
    EXPECT_EQ(Peek<int32_t>(16), static_cast<int32_t>(v)) << "truncating store of " << v;
  }
}

// The scalar SSE forms the code-generator layers use: arithmetic from memory, compare masks,
// ordered compares into EFLAGS and conversions between floats and integers.
TEST_F(Guest, SseScalarFormsMatchTheHost) {
  struct Case {
    int32_t i;
    float f;
  };
  const Case cases[] = {{7, 0.5f}, {-3, 2.75f}, {100000, -1e-3f}, {0, 3.0f}, {3, 3.0f}};
  for (const Case& c : cases) {
    Program p(methods_, rows_);
    p.Emit("cvtsi2ss", {Xmm(0), Mem("MEM32", 0)});         // xmm0 = i
    p.Emit("cvtsi2ss", {Xmm(1), Mem("MEM32", 0)});
    p.Emit("addss", {Xmm(1), Mem("MEM32", 4)});            // xmm1 = i + f
    p.Emit("cvtsi2ss", {Xmm(2), Mem("MEM32", 0)});
    p.Emit("divss", {Xmm(2), Mem("MEM32", 4)});            // xmm2 = i / f
    p.Emit("cvtsi2ss", {Xmm(3), Mem("MEM32", 0)});
    p.Emit("cmpltss", {Xmm(3), Mem("MEM32", 4)});          // xmm3 = i < f ? ~0 : 0
    p.Emit("cvtss2sd", {Xmm(4), Mem("MEM32", 4)});         // xmm4 = (double)f
    p.Emit("addsd", {Xmm(4), Mem("MEM64", 8)});            // xmm4 += (double)i
    p.Emit("cvtsi2sd", {Xmm(5), Mem("MEM32", 0)});
    p.Emit("cvttsd2si", {Reg32(0), Xmm(4)});
    p.Emit("comiss", {Xmm(0), Mem("MEM32", 4)});
    Poke(0, c.i);
    Poke(4, c.f);
    Poke(8, static_cast<double>(c.i));
    Run(p);

    volatile float fi = static_cast<float>(c.i), f = c.f;
    EXPECT_EQ(XmmLanes(0)[0], Bits(fi)) << c.i;
    EXPECT_EQ(XmmLanes(1)[0], Bits(fi + f)) << c.i << " + " << c.f;
    EXPECT_EQ(XmmLanes(2)[0], Bits(fi / f)) << c.i << " / " << c.f;
    EXPECT_EQ(XmmLanes(3)[0], fi < f ? 0xFFFFFFFFu : 0u) << c.i << " < " << c.f;
    const double sum = static_cast<double>(c.f) + static_cast<double>(c.i);
    const auto lanes = XmmLanes(4);
    EXPECT_EQ(std::bit_cast<double>(uint64_t{lanes[1]} << 32 | lanes[0]), sum);
    EXPECT_EQ(static_cast<int32_t>(Eax()), static_cast<int32_t>(sum)) << "truncated " << sum;
    const uint32_t zf = 0x40, cf = 0x1;
    const uint32_t want = fi < f ? cf : fi == f ? zf : 0;
    EXPECT_EQ(Eflags() & (zf | cf), want) << c.i << " vs " << c.f;
  }
}

// The packed forms work lane by lane; the predicate byte of CMPPS picks the compare.
TEST_F(Guest, SsePackedFormsWorkPerLane) {
  const float a[4] = {1.0f, -2.0f, 3.5f, 0.0f};
  const float b[4] = {2.0f, -2.0f, 1.0f, -0.5f};
  Program p(methods_, rows_);
  p.Emit("cvtdq2ps", {Xmm(0), Mem("MEM128", 32)});        // lanes from integers
  p.Emit("cvtps2dq", {Xmm(6), Mem("MEM128", 0)});         // a rounded to integers
  p.Emit("cvttps2dq", {Xmm(7), Mem("MEM128", 0)});
  p.Emit("addps", {Xmm(2), Mem("MEM128", 0)});            // xmm2 starts at zero
  p.Emit("addps", {Xmm(2), Mem("MEM128", 16)});
  p.Emit("cmpps", {Xmm(3), Mem("MEM128", 16), Char(2)});  // xmm3 = 0 <= b
  p.Emit("andps", {Xmm(3), Mem("MEM128", 0)});            // keeps a where b >= 0
  p.Emit("divps", {Xmm(5), Mem("MEM128", 16)});           // 0 / b
  for (int i = 0; i < 4; ++i) {
    Poke(4 * i, a[i]);
    Poke(16 + 4 * i, b[i]);
    Poke(32 + 4 * i, static_cast<int32_t>(10 * i - 15));
  }
  Run(p);
  for (int i = 0; i < 4; ++i) {
    volatile float x = a[i], y = b[i];
    EXPECT_EQ(XmmLanes(0)[i], Bits(static_cast<float>(10 * i - 15))) << i;
    EXPECT_EQ(static_cast<int32_t>(XmmLanes(6)[i]), static_cast<int32_t>(std::nearbyint(x))) << i;
    EXPECT_EQ(static_cast<int32_t>(XmmLanes(7)[i]), static_cast<int32_t>(x)) << i;
    EXPECT_EQ(XmmLanes(2)[i], Bits(x + y)) << i;
    EXPECT_EQ(XmmLanes(3)[i], 0.0f <= y ? Bits(x) : 0u) << i;
    EXPECT_EQ(XmmLanes(5)[i], Bits(0.0f / y)) << i;
  }
}

}  // namespace
