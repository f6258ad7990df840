// Deciding when a rigid body has come to rest.
#include <algorithm>
#include <cmath>

#include "engine/core/Trig.h"
#include "physics/Body.h"
#include "physics/Simulator.h"
#include "physics/Stacking.h"
#include "physics/Tangents.h"

namespace Physics {

namespace {

// The entries summed in ring order, four lanes at a time, times a tenth.
Vector4 RingAverage(const Vector4* ring) {
  using namespace Lanes;
  __m128 sum = _mm_setzero_ps();
  for (int i = 0; i < RigidBody::kHistory; ++i) sum = _mm_add_ps(sum, Load(ring[i]));
  // The factor is a fixed tenth, so this is a mean only for a ring of ten entries; a change of
  // kHistory has to change it too.
  return Store(_mm_mul_ps(sum, _mm_set1_ps(0.1f)));
}

// Positive when b lies counter-clockwise from a: (1, 0) and (0, 1) give 1.
float Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

}  // namespace

// Sleep takes an unbroken run of calm calls plus a support that can carry the body. The threshold
// is compared with squared lengths.
void RigidBody::UpdateRestState() {
  const float threshold = simulator->RestThreshold();
  bool calm = LengthSquared(velocity) < threshold && LengthSquared(angularVelocity) < threshold;
  if (!calm) {
    // A body only falling is not restless on that account.
    Vector4 v = RingAverage(velocityHistory);
    const Vector4& down = simulator->GravityDirection();
    const float along = Dot(v, down);
    // Only motion along gravity is taken out; rising still counts as restless.
    if (along > 0.0f) v = v - down * along;
    calm = LengthSquared(v) <= 2.0f && LengthSquared(RingAverage(angularVelocityHistory)) <= 1.0f;
  }
  if (!calm) {
    calmCounter = 0;
    return;
  }
  // The first ten calm calls end here. The counter is kept when the support tests below fail, so
  // they are tried again on each further calm call.
  if (++calmCounter < 11) return;
  if (!stackNode || !SupportsStillTouching()) return;
  const int32_t type = SupportType();
  // Three supports, or no net force, suffice at once; balancing on two takes more than 100 calm
  // calls, and a single support does not lead to sleep here.
  if (type == 3 || (type == 2 && calmCounter > 100)) Sleep();
}

bool RigidBody::PassesRestWindow() {
  if (stepsSinceSnapshot < 60) return false;
  const float dt = simulator->StepLength();
  if (!(dt > 0.0f)) return false;
  // Scales the change over 60 steps to one second: 1 at a step of 1/60, 2 at 1/120.
  const float s = 1.0f / (60.0f * dt);
  const Quaternion& q = state.quaternion;
  const Quaternion& r = snapshotQuaternion;
  // Rounding can push the product of two unit quaternions slightly past 1, outside the arc
  // cosine's domain.
  const float cosHalf = std::clamp(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w, -1.0f, 1.0f);
  const float angle = 2.0f * Math::ACos(cosHalf);
  if (s * Length(state.position - snapshotPosition) > driftLimit || s * Length(velocity - snapshotVelocity) > 5.0f ||
      s * angle > 10.0f || s * Length(angularVelocity - snapshotAngularVelocity) > 10.5f) {
    // A failed test starts a new window of 60 steps; a passed one keeps the old snapshot.
    TakeSnapshot();
    return false;
  }
  return true;
}

bool RigidBody::SupportsStillTouching() {
  if (!stackNode || stackNode->fresh) return false;
  if (supportCount != 2 && supportCount != 3) return false;
  for (int32_t i = 0; i < supportCount; ++i) {
    SupportContact& s = supports[supportIndex[i]];
    if (!s.other) continue;
    // Called to refresh s.worldPoint, which the distance test reads.
    s.WorldPoint();
    Vector4 mine = state.rotation * s.second + state.position;
    if (LengthSquared(mine - s.worldPoint) > 0.002f) {
      s.Release();
      // Dropping the count makes later calls fail until supports are chosen anew. The limit is a
      // squared distance, about 0.045 in length.
      supportCount = 0;
      return false;
    }
  }
  return true;
}

int32_t RigidBody::SupportType() {
  if (std::fabs(forceAccumulator.x) < 1e-6f && std::fabs(forceAccumulator.y) < 1e-6f &&
      std::fabs(forceAccumulator.z) < 1e-6f)
    return 3;
  const float sq = LengthSquared(forceAccumulator);
  const Vector4 d = sq < kZeroSquared ? Vector4{} : forceAccumulator * (1.0f / std::sqrt(sq));
  Vector4 t1, t2;
  ContactTangents(d, &t1, &t2);

  // Support points in the plane across the net force, the body's centre at the origin.
  float px[3] = {}, py[3] = {};
  // Keeps the index within the three-entry arrays.
  const int32_t count = std::clamp(supportCount, 0, 3);
  for (int32_t i = 0; i < count; ++i) {
    SupportContact& s = supports[supportIndex[i]];
    if (!s.other || !s.IsResting()) return 0;
    s.WorldPoint();
    const Vector4 rel = s.worldPoint - state.position;
    px[i] = Dot(rel, t1);
    py[i] = Dot(rel, t2);
  }

  switch (count) {
    case 3: {
      const float cx = (px[0] + px[1] + px[2]) * (1.0f / 3.0f);
      const float cy = (py[0] + py[1] + py[2]) * (1.0f / 3.0f);
      for (int i = 0; i < 3; ++i) {
        // Grows the triangle by a tenth about its centroid, so a body balanced just outside an
        // edge still counts as supported.
        px[i] = cx + (px[i] - cx) * 1.1f;
        py[i] = cy + (py[i] - cy) * 1.1f;
      }
      const float c0 = Cross2(px[0], py[0], px[1], py[1]);
      const float c1 = Cross2(px[1], py[1], px[2], py[2]);
      const float c2 = Cross2(px[2], py[2], px[0], py[0]);
      // One shared sign, for either winding, puts the origin inside. The three products sum to
      // twice the signed area, so points in a line fail.
      const bool inside = (c0 > 0.0f && c1 > 0.0f && c2 > 0.0f) || (c0 < 0.0f && c1 < 0.0f && c2 < 0.0f);
      return inside ? 3 : 0;
    }
    case 2: {
      const float ex = px[1] - px[0], ey = py[1] - py[0];
      const float len = std::sqrt(ex * ex + ey * ey);
      // Distance from the centre to the line through both points. For (-1, 0.003) and (1, 0.003)
      // it is 0.006 / 2 = 0.003, which passes; coinciding points use the distance to the point.
      const float distance = len > 0.0f ? std::fabs(Cross2(ex, ey, -px[0], -py[0])) / len
                                        : std::sqrt(px[0] * px[0] + py[0] * py[0]);
      return distance < 0.005f ? 2 : 0;
    }
    case 1:
      return std::sqrt(px[0] * px[0] + py[0] * py[0]) < 0.005f ? 1 : 0;
    default:
      return 0;
  }
}

bool RigidBody::ConfirmRest() {
  if (LengthSquared(velocity) + LengthSquared(angularVelocity) >= simulator->RestThreshold()) {
    Wake();
    return false;
  }
  if (isParticle || SupportType() != 0) {
    Freeze();
    // Rebuilds extraForce and extraTorque from the controllers; UpdateVelocity tests them on the
    // next step to wake the body.
    UpdateExternalForces();
    simulator->CountConfirmedRest();
    return true;
  }
  // The body has lost its support but is not woken: it stays kResting, and UpdateVelocity goes on
  // to integrate it.
  return false;
}

}  // namespace Physics
