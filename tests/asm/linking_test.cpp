// Labels, linking into the guest, entry points and the assembler's life cycle.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "AsmTestSupport.h"
#include "Disassembler.h"
#include "asm/Assembler.h"
#include "asm/CodeBuffer.h"
#include "asm/EncodingBuilder.h"
#include "platform/Guest.h"
#include "support/TestGuest.h"

using namespace Asm;
using Platform::Guest;
using AsmTest::errorOf;

namespace {

std::vector<std::uint8_t> guestBytes(std::uint32_t address, std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(TestGuest().read(address, bytes.data(), size));
    return bytes;
}

std::int32_t rel32At(std::uint32_t address)
{
    std::uint32_t v = 0;
    EXPECT_TRUE(TestGuest().readU32(address, v));
    return static_cast<std::int32_t>(v);
}

}  // namespace

TEST(Linking, ForwardBackwardAndTwiceDefinedLabels)
{
    Assembler a(TestGuest());
    a.jmp(OperandREF("twice"));   // before both definitions: the first
    a.label("back");
    a.nop();
    a.label("twice");
    a.nop();
    a.je(OperandREF("twice"));    // between the definitions: the first
    a.jne(OperandREF("ahead"));   // forward
    a.label("twice");
    a.jmp(OperandREF("twice"));   // after both: the second
    a.jmp(OperandREF("back"));    // backward
    a.label("ahead");
    a.ret();
    const std::uint32_t start = a.callable();
    ASSERT_NE(start, 0u);
    const std::uint32_t back = a.callable("back");
    const std::uint32_t first = a.callable("twice");
    const std::uint32_t ahead = a.callable("ahead");
    EXPECT_EQ(back, start + 5);
    EXPECT_EQ(first, start + 6);
    EXPECT_EQ(ahead, start + 6 + 1 + 6 + 6 + 5 + 5);
    EXPECT_EQ(start + 5 + rel32At(start + 1), first);
    EXPECT_EQ(start + 13 + rel32At(start + 9), first);
    EXPECT_EQ(start + 19 + rel32At(start + 15), ahead);
    const std::uint32_t second = start + 19;
    EXPECT_EQ(second + 5 + rel32At(second + 1), second);
    EXPECT_EQ(second + 10 + rel32At(second + 6), back);
    EXPECT_EQ(a.callable("never"), 0u);
}

TEST(Linking, FailuresLeaveTheCodeUnlinked)
{
    const std::uint32_t inUse = TestGuest().bytesInUse();
    {
        Assembler a(TestGuest());
        a.loop(OperandREF("far"));
        for (int i = 0; i < 200; ++i) a.nop();
        a.label("far");
        a.ret();
        EXPECT_EQ(errorOf([&] { a.callable(); }), "Jump offset range too big");
        EXPECT_EQ(TestGuest().bytesInUse(), inUse);
        // Linking again fails the same way instead of handing out half-written code.
        EXPECT_EQ(errorOf([&] { a.callable(); }), "Jump offset range too big");
    }
    {
        Assembler a(TestGuest());
        Encoding* jump = a.jmp(OperandREF("nowhere"));  // accepted when assembled
        a.ret();
        EXPECT_EQ(errorOf([&] { a.callable(); }), "Unresolved identifier 'nowhere'");
        // A later fix of the code links with the records' own values, not patched ones.
        jump->disable();
        a.label("nowhere");
        std::uint32_t start = 0;
        EXPECT_EQ(errorOf([&] { start = a.callable(); }), "(no error)");
        EXPECT_EQ(guestBytes(start, 1)[0], 0xC3);
    }
    {
        Assembler a(TestGuest());
        a.je(static_cast<char>(0x10));  // a short form cannot take an absolute target
        EXPECT_EQ(errorOf([&] { a.callable(); }), "Call offset should be 32-bit");
    }
    EXPECT_EQ(TestGuest().bytesInUse(), inUse);
}

TEST(Linking, AlignmentFillStaysInsideTheBlock)
{
    Assembler a(TestGuest());
    for (int i = 0; i < 40; ++i) {
        a.nop();
        a.align(64);
        a.label(("aligned" + std::to_string(i)).c_str());
    }
    a.align(48);  // not a power of two
    a.label("odd");
    a.ret();
    const std::uint32_t start = a.callable();
    ASSERT_NE(start, 0u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(a.callable(("aligned" + std::to_string(i)).c_str()) % 64, 0u) << i;
    }
    EXPECT_EQ(a.callable("odd") % 48, 0u);
    EXPECT_EQ(guestBytes(a.callable("odd"), 1)[0], 0xC3);
}

TEST(Linking, MixedAlignmentsFitWhereverTheBlockStarts)
{
    // Sized at address 0 these need no fill at all; placed elsewhere they need up to 59 + 63 + 47.
    std::vector<std::uint32_t> shims;
    for (int shift = 0; shift < 16; ++shift) {
        // Each pass takes another page of code first, so the code block starts a page further on.
        shims.push_back(TestGuest().allocateCode(16));
        Assembler a(TestGuest());
        a.align(48);
        a.label("a48");
        a.align(64);
        a.label("a64");
        a.align(60);
        a.label("a60");
        a.ret();
        std::uint32_t start = 0;
        ASSERT_EQ(errorOf([&] { start = a.callable(); }), "(no error)") << shift;
        EXPECT_EQ(a.callable("a48") % 48, 0u);
        EXPECT_EQ(a.callable("a64") % 64, 0u);
        EXPECT_EQ(a.callable("a60") % 60, 0u);
        EXPECT_EQ(guestBytes(a.callable("a60"), 1)[0], 0xC3);
    }
    for (std::uint32_t shim : shims) TestGuest().release(shim);
}

TEST(Linking, ReferencesPatchTheFieldThatCarriesThem)
{
    Assembler a(TestGuest());
    a.mov(dword_ptr[ebx + 4], OperandREF("data"));  // the immediate names the label
    a.mov(eax, dword_ptr[OperandREF("data")]);       // the address names the label
    a.label("data");
    a.dd(0);
    const std::uint32_t start = a.callable();
    const std::uint32_t data = a.callable("data");
    Disassembler dis;
    char expected[64];
    std::snprintf(expected, sizeof expected, "mov dword ptr [ebx + 4], 0x%x", data);
    EXPECT_EQ(dis.single(guestBytes(start, 7), start), expected);
    std::snprintf(expected, sizeof expected, "mov eax, dword ptr [0x%x]", data);
    EXPECT_EQ(dis.single(guestBytes(start + 7, 6), start + 7), expected);
}

TEST(Linking, EntryPointsAndLifeCycle)
{
    const std::uint32_t inUse = TestGuest().bytesInUse();
    {
        Assembler first(TestGuest());
        const InstructionSet* shared = Assembler::instructionSet();
        {
            Assembler second(TestGuest());
            EXPECT_EQ(Assembler::instructionSet(), shared);
        }
        EXPECT_EQ(Assembler::instructionSet(), shared);
    }
    EXPECT_EQ(Assembler::instructionSet(), nullptr);

    Assembler a(TestGuest());
    EXPECT_NE(Assembler::instructionSet(), nullptr);
    a.nop()->disable();
    a.label("entry");
    a.ret();
    EXPECT_EQ(a.instructionCount(), 2);  // the label and ret; the disabled nop does not count
    const std::uint32_t start = a.callable();
    EXPECT_EQ(a.callable("entry"), start);  // the disabled nop takes no room
    EXPECT_STREQ(a.getListing(), "\nC3 ");
    EXPECT_EQ(a.finalize("entry"), start);
    a.label("ignored");
    EXPECT_EQ(errorOf([&] { a.ret(); }), "Internal error in '<function signature unavailable>'");
    EXPECT_EQ(a.callable("entry"), start);

    Assembler b(TestGuest());
    b.ret();
    const std::uint32_t code = b.callable();
    EXPECT_EQ(b.acquire(), code);
    b.reset();
    EXPECT_EQ(guestBytes(code, 1)[0], 0xC3);  // acquired code outlives the reset
    TestGuest().release(code);
    EXPECT_EQ(b.callable(), b.callable());    // an empty buffer links to a block of its own
    b.reset();
    (void)inUse;
}

TEST(Operands, TypesAndAddressExpressions)
{
    EXPECT_TRUE(al.isSubtypeOf(Operand::AL) && al.isSubtypeOf(Operand::REG8) && al.isSubtypeOf(Operand::R_M8));
    EXPECT_FALSE(dl.isSubtypeOf(Operand::AL));
    EXPECT_TRUE(eax.isSubtypeOf(Operand::EAX) && eax.isSubtypeOf(Operand::R_M32));
    EXPECT_TRUE(st.isSubtypeOf(Operand::ST0) && st0.isSubtypeOf(Operand::FPUREG));
    EXPECT_FALSE(st1.isSubtypeOf(Operand::ST0));
    EXPECT_TRUE(xmm2.isSubtypeOf(Operand::XMM32) && xmm2.isSubtypeOf(Operand::XMM64) && xmm2.isSubtypeOf(Operand::R_M128));

    const OperandMEM32 m = dword_ptr[esp + 0];
    EXPECT_EQ(m.type, Operand::MEM32);
    EXPECT_EQ(m.reg, 4);
    EXPECT_EQ(m.index, -1);
    const OperandREG32 e = (ebp - 4) + 4;
    EXPECT_EQ(e.displacement, 0);
    EXPECT_EQ(e.type, Operand::REG32);
    EXPECT_EQ((ebp - 4).displacement, -4);
    const OperandREF byName("name");
    EXPECT_TRUE(byName.isSubtypeOf(Operand::IMM) && !byName.isSubtypeOf(Operand::IMM8));
    const MEM32 copy = dword_ptr[ebp + 8];
    const MEM32 again = copy;
    EXPECT_EQ(again, copy);
    EXPECT_EQ(again.displacement, 8);
}

namespace {

// Whether a method takes the operand as a label, a reference or data.
template <class T>
concept JumpsTo = requires(Assembler& a, T t) { a.je(t); };
template <class T>
concept LoopsTo = requires(Assembler& a, T t) { a.loop(t, ecx); };
template <class T>
concept HoldsAsData = requires(Assembler& a, T t) { a.dd(t); };

}  // namespace

// A 32-bit register is an address expression, but never a label or a datum: je(eax) or dd(ebx)
// would jump to, or write, the placeholder bytes.
TEST(Operands, RegistersAreRefusedWhereALabelOrDatumBelongs)
{
    static_assert(JumpsTo<OperandREF> && LoopsTo<OperandREF> && HoldsAsData<OperandREF>);
    static_assert(!JumpsTo<OperandREG32> && !JumpsTo<OperandEAX> && !JumpsTo<OperandECX>);
    static_assert(!LoopsTo<OperandREG32> && !HoldsAsData<OperandREG32> && !HoldsAsData<OperandEAX>);
    static_assert(requires(Assembler& a) {
        a.call(eax);  // the register forms stay
        a.jmp(ebx);
        a.push(ecx);
        a.db(OperandREF("text"));
        a.mov(eax, dword_ptr[ebp + 8]);
    });
    static_assert(std::is_convertible_v<OperandREG32, OperandREF>);

    Assembler a(TestGuest());
    a.label("here");
    a.je(OperandREF("here"));
    a.mov(eax, dword_ptr[ebp + 8]);
    const std::uint32_t start = a.callable();
    EXPECT_EQ(guestBytes(start, 9), (std::vector<std::uint8_t>{0x0F, 0x84, 0xFA, 0xFF, 0xFF, 0xFF, 0x8B, 0x45, 0x08}));
}

TEST(Operands, ListingText)
{
    OperandREF scaled = OperandREF::at(8);
    scaled.reg = 3;
    scaled.index = 1;
    scaled.scale = 4;
    const struct {
        Operand operand;
        const char* text;
    } cases[] = {
        {OperandIMM(5), "0x05"},
        {OperandIMM(-1), "0xff"},
        {OperandIMM(300), "0x012c"},
        {OperandIMM(-200), "0xff38"},
        {OperandIMM(100000), "0x000186a0"},
        {OperandIMM(-100000), "0xfffe7960"},
        {dword_ptr[scaled], "dword ptr [ebx+ecx*4+8]"},
        {dword_ptr[OperandREF::at(0x00403010)], "dword ptr [0x00403010]"},
        {dword_ptr[OperandREF("label")], "dword ptr []"},
        {dword_ptr[ebp - 8], "dword ptr [ebp+-8]"},
        {OperandREG8(2), "dl"},
        {byte_ptr[edx + 0], "byte ptr [edx]"},
        {st0, "st"},
        {xmm7, "xmm7"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.operand.string(), c.text);

    // A long reference is listed whole, not cut at a fixed buffer.
    const std::string longName(600, 'x');
    EXPECT_EQ(OperandREF(longName.c_str()).string(), longName);
}

TEST(Errors, MessagesAreBoundedAndJoined)
{
    const std::string longName(300, 'n');
    Error e("Unresolved identifier '%s'", longName.c_str());
    EXPECT_EQ(std::string(e.getString()).size(), 255u);
    EXPECT_STREQ(Error("%s", "").getString(), "<Unknown>");
    Error first("one");
    first << Error("two");
    EXPECT_STREQ(first.getString(), "one\ntwo");
    Error second("one");
    second >> Error("two");
    EXPECT_STREQ(second.getString(), "two\none");
}

TEST(Linking, ExternalNamesAreCopied)
{
    Assembler a(TestGuest());
    {
        std::string name = "outside";
        ExternalTable::define(0x12345678, name.c_str());
        name[0] = 'X';
    }
    a.call(OperandREF("outside"));
    const std::uint32_t start = a.callable();
    EXPECT_EQ(start + 5 + rel32At(start + 1), 0x12345678u);
    ExternalTable::clear();
}

TEST(Linking, CodeBufferFinalizeRefusesLaterLookups)
{
    ExternalTable externals;
    CodeBuffer buffer(&externals, TestGuest());
    Encoding ret;  // a bare record writes one INT3 byte
    buffer.append(ret);
    EXPECT_EQ(errorOf([&] { buffer.finalize("absent"); }), "Entry point 'absent' not found");
    EXPECT_NE(buffer.finalize(), 0u);  // without a name: the code start, nothing changes
    EXPECT_NE(buffer.callable(), 0u);

    EncodingBuilder label;
    label.defineLabel("entry");
    CodeBuffer named(&externals, TestGuest());
    named.append(label.buildEncoding(nullptr));
    named.append(ret);
    EXPECT_NE(named.finalize("entry"), 0u);
    EXPECT_EQ(errorOf([&] { named.callable("entry"); }), "Cannot retrieve callable from finalized code");
}

// The listing of linked code shows the bytes that run: jump offsets and label addresses as
// linked, not the placeholders the records held before.
TEST(Linking, ListingShowsTheLinkedBytes)
{
    Assembler a(TestGuest());
    a.jmp(OperandREF("end"));
    a.mov(eax, dword_ptr[OperandREF("data")]);
    a.label("data");
    a.dd(0x11223344);
    a.label("end");
    a.ret();
    const std::uint32_t start = a.callable();
    const std::uint32_t data = a.callable("data");
    const std::uint32_t end = a.callable("end");
    // Each listed byte is followed by a blank.
    auto hex = [](const std::vector<std::uint8_t>& bytes) { return AsmTest::hex(bytes) + " "; };
    std::vector<std::string> lines;
    std::string text = a.getListing();
    for (std::size_t at = 0;;) {
        const std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], hex(guestBytes(start, 5)));
    EXPECT_EQ(rel32At(start + 1), static_cast<std::int32_t>(end - start - 5));
    const std::uint32_t movLength = data - start - 5;
    EXPECT_EQ(lines[1], hex(guestBytes(start + 5, movLength)));
    std::uint32_t address = 0;
    ASSERT_TRUE(TestGuest().readU32(data - 4, address));
    EXPECT_EQ(address, data);  // the operand holds the label's address
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].substr(0, 3), "F1 ");  // a data record prints its own bytes
    EXPECT_NE(lines[3].find("44 33 22 11"), std::string::npos);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "C3 ");
}

TEST(Linking, CodeBufferLengthFollowsThePlacement)
{
    ExternalTable externals;
    CodeBuffer buffer(&externals, TestGuest());
    Encoding filler;  // a bare record writes one INT3 byte
    buffer.append(filler);
    buffer.append(filler);
    EXPECT_EQ(buffer.length(), 2u);
    ASSERT_NE(buffer.callable(), 0u);
    EXPECT_EQ(buffer.length(), 2u);
}
