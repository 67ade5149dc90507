// x86 and x86-64 compute floats the same way (SSE2, no excess precision, no fused
// multiply-add), so the geometry functions give the same bits on both. The digests below
// were taken on x86-64; the x86 run must reproduce them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "test_support.h"
#include "torvane.h"

namespace {

using tv::test::Digest;

// Inputs from integers alone, so that nothing but the functions under test does float work.
float Grid(uint32_t i) { return static_cast<float>(static_cast<int32_t>((i * 2654435761u) % 20001u) - 10000) / 64.0f; }

// Each pass feeds one grid value through the four trigonometric functions and two grid triples
// through the distance and angle functions. Every result goes into one running digest, so a single
// differing bit in any of the 20000 passes changes the final value.
TEST(SameResults, ScalarMathDigest) {
  Digest d;
  for (uint32_t i = 0; i < 20000; ++i) {
    // Grid(0) is -10000 / 64 = -156.25, so x = -9.765625, the most negative value the loop can
    // produce.
    const float x = Grid(i) / 16.0f;  // (-10, 10): both reduction paths
    d.Add(Sin(x));
    d.Add(Cos(x));
    // Dividing by 10 keeps the ASin and ACos arguments within [-0.9765625, 0.9765625].
    d.Add(ASin(x / 10.0f));
    d.Add(ACos(x / 10.0f));
    const VECTOR3 a{Grid(i), Grid(i + 1), Grid(i + 2)}, b{Grid(i + 3), Grid(i + 4), Grid(i + 5)};
    d.Add(CalcDistance(&a, &b));
    d.Add(CalcCosAngle(&a, &b));
    d.Add(CalcAngle(&a, &b));
  }
  EXPECT_EQ(d.value, 0x4b1869d32c35993cull) << std::hex << d.value;
}

// 4099 is 4 * 1024 + 3, so grouping the vertices by four leaves a remainder of three.
TEST(SameResults, TransformDigest) {
  const uint32_t count = 4099;
  std::vector<VECTOR4> in(count);
  for (uint32_t i = 0; i < count; ++i) in[i] = {Grid(4 * i), Grid(4 * i + 1), Grid(4 * i + 2), Grid(4 * i + 3)};
  MATRIX4 m;
  // Matrix entries use grid indices 100000 to 100015, clear of the vertex indices 0 to 16395, and
  // lie within [-1.5625, 1.5625].
  for (int k = 0; k < 16; ++k) m.m[k / 4][k % 4] = Grid(100000 + k) / 100.0f;

  Digest d;
  std::vector<VECTOR3> v3(count), out3(count);
  std::vector<VECTOR4> out4(count);
  for (uint32_t i = 0; i < count; ++i) v3[i] = {in[i].x, in[i].y, in[i].z};
  TransformVector3_VPTR2(out3.data(), v3.data(), &m, count);
  TransformV3TOV4(out4.data(), v3.data(), &m, count);
  for (uint32_t i = 0; i < count; ++i) d.Add(out3[i]), d.Add(out4[i]);
  // This overwrites out4 only after its earlier contents have gone into the digest.
  TransformVector4_VPTR2(out4.data(), in.data(), &m, count);
  // This must run after the four-component transform because it rewrites, in place, the array that
  // transform reads; the 16-byte stride moves from one vertex's x, y, z to the next.
  TransformNSizeVector3_VPTR1(reinterpret_cast<VECTOR3*>(in.data()), sizeof(VECTOR4), &m, count);
  for (uint32_t i = 0; i < count; ++i) d.Add(out4[i]), d.Add(in[i]);
  EXPECT_EQ(d.value, 0xd51b050da5f7db60ull) << std::hex << d.value;
}

TEST(SameResults, RotationAndViewDigest) {
  Digest d;
  for (uint32_t i = 0; i < 2000; ++i) {
    // 0.48² + 0.6² + 0.64² = 1, so the axis has unit length up to float rounding.
    const VECTOR3 axis{0.48f, 0.6f, 0.64f};
    // The angle stays within [-0.078125, 0.078125].
    const float angle = Grid(i) / 2000.0f;
    MATRIX4 m;
    d.Add(*SetRotationMatrix(&m, &axis, angle));
    QUATERNION q, r, s;
    QuaternionFromRotation(&q, &axis, angle);
    d.Add(*MatrixFromQuaternion(&m, &q));
    QUATERNION identity{0, 0, 0, 1};
    d.Add(*QuaternionSlerp(&r, &identity, &q, 0.3f));
    d.Add(*QuaternionMultiply(&s, &q, &r));
    const VECTOR3 eye{Grid(i), Grid(i + 1), Grid(i + 2)}, at{Grid(i + 3), Grid(i + 4), Grid(i + 5)}, up{0, 1, 0};
    VECTOR3 angles, orbit;
    ConvertFromTo2YPR(&at, &angles);
    d.Add(angles);
    RotatePositionWithPivot(&orbit, &eye, &at, &angles, angle, angle * 0.5f);
    d.Add(orbit);
    VIEW_VOLUME v{};
    MakeViewVolume(&v, &eye, &at, &up, 1.0f + angle * 0.1f, 1.5f, 100.0f);
    d.Add(v);
    MakeViewVolumeWithOrtho(&v, &eye, &at, &up, 20.0f, 1.5f, 100.0f);
    d.Add(v);
    const BOUNDING_SPHERE sphere{at, 1.0f};
    MakeViewVolumeIncludingSphere(&v, &eye, &sphere, 100.0f);
    d.Add(v);
    // A field of view near 0.5 is far above the narrow angles that SetProjectionMatrix rejects, so
    // its result and the written matrix both enter the digest.
    d.Add(SetProjectionMatrix(&m, 0.5f + angle * 0.1f, 0.75f, 1.0f, 1000.0f));
    d.Add(m);
  }
  EXPECT_EQ(d.value, 0x804a875379f226bfull) << std::hex << d.value;
}

}  // namespace
