// The back end: the linear intermediate code becomes x87 machine code, one assembler per script.
//
// A compiled function is a cdecl function of (data block, parameters...). It keeps the data
// block's address in ebx for its whole body; below ebp its frame holds a scratch word at
// ebp - 4, the address of the native being called at ebp - 16 and temporary -k at ebp - 4k.
// Every operation loads its left operand on the x87 stack and pops what it loaded, so the x87
// stack is empty between instructions, except for a native's result on its way to a Store.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"

namespace Script {

namespace {

using Asm::dword_ptr;
using Asm::ebp;
using Asm::ebx;
using Asm::eax;
using Asm::esp;

// The frame every function reserves, and more when its temporaries need it.
constexpr std::int32_t kFrameBytes = 0x300;
constexpr std::int32_t kScratch = -4;
constexpr std::int32_t kNativeAddress = -16;

// TEST AH mask after FCOMP, and whether the jump to the false label is taken on a nonzero
// result (JNZ) or a zero one (JZ). The jump is taken when the comparison fails.
struct CompareForm {
  std::uint32_t opcode;
  char mask;
  bool jumpIfNonZero;
};
constexpr CompareForm kCompareForms[] = {
    {kCompareEqual, 0x40, false},       {kCompareNotEqual, 0x40, true},
    {kCompareGreater, 0x45, true},      {kCompareLess, 0x01, false},
    {kCompareGreaterEqual, 0x01, true}, {kCompareLessEqual, 0x45, false},
};

std::string LabelName(std::int32_t number) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(number));
  MakeLabelName(buffer);
  return buffer;
}

class Emitter {
 public:
  Emitter(const Compiler& compiler, CompiledScript& holder, Asm::Assembler& assembler)
      : compiler_(compiler), code_(compiler.Code()), holder_(holder), a_(assembler) {}

  void Run();

 private:
  const SymbolNode& Symbol(std::int32_t index) const;
  bool InMemory(std::int32_t v) const;
  Asm::OperandMEM32 Memory(std::int32_t v) const;
  std::uint32_t Immediate(const SymbolNode& symbol);
  // The memory operand an x87 instruction reads for v: v's own word, or the scratch word
  // loaded with v's immediate.
  Asm::OperandMEM32 FloatOperand(std::int32_t v);

  void EmitMove(const Instruction& in);
  void EmitPush(const Instruction& in);
  void EmitStore(const Instruction& in);
  void EmitLoadCompare(std::size_t index);
  void EmitCompare(std::size_t& i);
  void EmitArithmetic(const Instruction& in);
  void EmitCallNative(std::size_t i);
  void EmitFunctionEntry(const Instruction& in);
  void EmitCallScript(std::size_t i);
  void EmitReturn();
  void DefineNextLabel() { a_.label(LabelName(labelCounter_++).c_str()); }

  const Compiler& compiler_;
  const std::vector<Instruction>& code_;
  CompiledScript& holder_;
  Asm::Assembler& a_;
  std::int32_t labelCounter_ = 0;
  std::int32_t frameBytes_ = kFrameBytes;
  std::vector<std::uint32_t> textAddress_;  // by symbol index; 0 until the text is copied
};

const SymbolNode& Emitter::Symbol(std::int32_t index) const {
  const SymbolNode* s =
      index >= 0 && index <= 0xFFFF ? compiler_.Symbols().FindByIndex(static_cast<std::uint16_t>(index)) : nullptr;
  if (!s) throw Asm::Error("Script operand %d names no symbol", index);
  return *s;
}

bool Emitter::InMemory(std::int32_t v) const {
  if (v < 0) return true;
  const std::uint32_t kind = Symbol(v).kind;
  return kind == kVariable || kind == kParameter;
}

// Temporaries and parameters live in the frame, global variables in the data block.
Asm::OperandMEM32 Emitter::Memory(std::int32_t v) const {
  if (v < 0) return dword_ptr[ebp + 4 * v];
  const SymbolNode& s = Symbol(v);
  const std::int32_t offset = 4 * static_cast<std::int32_t>(s.slotOrReturns);
  return s.kind == kVariable ? dword_ptr[ebx + offset] : dword_ptr[ebp + offset];
}

std::uint32_t Emitter::Immediate(const SymbolNode& symbol) {
  if (!symbol.IsString()) return symbol.value;
  // A text travels as the address of its characters; the stored name starts with the quote.
  if (textAddress_.size() <= symbol.index) textAddress_.resize(symbol.index + 1u, 0);
  std::uint32_t& address = textAddress_[symbol.index];
  if (address == 0) {
    address = holder_.AddText(symbol.name.empty() ? std::string() : symbol.name.substr(1));
    if (address == 0) throw Asm::Error("Out of guest memory for the script's texts");
  }
  return address;
}

Asm::OperandMEM32 Emitter::FloatOperand(std::int32_t v) {
  if (InMemory(v)) return Memory(v);
  a_.mov(dword_ptr[ebp + kScratch], static_cast<int>(Immediate(Symbol(v))));
  return dword_ptr[ebp + kScratch];
}

void Emitter::EmitMove(const Instruction& in) {
  if (InMemory(in.b)) {
    a_.mov(eax, Memory(in.b));
    a_.mov(Memory(in.a), eax);
  } else {
    a_.mov(Memory(in.a), static_cast<int>(Immediate(Symbol(in.b))));
  }
}

void Emitter::EmitPush(const Instruction& in) {
  if (in.a == 0) {
    a_.push(ebx);
  } else if (InMemory(in.a)) {
    a_.push(Memory(in.a));
  } else {
    a_.push(static_cast<int>(Immediate(Symbol(in.a))));
  }
}

void Emitter::EmitStore(const Instruction& in) {
  if (in.a == 0) return;
  a_.fstp(Memory(in.a));
}

void Emitter::EmitLoadCompare(std::size_t index) {
  const Instruction& compare = code_[index - 1];
  a_.fld(FloatOperand(compare.a));
  a_.fcomp(FloatOperand(compare.b));
}

void Emitter::EmitCompare(std::size_t& i) {
  EmitLoadCompare(i + 1);
  a_.fstsw(Asm::ax);
  const CompareForm* form = nullptr;
  for (const CompareForm& f : kCompareForms)
    if (f.opcode == code_[i].opcode) form = &f;
  a_.test(Asm::ah, form->mask);
  if (i + 1 >= code_.size() || code_[i + 1].opcode != kJumpIfFalse) return;
  ++i;
  // A label on the consumed jump still has to exist for whoever jumps to it.
  if (code_[i].target) DefineNextLabel();
  const std::string target = LabelName(code_[i].a);
  if (form->jumpIfNonZero) {
    a_.jnz(Asm::OperandREF(target.c_str()));
  } else {
    a_.jz(Asm::OperandREF(target.c_str()));
  }
}

void Emitter::EmitArithmetic(const Instruction& in) {
  a_.fld(FloatOperand(in.a));
  const Asm::OperandMEM32 right = FloatOperand(in.b);
  switch (in.opcode) {
    case kAddOp: a_.fadd(right); break;
    case kSubtractOp: a_.fsub(right); break;
    case kMultiplyOp: a_.fmul(right); break;
    default: a_.fdiv(right); break;
  }
  if (in.d == 0) {
    a_.fstp(dword_ptr[ebp + kScratch]);
    a_.push(dword_ptr[ebp + kScratch]);
  } else {
    a_.fstp(Memory(in.d));
  }
}

void Emitter::EmitCallNative(std::size_t i) {
  const Instruction& in = code_[i];
  const SymbolNode& native = Symbol(in.a);
  const std::uint32_t entry = native.isNative ? holder_.NativeEntry(native) : 0;
  if (entry == 0) throw Asm::Error("Native '%s' cannot be called", native.name.c_str());
  a_.mov(dword_ptr[ebp + kNativeAddress], static_cast<int>(entry));
  a_.call(dword_ptr[ebp + kNativeAddress]);
  if (in.b != 0) a_.add(esp, 4 * in.b);
  const bool stored = i + 1 < code_.size() && code_[i + 1].opcode == kStore;
  if (native.slotOrReturns != 0 && !stored) a_.fstp(dword_ptr[ebp + kScratch]);
}

void Emitter::EmitFunctionEntry(const Instruction& in) {
  // Temporaries run from ebp - 20 down; a function with more of them than the usual frame
  // holds gets a frame that fits them all.
  const std::int64_t needed = 4 * (static_cast<std::int64_t>(kFirstTemporary) - 1 + std::max(in.b, 0));
  const std::int64_t frame = std::max<std::int64_t>(kFrameBytes, (needed + 15) & ~std::int64_t(15));
  if (frame > 0x100000) throw Asm::Error("Function '%s' needs too many temporaries", Symbol(in.a).name.c_str());
  frameBytes_ = static_cast<std::int32_t>(frame);
  a_.label(Symbol(in.a).name.c_str());
  a_.push(ebp);
  a_.mov(ebp, esp);
  a_.sub(esp, frameBytes_);
  a_.mov(ebx, dword_ptr[ebp + 8]);
}

void Emitter::EmitCallScript(std::size_t i) {
  const SymbolNode& callee = Symbol(code_[i].a);
  a_.call(Asm::OperandREF(callee.name.c_str()));
  a_.add(esp, 4);
  // The arguments come back as the callee left them: each goes back where it came from when
  // that is a variable or a parameter, else it is dropped.
  const std::vector<std::size_t> pushes = compiler_.ArgumentPushes(i);
  if (pushes.size() != callee.lineOrArgs) {
    for (std::uint32_t k = 0; k < callee.lineOrArgs; ++k) a_.pop(eax);
    return;
  }
  for (std::size_t p : pushes) {
    const Instruction& push = code_[p];
    if (push.opcode == kPush && push.a != 0 && InMemory(push.a)) {
      a_.pop(Memory(push.a));
    } else {
      a_.pop(eax);
    }
  }
}

void Emitter::EmitReturn() {
  a_.add(esp, frameBytes_);
  a_.pop(ebp);
  a_.ret();
}

void Emitter::Run() {
  for (std::size_t i = 0; i < code_.size(); ++i) {
    const Instruction& in = code_[i];
    if (in.target) DefineNextLabel();
    switch (in.opcode) {
      case kNop: case kJumpReserved: case kJumpIfFalse:
        break;
      case kMove: EmitMove(in); break;
      case kJump: a_.jmp(Asm::OperandREF(LabelName(in.a).c_str())); break;
      case kJumpEqual: a_.je(Asm::OperandREF(LabelName(in.a).c_str())); break;
      case kJumpNotEqual: a_.jne(Asm::OperandREF(LabelName(in.a).c_str())); break;
      case kJumpGreater: a_.jg(Asm::OperandREF(LabelName(in.a).c_str())); break;
      case kJumpLess: a_.jl(Asm::OperandREF(LabelName(in.a).c_str())); break;
      case kJumpGreaterEqual: a_.jge(Asm::OperandREF(LabelName(in.a).c_str())); break;
      case kJumpLessEqual: a_.jle(Asm::OperandREF(LabelName(in.a).c_str())); break;
      case kPush: EmitPush(in); break;
      case kPushAddress:
        a_.lea(eax, dword_ptr[ebx + 4 * static_cast<std::int32_t>(Symbol(in.a).slotOrReturns)]);
        a_.push(eax);
        break;
      case kStore: EmitStore(in); break;
      case kCompareEqual: case kCompareNotEqual: case kCompareGreater: case kCompareLess:
      case kCompareGreaterEqual: case kCompareLessEqual:
        EmitCompare(i);
        break;
      case kAddOp: case kSubtractOp: case kMultiplyOp: case kDivideOp:
        EmitArithmetic(in);
        break;
      case kReturnOp: case kFunctionEnd: EmitReturn(); break;
      case kCallNative: EmitCallNative(i); break;
      case kFunctionEntry: EmitFunctionEntry(in); break;
      case kCallScript: EmitCallScript(i); break;
      default:
        ShowMessageBox("Unhandled command thrown!", "Error!");
        break;
    }
  }
}

}  // namespace

// Jump labels get a prefix no script identifier can start with, so they never meet a
// function's entry label.
void MakeLabelName(char* buffer) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%s", buffer);
  std::snprintf(buffer, 16, ".a%.13s", digits);
}

void Compiler::Emit(CompiledScript& holder) {
  holder.Clear();
  if (!hasProgram_) return;
  std::vector<std::uint32_t> initial;
  initial.reserve(variables_.size());
  for (const VariableSlot& slot : variables_) initial.push_back(slot.initialValue);
  auto assembler = std::make_unique<Asm::Assembler>(holder.Guest());
  Emitter(*this, holder, *assembler).Run();
  holder.Fill(static_cast<std::int32_t>(initial.size()), initial.data(), std::move(assembler));
}

}  // namespace Script
