// The register dump: the text it appends, the file it chooses, and the state it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "LayersTestSupport.h"
#include "asm/layers/Conversions.h"
#include "support/TempDir.h"
#include "support/TestGuest.h"

using namespace Asm;
using LayersTest::GuestBlock;
using LayersTest::run;
namespace fs = std::filesystem;

namespace {

// Runs each case in an empty folder of its own, where the dump files land.
class RegisterDump : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
    void TearDown() override { Emulator::stopEmulation(); }

    static std::string read(const char* name)
    {
        std::ifstream in(name);
        if (!in) return "(missing)";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The block the dump writes for eight registers of four lanes.
    static std::string expected(const float (&lanes)[8][4])
    {
        std::string text;
        char line[512];
        for (int r = 0; r < 8; ++r) {
            std::snprintf(line, sizeof line, "xmm%d: %f, %f, %f, %f\n", r, static_cast<double>(lanes[r][0]),
                          static_cast<double>(lanes[r][1]), static_cast<double>(lanes[r][2]),
                          static_cast<double>(lanes[r][3]));
            text += line;
        }
        return text + "\n";
    }

    TempDir folder_{TempDir::kEnter};
};

float sampleLane(int r, int k)
{
    switch ((r * 4 + k) % 7) {
    case 0: return static_cast<float>(r) + 0.25f * static_cast<float>(k);
    case 1: return -1234.5f;
    case 2: return 1e10f;
    case 3: return std::numeric_limits<float>::infinity();
    case 4: return std::numeric_limits<float>::quiet_NaN();
    case 5: return -0.0f;
    default: return 3.0e-7f;
    }
}

}  // namespace

TEST_F(RegisterDump, NativeRegistersAppendOneBlockPerRunAndKeepTheGeneralRegisters)
{
    float lanes[8][4];
    GuestBlock values(32);
    GuestBlock out(8);
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 4; ++k) {
            lanes[r][k] = sampleLane(r, k);
            values.setFloat(4 * r + k, lanes[r][k]);
        }
    }
    Emulator e(TestGuest());
    for (int r = 0; r < 8; ++r) e.movups(XMMREG(r), xmmword_ptr[REF::at(values.at(4 * r))]);
    e.mov(eax, 0xA);
    e.mov(ecx, 0xC);
    e.mov(edx, 0xD);
    e.mov(ebx, 0xB);
    e.push(esi);
    e.mov(esi, 0x51);
    e.emitRegisterDump();
    for (int i = 0; i < 5; ++i) {
        static const REG32 regs[] = {REG32(0), REG32(1), REG32(2), REG32(3), REG32(6)};
        e.mov(dword_ptr[REF::at(out.at(i))], regs[i]);
    }
    e.pop(esi);
    e.ret();
    EXPECT_STREQ(Emulator::dumpFileName(), "dumpNative.txt");
    run(e, {});
    run(e, {});
    EXPECT_EQ(read("dumpNative.txt"), expected(lanes) + expected(lanes));
    EXPECT_EQ(read("dumpEmulate.txt"), "(missing)");
    const std::uint32_t kept[] = {0xA, 0xC, 0xD, 0xB, 0x51};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out.word(i), kept[i]) << i;
}

TEST_F(RegisterDump, EmulatedRegistersGoToTheFileChosenWhenTheRoutineWasMade)
{
    Emulator emulated(TestGuest());
    float lanes[8][4];
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 4; ++k) {
            lanes[r][k] = sampleLane(7 - r, k);
            TestGuest().writeU32(emulated.xmmFile(r, k), LayersTest::bitsOf(lanes[r][k]));
        }
    }
    Emulator::startEmulation();
    emulated.emitRegisterDump();
    emulated.ret();
    // A dump made later with the switch off does not move the earlier routine's file.
    Emulator::stopEmulation();
    Emulator native(TestGuest());
    native.emitRegisterDump();
    native.ret();
    EXPECT_STREQ(Emulator::dumpFileName(), "dumpNative.txt");
    run(emulated, {});
    EXPECT_EQ(read("dumpEmulate.txt"), expected(lanes));
    EXPECT_EQ(read("dumpNative.txt"), "(missing)");
}

TEST_F(RegisterDump, AFileThatCannotBeOpenedIsSkipped)
{
    fs::create_directory("dumpNative.txt");  // a folder where the file should go
    GuestBlock out(2);
    Emulator e(TestGuest());
    e.mov(ebx, 0x77);
    e.emitRegisterDump();
    e.mov(dword_ptr[REF::at(out.at(0))], ebx);
    e.ret();
    run(e, {});
    EXPECT_EQ(out.word(0), 0x77u);
    EXPECT_TRUE(fs::is_directory("dumpNative.txt"));
}

TEST_F(RegisterDump, ValuesPendingInRegistersSurviveTheDump)
{
    // A variable whose load is still pending when the dump is made, used after it.
    GuestBlock data(4);
    data.setWord(0, 1234);
    CodeGenerator g(TestGuest());
    g.prologue();
    {
        CodeGenerator::Int p, x;
        g.mov(REG32(p), g.argument(0));
        const REG32 base = p;
        g.mov(REG32(x), dword_ptr[base]);
        x += 1;
        // Both bound again with loads that nothing has used yet, in the registers the dump
        // routine works with.
        g.spillAll();
        (void)REG32(p);
        (void)REG32(x);
        g.emitRegisterDump();
        x += 10;
        const REG32 b = p;
        g.mov(dword_ptr[b + 4], REG32(x));
    }
    g.epilogue();
    run(g, {data.address()});
    EXPECT_EQ(data.word(1), 1245u);
}
