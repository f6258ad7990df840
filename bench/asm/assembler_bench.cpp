// Assembling and linking a 100,000-instruction program, and a mix of forms from the whole
// instruction table (rows 0 to 485 and 486 on, timed apart), against asmjit emitting the same
// instructions for a 32-bit target in the same run. Prints both times and their ratio, and the goal line (bench/Goal.h).
#include <benchmark/benchmark.h>

#include <asmjit/x86.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "bench/Goal.h"
#include "platform/Guest.h"

namespace {

// The guest the benchmark links into, made as start-up makes it.
Platform::Guest& BenchGuest()
{
    // Made on the first call and shared by every later one. A failure ends the program here, so
    // callers never have to check the reference they get.
    static const std::unique_ptr<Platform::Guest> guest = [] {
        std::string error;
        std::unique_ptr<Platform::Guest> made = Platform::Guest::Create(&error);
        if (!made) {
            std::fprintf(stderr, "No guest: %s\n", error.c_str());
            std::exit(1);
        }
        return made;
    }();
    return *guest;
}

constexpr int kGroups = 10000;  // ten instructions and one label each

const std::vector<std::string>& labelNames()
{
    // Built once, so later runs time the assembler and not the making of strings. The list never
    // changes afterwards, so the c_str pointers handed to labels and jumps stay valid. The table
    // mix uses the first kMixRounds names of the same list, so kMixRounds must not exceed kGroups.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < kGroups; ++i) n.push_back("L" + std::to_string(i));
        return n;
    }();
    return names;
}

int jumpTarget(int group)
{
    // Alternately back to the previous group and ahead to the next.
    if (group % 2 == 0) return group == 0 ? kGroups - 1 : group - 1;
    // Group 1 jumps ahead to 2 and group 2 back to 1, so both bound and still unbound labels are
    // met. The ends wrap: group 0 goes to 9999 and 9999 to 0, two jumps across the whole program.
    return group + 1 < kGroups ? group + 1 : 0;
}

// Builds the program from scratch with a new assembler on each call. The code is only assembled
// and linked, never run, so its stack and register use need not make sense. The body must stay the
// same, instruction for instruction, as that of assemblePeer, or the ratio compares different
// work.
std::uint32_t assembleOurs()
{
    using namespace Asm;
    const std::vector<std::string>& names = labelNames();
    Assembler a(BenchGuest());
    for (int g = 0; g < kGroups; ++g) {
        a.label(names[static_cast<std::size_t>(g)].c_str());
        a.mov(eax, dword_ptr[ebp + 8]);
        a.add(eax, 0x100);
        a.mov(dword_ptr[ebp - 4], eax);
        a.lea(ecx, dword_ptr[eax + 16]);
        a.push(ecx);
        a.pop(edx);
        a.fld(dword_ptr[ebp - 4]);
        a.fstp(dword_ptr[ebp - 8]);
        a.sub(eax, ecx);
        // Jumps name their target by string, so the name lookup is part of the time measured. An
        // odd group names a label that, except for the last group, has not been placed yet.
        a.jne(OperandREF(names[static_cast<std::size_t>(jumpTarget(g))].c_str()));
    }
    // Asking for the entry address belongs to the timed work, as flattening, relocating and
    // copying do on the asmjit side.
    const std::uint32_t entry = a.callable();
    benchmark::DoNotOptimize(entry);
    return entry;
}

std::size_t assemblePeer()
{
    using namespace asmjit;
    CodeHolder code;
    // The target is fixed to 32-bit x86 and not taken from the machine running the benchmark: push
    // ecx and pop edx cannot be encoded in 64-bit mode.
    code.init(Environment(Arch::kX86));
    x86::Assembler a(&code);
    std::vector<Label> labels(kGroups);
    // All labels exist before the first instruction, because group 0 already refers to the label
    // of group 9999. They are bound one by one as the groups are emitted.
    for (Label& l : labels) l = a.newLabel();
    for (int g = 0; g < kGroups; ++g) {
        a.bind(labels[static_cast<std::size_t>(g)]);
        a.mov(x86::eax, x86::dword_ptr(x86::ebp, 8));
        a.add(x86::eax, 0x100);
        a.mov(x86::dword_ptr(x86::ebp, -4), x86::eax);
        a.lea(x86::ecx, x86::dword_ptr(x86::eax, 16));
        a.push(x86::ecx);
        a.pop(x86::edx);
        a.fld(x86::dword_ptr(x86::ebp, -4));
        a.fstp(x86::dword_ptr(x86::ebp, -8));
        a.sub(x86::eax, x86::ecx);
        a.jne(labels[static_cast<std::size_t>(jumpTarget(g))]);
    }
    // The order matters: flatten gives the sections their offsets, relocation then fixes addresses
    // for the base, and only after that is the code size read to make the buffer for the copy.
    code.flatten();
    // The base is just a number to relocate against. The bytes end up in a vector and are not
    // placed at that address.
    code.relocateToBase(0x10000000);
    std::vector<std::uint8_t> out(code.codeSize());
    code.copyFlattenedData(out.data(), out.size());
    // Makes the copied bytes count as used, so that the compiler cannot drop the work that
    // produced them.
    benchmark::DoNotOptimize(out.data());
    return out.size();
}

// One round of the table mix: forms from rows 0 to 485 (AAA to HADDPD), then forms from rows
// 486 on, the same instructions in both assemblers.
constexpr int kMixRounds = 2000;
// The number of instructions in lowOurs and in lowPeer; kHighForms is the same for the high pair.
// mixForms multiplies by these, so adding or removing a form means changing both functions and the
// count.
constexpr int kLowForms = 48;
constexpr int kHighForms = 48;

// Must match lowPeer line by line. The instructions are encoded but not run, so a div after
// unrelated code or an unbalanced x87 stack does no harm.
void lowOurs(Asm::Assembler& a)
{
    using namespace Asm;
    a.aaa();
    a.adc(eax, ecx);
    // The immediate 5 fits a sign-extended byte, while the 0x100 added below does not, so both
    // immediate sizes are covered.
    a.adc(dword_ptr[ebp + 8], 5);
    a.add(eax, 0x100);
    a.add(dword_ptr[ebp - 4], eax);
    // The trailing underscore is needed because and, or, xor and not are operator keywords in C++.
    a.and_(ecx, edx);
    a.and_(eax, dword_ptr[ebp + 12]);
    a.bsf(eax, ecx);
    a.bt(eax, 3);
    a.bswap(eax);
    a.cdq();
    a.cwde();
    a.clc();
    a.cmovb(eax, ecx);
    a.cmovae(edx, dword_ptr[ebp + 8]);
    a.cmovne(esi, edi);
    a.cmp(eax, ecx);
    a.cmp(dword_ptr[ebp + 8], 7);
    a.cmpxchg(dword_ptr[ebp + 8], ecx);
    a.addps(xmm0, xmm1);
    a.addss(xmm0, dword_ptr[ebp + 8]);
    a.andps(xmm1, xmm2);
    a.cmpps(xmm0, xmm1, 1);
    a.comiss(xmm0, xmm1);
    a.cvtsi2ss(xmm0, eax);
    a.cvttss2si(eax, xmm0);
    a.cvtdq2ps(xmm2, xmm3);
    a.dec(ecx);
    a.div(ecx);
    a.divss(xmm0, xmm1);
    a.fld(dword_ptr[ebp - 4]);
    a.fadd(dword_ptr[ebp - 4]);
    a.fadd(st0, st1);
    a.fmul(qword_ptr[ebp - 16]);
    a.fsub(dword_ptr[ebp - 4]);
    a.fdiv(dword_ptr[ebp - 4]);
    a.fcomp(dword_ptr[ebp - 8]);
    a.fstsw(ax);
    a.fild(dword_ptr[ebp - 4]);
    a.fistp(dword_ptr[ebp - 4]);
    a.fld1();
    a.fxch(st1);
    a.fucomip(st0, st1);
    a.fchs();
    a.fabs();
    a.fsqrt();
    a.fdivp(st1, st0);
    a.fstp(dword_ptr[ebp - 8]);
}

// Must match highPeer line by line. The target is the name of a label that mixOurs places in the
// same program; the closing jne is the only jump in a round.
void highOurs(Asm::Assembler& a, const char* target)
{
    using namespace Asm;
    a.idiv(ecx);
    a.imul(eax, ecx);
    // The cast passes the immediate as a single byte. asmjit is given a plain 12 and picks the
    // byte form from the value.
    a.imul(edx, esi, static_cast<char>(12));
    a.inc(eax);
    a.lea(ecx, dword_ptr[eax + 16]);
    a.mov(eax, dword_ptr[ebp + 8]);
    a.mov(dword_ptr[ebp - 4], eax);
    a.mov(edx, 0x12345678);
    a.movaps(xmm0, xmm1);
    a.movss(xmm0, dword_ptr[ebp + 8]);
    a.movss(dword_ptr[ebp - 4], xmm0);
    a.movd(xmm0, eax);
    a.movq(mm0, qword_ptr[ebp - 16]);
    a.movzx(eax, cl);
    a.mulss(xmm0, xmm1);
    a.maxps(xmm0, xmm1);
    a.minss(xmm0, xmm1);
    a.neg(eax);
    a.not_(ecx);
    a.or_(eax, 1);
    a.paddd(mm0, mm1);
    a.pand(xmm0, xmm1);
    a.pmullw(xmm2, xmm3);
    a.pshufd(xmm0, xmm1, 0x1B);
    a.punpcklbw(mm0, mm1);
    a.push(ecx);
    a.pop(edx);
    a.push(dword_ptr[ebp + 8]);
    a.pop(dword_ptr[ebp - 4]);
    a.sahf();
    // Three kinds of shift count follow: a constant, the cl register, and 1, which has an opcode
    // of its own.
    a.sar(eax, 3);
    a.shl(eax, cl);
    a.shr(edx, 1);
    a.sete(al);
    a.shufps(xmm0, xmm1, 0x44);
    a.sqrtss(xmm0, xmm1);
    a.sub(eax, ecx);
    a.sub(esp, 16);
    a.subss(xmm1, dword_ptr[ebp + 8]);
    a.test(eax, ecx);
    a.ucomiss(xmm0, xmm1);
    a.unpcklps(xmm0, xmm1);
    a.xadd(dword_ptr[ebp + 8], eax);
    a.xchg(eax, ecx);
    a.xor_(eax, eax);
    a.xorps(xmm0, xmm0);
    a.emms();
    a.jne(Asm::OperandREF(target));
}

void lowPeer(asmjit::x86::Assembler& a)
{
    using namespace asmjit::x86;
    a.aaa();
    a.adc(eax, ecx);
    a.adc(dword_ptr(ebp, 8), 5);
    a.add(eax, 0x100);
    a.add(dword_ptr(ebp, -4), eax);
    a.and_(ecx, edx);
    a.and_(eax, dword_ptr(ebp, 12));
    a.bsf(eax, ecx);
    a.bt(eax, 3);
    a.bswap(eax);
    a.cdq();
    a.cwde();
    a.clc();
    a.cmovb(eax, ecx);
    a.cmovae(edx, dword_ptr(ebp, 8));
    a.cmovne(esi, edi);
    a.cmp(eax, ecx);
    a.cmp(dword_ptr(ebp, 8), 7);
    a.cmpxchg(dword_ptr(ebp, 8), ecx);
    a.addps(xmm0, xmm1);
    a.addss(xmm0, dword_ptr(ebp, 8));
    a.andps(xmm1, xmm2);
    a.cmpps(xmm0, xmm1, 1);
    a.comiss(xmm0, xmm1);
    a.cvtsi2ss(xmm0, eax);
    a.cvttss2si(eax, xmm0);
    a.cvtdq2ps(xmm2, xmm3);
    a.dec(ecx);
    a.div(ecx);
    a.divss(xmm0, xmm1);
    a.fld(dword_ptr(ebp, -4));
    a.fadd(dword_ptr(ebp, -4));
    a.fadd(st0, st1);
    a.fmul(qword_ptr(ebp, -16));
    a.fsub(dword_ptr(ebp, -4));
    a.fdiv(dword_ptr(ebp, -4));
    a.fcomp(dword_ptr(ebp, -8));
    a.fstsw(ax);
    a.fild(dword_ptr(ebp, -4));
    a.fistp(dword_ptr(ebp, -4));
    a.fld1();
    a.fxch(st1);
    // asmjit takes only st1 here and implies st0; lowOurs names both registers for the same
    // instruction. The fdivp below differs in the same way.
    a.fucomip(st1);
    a.fchs();
    a.fabs();
    a.fsqrt();
    a.fdivp(st1);
    a.fstp(dword_ptr(ebp, -8));
}

void highPeer(asmjit::x86::Assembler& a, const asmjit::Label& target)
{
    using namespace asmjit::x86;
    a.idiv(ecx);
    a.imul(eax, ecx);
    a.imul(edx, esi, 12);
    a.inc(eax);
    a.lea(ecx, dword_ptr(eax, 16));
    a.mov(eax, dword_ptr(ebp, 8));
    a.mov(dword_ptr(ebp, -4), eax);
    a.mov(edx, 0x12345678);
    a.movaps(xmm0, xmm1);
    a.movss(xmm0, dword_ptr(ebp, 8));
    a.movss(dword_ptr(ebp, -4), xmm0);
    a.movd(xmm0, eax);
    a.movq(mm0, qword_ptr(ebp, -16));
    a.movzx(eax, cl);
    a.mulss(xmm0, xmm1);
    a.maxps(xmm0, xmm1);
    a.minss(xmm0, xmm1);
    a.neg(eax);
    a.not_(ecx);
    a.or_(eax, 1);
    a.paddd(mm0, mm1);
    a.pand(xmm0, xmm1);
    a.pmullw(xmm2, xmm3);
    a.pshufd(xmm0, xmm1, 0x1B);
    a.punpcklbw(mm0, mm1);
    a.push(ecx);
    a.pop(edx);
    a.push(dword_ptr(ebp, 8));
    a.pop(dword_ptr(ebp, -4));
    a.sahf();
    a.sar(eax, 3);
    a.shl(eax, cl);
    a.shr(edx, 1);
    a.sete(al);
    a.shufps(xmm0, xmm1, 0x44);
    a.sqrtss(xmm0, xmm1);
    a.sub(eax, ecx);
    a.sub(esp, 16);
    a.subss(xmm1, dword_ptr(ebp, 8));
    a.test(eax, ecx);
    a.ucomiss(xmm0, xmm1);
    a.unpcklps(xmm0, xmm1);
    a.xadd(dword_ptr(ebp, 8), eax);
    a.xchg(eax, ecx);
    a.xor_(eax, eax);
    a.xorps(xmm0, xmm0);
    a.emms();
    a.jne(target);
}

// Which parts of the mix a run emits.
enum Part { kLow = 1, kHigh = 2, kWhole = 3 };

// part is a bit mask of Part values, so kWhole (3) passes both tests and emits the low forms and
// then the high forms in every round.
std::uint32_t mixOurs(int part)
{
    const std::vector<std::string>& names = labelNames();
    Asm::Assembler a(BenchGuest());
    for (int r = 0; r < kMixRounds; ++r) {
        a.label(names[static_cast<std::size_t>(r)].c_str());
        if (part & kLow) lowOurs(a);
        // Each round jumps back to the label before it, except round 0, which jumps ahead to label
        // 1999. With kLow alone the labels are still placed, but nothing jumps to them.
        if (part & kHigh) highOurs(a, names[static_cast<std::size_t>(r == 0 ? kMixRounds - 1 : r - 1)].c_str());
    }
    const std::uint32_t entry = a.callable();
    benchmark::DoNotOptimize(entry);
    return entry;
}

std::size_t mixPeer(int part)
{
    using namespace asmjit;
    CodeHolder code;
    // 32-bit again, and here needed for AAA too, which does not exist in 64-bit mode.
    code.init(Environment(Arch::kX86));
    x86::Assembler a(&code);
    std::vector<Label> labels(kMixRounds);
    for (Label& l : labels) l = a.newLabel();
    for (int r = 0; r < kMixRounds; ++r) {
        a.bind(labels[static_cast<std::size_t>(r)]);
        if (part & kLow) lowPeer(a);
        // The same targets as in mixOurs, so that both sides have the same jump distances to
        // resolve.
        if (part & kHigh) highPeer(a, labels[static_cast<std::size_t>(r == 0 ? kMixRounds - 1 : r - 1)]);
    }
    code.flatten();
    code.relocateToBase(0x10000000);
    std::vector<std::uint8_t> out(code.codeSize());
    code.copyFlattenedData(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    return out.size();
}

// The instructions in one run, labels not counted: kLow gives 2000 x 48 = 96000, and kWhole 2000 x
// 96 = 192000.
int mixForms(int part) { return kMixRounds * ((part & kLow ? kLowForms : 0) + (part & kHigh ? kHighForms : 0)); }

void BM_TableMix(benchmark::State& state)
{
    const int part = static_cast<int>(state.range(0));
    for (auto _ : state) mixOurs(part);
    state.SetItemsProcessed(state.iterations() * mixForms(part));
}
BENCHMARK(BM_TableMix)->Arg(kLow)->Arg(kHigh)->Arg(kWhole)->Unit(benchmark::kMillisecond);

void BM_PeerTableMix(benchmark::State& state)
{
    const int part = static_cast<int>(state.range(0));
    for (auto _ : state) mixPeer(part);
    state.SetItemsProcessed(state.iterations() * mixForms(part));
}
BENCHMARK(BM_PeerTableMix)->Arg(kLow)->Arg(kHigh)->Arg(kWhole)->Unit(benchmark::kMillisecond);

void BM_AssembleAndLink(benchmark::State& state)
{
    for (auto _ : state) assembleOurs();
    // Ten instructions in each of 10000 groups make 100000 items an iteration; the labels are not
    // counted.
    state.SetItemsProcessed(state.iterations() * kGroups * 10);
}
BENCHMARK(BM_AssembleAndLink)->Unit(benchmark::kMillisecond);

void BM_PeerAssembleAndRelocate(benchmark::State& state)
{
    for (auto _ : state) assemblePeer();
    state.SetItemsProcessed(state.iterations() * kGroups * 10);
}
BENCHMARK(BM_PeerAssembleAndRelocate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ours and asmjit alternately, so that a loaded machine slows both alike.
    const Bench::Interleaved whole = Bench::RunInterleaved(
        21, [] { return Bench::Milliseconds(assembleOurs); }, [] { return Bench::Milliseconds(assemblePeer); });
    // These medians come from the alternating runs above, not from the registered benchmarks, so a
    // benchmark filter on the command line does not affect them.
    const double ours = whole.OursMedian(), peer = whole.PeerMedian();
    std::printf("100000 instructions: ours %.2f ms, asmjit %.2f ms, ratio %.2fx (goal: at most 2x)\n", ours, peer,
                whole.Ratio());
    char detail[80];
    std::snprintf(detail, sizeof detail, "ours %.2f ms, asmjit %.2f ms", ours, peer);
    Bench::PrintRatio("assemble + link a 100k-instruction program", whole.Ratio(), "asmjit", 2.0, 2.5, detail);
    const struct {
        int part;
        const char* what;
    } parts[] = {{kLow, "rows 0-485"}, {kHigh, "rows 486-1256"}, {kWhole, "whole table"}};
    for (const auto& p : parts) {
        // mixOurs and mixPeer need an argument, so inner lambdas bind the part to give
        // Milliseconds something it can call without one.
        const Bench::Interleaved mix = Bench::RunInterleaved(
            9, [&] { return Bench::Milliseconds([&] { mixOurs(p.part); }); },
            [&] { return Bench::Milliseconds([&] { mixPeer(p.part); }); });
        std::printf("table mix, %s, %d instructions: ours %.2f ms, asmjit %.2f ms, ratio %.2fx\n", p.what,
                    mixForms(p.part), mix.OursMedian(), mix.PeerMedian(), mix.Ratio());
    }
    return 0;
}
