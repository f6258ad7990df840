#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/Guest.h"
#include "script/Symbols.h"

namespace Asm {
class Assembler;
}

namespace Script {

// Instructions one call into a script may run, natives' nested calls included. A count, not a
// time, so every machine stops a runaway script at the same instruction, in every build.
constexpr std::uint64_t kCallBudget = 20'000'000;

// The mission script as machine code: its global variables (the data block in guest memory,
// handed to every script function as its first argument) and the assembler that holds its
// functions, each under a label bearing the function's name. Empty when no script is compiled;
// then every call does nothing.
class CompiledScript {
 public:
  explicit CompiledScript(Platform::Guest& guest);
  ~CompiledScript();
  CompiledScript(const CompiledScript&) = delete;
  CompiledScript& operator=(const CompiledScript&) = delete;

  // Frees the data block, the texts and the code. The variable count is left as it was.
  void Clear();
  bool IsEmpty() const { return !assembler_; }

  // Calls a script function with `count` float arguments, which come back as the function
  // left them. A name the script does not define, or an empty holder, changes nothing.
  void CallByName(const char* name, float* args, int count);
  void CallEntry(std::uint32_t entry, float* args, int count);
  // The same with another data block; 0 stands for the holder's own.
  void CallByNameWithData(const char* name, float* args, int count, std::uint32_t dataBlock);
  void CallEntryWithData(std::uint32_t entry, float* args, int count, std::uint32_t dataBlock);
  // Entry address of a function; 0 when the holder is empty or nothing has that name.
  std::uint32_t GetEntry(const char* name);

  // Links the code now, so that a script that cannot link never runs: on failure the holder
  // is emptied and the message returned (also printed on the console). True when linked.
  bool Link(std::string* message = nullptr);

  // What the last call that failed said (a stop by the instruction budget, a guest fault);
  // empty after a call that ran to its end.
  const std::string& LastError() const { return lastError_; }

  std::int32_t VariableCount() const { return variableCount_; }
  std::uint32_t DataBlock() const { return dataBlock_; }
  // Global variable `slot` as float bits; 0 outside the block.
  std::uint32_t Variable(std::int32_t slot) const;

  Platform::Guest& Guest() const { return guest_; }

  // Filled by the emitter.
  void Fill(std::int32_t variableCount, const std::uint32_t* initialValues,
            std::unique_ptr<Asm::Assembler> assembler);
  // Guest copy of a text for the current code; freed by Clear. 0 when the guest is full.
  std::uint32_t AddText(const std::string& text);
  // Guest entry of a native's stub, made once per native and kept for the process.
  std::uint32_t NativeEntry(const SymbolNode& native);

 private:
  Platform::Guest& guest_;
  std::int32_t variableCount_ = 0;
  std::uint32_t dataBlock_ = 0;
  std::unique_ptr<Asm::Assembler> assembler_;
  std::vector<std::uint32_t> texts_;
  // Looked-up names, 0 for absent ones; found by the caller's text without a copy of it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> entries_;
  std::map<std::tuple<NativeFunction, std::uint32_t, bool>, std::uint32_t> natives_;
  std::string lastError_;
};

}  // namespace Script
