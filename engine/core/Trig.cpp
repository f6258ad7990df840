#include "engine/core/Trig.h"

#include <cmath>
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

// The quadrant k and the remainder r with x = k pi/2 + r, |r| <= pi/4 (about).
double Reduce(double x, long long* k) {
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
