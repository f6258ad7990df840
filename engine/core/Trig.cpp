#include "engine/core/Trig.h"

#include <cmath>

namespace Math {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.57079632679489661923;
// pi/2 split so that k * kHalfPiHigh is exact for the k we meet.
constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;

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

double ArcCosine(double x) {
  if (std::isnan(x)) return x;
  if (x >= 1.0) return 0.0;
  if (x <= -1.0) return kPi;
  // acos x = 2 atan(sqrt((1 - x) / (1 + x))).
  return 2.0 * ArcTangentPositive(std::sqrt((1.0 - x) / (1.0 + x)));
}

}  // namespace Math
