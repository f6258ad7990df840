/*
 * Compiles scripts that pass the checks and compares the linear code they give with an expected
 * listing. The helper that fetches a listing also demands a compile without messages, so a dropped
 * statement shows up as such. A table covers expressions, calls, branches and loops; the tests
 * after it take up frames, slots, labels and the pairing of a call with its argument pushes. Where
 * a listing hides a detail, they read the instructions themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/Compiler.h"
#include "script/Listing.h"
#include "tests/support/Quiet.h"

namespace {

float Zero(const std::uint32_t*) { return 0.0f; }

class Code : public ::testing::Test {
 protected:
  void SetUp() override {
    Script::SetMessageBox(Quiet);
    compiler.RegisterNative("f", Zero, 1, true);
    compiler.RegisterNative("g", Zero, 1, true);
    compiler.RegisterNative("Text", Zero, 2, false);
  }
  // Uses EXPECT because the ASSERT macros return without a value, which a function that returns a
  // string cannot do.
  std::string Listing(const std::string& text) {
    EXPECT_EQ(compiler.CompileText(text.data(), text.size()), 1) << text;
    EXPECT_TRUE(compiler.Messages().empty()) << text << ": " << compiler.Messages()[0];
    return Script::ListCode(compiler);
  }
  Script::Compiler compiler;
};

struct CodeCase {
  const char* body;     // statements of one function F
  // Written without the indent. A listing that ends in a label, such as `L0:   `, leaves that line
  // open because the label stands on FunctionEnd.
  const char* listing;  // between its FunctionEntry and FunctionEnd
  int temporaries;
};

// Temporaries are numbered from t5, and the last operation writes straight to the target. In `(a *
// b) + (c * d)` the right operand is computed first, though the left one holds the lower number.
// Arguments are pushed from last to first. A call's result goes through 0FuncRet0 when it is
// assigned or passed on, but into a temporary when it is an operand, as in `f(y) + z`; if nothing
// uses it, there is no Store.
TEST_F(Code, StatementsAndExpressionsBecomeLinearCode) {
  // For `a < b || c > d` a true first test jumps to the body at L1, past the second test; a false
  // one jumps to L0, where the second test decides between the body and L2. With `&&` both tests
  // leave through the same label.
  const CodeCase cases[] = {
      {"x = y;", "Move x, y\n", 0},
      {"x = a + b;", "Add a, b -> x\n", 0},
      {"x = a - (b * e);", "Multiply b, e -> t5\nSubtract a, t5 -> x\n", 1},
      {"x = (a * b) + (c * d);",
       "Multiply c, d -> t6\nMultiply a, b -> t5\nAdd t5, t6 -> x\n", 2},
      {"x = c + (a * b);", "Multiply a, b -> t5\nAdd c, t5 -> x\n", 1},
      {"x = -y; z = -5;", "Subtract 0, y -> x\nMove z, -5\n", 0},
      {"x = f(y) + z;", "Push y\nCallNative f, 1\nStore t5\nAdd t5, z -> x\n", 1},
      {"x = z + f(y);", "Push y\nCallNative f, 1\nStore t5\nAdd z, t5 -> x\n", 1},
      {"y = Rand(1, 2); Rand(1, 2);",
       "Push 2\nPush 1\nCallNative Rand, 2\nStore 0FuncRet0\nMove y, 0FuncRet0\n"
       "Push 2\nPush 1\nCallNative Rand, 2\n", 0},
      {"Text(a + b, 1);", "Push 1\nAdd a, b -> push\nCallNative Text, 2\n", 0},
      {"Text(&x, \"abc\");", "Push \"abc\"\nPushAddress x\nCallNative Text, 2\n", 0},
      {"y = f(g(a));",
       "Push a\nCallNative g, 1\nStore 0FuncRet0\nPush 0FuncRet0\nCallNative f, 1\n"
       "Store 0FuncRet0\nMove y, 0FuncRet0\n", 0},
      // Arguments computed inside a call whose result is the left operand are skipped by
      // counting what each call consumed.
      {"x = f(a + b) + z;", "Add a, b -> push\nCallNative f, 1\nStore t5\nAdd t5, z -> x\n", 1},
      {"x = f(g(a)) + z;",
       "Push a\nCallNative g, 1\nStore 0FuncRet0\nPush 0FuncRet0\nCallNative f, 1\nStore t5\n"
       "Add t5, z -> x\n", 1},
      {"x = z + (f(y) * 2);",
       "Push y\nCallNative f, 1\nStore t5\nMultiply t5, 2 -> t6\nAdd z, t6 -> x\n", 2},
      {"if (a < b) x = 1;", "CompareLess a, b\nJumpIfFalse L0\nMove x, 1\nL0:   ", 0},
      {"if (a < b) x = 1; else x = 2;",
       "CompareLess a, b\nJumpIfFalse L0\nMove x, 1\nJump L1\nL0:   Move x, 2\nL1:   ", 0},
      {"if (f(a) > 2) x = 1;",
       "Push a\nCallNative f, 1\nStore t5\nCompareGreater t5, 2\nJumpIfFalse L0\nMove x, 1\nL0:   ",
       1},
      // An if's end label and the loop start behind it share one number.
      {"if (a < b) x = 1; while (x > 0) x = x - 1;",
       "CompareLess a, b\nJumpIfFalse L0\nMove x, 1\nL0:   CompareGreater x, 0\n"
       "JumpIfFalse L1\nSubtract x, 1 -> x\nJump L0\nL1:   ", 0},
      {"for (i = 0; i < 3; i = i + 1) { x = x + i; }",
       "Move i, 0\nL0:   CompareLess i, 3\nJumpIfFalse L1\nAdd x, i -> x\nAdd i, 1 -> i\n"
       "Jump L0\nL1:   ", 0},
      {"if (a < b || c > d) x = 1;",
       "CompareLess a, b\nJumpIfFalse L0\nJump L1\nL0:   CompareGreater c, d\nJumpIfFalse L2\n"
       "L1:   Move x, 1\nL2:   ", 0},
      {"if (a < b && c ! = d) x = 1;",
       "CompareLess a, b\nJumpIfFalse L0\nCompareNotEqual c, d\nJumpIfFalse L0\nMove x, 1\nL0:   ",
       0},
      {"if (a == b) x = 1; if (a >= b) x = 1; if (a <= b) x = 1;",
       "CompareEqual a, b\nJumpIfFalse L0\nMove x, 1\nL0:   CompareGreaterEqual a, b\n"
       "JumpIfFalse L1\nMove x, 1\nL1:   CompareLessEqual a, b\nJumpIfFalse L2\nMove x, 1\nL2:   ",
       0},
      {"x; return;", "Nop\nReturn\n", 0},
  };
  for (const CodeCase& c : cases) {
    std::string expected = "      FunctionEntry F, " + std::to_string(c.temporaries) + "\n";
    std::string body = c.listing;
    // Each line but a labelled one is indented like the listing does it.
    std::size_t at = 0;
    while (at < body.size()) {
      std::size_t end = body.find('\n', at);
      std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // A label with its padding, `L0:   `, is six characters wide, just like the indent, so a
      // labelled line must not get both.
      bool labelled = line.size() > 1 && line[0] == 'L' && line.find(':') != std::string::npos;
      expected += (labelled ? "" : "      ") + line;
      if (end == std::string::npos) break;
      expected += "\n";
      at = end + 1;
    }
    // A trailing blank means the listing ended in an open label, which takes the place of
    // FunctionEnd's indent.
    expected += (expected.back() == ' ' ? "" : "      ") + std::string("FunctionEnd\n");
    EXPECT_EQ(Listing(std::string("F() { ") + c.body + " }"), expected) << c.body;
  }
}

TEST_F(Code, ScriptCallsPassTheDataBlockLastAndParametersStartAtSlotThree) {
  EXPECT_EQ(Listing("P(p, q) { p = p + q; } G() { call-script P(x, 2); }"),
            "      FunctionEntry P, 0\n"
            "      Add p, q -> p\n"
            "      FunctionEnd\n"
            "      FunctionEntry G, 0\n"
            "      Push 2\n"
            "      Push x\n"
            "      Push data\n"
            "      CallScript P\n"
            "      FunctionEnd\n");
  const Script::Instruction& add = compiler.Code()[1];
  EXPECT_EQ(compiler.Symbols().FindByIndex(std::uint16_t(add.a))->slotOrReturns, 3);
  EXPECT_EQ(compiler.Symbols().FindByIndex(std::uint16_t(add.b))->slotOrReturns, 4);
}

TEST_F(Code, EachFunctionsTemporariesStartAgainAtFive) {
  EXPECT_EQ(Listing("A() { x = a - (b * e); } B() { x = a - (b * e); }"),
            "      FunctionEntry A, 1\n      Multiply b, e -> t5\n      Subtract a, t5 -> x\n"
            "      FunctionEnd\n"
            "      FunctionEntry B, 1\n      Multiply b, e -> t5\n      Subtract a, t5 -> x\n"
            "      FunctionEnd\n");
}

TEST_F(Code, TheFrameIsSizedForEveryTemporary) {
  std::string expr = "a * b";
  for (int i = 0; i < 250; ++i) expr = "(a * b) + (" + expr + ")";
  Listing("F() { x = " + expr + "; }");
  const auto& code = compiler.Code();
  ASSERT_EQ(code.front().opcode, Script::kFunctionEntry);
  int temporaries = code.front().b;
  EXPECT_GT(temporaries, Script::kFixedFrameTemporaries);
  int highest = 0;
  // Temporaries appear as negated numbers, t5 as -5. With one temporary the highest is 5 + 1 - 1 =
  // 5; a smaller count in FunctionEntry would leave some outside the frame.
  for (const Script::Instruction& in : code)
    for (std::int32_t v : {in.a, in.b, in.d})
      if (v < 0 && in.opcode != Script::kJump) highest = std::max(highest, -v);
  EXPECT_EQ(highest, Script::kFirstTemporary + temporaries - 1);
}

TEST_F(Code, ALabelBehindTheLastInstructionStandsOnANop) {
  // Outside a function no FunctionEnd follows to carry the label at the if's end.
  EXPECT_EQ(Listing("F() { } if (a < b) x = 1;"),
            "      FunctionEntry F, 0\n      FunctionEnd\n      CompareLess a, b\n"
            "      JumpIfFalse L0\n      Move x, 1\nL0:   Nop\n");
  EXPECT_TRUE(compiler.TrailingLabel());
}

TEST_F(Code, GlobalsGetSlotsInSymbolOrderWithTheirValues) {
  Listing("F() { y = 2; x = y; }");
  // y is met first and gets slot 1. The values are 0 because the script is compiled, not run.
  EXPECT_EQ(Script::ListVariables(compiler), "slot 0: 0FuncRet0 = 0\nslot 1: y = 0\nslot 2: x = 0\n");
  EXPECT_EQ(compiler.Symbols().FindByName("x")->slotOrReturns, 2);
}

}  // namespace

namespace {

TEST_F(Code, EachCallsArgumentPushesArePairedWithItsArguments) {
  Listing("P(a, b, c) { } G() { call-script P(f(x), y + 1, &z); Text(f(g(y)), 2); }");
  const auto& code = compiler.Code();
  // f is a native call too, so Text is picked out by its two arguments; a missing call gives the
  // code's size, which is no valid index.
  auto find = [&](std::uint32_t op) {
    for (std::size_t i = 0; i < code.size(); ++i)
      if (code[i].opcode == op && (op != Script::kCallNative || code[i].b == 2)) return i;
    return code.size();
  };
  auto describe = [&](const std::vector<std::size_t>& pushes) {
    std::string s;
    for (std::size_t i : pushes) {
      const Script::Instruction& in = code[i];
      s += std::string(Script::OpcodeName(in.opcode)) + " " +
           (in.opcode == Script::kAddOp ? "sum" : compiler.Symbols().FindByIndex(std::uint16_t(in.a))->name) + "; ";
    }
    return s;
  };
  // The pushes come back in the order of the arguments, although the code pushes &z first. The
  // push of x for the inner f and that of the data block are not among them.
  EXPECT_EQ(describe(compiler.ArgumentPushes(find(Script::kCallScript))),
            "Push 0FuncRet0; Add sum; PushAddress z; ");
  // 2 is the last number in the script, so the counter still holds the number in its name.
  EXPECT_EQ(describe(compiler.ArgumentPushes(find(Script::kCallNative))),
            "Push 0FuncRet0; Push constval" + std::to_string(compiler.constantCounter) + "; ");
  EXPECT_TRUE(compiler.ArgumentPushes(0).empty());
}

}  // namespace
