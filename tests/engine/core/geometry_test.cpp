#include "engine/core/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Math::Vector3;

TEST(Geometry, DistancesOfPointsAndLines) {
  EXPECT_EQ(Math::Distance({0, 0, 0}, {3, 4, 0}), 5.0f);
  EXPECT_EQ(Math::Distance({1, 1, 1}, {1, 1, 1}), 0.0f);

  struct PointLine {
    Vector3 p, a, dir;
    float want;
  };
  const PointLine pointLine[] = {
      {{0, 5, 0}, {0, 0, 0}, {1, 0, 0}, 5},
      {{7, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0},        // on the line, beyond a
      {{3, 4, 12}, {0, 0, -8}, {0, 0, 1}, 5},      // behind a counts too: it is a line
      {{2, 2, 0}, {0, 0, 0}, {0.6f, 0.8f, 0}, 0.4f},
  };
  for (const PointLine& c : pointLine)
    EXPECT_NEAR(Math::DistancePointToLine(c.p, c.a, c.dir), c.want, 1e-6f);

  struct LineLine {
    Vector3 a, da, b, db;
    float want;
  };
  const LineLine lineLine[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {0, 1, 0}, 5},    // skew: sign follows da x db
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {0, -1, 0}, -5},
      {{0, 0, 0}, {1, 0, 0}, {9, 3, -4}, {1, 0, 0}, 5},   // parallel: unsigned
      {{0, 0, 0}, {1, 0, 0}, {9, 3, 4}, {-1, 0, 0}, 5},
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0},    // crossing
  };
  for (const LineLine& c : lineLine)
    EXPECT_NEAR(Math::LineToLineDistance(c.a, c.da, c.b, c.db), c.want, 1e-6f);
}

TEST(Geometry, ClosestApproachSamplesTheShorterSegmentAgainstTheOtherLine) {
  struct Case {
    const char* what;
    Vector3 a0, a1, b0, b1;
    float want;
  };
  const Case cases[] = {
      // Crossing at x = 5.25: the nearest samples of the 10-long segment are 5.0 and 5.5.
      {"crossing", {0, 0, 0}, {10, 0, 0}, {5.25f, -10, 0}, {5.25f, 10, 0}, 0.25f},
      {"apart", {0, 0, 0}, {0, 0, 4}, {3, -10, 0}, {3, 10, 0}, 3},
      // b lies far beyond a's end, yet its distance from a's whole line is what counts.
      {"line, not segment", {0, 0, 0}, {100, 0, 0}, {200, 1, 0}, {200, 2, 0}, 1},
      {"equal lengths sample b", {0, 0, 0}, {0, 0, 2}, {5, 0, 7}, {5, 0, 9}, 5},
      {"a point against a segment", {0, 5, 0}, {0, 5, 0}, {-10, 0, 0}, {10, 0, 0}, 5},
      {"a segment against a point", {-10, 0, 0}, {10, 0, 0}, {0, 5, 0}, {0, 5, 0}, 5},
      {"two points", {0, 0, 0}, {0, 0, 0}, {3, 4, 0}, {3, 4, 0}, 5},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Math::ClosestApproach(c.a0, c.a1, c.b0, c.b1), c.want, 1e-5f) << c.what;

  // A segment too long to step along still ends.
  const float inf = std::numeric_limits<float>::infinity();
  (void)Math::ClosestApproach({0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, {0, 2, 0});
  (void)Math::ClosestApproach({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {inf, 2, 0});
}

// The quick answer passes over the samples only where they cannot come within the limit:
// for segments of every length and place, and limits just above, at and below the sampled
// distance, it answers as the samples do.
TEST(Geometry, ClosestApproachBelowAnswersAsTheSamplesDo) {
  std::mt19937 random(46);
  std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f), small(-40.0f, 40.0f);
  for (int i = 0; i < 20000; ++i) {
    Vector3 p[4];
    for (Vector3& v : p) v = Vector3(coordinate(random), coordinate(random), i % 3 == 0 ? coordinate(random) : 0.0f);
    // Every fourth pair lies close: a short segment near the other's line.
    if (i % 4 == 1) p[1] = Vector3(p[0].x + small(random), p[0].y + small(random), p[0].z);
    if (i % 4 == 2) p[3] = p[2];
    const float d = Math::ClosestApproach(p[0], p[1], p[2], p[3]);
    const float limits[] = {d, std::nextafter(d, 1e30f), std::nextafter(d, -1e30f), 35.0f, d + 1.0f, d * 0.5f};
    for (float limit : limits)
      ASSERT_EQ(Math::ClosestApproachBelow(p[0], p[1], p[2], p[3], limit), d < limit) << i << " limit " << limit;
  }
}

TEST(Geometry, MovingSpheres) {
  struct Case {
    const char* what;
    Vector3 p1, v1;
    float r1;
    Vector3 p2, v2;
    float r2, t;
    bool hit;
  };
  const Case cases[] = {
      // Head on, 10 apart, closing at 2 per unit: they touch exactly at t = 4.
      {"touch at the end", {0, 0, 0}, {1, 0, 0}, 1, {10, 0, 0}, {-1, 0, 0}, 1, 4, true},
      {"stop just short", {0, 0, 0}, {1, 0, 0}, 1, {10, 0, 0}, {-1, 0, 0}, 1, 3.9f, false},
      // Passing 3 apart: the closest approach falls inside [0, t].
      {"pass too wide", {0, 0, 0}, {0, 0, 0}, 1, {10, 3, 0}, {-1, 0, 0}, 1, 100, false},
      {"pass close enough", {0, 0, 0}, {0, 0, 0}, 1, {10, 3, 0}, {-1, 0, 0}, 2.5f, 100, true},
      {"apart but overlapping now", {0, 0, 0}, {0, 0, 0}, 1, {1, 0, 0}, {1, 0, 0}, 1, 10, true},
      {"moving apart", {0, 0, 0}, {0, 0, 0}, 1, {3, 0, 0}, {1, 0, 0}, 1, 10, false},
      {"same velocity overlapping", {0, 0, 0}, {5, 0, 0}, 1, {1.5f, 0, 0}, {5, 0, 0}, 1, 10, true},
      {"same velocity apart", {0, 0, 0}, {5, 0, 0}, 1, {2.5f, 0, 0}, {5, 0, 0}, 1, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Math::MovingSpheresHit(c.p1, c.v1, c.r1, c.p2, c.v2, c.r2, c.t), c.hit) << c.what;
}

TEST(Geometry, RayEntersSphereWithinReach) {
  struct Case {
    const char* what;
    Vector3 p, q;
    float maxDist;
    Vector3 c;
    float r;
    bool hit;
  };
  const Case cases[] = {
      {"enters at 8", {0, 0, 0}, {1, 0, 0}, 8, {10, 0, 0}, 2, true},
      {"q only sets the direction", {0, 0, 0}, {2, 0, 0}, 8, {10, 0, 0}, 2, true},
      {"out of reach", {0, 0, 0}, {1, 0, 0}, 7.9f, {10, 0, 0}, 2, false},
      {"starts inside", {10, 0, 0}, {11, 0, 0}, 100, {10, 0, 0}, 2, false},
      {"sphere behind", {0, 0, 0}, {1, 0, 0}, 100, {-10, 0, 0}, 2, false},
      {"passes beside", {0, 0, 0}, {1, 0, 0}, 100, {10, 5, 0}, 2, false},
      {"no direction", {0, 0, 0}, {0, 0, 0}, 100, {10, 0, 0}, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Math::SegmentHitsSphere(c.p, c.q, c.maxDist, c.c, c.r), c.hit) << c.what;
}

}  // namespace
