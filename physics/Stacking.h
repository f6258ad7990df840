#pragma once
// The records that group bodies resting on one another.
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
  StackTree* tree = nullptr;
  RigidBody* body = nullptr;
  StackNode* next = nullptr;  // the tree's node list
  StackNode* prev = nullptr;
};

struct StackTree {
  Simulator* simulator = nullptr;
  StackNode* first = nullptr;
  StackNode* last = nullptr;
  int32_t count = 0;
  uint32_t looseList = 0;
  uint32_t allResting = 0;
  uint32_t queued = 0;

  void Clear() {
    first = last = nullptr;
    count = 0;
    allResting = 0;
    queued = 0;
  }
  void Append(StackNode* node);
  void Remove(StackNode* node);
  // Every node of this tree moves, in order, to the end of the target.
  void MergeInto(StackTree* target);
};

}  // namespace Physics
