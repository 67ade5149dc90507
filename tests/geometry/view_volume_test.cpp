// View volumes, the projection matrix and the light texture matrix on worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/math_ops.h"
#include "torvane.h"

namespace {

// Each coefficient is compared with an absolute tolerance; planes whose d is several units use
// 2e-6.
void ExpectPlane(const PLANE& p, float a, float b, float c, float d, float tolerance = 1e-6f) {
  EXPECT_NEAR(p.a, a, tolerance);
  EXPECT_NEAR(p.b, b, tolerance);
  EXPECT_NEAR(p.c, c, tolerance);
  EXPECT_NEAR(p.d, d, tolerance);
}

// A volume whose flag and width hold sentinels, to see what a builder writes.
VIEW_VOLUME Sentinel() {
  // Flag 7 and width 77 show whether a builder overwrote them: the perspective builders keep both,
  // the selection builder sets only the flag, and the orthographic builder sets both.
  VIEW_VOLUME v;
  std::memset(&v, 0, sizeof v);
  v.bOrtho = 7;
  v.flOrthoWidth = 77.0f;
  return v;
}

// The camera looks ten units along +z with +y up.
const VECTOR3 kOrigin{0, 0, 0}, kAt{0, 0, 10}, kUp{0, 1, 0};

TEST(ViewVolume, PerspectiveVolume) {
  VIEW_VOLUME v = Sentinel();
  // A field of view of pi/2 gives side normals (±1, 0, -1)/√2; aspect 2 halves the vertical
  // extent, so the half-height slope is 1/2 and the top and bottom normals are (0, ±2, -1)/√5.
  MakeViewVolume(&v, &kOrigin, &kAt, &kUp, 1.5707964f, 2.0f, 100.0f);
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], -0.7071068f, 0, -0.7071068f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_RIGHT], 0.7071068f, 0, -0.7071068f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_BOTTOM], 0, -0.8944272f, -0.4472136f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_TOP], 0, 0.8944272f, -0.4472136f, 0);
  EXPECT_EQ(v.flFar, 100.0f);
  EXPECT_EQ(v.bOrtho, 7u);
  EXPECT_EQ(v.flOrthoWidth, 77.0f);

  // Inside the side walls: every signed value <= 0; the picture's edge lies on the planes.
  const VECTOR3 inside{1, 1, 5}, rightEdge{10, 0, 10}, outside{0, 6, 10};
  // For inside (1, 1, 5), the right plane gives 0.7071 - 3.5355 ≈ -2.83.
  for (const PLANE& p : v.planeSide) EXPECT_LE(tv::PlaneValue(p, inside), 0.0f);
  EXPECT_NEAR(tv::PlaneValue(v.planeSide[VIEW_VOLUME_RIGHT], rightEdge), 0.0f, 1e-5f);
  // For (0, 6, 10) the top plane gives 5.366 - 4.472 ≈ 0.894, outside.
  EXPECT_GT(tv::PlaneValue(v.planeSide[VIEW_VOLUME_TOP], outside), 0.0f);
}

TEST(ViewVolume, MovedAndTurnedCamera) {
  // Eye at (5, 0, 5) looking along -x, with an up vector that is neither unit nor
  // perpendicular to the view: the same volume as the worked one, turned and moved.
  const VECTOR3 eye{5, 0, 5}, at{-5, 0, 5}, up{1, 3, 0};
  VIEW_VOLUME v = Sentinel();
  MakeViewVolume(&v, &eye, &at, &up, 1.5707964f, 2.0f, 50.0f);
  // R along up x D = (0, 0, 30): the picture's right is +z, its up +y.
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], 0.7071068f, 0, -0.7071068f, 0);
  // The eye gives 0.7071 * 5 + 0.7071 * 5 ≈ 7.071, so d = -7.071 puts the eye on the plane; the
  // top plane's d = -2.236 does the same.
  ExpectPlane(v.planeSide[VIEW_VOLUME_RIGHT], 0.7071068f, 0, 0.7071068f, -7.0710678f, 2e-6f);
  ExpectPlane(v.planeSide[VIEW_VOLUME_TOP], 0.4472136f, 0.8944272f, 0, -2.236068f, 2e-6f);
  EXPECT_EQ(v.v3Eye.x, 5.0f);
  EXPECT_EQ(v.flFar, 50.0f);
}

TEST(ViewVolume, EyeMayLieInsideTheOutputVolume) {
  VIEW_VOLUME v = Sentinel();
  v.v3Eye = kOrigin;
  // The eye argument is the output's own v3Eye; the planes match those built with a separate eye.
  MakeViewVolume(&v, &v.v3Eye, &kAt, &kUp, 1.5707964f, 2.0f, 100.0f);
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], -0.7071068f, 0, -0.7071068f, 0);
  // With four coincident corners only the aliased eye's z is checked, not the planes.
  MakeViewVolumeWithSelectRange(&v, &v.v3Eye, &kAt, &kAt, &kAt, &kAt);
  EXPECT_EQ(v.v3Eye.z, 0.0f);
}

TEST(ViewVolume, OrthographicVolume) {
  VIEW_VOLUME v = Sentinel();
  // Width 8 gives a half-width of 4; aspect 2 gives a half-height of 2.
  MakeViewVolumeWithOrtho(&v, &kOrigin, &kAt, &kUp, 8.0f, 2.0f, 100.0f);
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], -1, 0, 0, -4);
  ExpectPlane(v.planeSide[VIEW_VOLUME_RIGHT], 1, 0, 0, -4);
  ExpectPlane(v.planeSide[VIEW_VOLUME_BOTTOM], 0, -1, 0, -2);
  ExpectPlane(v.planeSide[VIEW_VOLUME_TOP], 0, 1, 0, -2);
  EXPECT_EQ(v.flFar, 100.0f);
  EXPECT_EQ(v.bOrtho, 1u);
  EXPECT_EQ(v.flOrthoWidth, 8.0f);

  const VECTOR3 eye{1, 2, 3}, at{1, 2, 13};  // moved: the planes pass beside the eye
  MakeViewVolumeWithOrtho(&v, &eye, &at, &kUp, 8.0f, 2.0f, 100.0f);
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], -1, 0, 0, -3);   // x >= -3
  ExpectPlane(v.planeSide[VIEW_VOLUME_RIGHT], 1, 0, 0, -5);   // x <= 5
  ExpectPlane(v.planeSide[VIEW_VOLUME_BOTTOM], 0, -1, 0, 0);  // y >= 0
  ExpectPlane(v.planeSide[VIEW_VOLUME_TOP], 0, 1, 0, -4);     // y <= 4
}

TEST(ViewVolume, SelectionRectangleVolume) {
  const VECTOR3 p1{-1, 1, 5}, p2{1, 1, 5}, p3{1, -1, 5}, p4{-1, -1, 5};
  VIEW_VOLUME v = Sentinel();
  MakeViewVolumeWithSelectRange(&v, &kOrigin, &p1, &p2, &p3, &p4);
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], -0.9805807f, 0, -0.1961161f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_RIGHT], 0.9805807f, 0, -0.1961161f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_BOTTOM], 0, -0.9805807f, -0.1961161f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_TOP], 0, 0.9805807f, -0.1961161f, 0);
  // The far distance equals the corners' depth of 5.
  EXPECT_EQ(v.flFar, 5.0f);
  EXPECT_EQ(v.bOrtho, 0u);
  EXPECT_EQ(v.flOrthoWidth, 77.0f);

  // Reversing the corners negates the normals and the far distance: the new left plane is the old
  // left negated, and the new top is the old bottom negated.
  MakeViewVolumeWithSelectRange(&v, &kOrigin, &p4, &p3, &p2, &p1);  // the other turning order
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], 0.9805807f, 0, 0.1961161f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_TOP], 0, 0.9805807f, 0.1961161f, 0);  // through the lower edge, inward
  EXPECT_EQ(v.flFar, -5.0f);
}

TEST(ViewVolume, VolumeAroundASphere) {
  VIEW_VOLUME v = Sentinel();
  BOUNDING_SPHERE sphere{{0, 0, 10}, 5};
  EXPECT_EQ(MakeViewVolumeIncludingSphere(&v, &kOrigin, &sphere, 60.0f), 1u);
  ExpectPlane(v.planeSide[VIEW_VOLUME_LEFT], -0.9659258f, 0, -0.2588190f, 0);  // half of 30 degrees
  ExpectPlane(v.planeSide[VIEW_VOLUME_RIGHT], 0.9659258f, 0, -0.2588190f, 0);
  ExpectPlane(v.planeSide[VIEW_VOLUME_TOP], 0, 0.9659258f, -0.2588190f, 0);  // square
  // The centre at depth 10 gives -0.2588 * 10 ≈ -2.588.
  EXPECT_NEAR(tv::PlaneValue(v.planeSide[VIEW_VOLUME_LEFT], sphere.v3Centre), -2.5881905f, 1e-5f);
  EXPECT_EQ(v.flFar, 60.0f);
  EXPECT_EQ(v.bOrtho, 7u);

  for (float radius : {10.0f, 11.0f}) {  // the eye on or inside the sphere
    VIEW_VOLUME untouched = Sentinel();
    sphere.flRadius = radius;
    // Radius 10 puts the eye on the sphere and radius 11 puts it inside; the builder returns 0 and
    // leaves every byte of the volume as it was.
    EXPECT_EQ(MakeViewVolumeIncludingSphere(&untouched, &kOrigin, &sphere, 60.0f), 0u);
    const VIEW_VOLUME expected = Sentinel();
    EXPECT_EQ(std::memcmp(&untouched, &expected, sizeof expected), 0);
  }

  for (float y : {10.0f, -10.0f}) {  // straight above or below: the reference axis is x
    VIEW_VOLUME above = Sentinel();
    const BOUNDING_SPHERE high{{0, y, 0}, 5};
    EXPECT_EQ(MakeViewVolumeIncludingSphere(&above, &kOrigin, &high, 60.0f), 1u);
    for (const PLANE& p : above.planeSide) {
      EXPECT_TRUE(std::isfinite(p.a) && std::isfinite(p.b) && std::isfinite(p.c) && std::isfinite(p.d));
      // Each normal must have unit length even though the view direction is parallel to the up
      // axis.
      EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0f, 1e-6f);
      EXPECT_NEAR(tv::PlaneValue(p, high.v3Centre), -2.5881905f, 1e-5f);  // 10 sin 15 degrees inside
    }
  }
}

TEST(ViewVolume, ProjectionMatrix) {
  MATRIX4 m;
  std::memset(&m, 0x5A, sizeof m);
  // Near 1 and far 101 give m[2][2] = 101 / 100 = 1.01 and m[3][2] = -1 * 101 / 100 = -1.01, with
  // cot 45° = 1 scaled by the aspect 0.75 on x.
  EXPECT_EQ(SetProjectionMatrix(&m, 1.5707964f, 0.75f, 1.0f, 101.0f), 1u);
  EXPECT_NEAR(m.m[0][0], 0.75f, 1e-6f);
  EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(m.m[2][2], 1.01f);
  EXPECT_EQ(m.m[2][3], 1.0f);
  EXPECT_FLOAT_EQ(m.m[3][2], -1.01f);
  int zeros = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) zeros += m.m[r][c] == 0.0f;
  // Sixteen entries minus the five set above leave eleven zeros.
  EXPECT_EQ(zeros, 11);

  // Depth 0 at near and 1 at far after the division by w = z.
  const VECTOR3 nearPoint{0, 0, 1}, farPoint{3, 4, 101};
  VECTOR3 out;
  tv::TransformPoint(&out, &nearPoint, &m);
  EXPECT_NEAR(out.z, 0.0f, 1e-6f);
  tv::TransformPoint(&out, &farPoint, &m);
  // At z = 101: (1.01 * 101 - 1.01) / 101 = 1.
  EXPECT_NEAR(out.z, 1.0f, 1e-6f);

  EXPECT_EQ(SetProjectionMatrix(&m, 1.5707964f, 0.75f, 100.0f, 1.0f), 1u);  // far below near
  // With near 100 and far 1: 1 / (1 - 100) ≈ -0.0101 and -100 / -99 ≈ 1.0101.
  EXPECT_FLOAT_EQ(m.m[2][2], -0.01010101f);
  EXPECT_FLOAT_EQ(m.m[3][2], 1.010101f);
}

TEST(ViewVolume, ProjectionMatrixRejectsCloseDistancesAndNarrowAngles) {
  struct Case {
    float fov, nearDistance, farDistance;
    uint32_t result;
  };
  // The cases bracket the limits: a depth gap of 0.005 fails where 0.02 passes, and a field of
  // view of 0.01 fails where 0.03 passes.
  const Case cases[] = {
      {1.5707964f, 1.0f, 1.005f, 0},
      {1.5707964f, 2.0f, 1.995f, 0},
      {0.01f, 1.0f, 100.0f, 0},
      {-0.01f, 1.0f, 100.0f, 0},
      {0.0f, 1.0f, 100.0f, 0},
      {0.03f, 1.0f, 100.0f, 1},
      {1.5707964f, 1.0f, 1.02f, 1},
      {6.2831855f, 1.0f, 100.0f, 0},  // sin(pi) is nearly 0 too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fov << " " << c.nearDistance << " " << c.farDistance);
    MATRIX4 m;
    std::memset(&m, 0x5A, sizeof m);
    const MATRIX4 before = m;
    EXPECT_EQ(SetProjectionMatrix(&m, c.fov, 1.0f, c.nearDistance, c.farDistance), c.result);
    if (c.result == 0) {
      // A rejected call leaves every byte of the matrix as it was.
      EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
  }
}

TEST(ViewVolume, LightTextureMatrixMapsTheSphereOntoTheUnitCube) {
  MATRIX4 m;
  std::memset(&m, 0x5A, sizeof m);
  const VECTOR3 centre{1, 2, 3};
  EXPECT_EQ(SetLightTexMatrix(&m, &centre, 4.0f), &m);
  // Radius 4 scales by 1 / 8; the offsets are 0.5 - centre / 8: 0.375, 0.25, 0.125.
  const float expected[4][4] = {{0.125f, 0, 0, 0}, {0, 0.125f, 0, 0}, {0, 0, 0.125f, 0}, {0.375f, 0.25f, 0.125f, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], expected[r][c]) << r << c;
  const VECTOR3 low{-3, -2, -1}, high{5, 6, 7};
  VECTOR3 out;
  // Centre minus the radius maps to 0 and centre plus the radius maps to 1, for example -3 * 0.125
  // + 0.375 = 0.
  tv::TransformPoint(&out, &low, &m);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
  tv::TransformPoint(&out, &high, &m);
  EXPECT_EQ(out.y, 1.0f);
}

}  // namespace
