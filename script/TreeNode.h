#pragma once
#include <functional>

namespace Script {

struct SymbolNode;

enum NodeType : int {
  kSequence = 0,
  kAssign = 2,
  kReturn = 3,
  kIfElse = 4,
  kIf = 5,
  kWhile = 6,
  kFor = 7,
  kEqual = 8,
  kGreater = 9,
  kLess = 10,
  kNotEqual = 11,
  kGreaterEqual = 12,
  kLessEqual = 13,
  kAnd = 14,
  kOr = 15,
  kAdd = 16,
  kSubtract = 17,
  kMultiply = 18,
  kDivide = 19,
  kOperand = 20,
  kAddress = 21,
  kArgumentLink = 22,
  kParameterLink = 23,
  kCallStatement = 24,
  kDefinition = 25,
  kStoreIn = 26,
  kCallInExpression = 27,
  kScriptCall = 28,
  kBareName = 29,
};

// One node of the parse tree. Deleting a node deletes its subtree (without recursion, so
// long statement lists cannot exhaust the stack).
struct TreeNode {
  explicit TreeNode(int type, TreeNode* c0 = nullptr, TreeNode* c1 = nullptr,
                    TreeNode* c2 = nullptr);
  ~TreeNode();
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  int type;
  SymbolNode* symbol = nullptr;
  TreeNode* init = nullptr;        // a for loop's initial assignment
  TreeNode* child[3] = {nullptr, nullptr, nullptr};
  int depth = 1;                   // nesting below this node, statement lists not counted
  bool badHeader = false;          // definition named by something that cannot be a function
  bool badParameters = false;      // definition whose parameters are not all variable names

  bool IsTest() const { return type >= kEqual && type <= kOr; }
  bool IsComparison() const { return type >= kEqual && type <= kLessEqual; }
  bool IsArithmetic() const { return type >= kAdd && type <= kDivide; }

  // Number of argument or parameter links under this node.
  static int CountArguments(const TreeNode* node);
  // Visits every node of the subtree (the initial assignment of a for loop included).
  static void ForEach(TreeNode* root, const std::function<void(TreeNode*)>& visit);
};

}  // namespace Script
