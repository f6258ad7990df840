#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Script {

// A native as the host sees it: one 32-bit word per argument (float bits, or a guest address
// for texts and by-reference arguments); the result is ignored unless registered as returned.
using NativeFunction = float (*)(const std::uint32_t* args);

// Symbol kinds as the back end addresses them. Script functions share kind 1 with number
// literals and natives share kind 3 with string literals; the flags below tell them apart.
enum SymbolKind : std::uint32_t {
  kConstantOrFunction = 1,
  kVariable = 2,
  kNativeOrString = 3,
  kParameter = 5,
};

struct SymbolNode {
  std::string name;
  std::uint32_t lineOrArgs = 0;       // natives and checked functions: argument count; else line
  std::uint16_t index = 0;
  std::uint16_t slotOrReturns = 0;    // variables and parameters: slot; natives: returns a value
  std::uint32_t hidden = 0;
  std::uint32_t value = 0;            // number literal: float bits
  std::uint32_t kind = kVariable;
  NativeFunction handler = nullptr;   // natives only
  std::uint64_t serial = 0;           // insertion order, never reused
  bool isNative = false;
  bool isLiteral = false;             // number or string literal
  bool defined = false;               // script function whose definition passed the checks

  bool IsFunction() const { return kind == kConstantOrFunction && !isLiteral; }
  bool IsString() const { return kind == kNativeOrString && !isNative; }
  float FloatValue() const;
  void SetFloatValue(float f);
};

// The one table of every name the language knows, in insertion order. Indices are the
// smallest free number at insertion, so purged symbols give theirs back.
class SymbolTable {
 public:
  static constexpr std::uint32_t kMaxSymbols = 65536;

  SymbolTable() = default;
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;
  ~SymbolTable();

  // Takes ownership. False (and the symbol deleted) when every 16-bit index is taken.
  bool Insert(std::unique_ptr<SymbolNode> symbol);
  SymbolNode* FindByName(const std::string& name) const;
  SymbolNode* FindByIndex(std::uint16_t index) const;
  // Unlinks and deletes one symbol.
  void Remove(SymbolNode* symbol);
  // Drops every symbol of the last script: all but natives, string literals, "0.0f", "0FuncRet0".
  void Purge();
  void Clear();

  const std::vector<SymbolNode*>& InOrder() const { return order_; }
  std::uint64_t NextSerial() const { return nextSerial_; }
  std::size_t Size() const { return order_.size(); }

 private:
  void Erase(SymbolNode* symbol);

  std::vector<SymbolNode*> order_;
  std::unordered_map<std::string, std::vector<SymbolNode*>> byName_;
  std::unordered_map<std::uint16_t, SymbolNode*> byIndex_;
  std::set<std::uint32_t> freeIndices_;
  std::uint32_t nextFreshIndex_ = 0;
  std::uint64_t nextSerial_ = 1;
};

}  // namespace Script
