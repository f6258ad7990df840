// The mission authors' help in the game folder says what the compiler does: every native the
// game registers with its number of arguments, and every message of the checker. (Its example
// script is compiled and played with the missions, tests/tools/vqsim.)
#include <gtest/gtest.h>

#include <algorithm>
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
    size_t at = std::string::npos;
    for (size_t from = list.find(s->name + "("); from != std::string::npos && at == std::string::npos;
         from = list.find(s->name + "(", from + 1)) {
      const size_t start = list.find_last_not_of(' ', from - 1);
      if (start != std::string::npos && start < from - 1 && list[start] == '\n') at = from;
    }
    ASSERT_NE(at, std::string::npos) << s->name << " is not listed";
    const size_t open = at + s->name.size(), close = list.find(')', open);
    ASSERT_NE(close, std::string::npos) << s->name;
    const std::string arguments = list.substr(open + 1, close - open - 1);
    const std::string rest = list.substr(close + 1, list.find('\n', close) - close - 1);
    const size_t count = arguments.empty() ? 0 : size_t(std::count(arguments.begin(), arguments.end(), ',')) + 1;
    EXPECT_EQ(count, s->lineOrArgs) << s->name << "(" << arguments << ")";
    EXPECT_EQ(rest.find("->") != std::string::npos, s->slotOrReturns != 0) << s->name;
  }
  EXPECT_EQ(natives, int(Script::kApiNativeCount) + 6) << "the API and the six built-in natives";
}

// The checker's messages as its source prints them, "%s" standing for the name.
TEST(ScriptHelp, ExplainsEveryMessageOfTheChecker) {
  const std::string source = ReadBytes(std::string(VQ_SOURCE_DIR) + "/script/SemanticCheck.cpp");
  const std::string call = "ConsoleMessage(\"";
  int found = 0;
  for (size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
    const size_t from = at + call.size(), to = source.find('"', from);
    if (to == std::string::npos || to == from) continue;
    std::string text = source.substr(from, to - from);
    for (size_t name = text.find("%s"); name != std::string::npos; name = text.find("%s", name)) text.replace(name, 2, "NAME");
    EXPECT_NE(Help().find(text), std::string::npos) << text;
    ++found;
  }
  EXPECT_GE(found, 15);
  for (const char* form : {"if (IsShip())", "while (x)", "x = a < b;", "store in"}) {
    EXPECT_NE(Help().find(form), std::string::npos) << form;
  }
}

}  // namespace
