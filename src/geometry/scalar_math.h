// The fast sine and the arc cosine polynomial, which the quaternion slerp shares with the Sin
// and ACos exports (torvane.h, "Scalar math"), and the angles the rotations need.
#pragma once

namespace tv {

constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// The body of Sin.
float FastSin(float x);

// ACos's polynomial, for a cosine held in double.
double ACosPolynomial(double x);

}  // namespace tv
