#include "engine/core/Trig.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Math {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.57079632679489661923;
// pi/2 split so that k * kHalfPiHigh is exact for the k we meet.
constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;
// ln 2 split the same way: k * kLn2High is exact for every exponent k of a double.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kLog2E = 1.44269504088896338700e+00;
constexpr double kSqrtHalf = 7.07106781186547524401e-01;

// Taylor series about 0, for |r| <= pi/4, summed from the smallest term up.
double SinSeries(double r) {
  const double r2 = r * r;
  double sum = 0.0;
  for (int n = 8; n >= 1; --n) sum = (1.0 + sum) * (-r2 / double((2 * n) * (2 * n + 1)));
  return r + r * sum;
}

double CosSeries(double r) {
  const double r2 = r * r;
  double sum = 0.0;
  for (int n = 9; n >= 1; --n) sum = (1.0 + sum) * (-r2 / double((2 * n - 1) * (2 * n)));
  return 1.0 + sum;
}

// Below this the quadrant q stays under 2^20, so q * kHalfPiHigh (33 significant bits) is
// exact and the two-step reduction holds. Every angle of honest play lies far below it, and
// its results there must never change: they are in every recorded match.
constexpr double kTwoStepLimit = 1647099.3291652855;  // 2^20 pi/2

// 2/pi in binary, 1280 bits after the point, most significant first: enough for the
// largest double, whose exponent reaches bit 971, plus the 192 bits the reduction uses.
constexpr std::uint32_t kTwoOverPi[40] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D,
};

// Bits first .. first + 31 of 2/pi (bit 1 is the first after the point), as one word.
std::uint32_t TwoOverPiBits(int first) {
  const int word = (first - 1) / 32, shift = (first - 1) % 32;
  const std::uint64_t pair = std::uint64_t(kTwoOverPi[word]) << 32 | kTwoOverPi[word + 1];
  return std::uint32_t(pair >> (32 - shift));
}

// The reduction of a large finite x >= kTwoStepLimit in whole numbers: x = M 2^E with M a
// 53-bit integer, and x 2/pi taken modulo 4 needs only the bits of 2/pi from bit E - 1 on
// (earlier bits add multiples of 4). 192 of them times M leave at least 137 bits of the
// fraction exact, more than the 61 that the closest double to a multiple of pi/2 cancels, so
// the remainder is right to the last place for every double, and integers and the IEEE
// operations give the same bits on every machine.
double ReduceLarge(double x, long long* k) {
  int exponent;
  const double mantissa = std::frexp(x, &exponent);
  const std::uint64_t m = std::uint64_t(std::ldexp(mantissa, 53));
  const int e = exponent - 53;
  const int first = e - 1 > 1 ? e - 1 : 1;
  // The window of 2/pi as six 32-bit limbs, least significant first, and its product with M.
  std::uint32_t window[6];
  for (int j = 0; j < 6; ++j) window[5 - j] = TwoOverPiBits(first + 32 * j);
  std::uint32_t product[8] = {};
  const std::uint32_t factor[2] = {std::uint32_t(m), std::uint32_t(m >> 32)};
  for (int a = 0; a < 2; ++a) {
    std::uint64_t carry = 0;
    for (int b = 0; b < 6; ++b) {
      const std::uint64_t t = std::uint64_t(factor[a]) * window[b] + product[a + b] + carry;
      product[a + b] = std::uint32_t(t);
      carry = t >> 32;
    }
    product[a + 6] = std::uint32_t(carry);
  }
  // The product's binary point lies `point` bits up (192 to 224); its bits from there on are
  // the quadrant, the ones below the fraction of a quarter turn.
  const int point = first + 191 - e;
  auto bit = [&](int i) { return (product[i / 32] >> (i % 32)) & 1u; };
  auto bits64 = [&](int top) {  // bits top .. top - 63, bits below 0 read as 0
    std::uint64_t v = 0;
    for (int i = top; i > top - 64; --i) v = v << 1 | (i >= 0 ? bit(i) : 0u);
    return v;
  };
  *k = static_cast<long long>(bit(point) | bit(point + 1) << 1);
  std::uint64_t high = bits64(point - 1), low = bits64(point - 65);
  bool negative = false;
  // From half a quarter on, the nearer quadrant is the next one, and the remainder negative.
  if ((high >> 63) != 0) {
    *k = (*k + 1) & 3;
    negative = true;
    low = ~low + 1;
    high = ~high + (low == 0 ? 1 : 0);
  }
  const double fraction = std::ldexp(double(high), -64) + std::ldexp(double(low), -128);
  const double r = fraction * kHalfPi;
  return negative ? -r : r;
}

// The quadrant k and the remainder r with x = k pi/2 + r, |r| <= pi/4 (about).
double Reduce(double x, long long* k) {
  if (std::fabs(x) >= kTwoStepLimit) {
    if (x > 0.0) return ReduceLarge(x, k);
    // sin and cos of -x from those of x: the quadrant and the remainder change sign.
    const double r = ReduceLarge(-x, k);
    *k = (4 - *k) & 3;
    return -r;
  }
  const double q = std::floor(x / kHalfPi + 0.5);
  *k = static_cast<long long>(std::fmod(q, 4.0));
  if (*k < 0) *k += 4;
  return (x - q * kHalfPiHigh) - q * kHalfPiLow;
}

// atan(t) for t >= 0.
double ArcTangentPositive(double t) {
  bool inverted = false;
  if (t > 1.0) {
    t = 1.0 / t;
    inverted = true;
  }
  // atan(t) = pi/6 + atan((t sqrt3 - 1) / (sqrt3 + t)) brings t under tan(pi/12).
  constexpr double kSqrt3 = 1.73205080756887729353;
  constexpr double kTanPi12 = 0.26794919243112270647;
  double offset = 0.0;
  if (t > kTanPi12) {
    t = (t * kSqrt3 - 1.0) / (kSqrt3 + t);
    offset = kPi / 6.0;
  }
  const double t2 = t * t;
  double sum = 0.0;
  for (int n = 16; n >= 1; --n) sum = sum * t2 * -1.0 + 1.0 / double(2 * n + 1);
  const double a = offset + (t - t * t2 * sum);
  return inverted ? kHalfPi - a : a;
}

}  // namespace

double Sine(double x) {
  if (!std::isfinite(x)) return x - x;
  long long k;
  const double r = Reduce(x, &k);
  switch (k) {
    case 0: return SinSeries(r);
    case 1: return CosSeries(r);
    case 2: return -SinSeries(r);
    default: return -CosSeries(r);
  }
}

double Cosine(double x) {
  if (!std::isfinite(x)) return x - x;
  long long k;
  const double r = Reduce(x, &k);
  switch (k) {
    case 0: return CosSeries(r);
    case 1: return -SinSeries(r);
    case 2: return -CosSeries(r);
    default: return SinSeries(r);
  }
}

double Tangent(double x) {
  if (!std::isfinite(x)) return x - x;
  long long k;
  const double r = Reduce(x, &k);
  const double s = SinSeries(r), c = CosSeries(r);
  // tan(r + pi/2) = -cot(r).
  return (k & 1) != 0 ? -c / s : s / c;
}

double ArcCosine(double x) {
  if (std::isnan(x)) return x;
  if (x >= 1.0) return 0.0;
  if (x <= -1.0) return kPi;
  // acos x = 2 atan(sqrt((1 - x) / (1 + x))).
  return 2.0 * ArcTangentPositive(std::sqrt((1.0 - x) / (1.0 + x)));
}

double ArcTangent(double x) {
  if (std::isnan(x)) return x;
  return x < 0.0 ? -ArcTangentPositive(-x) : ArcTangentPositive(x);
}

double Exponential(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.79) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  // x = k ln2 + r with |r| <= ln2 / 2; e^x = 2^k e^r, the power of two exact.
  const double k = std::floor(x * kLog2E + 0.5);
  const double r = (x - k * kLn2High) - k * kLn2Low;
  // e^r = 1 + r (1 + r/2 (1 + r/3 (...))), from the smallest term up.
  double sum = 0.0;
  for (int n = 14; n >= 1; --n) sum = (1.0 + sum) * r / double(n);
  return std::ldexp(1.0 + sum, int(k));
}

double Logarithm(double x) {
  if (std::isnan(x)) return x;
  if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  // x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(s), s = (m - 1) / (m + 1).
  int e;
  double m = std::frexp(x, &e);
  if (m < kSqrtHalf) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  // |s| < 0.172: s2^13 / 27 lies far below the last place.
  double sum = 0.0;
  for (int n = 13; n >= 1; --n) sum = s2 * (1.0 / double(2 * n + 1) + sum);
  const double lnM = 2.0 * s + 2.0 * s * sum;
  return double(e) * kLn2High + (double(e) * kLn2Low + lnM);
}

double Power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (std::isnan(base) || std::isnan(exponent) || base < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (base == 0.0) return exponent > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  if (base == 1.0) return 1.0;
  return Exponential(exponent * Logarithm(base));
}

float ACos(float x) { return float(ArcCosine(double(x))); }

float AcosDegrees(float x) {
  if (std::isnan(x)) return x;
  constexpr float kDegreesPerRadian = 180.0f / 3.14159265f;
  return ACos(x) * kDegreesPerRadian;
}

float Pow(float base, float exponent) { return float(Power(double(base), double(exponent))); }

}  // namespace Math
