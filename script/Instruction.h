#pragma once
#include <cstdint>
#include <list>

namespace Script {

enum Opcode : std::uint32_t {
  kNop = 0,
  kMove = 1,
  kLabel = 2,
  kJump = 3,
  kJumpReserved = 4,
  kJumpIfFalse = 5,
  kJumpEqual = 6,
  kJumpNotEqual = 7,
  kJumpGreater = 8,
  kJumpLess = 9,
  kJumpGreaterEqual = 10,
  kJumpLessEqual = 11,
  kPush = 12,
  kPushAddress = 13,
  kStore = 14,
  kCompareEqual = 15,
  kCompareNotEqual = 16,
  kCompareGreater = 17,
  kCompareLess = 18,
  kCompareGreaterEqual = 19,
  kCompareLessEqual = 20,
  kAddOp = 21,
  kSubtractOp = 22,
  kMultiplyOp = 23,
  kDivideOp = 24,
  kReturnOp = 25,
  kCallNative = 26,
  kFunctionEntry = 27,
  kFunctionEnd = 28,
  kCallScript = 29,
  kOpcodeCount = 30,
};

const char* OpcodeName(std::uint32_t opcode);

inline bool IsArithmeticOp(std::uint32_t op) { return op >= kAddOp && op <= kDivideOp; }
inline bool IsCompareOp(std::uint32_t op) { return op >= kCompareEqual && op <= kCompareLessEqual; }
inline bool IsJumpWithLabel(std::uint32_t op) {
  return op == kJump || op == kJumpReserved || op == kJumpIfFalse;
}

// One intermediate instruction. Operands are symbol indices, temporaries (-k is the frame
// word at ebp - 4k), labels (in the list: a label id; in the linear array: the label number)
// or 0. A FunctionEntry's b holds the number of temporaries its function uses, so the
// emitter can size the frame.
struct Instruction {
  Instruction() = default;
  explicit Instruction(std::uint32_t op, std::int32_t a_ = 0, std::int32_t b_ = 0)
      : opcode(op), a(a_), b(b_) {}

  std::uint32_t opcode = kNop;
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t d = 0;
  std::uint8_t target = 0;
};

using InstructionList = std::list<Instruction>;

// One global variable's data-block word: its initial value (float bits) and its symbol.
struct VariableSlot {
  std::uint32_t initialValue = 0;
  std::uint16_t symbolIndex = 0;
};

// The first temporary of every function, and the temporaries the fixed frame holds.
constexpr std::int32_t kFirstTemporary = 5;
constexpr std::int32_t kFixedFrameTemporaries = 188;

}  // namespace Script
