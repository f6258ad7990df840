#pragma once
// The records that group bodies resting on one another. A node names its tree by an id: a tree
// merged into another forwards its id to the other's, so a merge moves no node (the two lists
// are joined) and a node finds its tree by following the ids (Simulator::TreeOf).
#include <cstdint>

namespace Physics {

class RigidBody;
class Simulator;
struct StackTree;

struct StackNode {
  uint32_t visited = 0;
  uint32_t fresh = 0;
  uint32_t unsupported = 0;
  uint32_t regrouping = 0;  // taken out of its tree and not yet placed again
  int32_t tree = -1;        // the id it joined its tree under (-1: none; 0: the loose-node list)
  RigidBody* body = nullptr;
  StackNode* next = nullptr;  // the tree's node list
  StackNode* prev = nullptr;
};

// The loose-node list's id, never forwarded.
constexpr int32_t kLooseTreeId = 0;

struct StackTree {
  Simulator* simulator = nullptr;
  StackNode* first = nullptr;
  StackNode* last = nullptr;
  int32_t count = 0;
  uint32_t looseList = 0;
  uint32_t allResting = 0;
  uint32_t queued = 0;
  int32_t id = -1;  // what its nodes' ids lead to

  void Clear() {
    first = last = nullptr;
    count = 0;
    allResting = 0;
    queued = 0;
  }
  void Append(StackNode* node);
  void Remove(StackNode* node);
  // Every node of this tree moves, in order, to the end of the target: the target's list goes
  // on into this one's, and this tree's id forwards to the target's.
  void MergeInto(StackTree* target);
};

}  // namespace Physics
