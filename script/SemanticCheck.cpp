/*
 * Checks the syntax tree under root_ and prunes what is invalid, reporting each problem to the
 * console. CheckNode tests a node against the place it stands in, then the node itself, then its
 * children, and last decides whether the node can live without the children that failed. A failing
 * node is not deleted by its own check but by the caller, which also clears the pointer to it.
 * Statements are visited in script order, and definitions mark their symbols on the way, so a
 * script function can be called only after its definition has been reached.
 */
#include <vector>

#include "script/Compiler.h"

namespace Script {

namespace {

// What the parent needs from a node. Other asks for nothing, so neither the test nor the value
// rule applies to it.
enum class Position { Statement, Condition, Value, Other };

}  // namespace

struct Compiler::CheckContext {
  Position position;
  bool topLevel;                // a statement of the script itself, not of a block
  const TreeNode* preceding;    // the statement before this one in its list, if any
};

void Compiler::Check() {
  if (!root_) return;
  // The root counts as top level, which is what allows definitions there; lists hand that flag on
  // to their statements.
  if (!CheckNode(root_.get(), {Position::Statement, true, nullptr})) {
    // Nothing of the script survived.
    root_.reset();
  }
}

bool Compiler::CheckNode(TreeNode* node, const CheckContext& context) {
  // Lists skip the position rules, since these are applied to each statement on its own.
  if (node->type == kSequence) return CheckSequence(node, context);

  // A test leaves no value and a value sets no flags: either in the other's place would
  // unbalance the machine stack.
  if (context.position == Position::Condition && !node->IsTest()) {
    ConsoleMessage("Condition is not a comparison!");
    return false;
  }
  if (context.position == Position::Value && node->IsTest()) {
    ConsoleMessage("Comparison used as a value!");
    return false;
  }
  // Runs before the children, so a definition has already marked its symbol when its body is
  // checked and may therefore call itself.
  if (!CheckSelf(node, context)) return false;

  bool anyFailed = false;
  bool childZeroFailed = !CheckChildren(node, context, anyFailed);

  // The failed children are already deleted and null here. Node types that fall to the default
  // survive the loss: a definition whose body failed stays, with an empty body.
  switch (node->type) {
    case kEqual: case kGreater: case kLess: case kNotEqual: case kGreaterEqual: case kLessEqual:
      if (anyFailed) {
        ConsoleMessage("Part of evaluation missing!");
        return false;
      }
      break;
    case kIfElse: case kIf:
      // An absent else part is skipped, not failed. A branch that lost all its statements does
      // count as failed and takes the whole IF with it.
      if (anyFailed) {
        ConsoleMessage("Invalid IF statement!");
        return false;
      }
      break;
    case kAssign:
      // Child 0 is the value to assign, and nothing is left to store without it.
      if (childZeroFailed) {
        ConsoleMessage("Invalid ASSIGN statement!");
        return false;
      }
      break;
    case kWhile:
      if (anyFailed) {
        ConsoleMessage("Invalid WHILE statement!");
        return false;
      }
      break;
    case kFor:
      if (anyFailed) {
        ConsoleMessage("Invalid FOR statement!");
        return false;
      }
      break;
    case kAnd: case kOr: case kAdd: case kSubtract: case kMultiply: case kDivide:
    case kArgumentLink: case kCallStatement: case kCallInExpression: case kScriptCall:
      // The failing part has said why; an operator or call without it would be unsound.
      if (anyFailed) return false;
      break;
    default:
      break;
  }
  return true;
}

bool Compiler::CheckSelf(TreeNode* node, const CheckContext& context) {
  SymbolNode* s = node->symbol;
  const char* name = s ? s->name.c_str() : "";
  switch (node->type) {
    case kCallStatement:
    case kCallInExpression:
      if (!s->isNative) {
        ConsoleMessage("Invalid function call to %s!", name);
        return false;
      }
      if (s->lineOrArgs != static_cast<std::uint32_t>(TreeNode::CountArguments(node))) {
        ConsoleMessage("Invalid number of parameters in %s!", name);
        return false;
      }
      return true;
    case kStoreIn: {
      // Keeps the result of the native called by the statement just before.
      if (s->kind != kVariable && s->kind != kParameter) {
        ConsoleMessage("You may not assign a value to a function (%s)", name);
        return false;
      }
      const TreeNode* p = context.preceding;
      // The call must be a native that returns something and must stand directly before in the
      // same list. A block in between also breaks the link, because the preceding node is then the
      // list and not a call.
      if (!p || p->type != kCallStatement || !p->symbol->isNative || !p->symbol->slotOrReturns) {
        ConsoleMessage("Nothing to store in %s!", name);
        return false;
      }
      return true;
    }
    case kDefinition:
      if (!context.topLevel) {
        ConsoleMessage("Function definitions may not be nested (%s)!", name);
        return false;
      }
      // The defined flag makes a second definition of the same name fail here, while the first one
      // stays valid.
      if (node->badHeader || !s->IsFunction() || s->defined) {
        ConsoleMessage("Invalid function declaration.. Variable identifier %s already used!", name);
        return false;
      }
      if (node->badParameters) {
        ConsoleMessage("Invalid parameter list in %s!", name);
        return false;
      }
      // Script calls are compared with this count later. A definition without a parameter list
      // records 0.
      s->lineOrArgs = node->child[0] ? TreeNode::CountArguments(node->child[0]) + 1 : 0;
      s->defined = true;
      return true;
    case kScriptCall:
      if (!s->IsFunction()) {
        ConsoleMessage("%s is not a function!", name);
        return false;
      }
      // Only a checked definition knows its parameter count.
      if (!s->defined ||
          s->lineOrArgs != static_cast<std::uint32_t>(TreeNode::CountArguments(node))) {
        ConsoleMessage("Invalid # of parameters for %s", name);
        return false;
      }
      return true;
    case kAssign:
      if (s->kind == kNativeOrString || s->kind == kConstantOrFunction) {
        ConsoleMessage("You may not assign a value to a function (%s)", name);
        return false;
      }
      return true;
    case kAddress:
      // Parameters are refused here although they can be assigned to.
      if (s->kind != kVariable) {
        ConsoleMessage("Invalid address of %s!", name);
        return false;
      }
      return true;
    default:
      return true;
  }
}

// Checks the children in order, deleting those that fail. False when child 0 failed.
bool Compiler::CheckChildren(TreeNode* node, const CheckContext& context, bool& anyFailed) {
  // Passed on as topLevel, so a definition anywhere below a node that is not a list is rejected as
  // nested.
  const bool nested = false;
  Position positions[3] = {Position::Other, Position::Other, Position::Other};
  switch (node->type) {
    case kAssign: positions[0] = Position::Value; break;
    case kIfElse: case kIf: case kWhile: case kFor:
      positions[0] = Position::Condition;
      positions[1] = positions[2] = Position::Statement;
      break;
    case kEqual: case kGreater: case kLess: case kNotEqual: case kGreaterEqual: case kLessEqual:
    case kAdd: case kSubtract: case kMultiply: case kDivide:
      positions[0] = positions[1] = Position::Value;
      break;
    case kAnd: case kOr:
      positions[0] = positions[1] = Position::Condition;
      break;
    case kArgumentLink:
      // A child that is itself a link keeps Other; its own arguments get the Value rule when that
      // link is visited.
      for (int i = 0; i < 2; ++i)
        if (node->child[i] && node->child[i]->type != kArgumentLink) positions[i] = Position::Value;
      break;
    case kDefinition:
      positions[1] = Position::Statement;
      break;
    default:
      break;
  }

  // The start statement of a FOR is held outside the child array, so it needs its own check and
  // deletion.
  if (node->type == kFor && node->init) {
    if (!CheckNode(node->init, {Position::Statement, nested, nullptr})) {
      delete node->init;
      node->init = nullptr;
      anyFailed = true;
    }
  }
  bool zeroOk = true;
  // The loop goes on after a failure, so the errors of all children are reported in one run.
  for (int i = 0; i < 3; ++i) {
    TreeNode* c = node->child[i];
    if (!c) continue;
    if (!CheckNode(c, {positions[i], nested, nullptr})) {
      delete c;
      node->child[i] = nullptr;
      anyFailed = true;
      if (i == 0) zeroOk = false;
    }
  }
  (void)context;
  return zeroOk;
}

// Statement lists are left-deep chains as long as the script; they are walked in a loop.
bool Compiler::CheckSequence(TreeNode* sequence, const CheckContext& context) {
  std::vector<TreeNode*> chain;
  // Collected from the outermost node inwards, so the last entry holds the first statement of the
  // script text.
  for (TreeNode* n = sequence; n && n->type == kSequence; n = n->child[0]) chain.push_back(n);

  const TreeNode* last = nullptr;
  bool innerOk = true;
  auto checkStatement = [&](TreeNode*& slot) {
    if (!slot) return;
    if (CheckNode(slot, {Position::Statement, context.topLevel, last})) {
      // Only survivors are remembered: after a deleted statement, the next one sees the last valid
      // statement before it as its predecessor.
      last = slot;
    } else {
      delete slot;
      slot = nullptr;
    }
  };
  // Runs from the innermost node out, which is script order. For A, B, C as ((A, B), C) the chain
  // has two nodes: index 1 checks A and B, then index 0 checks C.
  for (std::size_t i = chain.size(); i-- > 0;) {
    TreeNode* n = chain[i];
    if (i == chain.size() - 1) {
      checkStatement(n->child[0]);
    } else if (!innerOk) {
      // The inner list lost everything, so its empty node goes too. Its statements were checked in
      // earlier rounds and are not visited again through child 0.
      delete n->child[0];
      n->child[0] = nullptr;
    }
    checkStatement(n->child[1]);
    // Moves a lone survivor to the front, so that an empty child 0 means an empty list. If A fails
    // and B passes, B ends up in child 0.
    if (!n->child[0] && n->child[1]) {
      n->child[0] = n->child[1];
      n->child[1] = nullptr;
    }
    innerOk = n->child[0] != nullptr;
    if (!innerOk) ConsoleMessage("No statements in list!");
  }
  return innerOk;
}

}  // namespace Script
