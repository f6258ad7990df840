#pragma once
#include <cstddef>
#include <string>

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

// Parses the text into a tree; null after a syntax error (already reported).
TreeNode* ParseScript(Compiler& compiler, const std::string& text);

// Deepest nesting of statements and expressions the compiler accepts.
constexpr int kMaxNesting = 500;

}  // namespace Script
