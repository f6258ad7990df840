/*
 * Parses scripts and compares the tree, printed as nested parentheses, with an expected text; then
 * feeds in broken, deep and empty scripts and checks how they are refused. The tree tests call
 * ParseScript directly, without the checks and code generation of CompileText, while the error and
 * limit tests go through CompileText and judge by its result and messages. Tree nodes point at
 * symbols that are looked up in the compiler, so the compiler has to be there while a tree is
 * read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "script/Compiler.h"
#include "script/ParseContext.h"
#include "tests/support/Quiet.h"

namespace {

// Prints a node as its type number, its symbol and its children. Missing children at the end are
// left out and one in between shows as `_`, so `while (a < b) { }` gives `(6 (10 (20 a) (20 b)))`.
std::string Dump(const Script::TreeNode* n) {
  if (!n) return "_";
  std::string s = "(" + std::to_string(n->type);
  if (const Script::SymbolNode* sym = n->symbol) {
    // A number's symbol is named after a running counter, so its value is printed instead; a
    // string keeps its name.
    if (sym->isLiteral && sym->kind == Script::kConstantOrFunction) {
      char v[32];
      std::snprintf(v, sizeof v, "%g", double(sym->FloatValue()));
      s += std::string(" ") + v;
    } else {
      s += " " + sym->name;
    }
  }
  if (n->init) s += " init=" + Dump(n->init);
  int last = 2;
  while (last >= 0 && !n->child[last]) --last;
  for (int i = 0; i <= last; ++i) s += " " + Dump(n->child[i]);
  return s + ")";
}

std::string Parse(Script::Compiler& compiler, const std::string& text) {
  compiler.line = 1;
  std::unique_ptr<Script::TreeNode> root(Script::ParseScript(compiler, text));
  return Dump(root.get());
}

struct TreeCase {
  const char* script;
  const char* tree;
};

// Operators of equal rank group to the left: `a - b - u * v` becomes (a - b) - (u * v). An else
// belongs to the nearest if, and `-5` becomes a constant where `-y` becomes 0 - y. Argument and
// parameter chains have the last item outermost. Comparisons are accepted as values here; the
// checks after parsing refuse them.
TEST(Grammar, BuildsTheTreeOfEachForm) {
  const TreeCase cases[] = {
      {"x = a - b - u * v;", "(2 x (17 (17 (20 a) (20 b)) (18 (20 u) (20 v))))"},
      {"x = a / b * e;", "(2 x (18 (19 (20 a) (20 b)) (20 e)))"},
      {"x = a > b && u < v || e == f;",
       "(2 x (15 (14 (9 (20 a) (20 b)) (10 (20 u) (20 v))) (8 (20 e) (20 f))))"},
      {"x = a ! = b; y = a >= b; z = a <= b;",
       "(0 (0 (2 x (11 (20 a) (20 b))) (2 y (12 (20 a) (20 b)))) (2 z (13 (20 a) (20 b))))"},
      {"if (a > b) if (u < v) x; else y;",
       "(5 (9 (20 a) (20 b)) (4 (10 (20 u) (20 v)) (29 x) (29 y)))"},
      {"if ((a > b) && (u < v)) { x; } else { y; z; }",
       "(4 (14 (9 (20 a) (20 b)) (10 (20 u) (20 v))) (29 x) (0 (29 y) (29 z)))"},
      {"x = (a) > b;", "(2 x (9 (20 a) (20 b)))"},
      {"x = -5;", "(2 x (20 -5))"},
      {"x = -y;", "(2 x (17 (20 0) (20 y)))"},
      {"x = -(y + 1);", "(2 x (17 (20 0) (16 (20 y) (20 1))))"},
      {"while (a < b) { x; y; }", "(6 (10 (20 a) (20 b)) (0 (29 x) (29 y)))"},
      {"while (a < b) { }", "(6 (10 (20 a) (20 b)))"},
      {"for (i = 0; i < 3; i = i + 1) x;",
       "(7 init=(2 i (20 0)) (10 (20 i) (20 3)) (2 i (16 (20 i) (20 1))) (29 x))"},
      {"call-script F(1, &x, \"s\");", "(28 F (22 (22 (22 (20 1)) (21 x)) (20 \"s)))"},
      {"store in x; return;", "(0 (26 x) (3))"},
      {"x = f(1) + g();", "(2 x (16 (27 f (22 (20 1))) (27 g)))"},
      {"Foo(); Foo() { }", "(0 (24 Foo) (25 Foo))"},
      {"F(a, b) { a = b; }", "(25 F (23 b (23 a)) (2 a (20 b)))"},
  };
  Script::SetMessageBox(Quiet);
  for (const TreeCase& c : cases) {
    Script::Compiler compiler;
    EXPECT_EQ(Parse(compiler, c.script), c.tree) << c.script;
  }
}

TEST(Grammar, DefinitionArgumentsBecomeHiddenParameters) {
  Script::Compiler compiler;
  compiler.line = 1;
  std::unique_ptr<Script::TreeNode> root(Script::ParseScript(compiler, "F(a, b) { a = b; }"));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->symbol->kind, Script::kConstantOrFunction);
  const Script::SymbolNode* a = root->child[0]->child[0]->symbol;
  const Script::SymbolNode* b = root->child[0]->symbol;
  EXPECT_EQ(a->kind, Script::kParameter);
  EXPECT_EQ(b->kind, Script::kParameter);
  EXPECT_TRUE(a->hidden && b->hidden);
  EXPECT_EQ(root->child[1]->symbol, a);
  // After the definition, a can no longer be found by name, which keeps it apart from a global a;
  // its index still leads to it, as instructions need.
  EXPECT_EQ(compiler.Symbols().FindByName("a"), nullptr);
  EXPECT_EQ(compiler.Symbols().FindByIndex(a->index), a);
}

TEST(Grammar, LiteralsGetSymbolsOfTheirOwn) {
  Script::Compiler compiler;
  unsigned before = compiler.constantCounter;
  // `1.2.3` is one number that reads as 1.2, and a lone `.` reads as 0.
  Parse(compiler, "x = 1.2.3 + .; Text(\"ab\", \"ab\");");
  const Script::SymbolNode* first = compiler.Symbols().FindByName("constval" + std::to_string(before + 1));
  const Script::SymbolNode* second = compiler.Symbols().FindByName("constval" + std::to_string(before + 2));
  ASSERT_TRUE(first && second);
  EXPECT_FLOAT_EQ(first->FloatValue(), 1.2f);
  EXPECT_FLOAT_EQ(second->FloatValue(), 0.0f);
  const Script::SymbolNode* text = compiler.Symbols().FindByName("\"ab");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->IsString());
  // Number names keep counting across compiles.
  compiler.CompileText("x = 7;", 6);
  // Two numbers above and the 7 here make three; strings do not count.
  EXPECT_EQ(compiler.constantCounter, before + 3);
}

struct ErrorCase {
  const char* script;
  const char* message;
};

TEST(Grammar, SyntaxErrorsNameTheLineAndWhatWasExpected) {
  const ErrorCase cases[] = {
      {"x = ;", "Line 1: parse error, expecting `SUBTRACT' or `OPEN_PAR' or `ID' or `CONSTANT'"},
      {"x = 1;\ny = 2;\n\nreturn x;", "Line 4: parse error, expecting `END_STMT'"},
      {"x = &y;", "Line 1: parse error, expecting `SUBTRACT' or `OPEN_PAR' or `ID' or `CONSTANT'"},
      {"x = \"s\";", "Line 1: parse error, expecting `SUBTRACT' or `OPEN_PAR' or `ID' or `CONSTANT'"},
      {"x = - - a;", "Line 1: parse error, expecting `OPEN_PAR' or `ID' or `CONSTANT'"},
      {"x = (a > b) + 1;", "Line 1: parse error, expecting `END_STMT'"},
      {"x = a > b > e;", "Line 1: parse error, expecting `END_STMT'"},
      {"a | b;", "Line 1: parse error, expecting `END_STMT' or `ASSIGN' or `OPEN_PAR'"},
      {"store  in x;", "Line 1: parse error, expecting `END_STMT' or `ASSIGN' or `OPEN_PAR'"},
      {"x = 1e5;", "Line 1: parse error, expecting `END_STMT'"},
      {";", "Line 1: parse error, expecting `$'"},
      {"start-script;", "Line 1: parse error, expecting `$'"},
      {"F() {\n x = 1;\n", "Line 3: parse error"},
      {"x = 1;\r\ny\r= 2;", "Line 2: parse error, expecting `END_STMT' or `ASSIGN' or `OPEN_PAR'"},
  };
  Script::SetMessageBox(Quiet);
  for (const ErrorCase& c : cases) {
    Script::Compiler compiler;
    EXPECT_EQ(compiler.CompileText(c.script, std::strlen(c.script)), 0) << c.script;
    ASSERT_EQ(compiler.Messages().size(), 1u) << c.script;
    EXPECT_EQ(compiler.Messages()[0], c.message) << c.script;
    EXPECT_FALSE(compiler.HasProgram());
  }
}

TEST(Grammar, EveryCompileCountsLinesFromOne) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  const char* script = "x = 1;\ny = ;";
  compiler.CompileText(script, std::strlen(script));
  compiler.CompileText(script, std::strlen(script));
  // One message shows that the second compile dropped the first one's. If the count ran on, the
  // line would be 3.
  ASSERT_EQ(compiler.Messages().size(), 1u);
  EXPECT_EQ(compiler.Messages()[0].substr(0, 7), "Line 2:");
}

TEST(Grammar, DeepOrLongInputIsRefusedOrCompiledWithoutExhaustingTheStack) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  // Parentheses add no tree node, so this runs into the limit of the parser's own stack.
  std::string parens = "x = " + std::string(12000, '(') + "1" + std::string(12000, ')') + ";";
  EXPECT_EQ(compiler.CompileText(parens.data(), parens.size()), 0);
  ASSERT_EQ(compiler.Messages().size(), 1u);
  EXPECT_EQ(compiler.Messages()[0], "Line 1: parser stack overflow");

  std::string minus = "x = ";
  // Each `-(` adds a subtraction node, so here the depth of the tree is refused while the parser's
  // stack still suffices.
  for (int i = 0; i < 600; ++i) minus += "-(";
  minus += "1" + std::string(600, ')') + ";";
  EXPECT_EQ(compiler.CompileText(minus.data(), minus.size()), 0);
  ASSERT_EQ(compiler.Messages().size(), 1u);
  EXPECT_EQ(compiler.Messages()[0], "Line 1: script nested too deeply");

  std::string sum = "x = a";
  // Grouped to the left, the sum needs no deep parser stack but still gives a tree 600 additions
  // high.
  for (int i = 0; i < 600; ++i) sum += " + a";
  sum += ";";
  EXPECT_EQ(compiler.CompileText(sum.data(), sum.size()), 0);

  // A long statement list is not nesting.
  std::string body = "F() {\n";
  for (int i = 0; i < 30000; ++i) body += "x = x + 1;\n";
  body += "}\n";
  EXPECT_EQ(compiler.CompileText(body.data(), body.size()), 1);
  EXPECT_TRUE(compiler.Messages().empty());
  // 30000 Adds that write straight to x, plus FunctionEntry and FunctionEnd.
  EXPECT_EQ(compiler.Code().size(), 30002u);
}

}  // namespace

namespace {

TEST(Grammar, EmptyScriptsCompileToNothing) {
  Script::SetMessageBox(Quiet);
  Script::Compiler compiler;
  for (const char* script : {"", "// only a comment\n", "\n\n  \t\n", "#define N 5\n"}) {
    // 0 without a message tells an empty script from a syntax error, which returns 0 with one.
    EXPECT_EQ(compiler.CompileText(script, std::strlen(script)), 0) << script;
    EXPECT_TRUE(compiler.Messages().empty()) << script;
    EXPECT_FALSE(compiler.HasProgram());
  }
  EXPECT_EQ(compiler.CompileText(nullptr, 0), 0);
  EXPECT_EQ(compiler.CompileFile(nullptr), 0);
}

}  // namespace
