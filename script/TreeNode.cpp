/*
 * Builds, frees and walks the parse tree. The constructor works out depth from the children passed
 * to it, so trees are built from the bottom up, and an init or child attached later does not
 * count. A node owns its children and init but not its symbol.
 */
#include "script/TreeNode.h"

#include <algorithm>
#include <vector>

namespace Script {

TreeNode::TreeNode(int type_, TreeNode* c0, TreeNode* c1, TreeNode* c2) : type(type_) {
  child[0] = c0;
  child[1] = c1;
  child[2] = c2;
  int below = 0;
  for (TreeNode* c : child)
    if (c) below = std::max(below, c->depth);
  // An if over a comparison of two operands has depth 3, and a list of such ifs stays at 3.
  depth = type == kSequence ? std::max(below, 1) : below + 1;
}

TreeNode::~TreeNode() {
  std::vector<TreeNode*> pending;
  auto take = [&pending](TreeNode* n) {
    for (TreeNode*& c : n->child) {
      if (c) pending.push_back(c);
      c = nullptr;
    }
    if (n->init) pending.push_back(n->init);
    n->init = nullptr;
  };
  take(this);
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    take(n);
    // take has emptied n, so its own destructor finds nothing left to free.
    delete n;
  }
}

int TreeNode::CountArguments(const TreeNode* node) {
  if (!node) return 0;
  int count = 0;
  for (int i = 0; i < 2; ++i) {
    const TreeNode* c = node->child[i];
    // Other nodes end the descent, so in f(g(1), 2) the argument of g is not counted for f.
    if (c && (c->type == kArgumentLink || c->type == kParameterLink))
      count += 1 + CountArguments(c);
  }
  return count;
}

void TreeNode::ForEach(TreeNode* root, const std::function<void(TreeNode*)>& visit) {
  std::vector<TreeNode*> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    // visit must not delete n, whose links are read next.
    visit(n);
    if (n->init) pending.push_back(n->init);
    for (TreeNode* c : n->child)
      if (c) pending.push_back(c);
  }
}

}  // namespace Script
