#pragma once
#include <cstdint>

// Lattice gradient noise in one, two and three dimensions and fractal sums of it squashed
// into [0, 1]. The tables are filled from the engine's generator on first use, so the noise
// depends on the generator's state at that moment.
namespace Math {

constexpr int kNoiseSize = 256;
constexpr int kNoiseTable = kNoiseSize + kNoiseSize + 2;  // second half repeats the first

extern int32_t NoisePerm[kNoiseTable];
extern double NoiseGrad1[kNoiseTable];
extern double NoiseGrad2[kNoiseTable][2];
extern double NoiseGrad3[kNoiseTable][3];

void InitNoise();
// Forgets the tables, so the next noise call builds them again from the generator.
void ResetNoise();

double Noise1(double x);
double Noise2(const double v[2]);
double Noise3(const double v[3]);

double FractalNoise1(double x, double alpha, double beta, int32_t n);
double FractalNoise2(double x, double y, double alpha, double beta, int32_t n);
double FractalNoise3(double x, double y, double z, double alpha, double beta, int32_t n);

// Divide by the Euclidean length; a zero vector stays zero.
void Normalize2(double v[2]);
void Normalize3(double v[3]);

}  // namespace Math
