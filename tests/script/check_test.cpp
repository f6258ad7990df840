/*
 * Compiles short scripts that parse but break a rule of the language, and checks which messages
 * come out and what code is left. CompileText still returns 1 for them: a failing statement is
 * dropped while its neighbours compile, so the messages and the listing have to be read together.
 * gtest builds a new fixture, and with it a new compiler, for each test, whereas the compiles
 * inside one test share that compiler. The later tests look at the console, the symbol table and
 * what registering a native does to a finished compile.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "script/Compiler.h"
#include "script/Listing.h"
#include "tests/support/Quiet.h"

namespace {

float Zero(const std::uint32_t*) { return 0.0f; }

// The messages are compared as a whole list, so a missing, extra or reordered one fails the case.
struct MessageCase {
  const char* script;
  std::vector<std::string> messages;
  const char* code;  // the listing of what survives, or null to skip
};

class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    Script::SetMessageBox(Quiet);
    // The number is the parameter count and the flag tells whether the native leaves a result:
    // `Exists(); store in x;` compiles, while `Act(); store in x;` has nothing to store.
    compiler.RegisterNative("f", Zero, 1, true);
    compiler.RegisterNative("Text", Zero, 2, false);
    compiler.RegisterNative("Exists", Zero, 0, true);
    compiler.RegisterNative("Act", Zero, 0, false);
  }
  int Compile(const std::string& text) { return compiler.CompileText(text.data(), text.size()); }
  Script::Compiler compiler;
};

// Messages run from the inside out: in `x = Foo(2)` the unknown call is reported first, then the
// assignment that loses its value. `No statements in list!` needs a list whose parts have all
// gone: `Rand(1); sin = 2;` brings it up, but `sin = 3;` alone forms no list.
TEST_F(Checks, EachCheckPrintsItsMessageAndDropsOnlyTheFailingStatement) {
  const MessageCase cases[] = {
      {"F() { Rand(1); x = 1; }", {"Invalid number of parameters in Rand!"},
       "      FunctionEntry F, 0\n      Move x, 1\n      FunctionEnd\n"},
      {"F() { x = Foo(2); y = 1; }", {"Invalid function call to Foo!", "Invalid ASSIGN statement!"},
       "      FunctionEntry F, 0\n      Move y, 1\n      FunctionEnd\n"},
      {"F() { if (Foo(1) > 2) { x = 1; } y = 2; }",
       {"Invalid function call to Foo!", "Part of evaluation missing!", "Invalid IF statement!"},
       nullptr},
      {"F() { sin = 3; }", {"You may not assign a value to a function (sin)"},
       "      FunctionEntry F, 0\n      FunctionEnd\n"},
      {"F() { call-script Rand(1, 2); }", {"Rand is not a function!"}, nullptr},
      {"G(a) { } F() { call-script G(1, 2); }", {"Invalid # of parameters for G"}, nullptr},
      {"F() { Rand(1); sin = 2; }",
       {"Invalid number of parameters in Rand!", "You may not assign a value to a function (sin)",
        "No statements in list!"},
       "      FunctionEntry F, 0\n      FunctionEnd\n"},
      {"F(a) { } F( a) { }", {"Invalid function declaration.. Variable identifier F already used!"},
       nullptr},
      {"sin(x) { }", {"Invalid function declaration.. Variable identifier sin already used!"},
       nullptr},
      {"F() { } G(F) { }", {"Invalid parameter list in G!"}, nullptr},
      {"G(1, b) { }", {"Invalid parameter list in G!"}, nullptr},
      {"F() { x = Rand(1, 2) + Foo(); y = 1; }",
       {"Invalid function call to Foo!", "Invalid ASSIGN statement!"}, nullptr},
      {"F() { Text(1, Foo()); }", {"Invalid function call to Foo!"},
       "      FunctionEntry F, 0\n      FunctionEnd\n"},
      // A condition must be a test and a test is no value.
      {"F() { if (x) { y = 1; } }", {"Condition is not a comparison!", "Invalid IF statement!"},
       nullptr},
      {"F() { while (x - 1) x = 0; }",
       {"Condition is not a comparison!", "Invalid WHILE statement!"}, nullptr},
      {"F() { for (i = 0; i; i = i + 1) x = 0; }",
       {"Condition is not a comparison!", "Invalid FOR statement!"}, nullptr},
      {"F() { x = a > b; y = 1; }",
       {"Comparison used as a value!", "Invalid ASSIGN statement!"},
       "      FunctionEntry F, 0\n      Move y, 1\n      FunctionEnd\n"},
      {"F() { x = -(a > b); }", {"Comparison used as a value!", "Invalid ASSIGN statement!"},
       nullptr},
      {"F() { f(a < b); }", {"Comparison used as a value!"}, nullptr},
      // Loops whose parts fail go as a whole.
      {"F() { while (a < b) Rand(1); }",
       {"Invalid number of parameters in Rand!", "Invalid WHILE statement!"},
       "      FunctionEntry F, 0\n      FunctionEnd\n"},
      // The initial assignment of a for loop is checked like any other.
      {"F() { for (sin = 0; i < 3; i = i + 1) x = 0; }",
       {"You may not assign a value to a function (sin)", "Invalid FOR statement!"},
       "      FunctionEntry F, 0\n      FunctionEnd\n"},
      // "store in" keeps a native's result in a variable, nothing else.
      {"F() { store in Exists; }", {"You may not assign a value to a function (Exists)"}, nullptr},
      {"F() { store in x; }", {"Nothing to store in x!"}, nullptr},
      {"F() { Act(); store in x; }", {"Nothing to store in x!"}, nullptr},
      {"F() { Exists(); store in x; }", {},
       "      FunctionEntry F, 0\n      CallNative Exists, 0\n      Store x\n      FunctionEnd\n"},
      {"F() { G() { } x = 1; }", {"Function definitions may not be nested (G)!"},
       "      FunctionEntry F, 0\n      Move x, 1\n      FunctionEnd\n"},
      // A call before the definition cannot know the parameter count.
      {"F() { call-script G(1); } G(a) { }", {"Invalid # of parameters for G"}, nullptr},
      {"F() { Text(&sin, 1); }", {"Invalid address of sin!"}, nullptr},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(Compile(c.script), 1) << c.script;
    // The cases share one compiler, so this also shows that a compile discards the messages of the
    // one before.
    EXPECT_EQ(compiler.Messages(), c.messages) << c.script;
    if (c.code) {
      EXPECT_EQ(Script::ListCode(compiler), c.code) << c.script;
    }
  }
}

TEST_F(Checks, MessagesGoToTheConsole) {
  Console::CreateConsole();
  Compile("F() { Rand(1); }");
  ASSERT_NE(Console::theConsole->GetLine(0), nullptr);
  EXPECT_STREQ(Console::theConsole->GetLine(0), "Invalid number of parameters in Rand!");
  Console::DestroyConsole();
}

TEST_F(Checks, AScriptWhoseEveryStatementFailsCompilesToNothing) {
  EXPECT_EQ(Compile("x = Foo(2);"), 1);
  // A program exists although it holds no instruction, so HasProgram is no sign that there is code
  // to run.
  EXPECT_TRUE(compiler.HasProgram());
  EXPECT_TRUE(compiler.Code().empty());
}

TEST_F(Checks, ParametersDoNotCaptureGlobalsOfTheSameName) {
  // Gives three Moves: `x = 5` to the global, `x = 1` to F's parameter and `y = x` from the global
  // again. Two symbols share the name x, so the loop tells them apart by pointer.
  ASSERT_EQ(Compile("x = 5; F(x) { x = 1; } G() { y = x; }"), 1);
  EXPECT_TRUE(compiler.Messages().empty());
  // Parameters are hidden from lookup by name, so this finds the global.
  const Script::SymbolNode* global = compiler.Symbols().FindByName("x");
  ASSERT_TRUE(global);
  EXPECT_EQ(global->kind, Script::kVariable);
  int moves = 0;
  for (const Script::Instruction& in : compiler.Code()) {
    if (in.opcode != Script::kMove) continue;
    ++moves;
    const Script::SymbolNode* dest = compiler.Symbols().FindByIndex(std::uint16_t(in.a));
    const Script::SymbolNode* src = compiler.Symbols().FindByIndex(std::uint16_t(in.b));
    if (dest->name == "y") {
      EXPECT_EQ(src, global);  // G reads the global
    }
    if (dest->name == "x" && dest != global) {
      EXPECT_EQ(dest->kind, Script::kParameter);  // F writes its parameter
      EXPECT_EQ(dest->slotOrReturns, 3);
    }
  }
  // The expectations in the loop hang on conditions and would pass unnoticed if no Move were
  // there; the count rules that out.
  EXPECT_EQ(moves, 3);
  // A name first seen in the header is the parameter itself and takes no global slot.
  ASSERT_EQ(Compile("F(p) { p = 1; }"), 1);
  EXPECT_EQ(Script::ListVariables(compiler), "slot 0: 0FuncRet0 = 0\n");
}

TEST_F(Checks, RegisteringANativeAgainReplacesIt) {
  EXPECT_TRUE(compiler.RegisterNative("f", Zero, 2, false));
  // Act was registered last in SetUp, so f at the back shows that the replacement took a new place
  // at the end.
  EXPECT_EQ(compiler.Symbols().InOrder().back()->name, "f");
  EXPECT_EQ(Compile("F() { f(1); }"), 1);
  EXPECT_EQ(compiler.Messages(), std::vector<std::string>{"Invalid number of parameters in f!"});
  // Natives and string literals survive the next compile; script names do not.
  Compile("F() { Text(\"hello\", v); }");
  compiler.Reset();
  EXPECT_NE(compiler.Symbols().FindByName("Text"), nullptr);
  // A string literal's symbol is named by its text with a leading quote and no closing one.
  EXPECT_NE(compiler.Symbols().FindByName("\"hello"), nullptr);
  EXPECT_EQ(compiler.Symbols().FindByName("v"), nullptr);
  EXPECT_EQ(compiler.Symbols().FindByName("F"), nullptr);
}

}  // namespace

namespace {

TEST_F(Checks, ANativeNamedLikeAScriptSymbolDropsTheLastCompile) {
  ASSERT_EQ(Compile("F() { Later = 1; }"), 1);
  // The compiled Move refers to Later as a script variable through its symbol index, so the
  // program is not kept once that name becomes a native.
  EXPECT_TRUE(compiler.RegisterNative("Later", Zero, 0, true));
  EXPECT_FALSE(compiler.HasProgram());
  EXPECT_TRUE(compiler.Code().empty());
  const Script::SymbolNode* s = compiler.Symbols().FindByName("Later");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isNative);
}

}  // namespace
