/*
 * Finds the deepest contact between two collision models. CollideModels takes each geometry into
 * world space and hands pairs to CollideGeometries, which picks a test from a table by the two
 * kinds, puts the answer back into the caller's A and B order and replaces an unusable normal.
 * When either model has several shapes, the enclosing shapes are tested first and the deepest pair
 * is kept as the others are tried. Finish then fills in what depends on the winning pair and the
 * body frames. The caller reads out.valid first, since the other fields mean something only when
 * it is set.
 */
#include "physics/NarrowPhase.h"

#include <cmath>
#include <utility>

#include "physics/Polyhedron.h"
#include "physics/ShapeTests.h"

namespace Physics {

namespace {

// The position column of WorldFrame.
Vector4 WorldPosition(const Lanes::M3& r, const Matrix4& body, const Matrix4& local) {
  using namespace Lanes;
  // The local origin is turned by the body's axes before the body's origin is added: with unturned
  // axes, a body at (10, 0, 0) and a local origin of (1, 2, 0) give (11, 2, 0).
  return StorePlace(_mm_add_ps(Times(r, Load(local.col[3])), Load(body.col[3])));
}

}  // namespace

Matrix4 WorldFrame(const Matrix4& body, const Matrix4& local) {
  using namespace Lanes;
  // The body's axes are loaded once and serve both the three axis columns, which are only rotated,
  // and the position, which is also moved.
  const M3 r{Load(body.col[0]), Load(body.col[1]), Load(body.col[2])};
  Matrix4 m;
  for (int c = 0; c < 3; ++c) m.col[c] = Store(Times(r, Load(local.col[c])));
  m.col[3] = WorldPosition(r, body, local);
  return m;
}

namespace {

using PairTest = void (*)(Contact&, const TConvex&, const Matrix4&, const TConvex&, const Matrix4&);

// These wrappers give the triangle tests the common PairTest signature. The second frame is
// dropped because a triangle set has none.
void SphereTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4&) {
  CollideSphereTriangles(c, a, fa, b);
}
void BoxTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4&) {
  CollideBoxTriangles(c, a, fa, b);
}
void CylinderTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4&) {
  CollideCylinderTriangles(c, a, fa, b);
}

void VertexSetTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4&) {
  CollideVertexSetTriangles(c, a, fa, b);
}

// With swapped set, the test wants the two shapes in the opposite order, so the caller passes B
// first and turns the result round afterwards. A null test means that the two kinds give no
// contact.
struct Cell {
  PairTest test;
  bool swapped;
};

// Rows: kind of A from 3 (box) to 8; columns: kind of B from 2 to 8.
const Cell kPairTable[6][7] = {
    // 2                    3 box                       4 sphere                     5 cylinder                     6 triangles            7               8
    {{CollideBoxKind2, false}, {CollideBoxBox, false}, {CollideBoxSphere, false}, {CollideBoxCylinder, false}, {BoxTriangles, false}, {nullptr, false}, {CollideVertexSets, false}},
    {{nullptr, false}, {CollideBoxSphere, true}, {CollideSphereSphere, false}, {CollideCylinderSphere, true}, {SphereTriangles, false}, {nullptr, false}, {nullptr, false}},
    {{nullptr, false}, {CollideBoxCylinder, true}, {CollideCylinderSphere, false}, {CollideCylinderCylinder, false}, {CylinderTriangles, false}, {nullptr, false}, {nullptr, false}},
    {},
    {},
    {{nullptr, false}, {CollideVertexSets, true}, {nullptr, false}, {nullptr, false}, {VertexSetTriangles, false}, {nullptr, false}, {CollideVertexSets, false}},
};

bool Finite(const Vector4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void CollideGeometries(Contact& out, const TConvex& a, const Matrix4& frameA, const TConvex& b,
                       const Matrix4& frameB) {
  out.valid = 0;
  // These bounds keep both table indices in range. A sphere (4) against a box (3) reads row 1,
  // column 1: the box and sphere test, swapped.
  if (a.kind < kBox || a.kind > kPolyhedron || b.kind < kTriangle || b.kind > kPolyhedron) return;
  const Cell& cell = kPairTable[a.kind - kBox][b.kind - kTriangle];
  if (!cell.test) return;
  if (!cell.swapped) {
    cell.test(out, a, frameA, b, frameB);
  } else {
    cell.test(out, b, frameB, a, frameA);
    // The test took B as its first shape, so its normal and its two points are the wrong way round
    // for the caller. All three must be turned together.
    out.normal = -out.normal;
    std::swap(out.worldPointA, out.worldPointB);
  }
  if (!out.valid) return;
  // Nothing that is not a number may reach the bodies. A test that found overlap but no
  // direction (coincident centres, shapes of no size) pushes along +X.
  if (!std::isfinite(out.depth) || !Finite(out.worldPointA) || !Finite(out.worldPointB)) {
    out.valid = 0;
    return;
  }
  // Depth and points were checked above, so only the direction is made up here and the contact
  // stays valid.
  if (!Finite(out.normal) || LengthSquared(out.normal) < kZeroSquared) out.normal = Vector4{1.0f, 0.0f, 0.0f};
}

namespace {

// The last touches to the kept contact: geometries, lever arms, body points, materials.
void Finish(Contact& out, const TConvex* ga, const TConvex* gb, const Matrix4& frameA, const Matrix4& frameB) {
  out.geometryA = ga;
  out.geometryB = gb;
  // Lever arms run from the body's origin, not the geometry's, so these come from the body frames
  // and not from FrameOf.
  const Vector4 pa{frameA.col[3].x, frameA.col[3].y, frameA.col[3].z};
  const Vector4 pb{frameB.col[3].x, frameB.col[3].y, frameB.col[3].z};
  out.leverArmA = out.worldPointA - pa;
  out.leverArmB = out.worldPointB - pb;
  // The transposed rotation undoes the rotation, which gives the same arm along the body's own
  // axes.
  out.bodyPointA = TransposeTimes(frameA.Rotation(), out.leverArmA);
  out.bodyPointB = TransposeTimes(frameB.Rotation(), out.leverArmB);
  out.materialA = ga->material;
  // For triangles the material belongs to the one that was hit, so the value written by the
  // triangle test must not be overwritten by the set's.
  if (gb->kind != kTriangleSet && gb->kind != kTriangle) out.materialB = gb->material;
}

Matrix4 FrameOf(const Matrix4& body, const TConvex& g) {
  // The body's frame is ignored here, so moving a body does not move its triangle set.
  if (g.kind == kTriangleSet) return Matrix4{};
  if (g.kind != kSphere) return WorldFrame(body, g.frame);
  // The sphere tests read a sphere's centre and nothing of its axes.
  using namespace Lanes;
  Matrix4 m;
  m.col[3] = WorldPosition({Load(body.col[0]), Load(body.col[1]), Load(body.col[2])}, body, g.frame);
  return m;
}

}  // namespace

void CollideModels(Contact& out, const CollisionModel& a, const Matrix4& frameA, const CollisionModel& b,
                   const Matrix4& frameB) {
  out.valid = 0;
  if (a.geometryCount == 0 || b.geometryCount == 0 || !a.firstGeometry || !b.firstGeometry) return;

  // One shape each, every pair of the game: a single test straight into the output.
  if (a.geometryCount == 1 && b.geometryCount == 1) {
    CollideGeometries(out, *a.firstGeometry, FrameOf(frameA, *a.firstGeometry), *b.firstGeometry,
                      FrameOf(frameB, *b.firstGeometry));
    if (out.valid) Finish(out, a.firstGeometry, b.firstGeometry, frameA, frameB);
    return;
  }

  // One slot holds the kept contact and the other takes the next result. Changing best swaps their
  // roles, so a new winner needs no copy.
  Contact work[2];
  int best = 0;
  const TConvex* bestA = nullptr;
  const TConvex* bestB = nullptr;
  // A later pair must be strictly deeper to replace what is kept.
  auto tryPair = [&](const TConvex& ga, const TConvex& gb) {
    Contact& scratch = work[1 - best];
    CollideGeometries(scratch, ga, FrameOf(frameA, ga), gb, FrameOf(frameB, gb));
    // The kept depth starts at 0, so a contact of depth 0 is not taken on this path. Depths 0.2,
    // 0.5 and 0.5 leave the second pair as the winner.
    if (scratch.valid && scratch.depth > work[best].depth) {
      best = 1 - best;
      bestA = &ga;
      bestB = &gb;
    }
  };

  // The enclosing shapes only filter; their contact is never reported.
  const TConvex& encA = a.enclosing;
  // A model that is a single triangle set is filtered with the set itself in place of its
  // enclosing shape.
  const TConvex& encB = b.geometryCount == 1 && b.firstGeometry->kind == kTriangleSet ? *b.firstGeometry : b.enclosing;
  CollideGeometries(work[best], encA, FrameOf(frameA, encA), encB, FrameOf(frameB, encB));
  if (!work[best].valid) return;
  // The filter's result is wiped, as its depth would otherwise be the one that real pairs have to
  // beat.
  work[best].valid = 0;
  work[best].depth = 0.0f;

  if (a.geometryCount == 1) {
    for (const Geometry* g = b.firstGeometry; g; g = g->nextGeometry) tryPair(*a.firstGeometry, *g);
  } else if (b.geometryCount == 1) {
    for (const Geometry* g = a.firstGeometry; g; g = g->nextGeometry) tryPair(*g, *b.firstGeometry);
  } else {
    // Each shape is first tried against the other model's enclosing shape. With 10 shapes a side,
    // of which 3 and 2 pass, that is 20 filter tests and 6 pair tests instead of 100. Each list
    // stops at the size of its array.
    constexpr int kCandidates = 100;
    const Geometry* candA[kCandidates];
    const Geometry* candB[kCandidates];
    int countA = 0, countB = 0;
    // The filter loops may use this slot because best does not change until tryPair runs, after
    // both loops are done.
    Contact& scratch = work[1 - best];
    for (const Geometry* g = a.firstGeometry; g && countA < kCandidates; g = g->nextGeometry) {
      CollideGeometries(scratch, *g, FrameOf(frameA, *g), encB, FrameOf(frameB, encB));
      if (scratch.valid) candA[countA++] = g;
    }
    for (const Geometry* h = b.firstGeometry; h && countB < kCandidates; h = h->nextGeometry) {
      CollideGeometries(scratch, encA, FrameOf(frameA, encA), *h, FrameOf(frameB, *h));
      if (scratch.valid) candB[countB++] = h;
    }
    for (int i = 0; i < countA; ++i)
      for (int j = 0; j < countB; ++j) tryPair(*candA[i], *candB[j]);
  }
  // The slot becomes valid only through tryPair, so from here on bestA and bestB are set.
  if (!work[best].valid) return;
  out = work[best];
  Finish(out, bestA, bestB, frameA, frameB);
}

}  // namespace Physics
