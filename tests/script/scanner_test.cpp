/*
 * Runs short script texts through ScanAll and compares the tokens with expectations written by
 * hand. The table test looks at codes alone and scans each text with a new compiler, while the
 * second test keeps its compiler so that it can read the line counter once the scan is over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/Compiler.h"
#include "script/ParseContext.h"

namespace {

// Token numbers as the parser declares them.
enum Token {
  // The codes count up by one from 258 (END_STMT is 259, COLON 260) and are compared as plain
  // ints, so a name moved or inserted here shifts those after it.
  ERROR_TOKEN = 258, END_STMT, COLON, QUOTE, IF, ELSE, RETURN, ASSIGN, AND, OR, EQUALS,
  ADDITION, SUBTRACT, MULTIPLY, DIVIDE, OPEN_PAR, CLOSE_PAR, WHILE, FOR, GREATER, LESS, NOT,
  COMMA, ADDR, OPEN_CS, CLOSE_CS, CALL_SCRIPT, START_SCRIPT, STORE_IN, ID, CONSTANT, STRING
};

struct Case {
  const char* text;
  std::vector<int> codes;
};

std::vector<int> Codes(const std::string& text) {
  Script::Compiler compiler;
  std::vector<int> codes;
  for (const auto& t : Script::ScanAll(compiler, text)) codes.push_back(t.code);
  return codes;
}

// A longer match wins over a keyword, so "iff" is one ID; at equal length the keyword wins, so
// "if" is IF. Operators split the same way: "===" gives EQUALS then ASSIGN, and "!=", which has no
// token of its own, gives NOT then ASSIGN.
TEST(Scanner, TokensFollowLongestMatchThenRuleOrder) {
  const Case cases[] = {
      {"if else while for return", {IF, ELSE, WHILE, FOR, RETURN}},
      {"If iff if1 elsewhere returned", {ID, ID, ID, ID, ID}},
      {"for(", {FOR, OPEN_PAR}},
      {"store inx", {STORE_IN, ID}},
      {"store  in", {ID, ID}},
      {"Store in", {ID, ID}},
      {"call-scripts", {CALL_SCRIPT, ID}},
      {"start-script", {START_SCRIPT}},
      {"= == === ! != > >= < <=", {ASSIGN, EQUALS, EQUALS, ASSIGN, NOT, NOT, ASSIGN, GREATER,
                                   GREATER, ASSIGN, LESS, LESS, ASSIGN}},
      {"&&& &", {AND, ADDR, ADDR}},
      {"||| |", {OR, ERROR_TOKEN, ERROR_TOKEN}},
      {"+-*/(){};:,", {ADDITION, SUBTRACT, MULTIPLY, DIVIDE, OPEN_PAR, CLOSE_PAR, OPEN_CS,
                       CLOSE_CS, END_STMT, COLON, COMMA}},
      {"12 1.5 .5 5. 1.2.3 .", {CONSTANT, CONSTANT, CONSTANT, CONSTANT, CONSTANT, CONSTANT}},
      {"1e5 -3", {CONSTANT, ID, SUBTRACT, CONSTANT}},
      {"_a9 a_b 9a", {ID, ID, CONSTANT, ID}},
      {"\"abc\" \"", {STRING, QUOTE}},
      {"# $ ' [ \r \x80", {ERROR_TOKEN, ERROR_TOKEN, ERROR_TOKEN, ERROR_TOKEN, ERROR_TOKEN,
                           ERROR_TOKEN}},
      {"x//y\nz", {ID, ID}},
      {"", {}},
      {"  \t\n// only a comment", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.text), c.codes) << c.text;
}

TEST(Scanner, ValuesAndLineCounter) {
  Script::Compiler compiler;
  // The counter starts at 1 and goes up after "a", after the "// c" comment and after 1.5, which
  // ends it at 4.
  auto tokens = Script::ScanAll(compiler, "a\n\"x\ny\" b // c\n 1.5\n// end");
  // Stops the test here on a wrong count, since the lines below index up to tokens[3].
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].text, "a");
  EXPECT_EQ(tokens[0].line, 1);
  // A string keeps its opening quote, loses its closing one, and its line feed is not counted.
  EXPECT_EQ(tokens[1].code, STRING);
  EXPECT_EQ(tokens[1].text, "\"x\ny");
  EXPECT_EQ(tokens[1].line, 2);
  EXPECT_EQ(tokens[2].text, "b");
  EXPECT_EQ(tokens[3].text, "1.5");
  EXPECT_EQ(tokens[3].line, 3);
  // The comment on the last line has no line feed to count.
  EXPECT_EQ(compiler.line, 4);
}

}  // namespace
