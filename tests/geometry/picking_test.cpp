// Pick rays, ray against triangle and against bounding meshes, and the line and grid helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "geometry/math_ops.h"
#include "test_support.h"
#include "torvane.h"

namespace {

// Outputs are prefilled with NaN so a call that writes nothing leaves isnan true.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Tolerance defaults to 0 here, so comparisons are exact unless a caller widens them.
void ExpectVector(const VECTOR3& v, float x, float y, float z, float tolerance = 0) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// Compares the stored bits, so NaN payloads and the sign of zero must match as well, unlike ==.
bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// ---- IntersectTriangle ------------------------------------------------------------------

const VECTOR3 kP0{0, 0, 0}, kP1{1, 0, 0}, kP2{0, 1, 0};  // faces -z: rays along -z hit its front

// Every output of one IntersectTriangle call, so a test can check what was or was not written.
struct Hit {
  uint32_t result;
  float t, u, v;
  VECTOR3 point;
};

// All outputs start as NaN and the triangle is always kP0, kP1, kP2; cull is passed through as
// given.
Hit Intersect(VECTOR3 origin, VECTOR3 direction, uint32_t cull) {
  Hit h{0, kNaN, kNaN, kNaN, {kNaN, kNaN, kNaN}};
  h.result = IntersectTriangle(&h.point, &origin, &direction, &kP0, &kP1, &kP2, &h.t, &h.u, &h.v, cull);
  return h;
}

// From (0.2, 0.3, 5) along -z the plane z = 0 is 5 units away, and u and v, the weights of P1 - P0
// and P2 - P0, are just x and y; the ray meets the front, so both cull settings hit.
TEST(IntersectTriangle, WorkedRays) {
  for (uint32_t cull : {0u, 1u}) {
    const Hit h = Intersect({0.2f, 0.3f, 5}, {0, 0, -1}, cull);
    ASSERT_EQ(h.result, 1u) << cull;
    EXPECT_EQ(h.t, 5.0f);
    EXPECT_FLOAT_EQ(h.u, 0.2f);
    EXPECT_FLOAT_EQ(h.v, 0.3f);
    ExpectVector(h.point, 0.2f, 0.3f, 0, 1e-7f);
  }
  // From behind: a hit only without culling, with the same t, u, v.
  const Hit back = Intersect({0.2f, 0.3f, -5}, {0, 0, 1}, 0);
  ASSERT_EQ(back.result, 1u);
  EXPECT_EQ(back.t, 5.0f);
  EXPECT_FLOAT_EQ(back.u, 0.2f);
  EXPECT_FLOAT_EQ(back.v, 0.3f);
  EXPECT_EQ(Intersect({0.2f, 0.3f, -5}, {0, 0, 1}, 1).result, 0u);
  // Pointing away: the hit lies behind the origin.
  const Hit away = Intersect({0.2f, 0.3f, 5}, {0, 0, 1}, 0);
  // A hit behind the origin still counts and is reported with negative t.
  ASSERT_EQ(away.result, 1u);
  EXPECT_EQ(away.t, -5.0f);
  // A direction of length 2 halves t.
  EXPECT_EQ(Intersect({0.2f, 0.3f, 5}, {0, 0, -2}, 1).t, 2.5f);
}

// Corners and edge midpoints count as inside, so the bounds on u, v and u + v are inclusive; (0.9,
// 0.9) has u + v = 1.8 and the -0.01 points lie just past an edge.
TEST(IntersectTriangle, EdgesCornersAndMisses) {
  struct Case {
    VECTOR3 through;
    uint32_t hit;
  } cases[] = {
      {{0.5f, 0.5f, 0}, 1}, {{0, 0, 0}, 1},   {{1, 0, 0}, 1},     {{0, 1, 0}, 1},       {{0.5f, 0, 0}, 1},
      {{0, 0.5f, 0}, 1},    {{0.9f, 0.9f, 0}, 0}, {{-0.01f, 0.5f, 0}, 0}, {{0.5f, -0.01f, 0}, 0},
  };
  for (const Case& c : cases)
    for (uint32_t cull : {0u, 1u})
      EXPECT_EQ(Intersect({c.through.x, c.through.y, 3}, {0, 0, -1}, cull).result, c.hit)
          << c.through.x << ", " << c.through.y << " cull " << cull;
}

// Each of these rays must return 0 with every output left NaN, with and without culling.
TEST(IntersectTriangle, ParallelZeroAndNaNRaysMissAndWriteNothing) {
  const VECTOR3 rays[][2] = {
      {{0.2f, 0.3f, 1}, {1, 0, 0}},      // parallel to the plane
      {{0.2f, 0.3f, 0}, {0, 1, 0}},      // parallel, in the plane
      {{0.2f, 0.3f, 1}, {0, 0, 0}},      // no direction
      {{0.2f, 0.3f, 1}, {0, 0, kNaN}},   // NaN direction
      {{kNaN, 0.3f, 1}, {0, 0, -1}},     // NaN origin
  };
  for (const auto& ray : rays) {
    for (uint32_t cull : {0u, 1u}) {
      const Hit h = Intersect(ray[0], ray[1], cull);
      EXPECT_EQ(h.result, 0u);
      EXPECT_TRUE(std::isnan(h.t) && std::isnan(h.u) && std::isnan(h.v) && std::isnan(h.point.x));
    }
  }
  // A degenerate triangle is never hit, and a null point output is allowed.
  const VECTOR3 o{0.2f, 0.3f, 5}, d{0, 0, -1};
  float t, u, v;
  // P2 equals P1 here, so the edges are parallel and the determinant is 0.
  EXPECT_EQ(IntersectTriangle(nullptr, &o, &d, &kP0, &kP1, &kP1, &t, &u, &v, 0), 0u);
  // The same ray against the full triangle hits, so a null point pointer is accepted on a hit too.
  EXPECT_EQ(IntersectTriangle(nullptr, &o, &d, &kP0, &kP1, &kP2, &t, &u, &v, 0), 1u);
}

// Ray against triangle by Cramer's rule in double: origin + t d = p0 + u e1 + v e2.
struct Exact {
  double det, t, u, v;
};

// Writes the ray equation as [-d e1 e2] (t, u, v) = o - p0 and solves it by Cramer's rule, each
// numerator being the determinant with one column replaced by s.
Exact Solve(const VECTOR3& o, const VECTOR3& d, const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2) {
  const double e1[3] = {static_cast<double>(p1.x) - p0.x, static_cast<double>(p1.y) - p0.y,
                        static_cast<double>(p1.z) - p0.z};
  const double e2[3] = {static_cast<double>(p2.x) - p0.x, static_cast<double>(p2.y) - p0.y,
                        static_cast<double>(p2.z) - p0.z};
  const double s[3] = {static_cast<double>(o.x) - p0.x, static_cast<double>(o.y) - p0.y,
                       static_cast<double>(o.z) - p0.z};
  const double dd[3] = {d.x, d.y, d.z};
  // det3(a, b, c) = a . (b x c)
  auto det3 = [](const double* a, const double* b, const double* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  };
  const double negD[3] = {-dd[0], -dd[1], -dd[2]};
  const double det = det3(negD, e1, e2);  // = e1 . (d x e2), the algorithm's determinant
  return {det, det3(s, e1, e2) / det, det3(negD, s, e2) / det, det3(negD, e1, s) / det};
}

// Targets have barycentric weights from -0.4 to 1.2, so both hits and misses occur, and the
// direction factor from -3 to 3 gives reversed rays and negative t; culling alternates with i.
TEST(IntersectTriangle, AgreesWithADoublePrecisionSolution) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coordinate(-10, 10), barycentric(-0.4f, 1.2f), scale(-3, 3);
  auto point = [&] { return VECTOR3{coordinate(rng), coordinate(rng), coordinate(rng)}; };
  int compared = 0, hits = 0;
  for (int i = 0; i < 200000; ++i) {
    const VECTOR3 p0 = point(), p1 = point(), p2 = point(), o = tv::Scale(point(), 2);
    const VECTOR3 e1 = tv::Sub(p1, p0), e2 = tv::Sub(p2, p0);
    const VECTOR3 target = tv::Add(p0, tv::Add(tv::Scale(e1, barycentric(rng)), tv::Scale(e2, barycentric(rng))));
    const VECTOR3 d = tv::Scale(tv::Sub(target, o), scale(rng));
    const uint32_t cull = i & 1;
    const Exact x = Solve(o, d, p0, p1, p2);

    // Away from the edges and the determinant limit, and for rays not grazing the plane.
    const double area = tv::Length(tv::Cross(e1, e2)), length = tv::Length(d);
    const double edgeMargin = std::min({x.u, x.v, 1 - x.u - x.v});
    // |det| = |d| |e1 x e2| |cos θ| with θ the angle to the normal, so the last test skips rays
    // with cos θ under 0.05, within about 2.9 degrees of the plane, where float and double may
    // disagree.
    if (std::fabs(edgeMargin) < 1e-3 || std::fabs(x.det) < 1e-3 || std::fabs(x.det) < 0.05 * area * length) continue;
    ++compared;
    // With culling, only a positive determinant, the front side as the algorithm orients it, may
    // hit.
    const bool expectHit = edgeMargin > 0 && (cull == 0 || x.det > 0);

    float t = kNaN, u = kNaN, v = kNaN;
    VECTOR3 at{kNaN, kNaN, kNaN};
    const uint32_t result = IntersectTriangle(&at, &o, &d, &p0, &p1, &p2, &t, &u, &v, cull);
    ASSERT_EQ(result, expectHit ? 1u : 0u) << "case " << i << " u " << x.u << " v " << x.v << " det " << x.det;
    if (!expectHit) continue;
    ++hits;
    EXPECT_NEAR(u, x.u, 2e-4) << "case " << i;
    EXPECT_NEAR(v, x.v, 2e-4) << "case " << i;
    // t is compared relative to its size, and the hit point more loosely, also relative to its
    // size.
    EXPECT_NEAR(t, x.t, 2e-4 * (1 + std::fabs(x.t))) << "case " << i;
    const double hitX = p0.x + x.u * e1.x + x.v * e2.x;
    EXPECT_NEAR(at.x, hitX, 1e-3 * (1 + std::fabs(hitX))) << "case " << i;
  }
  // Makes sure the skip conditions did not discard so many cases that the checks prove little.
  EXPECT_GT(compared, 50000);
  EXPECT_GT(hits, 10000);
}

// ---- Bounding meshes --------------------------------------------------------------------

BOUNDING_MESH Box(VECTOR3 lo, VECTOR3 hi) {
  // The two opposite corners go to CalcBoundingMesh as a point list of two.
  const VECTOR3 two[2] = {lo, hi};
  BOUNDING_MESH m;
  CalcBoundingMesh(two, 2, &m);
  return m;
}

struct MeshHit {
  uint32_t result;
  float distance;
  VECTOR3 point;
};

// Outputs start at -123 and (-7, -7, -7), so an output left unwritten is visible.
MeshHit HitMesh(const BOUNDING_MESH& mesh, VECTOR3 origin, VECTOR3 direction) {
  MeshHit h{0, -123.0f, {-7, -7, -7}};
  h.result = IsCollisionMeshAndRay(&h.point, &h.distance, &mesh, &origin, &direction);
  return h;
}

// From z = -10 along +z the face z = -1 is 9 away; from the centre the entry face lies behind, at
// -1; and from x = 10 with direction -2 the face x = 1 is (10 - 1) / 2 = 4.5 direction lengths
// away.
TEST(IsCollisionMeshAndRay, WorkedRaysThroughTheUnitBox) {
  const BOUNDING_MESH box = Box({-1, -1, -1}, {1, 1, 1});
  MeshHit h = HitMesh(box, {0, 0, -10}, {0, 0, 1});
  ASSERT_EQ(h.result, 1u);
  EXPECT_EQ(h.distance, 9.0f);
  ExpectVector(h.point, 0, 0, -1);

  h = HitMesh(box, {0, 0, 0}, {0, 0, 1});  // from inside: the entry point lies behind
  ASSERT_EQ(h.result, 1u);
  EXPECT_EQ(h.distance, -1.0f);
  ExpectVector(h.point, 0, 0, -1);

  h = HitMesh(box, {10, 0.5f, 0.25f}, {-2, 0, 0});  // enters through the largest x face
  ASSERT_EQ(h.result, 1u);
  EXPECT_EQ(h.distance, 4.5f);
  ExpectVector(h.point, 1, 0.5f, 0.25f, 1e-6f);

  h = HitMesh(box, {5, 5, -10}, {0, 0, 1});  // the sphere is missed: nothing tested or written
  EXPECT_EQ(h.result, 0u);
  EXPECT_EQ(h.distance, -123.0f);
  ExpectVector(h.point, -7, -7, -7);

  h = HitMesh(box, {1.2f, 1.2f, -10}, {0, 0, 1});  // within the sphere's reach, beside the box
  EXPECT_EQ(h.result, 0u);
  EXPECT_EQ(h.distance, -123.0f);

  h = HitMesh(box, {0, 0, -10}, {0, 0, 0});  // no direction: no hit, nothing written
  EXPECT_EQ(h.result, 0u);
  EXPECT_EQ(h.distance, -123.0f);
  ExpectVector(h.point, -7, -7, -7);
}

// The entry at z = 999999 is 999999 direction lengths from the origin, past the 900000 bound the
// reference below keeps, so it is no hit; from z = 200000 it is 799999, within it.
TEST(IsCollisionMeshAndRay, HitsFromFarAwayDoNotCount) {
  const BOUNDING_MESH box = Box({-1, -1, 999999}, {1, 1, 1000001});
  const MeshHit h = HitMesh(box, {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(h.result, 0u);
  EXPECT_EQ(h.distance, -123.0f);  // the point may have been written; the distance not
  const MeshHit nearer = HitMesh(box, {0, 0, 200000}, {0, 0, 1});
  ASSERT_EQ(nearer.result, 1u);
  EXPECT_EQ(nearer.distance, 799999.0f);
}

// The mesh test step by step: the sphere test, the box's triangle list and twelve
// IntersectTriangle calls.
MeshHit ReferenceHitMesh(const BOUNDING_MESH& mesh, VECTOR3 o, VECTOR3 d) {
  MeshHit h{0, -123.0f, {-7, -7, -7}};
  const VECTOR3 c = mesh.sphere.v3Centre;
  // s is the parameter of the ray point nearest the sphere centre, (c - o) · d / (d · d), worked
  // in double; if that point lies farther than the radius the outputs stay untouched.
  const double s = (static_cast<double>(c.x - o.x) * d.x + static_cast<double>(c.y - o.y) * d.y +
                    static_cast<double>(c.z - o.z) * d.z) /
                   (static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y + static_cast<double>(d.z) * d.z);
  const double nx = o.x + s * d.x - c.x, ny = o.y + s * d.y - c.y, nz = o.z + s * d.z - c.z;
  if (std::sqrt(nx * nx + ny * ny + nz * nz) > mesh.sphere.flRadius) return h;
  VECTOR3 list[36];
  // 36 vertices, three per box triangle, written with a stride of one VECTOR3.
  CreateVertexListWithBox(list, sizeof(VECTOR3), &mesh);
  float best = 900000.0f;
  for (int k = 0; k < 12; ++k) {
    float t, u, v;
    // Only front hits count, and the smallest t under 900000 wins, negative ones included; h.point
    // is written by every hit, even one the t test then rejects, so the point is that of the last
    // hit triangle in list order, which the function under test must match.
    if (IntersectTriangle(&h.point, &o, &d, &list[3 * k], &list[3 * k + 1], &list[3 * k + 2], &t, &u, &v, 1) &&
        t < best) {
      best = t;
      h.distance = t;
      h.result = 1;
    }
  }
  return h;
}

// Rays aimed near randomly turned and placed boxes (some origins inside), with direction
// lengths of either sign; every length is multiplied by scale.
struct RandomPick {
  BOUNDING_MESH mesh;
  VECTOR3 origin, direction;
};

// Box half-extents run from 0.1 to 5 times scale, then the box is turned up to about half a turn
// either way about a random unit axis and moved up to 30 times scale; every tenth origin lies
// within 0.2 times scale of the sphere centre per component, the rest up to 30 times scale away.
RandomPick MakeRandomPick(std::mt19937& rng, int i, float scale) {
  std::uniform_real_distribution<float> unit(-1, 1), size(0.1f * scale, 5 * scale), spread(-30 * scale, 30 * scale);
  BOUNDING_MESH local = Box({-size(rng), -size(rng), -size(rng)}, {size(rng), size(rng), size(rng)});
  VECTOR3 axis{unit(rng), unit(rng), unit(rng)};
  tv::NormalizeVector3(&axis, &axis);
  MATRIX4 m;
  SetRotationMatrix(&m, &axis, 3.14159f * unit(rng));
  // The translation goes in the fourth row, matching the row-vector transforms.
  m.m[3][0] = spread(rng), m.m[3][1] = spread(rng), m.m[3][2] = spread(rng);
  BOUNDING_MESH mesh = local;
  SetTransformBoundingMesh(&mesh, &local, &m);
  const VECTOR3 c = mesh.sphere.v3Centre;
  const float r = mesh.sphere.flRadius;
  const VECTOR3 origin = (i % 10 == 0) ? tv::Add(c, tv::Scale(VECTOR3{unit(rng), unit(rng), unit(rng)}, 0.2f * scale))
                                       : tv::Add(c, VECTOR3{spread(rng), spread(rng), spread(rng)});
  // The target lies within the radius of the centre on each axis, so it may fall outside the
  // sphere, and the factor from -1 to 1 scales the direction and can reverse it.
  const VECTOR3 target = tv::Add(c, tv::Scale(VECTOR3{unit(rng), unit(rng), unit(rng)}, r));
  return {mesh, origin, tv::Scale(tv::Sub(target, origin), unit(rng))};
}

TEST(IsCollisionMeshAndRay, AgreesBitForBitWithTheTriangleByTriangleStepsAtEveryScale) {
  // From sizes where every product fits a float to sizes where every one overflows, and the
  // scales between, where some triangles of a box are decided in double and some not.
  std::mt19937 rng(12);
  // Each scale must yield over 1000 hits and 1000 misses, and every hit a finite distance.
  for (float scale : {1e11f, 1e12f, 3e12f, 1e13f, 1e20f, 1e35f}) {
    int hits = 0, misses = 0;
    for (int i = 0; i < 5000; ++i) {
      const RandomPick pick = MakeRandomPick(rng, i, scale);
      const MeshHit got = HitMesh(pick.mesh, pick.origin, pick.direction);
      const MeshHit want = ReferenceHitMesh(pick.mesh, pick.origin, pick.direction);
      ASSERT_EQ(got.result, want.result) << "scale " << scale << " case " << i;
      // Distances and points are compared by bits, so both paths must round alike and write the
      // point in the same cases.
      ASSERT_TRUE(SameBits(&got.distance, &want.distance, sizeof(float))) << "scale " << scale << " case " << i;
      ASSERT_TRUE(SameBits(&got.point, &want.point, sizeof(VECTOR3))) << "scale " << scale << " case " << i;
      if (got.result) {
        ASSERT_TRUE(std::isfinite(got.distance));
      }
      (got.result ? hits : misses)++;
    }
    EXPECT_GT(hits, 1000) << scale;
    EXPECT_GT(misses, 1000) << scale;
  }
}

TEST(IsCollisionMeshAndRay, AgreesBitForBitWithTheTriangleByTriangleSteps) {
  std::mt19937 rng(11);
  int hits = 0, misses = 0;
  for (int i = 0; i < 50000; ++i) {
    const RandomPick pick = MakeRandomPick(rng, i, 1);
    const MeshHit got = HitMesh(pick.mesh, pick.origin, pick.direction);
    const MeshHit want = ReferenceHitMesh(pick.mesh, pick.origin, pick.direction);
    ASSERT_EQ(got.result, want.result) << "case " << i;
    ASSERT_TRUE(SameBits(&got.distance, &want.distance, sizeof(float))) << "case " << i << " " << got.distance << " " << want.distance;
    ASSERT_TRUE(SameBits(&got.point, &want.point, sizeof(VECTOR3))) << "case " << i;
    (got.result ? hits : misses)++;
  }
  EXPECT_GT(hits, 10000);
  EXPECT_GT(misses, 10000);
}

// ---- Coordinates whose float products overflow -------------------------------------------

TEST(IntersectTriangle, HugeCoordinatesGiveTheHitsOfTheScaledRays) {
  // The worked rays scaled up: at 1e13 the determinant alone is 1e39, past the float range.
  for (float scale : {1e13f, 1e20f, 1e30f}) {
    // Every coordinate is the unit worked ray times scale, so t, u and v stay 5, 0.2 and 0.3 while
    // the point scales.
    const VECTOR3 p0{0, 0, 0}, p1{scale, 0, 0}, p2{0, scale, 0};
    for (uint32_t cull : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " cull " << cull);
      const VECTOR3 o{0.2f * scale, 0.3f * scale, 5 * scale}, d{0, 0, -scale};
      Hit h{0, kNaN, kNaN, kNaN, {kNaN, kNaN, kNaN}};
      h.result = IntersectTriangle(&h.point, &o, &d, &p0, &p1, &p2, &h.t, &h.u, &h.v, cull);
      ASSERT_EQ(h.result, 1u);
      EXPECT_FLOAT_EQ(h.t, 5.0f);
      EXPECT_FLOAT_EQ(h.u, 0.2f);
      EXPECT_FLOAT_EQ(h.v, 0.3f);
      EXPECT_FLOAT_EQ(h.point.x, 0.2f * scale);
      EXPECT_FLOAT_EQ(h.point.y, 0.3f * scale);
      EXPECT_EQ(h.point.z, 0.0f);

      const VECTOR3 beside{0.9f * scale, 0.9f * scale, 5 * scale};
      Hit miss{0, kNaN, kNaN, kNaN, {kNaN, kNaN, kNaN}};
      EXPECT_EQ(IntersectTriangle(&miss.point, &beside, &d, &p0, &p1, &p2, &miss.t, &miss.u, &miss.v, cull), 0u);
      EXPECT_TRUE(std::isnan(miss.t) && std::isnan(miss.point.x));
      // From behind: culled, or hit with the same t.
      const VECTOR3 back{0.2f * scale, 0.3f * scale, -5 * scale}, forward{0, 0, scale};
      // Arriving from behind hits only without culling, so the result is 1 - cull.
      EXPECT_EQ(IntersectTriangle(&h.point, &back, &forward, &p0, &p1, &p2, &h.t, &h.u, &h.v, cull), 1u - cull);
    }
  }
}

TEST(IntersectTriangle, AHitFartherThanAFloatHoldsIsAMiss) {
  const float scale = 1e30f;
  const VECTOR3 p0{0, 0, 0}, p1{scale, 0, 0}, p2{0, scale, 0};
  // t = 5e30 / 1e-10 = 5e40 exceeds the largest float, about 3.4e38, so this counts as a miss and
  // writes nothing.
  const VECTOR3 o{0.2f * scale, 0.3f * scale, 5 * scale}, d{0, 0, -1e-10f};  // t = 5e40
  Hit h{0, kNaN, kNaN, kNaN, {kNaN, kNaN, kNaN}};
  EXPECT_EQ(IntersectTriangle(&h.point, &o, &d, &p0, &p1, &p2, &h.t, &h.u, &h.v, 0), 0u);
  EXPECT_TRUE(std::isnan(h.t) && std::isnan(h.u) && std::isnan(h.v) && std::isnan(h.point.x));
  // Infinite input is a miss, however the products turn out.
  const float inf = std::numeric_limits<float>::infinity();
  const VECTOR3 infinite[] = {{inf, 0.3f, 5}, {0.2f, 0.3f, -inf}};
  const VECTOR3 down{0, 0, -1};
  for (const VECTOR3& origin : infinite)
    for (uint32_t cull : {0u, 1u})
      EXPECT_EQ(IntersectTriangle(&h.point, &origin, &down, &kP0, &kP1, &kP2, &h.t, &h.u, &h.v, cull), 0u);
  const VECTOR3 up{0.2f, 0.3f, 5}, infiniteDirection{0, 0, -inf};
  EXPECT_EQ(IntersectTriangle(&h.point, &up, &infiniteDirection, &kP0, &kP1, &kP2, &h.t, &h.u, &h.v, 0), 0u);
}

// With a direction of length 1e13, the face at z = -1e13 lies 9e13 / 1e13 = 9 lengths from z =
// -1e14, and -1 from the centre.
TEST(IsCollisionMeshAndRay, AHugeBoxIsHitWhereTheRayEnters) {
  const BOUNDING_MESH box = Box({-1e13f, -1e13f, -1e13f}, {1e13f, 1e13f, 1e13f});
  MeshHit h = HitMesh(box, {0, 0, -1e14f}, {0, 0, 1e13f});
  ASSERT_EQ(h.result, 1u);
  EXPECT_FLOAT_EQ(h.distance, 9.0f);
  ExpectVector(h.point, 0, 0, -1e13f, 1e6f);
  h = HitMesh(box, {0, 0, 0}, {0, 0, 1e13f});  // from inside
  ASSERT_EQ(h.result, 1u);
  EXPECT_FLOAT_EQ(h.distance, -1.0f);
}

// ---- CalcRay and the screen pick ----------------------------------------------------------

TEST(CalcRay, IdentityViewAndUnitProjection) {
  // Pixel x from 0 to the width maps to -1 to 1 and pixel y from 0 to the height to 1 to -1, each
  // divided by the projection's m[0][0] and m[1][1], with z = 1; e.g. (0, 480) with 2 and 4 gives
  // (-1 / 2, -1 / 4, 1); CalcRay returns its origin pointer.
  const MATRIX4 identity = tv::IdentityMatrix();
  VECTOR3 o, d;
  EXPECT_EQ(CalcRay(&o, &d, 320, 240, 640, 480, &identity, &identity), &o);
  ExpectVector(o, 0, 0, 0);
  ExpectVector(d, 0, 0, 1);
  CalcRay(&o, &d, 0, 0, 640, 480, &identity, &identity);
  ExpectVector(d, -1, 1, 1);
  CalcRay(&o, &d, 640, 480, 640, 480, &identity, &identity);
  ExpectVector(d, 1, -1, 1);
  MATRIX4 projection{};
  projection.m[0][0] = 2, projection.m[1][1] = 4;  // only these two are read
  CalcRay(&o, &d, 0, 480, 640, 480, &projection, &identity);
  ExpectVector(d, -0.5f, -0.25f, 1);
}

// A camera at eye, turned by yaw about y; view is world to camera.
struct Camera {
  MATRIX4 view, projection;
};

// The camera-to-world matrix turns by 0.7 about y and carries the eye in its fourth row; view is
// its inverse.
Camera TurnedCamera() {
  const VECTOR3 y{0, 1, 0}, eye{3, -2, 7};
  MATRIX4 cameraToWorld;
  SetRotationMatrix(&cameraToWorld, &y, 0.7f);
  cameraToWorld.m[3][0] = eye.x, cameraToWorld.m[3][1] = eye.y, cameraToWorld.m[3][2] = eye.z;
  Camera c;
  tv::InvertMatrix(&c.view, &cameraToWorld);
  SetProjectionMatrix(&c.projection, 1.0f, 0.75f, 1.0f, 1000.0f);
  return c;
}

// Points at t = 2 and 50 along each ray, taken through view and projection, must map back to the
// pixel by (x + 1) · 320 and (1 - y) · 240, and the origin must be the eye.
TEST(CalcRay, PointsOnTheRayProjectBackToThePixel) {
  const Camera cam = TurnedCamera();
  const uint32_t pixels[][2] = {{0, 0}, {640, 480}, {100, 400}, {320, 240}, {17, 333}};
  for (const auto& px : pixels) {
    VECTOR3 o, d;
    CalcRay(&o, &d, px[0], px[1], 640, 480, &cam.projection, &cam.view);
    ExpectVector(o, 3, -2, 7, 1e-5f);
    for (float t : {2.0f, 50.0f}) {
      const VECTOR3 p = tv::Add(o, tv::Scale(d, t));
      VECTOR3 camera, clip;
      tv::TransformPoint(&camera, &p, &cam.view);
      tv::TransformPoint(&clip, &camera, &cam.projection);
      EXPECT_NEAR((clip.x + 1) * 320, px[0], 1e-3) << px[0] << ", " << px[1];
      EXPECT_NEAR((1 - clip.y) * 240, px[1], 1e-3) << px[0] << ", " << px[1];
      EXPECT_NEAR(camera.z, t, 1e-4 * t);  // the camera-space direction has z = 1
    }
  }
}

// A width of 0 or an m[0][0] of 0 puts the ray in the middle column (x = 0) and a height of 0 in
// the middle row (y = 0); at pixel row 0 with m[1][1] = 2, y = 1 / 2.
TEST(CalcRay, DegenerateViewportsAndViewMatrices) {
  const MATRIX4 identity = tv::IdentityMatrix();
  VECTOR3 o{9, 9, 9}, d{9, 9, 9};
  CalcRay(&o, &d, 5, 0, 0, 480, &identity, &identity);  // no width: the middle column
  ExpectVector(d, 0, 1, 1);
  CalcRay(&o, &d, 640, 7, 640, 0, &identity, &identity);  // no height: the middle row
  ExpectVector(d, 1, 0, 1);
  MATRIX4 flat{};
  flat.m[1][1] = 2;
  CalcRay(&o, &d, 640, 0, 640, 480, &flat, &identity);  // proj11 = 0: the middle column
  ExpectVector(d, 0, 0.5f, 1);

  // With m[2][2] = 0 the view has no inverse, and CalcRay writes a zero origin and direction.
  MATRIX4 singular = tv::IdentityMatrix();
  singular.m[2][2] = 0;
  o = d = {9, 9, 9};
  CalcRay(&o, &d, 1, 2, 640, 480, &identity, &singular);
  ExpectVector(o, 0, 0, 0);
  ExpectVector(d, 0, 0, 0);
  // Such a ray picks nothing.
  const BOUNDING_MESH box = Box({-1, -1, -1}, {1, 1, 1});
  EXPECT_EQ(HitMesh(box, o, d).result, 0u);
}

TEST(IsCollisionMeshWithScreenCoord, PicksWithinTheRectangleEdgesIncluded) {
  const MATRIX4 identity = tv::IdentityMatrix();
  const SCREEN_RECT viewport{10, 20, 650, 500};  // 640 x 480 at (10, 20)
  const BOUNDING_MESH ahead = Box({-1, -1, 9}, {1, 1, 11});
  const BOUNDING_MESH right = Box({9.5f, -1, 9}, {11.5f, 1, 11});    // on the ray of the right edge
  const BOUNDING_MESH below = Box({-1, -11, 9.5f}, {1, -9, 11.5f});  // on the ray of the bottom edge
  struct Case {
    const BOUNDING_MESH* mesh;
    SCREEN_POINT pixel;
    uint32_t picked;
    float distance;
  } cases[] = {
      {&ahead, {330, 260}, 1, 9},    {&right, {650, 260}, 1, 9.5f}, {&right, {651, 260}, 0, 0},
      {&below, {330, 500}, 1, 9.5f}, {&below, {330, 501}, 0, 0},    {&ahead, {9, 260}, 0, 0},
      {&ahead, {330, 19}, 0, 0},     {&ahead, {-2147483647 - 1, 260}, 0, 0},
  };
  // A miss must leave distance at -1 and the point at -7 in every component.
  for (const Case& c : cases) {
    float distance = -1;
    VECTOR3 point{-7, -7, -7};
    EXPECT_EQ(IsCollisionMeshWithScreenCoord(&point, &distance, c.mesh, &identity, &identity, &c.pixel, &viewport),
              c.picked)
        << c.pixel.x << ", " << c.pixel.y;
    if (c.picked) {
      EXPECT_EQ(distance, c.distance);
    } else {
      EXPECT_EQ(distance, -1.0f);
      ExpectVector(point, -7, -7, -7);
    }
  }
  float distance;
  VECTOR3 point;
  const SCREEN_POINT middle{330, 260};
  // The centre pixel's ray (0, 0, 1) enters the ahead box through z = 9.
  ASSERT_EQ(IsCollisionMeshWithScreenCoord(&point, &distance, &ahead, &identity, &identity, &middle, &viewport), 1u);
  ExpectVector(point, 0, 0, 9);
}

// ---- Lines, planes and grids --------------------------------------------------------------

TEST(FindNearestVertexOnLine, ProjectsOntoTheWholeLine) {
  // t = (p - a) · (b - a) / |b - a|² without clamping: (3, 1, 0) gives 6 / 4 = 1.5 and (-1, 5, 5)
  // gives -2 / 4 = -0.5, both off the segment.
  const VECTOR3 a{0, 0, 0}, b{2, 0, 0};
  VECTOR3 p{3, 1, 0}, out;
  float t;
  EXPECT_EQ(FindNearestVertexOnLine(&out, &t, &a, &b, &p), &out);
  ExpectVector(out, 3, 0, 0);
  EXPECT_EQ(t, 1.5f);
  FindNearestVertexOnLine(&p, &t, &a, &b, &p);  // the output may be the input point
  ExpectVector(p, 3, 0, 0);
  const VECTOR3 q{-1, 5, 5};
  FindNearestVertexOnLine(&out, &t, &a, &b, &q);
  ExpectVector(out, -1, 0, 0);
  EXPECT_EQ(t, -0.5f);
  // A = B: no line, the point itself.
  const VECTOR3 same{4, 5, 6};
  FindNearestVertexOnLine(&out, &t, &same, &same, &q);
  ExpectVector(out, 4, 5, 6);
  EXPECT_EQ(t, 0.0f);
}

// t = -(n · a + d) / (n · (b - a)) along the line from a to b: for b = (0, 4, 0) that is 1 / 4,
// for b = (1, -1, 0) it is 1 / -1, and a line parallel to the plane returns 0 and leaves point and
// t alone.
TEST(CalcIntersectPointLineAndPlane, MeetsOrIsParallel) {
  const PLANE plane{0, 1, 0, -1};
  const VECTOR3 a{0, 0, 0}, up{0, 4, 0}, along{4, 0, 0}, below{1, -1, 0};
  VECTOR3 point;
  float t;
  ASSERT_EQ(CalcIntersectPointLineAndPlane(&point, &plane, &a, &up, &t), 1u);
  ExpectVector(point, 0, 1, 0);
  EXPECT_EQ(t, 0.25f);
  ASSERT_EQ(CalcIntersectPointLineAndPlane(&point, &plane, &a, &below, &t), 1u);  // beyond A
  ExpectVector(point, -1, 1, 0);
  EXPECT_EQ(t, -1.0f);
  point = {7, 7, 7};
  t = 7;
  EXPECT_EQ(CalcIntersectPointLineAndPlane(&point, &plane, &a, &along, &t), 0u);
  ExpectVector(point, 7, 7, 7);
  EXPECT_EQ(t, 7.0f);
}

// Worked: x = -100 + 64 / 256 · 200 = -50 and z = 10 + 3 / 4 · 40 = 40; these expected values
// follow from the other arguments alone, without the ones passed as 0xDEAD and 0xBEEF.
TEST(CalcXZ, MapsColumnsAndRows) {
  float x = 0, z = 0;
  CalcXZ(&x, &z, 64, 3, 10.0f, -100.0f, 0xDEAD, 0xBEEF, 200.0f, 40.0f, 256, 4);
  EXPECT_EQ(x, -50.0f);
  EXPECT_EQ(z, 40.0f);
  // Counts of 4000000000 exceed int32_t, and x must still come out as 4000000000 / 4000000000 · 1
  // = 1.
  CalcXZ(&x, &z, 4000000000u, 0, 0.0f, 0.0f, 0, 0, 1.0f, 1.0f, 4000000000u, 8);  // unsigned counts
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(z, 0.0f);
  CalcXZ(&x, &z, 5, 5, 2.0f, 3.0f, 0, 0, 10.0f, 10.0f, 0, 0);  // no columns or rows: the origin
  // x takes the origin passed sixth, 3, and z the one passed fifth, 2.
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(z, 2.0f);
}

}  // namespace

// ---- The same bits on every target --------------------------------------------------------

namespace {

using tv::test::Digest;

// Inputs from integers alone, so that nothing but the functions under test does float work.
float Grid(uint32_t i) { return static_cast<float>(static_cast<int32_t>((i * 2654435761u) % 20001u) - 10000) / 256.0f; }
// Three consecutive grid values, each a multiple of 1/256 within about ±39, so every coordinate is
// exact in float.
VECTOR3 GridPoint(uint32_t i) { return {Grid(3 * i), Grid(3 * i + 1), Grid(3 * i + 2)}; }

// x86 computes as x86-64 does (SSE, no fused multiply-add): the digest, taken on x86-64,
// must come out the same on x86.
TEST(SameResults, ClippingBoundingMeshesAndPickingDigest) {
  // Every result and output is folded into the digest in a fixed order, so any changed bit, or a
  // changed order of calls, changes the final value.
  Digest d;
  const VECTOR3 eye{1, 2, 3}, at{4, -2, 30}, up{0, 1, 0.25f};
  VIEW_VOLUME volume{};
  MakeViewVolume(&volume, &eye, &at, &up, 1.2f, 1.5f, 40.0f);
  MATRIX4 m;
  const VECTOR3 axis{0.6f, 0, 0.8f};
  SetRotationMatrix(&m, &axis, 0.9f);
  m.m[3][0] = 2, m.m[3][1] = -1, m.m[3][2] = 25;
  // Each of 3000 steps takes five fresh grid points, builds their bounding mesh, moves it by m and
  // runs the clipping, collision and picking functions on it.
  for (uint32_t i = 0; i < 3000; ++i) {
    const VECTOR3 points[5] = {GridPoint(5 * i), GridPoint(5 * i + 1), GridPoint(5 * i + 2), GridPoint(5 * i + 3),
                               GridPoint(5 * i + 4)};
    BOUNDING_MESH local, world;
    CalcBoundingMesh(points, 5, &local);
    world = local;
    SetTransformBoundingMesh(&world, &local, &m);
    d.Add(local);
    d.Add(world);
    d.Add(ClipRenderObjectWithViewVolume(&volume, &world, 0));
    d.Add(ClipVertexWithViewVolume(&volume, &world.v3Corner[i % 8]));
    d.Add(DistanceFromSphereAndPlane(&points[0], &volume.planeSide[i % 4]));
    const BOUNDING_SPHERE sphere{points[1], 8};
    d.Add(IsCollisionSphereAndBox(&sphere, &local));

    // Outputs are zeroed first, so a call that writes nothing still adds fixed values to the
    // digest.
    float t = 0, u = 0, v = 0, distance = 0;
    VECTOR3 point{};
    // The ray runs from another grid point toward points[0], which is in the mesh's point set but
    // not in the triangle.
    const VECTOR3 origin = GridPoint(100000 + i), direction = tv::Sub(points[0], origin);
    d.Add(IntersectTriangle(&point, &origin, &direction, &points[1], &points[2], &points[3], &t, &u, &v, i & 1));
    d.Add(t), d.Add(u), d.Add(v), d.Add(point);
    d.Add(IsCollisionMeshAndRay(&point, &distance, &local, &origin, &direction));
    d.Add(distance), d.Add(point);

    VECTOR3 rayOrigin, rayDirection;
    MATRIX4 projection;
    SetProjectionMatrix(&projection, 1.0f, 0.75f, 1.0f, 500.0f);
    CalcRay(&rayOrigin, &rayDirection, i % 640, i % 480, 640, 480, &projection, &m);
    d.Add(rayOrigin), d.Add(rayDirection);
    FindNearestVertexOnLine(&point, &t, &points[0], &points[1], &points[2]);
    d.Add(point), d.Add(t);
    const PLANE plane{0.6f, 0.8f, 0, Grid(i)};
    d.Add(CalcIntersectPointLineAndPlane(&point, &plane, &points[3], &points[4], &t));
    d.Add(point), d.Add(t);
    float x, z;
    // Column i and row 3i against counts 3000 and 9000, with origins taken from the grid.
    CalcXZ(&x, &z, i, 3 * i, Grid(i), Grid(i + 1), 0, 0, 100.0f, 37.0f, 3000, 9000);
    d.Add(x), d.Add(z);
  }
  EXPECT_EQ(d.value, 0x875b441590a4c7cbull) << std::hex << d.value;
}

}  // namespace
