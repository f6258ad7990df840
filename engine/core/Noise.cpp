/*
 * Computes smooth pseudo-random values by blending gradients stored at whole-number lattice
 * points. Each noise call makes sure the shared tables are filled, splits its coordinates into a
 * cell and offsets with Setup, picks corner gradients through the permutation table, and blends
 * their dot products with SCurve and Lerp. The fractal functions add up such calls at changing
 * scales. Since the tables are drawn from the shared random generator, the moment of the first
 * call affects both the noise and the generator's later numbers.
 */
#include "engine/core/Noise.h"

#include <cmath>

#include "engine/core/Random.h"

namespace Math {

int32_t NoisePerm[kNoiseTable];
double NoiseGrad1[kNoiseTable];
double NoiseGrad2[kNoiseTable][2];
double NoiseGrad3[kNoiseTable][3];

namespace {

bool needsInit = true;

// A multiple of 256, so adding it does not change the cell. It makes coordinates down to -4096
// non-negative, where truncation equals rounding down.
constexpr double kLatticeOffset = 4096.0;

// For a non-negative draw the result runs from -1 to 255/256: a draw of 300 gives 44 / 256 =
// 0.171875.
double GradientComponent() { return double((RandomInt31() % 512) - 256) / 256.0; }

double SCurve(double r) { return r * r * (3.0 - 2.0 * r); }
double Lerp(double s, double a, double b) { return a + s * (b - a); }

// One coordinate's lattice cell and the offsets from its two corners.
struct Lattice {
  int b0, b1;
  double r0, r1;
};

Lattice Setup(double c) {
  double t = c + kLatticeOffset;
  double whole = std::trunc(t);
  int cell;
  if (std::fabs(whole) < 2147483648.0) {
    cell = int(whole) & 255;
  } else {
    // Out of int range (or NaN): same cell as the two's-complement low byte, without the
    // undefined conversion.
    double m = std::fmod(whole, 256.0);
    if (m < 0.0) m += 256.0;
    // NaN fails both comparisons and takes cell 0, which keeps the table lookups in range; the
    // offsets still carry the NaN into the result.
    cell = (m >= 0.0 && m < 256.0) ? int(m) : 0;
  }
  Lattice l;
  l.b0 = cell;
  // Cell 255 is followed by cell 0, so the noise repeats every 256 units.
  l.b1 = (cell + 1) & 255;
  l.r0 = t - whole;
  l.r1 = l.r0 - 1.0;
  return l;
}

void EnsureInit() {
  if (needsInit) {
    needsInit = false;
    InitNoise();
  }
}

double At2(const double g[2], double rx, double ry) { return rx * g[0] + ry * g[1]; }
double At3(const double g[3], double rx, double ry, double rz) {
  return rx * g[0] + ry * g[1] + rz * g[2];
}

}  // namespace

void Normalize2(double v[2]) {
  double s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (s == 0.0) return;  // a zero gradient would turn every lookup of it into NaN
  v[0] /= s;
  v[1] /= s;
}

void Normalize3(double v[3]) {
  double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (s == 0.0) return;
  v[0] /= s;
  v[1] /= s;
  v[2] /= s;
}

// Takes 1791 draws: six for each of the 256 entries, then 255 for the shuffle. Changing their
// order gives different noise from the same generator state.
void InitNoise() {
  for (int i = 0; i < kNoiseSize; ++i) {
    NoisePerm[i] = i;
    NoiseGrad1[i] = GradientComponent();
    for (int k = 0; k < 2; ++k) NoiseGrad2[i][k] = GradientComponent();
    Normalize2(NoiseGrad2[i]);
    for (int k = 0; k < 3; ++k) NoiseGrad3[i][k] = GradientComponent();
    Normalize3(NoiseGrad3[i]);
  }
  // Entries are only swapped, so the table still holds each of 0 to 255 once.
  for (int i = kNoiseSize - 1; i > 0; --i) {
    int j = RandomInt31() % kNoiseSize;
    int32_t swap = NoisePerm[i];
    NoisePerm[i] = NoisePerm[j];
    NoisePerm[j] = swap;
  }
  // The repeat lets the lookups add a cell to a table value, at most 255 + 255 = 510, without
  // wrapping. The copy must run upwards: entries 512 and 513 are read from 256 and 257, which the
  // first two passes fill.
  for (int i = 0; i < kNoiseSize + 2; ++i) {
    NoisePerm[kNoiseSize + i] = NoisePerm[i];
    NoiseGrad1[kNoiseSize + i] = NoiseGrad1[i];
    for (int k = 0; k < 2; ++k) NoiseGrad2[kNoiseSize + i][k] = NoiseGrad2[i][k];
    for (int k = 0; k < 3; ++k) NoiseGrad3[kNoiseSize + i][k] = NoiseGrad3[i][k];
  }
}

void ResetNoise() { needsInit = true; }

// At a whole-number coordinate the offset and the blend weight are both 0, so the result is 0.
double Noise1(double x) {
  EnsureInit();
  Lattice lx = Setup(x);
  double u = lx.r0 * NoiseGrad1[NoisePerm[lx.b0]];
  double v = lx.r1 * NoiseGrad1[NoisePerm[lx.b1]];
  return Lerp(SCurve(lx.r0), u, v);
}

double Noise2(const double vec[2]) {
  EnsureInit();
  Lattice lx = Setup(vec[0]), ly = Setup(vec[1]);
  // The x cell's table value is added to the y cell and looked up again, which gives each of the
  // four corners its own gradient index.
  int i = NoisePerm[lx.b0], j = NoisePerm[lx.b1];
  int b00 = NoisePerm[i + ly.b0], b10 = NoisePerm[j + ly.b0];
  int b01 = NoisePerm[i + ly.b1], b11 = NoisePerm[j + ly.b1];
  double sx = SCurve(lx.r0), sy = SCurve(ly.r0);
  double a = Lerp(sx, At2(NoiseGrad2[b00], lx.r0, ly.r0), At2(NoiseGrad2[b10], lx.r1, ly.r0));
  double b = Lerp(sx, At2(NoiseGrad2[b01], lx.r0, ly.r1), At2(NoiseGrad2[b11], lx.r1, ly.r1));
  return Lerp(sy, a, b);
}

double Noise3(const double vec[3]) {
  EnsureInit();
  Lattice lx = Setup(vec[0]), ly = Setup(vec[1]), lz = Setup(vec[2]);
  int i = NoisePerm[lx.b0], j = NoisePerm[lx.b1];
  int b00 = NoisePerm[i + ly.b0], b10 = NoisePerm[j + ly.b0];
  int b01 = NoisePerm[i + ly.b1], b11 = NoisePerm[j + ly.b1];
  double sx = SCurve(lx.r0), sy = SCurve(ly.r0), sz = SCurve(lz.r0);

  // Blends the four corners of one z face; the z cell is added straight to the gradient index,
  // without another permutation lookup.
  auto plane = [&](int bz, double rz) {
    double a = Lerp(sx, At3(NoiseGrad3[b00 + bz], lx.r0, ly.r0, rz),
                    At3(NoiseGrad3[b10 + bz], lx.r1, ly.r0, rz));
    double b = Lerp(sx, At3(NoiseGrad3[b01 + bz], lx.r0, ly.r1, rz),
                    At3(NoiseGrad3[b11 + bz], lx.r1, ly.r1, rz));
    return Lerp(sy, a, b);
  };
  return Lerp(sz, plane(lz.b0, lz.r0), plane(lz.b1, lz.r1));
}

// With alpha 2, beta 2 and n 3 the sum is Noise1(x) + Noise1(2x) / 2 + Noise1(4x) / 4. With n of 0
// or less it stays 0 and the result is 1. Alpha must not be 0 when n is above 1, as later terms
// divide by it.
double FractalNoise1(double x, double alpha, double beta, int32_t n) {
  double sum = 0.0, scale = 1.0;
  for (int32_t k = 0; k < n; ++k) {
    sum += Noise1(x) / scale;
    scale *= alpha;
    x *= beta;
  }
  return (std::cos(7.0 * sum) + 1.0) * 0.5;
}

double FractalNoise2(double x, double y, double alpha, double beta, int32_t n) {
  double sum = 0.0, scale = 1.0;
  double p[2] = {x, y};
  for (int32_t k = 0; k < n; ++k) {
    sum += Noise2(p) / scale;
    scale *= alpha;
    p[0] *= beta;
    p[1] *= beta;
  }
  return (std::cos(7.0 * sum) + 1.0) * 0.5;
}

double FractalNoise3(double x, double y, double z, double alpha, double beta, int32_t n) {
  double sum = 0.0, scale = 1.0;
  double p[3] = {x, y, z};
  for (int32_t k = 0; k < n; ++k) {
    sum += Noise3(p) / scale;
    scale *= alpha;
    p[0] *= beta;
    p[1] *= beta;
    p[2] *= beta;
  }
  return (std::cos(7.0 * sum) + 1.0) * 0.5;
}

}  // namespace Math
