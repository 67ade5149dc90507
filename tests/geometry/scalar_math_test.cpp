// Fast trigonometric polynomials to the float, the invalid-value and triangle tests, and the
// distance and angle between vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "torvane.h"

namespace {

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// exact: the float nearest the polynomial's value with single-precision argument and
// coefficients, worked out in exact rational arithmetic. figure: the published value and
// the half unit of its last digit.
struct PolynomialCase {
  const char* name;
  float (*fn)(float);
  float x;
  uint32_t exact;
  double figure, halfUnit;
};

float CallSin(float x) { return Sin(x); }
float CallCos(float x) { return Cos(x); }
float CallASin(float x) { return ASin(x); }
float CallACos(float x) { return ACos(x); }

TEST(ScalarMath, PolynomialsGiveTheFiguresToTheFloat) {
  const PolynomialCase cases[] = {
      {"Sin", CallSin, 0.5f, 0x3ef57777, 0.4794271, 5e-8},
      {"Cos", CallCos, 0.5f, 0x3f60a93f, 0.8775825, 5e-8},
      {"Sin", CallSin, 1.0f, 0x3f577777, 0.8416666, 5e-8},
      {"Cos", CallCos, 1.0f, 0x3f0a4fa5, 0.5402778, 5e-8},
      {"Sin", CallSin, 1.5707964f, 0x3f809445, 1.0045248, 5e-8},  // the polynomial overshoots
      {"Cos", CallCos, 1.5707964f, 0xba6a80e5, -0.0008946, 5e-8},
      {"Sin", CallSin, 3.0f, 0x3f066666, 0.525, 5e-4},  // below pi: not reduced
      {"Cos", CallCos, 3.0f, 0xbf919999, -1.1375, 5e-5},
      {"Sin", CallSin, 3.5f, 0xbf14e94f, -0.5816850, 5e-8},  // reduced to 3.5 - 6.2831855
      {"Sin", CallSin, 6.0f, 0xbe8f0f93, -0.2794157, 5e-8},
      {"Cos", CallCos, 6.0f, 0x3f75cdb7, 0.9601702, 5e-8},
      {"Sin", CallSin, -1.0f, 0xbf577777, -0.8416666, 5e-8},
      {"Sin", CallSin, -3.5f, 0x3f14e94f, 0.5816850, 5e-8},
      {"Cos", CallCos, -6.0f, 0x3f75cdb7, 0.9601702, 5e-8},
      // pi in single precision lies above pi, so it loses a turn too.
      {"Sin", CallSin, 3.14159274f, 0xbf0627be, -0.5240439, 5e-8},
      {"Cos", CallCos, 3.14159274f, 0xbf9b0d9c, -1.2113528, 5e-8},
      {"ASin", CallASin, 1.0f, 0x3f9eeeef, 1.2416667, 5e-8},  // not pi/2
      {"ACos", CallACos, 1.0f, 0x3ea883b0, 0.3291297, 5e-8},
      {"ACos", CallACos, 0.0f, 0x3fc90fdb, 1.5707964, 5e-8},
      {"ASin", CallASin, 0.5f, 0x3f05eeef, 0.5231771, 5e-8},
      {"ASin", CallASin, -0.75f, 0xbf568e66, -0.8381103, 5e-8},
      {"ACos", CallACos, 2.0f, 0xc0853381, -4.1625371, 5e-7},  // no clamping
  };
  for (const PolynomialCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << c.x << ")");
    const float result = c.fn(c.x);
    EXPECT_EQ(Bits(result), c.exact) << result;
    EXPECT_NEAR(result, c.figure, c.halfUnit);
  }
  EXPECT_EQ(Bits(Sin(0.0f)), Bits(0.0f));
  EXPECT_EQ(Cos(0.0f), 1.0f);
}

TEST(ScalarMath, SinIsOddAndCosEvenWithinOneTurn) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(-6.28f, 6.28f);
  for (int i = 0; i < 20000; ++i) {
    const float x = angle(rng);
    ASSERT_EQ(Sin(-x), -Sin(x)) << x;
    ASSERT_EQ(Cos(-x), Cos(x)) << x;
  }
}

TEST(ScalarMath, PolynomialErrorsStayWithinTheirBounds) {
  double sinError = 0, cosError = 0, sinErrorSmall = 0, cosErrorSmall = 0;
  for (int i = -10000; i <= 10000; ++i) {
    const float x = 1.5707964f * static_cast<float>(i) / 10000.0f;
    sinError = std::max(sinError, std::fabs(Sin(x) - std::sin(static_cast<double>(x))));
    cosError = std::max(cosError, std::fabs(Cos(x) - std::cos(static_cast<double>(x))));
    if (std::fabs(x) <= 0.7853982f) {
      sinErrorSmall = std::max(sinErrorSmall, std::fabs(Sin(x) - std::sin(static_cast<double>(x))));
      cosErrorSmall = std::max(cosErrorSmall, std::fabs(Cos(x) - std::cos(static_cast<double>(x))));
    }
  }
  EXPECT_LT(sinError, 0.0046);
  EXPECT_LT(cosError, 0.0009);
  EXPECT_LT(sinErrorSmall, 0.00004);
  EXPECT_LT(cosErrorSmall, 0.000004);
}

// Two turns or more: whole turns come off first, so the result follows the sine again.
TEST(ScalarMath, WideArgumentsAreReducedByWholeTurns) {
  for (int turns : {1, 2, 5, -1, -3, 100, -1000, 20000}) {
    SCOPED_TRACE(turns);
    const double base = turns * 6.283185307179586;
    for (double offset : {0.5, -0.5, 1.0, 2.5, -3.0}) {
      const float x = static_cast<float>(base + offset);
      // The argument itself is rounded to float; compare with the polynomial at the rounded
      // argument's true offset from the whole turns.
      const float offsetOfFloat = static_cast<float>(static_cast<double>(x) - base);
      EXPECT_NEAR(Sin(x), Sin(offsetOfFloat), 2e-6) << x;
      EXPECT_NEAR(Cos(x), Cos(offsetOfFloat), 2e-6) << x;
    }
  }
  // 2pi in single precision sits just above 2pi: the wide path, nearly 0 and 1.
  EXPECT_NEAR(Sin(6.2831855f), 0.0f, 1e-6);
  EXPECT_NEAR(Cos(6.2831855f), 1.0f, 1e-6);
  EXPECT_NEAR(Sin(-6.2831855f), 0.0f, 1e-6);
  EXPECT_NEAR(Sin(1e6f), std::sin(1e6), 0.53);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(std::isnan(Sin(inf)));
  EXPECT_TRUE(std::isnan(Cos(-inf)));
  EXPECT_TRUE(std::isnan(Sin(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ScalarMath, IsValidFloatLooksForOnePattern) {
  EXPECT_EQ(IsValidFloat(FromBits(0xFFC00000)), 0u);
  EXPECT_EQ(IsValidFloat(FromBits(0x7FC00000)), 1u);  // positive quiet NaN
  EXPECT_EQ(IsValidFloat(FromBits(0xFFC00001)), 1u);
  EXPECT_EQ(IsValidFloat(std::numeric_limits<float>::infinity()), 1u);
  EXPECT_EQ(IsValidFloat(0.0f), 1u);
  volatile float zero = 0.0f;
  const float invalid = zero / zero;  // what the FPU makes of 0/0
  EXPECT_EQ(Bits(invalid), 0xFFC00000u);
  EXPECT_EQ(IsValidFloat(invalid), 0u);
}

TEST(ScalarMath, IsValidVector3FindsTheInvalidComponentAnywhere) {
  VECTOR3 v[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(IsValidVector3(v, 3), 1u);
  EXPECT_EQ(IsValidVector3(v, 0), 1u);  // nothing to find
  for (int word = 0; word < 9; ++word) {
    VECTOR3 w[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const uint32_t invalid = 0xFFC00000;
    std::memcpy(reinterpret_cast<unsigned char*>(w) + 4 * word, &invalid, 4);
    EXPECT_EQ(IsValidVector3(w, 3), 0u) << word;
    EXPECT_EQ(IsValidVector3(w, static_cast<uint32_t>(word / 3)), 1u) << "beyond the count";
  }
  VECTOR3 other[2] = {{1, 2, 3}, {4, 5, FromBits(0x7FC00000)}};
  EXPECT_EQ(IsValidVector3(other, 2), 1u);
}

TEST(ScalarMath, IsValidTriRejectsCoincidentPointsOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    VECTOR3 p0, p1, p2;
    uint32_t valid;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1},  // collinear still counts
      {{1, 2, 3}, {1, 2, 3}, {0, 1, 0}, 0},
      {{1, 2, 3}, {0, 1, 0}, {1, 2, 3}, 0},  // p0 = p2
      {{0, 1, 0}, {1, 2, 3}, {1, 2, 3}, 0},
      {{-0.0f, 0, 0}, {0.0f, 0, 0}, {5, 5, 5}, 0},  // -0 equals +0
      {{nan, 0, 0}, {nan, 0, 0}, {5, 5, 5}, 1},     // NaN never equals
      {{1, 2, 3}, {1, 2, 3.0000002f}, {1, 2, 3.0000005f}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidTri(&c.p0, &c.p1, &c.p2), c.valid) << c.p0.x << "," << c.p2.z;
}

TEST(ScalarMath, DistanceAndAngles) {
  const VECTOR3 a{1, 2, 3}, b{-2, 2.5f, 1};
  EXPECT_FLOAT_EQ(CalcDistance(&a, &b), 3.6400549f);  // sqrt(9 + 0.25 + 4)
  EXPECT_EQ(CalcDistance(&a, &a), 0.0f);

  const VECTOR3 x{1, 0, 0}, y2{0, 2, 0}, minus3x{-3, 0, 0}, diagonal{1, 1, 0};
  EXPECT_EQ(CalcCosAngle(&x, &y2), 0.0f);
  EXPECT_FLOAT_EQ(CalcAngle(&x, &y2), 1.5707964f);
  EXPECT_FLOAT_EQ(CalcAngle(&x, &minus3x), 3.1415927f);
  EXPECT_FLOAT_EQ(CalcCosAngle(&x, &diagonal), 0.70710677f);
  EXPECT_FLOAT_EQ(CalcAngle(&x, &diagonal), 0.78539819f);

  const VECTOR3 zero{0, 0, 0};
  EXPECT_TRUE(std::isnan(CalcCosAngle(&x, &zero)));
  EXPECT_TRUE(std::isnan(CalcAngle(&zero, &x)));
}

// Parallel vectors whose cosine rounds just past 1 still give 0 (and opposite ones pi).
TEST(ScalarMath, AngleOfParallelVectorsIsNeverNaN) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> component(-100.0f, 100.0f), factor(0.01f, 100.0f);
  for (int i = 0; i < 20000; ++i) {
    const VECTOR3 v{component(rng), component(rng), component(rng)};
    const float s = factor(rng);
    const VECTOR3 same{v.x * s, v.y * s, v.z * s}, opposite{-v.x * s, -v.y * s, -v.z * s};
    const float toSame = CalcAngle(&v, &same), toOpposite = CalcAngle(&v, &opposite);
    ASSERT_FALSE(std::isnan(toSame) || std::isnan(toOpposite)) << v.x << " " << v.y << " " << v.z << " " << s;
    ASSERT_NEAR(toSame, 0.0f, 1e-3f);
    ASSERT_NEAR(toOpposite, 3.1415927f, 1e-3f);
  }
}

}  // namespace
