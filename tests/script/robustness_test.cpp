/*
 * Feeds randomly damaged scripts to the compiler and checks the code of those that still compile.
 * Each round copies a seed script, applies one to four small edits and compiles the result; a
 * refused script is fine, but an accepted one must pass the invariant check. A second test holds
 * the unedited seeds to the same check, so a failure there points to the seeds or the checker and
 * not to the mutations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CodeInvariants.h"
#include "script/Compiler.h"
#include "tests/support/Quiet.h"

namespace {

// Stands in for the natives; the scripts are compiled here but not run, so the value does not
// matter.
float Zero(const std::uint32_t*) { return 0.0f; }

const char* const kSeeds[] = {
    "#define N 5\nEveryTurn(t) {\n  x = N * t - (a / 2);\n  if (x > 3 && y < 2 || z == 1) { y = Rand(1, 2) + f(x); }\n"
    "  else { while (y >= 0) y = y - 1; }\n  for (i = 0; i <= 3; i = i + 1) { Text(\"hi\", &x); }\n"
    "  call-script G(x, 2);\n  Exists(); store in w;\n  return;\n}\n",
    "G(p, q) { p = -q + -(p * 2); if (p ! = q) { call-script G(p, q); } }\nEveryTurn(t) { G(t); }\n",
    "OnHitSHIPS(a) { x = mod(a, 3) + int(sin(a) * cos(a) / tan(a)); }\nOnHitSHIPS(a) { y = 1; }\n",
};

const char* const kPieces[] = {
    "if", "else", "while", "for", "return", "=", "==", ">", "<", "!", "&&", "&", "||", "+", "-",
    "*", "/", "(", ")", "{", "}", ";", ":", ",", "\"", "call-script", "start-script",
    "store in", "x", "f", "Rand", "G", "1", "2.5", "\n", " ", "#define", "#include", "#undef",
    "//", "\r\n", "\r", "0FuncRet0", "constval1", "sin", "Exists", "Text", "p",
};

// Mutated scripts must never crash the compiler, and whatever compiles must be sound code.
TEST(Robustness, MutatedScriptsCompileToSoundCodeOrNothing) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  compiler.RegisterNative("f", Zero, 1, true);
  compiler.RegisterNative("Text", Zero, 2, false);
  compiler.RegisterNative("Exists", Zero, 0, true);
  // A fixed seed makes the engine give the same sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 random(12345);
  int compiled = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = kSeeds[random() % std::size(kSeeds)];
    int edits = 1 + random() % 4;
    for (int e = 0; e < edits; ++e) {
      std::size_t at = text.empty() ? 0 : random() % text.size();
      switch (random() % 4) {
        case 0: text.insert(at, kPieces[random() % std::size(kPieces)]); break;
        case 1: if (!text.empty()) text.erase(at, 1 + random() % 6); break;
        // May write a zero byte, which is why the text is passed on with its size and not as a
        // terminated string.
        case 2: if (!text.empty()) text[at] = char(random()); break;
        // Doubles up to 39 characters in place. For an empty text at is 0, which insert and substr
        // both accept.
        case 3: text.insert(at, text.substr(at, random() % 40)); break;
      }
    }
    if (compiler.CompileText(text.data(), text.size())) {
      ++compiled;
      std::string broken = ScriptTest::CheckCodeInvariants(compiler);
      ASSERT_TRUE(broken.empty()) << broken << "\n" << text;
    }
  }
  // Keeps the test from passing with hardly anything compiled: more than 800 of the 20000 rounds,
  // or 4 percent, must reach the invariant check.
  EXPECT_GT(compiled, 800);
}

TEST(Robustness, TheSeedScriptsThemselvesAreSound) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  compiler.RegisterNative("f", Zero, 1, true);
  compiler.RegisterNative("Text", Zero, 2, false);
  compiler.RegisterNative("Exists", Zero, 0, true);
  for (const char* seed : kSeeds) {
    ASSERT_EQ(compiler.CompileText(seed, std::strlen(seed)), 1) << seed;
    EXPECT_EQ(ScriptTest::CheckCodeInvariants(compiler), "") << seed;
  }
}

}  // namespace
