/*
 * Pins the matrix and vector maths to numbers worked by hand, to a long double product and to
 * equivalent calls of the same library. Matrices go in and are compared row by row through At(r,
 * c), while the raw array m holds them column by column, with the position in m[12] to m[14].
 * Points count as columns to the right of the matrix, so Multiply(a, b) applies b first and then
 * a. Comparisons are exact where the inputs make float results exact; a tolerance appears where
 * angles or rounding come in.
 */
#include "engine/core/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Math::Matrix4;
using Math::Vector3;
using Math::Vector4;

// NaN spreads through sums and products and equals nothing, itself included. Put in an entry that
// must not be read, it makes the exact comparisons fail as soon as that entry leaks into a result.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes the expected values in reading order, so entry (r, c) is rows[4 * r + c] whatever the
// storage order. With no tolerance, -0 still passes for 0, and a NaN fails in either branch, so
// NaN entries need a check of their own.
void ExpectRows(const Matrix4& m, const float rows[16], float tolerance = 0.0f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      if (tolerance == 0.0f)
        EXPECT_EQ(m.At(r, c), rows[4 * r + c]) << "row " << r << " column " << c;
      else
        EXPECT_NEAR(m.At(r, c), rows[4 * r + c], tolerance) << "row " << r << " column " << c;
    }
}

// A tolerance of 0 still goes through EXPECT_NEAR, which then passes only for a difference of
// zero; the float components are compared as doubles. An expected 0.6f must therefore be written
// as a float or given a tolerance.
void ExpectVector(Vector3 v, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

TEST(Matrix4, ValuesGoInRowByRowAndAreStoredColumnByColumn) {
  Matrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const float columnMajor[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
  // Entry (r, c) lies at m[4 * c + r]: the 2 of row 0, column 1 is m[4], and the last column 4, 8,
  // 12, 16 fills m[12] to m[15].
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], columnMajor[i]) << i;
  const float rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ExpectRows(Matrix4::FromRowValues(rows), rows);

  // Rows 0-2 are the axes given: as a transform it projects a point onto them.
  Matrix4 swapYZ = Matrix4::FromAxes({1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  ExpectVector(Matrix4::TransformPoint(swapYZ, {3, 4, 5}), 3, 5, 4);
  EXPECT_EQ(swapYZ.At(3, 3), 1.0f);
}

TEST(Matrix4, AffineProductIgnoresAndResetsTheFourthRows) {
  // A turns a quarter about Z and moves by (1, 2, 3); B scales by (2, 3, 4) and moves by
  // (5, 6, 7). Their fourth rows are garbage that must not be read.
  Matrix4 a(0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, kNaN, 9, 9, 9);
  Matrix4 b(2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7, 9, kNaN, kNaN, 9);
  // The last column is A applied to B's position: row 0 gives -1 * 6 + 1 = -5, row 1 gives 5 + 2 =
  // 7 and row 2 gives 7 + 3 = 10. The fourth row comes out as 0, 0, 0, 1 although neither input
  // holds that.
  const float product[16] = {0, -3, 0, -5, 2, 0, 0, 7, 0, 0, 4, 10, 0, 0, 0, 1};
  ExpectRows(Matrix4::Multiply(a, b), product);

  Matrix4 inPlace = a;
  inPlace.MultiplyInPlace(b);
  // Unlike Multiply, the in-place product leaves the fourth row of its own matrix as it found it,
  // so the garbage of A is expected back.
  const float keptRow3[16] = {0, -3, 0, -5, 2, 0, 0, 7, 0, 0, 4, 10, kNaN, 9, 9, 9};
  // Stops after the first three rows because the NaN at (3, 0) can't be compared with EXPECT_EQ;
  // the checks below look at the fourth row.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(inPlace.At(i / 4, i % 4), keptRow3[i]);
  EXPECT_TRUE(std::isnan(inPlace.At(3, 0)));
  EXPECT_EQ(inPlace.At(3, 1), 9.0f);

  // Along x this is -3 * 1 - 5 = -8, along y 2 + 7 = 9 and along z 4 + 10 = 14.
  ExpectVector(Matrix4::TransformPoint(Matrix4::Multiply(a, b), {1, 1, 1}), -8, 9, 14);
  // The transposed rotation: v . X, v . Y, v . Z over the product's axis columns.
  ExpectVector(Matrix4::InverseRotate({1, 2, 3}, Matrix4::Multiply(a, b)), 4, -3, 12);
}

TEST(Matrix4, ProductsOfRandomTransformsMatchAnExtendedPrecisionReference) {
  std::mt19937 g(3);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f);
  for (int trial = 0; trial < 200; ++trial) {
    Matrix4 a, b;
    for (int i = 0; i < 16; ++i) {
      // In column order each fourth index belongs to row 3. The reference sums over all four k, so
      // it agrees with the affine product only while that row stays 0, 0, 0, 1.
      if (i % 4 == 3) continue;  // keep the fourth rows of a transform
      a.m[i] = value(g);
      b.m[i] = value(g);
    }
    Matrix4 p = Matrix4::Multiply(a, b);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        long double want = 0;
        for (int k = 0; k < 4; ++k) want += (long double)a.At(r, k) * b.At(k, c);
        // The margin grows with the result, as float rounding does: 0.0001 near zero, about 0.03
        // for an entry of 300. The 1 keeps it from vanishing when the terms cancel.
        ASSERT_NEAR(p.At(r, c), double(want), 1e-4 * (1.0 + std::fabs(double(want))));
      }
  }
}

// TurnZ takes any finite angle to RotateZ's 0..360; an angle that is no number turns nothing.
TEST(Matrix4, TurnZWrapsTheAngleAndIgnoresOneThatIsNoNumber) {
  // Results are compared bit for value, so the wrap must arrive at the exact degree given here:
  // -90 + 360 = 270, 450 - 360 = 90, and -720 is two whole turns.
  const struct {
    float turn;
    float rotate;  // NaN: the matrix stays as it was
  } cases[] = {
      {30, 30}, {-90, 270}, {450, 90}, {-720, 0}, {kNaN, kNaN}, {std::numeric_limits<float>::infinity(), kNaN},
  };
  Matrix4 start;
  // Starting from a tilted matrix tells a turn that was skipped from one that reset the matrix to
  // the identity.
  start.RotateX(20);
  for (const auto& c : cases) {
    Matrix4 turned = start, want = start;
    turned.TurnZ(c.turn);
    if (!std::isnan(c.rotate)) want.RotateZ(c.rotate);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(turned.m[i], want.m[i]) << c.turn << " at " << i;
  }
}

TEST(Matrix4, RotationsTurnTheOwnAxesCounterClockwise) {
  Matrix4 z;
  z.RotateZ(90);
  // Sine and cosine are read back from the matrix, so the layout below can be compared exactly
  // without assuming a perfect cosine of 90 degrees.
  const float c = z.At(0, 0), s = z.At(1, 0);
  // The engine's degree constants do not hit pi/2 exactly.
  EXPECT_NE(c, 0.0f);
  EXPECT_NEAR(c, 0.0f, 1e-5f);
  EXPECT_EQ(s, 1.0f);
  const float rotated[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectRows(z, rotated);
  ExpectVector(Matrix4::TransformPoint(z, {1, 0, 0}), 0, 1, 0, 1e-5f);

  Matrix4 x;
  // The positive turns run in a cycle: Z takes X to Y, X takes Y to Z, and Y takes Z to X.
  x.RotateX(90);
  ExpectVector(Matrix4::TransformPoint(x, {0, 1, 0}), 0, 0, 1, 1e-5f);
  Matrix4 y;
  y.RotateY(90);
  ExpectVector(Matrix4::TransformPoint(y, {0, 0, 1}), 1, 0, 0, 1e-5f);
}

TEST(Matrix4, AxisAngleAgreesWithTheAxisRotations) {
  // A position and two tilts make the order of multiplication matter; from the identity, the turn
  // and its Pre form would give the same matrix and a mix-up would pass.
  Matrix4 start;
  start.Translate(3, -2, 7);
  start.RotateX(20);
  start.RotateY(-35);
  struct Case {
    Vector3 axis;
    Matrix4& (Matrix4::*turn)(float);
    Matrix4& (Matrix4::*preTurn)(float);
  };
  const Case cases[] = {{{1, 0, 0}, &Matrix4::RotateX, &Matrix4::PreRotateX},
                        {{0, 1, 0}, &Matrix4::RotateY, &Matrix4::PreRotateY},
                        {{0, 0, 1}, &Matrix4::RotateZ, &Matrix4::PreRotateZ}};
  for (const Case& k : cases) {
    for (float degrees : {0.0f, 30.0f, 90.0f, 135.0f, -60.0f, 720.0f}) {
      SCOPED_TRACE(::testing::Message() << k.axis.x << k.axis.y << k.axis.z << " " << degrees);
      Matrix4 byAxis = start, general = start, preAxis = start, preGeneral = start;
      (byAxis.*k.turn)(degrees);
      general.Rotate(k.axis.x, k.axis.y, k.axis.z, degrees);
      (preAxis.*k.preTurn)(degrees);
      preGeneral.PreRotate(k.axis.x, k.axis.y, k.axis.z, degrees);
      for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(byAxis.m[i], general.m[i], 1e-5f) << i;
        EXPECT_NEAR(preAxis.m[i], preGeneral.m[i], 1e-5f) << i;
      }
      // A turn about the own axes mixes only the first three columns, so the position must match
      // exactly, not just nearly.
      for (int i = 12; i < 15; ++i) EXPECT_EQ(byAxis.m[i], start.m[i]);  // position stays
    }
  }
  // A non-unit axis scales as well: half a turn about (0, 0, 2) stretches Z by 2*4 - 1.
  EXPECT_NEAR(Matrix4().Rotate(0, 0, 2, 180).At(2, 2), 7.0f, 1e-4f);
}

TEST(Matrix4, PreRotationTurnsThePositionAndTranslationFollowsTheOwnAxes) {
  Matrix4 post, pre;
  post.Translate(1, 0, 0);
  pre.Translate(1, 0, 0);
  post.RotateZ(90);
  pre.PreRotateZ(90);
  // The same quarter turn applied from either side: after the translation, RotateZ leaves the
  // position at (1, 0, 0), while PreRotateZ swings it about the origin to (0, 1, 0).
  ExpectVector({post.m[12], post.m[13], post.m[14]}, 1, 0, 0);
  ExpectVector({pre.m[12], pre.m[13], pre.m[14]}, 0, 1, 0, 1e-5f);
  EXPECT_EQ(pre.At(3, 3), 1.0f);

  Matrix4 turned;
  turned.RotateZ(90);
  // After the quarter turn the own X axis points along the outer Y, so 2 units along it land at
  // (0, 2, 0). The own Y axis points along the outer -X, which makes the next step subtract 1 from
  // x.
  turned.Translate(2, 0, 0);
  ExpectVector({turned.m[12], turned.m[13], turned.m[14]}, 0, 2, 0, 1e-5f);
  turned.Translate(Vector4(0, 1, 0, 99));  // w ignored
  ExpectVector({turned.m[12], turned.m[13], turned.m[14]}, -1, 2, 0, 1e-5f);

  Matrix4 scaled;
  scaled.Translate(1, 1, 1);
  // Scales the three axis columns and leaves the position column alone, so the ones in the last
  // column survive.
  scaled.ScaleAxes(2, 3, 4);
  const float rows[16] = {2, 0, 0, 1, 0, 3, 0, 1, 0, 0, 4, 1, 0, 0, 0, 1};
  ExpectRows(scaled, rows);
}

TEST(Matrix4, EntryWiseArithmeticCoversAllSixteen) {
  Matrix4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  Matrix4 sum = Matrix4::Add(a, a), diff = Matrix4::Subtract(a, a), big = Matrix4::Scale(a, 0.5f);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(sum.m[i], 2 * a.m[i]);
    EXPECT_EQ(diff.m[i], 0.0f);
    EXPECT_EQ(big.m[i], a.m[i] / 2);
  }
}

TEST(Vector3, ArithmeticIsDoneInDouble) {
  // 4097^2 * 2 = 33570818 needs 26 bits: a float sum would lose the last bit.
  EXPECT_EQ(Vector3::Dot({4097, 4097, 0}, {4097, 4097, 0}), 33570818.0);
  EXPECT_EQ(Math::LengthSquared(4097, 4097, 0), 33570818.0);
  EXPECT_EQ(Math::Length(3, 4, 12), 13.0f);
  EXPECT_EQ(Math::Abs(-2.5f), 2.5f);

  Vector3 v(1, 2, 3);
  // By hand: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3. Had x been overwritten before y was
  // worked out, y would come to 12 + 18 = 30.
  v.CrossInPlace({4, 5, 6});  // uses the components from before the change
  ExpectVector(v, -3, 6, -3);
  ExpectVector(Vector3::Cross({1, 0, 0}, {0, 1, 0}), 0, 0, 1);

  Vector3 w(1, 1, 1);
  w.AddInPlace(1, 2, 3).ScaleInPlace(2);
  ExpectVector(w, 4, 6, 8);
  w.SubtractInPlace(4, 6, 8);
  ExpectVector(w, 0, 0, 0);
  ExpectVector(Vector3::Negate({1, -2, 0}), -1, 2, 0);

  Matrix4 m;
  m.RotateZ(90);
  m.Translate(5, 0, 0);
  Vector3 p(1, 0, 0);
  // The translation went along the turned X axis, so the matrix holds the position (0, 5, 0). The
  // point turns to (0, 1, 0) first and is then moved to (0, 6, 0).
  p.TransformInPlace(m);
  ExpectVector(p, 0, 6, 0, 1e-5f);
}

TEST(Vector3, NormalizedLeavesTinyVectorsAndEqualsIsExact) {
  // Below some length between 0.0005 and 0.01 the vector comes back unscaled instead of being
  // blown up to length 1, so callers can't count on a unit result.
  ExpectVector(Vector3::Normalized({0.0005f, 0, 0}), 0.0005f, 0, 0);
  ExpectVector(Vector3::Normalized({0.01f, 0, 0}), 1, 0, 0);
  ExpectVector(Vector3::Normalized({0, 3, 4}), 0, 0.6f, 0.8f, 1e-7f);

  // Equality follows the float comparison, not the bits: the two zeros are equal, and a NaN makes
  // even identical vectors unequal.
  EXPECT_TRUE(Vector3::Equals({-0.0f, 0, 0}, {0.0f, 0, 0}));
  EXPECT_FALSE(Vector3::Equals({kNaN, 0, 0}, {kNaN, 0, 0}));
  EXPECT_TRUE(Vector3::NotEquals({kNaN, 0, 0}, {kNaN, 0, 0}));
  EXPECT_FALSE(Vector3::NotEquals({1, 2, 3}, {1, 2, 3}));
}

TEST(Vector4, TransformUsesAllColumnsAndSetsWToOne) {
  Matrix4 m;
  m.Translate(1, 2, 3);
  // With w = 2, x is 1 + 2 * 1 = 3, y is 2 * 2 = 4 and z is 2 * 3 = 6. The result's w is set to 1,
  // not carried over as 2.
  Vector4 t = Vector4::Transform(m, {1, 0, 0, 2});  // the position counts w times
  EXPECT_EQ(t.x, 3);
  EXPECT_EQ(t.y, 4);
  EXPECT_EQ(t.z, 6);
  EXPECT_EQ(t.w, 1);

  // The length is taken from x, y and z alone, here 5, and then divides w as well: 10 / 5 = 2.
  Vector4 n = Vector4::Normalized({3, 0, 4, 10});  // w is scaled too
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_FLOAT_EQ(n.w, 2.0f);

  Vector4 c(1, 2, 3, 7);
  c.CrossInPlace({4, 5, 6, 7});
  EXPECT_EQ(c.x, -3);
  EXPECT_EQ(c.y, 6);
  EXPECT_EQ(c.z, -3);
  EXPECT_EQ(c.w, 1);
  // Here w does count: 5 + 12 + 21 + 32 = 70.
  EXPECT_EQ(Vector4::Dot({1, 2, 3, 4}, {5, 6, 7, 8}), 70.0);

  // The matrix holds just a translation, which an inverse rotation leaves out, so x, y and z come
  // back unchanged while w goes from 0 to 1.
  Vector4 r = Vector4::InverseRotate({1, 2, 3, 0}, m);
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 2);
  EXPECT_EQ(r.z, 3);
  EXPECT_EQ(r.w, 1);
}

}  // namespace
