/*
 * Starts the vqscript program as a child process through the shell and compares its exit status
 * and printed text with what each test expects. The `check`, `ir` and `run` commands are covered,
 * with scripts from the source tree's data folder or written to a temporary folder. That folder's
 * name carries the process id, so test processes running at once keep apart. One test also draws
 * from the random builtin in this process to get the value the child must print.
 */
#include <gtest/gtest.h>

#include "engine/core/Random.h"
#include "script/Builtins.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
};

// Standard output, with standard error too unless only the output is wanted.
Outcome Vqscript(const std::string& args, bool withErrors = true) {
  // The shell splits `args` at spaces, so a path passed in must contain none.
  std::string command = std::string(VQSCRIPT_PROGRAM) + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
  Outcome run{-1, {}};
  run.out = RunCommand(command, &run.status);
  return run;
}

const std::string kData = std::string(VQ_SOURCE_DIR) + "/tests/tools/vqscript/data/";

TEST(Vqscript, ChecksAndListsAScriptOfEveryForm) {
  Outcome check = Vqscript("check " + kData + "every_form.txt");
  EXPECT_EQ(check.status, 0) << check.out;
  // Standard error is folded in here, so a good script must give no warnings either.
  EXPECT_EQ(check.out, "");

  Outcome ir = Vqscript("ir " + kData + "every_form.txt");
  ASSERT_EQ(ir.status, 0) << ir.out;
  // The two EveryTurn definitions are one function; the included global is a variable.
  EXPECT_NE(ir.out.find("slot 1: Helper = 0\n"), std::string::npos) << ir.out;
  std::size_t first = ir.out.find("FunctionEntry EveryTurn");
  ASSERT_NE(first, std::string::npos);
  // Searching from one past the first match finds a second entry if there is one.
  EXPECT_EQ(ir.out.find("FunctionEntry EveryTurn", first + 1), std::string::npos);
  for (const char* form : {"CallScript Bump", "CallNative Rand, 2", "Store last", "Return",
                           "CompareNotEqual", "CompareLessEqual", "Nop", "Push data"})
    EXPECT_NE(ir.out.find(form), std::string::npos) << form;
}

TEST(Vqscript, ReportsErrorsWithAFailingStatus) {
  fs::path dir = fs::temp_directory_path() / ("vqscript_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* script;
    // Null when the message holds the temporary path, which is known only at run time.
    const char* output;
  } cases[] = {
      {"F() {\n  x = ;\n}\n",
       "Line 2: parse error, expecting `SUBTRACT' or `OPEN_PAR' or `ID' or `CONSTANT'\n"},
      {"F() { Rand(1); x = 2; }\n", "Invalid number of parameters in Rand!\n"},
      // The game's natives are known with their argument counts.
      {"F() { SetActive(\"RED\"); S_Injure(1, 2); }\n", "Invalid number of parameters in S_Injure!\n"},
      {"#include \"none.txt\"\n", nullptr},
  };
  for (const Case& c : cases) {
    fs::path file = dir / "script.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program reads it.
    std::ofstream(file) << c.script;
    Outcome run = Vqscript("check " + file.string());
    EXPECT_EQ(run.status, 1) << c.script;
    std::string expected =
        c.output ? c.output : "Unable to open include file " + (dir / "none.txt").string() + "!\n";
    EXPECT_EQ(run.out, expected) << c.script;
  }
  {
    fs::path file = dir / "api.txt";
    std::ofstream(file) << "F() { SetActive(\"RED\"); if (Exists() == 1) { S_Injure(5); } foreachteam(\"G\"); }\n";
    Outcome run = Vqscript("check " + file.string());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Vqscript("check " + (dir / "missing.txt").string()).status, 1);
  // An unknown command gives 2, apart from the 1 of a script that fails.
  EXPECT_EQ(Vqscript("frobnicate x").status, 2);
  fs::remove_all(dir);
}

TEST(Vqscript, RunsAFunctionAfterTheTurnsAndPrintsArgumentsAndGlobals) {
  const std::string file = kData + "run.txt";
  // Errors are left out because this script reports one and would spoil the exact comparison. The
  // arguments 3 5 0 come back as 4 5 15: they are printed after the call, with its changes.
  Outcome run = Vqscript("run --turns 4 " + file + " Area 3 5 0", false);
  EXPECT_EQ(run.status, 0);
  // The include beside the file gives Helper its slot first; the statement with the wrong
  // argument count is dropped and the rest runs; the compiler's own result word is not shown.
  EXPECT_EQ(run.out,
            "arg0 = 4\narg1 = 5\narg2 = 15\n"
            "Helper = 1\nturns = 4\nsum = 10\nbig = 1\n");
  EXPECT_NE(Vqscript("run " + file + " Area 3 5 0").out.find("Invalid number of parameters in Rand!"),
            std::string::npos);

  // A function the script does not define changes nothing and is no error.
  Outcome missing = Vqscript("run " + file + " Nothing -1.5 1e-3", false);
  EXPECT_EQ(missing.status, 0);
  // 1e-3 prints as 0.00100000005 because arguments are 32-bit floats shown to nine significant
  // digits.
  EXPECT_EQ(missing.out, "arg0 = -1.5\narg1 = 0.00100000005\nHelper = 0\nturns = 0\nsum = 0\nbig = 0\n");
}

TEST(Vqscript, RandDrawsFromTheSeededMatchGenerator) {
  const std::string file = kData + "run.txt";
  for (int seed : {0, 1, 123456}) {
    Math::Reseed(seed);
    const std::uint32_t args[2] = {0, 0x3F800000u};  // 0.0, 1.0
    char expected[64];
    // Nine digits tell any two floats apart, so equal text means an equal draw.
    std::snprintf(expected, sizeof expected, "arg0 = %.9g\n", static_cast<double>(Script::BuiltinRand(args)));
    // Seed 0 is run without the option, which pins it as the program's default.
    const std::string options = seed == 0 ? "" : "--seed " + std::to_string(seed) + " ";
    Outcome run = Vqscript("run " + options + file + " Draw 7", false);
    EXPECT_EQ(run.status, 0);
    // Only the first line counts, as globals may follow. Without a newline, find gives npos,
    // adding 1 wraps to 0, and the empty text fails the comparison.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), expected) << seed;
  }
}

TEST(Vqscript, RunReportsFailuresByItsStatus) {
  fs::path dir = fs::temp_directory_path() / ("vqscript_run_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "broken.txt") << "F(p) { p = ; }\n";
  const std::string file = kData + "run.txt";
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"run " + (dir / "broken.txt").string() + " F 1", 1, "parse error"},
      {"run " + (dir / "absent.txt").string() + " F 1", 1, "Unable to open"},
      {"run " + file + " Spin 0", 3, "instruction budget exhausted"},
      {"run " + file, 2, "usage"},
      {"run --turns " + file + " Area", 2, "usage"},
      {"run --turns -1 " + file + " Area", 2, "usage"},
      {"run --speed 2 " + file + " Area", 2, "usage"},
      {"run " + file + " Area 1 two", 2, "usage"},
  };
  for (const auto& c : cases) {
    Outcome run = Vqscript(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
  }
  fs::remove_all(dir);
}

}  // namespace
