// Plane and sphere tests, view-volume clipping of meshes and points, and light collection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "geometry/math_ops.h"
#include "torvane.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The camera used throughout: eye at the origin looking along +z, 90 degrees across,
// twice as wide as high, far distance 100. Its right plane is x = z, its top plane y = z / 2.
VIEW_VOLUME Camera() {
  const VECTOR3 eye{0, 0, 0}, at{0, 0, 10}, up{0, 1, 0};
  VIEW_VOLUME v{};
  // 1.5707964 is pi / 2 as a float; the three numbers are the angle, the width-to-height ratio and
  // the far distance.
  MakeViewVolume(&v, &eye, &at, &up, 1.5707964f, 2.0f, 100.0f);
  return v;
}

// Opposite corners in, so the box and its sphere come from CalcBoundingMesh exactly as for real
// objects.
BOUNDING_MESH MeshBetween(VECTOR3 lo, VECTOR3 hi) {
  const VECTOR3 points[2] = {lo, hi};
  BOUNDING_MESH mesh;
  CalcBoundingMesh(points, 2, &mesh);
  return mesh;
}

// The far cases have radius 17.32 (half extent 10 times sqrt 3): centre z 150 is beyond 100 +
// 17.32, centre z 105 is not. The left plane is x = -z, and a corner exactly on it does not count
// as inside, so a box whose nearest corner is (-10.5, y, 10.5) is rejected, while one reaching x =
// -10.4 is kept.
TEST(ClipRenderObject, WorkedMeshes) {
  const VIEW_VOLUME volume = Camera();
  struct Case {
    const char* what;
    VECTOR3 lo, hi;
    uint32_t visible;
  } cases[] = {
      {"small box straight ahead", {-1, -1, 49}, {1, 1, 51}, 1},
      {"beyond the far distance", {-10, -10, 140}, {10, 10, 160}, 0},
      {"centre beyond far, sphere reaches back", {-10, -10, 95}, {10, 10, 115}, 1},
      {"sphere crosses left plane, nearest corner on it", {-12, -0.75f, 9}, {-10.5f, 0.75f, 10.5f}, 0},
      {"nearest corner just inside the left plane", {-12, -0.75f, 9}, {-10.4f, 0.75f, 10.5f}, 1},
      {"no depth: box test skipped", {-12, -0.75f, 10}, {-10.5f, 0.75f, 10}, 1},
      {"behind the eye", {-1, -1, -51}, {1, 1, -49}, 0},
      {"far off to the right", {40, -1, 9}, {42, 1, 11}, 0},
  };
  // In the no-depth case both z values are 10, so only the sphere decides, and it still reaches
  // across the left plane.
  for (const Case& c : cases) {
    const BOUNDING_MESH mesh = MeshBetween(c.lo, c.hi);
    EXPECT_EQ(ClipRenderObjectWithViewVolume(&volume, &mesh, 0xDEADBEEF), c.visible) << c.what;
  }
  // A null mesh is reported visible.
  EXPECT_EQ(ClipRenderObjectWithViewVolume(&volume, nullptr, 0), 1u);
}

// Every comparison with NaN is false: no NaN corner is ever below a plane, so the first plane
// rejects, while a NaN centre is never beyond the far distance or a plane, and the intact corners
// keep the mesh.
TEST(ClipRenderObject, NaNCornersAreNeverInsideButANaNCentrePasses) {
  const VIEW_VOLUME volume = Camera();
  BOUNDING_MESH mesh = MeshBetween({-1, -1, 49}, {1, 1, 51});
  BOUNDING_MESH nanCorners = mesh;
  for (VECTOR3& c : nanCorners.v3Corner) c = {kNaN, kNaN, kNaN};
  EXPECT_EQ(ClipRenderObjectWithViewVolume(&volume, &nanCorners, 0), 0u);
  mesh.sphere.v3Centre = {kNaN, 0, 0};
  EXPECT_EQ(ClipRenderObjectWithViewVolume(&volume, &mesh, 0), 1u);
}

// The test as a plain transcription: far test, then per plane the sphere and the corners.
uint32_t ReferenceClip(const VIEW_VOLUME& volume, const BOUNDING_MESH& mesh) {
  const VECTOR3 c = mesh.sphere.v3Centre;
  const float r = mesh.sphere.flRadius;
  // Rejects when the centre is farther from the eye than the far distance plus the radius.
  if (CalcDistance(&volume.v3Eye, &c) > volume.flFar + r) return 0;
  // In the box order corners 0 and 4 share x and y and differ only in z, so d is zero exactly when
  // the box has no depth; a transform moves both alike, keeping it zero.
  const VECTOR3 d = tv::Sub(mesh.v3Corner[0], mesh.v3Corner[4]);
  const bool noDepth = d.x == 0 && d.y == 0 && d.z == 0;
  // Per plane the sphere test comes first, then a corner strictly below 0 keeps the plane; a mesh
  // survives only if every side plane keeps it.
  for (const PLANE& plane : volume.planeSide) {
    if (tv::PlaneValue(plane, c) > r) return 0;
    if (noDepth) continue;
    bool inside = false;
    // Strictly below 0: a corner lying on the plane does not count.
    for (const VECTOR3& corner : mesh.v3Corner) inside = inside || tv::PlaneValue(plane, corner) < 0;
    if (!inside) return 0;
  }
  return 1;
}

struct RandomScene {
  // A fixed seed makes every run draw the same scenes.
  std::mt19937 rng{20240611};

  // A new distribution on each call, over the shared generator.
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  VECTOR3 Point(float extent) { return {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)}; }
  // Rejection sampling in the cube from -1 to 1: lengths above 1 are redrawn so directions stay
  // evenly spread, and lengths of 0.1 or less so the division is never by a tiny number.
  VECTOR3 UnitVector() {
    for (;;) {
      const VECTOR3 v = Point(1);
      const float length = std::sqrt(tv::Dot(v, v));
      if (length > 0.1f && length <= 1) return tv::Scale(v, 1 / length);
    }
  }

  // A perspective or orthographic camera anywhere, looking anywhere; forward is the unit
  // view direction.
  VIEW_VOLUME Volume(VECTOR3* forward) {
    // Eye within 50 of the origin on each axis, target 1 to 20 along forward, and an up drawn
    // independently of forward.
    const VECTOR3 eye = Point(50);
    *forward = UnitVector();
    const VECTOR3 at = tv::Add(eye, tv::Scale(*forward, Uniform(1, 20)));
    const VECTOR3 up = UnitVector();
    VIEW_VOLUME v{};
    // One volume in four is orthographic; the far distance ranges from 10 to 200 for both kinds.
    if (rng() % 4 == 0)
      MakeViewVolumeWithOrtho(&v, &eye, &at, &up, Uniform(1, 60), Uniform(0.5f, 2.5f), Uniform(10, 200));
    else
      MakeViewVolume(&v, &eye, &at, &up, Uniform(0.3f, 2.5f), Uniform(0.5f, 2.5f), Uniform(10, 200));
    return v;
  }

  // A box built in its own space (some sides of zero length), turned, and moved somewhere
  // around the view direction: in front, beside, behind and beyond the far distance.
  BOUNDING_MESH Mesh(const VIEW_VOLUME& volume, const VECTOR3& forward) {
    // Half extents up to 8; one box in eight has no depth, which skips the corner test, and one in
    // sixteen has no width.
    VECTOR3 half = {Uniform(0, 8), Uniform(0, 8), Uniform(0, 8)};
    if (rng() % 8 == 0) half.z = 0;
    if (rng() % 16 == 0) half.x = 0;
    BOUNDING_MESH local = MeshBetween(tv::Negate(half), half);
    const VECTOR3 axis = UnitVector();
    MATRIX4 m;
    SetRotationMatrix(&m, &axis, Uniform(-3.14f, 3.14f));
    // From 0.2 far behind the eye to 0.2 far beyond the far distance, plus a scatter of up to 0.1
    // far + 20 on each axis, so the box lands in front, beside, behind or past the volume.
    const VECTOR3 along = tv::Scale(forward, Uniform(-0.2f, 1.2f) * volume.flFar);
    const VECTOR3 at = tv::Add(tv::Add(volume.v3Eye, along), Point(0.1f * volume.flFar + 20));
    // Row 3 takes the translation, after SetRotationMatrix has written the rotation.
    m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
    BOUNDING_MESH world = local;  // keeps the radius, which a rotation and translation preserve
    SetTransformBoundingMesh(&world, &local, &m);
    return world;
  }
};

// Strictly inside by a margin, decided in double: every side value below -margin and the
// distance from the eye below far - margin.
bool StrictlyInside(const VIEW_VOLUME& v, const VECTOR3& p) {
  // Working in double with a margin keeps rounding in the float plane values from deciding points
  // that lie almost on a boundary.
  const double margin = 1e-3;
  for (const PLANE& s : v.planeSide)
    if (static_cast<double>(s.a) * p.x + static_cast<double>(s.b) * p.y + static_cast<double>(s.c) * p.z + s.d >
        -margin)
      return false;
  const double dx = static_cast<double>(p.x) - v.v3Eye.x, dy = static_cast<double>(p.y) - v.v3Eye.y,
               dz = static_cast<double>(p.z) - v.v3Eye.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) < v.flFar - margin;
}

// A mesh with its centre or any corner strictly inside reaches into the volume, so the clip must
// keep it.
TEST(ClipRenderObject, NeverRejectsAMeshWithACornerOrItsCentreInside) {
  RandomScene scene;
  int reaching = 0, rejected = 0;
  for (int i = 0; i < 40000; ++i) {
    VECTOR3 forward;
    const VIEW_VOLUME volume = scene.Volume(&forward);
    const BOUNDING_MESH mesh = scene.Mesh(volume, forward);
    bool reaches = StrictlyInside(volume, mesh.sphere.v3Centre);
    for (const VECTOR3& corner : mesh.v3Corner) reaches = reaches || StrictlyInside(volume, corner);
    const uint32_t visible = ClipRenderObjectWithViewVolume(&volume, &mesh, 0);
    if (reaches) {
      ++reaching;
      ASSERT_EQ(visible, 1u) << "case " << i;
    }
    // Counts every rejection, including meshes that do not reach in.
    rejected += visible == 0;
  }
  // Both outcomes are well represented.
  EXPECT_GT(reaching, 10000);
  EXPECT_GT(rejected, 10000);
}

TEST(ClipRenderObject, AgreesWithThePlainTranscription) {
  RandomScene scene;
  for (int i = 0; i < 40000; ++i) {
    VECTOR3 forward;
    const VIEW_VOLUME volume = scene.Volume(&forward);
    BOUNDING_MESH mesh = scene.Mesh(volume, forward);
    // Every fifth case moves one corner along (a, b, c) by its plane value, which puts it on the
    // plane when (a, b, c) has unit length, up to rounding; the strict < 0 then decides.
    if (i % 5 == 0) {
      // Put one corner exactly where the reference's per-plane order matters: on a plane.
      const PLANE& p = volume.planeSide[i % 4];
      VECTOR3& corner = mesh.v3Corner[i % 8];
      corner = tv::Sub(corner, tv::Scale(VECTOR3{p.a, p.b, p.c}, tv::PlaneValue(p, corner)));
    }
    ASSERT_EQ(ClipRenderObjectWithViewVolume(&volume, &mesh, 0), ReferenceClip(volume, mesh)) << "case " << i;
  }
}

TEST(ClipVertex, PointsAgainstTheSideWalls) {
  const VIEW_VOLUME volume = Camera();
  struct Case {
    VECTOR3 p;
    uint32_t inside;
  } cases[] = {
      {{0, 0, 5}, 1},     {{5, 0, 5}, 1},  {{5.01f, 0, 5}, 0},    {{-5, 0, 5}, 1},  {{0, 2.5f, 5}, 1},
      {{0, 2.6f, 5}, 0},  {{0, -2.6f, 5}, 0}, {{0, 0, -5}, 0}, {{0, 0, 1000}, 1}, {{kNaN, 0, 5}, 1},
  };
  // The right wall is x = z and the top y = z / 2, so at z = 5 the points with x = 5 or y = 2.5
  // lie on a wall and count as inside while 5.01 and 2.6 do not; z = 1000 passes because only the
  // side walls are tested, and the NaN point is expected to pass too.
  for (const Case& c : cases)
    EXPECT_EQ(ClipVertexWithViewVolume(&volume, &c.p), c.inside) << c.p.x << ", " << c.p.y << ", " << c.p.z;
}

TEST(PlaneTests, ComparePlane) {
  struct Case {
    PLANE q;
    uint32_t same;
  } cases[] = {
      {{0, 0.95f, 0.3122499f, 5.9f}, 1},  // dot exactly 0.95, d 0.9 apart
      {{0, 1, 0, 6}, 1},                  // d exactly 1 apart
      {{0, 1, 0, 4}, 1},
      {{0, 1, 0, 6.5f}, 0},
      {{0, 1, 0, 3.5f}, 0},
      {{0, 0.94f, 0.3411744f, 5}, 0},
      {{0, -1, 0, 5}, 0},
  };
  // Against (0, 1, 0, 5) the cases sit on both limits: a normal dot product of exactly 0.95 and a
  // d exactly 1 apart still match, 0.94 or 1.5 apart do not, and the opposite normal never does.
  const PLANE p{0, 1, 0, 5};
  for (const Case& c : cases) EXPECT_EQ(ComparePlane(&p, &c.q), c.same) << c.q.b << " " << c.q.d;
}

TEST(PlaneTests, SphereAgainstPlane) {
  const PLANE floor{0, 1, 0, 0};
  const VECTOR3 above{0, 2, 0}, below{0, -2, 0};
  // A collision needs the signed distance's magnitude strictly below the radius: 2 from the plane
  // with radius 2 is only touching.
  EXPECT_EQ(IsCollisionSphereAndPlane(&above, 2.5f, &floor), 1u);
  EXPECT_EQ(IsCollisionSphereAndPlane(&above, 2.0f, &floor), 0u);  // touching
  EXPECT_EQ(IsCollisionSphereAndPlane(&below, 2.5f, &floor), 1u);
  EXPECT_EQ(IsCollisionSphereAndPlane(&below, 1.5f, &floor), 0u);
  EXPECT_EQ(DistanceFromSphereAndPlane(&below, &floor), -2.0f);
  // Only the centre is passed; the radius of 100 plays no part.
  const BOUNDING_SPHERE sphere{{1, 7, 3}, 100};
  EXPECT_EQ(DistanceFromSphereAndPlane(&sphere.v3Centre, &floor), 7.0f);
  // The distance is a * x + b * y + c * z + d, signed, so the tilted plane gives 0.6 * 1 + 0.8 * 7
  // - 1 = 5.2.
  const PLANE tilted{0.6f, 0.8f, 0, -1};
  EXPECT_FLOAT_EQ(DistanceFromSphereAndPlane(&sphere.v3Centre, &tilted), 0.6f + 5.6f - 1);
}

// The sum of the radii must strictly exceed the distance between the centres, in either argument
// order.
TEST(PlaneTests, SphereAgainstSphere) {
  const VECTOR3 a{1, 2, 3}, b{1, 5, 3}, c{-1, 2, 3};
  EXPECT_EQ(IsCollisionSpherAndSphere(&a, 1.0f, &b, 2.0f), 0u);  // touching, 3 apart
  EXPECT_EQ(IsCollisionSpherAndSphere(&a, 1.0f, &b, 2.01f), 1u);
  EXPECT_EQ(IsCollisionSpherAndSphere(&b, 2.01f, &a, 1.0f), 1u);
  EXPECT_EQ(IsCollisionSpherAndSphere(&a, 1.0f, &c, 1.0f), 0u);   // 2 apart, touching
  EXPECT_EQ(IsCollisionSpherAndSphere(&a, 0.0f, &a, 0.0f), 0u);   // points: 0 > 0 is false
  EXPECT_EQ(IsCollisionSpherAndSphere(&a, -1.0f, &a, 0.5f), 0u);  // a negative sum reaches nothing
}

LIGHT_RECORD Light(VECTOR3 position, float range, uint32_t value) {
  LIGHT_RECORD light;
  // Every byte starts as the 0xA5 pattern, so fields the test does not set are not zero.
  std::memset(&light, 0xA5, sizeof light);
  light.v3Position = position;
  light.flRange = range;
  light.dwLightValue = value;
  return light;
}

// A half extent of 0.57735026 times sqrt 3 gives a radius of about 1.
BOUNDING_MESH UnitSphereMesh() { return MeshBetween({-0.57735026f, -0.57735026f, -0.57735026f}, {0.57735026f, 0.57735026f, 0.57735026f}); }

TEST(ClipLight, LinksTheLightsThatReachTheSphere) {
  const BOUNDING_MESH mesh = UnitSphereMesh();
  ASSERT_NEAR(mesh.sphere.flRadius, 1.0f, 1e-6f);
  BOUNDING_MESH exact = mesh;
  // The radius is set to exactly 1 so the touching light's 2.5 equals 1 + 1.5 with no rounding.
  exact.sphere.flRadius = 1.0f;
  const LIGHT_RECORD lights[3] = {Light({3, 0, 0}, 1.5f, 100), Light({2, 0, 0}, 1.5f, 200),
                                  Light({2.5f, 0, 0}, 1.5f, 300)};  // the third only touches
  LIGHT_LINK links[3];
  std::memset(links, 0, sizeof links);
  // Distances 3, 2 and 2.5 against a reach of 1 + 1.5 = 2.5: only the second is strictly inside,
  // so one link is written and links[1] keeps its zeros.
  EXPECT_EQ(ClipLightWithRS(links, &exact, lights, 3, 0), 1u);
  EXPECT_EQ(links[0].dwLightValue, 200u);
  EXPECT_EQ(links[0].byLightIndex, 1u);
  EXPECT_EQ(links[1].dwLightValue, 0u);
}

TEST(ClipLight, ABaseOffsetsTheIndicesOnlyAndWrapsAt256) {
  const BOUNDING_MESH mesh = UnitSphereMesh();
  // Exactly four records: reading record base + j would run past them (ASan would see it).
  std::vector<LIGHT_RECORD> lights = {Light({0, 0, 0}, 1, 10), Light({9, 0, 0}, 1, 11), Light({0, 1, 0}, 1, 12),
                                      Light({0, 0, -1.5f}, 1, 13)};
  LIGHT_LINK links[4];
  // Reaches of 1 + 1 = 2: distances 0, 9, 1 and 1.5 link lights 0, 2 and 3. Each link stores the
  // light's own value and the low byte of base + j, here 0x1FE + 0 giving 0xFE.
  ASSERT_EQ(ClipLightWithRS(links, &mesh, lights.data(), 4, 0x1FE), 3u);
  EXPECT_EQ(links[0].dwLightValue, 10u);
  EXPECT_EQ(links[0].byLightIndex, 0xFEu);
  EXPECT_EQ(links[1].dwLightValue, 12u);
  EXPECT_EQ(links[1].byLightIndex, 0x00u);  // (0x1FE + 2) mod 256
  EXPECT_EQ(links[2].dwLightValue, 13u);
  EXPECT_EQ(links[2].byLightIndex, 0x01u);
}

TEST(ClipLight, NullAddressesEmptyListsAndNaNPositionsLinkNothing) {
  const BOUNDING_MESH mesh = UnitSphereMesh();
  const LIGHT_RECORD lights[2] = {Light({kNaN, 0, 0}, 5, 1), Light({0, 0, 0}, 5, 2)};
  LIGHT_LINK links[2];
  std::memset(links, 0x5A, sizeof links);
  const LIGHT_LINK untouched = links[0];
  // A null links, mesh or lights pointer, or a count of 0, returns 0 and leaves the links as they
  // were.
  EXPECT_EQ(ClipLightWithRS(nullptr, &mesh, lights, 2, 0), 0u);
  EXPECT_EQ(ClipLightWithRS(links, nullptr, lights, 2, 0), 0u);
  EXPECT_EQ(ClipLightWithRS(links, &mesh, nullptr, 2, 0), 0u);
  EXPECT_EQ(ClipLightWithRS(links, &mesh, lights, 0, 0), 0u);
  EXPECT_EQ(std::memcmp(&links[0], &untouched, sizeof untouched), 0);
  // The NaN light fails the reach test, so only light 1 is linked, at index 0 + 1.
  ASSERT_EQ(ClipLightWithRS(links, &mesh, lights, 2, 0), 1u);  // the NaN light is not linked
  EXPECT_EQ(links[0].dwLightValue, 2u);
  EXPECT_EQ(links[0].byLightIndex, 1u);
}

}  // namespace
