/*
 * Tests the text stage in front of the script compiler: merging repeated function definitions,
 * replacing macros and expanding includes. Merging is tested on plain strings. The other tests
 * share a fixture that writes script files into a temporary directory, then either runs the
 * preprocessor alone and compares its text, or compiles and compares the code listing. Failures
 * are compared by message text, so a change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Console.h"
#include "script/CompileMessages.h"
#include "script/Compiler.h"
#include "script/Listing.h"
#include "script/Preprocessor.h"
#include "support/TempDir.h"
#include "tests/support/Quiet.h"

namespace {

namespace fs = std::filesystem;


// Gtest builds a new fixture object for each test, so the compiler's last program and messages do
// not carry over from one test to the next. Within a test they do, and the failure test relies on
// that.
class Preprocess : public ::testing::Test {
 protected:
  void SetUp() override {
    Script::SetMessageBox(Quiet);
    // An empty path would make the names in Write relative to the working directory. A fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_FALSE(temp.path().empty());
  }

  // Creates missing parent directories, so a name such as "sub/b.txt" works by itself. Binary mode
  // keeps line ends as given, which the carriage return test needs. The stream is a temporary that
  // closes at the end of its statement, so the file is complete before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // Preprocessed text, or "!" and the message on failure.
  std::string Run(const std::string& text) {
    std::string out;
    Script::CompileMessages messages;
    Script::Preprocessor pre(messages);
    // The same text goes to disk and into the preprocessor; the path tells it where the including
    // file lies, so that included names can be looked for beside it.
    std::string source = Write("main.txt", text);
    if (!pre.Run(source, text, out)) return "!" + (messages.Lines().empty() ? "" : messages.Lines().back());
    return out;
  }

  // Has to stay above dir, whose initializer reads it: members are built in the order of
  // declaration.
  TempDir temp;
  const fs::path dir{temp.path()};
  Script::Compiler compiler;
};

// An input and its expected result. The table of refused inputs leaves out null, because those
// messages contain the temporary path and are built separately.
struct TextCase {
  const char* in;
  const char* out;
};

// The later body goes in right behind the first opening brace: " b; " lands before " a; }", giving
// "{ b;  a; }". Line ends around the removed definition stay, hence the extra "\n" in the results.
// Headers are compared as text, so "EveryTurn( t)" does not match "EveryTurn(t)".
TEST(MergeDefinitions, SameHeadersCollapseIntoTheFirstLatestBodyFirst) {
  const TextCase cases[] = {
      {"EveryTurn(t) { a; }\nEveryTurn(t) { b; }\n", "EveryTurn(t) { b;  a; }\n\n"},
      {"F() {a;}\nF() {b;}\nF() {c;}\n", "F() {c;b;a;}\n\n\n"},
      {"EveryTurn(t) { a; }\nEveryTurn( t) { b; }\n", "EveryTurn(t) { a; }\nEveryTurn( t) { b; }\n"},
      // A top-level statement ending in ")" is a header too; its body is the next block.
      {"Foo(1); A() { a; } Foo(1); B() { b; }", "Foo(1); A() { b;  a; } "},
      // Braces in strings and comments do not count.
      {"F() { Text(\"}\", 1); }\nF() { y; }", "F() { y;  Text(\"}\", 1); }\n"},
      {"F() { // }\n a; }\nF() { b; }", "F() { b;  // }\n a; }\n"},
      // A header without a block ends the merging; what was merged stays merged.
      {"F() { a; }\nF() { b; }\nG()", "F() { b;  a; }\n\nG()"},
      {"F() { a; }\nG(\nF() { b; }", "F() { a; }\nG(\nF() { b; }"},
  };
  for (const TextCase& c : cases) {
    std::string text = c.in;
    Script::Preprocessor::MergeDefinitions(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// A directive that takes effect vanishes but its line end stays, so later lines keep their
// numbers. An #undef of an unknown name is left in the text. A replaced value is not searched for
// its own name again: with N defined as N+N, "x = N" becomes "x = N+N" and stops there.
TEST_F(Preprocess, MacrosReplaceWholeWordsUntilTheirUndef) {
  const TextCase cases[] = {
      {"#define N 5\nx = N; y = NN; z = N_;\n", "\nx = 5; y = NN; z = N_;\n"},
      {"#define N 5\nx = N;\n#undef N\ny = N;\n", "\nx = 5;\n\ny = N;\n"},
      {"#define N 5\n#undef N\n#undef N\n", "\n\n#undef N\n"},
      {"#define A 1\n#define B A+1\nx = B;\n", "\n\nx = 1+1;\n"},
      {"#define N N+N\nx = N;\n", "\nx = N+N;\n"},
      {"#define N\t5\nx = N;\n", "\nx = 5;\n"},
      // An #undef names one macro, never every macro its name begins.
      {"#define ABC 7\n#undef A\nx = ABC;\n", "\n#undef A\nx = 7;\n"},
      {"#define A 1\n#define ABC 7\n#undef A\nx = A + ABC;\n", "\n\n\nx = A + 7;\n"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Run(c.in), c.out) << c.in;
}

TEST_F(Preprocess, IncludesAreLookedForBesideTheIncludingFile) {
  // Names written on another system differ in case from the files on disk.
  Write("sub/b.txt", "#define N 5\n#include \"C.TXT\"\n");
  // Lies beside b.txt and not beside main.txt, so it is found only if the search starts from the
  // including file. It also shows that a macro defined in b.txt reaches text included after it: N
  // becomes 5 in the listing.
  Write("sub/c.txt", "F() { x = N; }\n");
  std::string main = Write("main.txt", "#include \"Sub\\B.txt\"\nG() { }\n");
  ASSERT_EQ(compiler.CompileFile(main.c_str()), 1) << compiler.Messages()[0];
  EXPECT_EQ(Script::ListCode(compiler),
            "      FunctionEntry F, 0\n      Move x, 5\n      FunctionEnd\n"
            "      FunctionEntry G, 0\n      FunctionEnd\n");
}

// A directive at the very start of an included text, or right after a short include, is
// expanded like any other.
TEST_F(Preprocess, EveryIncludeOfAnIncludedTextIsExpanded) {
  Write("a.txt", "#include \"b.txt\"\nA() { x = 1; }\n");
  // Two directives on one line, with no line end after the last. The listing order C, D, A shows
  // that each include is expanded where it stands.
  Write("b.txt", "#include \"c.txt\"#include \"d.txt\"");
  Write("c.txt", "C() { }\n");
  Write("d.txt", "D() { }\n");
  std::string main = Write("main.txt", "#include \"a.txt\"\n");
  ASSERT_EQ(compiler.CompileFile(main.c_str()), 1) << compiler.Messages()[0];
  EXPECT_EQ(Script::ListCode(compiler),
            "      FunctionEntry C, 0\n      FunctionEnd\n      FunctionEntry D, 0\n      FunctionEnd\n"
            "      FunctionEntry A, 0\n      Move x, 1\n      FunctionEnd\n");
  // The whole file is its own include, so expansion would never end if this were not detected.
  Write("self.txt", "#include \"self.txt\"");
  EXPECT_EQ(Run("#include \"self.txt\"\n"), "!Include file " + (dir / "self.txt").string() + " includes itself!");
}

TEST_F(Preprocess, FailuresGoToTheConsoleAndKeepTheLastProgram) {
  std::string good = Write("good.txt", "F() { x = 1; }");
  ASSERT_EQ(compiler.CompileFile(good.c_str()), 1);
  std::string listing = Script::ListCode(compiler);

  Console::CreateConsole();
  std::string bad = Write("bad.txt", "#include \"missing.txt\"\nF() { }");
  EXPECT_EQ(compiler.CompileFile(bad.c_str()), 0);
  std::string expected = "Unable to open include file " + (dir / "missing.txt").string() + "!";
  EXPECT_STREQ(Console::theConsole->GetLine(0), expected.c_str());
  Console::DestroyConsole();
  EXPECT_TRUE(compiler.HasProgram());
  EXPECT_EQ(Script::ListCode(compiler), listing);

  std::string missing = (dir / "nothing.txt").string();
  EXPECT_EQ(compiler.CompileFile(missing.c_str()), 0);
  // In the compiler's own messages the line ends in "\n", while the console line compared above
  // has none.
  EXPECT_EQ(compiler.Messages()[0], "Unable to open script file " + missing + "!\n");
}

TEST_F(Preprocess, InputThatWouldOverflowTheFixedBuffersIsRefused) {
  // a.txt includes itself directly, while b.txt and c.txt include each other. The second cycle is
  // reported with b.txt, the first file to come up again.
  Write("a.txt", "0123456789 #include \"a.txt\"\n");
  Write("b.txt", "0123456789 #include \"c.txt\"\n");
  Write("c.txt", "0123456789 #include \"b.txt\"\n");
  std::string big(20000, 'x');
  Write("big.txt", big);
  std::string longValue(1000, '1');
  std::string uses;
  // The input stays small, about 1700 characters, but 100 uses of a 1000-character value would
  // grow it past 100000. The size therefore has to be checked during replacement and not just on
  // the input.
  for (int i = 0; i < 100; ++i) uses += "x = N;\n";
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
  const TextCase cases[] = {
      {"          #include \"a.txt\"\n", nullptr},
      {"          #include \"b.txt\"\n", nullptr},
      {"#include \"big.txt\"\n", nullptr},
      {"#include \"a_name_that_is_longer_than_forty_three_chars.txt\"\n", nullptr},
      {"#include \"unclosed\n", nullptr},
  };
  // Paired with cases by index, so both tables must keep the same order and length.
  const std::string expected[] = {
      "!Include file " + a + " includes itself!",
      "!Include file " + b + " includes itself!",
      "!Script is too large after including " + (dir / "big.txt").string() + "!",
      "!Include file name a_name_that_is_longer_than_forty_three_chars.txt is too long!",
      "!Invalid include directive!",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Run(cases[i].in), expected[i]);

  EXPECT_EQ(Run("#define N " + longValue + "\n" + uses), "!Script is too large after replacing N!");
  EXPECT_EQ(Run("#define " + std::string(80, 'M') + " 1\n"),
            "!Macro name " + std::string(80, 'M') + " is too long!");
  // A #define or #undef on the last line needs a line end, and a #define also needs a value.
  EXPECT_EQ(Run("x = 1;\n#define N 5"), "!Invalid macro definition!");
  EXPECT_EQ(Run("#define N\nx = N;\n"), "!Invalid macro definition!");
  EXPECT_EQ(Run("#define N 5\nx = 1;\n#undef N"), "!Invalid #undef line!");
  // A long path made of short names is refused as well.
  const std::string d(35, 'd'), e(35, 'e'), f(35, 'f');
  // A directive within an included file's first ten characters is not expanded.
  Write(d + "/a.txt", "// second\n#include \"" + e + "/b.txt\"\n");
  // Each name written in a directive has just 41 characters, fewer than the 48 of the name refused
  // above, but the nested directories add up to 113 characters behind the temporary path.
  Write(d + "/" + e + "/b.txt", "// second\n#include \"" + f + "/c.txt\"\n");
  Write(d + "/" + e + "/" + f + "/c.txt", "x = 1;\n");
  // Only the fixed start of the message is compared, as the rest depends on the temporary
  // directory.
  EXPECT_EQ(Run("#include \"" + d + "/a.txt\"\n").substr(0, 14), "!Include path ");
}

TEST_F(Preprocess, CarriageReturnLineEndsCompileExactlyLikeLineFeeds) {
  const char* scripts[] = {
      "#define N 5\nF(a) {\n  x = N;\n  if (a < x) { y = Rand(1, 2); }\n}\n",
      "F() {\n  x = 1;\n  Rand(1);\n}\n",
      "F() {\n  x = 1;\n\n  y = ;\n}\n",
  };
  for (const char* lf : scripts) {
    std::string crlf;
    // Puts a "\r" before each "\n" and copies other characters as they are.
    for (const char* p = lf; *p; ++p) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    // Result, messages and listing are saved before the second compile, because the same compiler
    // object is used for both. The third script has an error after a blank line, so the messages
    // are compared for a failing script too.
    int lfResult = compiler.CompileText(lf, std::strlen(lf));
    auto lfMessages = compiler.Messages();
    std::string lfCode = Script::ListCode(compiler);
    std::string main = Write("crlf.txt", crlf);
    EXPECT_EQ(compiler.CompileFile(main.c_str()), lfResult) << lf;
    EXPECT_EQ(compiler.Messages(), lfMessages) << lf;
    EXPECT_EQ(Script::ListCode(compiler), lfCode) << lf;
  }
}

}  // namespace
