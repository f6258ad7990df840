/*
 * Renders the compiler's linear code and its global variables as readable text. The opcode picks
 * the operand layout, and each symbol operand comes out as a temporary, a literal's value, a name
 * or a bare number. Label numbers are recovered by counting jump targets in order, so the code has
 * to be walked from its start.
 */
#include "script/Listing.h"

#include <cstdio>

#include "script/Compiler.h"

namespace Script {

const char* OpcodeName(std::uint32_t opcode) {
  // Indexed by opcode value, so the names must keep the order of the opcodes; a missing name would
  // leave a null entry at the end.
  static const char* const names[kOpcodeCount] = {
      "Nop", "Move", "Label", "Jump", "JumpReserved", "JumpIfFalse", "JumpEqual",
      "JumpNotEqual", "JumpGreater", "JumpLess", "JumpGreaterEqual", "JumpLessEqual", "Push",
      "PushAddress", "Store", "CompareEqual", "CompareNotEqual", "CompareGreater",
      "CompareLess", "CompareGreaterEqual", "CompareLessEqual", "Add", "Subtract", "Multiply",
      "Divide", "Return", "CallNative", "FunctionEntry", "FunctionEnd", "CallScript"};
  return opcode < kOpcodeCount ? names[opcode] : "Unknown";
}

namespace {

std::string Number(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
  return text;
}

std::string Operand(const SymbolTable& symbols, std::int32_t v) {
  // Temporaries are negative: -3 prints as "t3". Widening first keeps the negation of the lowest
  // 32-bit value from overflowing.
  if (v < 0) return "t" + std::to_string(-static_cast<std::int64_t>(v));
  // Without the range test the cast would wrap, and 65537 would print as symbol 1.
  const SymbolNode* s = v <= 0xFFFF ? symbols.FindByIndex(static_cast<std::uint16_t>(v)) : nullptr;
  if (!s) return "#" + std::to_string(v);
  if (s->kind == kConstantOrFunction && s->isLiteral) return Number(s->FloatValue());
  if (s->IsString()) return s->name + "\"";
  return s->name;
}

}  // namespace

std::string ListCode(const Compiler& compiler) {
  const SymbolTable& symbols = compiler.Symbols();
  std::string out;
  // Linearize numbers label positions upwards from 0, so the n-th marked instruction is the one
  // that jumps with operand n mean.
  int label = 0;
  for (const Instruction& in : compiler.Code()) {
    char prefix[16] = "      ";
    if (in.target) std::snprintf(prefix, sizeof prefix, "%-6s", ("L" + std::to_string(label++) + ":").c_str());
    std::string line = prefix;
    line += OpcodeName(in.opcode);
    auto op = [&](std::int32_t v) { return Operand(symbols, v); };
    switch (in.opcode) {
      case kMove:
      case kCompareEqual: case kCompareNotEqual: case kCompareGreater: case kCompareLess:
      case kCompareGreaterEqual: case kCompareLessEqual:
        line += " " + op(in.a) + ", " + op(in.b);
        break;
      case kJump: case kJumpReserved: case kJumpIfFalse: case kJumpEqual: case kJumpNotEqual:
      case kJumpGreater: case kJumpLess: case kJumpGreaterEqual: case kJumpLessEqual:
        line += " L" + std::to_string(in.a);
        break;
      case kPush:
        line += " " + (in.a == 0 ? std::string("data") : op(in.a));
        break;
      case kPushAddress: case kStore: case kCallScript:
        line += " " + op(in.a);
        break;
      case kAddOp: case kSubtractOp: case kMultiplyOp: case kDivideOp:
        // A zero destination leaves the result on the stack; Peephole sets others to a temporary
        // or a stored symbol.
        line += " " + op(in.a) + ", " + op(in.b) + " -> " + (in.d == 0 ? "push" : op(in.d));
        break;
      case kCallNative: case kFunctionEntry:
        // The second operand is a plain count: arguments for a native call, temporaries for a
        // function entry.
        line += " " + op(in.a) + ", " + std::to_string(in.b);
        break;
      default:
        break;
    }
    out += line + "\n";
  }
  return out;
}

std::string ListVariables(const Compiler& compiler) {
  std::string out;
  const auto& vars = compiler.Variables();
  for (std::size_t slot = 0; slot < vars.size(); ++slot) {
    const SymbolNode* s = compiler.Symbols().FindByIndex(vars[slot].symbolIndex);
    SymbolNode value;
    value.value = vars[slot].initialValue;
    out += "slot " + std::to_string(slot) + ": " + (s ? s->name : "?") + " = " +
           Number(value.FloatValue()) + "\n";
  }
  return out;
}

}  // namespace Script
