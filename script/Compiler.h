#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/CompileMessages.h"
#include "script/Instruction.h"
#include "script/Symbols.h"
#include "script/TreeNode.h"

namespace Script {

class CompiledScript;

// The message box that syntax errors and internal errors are shown in: the platform's own,
// unless a test installs another.
using MessageBoxFunction = void (*)(const char* text, const char* caption);
void SetMessageBox(MessageBoxFunction show);
void ShowMessageBox(const char* text, const char* caption);

// Turns the hexadecimal digits of a jump label's number, in a 16-byte buffer, into the label's
// name in place.
void MakeLabelName(char* buffer);

// The mission-script compiler: preprocessing, scanning and parsing, checks, intermediate code,
// peephole pass and linearisation. Natives registered here survive every compile.
class Compiler {
 public:
  Compiler();
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Drops the last compile's tree, code and variables, and every symbol of its script.
  void Reset();
  bool RegisterNative(const char* name, NativeFunction handler, std::uint32_t argumentCount,
                      bool returnsValue);

  // 1 when a program was compiled (semantic errors only drop statements), else 0. Mission text
  // is compiled from memory; its includes are looked for in includeDirectory (or the working
  // directory).
  int CompileText(const char* text, std::size_t length, const char* includeDirectory = nullptr);
  int CompileFile(const char* fileName);

  // Turns the last compile's linear code into x87 machine code and fills the holder with it and
  // with the data block of the global variables; empties the holder when nothing compiled. The
  // code is not linked here. Throws Asm::Error when the assembler refuses an instruction.
  void Emit(CompiledScript& holder);

  // Results of the last compile, what the emitter turns into machine code. In the linear
  // code, label operands are label numbers: number k names the k-th instruction whose target
  // flag is set; a FunctionEntry's b is the number of temporaries its frame must hold.
  bool HasProgram() const { return hasProgram_; }
  const std::vector<Instruction>& Code() const { return code_; }
  const std::vector<VariableSlot>& Variables() const { return variables_; }
  // For the call at codeIndex (CallNative or CallScript), the positions of the instructions
  // that pushed its arguments, first argument first, counting past what calls inside the
  // arguments consumed. Empty when the call has no arguments or they cannot be paired.
  std::vector<std::size_t> ArgumentPushes(std::size_t codeIndex) const;
  bool TrailingLabel() const { return trailingLabel_; }
  const std::vector<std::string>& Messages() const { return messages_.Lines(); }
  SymbolTable& Symbols() { return symbols_; }
  const SymbolTable& Symbols() const { return symbols_; }
  TreeNode* Root() { return root_.get(); }

  // Used by the parser.
  void ReportError(const char* message);
  std::string MakeConstantName();
  int line = 1;
  std::uint32_t constantCounter = 0;

  // Used by the preprocessor and the checks: one console line, kept for the caller too.
  void ConsoleMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  int CompilePreprocessed(const std::string& text);
  bool Parse(const std::string& text);

  // Semantic checks (SemanticCheck.cpp).
  struct CheckContext;
  void Check();
  bool CheckNode(TreeNode* node, const CheckContext& context);
  bool CheckSequence(TreeNode* node, const CheckContext& context);
  bool CheckSelf(TreeNode* node, const CheckContext& context);
  bool CheckChildren(TreeNode* node, const CheckContext& context, bool& anyFailed);

  // Intermediate code (Translate.cpp).
  void BuildVariableTable();
  void Translate(const TreeNode* node, InstructionList& out);
  void TranslateSequence(const TreeNode* node, InstructionList& out);
  std::int32_t NewLabel() { return ++labelCounter_; }

  // Peephole pass and linearisation (Peephole.cpp).
  void Peephole();
  void Linearize();

  SymbolTable symbols_;
  std::unique_ptr<TreeNode> root_;
  InstructionList list_;
  std::vector<Instruction> code_;
  std::vector<VariableSlot> variables_;
  bool hasProgram_ = false;
  bool trailingLabel_ = false;
  bool internalError_ = false;
  CompileMessages messages_;
  std::int32_t labelCounter_ = 0;
  std::int32_t falseLabel_ = 0;
  std::int32_t parameterCounter_ = 3;
  std::uint16_t resultIndex_ = 0;   // "0FuncRet0"
  std::uint16_t zeroIndex_ = 0;     // "0.0f"
};

}  // namespace Script
