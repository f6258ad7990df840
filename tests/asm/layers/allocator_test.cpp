// The register allocator's bookkeeping: which register holds which reference, which loads
// and copies stay in the code, and what spills, frees and discards store.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "asm/Instruction.h"
#include "asm/InstructionSet.h"
#include "asm/layers/RegisterAllocator.h"
#include "support/TestGuest.h"

using namespace Asm;

namespace {

// An allocator that remembers every instruction it emits, so a case can read back the code
// that stays enabled.
class Recorder : public Optimizer {
public:
    Recorder() : Optimizer(TestGuest()) {}
    // The qualified call goes straight to the allocator's x86. An entry is added only after that
    // call returns, so anything it emits through x86 on the way is logged ahead of the instruction
    // that caused it.
    Encoding* x86(int row, const Operand& first, const Operand& second, const Operand& third) override
    {
        std::string text = instructionSet()->instruction(row)->getMnemonic();
        for (char& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        for (const Operand* o : {&first, &second, &third}) {
            // Operands fill from the left, so the first void one ends the list.
            if (o->isVoid()) break;
            text += (o == &first ? " " : ", ") + o->string();
        }
        Encoding* e = RegisterAllocator::x86(row, first, second, third);
        log.emplace_back(text, e);
        return e;
    }

    // The enabled instructions, one per line.
    std::string code() const
    {
        std::string text;
        for (const auto& [line, e] : log) {
            // The state is checked when the text is read, not when the instruction was logged,
            // because the allocator can switch off an instruction later, such as a load that
            // nothing used.
            if (e->isEmitting()) text += line + "\n";
        }
        return text;
    }

    std::vector<std::pair<std::string, Encoding*>> log;
};

// ebp + d, made without the global register objects (no order among static initialisers).
REG32 frame(int d)
{
    // Register number 5 is ebp in the x86 encoding.
    REG32 r(5);
    r.displacement = d;
    return r;
}

// Seven variables are one more than the six general registers left besides esp and ebp, so binding
// them all forces an eviction. The 64-bit requests cover two neighbours: one at C spans C and D.
const REG32 A = frame(8);
const REG32 B = frame(12);
const REG32 C = frame(16);
const REG32 D = frame(20);
const REG32 E = frame(24);
const REG32 F = frame(28);
const REG32 G = frame(32);

// The binding of every general register, as "eax=[ebp+8]" words for the bound ones.
std::string bindings()
{
    // The names follow the x86 register numbers, which index the allocator's records.
    static const char* names[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    std::string text;
    for (int i = 0; i < 8; ++i) {
        const RegisterRecord& r = RegisterAllocator::gprRecord(i);
        if (RegisterAllocator::isNullReference(r.reference)) {
            // A null reference alone means a free register. Together with a nonzero priority it
            // means that the register is claimed and must not be handed out.
            if (r.priority != 0) text += std::string(text.empty() ? "" : " ") + names[i] + "=claimed";
            continue;
        }
        std::string where = "?";
        for (const auto& [ref, name] : {std::pair{A, "A"}, {B, "B"}, {C, "C"}, {D, "D"}, {E, "E"}, {F, "F"}, {G, "G"}}) {
            if (RegisterAllocator::sameLocation(r.reference, ref)) where = name;
        }
        // The star marks a value that differs from memory as far as the allocator knows, so
        // releasing the register has to store it.
        text += std::string(text.empty() ? "" : " ") + names[i] + "=" + where + (r.modified ? "*" : "");
    }
    return text;
}

// One scenario: steps drives a new Recorder, code is the text that must remain enabled at the end,
// and bindings is what the registers must then hold.
struct Case {
    const char* name;
    std::function<void(Recorder&)> steps;
    const char* code;
    const char* bindings;
};

}  // namespace

TEST(RegisterAllocator, BookkeepingAfterInstructionSequences)
{
    const Case cases[] = {
        {"a second request reuses the register and keeps the first size",
         [](Recorder& a) {
             // Only the first request loads A. The second finds it in eax, and the add marks the
             // register modified, so the spill has to store it.
             a.allocate32(A, true, 0);
             a.allocate32(A, true, 1);
             a.add(REG32(0), 1);
             a.spill(REG32(0));
         },
         "mov eax, dword ptr [ebp+8]\nadd eax, 0x01\nmov dword ptr [ebp+8], eax\n", ""},
        {"a load never used is dropped when the register is spilled",
         [](Recorder& a) {
             // The load is logged but stays pending until something reads eax. The spill then
             // drops it and returns null because there is nothing to store.
             a.allocate32(A, true);
             EXPECT_EQ(a.spill(REG32(0)), nullptr);
         },
         "", ""},
        {"a clean register is not stored",
         [](Recorder& a) {
             // Reading the register in the mov keeps the load, but memory still holds the same
             // value, so no store is needed.
             const REG32 r = a.allocate32(A, true);
             a.mov(dword_ptr[frame(40)], r);
             EXPECT_EQ(a.spill(r), nullptr);
         },
         "mov eax, dword ptr [ebp+8]\nmov dword ptr [ebp+40], eax\n", ""},
        {"a clean register is stored with the skip off",
         [](Recorder& a) {
             // These switches are static and outlive this Recorder, so the case has to turn the
             // setting back on before it ends or the later cases would run without it.
             RegisterAllocator::disableCleanStoreSkip();
             const REG32 r = a.allocate32(A, true);
             a.mov(dword_ptr[frame(40)], r);
             EXPECT_NE(a.spill(r), nullptr);
             RegisterAllocator::enableCleanStoreSkip();
         },
         "mov eax, dword ptr [ebp+8]\nmov dword ptr [ebp+40], eax\nmov dword ptr [ebp+8], eax\n", ""},
        {"eviction takes a clean register met as a new minimum, without a store",
         [](Recorder& a) {
             a.allocate32(A, true);
             a.add(a.allocate32(B, false), 1);                   // B: the oldest, modified
             a.mov(dword_ptr[frame(40)], a.allocate32(A, true));  // A: read only
             for (const REG32& ref : {C, D, E, F}) a.add(a.allocate32(ref, false), 1);
             // All six registers are taken. B in ecx is the oldest but would need a store, while A
             // in eax is unmodified, so G takes eax. No load was asked for, so no instruction
             // appears at all.
             a.allocate32(G, false);
         },
         "mov eax, dword ptr [ebp+8]\nadd ecx, 0x01\nmov dword ptr [ebp+40], eax\n"
         "add edx, 0x01\nadd ebx, 0x01\nadd esi, 0x01\nadd edi, 0x01\n",
         "eax=G ecx=B* edx=C* ebx=D* esi=E* edi=F*"},
        {"with every register modified the least recent one is stored",
         [](Recorder& a) {
             // Allocating without a load emits nothing, so the adds come first in the text. A is
             // the oldest, so eax is stored to A's slot and then loaded with G.
             for (const REG32& ref : {A, B, C, D, E, F}) a.add(a.allocate32(ref, false), 1);
             a.allocate32(G, true);
         },
         "add eax, 0x01\nadd ecx, 0x01\nadd edx, 0x01\nadd ebx, 0x01\nadd esi, 0x01\nadd edi, 0x01\n"
         "mov dword ptr [ebp+8], eax\nmov eax, dword ptr [ebp+32]\n",
         "eax=G ecx=B* edx=C* ebx=D* esi=E* edi=F*"},
        {"a byte request never returns ah..bh and moves a reference out of esi",
         [](Recorder& a) {
             for (const REG32& ref : {A, B, C, D}) a.add(a.allocate32(ref, false), 1);
             a.add(a.allocate32(E, false), 1);  // esi
             a.spill(REG32(1));                 // ecx free again, the others in use
             a.allocate32(F, false);            // ecx
             a.spill(REG32(6));                 // esi free
             a.add(a.allocate32(G, false), 2);  // esi
             // In 32-bit code esi has no byte form, so G is stored and has to move. F in ecx is
             // unmodified but newer than A, so A is written back from eax and G's low byte is
             // loaded into al.
             EXPECT_EQ(a.allocate8(G, true).reg, 0);  // G leaves esi for the oldest of eax..ebx
         },
         "add eax, 0x01\nadd ecx, 0x01\nadd edx, 0x01\nadd ebx, 0x01\nadd esi, 0x01\n"
         "mov dword ptr [ebp+12], ecx\nmov dword ptr [ebp+24], esi\nadd esi, 0x02\n"
         "mov dword ptr [ebp+32], esi\nmov dword ptr [ebp+8], eax\nmov al, byte ptr [ebp+32]\n",
         "eax=G ecx=F edx=C* ebx=D*"},
        {"a write to ah commits the pending load of eax",
         [](Recorder& a) {
             a.allocate32(A, true);
             // Writing ah changes only bits 8 to 15. The rest of eax still has to come from A, so
             // the pending load must stay, and the spill then stores the whole word.
             a.mov(ah, static_cast<char>(5));
             a.spill(REG32(0));
         },
         "mov eax, dword ptr [ebp+8]\nmov ah, 0x05\nmov dword ptr [ebp+8], eax\n", ""},
        {"a copy between variables renames the bindings and dies with its target",
         [](Recorder& a) {
             const REG32 rx = a.allocate32(A, true);
             a.add(rx, 1);
             const REG32 ry = a.allocate32(B, true);
             a.add(ry, 2);
             // No move is emitted. ecx already holds y's value, so it is relabelled as A, and eax,
             // whose old x value is dead, becomes B. Discarding B then leaves nothing that would
             // need the copy.
             EXPECT_EQ(a.mov(a.allocate32(A, true), a.operand32(B)), nullptr);  // x = y
             EXPECT_EQ(bindings(), "eax=B* ecx=A*");
             a.discard(B);  // y dies before anything read eax
         },
         "mov eax, dword ptr [ebp+8]\nadd eax, 0x01\nmov ecx, dword ptr [ebp+12]\nadd ecx, 0x02\n",
         "ecx=A*"},
        {"with copy renaming off the bindings stay and the copy stays",
         [](Recorder& a) {
             RegisterAllocator::disableDeadCopyDrop();
             a.add(a.allocate32(A, false), 1);
             a.add(a.allocate32(B, false), 2);
             a.mov(a.allocate32(A, true), a.operand32(B));
             // The copy was really made, so A stays in eax with its own value, and dropping B from
             // ecx loses nothing.
             a.discard(B);
             RegisterAllocator::enableDeadCopyDrop();
         },
         "add eax, 0x01\nadd ecx, 0x02\nmov eax, ecx\n", "eax=A*"},
        {"a move into a register whose load was never used drops the load",
         [](Recorder& a) {
             const REG32 r = a.allocate32(A, true);
             // The move replaces all of eax without reading it, so loading A first would be
             // wasted.
             a.mov(r, dword_ptr[ebp + 40]);
         },
         "mov eax, dword ptr [ebp+40]\n", "eax=A*"},
        {"a memory operand based on a bound register commits its load without writing it",
         [](Recorder& a) {
             const REG32 p = a.allocate32(A, true);
             // The address needs A's value, so the load is kept. The write goes to memory and
             // leaves eax itself unchanged, so A must not be marked modified.
             a.mov(dword_ptr[p + 4], 7);
             EXPECT_FALSE(RegisterAllocator::gprRecord(0).modified);
         },
         "mov eax, dword ptr [ebp+8]\nmov dword ptr [eax+4], 0x07\n", "eax=A"},
        {"free writes a modified value back, discard stores nothing",
         [](Recorder& a) {
             a.add(a.allocate32(A, true), 1);
             a.add(a.allocate32(B, true), 1);
             a.free(A);
             // ecx was changed but is dropped without a store, so [ebp+12] keeps its old contents.
             // Discard is for variables whose value is no longer needed.
             a.discard(B);
         },
         "mov eax, dword ptr [ebp+8]\nadd eax, 0x01\nmov ecx, dword ptr [ebp+12]\nadd ecx, 0x01\n"
         "mov dword ptr [ebp+8], eax\n",
         ""},
        {"spillAll stores every bound register, modified or not",
         [](Recorder& a) {
             a.allocate32(A, true);
             a.add(a.allocate32(B, false), 1);
             a.allocate64(C, true);
             // Unlike spill, this also stores A, which was only loaded, and that store in turn
             // keeps the load alive. The expected text runs by register number across both files:
             // eax, mm0, then ecx.
             a.spillAll();
         },
         "mov eax, dword ptr [ebp+8]\nadd ecx, 0x01\nmovq mm0, qword ptr [ebp+16]\n"
         "mov dword ptr [ebp+8], eax\nmovq qword ptr [ebp+16], mm0\nmov dword ptr [ebp+12], ecx\n",
         ""},
        {"claimed registers are passed over and freed by the null reference",
         [](Recorder& a) {
             a.claim(REG32(0));
             EXPECT_EQ(a.allocate32(A, false).reg, 1);
             EXPECT_EQ(bindings(), "eax=claimed ecx=A");
             // A claimed register is bound to the null reference, so discarding that reference
             // matches eax and frees it. A in ecx is left alone.
             a.discard(REF());
         },
         "", "ecx=A"},
        {"with state carry a restore right after the capture emits nothing",
         [](Recorder& a) {
             a.allocate32(A, true);
             // The capture keeps A's pending load and marks the binding modified although nothing
             // wrote to it, so later code can rely on eax holding A.
             const AllocationState s = a.captureState();
             a.restoreState(s);
         },
         "mov eax, dword ptr [ebp+8]\n", "eax=A*"},
        {"a restore reloads the captured bindings",
         [](Recorder& a) {
             a.allocate32(A, true);
             const AllocationState s = a.captureState();
             a.spill(REG32(0));
             a.add(a.allocate32(B, false), 1);
             // By now eax belongs to B. The restore first writes B back and then loads A again, so
             // the registers match the capture once more.
             a.restoreState(s);
         },
         "mov eax, dword ptr [ebp+8]\nmov dword ptr [ebp+8], eax\nadd eax, 0x01\n"
         "mov dword ptr [ebp+12], eax\nmov eax, dword ptr [ebp+8]\n",
         "eax=A*"},
        {"without state carry capture and restore spill everything",
         [](Recorder& a) {
             RegisterAllocator::disableStateCarry();
             a.allocate32(A, true);
             // Here the capture stores A and the restore stores B. Both ends of a jump then agree
             // because no register is bound to anything.
             const AllocationState s = a.captureState();
             a.allocate32(B, true);
             a.restoreState(s);
             RegisterAllocator::enableStateCarry();
         },
         "mov eax, dword ptr [ebp+8]\nmov dword ptr [ebp+8], eax\nmov eax, dword ptr [ebp+12]\n"
         "mov dword ptr [ebp+12], eax\n",
         ""},
        {"references of two labels with equal numbers are two locations",
         [](Recorder& a) {
             // Both references have the same registers and displacement and differ only in their
             // label, so a comparison by numbers alone would give them one register.
             Operand first = dword_ptr[REF("first")];
             Operand second = dword_ptr[REF("second")];
             first.type = second.type = Operand::REF;
             EXPECT_NE(a.allocate32(first, false).reg, a.allocate32(second, false).reg);
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The register records are reached through static calls, yet the expected texts assume
        // that nothing is bound at the start, so each case gets its own Recorder.
        Recorder a;
        c.steps(a);
        EXPECT_EQ(a.code(), c.code);
        // The label case leaves references bound that are not among A to G. bindings() would print
        // them as "?", so its result is not compared.
        if (std::string(c.name).find("labels") == std::string::npos) {
            EXPECT_EQ(bindings(), c.bindings);
        }
    }
}

TEST(RegisterAllocator, MmxDiscardEmitsEmmsOnlyWhenAskedAndTheLastGoes)
{
    Recorder a;
    a.enableAutoEmms();
    a.allocate64(A, false);
    a.allocate64(B, false);
    // mm1 is still bound here, so this discard emits nothing. Freeing mm1 on the next line empties
    // the MMX file and gives the first emms, and spillMmx after C gives the second.
    a.discard(MMREG(0));
    a.discard(MMREG(1));
    a.allocate64(C, false);
    a.spillMmx();
    a.allocate64(D, false);
    // D is in the one register that is kept, so the MMX file does not become empty and no third
    // emms may follow.
    a.spillMmxExcept(MMREG(0));
    a.disableAutoEmms();
    EXPECT_EQ(a.code(), "emms\nemms\n");
    EXPECT_EQ(RegisterAllocator::mmxRecord(0).priority, 0xFFFFFFFFu);  // the kept register
}

TEST(RegisterAllocator, NullReferencesAreRefused)
{
    Recorder a;
    const REF null;
    for (const auto& request : std::vector<std::function<void()>>{
             [&] { a.allocate32(null, true); }, [&] { a.allocate64(null, true); },
             [&] { a.allocate128(null, true); }, [&] { a.operand32(null); }, [&] { a.operand64(null); },
             [&] { a.operand128(null); }}) {
        // The text starts empty, so a request that fails to throw is caught by the comparison
        // below.
        std::string error;
        try {
            request();
        } catch (const Error& e) {
            error = e.getString();
        }
        EXPECT_EQ(error, "Cannot dereference 0");
    }
    // Each request has to be refused before it emits anything.
    EXPECT_EQ(a.code(), "");
    // Without a load the null reference is served: the register counts as claimed.
    EXPECT_EQ(a.allocate32(null, false).reg, 0);
    EXPECT_EQ(bindings(), "eax=claimed");
}
