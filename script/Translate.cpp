/*
 * Turns the parse tree into stack-machine instructions appended to a list. Translate picks the
 * code by node type and recurses into the children; TranslateSequence walks statement lists in a
 * loop. Tests leave no value: they jump to falseLabel_ when they fail and fall through when they
 * hold, so a statement with a condition sets that label before translating it. BuildVariableTable
 * separately gives the variables their slots.
 */
#include <vector>

#include "script/Compiler.h"

namespace Script {

// A variable's slot is also its position in variables_, so both are rebuilt together, from 0 in
// insertion order.
void Compiler::BuildVariableTable() {
  variables_.clear();
  std::uint16_t slot = 0;
  for (SymbolNode* s : symbols_.InOrder()) {
    if (s->kind != kVariable) continue;
    s->slotOrReturns = slot++;
    variables_.push_back({s->value, s->index});
  }
}

namespace {

Instruction Op(std::uint32_t opcode, std::int32_t a = 0, std::int32_t b = 0) {
  return Instruction(opcode, a, b);
}

std::int32_t Index(const SymbolNode* s) { return s->index; }

}  // namespace

// Lists nest through child[0], with the latest statement outermost. The chain is gathered from the
// outside in and emitted backwards: for A; B; C it holds the nodes of C, B, A. node must be a
// kSequence, or chain.back() would read an empty vector.
void Compiler::TranslateSequence(const TreeNode* node, InstructionList& out) {
  std::vector<const TreeNode*> chain;
  for (const TreeNode* n = node; n && n->type == kSequence; n = n->child[0]) chain.push_back(n);
  const TreeNode* first = chain.back()->child[0];
  if (first && first->type != kSequence) Translate(first, out);
  for (std::size_t i = chain.size(); i-- > 0;) Translate(chain[i]->child[1], out);
}

// Stack form: an expression leaves its value pushed; a binary operator's right operand is
// pushed first, so the left one is on top.
void Compiler::Translate(const TreeNode* node, InstructionList& out) {
  if (!node) return;
  const TreeNode* const* c = node->child;
  switch (node->type) {
    case kSequence:
      TranslateSequence(node, out);
      break;
    case kAssign:
      Translate(c[0], out);
      out.push_back(Op(kStore, Index(node->symbol)));
      break;
    case kReturn:
      out.push_back(Op(kReturnOp));
      break;
    case kIfElse: {
      std::int32_t elseLabel = NewLabel();
      std::int32_t endLabel = NewLabel();
      // Nested statements in the branches may overwrite falseLabel_, as the condition has used it
      // by then; the label emitted below comes from the local copy.
      falseLabel_ = elseLabel;
      Translate(c[0], out);
      Translate(c[1], out);
      out.push_back(Op(kJump, endLabel));
      out.push_back(Op(kLabel, elseLabel));
      Translate(c[2], out);
      out.push_back(Op(kLabel, endLabel));
      break;
    }
    case kIf: {
      std::int32_t endLabel = NewLabel();
      falseLabel_ = endLabel;
      Translate(c[0], out);
      Translate(c[1], out);
      out.push_back(Op(kLabel, endLabel));
      break;
    }
    case kWhile: {
      std::int32_t endLabel = NewLabel();
      falseLabel_ = endLabel;
      std::int32_t startLabel = NewLabel();
      out.push_back(Op(kLabel, startLabel));
      Translate(c[0], out);
      Translate(c[1], out);
      out.push_back(Op(kJump, startLabel));
      out.push_back(Op(kLabel, endLabel));
      break;
    }
    case kFor: {
      std::int32_t endLabel = NewLabel();
      falseLabel_ = endLabel;
      Translate(node->init, out);
      std::int32_t startLabel = NewLabel();
      out.push_back(Op(kLabel, startLabel));
      Translate(c[0], out);
      // The body, c[2], goes before the step, c[1], so that the step runs at the end of each pass.
      Translate(c[2], out);
      Translate(c[1], out);
      out.push_back(Op(kJump, startLabel));
      out.push_back(Op(kLabel, endLabel));
      break;
    }
    case kEqual: case kGreater: case kLess: case kNotEqual: case kGreaterEqual: case kLessEqual: {
      static const std::uint32_t compare[] = {kCompareEqual, kCompareGreater, kCompareLess,
                                              kCompareNotEqual, kCompareGreaterEqual,
                                              kCompareLessEqual};
      Translate(c[1], out);
      Translate(c[0], out);
      // The table follows the node types from kEqual: kLess gives 10 - 8 = 2, which picks
      // kCompareLess.
      out.push_back(Op(compare[node->type - kEqual]));
      out.push_back(Op(kJumpIfFalse, falseLabel_));
      break;
    }
    case kAnd: {
      std::int32_t saved = falseLabel_;
      Translate(c[0], out);
      falseLabel_ = saved;
      Translate(c[1], out);
      break;
    }
    case kOr: {
      // In a || b, a failing a jumps to nextLabel to try b, and a holding a jumps over b to
      // exitLabel. Only b may fail to the enclosing label, so that is put back before b is
      // translated.
      std::int32_t exitLabel = NewLabel();
      std::int32_t saved = falseLabel_;
      std::int32_t nextLabel = NewLabel();
      falseLabel_ = nextLabel;
      Translate(c[0], out);
      out.push_back(Op(kJump, exitLabel));
      out.push_back(Op(kLabel, nextLabel));
      falseLabel_ = saved;
      Translate(c[1], out);
      out.push_back(Op(kLabel, exitLabel));
      break;
    }
    case kAdd: case kSubtract: case kMultiply: case kDivide:
      Translate(c[1], out);
      Translate(c[0], out);
      // Needs the four arithmetic opcodes to be consecutive and in node order: kDivide gives
      // kAddOp + 3.
      out.push_back(Op(kAddOp + (node->type - kAdd)));
      break;
    case kOperand:
      out.push_back(Op(kPush, Index(node->symbol)));
      break;
    case kAddress:
      out.push_back(Op(kPushAddress, Index(node->symbol)));
      break;
    case kArgumentLink:
      // The last argument is pushed first, the first argument last.
      if (!c[1]) {
        Translate(c[0], out);
      } else {
        Translate(c[1], out);
        Translate(c[0], out);
      }
      break;
    case kParameterLink:
      Translate(c[0], out);
      // Nested links are numbered first, so the innermost parameter gets 3, the next one 4 and so
      // on.
      node->symbol->slotOrReturns = static_cast<std::uint16_t>(parameterCounter_++);
      break;
    case kCallStatement:
      Translate(c[0], out);
      out.push_back(Op(kCallNative, Index(node->symbol),
                       static_cast<std::int32_t>(node->symbol->lineOrArgs)));
      break;
    case kDefinition:
      parameterCounter_ = 3;
      Translate(c[0], out);
      out.push_back(Op(kFunctionEntry, Index(node->symbol)));
      Translate(c[1], out);
      out.push_back(Op(kFunctionEnd));
      break;
    case kStoreIn:
      out.push_back(Op(kStore, Index(node->symbol)));
      break;
    case kCallInExpression:
      Translate(c[0], out);
      out.push_back(Op(kCallNative, Index(node->symbol),
                       static_cast<std::int32_t>(node->symbol->lineOrArgs)));
      // Native calls in expressions share this one result symbol. Its value is pushed at once, so
      // in f(1) + f(2) the later call can overwrite it.
      out.push_back(Op(kStore, resultIndex_));
      out.push_back(Op(kPush, resultIndex_));
      break;
    case kScriptCall:
      Translate(c[0], out);
      out.push_back(Op(kPush, 0));
      out.push_back(Op(kCallScript, Index(node->symbol)));
      break;
    case kBareName:
      out.push_back(Op(kNop));
      break;
    default:
      ShowMessageBox("Compiler attempted to make code for an unknown expression!", "ERROR!");
      break;
  }
}

}  // namespace Script
