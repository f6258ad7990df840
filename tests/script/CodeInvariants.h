/*
 * Walks a compiler's instruction list once, from first to last, and stops at the first broken
 * rule, naming it and the instruction's index. The walk carries the current function's count of
 * temporaries and the depth of the machine stack, while operands are checked against the
 * compiler's symbol table. One straight pass is enough because the stack must be empty at labels
 * and jumps, so no path can bring a different depth to a join.
 */
#pragma once
// What every compiled program must satisfy whatever its source: the emitter may then rely on
// it. Returns an empty text, or what was broken.
#include <string>

#include "script/Compiler.h"

namespace ScriptTest {

inline std::string CheckCodeInvariants(const Script::Compiler& compiler) {
  using namespace Script;
  const auto& code = compiler.Code();
  const SymbolTable& symbols = compiler.Symbols();
  int labels = 0;
  for (const Instruction& in : code) labels += in.target;

  // The range is tested before the cast: 0x10000 would otherwise wrap to index 0. Zero and
  // negative operands name no symbol.
  auto symbol = [&](std::int32_t v) -> const SymbolNode* {
    return v > 0 && v <= 0xFFFF ? symbols.FindByIndex(std::uint16_t(v)) : nullptr;
  };
  // A negative operand is a temporary, so it needs no symbol here; its bound is checked separately
  // in the loop.
  auto writable = [&](std::int32_t v) {
    if (v < 0) return true;
    const SymbolNode* s = symbol(v);
    return s && (s->kind == kVariable || s->kind == kParameter);
  };
  auto readable = [&](std::int32_t v) { return v < 0 || v == 0 || symbol(v) != nullptr; };

  // Statements outside functions are never run, but are compiled all the same.
  bool inFunction = false;
  // Inside a function a temporary v must satisfy -v < kFirstTemporary + frame: with a frame of 2
  // the last one allowed is -(kFirstTemporary + 1).
  int frame = 0;   // temporaries of the current function
  int depth = 0;   // machine-stack words pushed and not yet consumed
  for (std::size_t i = 0; i < code.size(); ++i) {
    const Instruction& in = code[i];
    std::string at = " at " + std::to_string(i);
    if (in.target && depth != 0) return "stack not empty at a label" + at;
    for (std::int32_t v : {in.a, in.b, in.d})
      if (inFunction && v < 0 && !IsJumpWithLabel(in.opcode) && -v >= kFirstTemporary + frame)
        return "temporary outside the frame" + at;
    switch (in.opcode) {
      case kFunctionEntry:
        frame = in.b;
        inFunction = true;
        if (depth != 0) return "stack not empty at a function" + at;
        if (!symbol(in.a) || !symbol(in.a)->IsFunction()) return "entry of a non-function" + at;
        break;
      case kJump: case kJumpIfFalse: case kJumpReserved:
        // Labels are numbered from 0 in one range for the whole program: with 3 targets, 0 to 2
        // are valid.
        if (in.a < 0 || in.a >= labels) return "jump to no label" + at;
        if (depth != 0) return "stack not empty at a jump" + at;
        break;
      case kReturnOp: case kFunctionEnd:
        if (depth != 0) return "stack not empty at a return" + at;
        if (in.opcode == kFunctionEnd) inFunction = false;
        break;
      case kMove:
        if (!writable(in.a) || !readable(in.b)) return "bad move" + at;
        break;
      case kStore:
        if (in.a != 0 && !writable(in.a)) return "store into a non-variable" + at;
        break;
      case kPush:
        if (!readable(in.a)) return "bad push" + at;
        ++depth;
        break;
      case kPushAddress:
        if (!symbol(in.a) || symbol(in.a)->kind != kVariable) return "address of a non-variable" + at;
        ++depth;
        break;
      case kAddOp: case kSubtractOp: case kMultiplyOp: case kDivideOp:
        if (!readable(in.a) || !readable(in.b)) return "bad operand" + at;
        // A destination of 0 leaves the result on the stack, where a later call must consume it.
        if (in.d == 0) ++depth;
        else if (!writable(in.d)) return "arithmetic into a non-variable" + at;
        break;
      case kCompareEqual: case kCompareNotEqual: case kCompareGreater: case kCompareLess:
      case kCompareGreaterEqual: case kCompareLessEqual:
        if (!readable(in.a) || !readable(in.b)) return "bad comparison operand" + at;
        // The bound is tested first, so a comparison that ends the code is reported instead of
        // reading past it.
        if (i + 1 >= code.size() || code[i + 1].opcode != kJumpIfFalse)
          return "comparison without its jump" + at;
        break;
      case kCallNative: {
        const SymbolNode* s = symbol(in.a);
        if (!s || !s->isNative || std::uint32_t(in.b) != s->lineOrArgs) return "bad native call" + at;
        depth -= in.b;
        if (depth < 0) return "native call without its arguments" + at;
        if (compiler.ArgumentPushes(i).size() != std::size_t(in.b))
          return "native call arguments not paired" + at;
        break;
      }
      case kCallScript: {
        const SymbolNode* s = symbol(in.a);
        if (!s || !s->IsFunction() || !s->defined) return "call of a non-function" + at;
        // A script call takes one word more than its arguments: with two arguments the depth falls
        // by 3, yet only two pushes are paired with it.
        depth -= int(s->lineOrArgs) + 1;
        if (depth < 0) return "script call without its arguments" + at;
        if (compiler.ArgumentPushes(i).size() != s->lineOrArgs)
          return "script call arguments not paired" + at;
        break;
      }
      default:
        break;
    }
  }
  return {};
}

}  // namespace ScriptTest
