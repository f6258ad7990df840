// Assembling and linking a 100,000-instruction program, against asmjit emitting the same
// instructions for a 32-bit target in the same run. Prints both times and their ratio.
#include <benchmark/benchmark.h>

#include <asmjit/x86.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "asm/Assembler.h"

namespace {

constexpr int kGroups = 10000;  // ten instructions and one label each

const std::vector<std::string>& labelNames()
{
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
    return group + 1 < kGroups ? group + 1 : 0;
}

std::uint32_t assembleOurs()
{
    using namespace Asm;
    const std::vector<std::string>& names = labelNames();
    Assembler a;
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
        a.jne(OperandREF(names[static_cast<std::size_t>(jumpTarget(g))].c_str()));
    }
    const std::uint32_t entry = a.callable();
    benchmark::DoNotOptimize(entry);
    return entry;
}

std::size_t assemblePeer()
{
    using namespace asmjit;
    CodeHolder code;
    code.init(Environment(Arch::kX86));
    x86::Assembler a(&code);
    std::vector<Label> labels(kGroups);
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
    code.flatten();
    code.relocateToBase(0x10000000);
    std::vector<std::uint8_t> out(code.codeSize());
    code.copyFlattenedData(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    return out.size();
}

void BM_AssembleAndLink(benchmark::State& state)
{
    for (auto _ : state) assembleOurs();
    state.SetItemsProcessed(state.iterations() * kGroups * 10);
}
BENCHMARK(BM_AssembleAndLink)->Unit(benchmark::kMillisecond);

void BM_PeerAssembleAndRelocate(benchmark::State& state)
{
    for (auto _ : state) assemblePeer();
    state.SetItemsProcessed(state.iterations() * kGroups * 10);
}
BENCHMARK(BM_PeerAssembleAndRelocate)->Unit(benchmark::kMillisecond);

template <class F>
double bestOf(int runs, F f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = bestOf(5, assembleOurs);
    const double peer = bestOf(5, assemblePeer);
    std::printf("100000 instructions: ours %.2f ms, asmjit %.2f ms, ratio %.2fx (goal: at most 4x)\n", ours, peer,
                ours / peer);
    return 0;
}
