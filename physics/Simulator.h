#pragma once
// The physics world. Everything it simulates lives in fixed pools sized once at creation;
// stepping allocates nothing. A change to what a step computes is a change to the game's
// rules: the game raises its rules version with it (game/world/RulesVersion.h).
#include <cstdint>

#include "physics/Allocator.h"
#include "physics/Body.h"
#include "physics/BroadPhase.h"
#include "physics/CollisionInfo.h"
#include "physics/CollisionTable.h"
#include "physics/Constraint.h"
#include "physics/Contact.h"
#include "physics/Math.h"
#include "physics/MessageLog.h"
#include "physics/Pool.h"
#include "physics/Sensor.h"
#include "physics/SizeInfo.h"
#include "physics/Stacking.h"
#include "physics/StageTimers.h"
#include "physics/TriangleSet.h"

namespace Physics {

// What a custom pair test reports, zeroed before every call: the unit normal from its second
// body towards its first, the touching points on the first and on the second body in world
// coordinates, the depth and the two bodies' materials.
struct CustomContact {
  Vector4 normal;
  Vector4 pointFirst;
  Vector4 pointSecond;
  float depth;
  int32_t materialFirst;
  int32_t materialSecond;
};

// Optional hooks of the collision stages; none is installed at creation.
// A pair test used instead of the shapes for bodies whose custom-test flag is set: the rigid
// body first and the animated one second, or two rigid bodies in the pair's order. Non-zero
// means a contact.
using CustomPairTest = int32_t (*)(Body* first, Body* second, CustomContact* record);
// Triangles near a body's world box, used instead of the terrain's: an index list into a
// triangle table whose vertex indices address the vertex array. The counts bound every index.
using TerrainQuery = void (*)(const Vector4& boxMin, const Vector4& boxMax, const int32_t** indices,
                              const Triangle** triangles, const Vector4** vertices, int32_t* indexCount,
                              int32_t* triangleCount, int32_t* vertexCount, Body* body);
// Told when a geometry broke off a body (kind 1 rigid, 2 animated) and became the new body.
using BreakageHook = void (*)(Body* body, int32_t kind, Geometry* geometry, RigidBody* piece);

struct BodyList {
  Body* head = nullptr;
  Body* tail = nullptr;
  int32_t count = 0;

  void Append(Body* b);
  void Remove(Body* b);

  // Calls f on every member in list order, as a walk along the links would. The members are
  // kept in an array as well (rebuilt after the list changes), so that a pass over thousands
  // of bodies reads the next ones' addresses without waiting for each body to arrive; should
  // f change the list, the walk goes on along the links from the body it was given.
  template <class F>
  void ForEach(F f) {
    ForEach(f, [](const Body*) {});
  }
  // The same, with fetch(b) called kFetchAhead members ahead of f(b): it names the lines of a
  // body that f will read, so that they arrive while f works on the bodies before it.
  static constexpr int32_t kFetchAhead = 4;
  template <class F, class G>
  void ForEach(F f, G fetch) {
    if (orderedAt_ != changes_) Reorder();
    if (orderedAt_ != changes_) {
      for (Body* b = head; b; b = b->listNext) f(b);
      return;
    }
    const uint32_t at = changes_;
    for (int32_t i = 0; i < ordered_ && i < kFetchAhead; ++i) fetch(order_[i]);
    for (int32_t i = 0; i < ordered_; ++i) {
      Body* b = order_[i];
      if (i + kFetchAhead < ordered_) fetch(order_[i + kFetchAhead]);
      f(b);
      if (changes_ != at) {
        for (Body* n = b->listNext; n; n = n->listNext) f(n);
        return;
      }
    }
  }
  // Room for the array of a list of at most `capacity` members; without it passes walk the links.
  void InitOrder(neAllocatorAbstract* allocator, int32_t capacity);
  void ReleaseOrder();

 private:
  void Reorder();

  neAllocatorAbstract* allocator_ = nullptr;
  Body** order_ = nullptr;
  int32_t capacity_ = 0;
  int32_t ordered_ = 0;
  uint32_t changes_ = 0;
  uint32_t orderedAt_ = ~0u;
};

class Simulator {
 public:
  static constexpr int kMaterials = 256;

  // Null when the object cannot be allocated. Null allocator: the simulator's own heap
  // allocator; null gravity: none.
  static Simulator* Create(const SizeInfo* sizes, neAllocatorAbstract* allocator, const Vector4* gravity);
  static void Destroy(Simulator* sim);

  bool SetMaterial(int32_t index, float friction, float restitution);
  bool GetMaterial(int32_t index, float* friction, float* restitution, float* third) const;
  CollisionTable* GetCollisionTable() { return &collisionTable_; }
  CollisionCallback SetCollisionCallback(CollisionCallback callback);

  void SetCustomPairTests(CustomPairTest rigidAnimated, CustomPairTest rigidRigid) {
    customRigidAnimated_ = rigidAnimated;
    customRigidRigid_ = rigidRigid;
  }
  void SetTerrainQuery(TerrainQuery hook) { terrainQuery_ = hook; }
  void SetBreakageHook(BreakageHook hook) { breakageHook_ = hook; }
  // Offers a contact impulse to a breakable geometry: a hit across its break axis harder than
  // its threshold breaks it off (break modes 1 and 4 of a rigid body) and keeps only part of
  // the impulse for the body. True when a piece broke off.
  bool CheckBreakage(Body* body, Geometry* geometry, const Vector4& worldPoint, Vector4* impulse);

  // Messages go out only to an installed callback, and only at or below the log level.
  void SetLogCallback(LogCallback callback) { log_.callback = callback; }
  void SetLogLevel(int32_t level) { log_.level = level; }
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  RigidBody* CreateRigidBody();
  RigidBody* CreateRigidParticle();
  AnimatedBody* CreateAnimatedBody();
  void FreeBody(Body* body);

  ConstraintSet* TakeConstraintSet();
  void GiveBackConstraintSet(ConstraintSet* set) { constraintSets_.GiveBack(set); }
  // Null when either body is missing or no constraint is left (with the pool message).
  Constraint* CreateConstraint(Body* a, Body* b);
  GrowArray<Contact>& JointRows() { return jointRows_; }
  StackTree* TakeStackTree(StackNode* node);

  // Moves the world on by time in equal steps; returns the frame number after the call.
  int32_t Advance(float time, int32_t steps, PerformanceReport* report);

  // The terrain's triangles, in world coordinates; both must outlive the world or be replaced.
  // Null clears the terrain.
  void SetTerrainMesh(const TriangleTable* table, const Vector4* vertices);

  // Contact response, used by the collision stages and the solvers.
  void RegisterContact(Body* a, Body* b, Contact& contact);
  float ApplyContactImpulse(Body* a, Body* b, Contact& contact, int32_t mode, float scale);
  Vector4 ComputeCollisionImpulse(const Contact& contact, bool noRestitution) const;
  bool NoRestitution() const { return noRestitution_ != 0; }
  bool LastIteration() const { return lastIteration_ != 0; }
  // Whether the last relaxation of resting contacts treats the supporting body as fixed. Only
  // where gravity gives stacks a bottom: without it every body floats, and a one-sided impulse
  // would create momentum out of nothing.
  bool HoldsSupportsStill() const { return lastIteration_ != 0 && gravityMagnitude_ > 0.0f; }
  GrowArray<Contact>& RestingContacts() { return restingContacts_; }
  StackNode* TakeStackNode();
  void JoinLooseSet(RigidBody* body);
  // Takes a stack tree into the constraint island being built, once per step.
  void QueueTree(StackTree* tree);
  void GiveBackStackNode(StackNode* node) { stackNodes_.GiveBack(node); }
  void GiveBackStackTree(StackTree* tree) { stackTrees_.GiveBack(tree); }
  StackTree* LooseNodes() { return &looseNodes_; }
  // The tree a node is in (the loose-node list included), or null; each lookup shortens the
  // way for the next.
  StackTree* TreeOf(StackNode* node);
  // A merged tree's id leads on to the tree it went into.
  void ForwardTreeId(StackTree* from, const StackTree* to);

  // World data read by the bodies.
  const Vector4& Gravity() const { return gravity_; }
  const Vector4& GravityDirection() const { return gravityDirection_; }
  float GravityMagnitude() const { return gravityMagnitude_; }
  int32_t Frame() const { return frame_; }
  float StepLength() const { return dt_; }
  float InverseStepLength() const { return inverseDt_; }
  float RestThreshold() const { return restThreshold_; }
  int32_t ConfirmedRestingCount() const { return confirmedResting_; }
  const SizeInfo& Sizes() const { return sizes_; }
  neAllocatorAbstract* Allocator() const { return allocator_; }
  AnimatedBody* WorldBody() { return &worldBody_; }
  const AnimatedBody* WorldBody() const { return &worldBody_; }
  BroadPhase& GetBroadPhase() { return broadPhase_; }
  // The stage times of the last Advance that was given a report (null without a counter).
  const StageTimers* Timers() const { return timers_; }

  const BodyList& ActiveRigidBodies() const { return activeRigid_; }
  const BodyList& InactiveRigidBodies() const { return inactiveRigid_; }
  const BodyList& ActiveAnimatedBodies() const { return activeAnimated_; }
  const BodyList& InactiveAnimatedBodies() const { return inactiveAnimated_; }
  const BodyList& ActiveParticles() const { return activeParticles_; }
  const BodyList& InactiveParticles() const { return inactiveParticles_; }

  // Pool counts, for tests and diagnostics.
  int32_t FreeGeometries() const { return geometries_.FreeCount(); }
  int32_t FreeRigidBodies() const { return rigidPool_.FreeCount(); }
  int32_t FreeAnimatedBodies() const { return animatedPool_.FreeCount(); }
  int32_t FreeParticles() const { return particlePool_.FreeCount(); }
  // Boxes found not to be a number and parked out of the pair search (see Body::SetWorldBox).
  int32_t ParkedBoxes() const { return parkedBoxes_; }

 private:
  // Body upkeep, for the bodies themselves only.
  friend class Body;
  friend class RigidBody;
  friend class AnimatedBody;
  uint32_t BodyIsLive(const Body* body) const;
  void MoveToList(Body* body, bool active);
  Geometry* TakeGeometry();
  void CountConfirmedRest() { ++confirmedResting_; }
  // Said once for the world, the first time; every one is counted.
  void NoteParkedBox(const Body* body);

  Simulator() = default;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void Init(const SizeInfo* sizes, neAllocatorAbstract* allocator, const Vector4* gravity);
  void Teardown();
  void RemoveFromWorld(Body* body);
  RigidBody* TakeRigid(Pool<RigidBody>& pool, BodyList& list, uint32_t particle, int32_t idBase, const char* message);
  void Step(float dt, bool timed);

  // The stages of a step that belong to the collision, joint and stacking code.
  void CollideOverlappedPairs();
  void CollideTerrain();
  void SolveConstraints();
  void PrepareStacks();
  void SolveRestingContacts();
  void ApplyConstraintDamping();
  void PrepareSet(ConstraintSet* set, float* value, int32_t* iterations);
  void SolveIsland(float value, int32_t iterations);
  float SolveRow(Contact& row);
  void FlushImpulses(ConstraintSet* set);
  void CollectTree(StackTree* tree);
  void WalkNode(StackNode* node);
  void RebuildTree(StackTree* tree);
  bool CollisionTested(Body* a, Body* b) const;
  bool RunCustomTest(Body* a, Body* b, Contact& contact);
  void ReportCollision(CollisionInfo& info, Body* a, Body* b, const Contact& c, bool terrain);

  SizeInfo sizes_;
  PerformanceReport* report_ = nullptr;
  StageTimers* timers_ = nullptr;

  Vector4 gravity_;
  Vector4 gravityDirection_;
  float gravityMagnitude_ = 0.0f;

  int32_t frame_ = 0;
  float dt_ = 0.0f;
  float inverseDt_ = 0.0f;
  float restThreshold_ = 1.0f;

  Pool<ConstraintSet> constraintSets_;
  Pool<Constraint> constraints_;
  Pool<Controller> controllers_;
  Pool<StackNode> stackNodes_;
  Pool<StackTree> stackTrees_;
  StackTree looseNodes_;
  // By tree id: the tree, or the id it forwards to. Ids are handed out in order and renumbered
  // (every node told its tree's new id) when they run out.
  struct TreeId {
    int32_t forward;  // -1 for a tree in use
    StackTree* tree;
  };
  TreeId* treeIds_ = nullptr;
  int32_t treeIdCount_ = 0;
  int32_t treeIdCapacity_ = 0;
  // False when there is no room for an id (the table could not be allocated).
  bool NewTreeId(StackTree* tree);
  void RenumberTrees();
  Pool<Sensor> sensors_;
  Pool<Geometry> geometries_;
  GrowArray<void*> islands_;
  GrowArray<void*> stackQueue_;

  MessageLog log_;
  int32_t parkedBoxes_ = 0;

  uint32_t noRestitution_ = 0;
  uint8_t lastIteration_ = 0;

  GrowArray<Contact> jointRows_;
  GrowArray<Contact> restingContacts_;
  ConstraintSet looseSet_;
  // The bodies that join an island only through stacks (the loose set), and work lists of
  // the stacking stage.
  GrowArray<RigidBody*> looseBodies_;
  GrowArray<StackTree*> treeWork_;
  GrowArray<StackNode*> nodeWork_;

  Material materials_[kMaterials];

  neAllocatorAbstract* allocator_ = nullptr;
  neAllocatorDefault ownAllocator_;

  int32_t rigidCount_ = 0, animatedCount_ = 0, particleCount_ = 0;
  Pool<RigidBody> rigidPool_;
  Pool<AnimatedBody> animatedPool_;
  Pool<RigidBody> particlePool_;

  BodyList activeRigid_, inactiveRigid_;
  BodyList activeAnimated_, inactiveAnimated_;
  BodyList activeParticles_, inactiveParticles_;

  BroadPhase broadPhase_;
  CollisionTable collisionTable_;

  GrowArray<const TerrainQuadtree::Node*> terrainLeaves_;
  GrowArray<int32_t> terrainCandidates_;

  AnimatedBody worldBody_;
  Geometry terrainGeometry_;
  const TriangleTable* terrainTable_ = nullptr;
  const Vector4* terrainVertices_ = nullptr;
  TriangleIndexList terrainList_;
  CollisionInfo pairInfo_, terrainInfo_;
  uint8_t initialised_ = 0;

  CollisionCallback collisionCallback_ = nullptr;
  CustomPairTest customRigidAnimated_ = nullptr;
  CustomPairTest customRigidRigid_ = nullptr;
  TerrainQuery terrainQuery_ = nullptr;
  BreakageHook breakageHook_ = nullptr;
  TriangleTable hookTable_;

  int32_t confirmedResting_ = 0;
};

}  // namespace Physics
