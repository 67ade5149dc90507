// Fast sine, cosine, arcsine and arccosine polynomials, tests for the invalid-operation
// value and for degenerate triangles, and the distance and angle between vectors.
//
// The polynomials take float constants and the float argument, are evaluated in double
// and rounded once to float, so each result is the float nearest the polynomial's value.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv {

constexpr float kPi = 3.14159274f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvPi = 0.31830987f;

// The pattern 0xFFC00000: the negative quiet NaN that the FPU produces for 0/0 and the like.
constexpr uint32_t kInvalidFloatBits = 0xFFC00000u;

// x - x^3/6 + x^5/120 after reducing x into [-pi, pi]. Arguments in (-2pi, 2pi) lose or gain
// one turn when their magnitude is pi or more (n = trunc(x / pi)); larger ones and NaN take
// the wide path below. Accurate for small angles only.
float FastSin(float x);
// 1 - x^2/2 + x^4/24 - x^6/720 after the same reduction.
float FastCos(float x);
// x + x^3/6 + 0.075 x^5 and pi/2 minus it. No clamping: the polynomials are simply evaluated.
float FastASin(float x);
float FastACos(float x);
// The arccosine polynomial itself, for callers that hold a wider argument.
double ACosPolynomial(double x);

bool IsValidFloatBits(float x);
// False at the first of the 3 * count components that holds kInvalidFloatBits.
bool IsValidVector3Array(const VECTOR3* v, uint32_t count);
// False when two of the points are equal component by component.
bool IsValidTriangle(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2);

float Distance(const VECTOR3& a, const VECTOR3& b);
float CosAngle(const VECTOR3& a, const VECTOR3& b);
// The accurate arc cosine of CosAngle, with the cosine clamped into [-1, 1]; NaN for a
// zero-length vector.
float Angle(const VECTOR3& a, const VECTOR3& b);

}  // namespace tv
