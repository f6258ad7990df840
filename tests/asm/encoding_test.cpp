// Byte strings of known instructions, the addressing modes, and every operand check's message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AsmTestSupport.h"
#include "Disassembler.h"
#include "asm/Assembler.h"
#include "support/TestGuest.h"

using namespace Asm;
using AsmTest::errorOf;

namespace {

// Drives the assembler's encoder one instruction at a time and compares the machine code it
// yields, as hex text, with fixed byte strings. Table rows hold callbacks that emit into an
// `Assembler` passed or captured by reference, so the returned `Encoding` is measured and written
// while that assembler is still alive. Address forms are also decoded again by the disassembler,
// which checks their meaning as well as their bytes. Refused operands are checked through
// `errorOf`, which turns a throw into its message. The emitted code is never executed here.
std::string hexOf(const Encoding& e) { return AsmTest::hex(AsmTest::bytesOf(e)); }

// An address expression with an index, which the emitting code builds field by field.
OperandREF address(int base, int index, int scale, int displacement)
{
    OperandREF r = OperandREF::at(static_cast<std::uint32_t>(displacement));
    // Registers go in by their x86 number: 0 is eax, 1 ecx, 3 ebx, 4 esp and 5 ebp, with -1 for no
    // base. So `address(5, 1, 8, 0)` means [ebp + ecx*8].
    r.reg = base;
    r.index = index;
    // Stored unchecked, so that a bad scale reaches the encoder. A scale of 0 encodes as 1:
    // `address(3, 1, 0, 0)` gives the SIB byte 0B, which is ebx + ecx.
    r.scale = scale;
    return r;
}

struct Case {
    const char* what;
    // Takes the assembler as a parameter because the table is built before any assembler exists.
    std::function<Encoding*(Assembler&)> emit;
    const char* bytes;
};

}  // namespace

// The C++ type of an argument picks the operand size, so the casts in the table matter: `push(1)`
// takes a four-byte immediate (68), a char takes one byte (6A), and a short adds the 66 prefix.
// The strings also pin the form chosen where x86 offers a shorter one: `sub esp,8` uses 81 with a
// 32-bit immediate rather than 83 with a byte, and `shl eax,1` uses C1 with a count byte rather
// than D1.
TEST(Encoding, KnownByteStrings)
{
    const Case cases[] = {
        {"ret -1", [](Assembler& a) { return a.ret(static_cast<char>(-1)); }, "C2 FF FF"},
        {"mov eax,ecx", [](Assembler& a) { return a.mov(eax, ecx); }, "89 C8"},
        {"mov al,cl", [](Assembler& a) { return a.mov(al, cl); }, "88 C8"},
        {"push int 1", [](Assembler& a) { return a.push(1); }, "68 01 00 00 00"},
        {"push char 1", [](Assembler& a) { return a.push(static_cast<char>(1)); }, "6A 01"},
        {"push short 1", [](Assembler& a) { return a.push(static_cast<short>(1)); }, "66 68 01 00"},
        {"pushaw", [](Assembler& a) { return a.pushaw(); }, "66 60"},
        {"out dx,ax", [](Assembler& a) { return a.out(dx, ax); }, "66 EF"},
        {"rep movsd", [](Assembler& a) { return a.rep_movsd(); }, "F3 A5"},
        {"rep movsw", [](Assembler& a) { return a.rep_movsw(); }, "F3 66 A5"},
        {"insw", [](Assembler& a) { return a.insw(); }, "66 6D"},
        {"rep outsb", [](Assembler& a) { return a.rep_outsb(); }, "F3 6E"},
        {"rep stosb", [](Assembler& a) { return a.rep_stosb(); }, "F3 AA"},
        {"shl eax,1", [](Assembler& a) { return a.shl(eax, static_cast<char>(1)); }, "C1 E0 01"},
        {"rcl al,3", [](Assembler& a) { return a.rcl(al, static_cast<char>(3)); }, "C0 D0 03"},
        {"ror word [ebx],cl", [](Assembler& a) { return a.ror(word_ptr[ebx], cl); }, "66 D3 0B"},
        {"shr eax,cl", [](Assembler& a) { return a.shr(eax, cl); }, "D3 E8"},
        {"shld eax,ebx,4", [](Assembler& a) { return a.shld(eax, ebx, static_cast<char>(4)); }, "0F A4 D8 04"},
        {"shrd eax,ebx,cl", [](Assembler& a) { return a.shrd(eax, ebx, cl); }, "0F AD D8"},
        {"sete al", [](Assembler& a) { return a.sete(al); }, "0F 94 D0"},
        {"rdtsc", [](Assembler& a) { return a.rdtsc(); }, "0F 31"},
        {"ud2", [](Assembler& a) { return a.ud2(); }, "0F 0B"},
        {"movq mm0,mm1", [](Assembler& a) { return a.movq(mm0, mm1); }, "0F 6F C1"},
        {"psllw mm1,3", [](Assembler& a) { return a.psllw(mm1, static_cast<char>(3)); }, "0F 71 F1 03"},
        {"psrlq mm2,32", [](Assembler& a) { return a.psrlq(mm2, static_cast<char>(32)); }, "0F 73 D2 20"},
        {"pextrw eax,mm3,2", [](Assembler& a) { return a.pextrw(eax, mm3, static_cast<char>(2)); }, "0F C5 C3 02"},
        {"pinsrw mm0,ax,1", [](Assembler& a) { return a.pinsrw(mm0, ax, static_cast<char>(1)); }, "0F C4 C0 01"},
        {"prefetchnta [esi]", [](Assembler& a) { return a.prefetchnta(byte_ptr[esi]); }, "0F 18 06"},
        {"sfence", [](Assembler& a) { return a.sfence(); }, "0F AE F8"},
        {"lfence", [](Assembler& a) { return a.lfence(); }, "0F AE E8"},
        {"pshufw mm0,mm1,E4", [](Assembler& a) { return a.pshufw(mm0, mm1, static_cast<char>(0xE4)); }, "0F 70 C1 E4"},
        {"paddb xmm0,xmm1", [](Assembler& a) { return a.paddb(xmm0, xmm1); }, "66 0F FC C1"},
        {"paddq mm0,mm1", [](Assembler& a) { return a.paddq(mm0, mm1); }, "0F D4 C1"},
        {"paddd xmm0,[esi]", [](Assembler& a) { return a.paddd(xmm0, xmmword_ptr[esi]); }, "66 0F FE 06"},
        {"pshufd xmm1,[eax+8],1B",
         [](Assembler& a) { return a.pshufd(xmm1, xmmword_ptr[eax + 8], static_cast<char>(0x1B)); },
         "66 0F 70 48 08 1B"},
        {"psrldq xmm3,8", [](Assembler& a) { return a.psrldq(xmm3, static_cast<char>(8)); }, "66 0F 73 DB 08"},
        {"movnti [eax],ecx", [](Assembler& a) { return a.movnti(dword_ptr[eax], ecx); }, "0F C3 08"},
        {"hsubps xmm0,xmm1", [](Assembler& a) { return a.hsubps(xmm0, xmm1); }, "F2 0F 7D C1"},
        {"je char", [](Assembler& a) { return a.je(static_cast<char>(0)); }, "74 00"},
        {"loop cx", [](Assembler& a) { return a.loop(0, cx); }, "67 E2 00"},
        {"lea eax,[ebp-16]", [](Assembler& a) { return a.lea(eax, dword_ptr[ebp - 16]); }, "8D 45 F0"},
        {"call [ebp-16]", [](Assembler& a) { return a.call(dword_ptr[ebp - 16]); }, "FF 55 F0"},
        {"test ah,0x41", [](Assembler& a) { return a.test(ah, static_cast<char>(0x41)); }, "F6 C4 41"},
        {"sub esp,8", [](Assembler& a) { return a.sub(esp, 8); }, "81 EC 08 00 00 00"},
        {"xor_ eax,eax", [](Assembler& a) { return a.xor_(eax, eax); }, "31 C0"},
        {"not_ ecx", [](Assembler& a) { return a.not_(ecx); }, "F7 D1"},
    };
    for (const Case& c : cases) {
        // A new assembler for each row keeps the rows independent of one another and of their
        // order.
        Assembler a(TestGuest());
        EXPECT_EQ(hexOf(*c.emit(a)), c.bytes) << c.what;
    }
}

// The rows sit on the edges of the ModRM rules. Displacements from -128 to 127 take one byte and
// others four, so ebx + 127 ends in 7F but ebx + 128 in 80 00 00 00. A zero displacement is
// dropped except for ebp, whose short form x86 reserves for a bare address, hence 45 00. A base of
// esp needs a SIB byte (24). An index without a base has only a four-byte displacement, even for
// 0x20.
TEST(Encoding, AddressingModes)
{
    // lea eax, [...] with every way of forming an address; Capstone confirms each decodes as meant.
    const struct {
        OperandREF address;
        const char* bytes;
        // Capstone's own wording, which leaves out a zero displacement: 8D 45 00 reads back as
        // [ebp].
        const char* decoded;
    } cases[] = {
        {ebx + 127, "8D 43 7F", "lea eax, [ebx + 0x7f]"},
        {ebx + 128, "8D 83 80 00 00 00", "lea eax, [ebx + 0x80]"},
        {ebx - 128, "8D 43 80", "lea eax, [ebx - 0x80]"},
        {ebx - 129, "8D 83 7F FF FF FF", "lea eax, [ebx - 0x81]"},
        {ebx + 0, "8D 03", "lea eax, [ebx]"},
        {ebp + 0, "8D 45 00", "lea eax, [ebp]"},
        {esp + 0, "8D 04 24", "lea eax, [esp]"},
        {esp + 8, "8D 44 24 08", "lea eax, [esp + 8]"},
        {OperandREF::at(0x1234), "8D 05 34 12 00 00", "lea eax, [0x1234]"},
        {address(-1, 1, 2, 0), "8D 04 4D 00 00 00 00", "lea eax, [ecx*2]"},
        {address(0, 1, 4, 0x1000), "8D 84 88 00 10 00 00", "lea eax, [eax + ecx*4 + 0x1000]"},
        {address(0, 4, 1, 0), "8D 04 04", "lea eax, [esp + eax]"},
        {address(5, 1, 8, 0), "8D 44 CD 00", "lea eax, [ebp + ecx*8]"},
        {address(3, 1, 0, 0), "8D 04 0B", "lea eax, [ebx + ecx]"},
        // ESP as index with scale 1 and no base is ESP as base: the displacement sized as for any base.
        {address(-1, 4, 1, 0), "8D 04 24", "lea eax, [esp]"},
        {address(-1, 4, 1, 8), "8D 44 24 08", "lea eax, [esp + 8]"},
        {address(-1, 4, 1, 0x1000), "8D 84 24 00 10 00 00", "lea eax, [esp + 0x1000]"},
        {address(-1, 1, 1, 0x20), "8D 04 0D 20 00 00 00", "lea eax, [ecx + 0x20]"},
    };
    Disassembler dis;
    for (const auto& c : cases) {
        Assembler a(TestGuest());
        Encoding* e = a.lea(eax, dword_ptr[c.address]);
        EXPECT_EQ(hexOf(*e), c.bytes) << c.decoded;
        // `length` must come first, since `writeCode` fills a buffer that the caller has already
        // sized.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e->length(0)));
        e->writeCode(bytes.data(), 0, true);
        // This check doesn't rest on the expected bytes, so a wrong string in the table can't pass
        // merely by matching the encoder.
        EXPECT_EQ(dis.single(bytes), c.decoded);
    }
}

// In a SIB byte, index number 4 means no index, so esp can't be scaled. With scale 1 the encoder
// can swap base and index, which is why `address(0, 4, 1, 0)` encodes in the addressing test while
// the same operands with scale 2 are refused here. The rows that call `x86` directly pass
// combinations that reach the builder's own checks.
TEST(Encoding, OperandChecksThrowTheirMessages)
{
    // Shared by all the rows, so the count at the end covers every failed attempt together.
    Assembler a(TestGuest());
    const struct {
        std::function<void()> emit;
        const char* message;
    } cases[] = {
        {[&] { a.lea(eax, dword_ptr[address(0, 1, 3, 0)]); }, "Invalid scale value '3'"},
        {[&] { a.lea(eax, dword_ptr[address(0, 4, 2, 0)]); }, "ESP can't be scaled index in memory reference"},
        {[&] { a.lea(eax, dword_ptr[address(-1, 4, 2, 0)]); }, "ESP can't be scaled index in memory reference"},
        {[&] { a.mov(dword_ptr[OperandREF("here")], OperandREF("there")); },
         "Instruction can't have multiple references"},
        // No row takes two memory operands or two immediates; the builder still refuses them.
        {[&] { a.x86(1166, dword_ptr[address(0, 1, 2, 0)], dword_ptr[ebx + 0], Operand(Operand::VOID)); },
         "Memory reference can't have multiple index registers"},
        {[&] { a.x86(1166, dword_ptr[eax + 0], dword_ptr[ebx + 0], Operand(Operand::VOID)); },
         "Memory reference can't have multiple scale factors"},
        {[&] { a.x86(1166, OperandIMM(1), OperandIMM(2), Operand(Operand::VOID)); },
         "Instruction can't have multiple immediate operands"},
        {[&] {
             // An operand kind the first place cannot take.
             Operand odd(0x1000000);
             // VOID fills the unused operand places, leaving the odd kind in the first place as
             // the only thing to refuse.
             a.x86(1001, odd, Operand(Operand::VOID), Operand(Operand::VOID));
         },
         "Internal error in '<function signature unavailable>'"},
        {[&] { a.x86(12, Operand(Operand::VOID), Operand(Operand::VOID), Operand(Operand::VOID)); },
         "Internal error in '<function signature unavailable>'"},
    };
    // A row that throws nothing fails too, because `errorOf` then returns "(no error)".
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.emit), c.message);
    // A failed instruction leaves the code list as it was.
    EXPECT_EQ(a.instructionCount(), 0);
}

TEST(Encoding, RecordLimits)
{
    Encoding e;
    // Four prefixes are the limit. The values 60 to 63 show that only the number of prefixes
    // counts here, so the fifth call fails although 66 is a real prefix.
    for (int i = 0; i < 4; ++i) e.addPrefix(static_cast<std::uint8_t>(0x60 + i));
    EXPECT_EQ(errorOf([&] { e.addPrefix(0x66); }), "Too many prefixes in opcode");

    Assembler a(TestGuest());
    // The char argument selects the two-byte jump, whose offset is one signed byte. Both ends of
    // its range, -128 and 127, must be accepted, and 128 is the first value refused.
    Encoding* shortJump = a.je(static_cast<char>(0));
    shortJump->setJumpOffset(-128);
    shortJump->setJumpOffset(127);
    EXPECT_EQ(errorOf([&] { shortJump->setJumpOffset(128); }), "Jump offset range too big");
    // Even an offset of 0 is refused: the check is on the width of the field, not on the value.
    EXPECT_EQ(errorOf([&] { shortJump->setCallOffset(0); }), "Call offset should be 32-bit");
    // A plain int selects the near form, whose 32-bit offset is kept in the immediate field, where
    // `getImmediate` reads it back.
    Encoding* nearJump = a.je(0);
    nearJump->setJumpOffset(100000);
    EXPECT_EQ(nearJump->getImmediate(), 100000);

    // A disabled instruction keeps its record but takes up no bytes, and printing it returns 0.
    Encoding* disabled = a.nop()->disable();
    EXPECT_EQ(disabled->length(0), 0);
    std::string listing;
    EXPECT_EQ(disabled->printCode(listing), 0);
}

// Without an argument, `db`, `dw` and `dd` give one, two and four bytes of CC. A memory operand
// gives a count instead: `dw` with 2 yields four bytes, and a negative count yields none. A char
// passed to `dw` is sign-extended, so -1 becomes FF FF. Text keeps its terminating zero, while a
// null pointer gives no bytes.
TEST(Encoding, Directives)
{
    const struct {
        std::function<Encoding*(Assembler&)> emit;
        // Position the code is measured and written for. It matters to `align`, which pads with 90
        // up to the next multiple: from 0x1003 to 0x1010 is 13 bytes, and from 0x1010 none.
        std::uint32_t at;
        const char* bytes;
    } cases[] = {
        {[](Assembler& a) { return a.db(); }, 0, "CC"},
        {[](Assembler& a) { return a.dw(); }, 0, "CC CC"},
        {[](Assembler& a) { return a.dd(); }, 0, "CC CC CC CC"},
        {[](Assembler& a) { return a.dw(static_cast<char>(-1)); }, 0, "FF FF"},
        {[](Assembler& a) { return a.dw(static_cast<short>(0x1234)); }, 0, "34 12"},
        {[](Assembler& a) { return a.dd(1); }, 0, "01 00 00 00"},
        {[](Assembler& a) { return a.dd(-2); }, 0, "FE FF FF FF"},
        {[](Assembler& a) { return a.db(const_cast<char*>("abc")); }, 0, "61 62 63 00"},
        {[](Assembler& a) { return a.db(const_cast<char*>("")); }, 0, "00"},
        {[](Assembler& a) { return a.db(static_cast<char*>(nullptr)); }, 0, ""},
        {[](Assembler& a) { return a.db(OperandREF("abc")); }, 0, "61 62 63 00"},
        {[](Assembler& a) { return a.dd(OperandREF("abc")); }, 0, "FF FF FF FF"},
        {[](Assembler& a) { return a.dw(dword_ptr[OperandREF::at(2)]); }, 0, "CC CC CC CC"},
        {[](Assembler& a) { return a.db(dword_ptr[OperandREF::at(-3)]); }, 0, ""},
        {[](Assembler& a) { return a.align(16); }, 0x1003, "90 90 90 90 90 90 90 90 90 90 90 90 90"},
        {[](Assembler& a) { return a.align(16); }, 0x1010, ""},
        {[](Assembler& a) { return a.align(0); }, 0x1003, ""},
        {[](Assembler& a) { return a.align(-4); }, 0x1003, ""},
    };
    for (const auto& c : cases) {
        Assembler a(TestGuest());
        Encoding* e = c.emit(a);
        // Must use the same position as the `writeCode` call below, or the padding written could
        // differ from the buffer's size.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e->length(c.at)));
        e->writeCode(bytes.data(), c.at, true);
        std::string text;
        // Room for two hex digits, a space and the terminator.
        char b[4];
        for (std::uint8_t v : bytes) {
            std::snprintf(b, sizeof b, "%02X ", v);
            text += b;
        }
        // Rows that emit nothing leave the text empty, and `pop_back` on an empty string is
        // undefined.
        if (!text.empty()) text.pop_back();
        EXPECT_EQ(text, c.bytes);
    }
    // The caller's text may change once the directive is emitted.
    Assembler a(TestGuest());
    char text[] = "xyz";
    Encoding* e = a.db(text);
    // Changed before the bytes are read, so the 78 for x below shows that `db` took its own copy.
    text[0] = 'q';
    EXPECT_EQ(hexOf(*e), "78 79 7A 00");

    // 64 is the largest alignment accepted. Larger values fail in two ways: 65 and 256 exceed that
    // limit, while 300 gets the message that names its size.
    EXPECT_EQ(errorOf([&] { a.align(64)->length(1); }), "(no error)");
    EXPECT_EQ(errorOf([&] { a.align(65)->length(1); }), "Alignment greater than 64");
    EXPECT_EQ(errorOf([&] { a.align(256)->length(1); }), "Alignment greater than 64");
    EXPECT_EQ(errorOf([&] { a.align(300)->length(1); }), "ALIGN value too big: 300 bytes");
}
