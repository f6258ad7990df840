// Stacks: bodies that rest on one another are grouped in trees, so that their support
// contacts are solved together and they come to rest together. A node without a tree sits in
// the simulator's loose-node list.
#include "physics/Stacking.h"

#include "physics/Simulator.h"

namespace Physics {

namespace {

const char kNodesFull[] = "Stacking Buffer full Error. Please contact techincal support\n";

// Reads the stored id without going through TreeOf. That works because the loose list has one
// fixed id, which RenumberTrees steps over.
bool InLooseList(const StackNode* n) { return n->tree == kLooseTreeId; }

}  // namespace

// The node must be out of any other list first, because its links are overwritten without being
// undone.
void StackTree::Append(StackNode* node) {
  node->tree = id;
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
  // Minus one means in no list. RebuildTree relies on it to tell which nodes still have to be
  // placed.
  node->tree = -1;
  --count;
}

// Splices the whole list onto the end of the target in one step, however long it is. The moved
// nodes keep their old id, which from then on forwards to the target and is corrected when TreeOf
// next looks at them.
void StackTree::MergeInto(StackTree* target) {
  if (first) {
    first->prev = target->last;
    if (target->last) target->last->next = first;
    else target->first = first;
    target->last = last;
    target->count += count;
  }
  simulator->ForwardTreeId(this, target);
  first = last = nullptr;
  count = 0;
}

// Follows the forwards left by merges to the tree that is still in use, and gives null for a node
// in no list. If 5 forwards to 7 and 7 to 9, the first loop finds 9, the second points 5 and 7
// straight at 9, and the node then stores 9 itself.
StackTree* Simulator::TreeOf(StackNode* node) {
  int32_t id = node->tree;
  if (id < 0) return nullptr;
  if (id == kLooseTreeId) return &looseNodes_;
  int32_t root = id;
  while (treeIds_[root].forward >= 0) root = treeIds_[root].forward;
  // Every id on the way leads straight there from now on.
  while (treeIds_[id].forward >= 0) {
    const int32_t next = treeIds_[id].forward;
    treeIds_[id].forward = root;
    id = next;
  }
  node->tree = root;
  return treeIds_[root].tree;
}

void Simulator::ForwardTreeId(StackTree* from, const StackTree* to) {
  // The old entry keeps only the forward and no tree pointer. The merged tree loses its id, so
  // RenumberTrees passes over it.
  treeIds_[from->id] = TreeId{to->id, nullptr};
  from->id = -1;
}

bool Simulator::NewTreeId(StackTree* tree) {
  if (!treeIds_) return false;
  // Ids are handed out in sequence and not reused one by one, so a full table is first packed
  // together. The call fails only if there is still no room after that.
  if (treeIdCount_ == treeIdCapacity_) RenumberTrees();
  if (treeIdCount_ == treeIdCapacity_) return false;
  tree->id = treeIdCount_;
  treeIds_[treeIdCount_++] = TreeId{-1, tree};
  return true;
}

// The trees in use take the first ids again, and their nodes are told; the room holds twice the
// trees there can be, so this comes once in as many new trees as there can be at most.
void Simulator::RenumberTrees() {
  treeIdCount_ = kLooseTreeId + 1;
  for (StackTree* t = stackTrees_.First(); t; t = stackTrees_.Next(t)) {
    if (t->id < 0) continue;  // the one being given an id
    t->id = treeIdCount_;
    treeIds_[treeIdCount_++] = TreeId{-1, t};
    // Each node gets its tree's new id directly, so no old forward is needed any more and those
    // entries can be overwritten.
    for (StackNode* n = t->first; n; n = n->next) n->tree = t->id;
  }
}

StackNode* Simulator::TakeStackNode() {
  StackNode* node = stackNodes_.Take();
  if (!node) {
    // An empty pool is logged and answered with null, which callers must pass on as a failure.
    Log(1, kNodesFull);
    return nullptr;
  }
  *node = StackNode{};
  return node;
}

void Simulator::JoinLooseSet(RigidBody* body) {
  // Bodies in a constraint set are already reached through the set's own body list; adding them
  // here too would test and settle them twice.
  if (!body->constraintSet) looseBodies_.Push(body);
}

// Puts the new node in the loose list and hands the contact back to AddStackContact. That call now
// finds a node in place, so the two do not call each other endlessly.
bool RigidBody::TakeStackNode(const SupportInput& contact) {
  StackNode* node = simulator->TakeStackNode();
  if (!node) return false;
  node->body = this;
  stackNode = node;
  simulator->LooseNodes()->Append(node);
  return AddStackContact(contact);
}

void RigidBody::ReleaseStackNode() {
  if (!stackNode) return;
  // The node leaves its list before it goes back to the pool, so no list is left pointing at it. A
  // tree that shrinks below two nodes is broken up in SolveRestingContacts.
  if (StackTree* tree = simulator->TreeOf(stackNode)) tree->Remove(stackNode);
  simulator->GiveBackStackNode(stackNode);
  stackNode = nullptr;
}

// Records that this body rests on the contact's other body, then brings both nodes into one tree.
// Which node moves depends on where each one is: without a node, loose, or already in a tree.
bool RigidBody::AddStackContact(const SupportInput& contact) {
  if (!stackNode) return TakeStackNode(contact);
  StackNode* x = stackNode;
  x->fresh = 0;
  RecordSupport(contact);
  Body* other = contact.other;
  // Only rigid bodies have stack nodes, so resting on anything else is recorded as a support and
  // joins no tree.
  if (!other || !other->isRigid) return true;
  RigidBody* y = static_cast<RigidBody*>(other);
  Simulator* sim = simulator;

  // X's node into a tree of its own when it is still loose; false when no tree is left.
  auto ownTree = [&]() {
    if (!InLooseList(x)) return true;
    sim->LooseNodes()->Remove(x);
    if (sim->TakeStackTree(x)) return true;
    sim->Log(1, kNodesFull);
    // With no tree to be had, the node goes back to the loose list, so that it is always in
    // exactly one list.
    sim->LooseNodes()->Append(x);
    return false;
  };

  if (!y->stackNode) {
    // The other body's node is taken before this body leaves the loose list, so an empty pool
    // changes nothing there.
    StackNode* n = sim->TakeStackNode();
    if (!n) return false;
    if (!ownTree()) {
      sim->GiveBackStackNode(n);
      return false;
    }
    // Fresh marks a node made only because something rests on its body. Until that body records a
    // support of its own, PrepareStacks skips it and the tree walks do not go through it.
    n->fresh = 1;
    n->body = y;
    y->stackNode = n;
    sim->TreeOf(x)->Append(n);
    return true;
  }
  StackNode* yn = y->stackNode;
  if (InLooseList(yn)) {
    if (!ownTree()) return false;
    sim->LooseNodes()->Remove(yn);
    sim->TreeOf(x)->Append(yn);
    return true;
  }
  if (InLooseList(x)) {
    sim->LooseNodes()->Remove(x);
    sim->TreeOf(yn)->Append(x);
    return true;
  }
  // Both bodies are in trees. Unless it is the same tree, the other body's tree is emptied into
  // this one and given back.
  StackTree* mine = sim->TreeOf(x);
  StackTree* gone = sim->TreeOf(yn);
  if (mine == gone) return true;
  gone->MergeInto(mine);
  sim->GiveBackStackTree(gone);
  return true;
}

// Checks the three supports, drops those that are invalid or have slid away, and adds a contact
// row for each one that still touches. With add true a row is kept even between two resting
// bodies. Returns how many supports are left.
int32_t RigidBody::GatherRestingContacts(bool add) {
  int32_t kept = 0;
  Vector4 normalSum;
  for (int i = 0; i < 3; ++i) {
    SupportContact& s = supports[i];
    if (s.kind == kSupportFree) continue;
    if (!s.IsValid(simulator)) {
      s.Release();
      continue;
    }
    s.WorldPoint();
    const Vector4 mine = state.rotation * s.second + state.position;
    const Vector4 diff = mine - s.worldPoint;
    const float gap = Dot(diff, s.worldNormal);
    // What remains after the part along the normal is taken out is the sideways slip. The limit is
    // on its square, so a support is lost after about 0.16 units.
    if (LengthSquared(diff - s.worldNormal * gap) > 0.025f) {
      s.Release();
      supportCount = 0;
      continue;
    }
    s.gap = gap;
    // Packs the slots still in use to the front: if slots 0 and 2 survive, the index list starts
    // 0, 2.
    supportIndex[kept++] = i;
    normalSum += s.worldNormal;
    if (gap > 0.01f) continue;  // apart: nothing to hold

    // Made in its place at the end of the list, and taken back if it is not kept.
    GrowArray<Contact>& rows = simulator->RestingContacts();
    Contact spare;
    Contact* slot = rows.PushDefault();
    // Without a slot the contact is built in the spare and pushed the ordinary way below.
    Contact& c = slot ? *slot : spare;
    c.kind = 2;
    c.bodyA = this;
    c.bodyB = s.other;
    c.normal = s.worldNormal;
    c.worldPointA = mine;
    c.worldPointB = s.worldPoint;
    c.leverArmA = mine - state.position;
    const Vector4 otherPosition = s.other->isRigid ? static_cast<RigidBody*>(s.other)->state.position
                                                   : static_cast<AnimatedBody*>(s.other)->position;
    c.leverArmB = s.worldPoint - otherPosition;
    c.materialA = int32_t(s.words[0]);
    c.materialB = int32_t(s.words[1]);
    // A negative gap means the bodies overlap, and depth counts overlap as positive.
    c.depth = -gap;
    c.PrepareResponse(false, false);
    c.speed = 1.0f;
    const bool keep = add || !c.IsRestingPair();
    if (!slot && keep) rows.Push(c);
    if (slot && !keep) rows.Pop();
  }
  supportCount = kept;
  if (kept == 1) {
    supportNormal = supports[supportIndex[0]].worldNormal;
  } else if (kept > 1) {
    const float sq = LengthSquared(normalSum);
    // Normals that cancel one another leave no direction, so the result is then the empty vector.
    // With no support kept, the normal stays as it was.
    supportNormal = sq < kZeroSquared ? Vector4{} : normalSum * (1.0f / std::sqrt(sq));
  }
  // Turned so that it does not point against gravity, whichever way the contact normals were
  // facing.
  if (kept > 0 && Dot(supportNormal, simulator->GravityDirection()) < 0.0f) supportNormal = -supportNormal;
  return kept;
}

// ---- Per-step stages ----------------------------------------------------------------------

void Simulator::PrepareStacks() {
  for (StackTree* t = stackTrees_.First(); t; t = stackTrees_.Next(t)) {
    t->allResting = 1;
    for (StackNode* n = t->first; n && t->allResting; n = n->next)
      if (n->body->restState != kResting || n->body->pushedLastStep) t->allResting = 0;
  }

  auto refresh = [this](RigidBody* r) {
    StackNode* node = r->stackNode;
    if (!node || node->fresh) return;
    // A body at rest that nothing pushed has not moved away from its supports by itself, so only
    // their validity is checked and the distance tests are left out.
    const bool keepUntested = r->restState == kResting && !r->pushedLastStep;
    int32_t kept = 0;
    for (int i = 0; i < 3; ++i) {
      SupportContact& s = r->supports[i];
      if (s.kind == kSupportFree) continue;
      if (!s.IsValid(this)) {
        s.Release();
        continue;
      }
      if (!keepUntested) {
        s.WorldPoint();
        const Vector4 mine = r->state.rotation * s.second + r->state.position;
        const Vector4 diff = mine - s.worldPoint;
        const float gap = Dot(diff, s.worldNormal);
        // A support goes when its normal leans along gravity, when the bodies are more than 0.01
        // apart, or when the contact has slipped more than about 0.03 sideways.
        if (Dot(s.worldNormal, gravityDirection_) > 0.0f || gap > 0.01f ||
            LengthSquared(diff - s.worldNormal * gap) > 0.001f) {
          s.Release();
          continue;
        }
      }
      r->supportIndex[kept++] = i;
    }
    r->supportCount = kept;
    if (!keepUntested) r->pushedLastStep = 0;
    node->unsupported = kept == 0 ? 1 : 0;
    // Only a loose node is released. One in a tree stays, since other bodies may rest on this one,
    // and RebuildTree sorts it out.
    if (kept == 0 && InLooseList(node)) r->ReleaseStackNode();
    // Outside a constraint set, a body needs at least two supports to stay at rest.
    if (r->restState == kResting && !r->constraintSet && kept <= 1) r->Wake();
  };
  // Most bodies stop at their node: that is what is fetched ahead.
  auto node = [](const Body* b) { __builtin_prefetch(&static_cast<const RigidBody*>(b)->stackNode); };
  activeRigid_.ForEach([&refresh](Body* b) { refresh(static_cast<RigidBody*>(b)); }, node);
  inactiveRigid_.ForEach([&refresh](Body* b) { refresh(static_cast<RigidBody*>(b)); }, node);

  // Trees drift apart as their bodies part; a fifth of the restless ones are regrouped each
  // step by what still touches.
  treeWork_.Clear();
  // The trees are listed first, because RebuildTree gives trees back and takes new ones while the
  // second loop runs.
  for (StackTree* t = stackTrees_.First(); t; t = stackTrees_.Next(t))
    if (!t->allResting) treeWork_.Push(t);
  // The tree at place 7 in the list has its turn when the frame number leaves 2 on division by 5.
  for (int32_t i = 0; i < treeWork_.Count(); ++i)
    if (uint32_t(i) % 5u == uint32_t(frame_) % 5u) RebuildTree(treeWork_[i]);
}

void Simulator::RebuildTree(StackTree* tree) {
  nodeWork_.Clear();
  while (StackNode* n = tree->first) {
    // Removal sets the node's tree to -1, which below means not yet placed.
    tree->Remove(n);
    n->visited = 0;
    n->regrouping = 1;
    nodeWork_.Push(n);
  }
  stackTrees_.GiveBack(tree);
  // Regroup: each node not yet placed starts a tree, which takes every node it touches
  // through a support (either way round) among the nodes taken out. The nodes before the
  // seed are all placed, so a node still marked is one of those after it.
  const int32_t count = nodeWork_.Count();
  for (int32_t i = 0; i < count; ++i) {
    StackNode* seed = nodeWork_[i];
    if (seed->tree >= 0) continue;
    seed->regrouping = 0;
    StackTree* group = TakeStackTree(seed);
    if (!group) {
      // With no tree left, the node falls back to the loose list and is not lost.
      looseNodes_.Append(seed);
      continue;
    }
    // The list grows while it is walked, so the group spreads until nothing new touches it. If A
    // rests on B and B on C, seed A brings in B, and B then brings in C.
    for (StackNode* n = group->first; n; n = n->next) {
      RigidBody* r = n->body;
      auto join = [&](Body* other) {
        RigidBody* o = other ? other->AsRigid() : nullptr;
        if (!o || !o->stackNode || o->stackNode->tree >= 0 || !o->stackNode->regrouping) return;
        o->stackNode->regrouping = 0;
        group->Append(o->stackNode);
      };
      for (const SupportContact& s : r->supports)
        if (s.kind != kSupportFree) join(s.other);
      // The supports lead to the bodies underneath; this list leads to the bodies that rest on
      // this one.
      for (SupportContact* s = r->supportedHead; s; s = s->nextOnOther) join(s->owner);
    }
  }
}

// Goes down through the supports from one node, with nodeWork_ as its stack in place of recursion.
// Nodes are marked when pushed, so each body gathers its contacts once even if several others rest
// on it.
void Simulator::WalkNode(StackNode* start) {
  nodeWork_.Clear();
  start->visited = 1;
  nodeWork_.Push(start);
  while (nodeWork_.Count() > 0) {
    StackNode* node = nodeWork_[nodeWork_.Count() - 1];
    nodeWork_.Pop();
    RigidBody* r = node->body;
    for (const SupportContact& s : r->supports) {
      if (s.kind == kSupportFree || !s.other || !s.other->isRigid) continue;
      RigidBody* o = static_cast<RigidBody*>(s.other);
      StackNode* on = o->stackNode;
      if (!on || on->visited) continue;
      on->visited = 1;
      JoinLooseSet(o);
      // A body with a fresh node joins the island and can be pushed, but it has no supports of its
      // own to follow.
      if (!on->fresh) nodeWork_.Push(on);
    }
    r->GatherRestingContacts(true);
  }
}

void Simulator::CollectTree(StackTree* tree) {
  // All marks are cleared before any walk begins, as one walk may reach nodes anywhere in the
  // list. The second loop then starts again from each node the earlier walks did not reach.
  for (StackNode* n = tree->first; n; n = n->next) n->visited = 0;
  for (StackNode* n = tree->first; n; n = n->next) {
    if (n->visited) continue;
    n->visited = 1;
    JoinLooseSet(n->body);
    if (!n->fresh) WalkNode(n);
  }
}

void Simulator::SolveRestingContacts() {
  // This holds for the loose bodies just below; SolveIsland sets the flag anew for each of its
  // passes.
  noRestitution_ = 1;
  restingContacts_.Clear();

  for (StackNode* n = looseNodes_.first; n;) {
    StackNode* next = n->next;
    RigidBody* r = n->body;
    if (r->restState != kResting && r->unsolved) {
      // Passing false leaves out rows between two bodies at rest. Each remaining contact of a
      // loose body gets its impulse once, without repeated sweeps.
      r->GatherRestingContacts(false);
      for (int32_t i = 0; i < restingContacts_.Count(); ++i) {
        Contact& c = restingContacts_[i];
        ApplyContactImpulse(c.bodyA, c.bodyB, c, 2, 1.0f);
      }
      restingContacts_.Clear();
      if (r->PassesRestWindow() && r->SupportsStillTouching() && r->SupportType() != 0) r->Sleep();
    }
    n = next;
  }

  for (StackTree* t = stackTrees_.First(); t;) {
    // Read before the tree may be given back, after which its links can no longer be relied on.
    StackTree* next = stackTrees_.Next(t);
    if (t->count < 2) {
      while (StackNode* n = t->first) {
        t->Remove(n);
        // A fresh node existed only for the body that rested on it. Alone it serves nothing, so it
        // returns to the pool, while a node with its own supports goes back to the loose list.
        if (n->fresh) {
          n->body->stackNode = nullptr;
          stackNodes_.GiveBack(n);
        } else {
          looseNodes_.Append(n);
        }
      }
      stackTrees_.GiveBack(t);
    }
    t = next;
  }

  looseBodies_.Clear();
  if (!stackTrees_.First()) return;
  for (StackTree* t = stackTrees_.First(); t; t = stackTrees_.Next(t)) {
    // Trees wholly at rest need no work, and queued ones were already solved together with their
    // constraints.
    if (t->allResting || t->queued) continue;
    islands_.Clear();
    jointRows_.Clear();
    restingContacts_.Clear();
    looseBodies_.Clear();
    CollectTree(t);
    if (timers_ && report_) timers_->Stamp(kStageSolver);
    // Two iterations in each of the two passes make four sweeps.
    SolveIsland(-1.0f, 2);
    if (timers_ && report_) timers_->Stamp(kStageStackInner);
    bool allPass = true;
    for (int32_t i = 0; i < looseBodies_.Count(); ++i) allPass &= looseBodies_[i]->PassesRestWindow();
    // If one body fails, none is put to rest, but the states stay as they are. Even when all pass,
    // a body sleeps only if its own supports still touch.
    if (allPass)
      for (int32_t i = 0; i < looseBodies_.Count(); ++i)
        if (looseBodies_[i]->SupportsStillTouching()) looseBodies_[i]->Sleep();
  }
  looseBodies_.Clear();
  restingContacts_.Clear();
}

}  // namespace Physics
