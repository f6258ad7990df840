#pragma once

// Sine, cosine, tangent, their inverses, the exponential and the logarithm made of IEEE
// additions, multiplications, divisions and square roots alone (and exact steps such as
// floor and scaling by powers of two), so that every machine of a match gets the same bits
// whatever its C library. Everything a turn's outcome depends on takes its transcendental
// functions from here; the float callers round the double result.
namespace Math {

double Sine(double x);
double Cosine(double x);
double Tangent(double x);
// Arguments outside [-1, 1] are clamped.
double ArcCosine(double x);
double ArcTangent(double x);
// e to the x; 0 below about -745, infinity above about 709.78.
double Exponential(double x);
// The natural logarithm; NaN for x < 0, -infinity for 0.
double Logarithm(double x);
// base to the exponent for base >= 0 (a negative base gives NaN); any base to the 0 is 1.
double Power(double base, double exponent);

// The float forms the world's code calls: the double result rounded to float.
float ACos(float x);
// ACos in degrees; NaN stays NaN.
float AcosDegrees(float x);
float Pow(float base, float exponent);

}  // namespace Math
