/*
 * Owns the symbols through raw pointers and keeps three views of them in step: insertion order,
 * name and index. Insert enters a symbol in all three. Erase takes it out of the two maps and
 * deletes it, leaving the order list to its callers, Remove and Purge.
 */
#include "script/Symbols.h"

#include <algorithm>
#include <cstring>

namespace Script {

float SymbolNode::FloatValue() const {
  float f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

void SymbolNode::SetFloatValue(float f) { std::memcpy(&value, &f, sizeof f); }

SymbolTable::~SymbolTable() { Clear(); }

bool SymbolTable::Insert(std::unique_ptr<SymbolNode> symbol) {
  std::uint32_t index;
  if (!freeIndices_.empty()) {
    // Indices given back all lie below nextFreshIndex_, so the lowest of them is the smallest free
    // number.
    index = *freeIndices_.begin();
    freeIndices_.erase(freeIndices_.begin());
  } else if (nextFreshIndex_ < kMaxSymbols) {
    index = nextFreshIndex_++;
  } else {
    return false;
  }
  SymbolNode* s = symbol.release();
  s->index = static_cast<std::uint16_t>(index);
  s->serial = nextSerial_++;
  order_.push_back(s);
  byName_[s->name].push_back(s);
  byIndex_[s->index] = s;
  return true;
}

SymbolNode* SymbolTable::FindByName(const std::string& name) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return nullptr;
  for (SymbolNode* s : it->second)
    if (!s->hidden) return s;
  return nullptr;
}

SymbolNode* SymbolTable::FindByIndex(std::uint16_t index) const {
  auto it = byIndex_.find(index);
  return it == byIndex_.end() ? nullptr : it->second;
}

void SymbolTable::Erase(SymbolNode* symbol) {
  // The name is the map key, so it must still be the one the symbol was inserted with.
  auto named = byName_.find(symbol->name);
  if (named != byName_.end()) {
    auto& list = named->second;
    list.erase(std::remove(list.begin(), list.end(), symbol), list.end());
    if (list.empty()) byName_.erase(named);
  }
  byIndex_.erase(symbol->index);
  freeIndices_.insert(symbol->index);
  delete symbol;
}

void SymbolTable::Remove(SymbolNode* symbol) {
  auto it = std::find(order_.begin(), order_.end(), symbol);
  if (it == order_.end()) return;
  order_.erase(it);
  Erase(symbol);
}

void SymbolTable::Purge() {
  std::vector<SymbolNode*> kept;
  kept.reserve(order_.size());
  // Erase leaves order_ alone, so the loop may call it; order_ holds dangling pointers until the
  // swap.
  for (SymbolNode* s : order_) {
    if (s->kind == kNativeOrString || s->name == "0.0f" || s->name == "0FuncRet0")
      kept.push_back(s);
    else
      Erase(s);
  }
  order_.swap(kept);
}

void SymbolTable::Clear() {
  for (SymbolNode* s : order_) delete s;
  order_.clear();
  byName_.clear();
  byIndex_.clear();
  freeIndices_.clear();
  // nextSerial_ is not reset, so serials stay unique across a Clear.
  nextFreshIndex_ = 0;
}

}  // namespace Script
