// Scalar math (torvane.h): the fast polynomials, the invalid-value and triangle tests, and the
// distance and angle between vectors.
//
// The polynomials take float constants and the float argument, are evaluated in double and
// rounded once to float, so each result is the float nearest the polynomial's value.
#include "geometry/scalar_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "torvane.h"

namespace tv {

namespace {

constexpr float kInvPi = 0.31830987f;

// The pattern 0xFFC00000: the negative quiet NaN that the FPU produces for 0/0 and the like.
constexpr uint32_t kInvalidFloatBits = 0xFFC00000u;

constexpr double kSinC3 = 0.16666667f;   // 1/6
constexpr double kSinC5 = 0.0083333338f;  // 1/120
constexpr double kCosC2 = 0.5f;
constexpr double kCosC4 = 0.041666668f;   // 1/24
constexpr double kCosC6 = 0.0013888889f;  // 1/720
constexpr double kASinC5 = 0.075f;

double SinPolynomial(double x) {
  const double x3 = x * x * x;
  const double x5 = x3 * x * x;
  return x - x3 * kSinC3 + x5 * kSinC5;
}

double CosPolynomial(double x) {
  const double x2 = x * x;
  const double x4 = x2 * x2;
  const double x6 = x4 * x2;
  return 1.0 - x2 * kCosC2 + x4 * kCosC4 - x6 * kCosC6;
}

// For |x| < 2pi: n = trunc(x / pi) taken in single precision, then one whole turn off when
// n is not 0. Exact: for |x| in [pi, 2pi) the difference x - 2pi is representable.
inline double ReduceOneTurn(float x) {
  const int n = static_cast<int>(x * kInvPi);
  return n == 0 ? x : static_cast<double>(x) - n * static_cast<double>(kTwoPi);
}

bool InOneTurn(float x) { return std::fabs(x) < kTwoPi; }

// |x| >= 2pi, infinities and NaN: whole turns off into [-pi, pi] (NaN stays NaN).
[[gnu::noinline, gnu::cold]] double ReduceWholeTurns(float x) {
  constexpr double kTwoPiDouble = 6.283185307179586;
  return std::remainder(static_cast<double>(x), kTwoPiDouble);
}

double CosAngleDouble(const VECTOR3& a, const VECTOR3& b) {
  const double dot = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
  const double aa = static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y + static_cast<double>(a.z) * a.z;
  const double bb = static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y + static_cast<double>(b.z) * b.z;
  return dot / (std::sqrt(aa) * std::sqrt(bb));
}

}  // namespace

float FastSin(float x) {
  const double r = InOneTurn(x) ? ReduceOneTurn(x) : ReduceWholeTurns(x);
  return static_cast<float>(SinPolynomial(r));
}

double ACosPolynomial(double x) {
  const double x3 = x * x * x;
  return static_cast<double>(kHalfPi) - x - x3 * kSinC3 - x3 * x * x * kASinC5;
}

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API float TORVANE_CALL Sin(float x) { return FastSin(x); }

TORVANE_API float TORVANE_CALL Cos(float x) {
  const double r = InOneTurn(x) ? ReduceOneTurn(x) : ReduceWholeTurns(x);
  return static_cast<float>(CosPolynomial(r));
}

TORVANE_API float TORVANE_CALL ASin(float x) {
  const double d = x;
  const double d3 = d * d * d;
  return static_cast<float>(d + d3 * kSinC3 + d3 * d * d * kASinC5);
}

TORVANE_API float TORVANE_CALL ACos(float x) { return static_cast<float>(ACosPolynomial(x)); }

TORVANE_API uint32_t TORVANE_CALL IsValidFloat(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits == kInvalidFloatBits ? 0 : 1;
}

// Word by word, so that no component passes through a floating-point register.
TORVANE_API uint32_t TORVANE_CALL IsValidVector3(const VECTOR3* pv3, uint32_t dwCount) {
  const unsigned char* word = reinterpret_cast<const unsigned char*>(pv3);
  for (uint64_t i = 0; i < uint64_t{3} * dwCount; ++i, word += sizeof(uint32_t)) {
    uint32_t bits;
    std::memcpy(&bits, word, sizeof bits);
    if (bits == kInvalidFloatBits) return 0;
  }
  return 1;
}

TORVANE_API uint32_t TORVANE_CALL IsValidTri(const VECTOR3* pv3P0, const VECTOR3* pv3P1, const VECTOR3* pv3P2) {
  const auto same = [](const VECTOR3& a, const VECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  return same(*pv3P0, *pv3P1) || same(*pv3P0, *pv3P2) || same(*pv3P1, *pv3P2) ? 0 : 1;
}

TORVANE_API float TORVANE_CALL CalcDistance(const VECTOR3* pv3A, const VECTOR3* pv3B) {
  const double dx = static_cast<double>(pv3B->x) - pv3A->x;
  const double dy = static_cast<double>(pv3B->y) - pv3A->y;
  const double dz = static_cast<double>(pv3B->z) - pv3A->z;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

TORVANE_API float TORVANE_CALL CalcCosAngle(const VECTOR3* pv3A, const VECTOR3* pv3B) {
  return static_cast<float>(CosAngleDouble(*pv3A, *pv3B));
}

TORVANE_API float TORVANE_CALL CalcAngle(const VECTOR3* pv3A, const VECTOR3* pv3B) {
  double c = CosAngleDouble(*pv3A, *pv3B);
  // Rounding can carry the cosine of (anti)parallel vectors just past +-1; NaN stays NaN.
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return static_cast<float>(std::acos(c));
}

}  // extern "C"
