/*
 * Drives a script from text to linear code and owns the symbol table that lives across compiles.
 * CompileText and CompileFile load and preprocess the source, then CompilePreprocessed parses it,
 * checks the tree, translates and linearizes it; Emit later reads the result. Messages gather in
 * messages_, which is cleared as each compile starts.
 */
#include "script/Compiler.h"

#include <cstdarg>
#include <cstdio>

#include "platform/MessageBox.h"
#include "script/Builtins.h"
#include "script/ParseContext.h"
#include "script/Preprocessor.h"
#include "script/ScriptFile.h"

namespace Script {

namespace {

// Swaps the order: callers here pass the text first, the platform takes the caption first.
void PlatformMessageBox(const char* text, const char* caption) {
  Platform::MessageBox(caption, text, Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
}

// Shared by every compiler in the process and never null, since SetMessageBox puts the default
// back when given null.
MessageBoxFunction messageBox = PlatformMessageBox;

}  // namespace

void SetMessageBox(MessageBoxFunction show) { messageBox = show ? show : PlatformMessageBox; }
void ShowMessageBox(const char* text, const char* caption) { messageBox(text, caption); }

Compiler::Compiler() {
  if (symbols_.Size() != 0) return;
  auto zero = std::make_unique<SymbolNode>();
  zero->name = "0.0f";
  zero->kind = kConstantOrFunction;
  zero->isLiteral = true;
  // Set without a lookup, so this symbol has to be inserted first. The emitter gives operand 0
  // meanings of its own, such as the data block in a push.
  zeroIndex_ = 0;
  symbols_.Insert(std::move(zero));
  auto result = std::make_unique<SymbolNode>();
  result->name = "0FuncRet0";
  result->kind = kVariable;
  symbols_.Insert(std::move(result));
  resultIndex_ = symbols_.FindByName("0FuncRet0")->index;
  for (const Builtin& b : kBuiltins) RegisterNative(b.name, b.handler, b.argumentCount, b.returnsValue);
}

Compiler::~Compiler() {
  Reset();
  symbols_.Clear();
}

void Compiler::Reset() {
  list_.clear();
  code_.clear();
  variables_.clear();
  hasProgram_ = false;
  trailingLabel_ = false;
  root_.reset();
  symbols_.Purge();
}

bool Compiler::RegisterNative(const char* name, NativeFunction handler,
                              std::uint32_t argumentCount, bool returnsValue) {
  if (SymbolNode* old = symbols_.FindByName(name)) {
    // A symbol of the last script may still be named by its tree and code: drop them first.
    if (!old->isNative) {
      Reset();
      // Looked up again, because Reset may have destroyed the symbol old pointed to.
      old = symbols_.FindByName(name);
    }
    if (old) symbols_.Remove(old);
  }
  auto s = std::make_unique<SymbolNode>();
  s->name = name;
  // For a native these shared fields carry the argument words and the return flag, which
  // NativeEntry reads.
  s->lineOrArgs = argumentCount;
  s->slotOrReturns = returnsValue ? 1 : 0;
  s->value = 0;
  s->handler = handler;
  s->kind = kNativeOrString;
  s->isNative = true;
  return symbols_.Insert(std::move(s));
}

std::string Compiler::MakeConstantName() { return "constval" + std::to_string(++constantCounter); }

void Compiler::ReportError(const char* message) {
  char text[512];
  std::snprintf(text, sizeof text, "Line %d: %s", line, message);
  messages_.Keep(text);
  ShowMessageBox(text, "Error!");
}

void Compiler::ConsoleMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  messages_.VSay(format, args);
  va_end(args);
}

int Compiler::CompileText(const char* text, std::size_t length, const char* includeDirectory) {
  messages_.Clear();
  if (!text) return 0;
  std::string source(text, length);
  std::string name = includeDirectory && *includeDirectory ? includeDirectory : "";
  // The made-up file name carries the include directory: "maps" becomes "maps/mission script".
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  name += "mission script";
  std::string preprocessed;
  if (!Preprocessor(messages_).Run(name, source, preprocessed)) return 0;
  return CompilePreprocessed(preprocessed);
}

int Compiler::CompileFile(const char* fileName) {
  messages_.Clear();
  if (!fileName) return 0;
  std::string source;
  if (!ReadScriptFile(fileName, false, source)) {
    ConsoleMessage("Unable to open script file %s!\n", fileName);
    return 0;
  }
  std::string preprocessed;
  if (!Preprocessor(messages_).Run(fileName, source, preprocessed)) return 0;
  return CompilePreprocessed(preprocessed);
}

int Compiler::CompilePreprocessed(const std::string& text) {
  Reset();
  line = 1;
  internalError_ = false;
  root_.reset(ParseScript(*this, text));
  if (!root_) return 0;
  // Checked first, since a failed check drops statements that the later passes must not see.
  Check();
  BuildVariableTable();
  Translate(root_.get(), list_);
  Peephole();
  Linearize();
  // An internal error makes the code unusable, so HasProgram turns false and Emit leaves its
  // holder empty.
  if (internalError_) {
    code_.clear();
    variables_.clear();
    hasProgram_ = false;
    return 0;
  }
  hasProgram_ = true;
  return 1;
}

}  // namespace Script
