/*
 * Holds one compiled script and runs its functions inside the guest. The emitter calls AddText and
 * NativeEntry while it generates code, then hands the assembler and the initial variables to Fill;
 * Link resolves the code, and GetEntry turns names into addresses. The other call methods end in
 * CallEntryWithData, which copies arguments in and out and records errors. A set assembler_ marks
 * the holder as filled, and Clear undoes everything but the native stubs and the variable count.
 */
#include "script/CompiledScript.h"

#include <cstring>
#include <vector>

#include "asm/Assembler.h"
#include "engine/core/Console.h"
#include "script/Groups.h"

namespace Script {

namespace {

// Calls with up to this many arguments build their argument words on the stack.
constexpr int kInlineArguments = 15;
constexpr int kMaxArguments = 1000;

// Goes by the start of the guest's error text, so that wording and this one must change together.
bool IsBudgetStop(const std::string& error) {
  return error.rfind("instruction budget exhausted", 0) == 0;
}

}  // namespace

CompiledScript::CompiledScript(Platform::Guest& guest) : guest_(guest) {}

CompiledScript::~CompiledScript() { Clear(); }

void CompiledScript::Clear() {
  guest_.release(dataBlock_);
  dataBlock_ = 0;
  assembler_.reset();
  for (std::uint32_t text : texts_) guest_.release(text);
  texts_.clear();
  entries_.clear();
  lastError_.clear();
}

// Leaves texts_ alone, because the emitter has already added the new code's texts by now;
// Compiler::Emit clears the holder before it starts. When memory runs out the holder stays empty
// and the new assembler is destroyed.
void CompiledScript::Fill(std::int32_t variableCount, const std::uint32_t* initialValues,
                          std::unique_ptr<Asm::Assembler> assembler) {
  guest_.release(dataBlock_);
  dataBlock_ = 0;
  assembler_.reset();
  entries_.clear();
  if (variableCount < 0) variableCount = 0;
  // A script without variables still hands its functions a valid address.
  // Whole pages of its own: the emulator takes a slow path for writes to a page that also
  // holds code.
  const std::uint32_t page = Platform::Guest::kPageSize;
  const std::uint64_t bytes = 4ull * static_cast<std::uint64_t>(variableCount);
  // Rounded up to whole pages, in 64 bits so that a large count cannot wrap. With pages of 4096
  // bytes, 1024 variables would take one page and 1025 two.
  const std::uint64_t rounded = bytes == 0 ? page : (bytes + page - 1) / page * page;
  const std::uint32_t block =
      rounded <= Platform::Guest::kSize ? guest_.allocate(static_cast<std::uint32_t>(rounded), page) : 0;
  if (block == 0) {
    Console::Print("Script not loaded: out of guest memory for its variables");
    return;
  }
  for (std::int32_t i = 0; i < variableCount; ++i)
    guest_.writeU32(block + 4u * static_cast<std::uint32_t>(i), initialValues[i]);
  variableCount_ = variableCount;
  dataBlock_ = block;
  assembler_ = std::move(assembler);
}

std::uint32_t CompiledScript::AddText(const std::string& text) {
  const std::uint32_t address = guest_.allocate(static_cast<std::uint32_t>(text.size()) + 1);
  if (address == 0) return 0;
  guest_.write(address, text.data(), static_cast<std::uint32_t>(text.size()));
  texts_.push_back(address);
  return address;
}

// Returns 0 for a native without a handler or with more than 64 argument words, and the emitter
// then throws. The key holds the count and the return flag as well as the handler, since the stub
// is built from all three.
std::uint32_t CompiledScript::NativeEntry(const SymbolNode& native) {
  if (!native.handler) return 0;
  const bool returnsValue = native.slotOrReturns != 0;
  const auto key = std::make_tuple(native.handler, native.lineOrArgs, returnsValue);
  auto found = natives_.find(key);
  if (found != natives_.end()) return found->second;
  if (native.lineOrArgs > 64) return 0;
  // Copied out so that the stub does not depend on the symbol, which RegisterNative may remove.
  const NativeFunction handler = native.handler;
  const std::uint32_t entry = guest_.addNative(
      [handler](Platform::Guest&, const std::uint32_t* args) { return handler(args); },
      static_cast<int>(native.lineOrArgs), returnsValue);
  if (entry != 0) natives_.emplace(key, entry);
  return entry;
}

std::uint32_t CompiledScript::Variable(std::int32_t slot) const {
  std::uint32_t value = 0;
  // variableCount_ outlives Clear, so the block has to be checked too.
  if (dataBlock_ == 0 || slot < 0 || slot >= variableCount_) return 0;
  guest_.readU32(dataBlock_ + 4u * static_cast<std::uint32_t>(slot), value);
  return value;
}

bool CompiledScript::Link(std::string* message) {
  if (!assembler_) return false;
  try {
    assembler_->callable(nullptr);
    return true;
  } catch (const Asm::Error& error) {
    const std::string text = std::string("Script not loaded: ") + error.getString();
    Console::Print(text.c_str());
    if (message) *message = text;
    Clear();
    return false;
  }
}

// Absent names are cached as 0 too, so asking again costs one lookup. Fill and Clear empty the
// cache, as its addresses belong to the old code.
std::uint32_t CompiledScript::GetEntry(const char* name) {
  if (!assembler_ || !name) return 0;
  auto found = entries_.find(std::string_view(name));
  if (found != entries_.end()) return found->second;
  std::uint32_t entry = 0;
  try {
    entry = assembler_->callable(name);
  } catch (const Asm::Error& error) {
    // The compile links eagerly, so this is only reached by code filled some other way.
    const std::string text = std::string("Script not loaded: ") + error.getString();
    Console::Print(text.c_str());
    Clear();
    return 0;
  }
  entries_.emplace(name, entry);
  return entry;
}

void CompiledScript::CallByName(const char* name, float* args, int count) {
  CallByNameWithData(name, args, count, 0);
}

void CompiledScript::CallEntry(std::uint32_t entry, float* args, int count) {
  CallEntryWithData(entry, args, count, 0);
}

void CompiledScript::CallByNameWithData(const char* name, float* args, int count,
                                        std::uint32_t dataBlock) {
  const std::uint32_t entry = GetEntry(name);
  if (entry != 0) CallEntryWithData(entry, args, count, dataBlock);
}

void CompiledScript::CallEntryWithData(std::uint32_t entry, float* args, int count,
                                       std::uint32_t dataBlock) {
  if (!assembler_ || entry == 0) return;
  if (count < 0 || count > kMaxArguments || (count > 0 && !args)) return;
  // The data block goes first, the arguments after it; the guest hands back every word as the
  // function left it, so parameters are in and out.
  std::uint32_t inlineWords[kInlineArguments + 1];
  std::vector<std::uint32_t> heapWords;
  std::uint32_t* words = inlineWords;
  if (count > kInlineArguments) {
    heapWords.resize(static_cast<std::size_t>(count) + 1);
    words = heapWords.data();
  }
  words[0] = dataBlock != 0 ? dataBlock : dataBlock_;
  if (count > 0) std::memcpy(words + 1, args, 4u * static_cast<std::size_t>(count));

  // Read before the call, as it tells whether this one starts inside another. Only the outermost
  // call closes the walks, so a nested call leaves those of its caller open.
  const bool nested = guest_.inCall();
  const Platform::GuestCallResult result = guest_.call(entry, words, count + 1, kCallBudget);
  if (!nested) Groups().CloseWalks();
  if (result.ok) {
    // After a failure this copy is skipped and the caller's arguments keep their old values.
    if (count > 0) std::memcpy(args, words + 1, 4u * static_cast<std::size_t>(count));
    lastError_.clear();
    return;
  }
  lastError_ = "Script stopped: " + result.error;
  // A runaway script stops every call it is nested in; the outermost one says so.
  if (nested && IsBudgetStop(result.error)) return;
  Console::Print(lastError_.c_str());
}

}  // namespace Script
