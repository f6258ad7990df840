// One event call with one API call inside, one event call into a compiled 30-statement script function (enter the guest, run, hand the
// arguments back) against the same function written in C++, and the compile of a 2,000-line
// mission script (compile, emit, link). Prints the figures and the call's ratio.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Goal.h"
#include "engine/core/Random.h"
#include "platform/Guest.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "tests/support/Quiet.h"

namespace {

// The guest the benchmark links into, made as start-up makes it.
Platform::Guest& BenchGuest()
{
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

std::map<std::string, double> gSeconds;


// What a damage handler might do: scale the damage by armour and distance, count hits, keep a
// running maximum and clamp the result.
const char* const kEvent =
    "OnDamageEvent(amount, x, y) {\n"
    "  hits = hits + 1;\n"
    "  dx = x - centreX;\n"
    "  dy = y - centreY;\n"
    "  dist = dx * dx + dy * dy;\n"
    "  if (dist < 100) near = near + 1; else far = far + 1;\n"
    "  scale = 1 / (1 + dist / 1000);\n"
    "  armour = 0.25 + level * 0.05;\n"
    "  if (armour > 0.75) armour = 0.75;\n"
    "  taken = amount * scale * (1 - armour);\n"
    "  total = total + taken;\n"
    "  if (taken > largest) largest = taken;\n"
    "  average = total / hits;\n"
    "  wave = int(hits / 10);\n"
    "  if (wave > level) level = wave;\n"
    "  bonus = mod(hits, 7);\n"
    "  if (bonus == 0) taken = taken * 0.5;\n"
    "  if (taken < 1) taken = 1;\n"
    "  shield = shield - taken * 0.1;\n"
    "  if (shield < 0) shield = 0;\n"
    "  heat = heat * 0.9 + taken;\n"
    "  if (heat > 50 && shield < 10) alarm = 1; else alarm = 0;\n"
    "  score = score + taken * (level + 1);\n"
    "  lastX = x;\n"
    "  lastY = y;\n"
    "  centreX = centreX * 0.99 + x * 0.01;\n"
    "  centreY = centreY * 0.99 + y * 0.01;\n"
    "  streak = streak + 1;\n"
    "  if (streak > 5) streak = 0;\n"
    "  amount = taken;\n"
    "}\n";

struct Globals {
  float hits = 0, dx = 0, dy = 0, centreX = 0, centreY = 0, dist = 0, nearCount = 0, farCount = 0;
  float scale = 0, armour = 0, level = 0, taken = 0, total = 0, largest = 0, average = 0, wave = 0;
  float bonus = 0, shield = 0, heat = 0, alarm = 0, score = 0, lastX = 0, lastY = 0, streak = 0;
};

// The same handler in C++, float for float.
void OnDamageEvent(Globals& g, float& amount, float x, float y) {
  g.hits = g.hits + 1;
  g.dx = x - g.centreX;
  g.dy = y - g.centreY;
  g.dist = g.dx * g.dx + g.dy * g.dy;
  if (g.dist < 100) g.nearCount = g.nearCount + 1; else g.farCount = g.farCount + 1;
  g.scale = 1 / (1 + g.dist / 1000);
  g.armour = 0.25f + g.level * 0.05f;
  if (g.armour > 0.75f) g.armour = 0.75f;
  g.taken = amount * g.scale * (1 - g.armour);
  g.total = g.total + g.taken;
  if (g.taken > g.largest) g.largest = g.taken;
  g.average = g.total / g.hits;
  g.wave = std::floor(g.hits / 10);
  if (g.wave > g.level) g.level = g.wave;
  g.bonus = std::fmod(g.hits, 7.0f);
  if (g.bonus == 0) g.taken = g.taken * 0.5f;
  if (g.taken < 1) g.taken = 1;
  g.shield = g.shield - g.taken * 0.1f;
  if (g.shield < 0) g.shield = 0;
  g.heat = g.heat * 0.9f + g.taken;
  g.alarm = g.heat > 50 && g.shield < 10 ? 1.0f : 0.0f;
  g.score = g.score + g.taken * (g.level + 1);
  g.lastX = x;
  g.lastY = y;
  g.centreX = g.centreX * 0.99f + x * 0.01f;
  g.centreY = g.centreY * 0.99f + y * 0.01f;
  g.streak = g.streak + 1;
  if (g.streak > 5) g.streak = 0;
  amount = g.taken;
}

void BM_ScriptEventCall(benchmark::State& state) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  Script::CompiledScript holder(BenchGuest());
  compiler.CompileText(kEvent, std::char_traits<char>::length(kEvent));
  compiler.Emit(holder);
  if (!holder.Link() || !compiler.Messages().empty()) {
    state.SkipWithError("the event script does not compile");
    return;
  }
  float i = 0;
  for (auto _ : state) {
    float args[3] = {40.0f, i, 2 * i};
    holder.CallByName("OnDamageEvent", args, 3);
    benchmark::DoNotOptimize(args[0]);
    i += 1;
  }
  if (!holder.LastError().empty()) state.SkipWithError(holder.LastError().c_str());
}

// An event as a mission writes one: count the hit and make one API call.
const char* const kApiEvent =
    "OnHitEvent(amount) {\n"
    "  hits = hits + 1;\n"
    "  amount = amount + Rand(0, 10);\n"
    "}\n";

void BM_ScriptEventWithApiCall(benchmark::State& state) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  Script::CompiledScript holder(BenchGuest());
  compiler.CompileText(kApiEvent, std::char_traits<char>::length(kApiEvent));
  compiler.Emit(holder);
  if (!holder.Link() || !compiler.Messages().empty()) {
    state.SkipWithError("the event script does not compile");
    return;
  }
  for (auto _ : state) {
    float args[1] = {40.0f};
    holder.CallByName("OnHitEvent", args, 1);
    benchmark::DoNotOptimize(args[0]);
  }
  if (!holder.LastError().empty()) state.SkipWithError(holder.LastError().c_str());
}

// The peer of an event call: one entry into the emulator that runs a single HLT, on an
// emulator set up as the guest sets up its own: the arena mapped from host memory, a code hook
// over a range of native stubs and a block hook over the whole arena counting instructions,
// and the same address to stop at that is never code. With `stores`, the entry first makes that
// many 32-bit stores into a data page: what the guest's own stores cost inside the emulator.
class BareEntry {
 public:
  explicit BareEntry(int stores = 0) {
    memory_ = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory_ == MAP_FAILED || uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK ||
        uc_mem_map_ptr(uc_, kBase, kSize, UC_PROT_ALL, memory_) != UC_ERR_OK) {
      std::fprintf(stderr, "script_bench: the bare emulator does not start\n");
      std::exit(1);
    }
    uint8_t* code = static_cast<uint8_t*>(memory_) + (kHalt - kBase);
    for (int i = 0; i < stores; ++i) {
      const uint32_t address = uint32_t(kData + 4 * (i % 1024));
      *code++ = 0xA3;  // MOV [address], EAX
      std::memcpy(code, &address, 4);
      code += 4;
    }
    *code = 0xF4;
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&CodeHook), this, kStubs, kStubs + 0xFFF);
    uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&BlockHook), this, kBase, kBase + kSize - 1);
  }
  ~BareEntry() {
    uc_close(uc_);
    munmap(memory_, kSize);
  }
  void Enter() { uc_emu_start(uc_, kHalt, kBase - 0x1000, 0, 0); }
  uint64_t Blocks() const { return blocks_; }

 private:
  static constexpr uint64_t kBase = 0x10000000, kSize = 1u << 20, kHalt = kBase + 0x1000, kStubs = kBase + 0x2000,
                            kData = kBase + 0x8000;
  static void CodeHook(uc_engine*, uint64_t, uint32_t, void* user) { ++static_cast<BareEntry*>(user)->codes_; }
  static void BlockHook(uc_engine*, uint64_t, uint32_t size, void* user) { static_cast<BareEntry*>(user)->blocks_ += size; }
  uc_engine* uc_ = nullptr;
  void* memory_ = nullptr;
  uint64_t blocks_ = 0, codes_ = 0;
};

void BM_BareEmulatorEntry(benchmark::State& state) {
  BareEntry entry;
  for (auto _ : state) entry.Enter();
  benchmark::DoNotOptimize(entry.Blocks());
}

// The stores the event of kApiEvent makes in the guest: the saved frame pointer, the constant
// and the sum for `hits`, Rand's two arguments, its address and the return address, its result
// and the parameter. The emulator takes a slow path for every store into guest memory.
constexpr int kApiEventStores = 9;

// The event call and the bare entry, in turns: batches of calls of each, medians of the
// per-batch times and of their ratios. Beside them, in the same repeats, a bare entry making the
// event's stores: the part of the call the emulator spends on them.
void PrintEntryRatio(int repeats) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  Script::CompiledScript holder(BenchGuest());
  compiler.CompileText(kApiEvent, std::char_traits<char>::length(kApiEvent));
  compiler.Emit(holder);
  if (!holder.Link() || !compiler.Messages().empty()) return;
  BareEntry entry, storing(kApiEventStores);
  constexpr int kCalls = 20000;
  std::vector<double> withStores;
  const Bench::Interleaved r = Bench::RunInterleaved(
      repeats,
      [&] {
        return Bench::Milliseconds([&] {
          for (int i = 0; i < kCalls; ++i) {
            float args[1] = {40.0f};
            holder.CallByName("OnHitEvent", args, 1);
            benchmark::DoNotOptimize(args[0]);
          }
        });
      },
      [&] {
        const double ms = Bench::Milliseconds([&] {
          for (int i = 0; i < kCalls; ++i) entry.Enter();
        });
        withStores.push_back(Bench::Milliseconds([&] {
          for (int i = 0; i < kCalls; ++i) storing.Enter();
        }));
        return ms;
      });
  char detail[160];
  std::snprintf(detail, sizeof detail, "event call %.2f us, entry %.2f us; an entry making the call's %d stores %.2f us",
                r.OursMedian() * 1e3 / kCalls, r.PeerMedian() * 1e3 / kCalls, kApiEventStores,
                Bench::Median(withStores) * 1e3 / kCalls);
  Bench::PrintRatio("one script event call with one API call inside, against one emulator entry", r.Ratio(),
                    "a bare uc_emu_start of one HLT", 3.0, 4.0, detail);
}

void BM_NativeEventCall(benchmark::State& state) {
  Globals g;
  float i = 0;
  for (auto _ : state) {
    float amount = 40.0f;
    OnDamageEvent(g, amount, i, 2 * i);
    benchmark::DoNotOptimize(amount);
    benchmark::ClobberMemory();
    i += 1;
  }
}

// A mission of 2,000 lines: event handlers of 20 lines each, with loops, branches, natives and
// calls between them.
std::string MissionOfLines(int lines) {
  std::string text;
  int written = 0;
  for (int f = 0; written < lines; ++f) {
    const std::string n = std::to_string(f);
    text += "OnTrigger" + n + "(who, amount) {\n";
    text += "  count" + n + " = count" + n + " + 1;\n";
    text += "  for (i = 0; i < 4; i = i + 1) {\n";
    text += "    total = total + amount * i - who / (i + 1);\n";
    text += "  }\n";
    text += "  if (count" + n + " > 3 && total < 100) {\n";
    text += "    angle = sin(total) + cos(amount) * 2;\n";
    text += "  } else {\n";
    text += "    angle = tan(who) - int(total / 3);\n";
    text += "  }\n";
    text += "  while (angle > 6.28) angle = angle - 6.28;\n";
    text += "  spread = Rand(0, 10) + mod(amount, 3);\n";
    text += "  if (spread >= 5 || angle <= 1) amount = amount * 0.5;\n";
    text += "  who = who + spread - angle;\n";
    text += f > 0 ? "  call-script OnTrigger" + std::to_string(f - 1) + "(who, amount);\n" : "  who = who;\n";
    text += "  // keep the count in range\n";
    text += "  if (count" + n + " ! = 0) last = count" + n + ";\n";
    text += "  amount = amount + last;\n";
    text += "  return;\n";
    text += "}\n";
    written += 20;
  }
  return text;
}

void BM_CompileMission(benchmark::State& state) {
  Script::SetMessageBox(Quiet);
  const std::string text = MissionOfLines(2000);
  Script::Compiler compiler;
  Script::CompiledScript holder(BenchGuest());
  for (auto _ : state) {
    compiler.Reset();
    holder.Clear();
    compiler.CompileText(text.data(), text.size());
    compiler.Emit(holder);
    if (!holder.Link()) {
      state.SkipWithError("the mission does not link");
      break;
    }
  }
  if (!compiler.Messages().empty()) state.SkipWithError(compiler.Messages().front().c_str());
}

BENCHMARK(BM_ScriptEventWithApiCall)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ScriptEventCall)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_NativeEventCall)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_BareEmulatorEntry)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CompileMission)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for them.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        gSeconds[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gSeconds.count("BM_ScriptEventWithApiCall")) {
    std::printf("script event call with one API call inside: %.2f us\n", gSeconds["BM_ScriptEventWithApiCall"]);
    Bench::PrintBound("one script event call with one API call inside", gSeconds["BM_ScriptEventWithApiCall"], "us",
                      2, 5);
  }
  if (gSeconds.count("BM_ScriptEventCall"))
    std::printf("30-statement event call into the script: %.2f us\n", gSeconds["BM_ScriptEventCall"]);
  if (gSeconds.count("BM_ScriptEventCall") && gSeconds.count("BM_NativeEventCall"))
    std::printf("script / C++: %.0fx\n", gSeconds["BM_ScriptEventCall"] / gSeconds["BM_NativeEventCall"]);
  if (gSeconds.count("BM_CompileMission"))
    std::printf("compile of a 2,000-line mission script: %.2f ms\n", gSeconds["BM_CompileMission"]);
  if (gSeconds.count("BM_ScriptEventWithApiCall")) PrintEntryRatio(15);
  benchmark::Shutdown();
  return 0;
}
