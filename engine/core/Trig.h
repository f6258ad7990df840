#pragma once

// Sine, cosine and arc cosine made of IEEE additions, multiplications, divisions and square
// roots alone, so that every machine of a match gets the same bits whatever its C library.
// Everything a turn's outcome depends on takes its trigonometry from here.
namespace Math {

double Sine(double x);
double Cosine(double x);
// Arguments outside [-1, 1] are clamped.
double ArcCosine(double x);

}  // namespace Math
