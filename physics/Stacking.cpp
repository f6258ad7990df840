#include "physics/Stacking.h"

namespace Physics {

void StackTree::Append(StackNode* node) {
  node->tree = this;
  node->next = nullptr;
  node->prev = last;
  if (last) last->next = node;
  else first = node;
  last = node;
  ++count;
}

void StackTree::Remove(StackNode* node) {
  if (node->prev) node->prev->next = node->next;
  else first = node->next;
  if (node->next) node->next->prev = node->prev;
  else last = node->prev;
  node->next = node->prev = nullptr;
  node->tree = nullptr;
  --count;
}

}  // namespace Physics
