#include "script/Compiler.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "platform/MessageBox.h"
#include "script/Builtins.h"
#include "script/ParseContext.h"
#include "script/Preprocessor.h"

namespace Script {

namespace {

// Scripts and includes come through the file layer, so they may be archive members and their
// names are found without regard to case. A bounded size keeps a stray name off huge files.
constexpr uint32_t kMaxScriptFileSize = 16u << 20;

void PlatformMessageBox(const char* text, const char* caption) {
  Platform::MessageBox(caption, text, Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
}

MessageBoxFunction messageBox = PlatformMessageBox;

}  // namespace

void SetMessageBox(MessageBoxFunction show) { messageBox = show ? show : PlatformMessageBox; }
void ShowMessageBox(const char* text, const char* caption) { messageBox(text, caption); }

bool ReadScriptFile(const std::string& path, bool textMode, std::string& out) {
  if (path.empty()) return false;
  if (FileSys::ReadWholeFile(path.c_str(), kMaxScriptFileSize, &out, textMode) != FileSys::ReadResult::kOk)
    return false;
  if (textMode) out = ToLineFeeds(out);
  return true;
}

Compiler::Compiler() {
  if (symbols_.Size() != 0) return;
  auto zero = std::make_unique<SymbolNode>();
  zero->name = "0.0f";
  zero->kind = kConstantOrFunction;
  zero->isLiteral = true;
  zeroIndex_ = 0;
  symbols_.Insert(std::move(zero));
  auto result = std::make_unique<SymbolNode>();
  result->name = "0FuncRet0";
  result->kind = kVariable;
  symbols_.Insert(std::move(result));
  resultIndex_ = symbols_.FindByName("0FuncRet0")->index;
  RegisterBuiltins(*this);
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
      old = symbols_.FindByName(name);
    }
    if (old) symbols_.Remove(old);
  }
  auto s = std::make_unique<SymbolNode>();
  s->name = name;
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
  messages_.push_back(text);
  ShowMessageBox(text, "Error!");
}

void Compiler::ConsoleMessage(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages_.push_back(text);
  Console::Print(text);
}

int Compiler::CompileText(const char* text, std::size_t length, const char* includeDirectory) {
  messages_.clear();
  if (!text) return 0;
  std::string source(text, length);
  std::string name = includeDirectory && *includeDirectory ? includeDirectory : "";
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  name += "mission script";
  std::string preprocessed;
  if (!Preprocessor(*this).Run(name, source, preprocessed)) return 0;
  return CompilePreprocessed(preprocessed);
}

int Compiler::CompileFile(const char* fileName) {
  messages_.clear();
  if (!fileName) return 0;
  std::string source;
  if (!ReadScriptFile(fileName, false, source)) {
    ConsoleMessage("Unable to open script file %s!\n", fileName);
    return 0;
  }
  std::string preprocessed;
  if (!Preprocessor(*this).Run(fileName, source, preprocessed)) return 0;
  return CompilePreprocessed(preprocessed);
}

int Compiler::CompilePreprocessed(const std::string& text) {
  Reset();
  line = 1;
  internalError_ = false;
  root_.reset(ParseScript(*this, text));
  if (!root_) return 0;
  Check();
  BuildVariableTable();
  Translate(root_.get(), list_);
  Peephole();
  Linearize();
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
