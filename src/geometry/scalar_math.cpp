#include "geometry/scalar_math.h"

#include <cmath>
#include <cstring>

namespace tv {

namespace {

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

bool HasInvalidBits(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits == kInvalidFloatBits;
}

}  // namespace

float FastSin(float x) {
  const double r = InOneTurn(x) ? ReduceOneTurn(x) : ReduceWholeTurns(x);
  return static_cast<float>(SinPolynomial(r));
}

float FastCos(float x) {
  const double r = InOneTurn(x) ? ReduceOneTurn(x) : ReduceWholeTurns(x);
  return static_cast<float>(CosPolynomial(r));
}

float FastASin(float x) {
  const double d = x;
  const double d3 = d * d * d;
  return static_cast<float>(d + d3 * kSinC3 + d3 * d * d * kASinC5);
}

double ACosPolynomial(double x) {
  const double x3 = x * x * x;
  return static_cast<double>(kHalfPi) - x - x3 * kSinC3 - x3 * x * x * kASinC5;
}

float FastACos(float x) { return static_cast<float>(ACosPolynomial(x)); }

bool IsValidFloatBits(float x) { return !HasInvalidBits(x); }

// Word by word, so that no component passes through a floating-point register.
bool IsValidVector3Array(const VECTOR3* v, uint32_t count) {
  const unsigned char* word = reinterpret_cast<const unsigned char*>(v);
  for (uint64_t i = 0; i < uint64_t{3} * count; ++i, word += sizeof(uint32_t)) {
    uint32_t bits;
    std::memcpy(&bits, word, sizeof bits);
    if (bits == kInvalidFloatBits) return false;
  }
  return true;
}

bool IsValidTriangle(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2) {
  const auto same = [](const VECTOR3& a, const VECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  return !same(p0, p1) && !same(p0, p2) && !same(p1, p2);
}

float Distance(const VECTOR3& a, const VECTOR3& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  const double dz = static_cast<double>(b.z) - a.z;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

namespace {

double CosAngleDouble(const VECTOR3& a, const VECTOR3& b) {
  const double dot = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
  const double aa = static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y + static_cast<double>(a.z) * a.z;
  const double bb = static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y + static_cast<double>(b.z) * b.z;
  return dot / (std::sqrt(aa) * std::sqrt(bb));
}

}  // namespace

float CosAngle(const VECTOR3& a, const VECTOR3& b) { return static_cast<float>(CosAngleDouble(a, b)); }

float Angle(const VECTOR3& a, const VECTOR3& b) {
  double c = CosAngleDouble(a, b);
  // Rounding can carry the cosine of (anti)parallel vectors just past +-1; NaN stays NaN.
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return static_cast<float>(std::acos(c));
}

}  // namespace tv

extern "C" {

TORVANE_API float TORVANE_CALL Sin(float x) { return tv::FastSin(x); }
TORVANE_API float TORVANE_CALL Cos(float x) { return tv::FastCos(x); }
TORVANE_API float TORVANE_CALL ASin(float x) { return tv::FastASin(x); }
TORVANE_API float TORVANE_CALL ACos(float x) { return tv::FastACos(x); }

TORVANE_API uint32_t TORVANE_CALL IsValidFloat(float x) { return tv::IsValidFloatBits(x) ? 1 : 0; }

TORVANE_API uint32_t TORVANE_CALL IsValidVector3(const VECTOR3* pv3, uint32_t dwCount) {
  return tv::IsValidVector3Array(pv3, dwCount) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL IsValidTri(const VECTOR3* pv3P0, const VECTOR3* pv3P1, const VECTOR3* pv3P2) {
  return tv::IsValidTriangle(*pv3P0, *pv3P1, *pv3P2) ? 1 : 0;
}

TORVANE_API float TORVANE_CALL CalcDistance(const VECTOR3* pv3A, const VECTOR3* pv3B) {
  return tv::Distance(*pv3A, *pv3B);
}

TORVANE_API float TORVANE_CALL CalcCosAngle(const VECTOR3* pv3A, const VECTOR3* pv3B) {
  return tv::CosAngle(*pv3A, *pv3B);
}

TORVANE_API float TORVANE_CALL CalcAngle(const VECTOR3* pv3A, const VECTOR3* pv3B) { return tv::Angle(*pv3A, *pv3B); }

}  // extern "C"
