// Scripts compiled to machine code and run in the guest, with results worked out by hand or by
// the host's own float arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "engine/core/Console.h"
#include "engine/core/Random.h"
#include "script/Builtins.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Runtime.h"
#include "support/TestGuest.h"
#include "tests/support/Quiet.h"

namespace {

// Comparing bit patterns is stricter than comparing floats: 0.0f and -0.0f count as different, and
// a NaN can equal another with the same bits.
std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float Float(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Holds one compiler and one holder per test. Text passes through CompileText, Emit and Link into
// the holder; Call then runs a function by name, and Global reads a variable back using the slot
// from the compiler's symbol table. That slot belongs to the last compile, so the two objects must
// stay in step.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { Script::SetMessageBox(Quiet); }

  // Compiles, emits and links as a match start does; false when nothing runs.
  bool Load(const std::string& text) {
    // The result is not looked at here: Emit and Link run after a failed compile as well, and it
    // is Link that returns false when there is nothing to run.
    compiler.CompileText(text.data(), text.size());
    compiler.Emit(holder);
    return holder.Link();
  }
  // Messages left by a script that did load also fail the test, so these scripts must compile
  // without any. The assertion returns from this helper only, and the calling test goes on.
  void LoadOrFail(const std::string& text) {
    ASSERT_TRUE(Load(text)) << text;
    for (const std::string& m : compiler.Messages()) ADD_FAILURE() << text << ": " << m;
  }
  // An unknown name fails the test and yields NAN, which compares unequal to any expected number.
  float Global(const char* name) {
    const Script::SymbolNode* s = compiler.Symbols().FindByName(name);
    EXPECT_TRUE(s && s->kind == Script::kVariable) << name;
    return s ? Float(holder.Variable(s->slotOrReturns)) : NAN;
  }
  // The arguments are a copy that the script writes its final parameter values into, and that copy
  // is returned. Scripts have no return value here, so many functions take a first parameter r
  // just to carry the result.
  std::vector<float> Call(const char* name, std::vector<float> args) {
    holder.CallByName(name, args.data(), static_cast<int>(args.size()));
    EXPECT_EQ(holder.LastError(), "") << name;
    return args;
  }

  // Declared before holder, which is constructed from it.
  Platform::Guest& guest = TestGuest();
  Script::Compiler compiler;
  Script::CompiledScript holder{guest};
};

TEST_F(Runtime, ArithmeticFollowsPrecedenceAndFloatRounding) {
  struct Case {
    const char* expression;
    std::function<float(float, float, float)> host;
  } cases[] = {
      {"a + b * c", [](float a, float b, float c) { return a + b * c; }},
      {"a - b - c", [](float a, float b, float c) { return (a - b) - c; }},
      {"a / b / c", [](float a, float b, float c) { return (a / b) / c; }},
      {"a - b * c / 4", [](float a, float b, float c) { return a - (b * c) / 4.0f; }},
      {"(a + b) * c", [](float a, float b, float c) { return (a + b) * c; }},
      {"a * (b - (c / 3))", [](float a, float b, float c) { return a * (b - c / 3.0f); }},
      {"-a * b + -2.5", [](float a, float b, float) { return (0.0f - a) * b + -2.5f; }},
      {"a - -(b + c)", [](float a, float b, float c) { return a - (0.0f - (b + c)); }},
      {"0.1 + 0.2 + a", [](float a, float, float) { return 0.1f + 0.2f + a; }},
  };
  // The inputs include large and tiny magnitudes, a negative zero and 16777216, which is 2 to the
  // 24th: from there on a float can no longer hold each whole number, so 16777216 + 1 rounds back
  // to 16777216.
  const float inputs[][3] = {{7.5f, -2.25f, 3.0f}, {0.1f, 0.2f, 0.3f}, {1e30f, 1e-30f, -5.0f},
                             {-0.0f, 16777216.0f, 1.0f}};
  // Builds one script with the functions F0 to F8, one for each expression in the table.
  std::string script;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += "F" + std::to_string(i) + "(r, a, b, c) { r = " + cases[i].expression + "; }\n";
  LoadOrFail(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (const auto& in : inputs) {
      const std::string name = "F" + std::to_string(i);
      // r starts as 99, so a function that failed to store its result would show up.
      std::vector<float> out = Call(name.c_str(), {99.0f, in[0], in[1], in[2]});
      EXPECT_EQ(Bits(out[0]), Bits(cases[i].host(in[0], in[1], in[2])))
          << cases[i].expression << " with " << in[0] << ", " << in[1] << ", " << in[2] << " gave " << out[0];
      // The script only reads a, so it has to come back unchanged.
      EXPECT_EQ(out[1], in[0]);
    }
  }
}

TEST_F(Runtime, ComparisonsBranchTheWayTheHostCompares) {
  struct Case {
    const char* op;
    std::function<bool(float, float)> host;
  } cases[] = {
      {"==", [](float a, float b) { return a == b; }}, {"! =", [](float a, float b) { return a != b; }},
      {">", [](float a, float b) { return a > b; }},   {"<", [](float a, float b) { return a < b; }},
      {">=", [](float a, float b) { return a >= b; }}, {"<=", [](float a, float b) { return a <= b; }},
  };
  // Pairs at the edges of float comparison: the two zeros are equal, -1e-45f is a denormal just
  // below zero, and 16777217.0f rounds to 16777216.0f, so that pair is equal as well.
  const float pairs[][2] = {{1, 2}, {2, 2}, {3, 2}, {0.0f, -0.0f}, {-1e-45f, 0.0f}, {-3e38f, 3e38f},
                            {16777216.0f, 16777217.0f}, {-5, -4}};
  std::string script;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += "C" + std::to_string(i) + "(r, a, b) { if (a " + cases[i].op + " b) r = 1; else r = 2; }\n";
  // Both halves of || and && decide, in every combination.
  script += "Or(r, a, b, c) { r = 0; if (a < b || b < c) r = 1; }\n";
  // r is set to 0 first, so the 9 passed in by the loop below must be gone even when the condition
  // is false.
  script += "And(r, a, b, c) { r = 0; if (a < b && b < c) r = 1; }\n";
  LoadOrFail(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "C" + std::to_string(i);
    for (const auto& p : pairs) {
      const float r = Call(name.c_str(), {0, p[0], p[1]})[0];
      EXPECT_EQ(r, cases[i].host(p[0], p[1]) ? 1.0f : 2.0f) << p[0] << " " << cases[i].op << " " << p[1];
    }
  }
  for (float a : {0.0f, 2.0f})
    for (float c : {0.0f, 2.0f}) {
      // With b at 1, a < b holds for a = 0 and b < c holds for c = 2, so the two loops give all
      // four combinations.
      const float b = 1.0f;
      EXPECT_EQ(Call("Or", {9, a, b, c})[0], (a < b || b < c) ? 1.0f : 0.0f) << a << " " << c;
      EXPECT_EQ(Call("And", {9, a, b, c})[0], (a < b && b < c) ? 1.0f : 0.0f) << a << " " << c;
    }
}

// Grid adds 0 + 1 + ... + 9 = 45 for n = 10, which needs x to restart for each y. Early must leave
// at 7; if return only left the loop, r would end as -1. The factorial of 10 is 3628800, still
// below 2 to the 24th and so exact in a float.
TEST_F(Runtime, LoopsRunToTheirCount) {
  LoadOrFail(
      "Sum(r, n) { r = 0; i = 0; while (i < n) { r = r + i; i = i + 1; } }\n"
      "Fact(r, n) { r = 1; for (k = 2; k <= n; k = k + 1) r = r * k; }\n"
      "Grid(r, n) { r = 0; for (y = 0; y < n; y = y + 1) { x = 0; while (x < y) { r = r + 1; x = x + 1; } } }\n"
      "Early(r) { r = 0; while (r < 100) { r = r + 1; if (r == 7) return; } r = -1; }\n");
  const struct {
    const char* name;
    float n, expected;
  } cases[] = {{"Sum", 0, 0}, {"Sum", 1, 0}, {"Sum", 100, 4950}, {"Fact", 1, 1}, {"Fact", 10, 3628800},
               {"Grid", 0, 0}, {"Grid", 10, 45}, {"Early", 0, 7}};
  for (const auto& c : cases) EXPECT_EQ(Call(c.name, {-1, c.n})[0], c.expected) << c.name << " " << c.n;
  // i is not a parameter but a variable of the script, so it still holds the count at which the
  // last Sum call, with n = 100, left its loop.
  EXPECT_EQ(Global("i"), 100.0f);
}

// A plain variable passed to a script receives the parameter's final value, while for a literal or
// an expression that value is dropped. Keep stores 22 in the variable x, yet Caller still ends
// with 21, because its own x is a parameter of the same name.
TEST_F(Runtime, CalledScriptsHandTheirParametersBack) {
  LoadOrFail(
      "Bump(p, q) { p = p + 1; q = q * 2; }\n"
      "Keep(p) { x = p; }\n"
      "Caller(x) { y = 5; call-script Bump(y, x); call-script Bump(x, 3); call-script Keep(x + 1);"
      " call-script Bump(sin(0), y); }\n"
      "Down(n) { if (n > 0) { depth = depth + 1; n = n - 1; call-script Down(n); } }\n");
  // Bump(y, x): y 5 -> 6, x 10 -> 20; Bump(x, 3): x -> 21; Keep(x + 1) changes nothing;
  // Bump(sin(0), y): the result word is dropped, y 6 -> 12.
  EXPECT_EQ(Call("Caller", {10})[0], 21.0f);
  EXPECT_EQ(Global("y"), 12.0f);
  // A recursive function shares its parameter down the chain and back up.
  std::vector<float> n = Call("Down", {50});
  // Each level lowers n and passes it on, and the 0 reached at the bottom is handed back through
  // all the levels.
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(Global("depth"), 50.0f);
  // A function that does not touch its parameter leaves the caller's value as it was.
  EXPECT_EQ(Call("Keep", {3.5f})[0], 3.5f);
  EXPECT_EQ(Global("x"), 3.5f);
}

TEST_F(Runtime, NativesAgreeWithTheHost) {
  LoadOrFail(
      "N(a, b) { s = sin(a); c = cos(a); t = tan(a); i = int(a); m = mod(a, b);"
      " sum = sin(a) + cos(a) * tan(b); r1 = Rand(a, b); r2 = Rand(0, 1); Rand(0, 1); r3 = Rand(a, b); }\n");
  // Packs the arguments into words as a native receives them. Natives with one parameter get an
  // unused second word holding zero.
  auto host = [](float (*f)(const std::uint32_t*), float a, float b = 0) {
    const std::uint32_t args[2] = {Bits(a), Bits(b)};
    return f(args);
  };
  const float inputs[][2] = {{0.5f, 2.0f}, {-7.25f, 3.0f}, {100.0f, 7.5f}, {3.1415926f, -1.5f}};
  for (const auto& in : inputs) {
    // The generator is reseeded before the script and again before the host calls, so both draw
    // the same sequence. The draws must keep the same order on both sides.
    Math::Reseed(1234);
    Call("N", {in[0], in[1]});
    Math::Reseed(1234);
    const float r1 = host(Script::BuiltinRand, in[0], in[1]);
    const float r2 = host(Script::BuiltinRand, 0, 1);
    // The script's third Rand call drops its result but must still draw a number, or r3 would no
    // longer match.
    host(Script::BuiltinRand, 0, 1);
    const float r3 = host(Script::BuiltinRand, in[0], in[1]);
    const struct {
      const char* name;
      float expected;
    } globals[] = {{"s", host(Script::BuiltinSin, in[0])},
                   {"c", host(Script::BuiltinCos, in[0])},
                   {"t", host(Script::BuiltinTan, in[0])},
                   {"i", host(Script::BuiltinInt, in[0])},
                   {"m", host(Script::BuiltinMod, in[0], in[1])},
                   {"sum", host(Script::BuiltinSin, in[0]) +
                               host(Script::BuiltinCos, in[0]) * host(Script::BuiltinTan, in[1])},
                   {"r1", r1},
                   {"r2", r2},
                   {"r3", r3}};
    for (const auto& g : globals) EXPECT_EQ(Bits(Global(g.name)), Bits(g.expected)) << g.name << " of " << in[0];
  }
}

TEST_F(Runtime, AFunctionWithMoreTemporariesThanTheUsualFrameGetsItsOwn) {
  // Each level calls a native while the deeper levels' sums wait in temporaries; a frame too
  // small for them would let the call's pushes overwrite them.
  std::string expression = "(int(a) * b)";
  for (int i = 0; i < 250; ++i) expression = "(int(a) * b) + (" + expression + ")";
  LoadOrFail("F(r, a, b) { r = " + expression + "; }");
  ASSERT_GT(compiler.Code().front().b, 200);
  // The loop wraps the first term 250 times, which makes 251 terms. Each is int(2.5) * 3 = 2 * 3 =
  // 6, so the sum is 1506.
  EXPECT_EQ(Call("F", {0, 2.5f, 3})[0], 251.0f * 6.0f);
}

TEST_F(Runtime, AFunctionNamedLikeAJumpLabelKeepsItsOwnCode) {
  LoadOrFail(
      "a0(p) { p = p + 100; }\n"
      "a1(p) { if (p > 1) { p = 5; } else { p = 6; } call-script a0(p); }\n"
      "aa(p) { while (p < 3) p = p + 1; call-script a1(p); }\n");
  // a1 turns 2 into 5 and a0 adds 100, giving 105; 0 takes the else branch to 6 and gives 106. aa
  // counts 0 up to 3 and passes it to a1, which again gives 105. A jump or call to the wrong one
  // of these names would change the numbers.
  EXPECT_EQ(Call("a1", {2})[0], 105.0f);
  EXPECT_EQ(Call("a1", {0})[0], 106.0f);
  EXPECT_EQ(Call("aa", {0})[0], 105.0f);
}

TEST_F(Runtime, MissingFunctionsAndEmptyHoldersLeaveTheArguments) {
  std::vector<float> args = {1.5f, -2.0f};
  // Nothing has been loaded yet: a call by name must leave the arguments alone, and the entry
  // lookup gives 0.
  holder.CallByName("F", args.data(), 2);
  EXPECT_EQ(args, (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(holder.GetEntry("F"), 0u);

  LoadOrFail("F(p, q) { p = 7; q = 8; }");
  holder.CallByName("G", args.data(), 2);
  holder.CallByName("f", args.data(), 2);  // names are case-sensitive
  EXPECT_EQ(args, (std::vector<float>{1.5f, -2.0f}));
  ASSERT_NE(holder.GetEntry("F"), 0u);
  // An entry address found once can be called directly, with the same effect on the arguments as a
  // call by name.
  holder.CallEntry(holder.GetEntry("F"), args.data(), 2);
  EXPECT_EQ(args, (std::vector<float>{7.0f, 8.0f}));

  // A script that does not compile leaves the holder empty.
  EXPECT_FALSE(Load("F(p) { p = ; }"));
  // The F loaded earlier must be gone too, so the call below finds no function and the arguments
  // keep their 7 and 8.
  EXPECT_TRUE(holder.IsEmpty());
  holder.CallByName("F", args.data(), 2);
  EXPECT_EQ(args, (std::vector<float>{7.0f, 8.0f}));
}

TEST_F(Runtime, GlobalsLastUntilTheNextCompile) {
  const std::string script = "Count(t) { n = n + 1; last = t; } Zero() { zero = 1; }";
  LoadOrFail(script);
  Call("Count", {1});
  Call("Count", {2});
  EXPECT_EQ(Global("n"), 2.0f);
  EXPECT_EQ(Global("last"), 2.0f);
  // Another data block holds another set of the same variables.
  const std::uint32_t other = guest.allocate(4 * static_cast<std::uint32_t>(holder.VariableCount()));
  float t = 9;
  holder.CallByNameWithData("Count", &t, 1, other);
  // The count in the holder's own block stays at 2, while the other block starts from zero and
  // reaches 1.
  EXPECT_EQ(Global("n"), 2.0f);
  std::uint32_t bits = 0;
  guest.readU32(other + 4u * compiler.Symbols().FindByName("n")->slotOrReturns, bits);
  EXPECT_EQ(Float(bits), 1.0f);
  guest.release(other);

  LoadOrFail(script);
  // Compiling the same text again starts the variables from zero; the next Count call brings n to
  // 1 and not to 3.
  EXPECT_EQ(Global("n"), 0.0f);
  Call("Count", {3});
  EXPECT_EQ(Global("n"), 1.0f);
  // No variables at all still gives the functions a data block to be handed.
  LoadOrFail("Empty(p) { p = p * 2; }");
  EXPECT_EQ(holder.VariableCount(), 1);  // the hidden result word
  EXPECT_EQ(Call("Empty", {4})[0], 8.0f);
}

TEST_F(Runtime, AnEndlessLoopIsStoppedAndTheScriptGoesOn) {
  // The loop stores nothing, which keeps the emulator quick under the sanitizers; where the
  // budget stops a call is checked instruction by instruction by the guest's own tests.
  LoadOrFail("Spin(p) { n = n + 1; p = 1; while (p == p) p; } Fine(p) { p = 2; }");
  // The second round shows that a stopped call does not spoil later ones. n is stored before the
  // loop starts, so it keeps growing by one per run, although the parameter is not handed back.
  for (int run = 1; run <= 2; ++run) {
    float p = 5;
    holder.CallByName("Spin", &p, 1);
    EXPECT_NE(holder.LastError().find("instruction budget exhausted"), std::string::npos) << holder.LastError();
    EXPECT_EQ(p, 5.0f);  // a stopped call hands nothing back
    EXPECT_EQ(Global("n"), static_cast<float>(run));
    // The script goes on working.
    EXPECT_EQ(Call("Fine", {0})[0], 2.0f);
  }
}

// What a native raising a game event does: call back into the script while it runs.
Script::CompiledScript* nestingHolder = nullptr;
// Registered as a native below. Natives are plain function pointers and cannot carry the fixture
// with them, so the holder is reached through nestingHolder, which must be set before any script
// calls this.
float CallInner(const std::uint32_t* args) {
  float value = Float(args[0]);
  nestingHolder->CallByName("Inner", &value, 1);
  return value;
}
// The nested Spin does not end by itself, so control comes back here only once the budget has
// stopped it.
float CallSpin(const std::uint32_t*) {
  float value = 0;
  nestingHolder->CallByName("Spin", &value, 1);
  return value;
}

TEST_F(Runtime, NativesMayCallTheScriptAgainAndShareItsBudget) {
  nestingHolder = &holder;
  // Natives are registered before the script is loaded, since the compiler has to know their names
  // when it meets the calls.
  compiler.RegisterNative("Nest", CallInner, 1, true);
  compiler.RegisterNative("NestSpin", CallSpin, 0, true);
  LoadOrFail(
      "Inner(q) { q = q * 3; depth = depth + 1; }\n"
      "Outer(p) { a = 1; x = Nest(p) + Nest(2); b = a + x; p = b; }\n"
      "Spin(q) { while (q == q) q; }\n"
      "Runaway(p) { p = NestSpin(); }\n");
  // The outer function's data block and frame survive the nested calls.
  EXPECT_EQ(Call("Outer", {5})[0], 22.0f);
  // Nest(5) gives 15 and Nest(2) gives 6, so x is 21; adding a = 1 gives the 22 above. The first
  // result has to survive while the second nested call runs.
  EXPECT_EQ(Global("x"), 21.0f);
  EXPECT_EQ(Global("depth"), 2.0f);

  // A runaway nested call stops the call around it too, and is reported once.
  Console::CreateConsole();
  float p = 7;
  holder.CallByName("Runaway", &p, 1);
  // Runaway would assign the native's result to p, but a stopped call hands nothing back, so the 7
  // stays.
  EXPECT_EQ(p, 7.0f);
  EXPECT_NE(holder.LastError().find("instruction budget exhausted"), std::string::npos) << holder.LastError();
  int reports = 0;
  // The loop ends when GetLine returns null. Counting the lines catches a second report from the
  // outer call, which the error text alone would not show.
  for (int i = 0; const char* line = Console::theConsole->GetLine(i); ++i)
    reports += std::string(line).find("Script stopped") != std::string::npos ? 1 : 0;
  EXPECT_EQ(reports, 1);
  Console::DestroyConsole();
  // The holder must work again after the stop: 1 + (3 + 6) = 10.
  EXPECT_EQ(Call("Outer", {1})[0], 10.0f);
  // The holder dies with the fixture, so the pointer must not outlive this test.
  nestingHolder = nullptr;
}

TEST_F(Runtime, AGuestFaultEndsOnlyThatCall) {
  // Endless recursion runs out of guest stack.
  LoadOrFail("Deep(n) { n = n + 1; call-script Deep(n); } Fine(p) { p = 2; }");
  float n = 0;
  holder.CallByName("Deep", &n, 1);
  EXPECT_NE(holder.LastError(), "");
  // The error must not name the budget, which shows that the call ended through the guest fault
  // and not through the instruction limit.
  EXPECT_EQ(holder.LastError().find("budget"), std::string::npos) << holder.LastError();
  EXPECT_EQ(n, 0.0f);
  EXPECT_EQ(Call("Fine", {0})[0], 2.0f);
}

TEST_F(Runtime, CodeThatCannotLinkLeavesTheHolderEmpty) {
  // Builds by hand a function F that calls a label defined nowhere. Fill takes ownership of the
  // assembler, so it cannot be used after the move.
  auto assembler = std::make_unique<Asm::Assembler>(TestGuest());
  assembler->label("F");
  assembler->call(Asm::OperandREF("Nowhere"));
  assembler->ret();
  const std::uint32_t zero = 0;
  holder.Fill(1, &zero, std::move(assembler));
  std::string message;
  EXPECT_FALSE(holder.Link(&message));
  EXPECT_EQ(message, "Script not loaded: Unresolved identifier 'Nowhere'");
  // Failing to link must also drop what Fill put in, so the call to F below finds nothing and p
  // stays 1.
  EXPECT_TRUE(holder.IsEmpty());
  float p = 1;
  holder.CallByName("F", &p, 1);
  EXPECT_EQ(p, 1.0f);
}

TEST_F(Runtime, CodeOutsideFunctionsLinksAndIsNeverRun) {
  // A statement behind the last function ends the code with a label.
  LoadOrFail("F(p) { p = 3; } if (a < b) x = 1;");
  // An if without else has to jump past its statement. Nothing follows here, so the jump's target
  // is a label at the very end of the code.
  EXPECT_TRUE(compiler.TrailingLabel());
  EXPECT_EQ(Call("F", {0})[0], 3.0f);
  EXPECT_EQ(Global("x"), 0.0f);
}

// The match start and the turn loop, through the process-wide objects.
TEST(MissionScript, CompilesAtMatchStartAndRunsEveryTurn) {
  Script::SetMessageBox(Quiet);
  // Creates the process-wide compiler and holder. The reference below is valid only until
  // DestroyScriptObjects at the end of the test.
  Script::CreateScriptObjects(TestGuest());
  Script::CompiledScript& holder = *Script::TheCompiledScript();
  // Hands the text over the way a mission does: an array from new[] with its length and no
  // terminating zero. CompileMission consumes it and must leave the pointer null and the length 0.
  auto load = [](const std::string& text) {
    Mission::scriptText = new char[text.size()];
    std::memcpy(Mission::scriptText, text.data(), text.size());
    Mission::scriptLength = static_cast<std::uint32_t>(text.size());
    Script::CompileMission();
    EXPECT_EQ(Mission::scriptText, nullptr);
    EXPECT_EQ(Mission::scriptLength, 0u);
  };
  // The name has to be a variable of the last compiled script, because the lookup result is used
  // unchecked.
  auto global = [&](const char* name) {
    return Float(holder.Variable(Script::TheCompiler()->Symbols().FindByName(name)->slotOrReturns));
  };
  const std::string script = "EveryTurn(t) { turns = turns + 1; last = t; }";
  load(script);
  for (int turn = 1; turn <= 3; ++turn) {
    // CallEveryTurn passes this counter to the script as t, so after three turns both the number
    // of calls and the last value seen are 3.
    World::turnCounter = turn;
    Script::CallEveryTurn();
  }
  EXPECT_EQ(global("turns"), 3.0f);
  EXPECT_EQ(global("last"), 3.0f);
  load(script);
  EXPECT_EQ(global("turns"), 0.0f);

  // A mission without a script, and one whose script does not compile, play without one.
  Script::CompileMission();
  EXPECT_TRUE(holder.IsEmpty());
  load("EveryTurn(t) { turns = ; }");
  EXPECT_TRUE(holder.IsEmpty());
  // With an empty holder the turn call has nothing to run and must simply return.
  Script::CallEveryTurn();
  Script::DestroyScriptObjects();
  EXPECT_EQ(Script::TheCompiledScript(), nullptr);
}

}  // namespace
