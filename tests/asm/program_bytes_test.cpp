// The bytes and the listing of a large generated program, kept as hashes: every instruction
// method in every operand variant, labels defined up to three times and referred to from before,
// between and after their definitions, jumps and calls both ways, data, alignment and disabled
// records. Any change to what the assembler writes shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AsmTestSupport.h"
#include "SampleOperands.h"
#include "asm/Assembler.h"
#include "asm/Instruction.h"
#include "support/TestGuest.h"

using namespace Asm;

namespace {

constexpr int kNames = 400;

struct Program {
    std::vector<Encoding*> records;  // in assembly order; null for a label
};

// A fixed pseudo-random sequence, the same on every machine.
struct Sequence {
    std::uint32_t state = 12345;
    std::uint32_t next(std::uint32_t below)
    {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    }
};

std::string nameOf(std::uint32_t i) { return "L" + std::to_string(i); }

void label(Assembler& a, Program& p, const std::string& name)
{
    a.label(name.c_str());
    p.records.push_back(nullptr);
}

void add(Program& p, Encoding* e) { p.records.push_back(e); }

// `changes`: alignments, and records disabled after they were stored; without them, references
// to labels from memory operands and immediates in their place.
Program generate(Assembler& a, bool changes = true)
{
    Program p;
    Sequence random;
    std::vector<int> defined(kNames, 0);
    for (int variant = 0; variant < 4; ++variant) {
        for (const bool registers : {false, true}) {
            AsmTest::Samples s;
            s.registers = registers;
            s.variant = variant;
            for (const AsmTest::MethodCall& m : AsmTest::methodCalls()) {
                const std::string encoding = instructionTable[m.row].encoding;
                const std::string params = m.params;
                // An alignment to the sample numbers depends on where the block lands or fails,
                // and a short jump cannot take an absolute target: neither belongs here.
                if (encoding.rfind("p1 90", 0) == 0) continue;
                const bool immediate = params.find("int") != std::string::npos ||
                                       params.find("char") != std::string::npos ||
                                       params.find("short") != std::string::npos;
                if (immediate && encoding.find("-b") != std::string::npos) continue;
                // Every reference to "target" has a definition right before it.
                label(a, p, "target");
                Encoding* e = m.call(a, s);
                add(p, e);
                switch (random.next(16)) {
                case 0:
                case 1: {
                    const std::uint32_t n = random.next(kNames);
                    if (defined[n] < 3) {
                        ++defined[n];
                        label(a, p, nameOf(n));
                    }
                    break;
                }
                case 2: add(p, a.jmp(OperandREF(nameOf(random.next(kNames)).c_str()))); break;
                case 3: add(p, a.jne(OperandREF(nameOf(random.next(kNames)).c_str()))); break;
                case 4: add(p, a.call(OperandREF(nameOf(random.next(kNames)).c_str()))); break;
                case 5:
                    if (changes) {
                        add(p, a.align(1 << random.next(5)));
                    } else {
                        // A label's address in a displacement, then in an immediate.
                        add(p, a.mov(eax, dword_ptr[OperandREF(nameOf(random.next(kNames)).c_str())]));
                    }
                    break;
                case 6:
                    if (changes) {
                        e->disable();
                    } else {
                        add(p, a.mov(dword_ptr[ebx + 4], OperandREF(nameOf(random.next(kNames)).c_str())));
                    }
                    break;
                case 7: add(p, a.dd(static_cast<int>(random.next(1u << 30)))); break;
                default: break;
                }
            }
        }
    }
    // Every name has a definition somewhere; some only after all their references.
    for (int n = 0; n < kNames; ++n) {
        if (defined[n] == 0) {
            label(a, p, nameOf(static_cast<std::uint32_t>(n)));
            add(p, a.nop());
        }
    }
    add(p, a.ret());
    return p;
}

int bitsBelow(std::uint16_t flags, int bit)
{
    int n = 0;
    for (int b = 0; b < bit; ++b) n += (flags >> b) & 1;
    return n;
}

// The record's bytes with every absolute address made relative to the code start, so that the
// bytes do not depend on where the block lands.
std::vector<std::uint8_t> placeFree(const Encoding& e, std::vector<std::uint8_t> bytes, std::uint32_t start)
{
    if (e.isData()) return bytes;
    int field = -1;  // 8: the displacement, 12: the immediate
    std::uint32_t delta = 0;
    if (e.getReference() && !e.isRelative()) {
        field = e.isMemoryReference() || (!e.hasImmediate() && e.hasDisplacement()) ? 8 : 12;
        delta = 0u - start;
    } else if (!e.getReference() && e.isRelative() && e.hasImmediate()) {
        field = 12;  // an offset to an absolute target
        delta = start;
    }
    if (field < 0) return bytes;
    // The field's present bytes, lowest first: a narrow field holds the address's low bytes.
    const std::size_t at = static_cast<std::size_t>(bitsBelow(e.getFlags(), field));
    const std::size_t width = static_cast<std::size_t>(bitsBelow(e.getFlags(), field + 4)) - at;
    EXPECT_LE(at + width, bytes.size());
    if (at + width > bytes.size()) return bytes;
    std::uint32_t word = 0;
    for (std::size_t i = width; i-- > 0;) word = (word << 8) | bytes[at + i];
    word += delta;
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return bytes;
}

std::uint64_t fnv(std::uint64_t hash, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

// "N bytes, bytes HASH, listing HASH" of the program `p` linked by `a`.
std::string figuresOf(Assembler& a, const Program& p)
{
    const std::uint32_t start = a.callable();
    EXPECT_NE(start, 0u);

    std::uint64_t bytesHash = 0xCBF29CE484222325ull;
    std::string listing;
    std::uint32_t end = start;
    std::size_t emitting = 0;
    for (const Encoding* e : p.records) {
        if (!e) {
            listing += '\n';  // a label lists as an empty line
            continue;
        }
        if (!e->isEmitting()) continue;
        ++emitting;
        const std::uint32_t at = e->getAddress();
        EXPECT_EQ(at, end);
        const std::uint32_t size = static_cast<std::uint32_t>(e->length(at));
        std::vector<std::uint8_t> bytes(size);
        EXPECT_TRUE(size == 0 || TestGuest().read(at, bytes.data(), size));
        bytes = placeFree(*e, bytes, start);
        bytesHash = fnv(bytesHash, bytes.data(), bytes.size());
        if (e->isData()) {
            e->printCode(listing);
        } else {
            listing += AsmTest::hex(bytes) + (bytes.empty() ? "\n" : " \n");
        }
        end = at + size;
    }
    const std::uint64_t size = end - start;
    bytesHash = fnv(bytesHash, &size, sizeof size);

    // The assembler's own listing agrees line for line with the bytes in the block.
    std::string own = a.getListing();
    std::vector<std::string> ownLines;
    std::vector<std::string> placedLines;
    for (const std::string* text : {&own, &listing}) {
        std::vector<std::string>& lines = text == &own ? ownLines : placedLines;
        std::size_t from = 0;
        for (std::size_t nl; (nl = text->find('\n', from)) != std::string::npos; from = nl + 1) {
            lines.push_back(text->substr(from, nl - from));
        }
        if (from < text->size()) lines.push_back(text->substr(from));
    }
    EXPECT_EQ(ownLines.size(), placedLines.size());
    std::size_t line = 0;
    for (const Encoding* e : p.records) {
        if (e && !e->isEmitting()) continue;
        if (line >= ownLines.size() || line >= placedLines.size()) break;
        if (e && !e->isData() && !e->getReference() && !e->isRelative()) {
            EXPECT_EQ(ownLines[line], placedLines[line]) << "line " << line;
        }
        ++line;
    }
    const std::uint64_t listingHash = fnv(0xCBF29CE484222325ull, listing.data(), listing.size());

    EXPECT_GT(p.records.size(), 20000u);
    EXPECT_GT(emitting, 15000u);
    char figures[80];
    std::snprintf(figures, sizeof figures, "%u bytes, bytes %016llx, listing %016llx", static_cast<unsigned>(size),
                  static_cast<unsigned long long>(bytesHash), static_cast<unsigned long long>(listingHash));
    return figures;
}

}  // namespace

TEST(ProgramBytes, ALargeGeneratedProgramKeepsItsBytesAndListing)
{
    const char* const kFigures = "555265 bytes, bytes e06ac1ca7b216a82, listing 698db13c7baba7aa";
    Assembler first(TestGuest());
    EXPECT_EQ(figuresOf(first, generate(first)), kFigures);
    // The same program placed elsewhere in the guest.
    const std::uint32_t shim = TestGuest().allocate(4096 + 48);
    Assembler second(TestGuest());
    EXPECT_EQ(figuresOf(second, generate(second)), kFigures);
    TestGuest().release(shim);
}

// While no record changes after it is stored and none depends on where it lands, linking copies
// the bytes written as the records were stored and patches the references; otherwise it places
// every record again. Both give the same code.
TEST(ProgramBytes, CodeLinkedAsStoredEqualsCodePlacedAgain)
{
    Assembler asStored(TestGuest());
    const Program stored = generate(asStored, false);
    Assembler placed(TestGuest());
    const Program again = generate(placed, false);
    again.records.back()->enable();  // a change that changes nothing
    EXPECT_EQ(figuresOf(asStored, stored), figuresOf(placed, again));
}
