#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
};

Outcome Vqscript(const std::string& args) {
  std::string command = std::string(VQSCRIPT_PROGRAM) + " " + args + " 2>&1";
  Outcome run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kData = std::string(VQ_SOURCE_DIR) + "/tests/tools/vqscript/data/";

TEST(Vqscript, ChecksAndListsAScriptOfEveryForm) {
  Outcome check = Vqscript("check " + kData + "every_form.txt");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "");

  Outcome ir = Vqscript("ir " + kData + "every_form.txt");
  ASSERT_EQ(ir.status, 0) << ir.out;
  // The two EveryTurn definitions are one function; the included global is a variable.
  EXPECT_NE(ir.out.find("slot 1: Helper = 0\n"), std::string::npos) << ir.out;
  std::size_t first = ir.out.find("FunctionEntry EveryTurn");
  ASSERT_NE(first, std::string::npos);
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
    const char* output;
  } cases[] = {
      {"F() {\n  x = ;\n}\n",
       "Line 2: parse error, expecting `SUBTRACT' or `OPEN_PAR' or `ID' or `CONSTANT'\n"},
      {"F() { Rand(1); x = 2; }\n", "Invalid number of parameters in Rand!\n"},
      {"#include \"none.txt\"\n", nullptr},
  };
  for (const Case& c : cases) {
    fs::path file = dir / "script.txt";
    std::ofstream(file) << c.script;
    Outcome run = Vqscript("check " + file.string());
    EXPECT_EQ(run.status, 1) << c.script;
    std::string expected =
        c.output ? c.output : "Unable to open include file " + (dir / "none.txt").string() + "!\n";
    EXPECT_EQ(run.out, expected) << c.script;
  }
  EXPECT_EQ(Vqscript("check " + (dir / "missing.txt").string()).status, 1);
  EXPECT_EQ(Vqscript("frobnicate x").status, 2);
  fs::remove_all(dir);
}

}  // namespace
