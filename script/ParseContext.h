#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace Script {

class Compiler;
struct TreeNode;

// What the scanner and the parser of one compile share.
struct ParseContext {
  Compiler* compiler = nullptr;
  void* scanner = nullptr;
  TreeNode* root = nullptr;
};

// Scanner over an in-memory text (Scanner.l).
bool ScannerStart(ParseContext* context, const char* data, std::size_t size);
void ScannerStop(ParseContext* context);

// Every token of a text with its value (identifiers, numbers, strings) and the line counter
// after it; for tools and tests.
struct ScannedToken {
  int code;
  std::string text;
  int line;
};
std::vector<ScannedToken> ScanAll(Compiler& compiler, const std::string& text);

// Parses the text into a tree; null after a syntax error (already reported).
TreeNode* ParseScript(Compiler& compiler, const std::string& text);

// Deepest nesting of statements and expressions the compiler accepts.
constexpr int kMaxNesting = 500;

}  // namespace Script
