// The mission authors' help in the game folder says what the compiler does: every native the
// game registers with its number of arguments, and every message of the checker. (Its example
// script is compiled and played with the missions, tests/tools/vqsim.)
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "script/ApiDeclarations.h"
#include "script/Compiler.h"
#include "support/TempDir.h"

namespace {

const std::string& Help() {
  static const std::string text = ReadBytes(std::string(VQ_GAME_DIR) + "/ScriptHelp.txt");
  return text;
}

TEST(ScriptHelp, ListsEveryNativeWithItsArguments) {
  const size_t from = Help().find("6. THE NATIVES"), to = Help().find("7. THE CHECKER");
  ASSERT_LT(from, to);
  const std::string list = Help().substr(from, to - from);
  Script::Compiler compiler;
  Script::DeclareApiForChecking(compiler);
  int natives = 0;
  for (const Script::SymbolNode* s : compiler.Symbols().InOrder()) {
    if (!s->isNative) continue;
    ++natives;
    // The native's entry begins its line, "  Name(a, b)", and "->" follows on that line when
    // it gives a value.
    const std::regex entry("\n +" + s->name + "\\(([^)]*)\\)([^\n]*)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(list, m, entry)) << s->name << " is not listed";
    const std::string arguments = m[1].str();
    const size_t count = arguments.empty() ? 0 : size_t(std::count(arguments.begin(), arguments.end(), ',')) + 1;
    EXPECT_EQ(count, s->lineOrArgs) << s->name << "(" << arguments << ")";
    EXPECT_EQ(m[2].str().find("->") != std::string::npos, s->slotOrReturns != 0) << s->name;
  }
  EXPECT_EQ(natives, int(Script::kApiNativeCount) + 6) << "the API and the six built-in natives";
}

// The checker's messages as its source prints them, "%s" standing for the name.
TEST(ScriptHelp, ExplainsEveryMessageOfTheChecker) {
  const std::string source = ReadBytes(std::string(VQ_SOURCE_DIR) + "/script/SemanticCheck.cpp");
  const std::regex message("ConsoleMessage\\(\"([^\"]+)\"");
  int found = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), message); it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[1].str();
    text = std::regex_replace(text, std::regex("%s"), "NAME");
    EXPECT_NE(Help().find(text), std::string::npos) << text;
    ++found;
  }
  EXPECT_GE(found, 15);
  for (const char* form : {"if (IsShip())", "while (x)", "x = a < b;", "store in"}) {
    EXPECT_NE(Help().find(form), std::string::npos) << form;
  }
}

}  // namespace
