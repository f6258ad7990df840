#include "script/Compiler.h"

#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

#include "engine/core/Console.h"
#include "script/Builtins.h"
#include "script/ParseContext.h"
#include "script/Preprocessor.h"

namespace Script {

namespace {

constexpr unsigned long long kMaxScriptFileSize = 16ull << 20;

void StandInMessageBox(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

// Only regular files of a sane size: a script may name a directory or a device.
bool DiskFileReader(const std::string& path, bool /*textMode*/, std::string& out) {
  std::string name = path;
  for (char& c : name)
    if (c == '\\') c = '/';
  struct stat info;
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<unsigned long long>(info.st_size) > kMaxScriptFileSize) return false;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return false;
  out.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
  std::fclose(file);
  out.resize(got);
  return true;
}

MessageBoxFunction messageBox = StandInMessageBox;
ReadFileFunction fileReader = DiskFileReader;

}  // namespace

void SetMessageBox(MessageBoxFunction show) { messageBox = show ? show : StandInMessageBox; }
void ShowMessageBox(const char* text, const char* caption) { messageBox(text, caption); }
void SetFileReader(ReadFileFunction read) { fileReader = read ? read : DiskFileReader; }

bool ReadScriptFile(const std::string& path, bool textMode, std::string& out) {
  if (path.empty()) return false;
  if (!fileReader(path, textMode, out)) return false;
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
  delete root_;
  root_ = nullptr;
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
  root_ = ParseScript(*this, text);
  if (!root_) return 0;
  Check();
  BuildVariableTable();
  Translate(root_, list_);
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
