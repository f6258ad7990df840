/*
 * Checks the Math functions in two ways: against the standard library within a few units in the
 * last place, and against recorded bit patterns that leave no room for rounding. UlpsApart
 * supplies the distance for the first kind, while the second compares std::bit_cast integers.
 * Tables of cases pair a function pointer with its inputs, and each failure message names the
 * input. Further tests cover huge and tiny angles, NaN and infinity, and a hash over the three
 * trig tables, which have to be built before they are read.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/core/Trig.h"
#include "engine/core/TrigTables.h"

namespace {

// Distance in units of the last place between two finite doubles.
int64_t UlpsApart(double a, double b) {
  // Doubles are sign and magnitude, so a negative one's bits, read as an integer, grow as the
  // value falls. Taking them from the minimum turns them into minus the magnitude, which gives one
  // rising scale through zero: -0.0 and 0.0 both map to 0, and the smallest subnormals to -1 and
  // 1, so those two are 2 apart.
  auto ordered = [](double v) {
    const int64_t bits = std::bit_cast<int64_t>(v);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

}  // namespace

// The library's functions serve only as a yardstick here: ours must agree to within a few
// units in the last place.
TEST(Trig, AgreesWithTheLibraryAcrossTheRange) {
  struct Case {
    const char* name;
    double (*ours)(double);
    double (*library)(double);
    double from, to;
    // The largest distance allowed, set for each function on its own.
    int64_t ulps;
  };
  // The std functions are overloaded, so a lambda picks the double form; as it captures nothing,
  // it converts to the plain function pointer the struct holds.
  const Case cases[] = {
      {"sine", &Math::Sine, [](double x) { return std::sin(x); }, -25.0, 25.0, 1},
      {"cosine", &Math::Cosine, [](double x) { return std::cos(x); }, -25.0, 25.0, 1},
      {"tangent", &Math::Tangent, [](double x) { return std::tan(x); }, -25.0, 25.0, 4},
      {"arc cosine", &Math::ArcCosine, [](double x) { return std::acos(x); }, -1.0, 1.0, 4},
      {"arc tangent", &Math::ArcTangent, [](double x) { return std::atan(x); }, -40.0, 40.0, 4},
      {"exponential", &Math::Exponential, [](double x) { return std::exp(x); }, -700.0, 700.0, 1},
      {"logarithm", &Math::Logarithm, [](double x) { return std::log(x); }, 1e-3, 1e3, 2},
  };
  for (const Case& c : cases) {
    // Both ends are included, so arc cosine is tried at exactly -1 and 1. The ranges that are
    // symmetric about zero also meet 0 itself at i = 4000, as in -25 + 50 * 4000 / 8000.
    for (int i = 0; i <= 8000; ++i) {
      const double x = c.from + (c.to - c.from) * double(i) / 8000.0;
      EXPECT_LE(UlpsApart(c.ours(x), c.library(x)), c.ulps) << c.name << " of " << x;
    }
  }
  // Steps run from 0.00025 to 0.1; starting at 1 leaves out the exponent 0, which the recorded
  // powers cover.
  for (int i = 1; i <= 400; ++i) {
    const double t = double(i) / 4000.0;  // the damping's step lengths
    EXPECT_LE(UlpsApart(Math::Power(0.04, t), std::pow(0.04, t)), 2) << t;
  }
}

// Bits fixed once: every machine of a match must compute exactly these, whatever its library.
TEST(Trig, GivesTheRecordedBitsOnEveryMachine) {
  struct Case {
    const char* function;
    double (*f)(double);
    double x;
    double expected;
  };
  // Hexadecimal literals spell out the bits, so no decimal conversion can round them. Several rows
  // fix edges: arc cosine of 2.0 and -3.0 gives the values at 1 and -1, the cosine of the double
  // nearest pi/2 is small but not zero, and the exponential gives the smallest subnormal at -745,
  // zero at -746 and infinity at 710.
  const Case cases[] = {
      {"Sine", &Math::Sine, 0.5, 0x1.eaee8744b05fp-2},
      {"Sine", &Math::Sine, 1.0, 0x1.aed548f090ceep-1},
      {"Sine", &Math::Sine, -2.5, -0x1.326af0dcfcabp-1},
      {"Sine", &Math::Sine, 3.141592653589793, 0x1.1a626331p-53},
      {"Sine", &Math::Sine, 10.0, -0x1.1689ef5f34f53p-1},
      {"Sine", &Math::Sine, 100.25, -0x1.1bf00980dc35dp-2},
      {"Sine", &Math::Sine, 1e-8, 0x1.5798ee2308c3ap-27},
      {"Sine", &Math::Sine, 123456.789, -0x1.ff50e60ab53f9p-1},
      {"Cosine", &Math::Cosine, 0.5, 0x1.c1528065b7d5p-1},
      {"Cosine", &Math::Cosine, 1.0, 0x1.14a280fb5068cp-1},
      {"Cosine", &Math::Cosine, -2.5, -0x1.9a2f7ef858b7dp-1},
      {"Cosine", &Math::Cosine, 1.5707963267948966, 0x1.1a626331p-54},
      {"Cosine", &Math::Cosine, 10.0, -0x1.ad9ac890c6b1fp-1},
      {"Cosine", &Math::Cosine, 100.25, 0x1.ebec72ba6b0ecp-1},
      {"Tangent", &Math::Tangent, 0.5, 0x1.17b4f5bf3474ap-1},
      {"Tangent", &Math::Tangent, -1.0, -0x1.8eb245cbee3a5p+0},
      {"Tangent", &Math::Tangent, 0.7853981633974483, 0x1.fffffffffffffp-1},
      {"Tangent", &Math::Tangent, 1.5707963267948966, 0x1.d02967c38f825p+53},
      {"Tangent", &Math::Tangent, 2.0, -0x1.17af62e0950f8p+1},
      {"Tangent", &Math::Tangent, 100.25, -0x1.278694556d19p-2},
      {"ArcCosine", &Math::ArcCosine, -1.0, 0x1.921fb54442d18p+1},
      {"ArcCosine", &Math::ArcCosine, -0.5, 0x1.0c152382d7366p+1},
      {"ArcCosine", &Math::ArcCosine, 0.0, 0x1.921fb54442d18p+0},
      {"ArcCosine", &Math::ArcCosine, 0.3, 0x1.441f5ecbeef58p+0},
      {"ArcCosine", &Math::ArcCosine, 0.999, 0x1.6e634e566a29dp-5},
      {"ArcCosine", &Math::ArcCosine, 1.0, 0.0},
      {"ArcCosine", &Math::ArcCosine, 2.0, 0.0},
      {"ArcCosine", &Math::ArcCosine, -3.0, 0x1.921fb54442d18p+1},
      {"ArcTangent", &Math::ArcTangent, -1e10, -0x1.921fb543d4dep+0},
      {"ArcTangent", &Math::ArcTangent, -1.0, -0x1.921fb54442d18p-1},
      {"ArcTangent", &Math::ArcTangent, 0.25, 0x1.f5b75f92c80ddp-3},
      {"ArcTangent", &Math::ArcTangent, 0.5, 0x1.dac670561bb4ep-2},
      {"ArcTangent", &Math::ArcTangent, 3.0, 0x1.3fc176b7a856p+0},
      {"ArcTangent", &Math::ArcTangent, 1e300, 0x1.921fb54442d18p+0},
      {"Exponential", &Math::Exponential, -745.0, 0x0.0000000000001p-1022},
      {"Exponential", &Math::Exponential, -20.0, 0x1.1b48655f37267p-29},
      {"Exponential", &Math::Exponential, -1.0, 0x1.78b56362cef38p-2},
      {"Exponential", &Math::Exponential, 1e-10, 0x1.000000006df38p+0},
      {"Exponential", &Math::Exponential, 0.5, 0x1.a61298e1e069cp+0},
      {"Exponential", &Math::Exponential, 1.0, 0x1.5bf0a8b14576ap+1},
      {"Exponential", &Math::Exponential, 20.0, 0x1.ceb088b68e804p+28},
      {"Exponential", &Math::Exponential, 700.0, 0x1.d945df4f8ec8ep+1009},
      {"Exponential", &Math::Exponential, 710.0, std::numeric_limits<double>::infinity()},
      {"Exponential", &Math::Exponential, -746.0, 0.0},
      {"Logarithm", &Math::Logarithm, 1e-310, -0x1.64e69394d9508p+9},
      {"Logarithm", &Math::Logarithm, 0.04, -0x1.9c041f7ed8d33p+1},
      {"Logarithm", &Math::Logarithm, 0.5, -0x1.62e42fefa39efp-1},
      {"Logarithm", &Math::Logarithm, 1.0, 0.0},
      {"Logarithm", &Math::Logarithm, 2.0, 0x1.62e42fefa39efp-1},
      {"Logarithm", &Math::Logarithm, 10.0, 0x1.26bb1bbb55516p+1},
      {"Logarithm", &Math::Logarithm, 1e300, 0x1.5963447f87fb5p+9},
      {"Logarithm", &Math::Logarithm, 0.0, -std::numeric_limits<double>::infinity()},
  };
  // Comparing integers is stricter than comparing doubles: 0.0 == -0.0 holds for doubles, but a
  // row that expects 0.0 fails here on a negative zero.
  for (const Case& c : cases)
    EXPECT_EQ(std::bit_cast<uint64_t>(c.f(c.x)), std::bit_cast<uint64_t>(c.expected))
        << c.function << "(" << c.x << ") = " << std::hexfloat << c.f(c.x) << ", recorded " << c.expected;

  struct PowerCase {
    double base, exponent, expected;
  };
  // The row with double(0.04f) is not a repeat of 0.04: widening a float keeps its rounding error,
  // so base and exponent differ slightly from the decimal figures. The last four rows fix the
  // special cases, where an exponent of 0 or a base of 1 gives exactly 1, and a zero base gives 0
  // or infinity by the exponent's sign.
  const PowerCase powers[] = {
      {0.04, 0.016, 0x1.e64c69d341011p-1},
      {0.04, 0.1, 0x1.731651f09a68ep-1},
      {double(0.04f), double(1.0f / 60.0f), 0x1.e5418c8bdbe2dp-1},
      {2.0, 0.5, 0x1.6a09e667f3bccp+0},
      {10.0, -3.0, 0x1.0624dd2f1a9f9p-10},
      {3.0, 1e-3, 0x1.004809c8b411dp+0},
      {5.0, 0.0, 1.0},
      {1.0, 1e300, 1.0},
      {0.0, 2.0, 0.0},
      {0.0, -2.0, std::numeric_limits<double>::infinity()},
  };
  for (const PowerCase& p : powers)
    EXPECT_EQ(std::bit_cast<uint64_t>(Math::Power(p.base, p.exponent)), std::bit_cast<uint64_t>(p.expected))
        << "Power(" << p.base << ", " << p.exponent << ") = " << std::hexfloat << Math::Power(p.base, p.exponent);

  // The float forms the world calls.
  EXPECT_EQ(std::bit_cast<uint32_t>(Math::Pow(0.04f, 0.05f)), std::bit_cast<uint32_t>(0x1.b3e2d4p-1f));
  // These are the arguments of the third power above, whose recorded result 0x1.e5418c8bdbe2dp-1
  // rounds to this float.
  EXPECT_EQ(std::bit_cast<uint32_t>(Math::Pow(0.04f, 1.0f / 60.0f)), std::bit_cast<uint32_t>(0x1.e5418cp-1f));
  // In radians: the float nearest pi/3, where AcosDegrees gives about 60 for the same argument.
  EXPECT_EQ(std::bit_cast<uint32_t>(Math::ACos(0.5f)), std::bit_cast<uint32_t>(0x1.0c1524p+0f));
  EXPECT_EQ(std::bit_cast<uint32_t>(Math::ACos(-0.999f)), std::bit_cast<uint32_t>(0x1.8c662ap+1f));
  // In degrees, for aims from dot products that rounding may carry just past +-1.
  EXPECT_NEAR(Math::AcosDegrees(0.5f), 60.0f, 1e-4f);
  // The literal is the next float above 1, where an arc cosine without a limit on its argument
  // would be NaN. The result must be exactly 0.
  EXPECT_EQ(Math::AcosDegrees(1.0000001f), 0.0f);
  EXPECT_NEAR(Math::AcosDegrees(-1.0000001f), 180.0f, 1e-4f);
  // Limiting the argument must not turn a NaN into an angle at either end of the range.
  EXPECT_TRUE(std::isnan(Math::AcosDegrees(std::numeric_limits<float>::quiet_NaN())));
}

// A mission's script may hand any finite figure to sine and cosine. However large, the angle
// is reduced by the whole of pi, so the value stays in [-1, 1] and agrees with the library's own
// exact reduction; tiny angles keep their value, and the sign of the angle acts as it should.
TEST(Trig, HugeTinyAndNegativeArgumentsGiveTheirValue) {
  const double largest = std::numeric_limits<double>::max();
  // Each magnitude is tried with both signs. 1.0e30f is a different double from 1e30 because it
  // was first rounded to a float, and 3.4028234663852886e38 is the largest float.
  const double arguments[] = {
      1647099.0,                         // the last angles reduced in two steps
      1647099.3291652855,                // and the first reduced by the bits of 2/pi
      1647100.0, 1e7, 123456789.123, 1e15, 4503599627370496.0,  // 2^52: no fraction left
      1e22,                              // sin(1e22) = -0.8522008497671888...
      1e30, 1.0e30f, 3.4028234663852886e38, 1e100, 1e300, largest,
      std::ldexp(1.0, 1023), std::ldexp(1.0, 60) * 3.0,
      1e-8, 1e-300, std::numeric_limits<double>::denorm_min(),
  };
  for (const double magnitude : arguments) {
    for (const double x : {magnitude, -magnitude}) {
      const double s = Math::Sine(x), c = Math::Cosine(x);
      EXPECT_LE(UlpsApart(s, std::sin(x)), 2) << "sine of " << x << ": " << s << ", library " << std::sin(x);
      EXPECT_LE(UlpsApart(c, std::cos(x)), 2) << "cosine of " << x << ": " << c << ", library " << std::cos(x);
      EXPECT_LE(UlpsApart(Math::Tangent(x), std::tan(x)), 4) << "tangent of " << x;
      // The distance check alone would let through a value one unit above 1, so the bound is
      // checked on its own.
      EXPECT_TRUE(s >= -1.0 && s <= 1.0 && c >= -1.0 && c <= 1.0) << x;
      // This needs no library: it holds the sine and cosine of one angle to each other.
      EXPECT_NEAR(s * s + c * c, 1.0, 1e-15) << x;
    }
    // An odd and an even function, to the bit.
    EXPECT_EQ(std::bit_cast<uint64_t>(Math::Sine(-magnitude)), std::bit_cast<uint64_t>(-Math::Sine(magnitude)));
    EXPECT_EQ(std::bit_cast<uint64_t>(Math::Cosine(-magnitude)), std::bit_cast<uint64_t>(Math::Cosine(magnitude)));
  }
  // Doubles between 0.5 and 1 are about 1.1e-16 apart, so this margin is less than two units. The
  // constant stands in for the library as the yardstick.
  EXPECT_NEAR(Math::Sine(1e22), -0.8522008497671888, 2e-16);
  // The double nearest a multiple of pi/2 lies 4.6871659242546276e-19 past 1 quarter (mod 4):
  // 61 bits of the reduction cancel. The library is off in the fifteenth digit there; the
  // remainder worked out in 600 digits is the yardstick.
  const double nearest = std::ldexp(6381956970095103.0, 797);
  // The factor 6381956970095103 is below 2^53, so the angle is held exactly. Just past a quarter
  // turn by d, the cosine is -sin(d), which for so small a d is -d.
  EXPECT_LE(UlpsApart(Math::Cosine(nearest), -4.6871659242546276e-19), 1) << Math::Cosine(nearest);
  // Cosine is even, so the negative angle must give the same negative value.
  EXPECT_LE(UlpsApart(Math::Cosine(-nearest), -4.6871659242546276e-19), 1);
  // The sine falls short of 1 by d * d / 2, about 1.1e-37, far less than half a unit in the last
  // place, so only exactly 1 is right.
  EXPECT_EQ(Math::Sine(nearest), 1.0);
  EXPECT_EQ(Math::Sine(-nearest), -1.0);
  // A tiny angle is its own sine.
  EXPECT_EQ(Math::Sine(1e-300), 1e-300);
  EXPECT_EQ(Math::Sine(-1e-300), -1e-300);
  // The true value is 1 - 5e-601, which rounds to 1.
  EXPECT_EQ(Math::Cosine(-1e-300), 1.0);
}

// Checks that arguments without a real result give NaN, and that infinities with a proper limit
// give that limit. The results are tested with std::isnan because a NaN equals nothing, itself
// included.
TEST(Trig, NaNAndInfinityGiveNaNWhereTheFunctionHasNoValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double (*f)(double) : {&Math::Sine, &Math::Cosine, &Math::Tangent}) {
    EXPECT_TRUE(std::isnan(f(inf)));
    EXPECT_TRUE(std::isnan(f(nan)));
  }
  // Only NaN is tried on these four, since infinity is a valid argument for some of them: the
  // exponential and logarithm are checked with it below.
  for (double (*f)(double) : {&Math::ArcCosine, &Math::ArcTangent, &Math::Exponential, &Math::Logarithm})
    EXPECT_TRUE(std::isnan(f(nan)));
  EXPECT_TRUE(std::isnan(Math::Logarithm(-1.0)));
  // A negative base has no real power at a fractional exponent.
  EXPECT_TRUE(std::isnan(Math::Power(-2.0, 0.5)));
  EXPECT_TRUE(std::isnan(Math::Power(nan, 1.0)));
  EXPECT_EQ(Math::Exponential(-inf), 0.0);
  EXPECT_EQ(Math::Exponential(inf), inf);
  EXPECT_EQ(Math::Logarithm(inf), inf);
}

// Folds all three tables into one 64-bit FNV-1a hash, so a change to a single bit of an entry
// changes the result. The order of the tables is part of the recorded value, and so is the
// machine's byte order, since the floats are hashed as they lie in memory.
TEST(Trig, TablesHoldTheRecordedBits) {
  Math::BuildTrigTables();
  uint64_t h = 14695981039346656037ull;
  for (const float* table : {Math::SinTable, Math::CosTable, Math::TanTable}) {
    // With 4-byte floats this is 1440 bytes a table, 4320 in all.
    unsigned char bytes[360 * sizeof(float)];
    std::memcpy(bytes, table, sizeof bytes);
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  }
  EXPECT_EQ(h, 0x8cb58a132d7355e9ull) << std::hex << h;
  // The hash tells that something differs but not where; these two entries give a plain value to
  // look at.
  EXPECT_EQ(Math::SinTable[0], 0.0f);
  EXPECT_EQ(Math::CosTable[0], 1.0f);
}
