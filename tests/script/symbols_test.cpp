/*
 * Checks how the symbol table hands out indices, looks up names and purges, how the compiler
 * reports a table that has filled up, and what the built-in functions compute. The table tests
 * insert bare nodes directly; the literal test goes through CompileText, and the built-ins are
 * called as C++ functions before their entries are looked up in a new compiler's table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/Random.h"
#include "script/Builtins.h"
#include "script/Compiler.h"
#include "script/Symbols.h"

namespace {

// The index is left unset here because Insert assigns it.
std::unique_ptr<Script::SymbolNode> Symbol(const char* name, std::uint32_t kind = Script::kVariable) {
  auto s = std::make_unique<Script::SymbolNode>();
  s->name = name;
  s->kind = kind;
  return s;
}

TEST(SymbolTable, IndicesAreTheSmallestFreeNumber) {
  Script::SymbolTable table;
  for (const char* n : {"a", "b", "c", "d"}) ASSERT_TRUE(table.Insert(Symbol(n)));
  table.Remove(table.FindByName("c"));  // table holds 0, 1, 3
  ASSERT_TRUE(table.Insert(Symbol("e")));
  EXPECT_EQ(table.FindByName("e")->index, 2);
  ASSERT_TRUE(table.Insert(Symbol("f")));
  EXPECT_EQ(table.FindByName("f")->index, 4);
  // Removing "c" renumbered nothing: "d" still has the index it got on insertion.
  EXPECT_EQ(table.FindByIndex(3)->name, "d");
}

TEST(SymbolTable, RefusesMoreSymbolsThanIndices) {
  Script::SymbolTable table;
  // All of these share one name, which shows that Insert accepts duplicates and that only the
  // number of symbols makes it refuse.
  for (std::uint32_t i = 0; i < Script::SymbolTable::kMaxSymbols; ++i)
    ASSERT_TRUE(table.Insert(Symbol("x")));
  EXPECT_FALSE(table.Insert(Symbol("y")));
  EXPECT_EQ(table.FindByName("y"), nullptr);
}

TEST(SymbolTable, HiddenSymbolsAreFoundByIndexOnlyAndPurgeKeepsNativesAndStrings) {
  Script::SymbolTable table;
  table.Insert(Symbol("0.0f", Script::kConstantOrFunction));
  table.Insert(Symbol("0FuncRet0"));
  table.Insert(Symbol("Native", Script::kNativeOrString));
  table.Insert(Symbol("\"text", Script::kNativeOrString));
  table.Insert(Symbol("p", Script::kParameter));
  table.Insert(Symbol("p"));
  // Indices follow the order of insertion from 0, so 4 is the parameter "p" and 5 the variable of
  // the same name.
  Script::SymbolNode* param = table.FindByIndex(4);
  param->hidden = 1;
  EXPECT_EQ(table.FindByName("p")->index, 5);
  EXPECT_EQ(table.FindByIndex(4), param);
  // The kind alone does not decide what stays: "0FuncRet0" and the second "p" were both inserted
  // as variables, yet only the first survives.
  table.Purge();
  for (const char* kept : {"0.0f", "0FuncRet0", "Native", "\"text"})
    EXPECT_NE(table.FindByName(kept), nullptr) << kept;
  EXPECT_EQ(table.FindByName("p"), nullptr);
  // The count also proves that the hidden "p" is gone, which a search by name could not tell.
  EXPECT_EQ(table.Size(), 4u);
}

TEST(SymbolTable, ScriptsWithMoreLiteralsThanIndicesAreRefused) {
  Script::Compiler compiler;
  Script::SetMessageBox([](const char*, const char*) {});
  std::string script = "F() {\n";
  for (int i = 0; i < 70000; ++i) script += "x=1;";
  EXPECT_EQ(compiler.CompileText(script.data(), script.size()), 0);
  ASSERT_EQ(compiler.Messages().size(), 1u);
  EXPECT_EQ(compiler.Messages()[0], "Line 2: too many symbols");
  // The table is usable afterwards.
  EXPECT_EQ(compiler.CompileText("F() { x = 1; }", 14), 1);
}

float Word(float f) { return f; }
// Built-ins take their arguments as 32-bit words, so a float is passed by its bit pattern, not
// converted: 1.5f becomes 0x3FC00000.
std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(Builtins, ComputeWhatTheirNamesSay) {
  std::uint32_t args[2];
  auto call = [&](float (*fn)(const std::uint32_t*), float a, float b = 0) {
    args[0] = Bits(a);
    args[1] = Bits(b);
    return fn(args);
  };
  // Rounds down rather than toward zero; a C++ cast would give -1 here.
  EXPECT_EQ(call(Script::BuiltinInt, -1.5f), -2.0f);
  EXPECT_EQ(call(Script::BuiltinInt, 2.0f), 2.0f);
  // The result takes the sign of the dividend, as with fmod: -7 is -2 * 3 - 1.
  EXPECT_EQ(call(Script::BuiltinMod, -7.0f, 3.0f), -1.0f);
  EXPECT_EQ(call(Script::BuiltinMod, 7.5f, 2.0f), 1.5f);
  EXPECT_EQ(call(Script::BuiltinSin, 0.5f), static_cast<float>(std::sin(0.5)));
  EXPECT_EQ(call(Script::BuiltinCos, 0.5f), static_cast<float>(std::cos(0.5)));
  EXPECT_EQ(call(Script::BuiltinTan, 0.5f), static_cast<float>(std::tan(0.5)));

  // Rand draws from the match's generator and counts the draw.
  Math::Reseed(1234);
  // Reseeding with the same number replays this draw, so the value Rand must return can be worked
  // out beforehand: 2 plus the draw times the width 6 - 2.
  const double first = Math::RandomReal();
  Math::Reseed(1234);
  EXPECT_EQ(call(Script::BuiltinRand, 2.0f, 6.0f), Word(static_cast<float>(2.0 + first * 4.0)));
  EXPECT_EQ(Math::numRandSinceLast, 1);
  for (int i = 0; i < 100; ++i) {
    float r = call(Script::BuiltinRand, 1.0f, 2.0f);
    EXPECT_GE(r, 1.0f);
    EXPECT_LE(r, 2.0f);
  }

  Script::Compiler compiler;
  // No script has been compiled yet, so these entries come from the compiler's construction.
  for (const char* name : {"Rand", "int", "sin", "cos", "tan", "mod"}) {
    const Script::SymbolNode* s = compiler.Symbols().FindByName(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(s->isNative);
    EXPECT_EQ(s->slotOrReturns, 1) << name;
    // For a native this field holds the number of arguments: two for Rand and mod, one for the
    // others.
    EXPECT_EQ(s->lineOrArgs, std::string(name) == "Rand" || std::string(name) == "mod" ? 2u : 1u);
  }
}

}  // namespace
