#include <algorithm>
#include <unordered_map>

#include "script/Compiler.h"

namespace Script {

namespace {

using It = InstructionList::iterator;

}  // namespace

// One forward sweep: push-then-store becomes a Move, a store behind arithmetic becomes its
// destination, and pushed operands become direct operands or frame temporaries.
void Compiler::Peephole() {
  InstructionList& list = list_;
  const It none = list.end();
  auto before = [&](It it) { return it == none || it == list.begin() ? none : std::prev(it); };
  auto is = [&](It it, std::uint32_t op) { return it != none && it->opcode == op; };
  auto isArithmetic = [&](It it) { return it != none && IsArithmeticOp(it->opcode); };
  // A call's result on its way into an expression: Store "0FuncRet0", Push "0FuncRet0".
  auto isResultPush = [&](It it) {
    if (!is(it, kPush) || it->a != resultIndex_) return false;
    It store = before(it);
    return is(store, kStore) && store->a == resultIndex_;
  };
  // The instruction that pushed the stack word lying under everything pushed from `from`
  // backwards, counting the arguments that calls on the way consumed. None when the walk
  // leaves the expression.
  auto findOperand = [&](It from) {
    int skip = 0;
    for (It w = from; w != none; w = before(w)) {
      std::uint32_t op = w->opcode;
      if (op == kPush || op == kPushAddress || (IsArithmeticOp(op) && w->d == 0)) {
        if (skip == 0) return w;
        --skip;
      } else if (IsArithmeticOp(op) && w->d < 0) {
        // an intermediate result already in a temporary
      } else if (op == kCallNative) {
        It next = std::next(w);
        if (!is(next, kStore) || (next->a != resultIndex_ && next->a >= 0)) return none;
        skip += w->b;
      } else if (op == kStore && (w->a == resultIndex_ || w->a < 0)) {
        // the result of a call inside the expression
      } else {
        return none;
      }
    }
    return none;
  };

  std::int32_t t = kFirstTemporary;
  It entry = none;
  auto closeFunction = [&] {
    if (entry != none) entry->b = t - kFirstTemporary;
  };

  It cur = list.begin();
  // The right operand of the operation at cur is whatever was computed or pushed before its
  // left operand p1: take it over as a temporary or a plain symbol.
  auto placeRightOperand = [&](It p1) {
    It w = findOperand(before(p1));
    if (w == none || w->opcode == kPushAddress) {
      internalError_ = true;
    } else if (isResultPush(w)) {
      cur->b = -t;
      before(w)->a = -t;
      ++t;
      list.erase(w);
    } else if (w->opcode == kPush) {
      cur->b = w->a;
      list.erase(w);
    } else {
      cur->b = -t;
      w->d = -t;
      ++t;
    }
  };
  while (cur != none) {
    It p1 = before(cur), p2 = before(p1), p3 = before(p2);
    (void)p3;
    std::uint32_t op = cur->opcode;
    if (op == kFunctionEntry) {
      closeFunction();
      entry = cur;
      t = kFirstTemporary;
    }
    if (op == kStore && p1 != none) {
      if (p1->opcode == kPush) {
        p1->opcode = kMove;
        p1->b = p1->a;
        p1->a = cur->a;
        list.erase(cur);
        cur = std::next(p1);
        continue;
      }
      if (isArithmetic(p1)) {
        p1->d = cur->a;
        list.erase(cur);
        cur = std::next(p1);
        continue;
      }
    }
    if (IsArithmeticOp(op) || IsCompareOp(op)) {
      if (is(p1, kPush) && is(p2, kPush) && !isResultPush(p2)) {
        // Fold: the later push is the left operand.
        p2->opcode = op;
        p2->b = p2->a;
        p2->a = p1->a;
        list.erase(p1);
        list.erase(cur);
        cur = std::next(p2);
        continue;
      }
      if (isArithmetic(p1) || isResultPush(p1)) {
        // Computed left operand.
        bool leftPushed = is(p1, kPush);
        if (leftPushed) p2->a = -t;
        else p1->d = -t;
        cur->a = -t;
        ++t;
        placeRightOperand(p1);
        if (leftPushed) list.erase(p1);
      } else if (is(p1, kPush)) {
        // Plain left operand over a computed right one.
        cur->a = p1->a;
        placeRightOperand(p1);
        list.erase(p1);
      } else {
        internalError_ = true;
      }
    }
    cur = std::next(cur);
  }
  closeFunction();
  if (internalError_) ShowMessageBox("Compiler could not place an operand!", "ERROR!");
}

void Compiler::Linearize() {
  std::unordered_map<std::int32_t, std::int32_t> numberOf;  // label id -> label number
  std::vector<std::size_t> targets;
  std::size_t count = 0;
  std::int32_t number = -1;
  std::size_t lastPosition = static_cast<std::size_t>(-1);
  for (const Instruction& in : list_) {
    if (in.opcode != kLabel) {
      ++count;
      continue;
    }
    // Labels at one position share one number.
    if (count != lastPosition) {
      ++number;
      lastPosition = count;
      targets.push_back(count);
    }
    numberOf[in.a] = number;
  }

  code_.clear();
  code_.reserve(count + 1);
  for (const Instruction& in : list_) {
    if (in.opcode == kLabel) continue;
    Instruction copy = in;
    copy.target = 0;
    if (IsJumpWithLabel(copy.opcode)) {
      auto found = numberOf.find(copy.a);
      if (found == numberOf.end()) internalError_ = true;
      else copy.a = found->second;
    }
    code_.push_back(copy);
  }
  // A label behind the last instruction gets an instruction to stand on, so every jump
  // has a place to go.
  trailingLabel_ = !targets.empty() && targets.back() == count;
  if (trailingLabel_) code_.push_back(Instruction(kNop));
  for (std::size_t position : targets) code_[position].target = 1;
}

std::vector<std::size_t> Compiler::ArgumentPushes(std::size_t codeIndex) const {
  std::vector<std::size_t> pushes;
  if (codeIndex >= code_.size()) return pushes;
  const Instruction& call = code_[codeIndex];
  std::size_t count = 0;
  std::size_t from = codeIndex;  // one past where the walk starts
  if (call.opcode == kCallNative) {
    count = static_cast<std::size_t>(std::max(call.b, 0));
  } else if (call.opcode == kCallScript) {
    const SymbolNode* callee = symbols_.FindByIndex(static_cast<std::uint16_t>(call.a));
    if (!callee || codeIndex == 0 || code_[codeIndex - 1].opcode != kPush ||
        code_[codeIndex - 1].a != 0)
      return pushes;
    count = callee->lineOrArgs;
    from = codeIndex - 1;  // behind the data-block push
  } else {
    return pushes;
  }
  int skip = 0;
  for (std::size_t i = from; i-- > 0 && pushes.size() < count;) {
    const Instruction& w = code_[i];
    std::uint32_t op = w.opcode;
    if (op == kPush || op == kPushAddress || (IsArithmeticOp(op) && w.d == 0)) {
      if (skip == 0) pushes.push_back(i);
      else --skip;
    } else if (IsArithmeticOp(op) && w.d < 0) {
    } else if (op == kCallNative && i + 1 < code_.size() && code_[i + 1].opcode == kStore &&
               (code_[i + 1].a == resultIndex_ || code_[i + 1].a < 0)) {
      skip += w.b;
    } else if (op == kStore && (w.a == resultIndex_ || w.a < 0)) {
    } else {
      break;
    }
  }
  if (pushes.size() != count) pushes.clear();
  return pushes;
}

}  // namespace Script
