// Bounding meshes: building from points, transforming, the triangle list and the sphere test.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "geometry/bounding_mesh.h"
#include "geometry/math_ops.h"
#include "torvane.h"

namespace {

void ExpectVector(const VECTOR3& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

// The corners the order of torvane_types.h gives for (lo, hi).
void ExpectBox(const BOUNDING_MESH& m, VECTOR3 lo, VECTOR3 hi) {
  ExpectVector(m.v3Corner[0], lo.x, hi.y, hi.z);
  ExpectVector(m.v3Corner[1], lo.x, lo.y, hi.z);
  ExpectVector(m.v3Corner[2], hi.x, lo.y, hi.z);
  ExpectVector(m.v3Corner[3], hi.x, hi.y, hi.z);
  ExpectVector(m.v3Corner[4], lo.x, hi.y, lo.z);
  ExpectVector(m.v3Corner[5], lo.x, lo.y, lo.z);
  ExpectVector(m.v3Corner[6], hi.x, lo.y, lo.z);
  ExpectVector(m.v3Corner[7], hi.x, hi.y, lo.z);
}

TEST(CalcBoundingMesh, WorkedBoxes) {
  BOUNDING_MESH m;
  const VECTOR3 two[2] = {{-1, -1, 49}, {1, 1, 51}};
  EXPECT_EQ(CalcBoundingMesh(two, 2, &m), 1u);
  ExpectBox(m, {-1, -1, 49}, {1, 1, 51});
  ExpectVector(m.sphere.v3Centre, 0, 0, 50);
  EXPECT_FLOAT_EQ(m.sphere.flRadius, 1.7320508f);

  // The radius follows the largest half extent, not the box's own half diagonal (14.18).
  const VECTOR3 flat[2] = {{-10, -10, -1}, {10, 10, 1}};
  CalcBoundingMesh(flat, 2, &m);
  EXPECT_FLOAT_EQ(m.sphere.flRadius, 17.320508f);

  const VECTOR3 one{3, -4, 5};
  CalcBoundingMesh(&one, 1, &m);
  ExpectBox(m, one, one);
  ExpectVector(m.sphere.v3Centre, 3, -4, 5);
  EXPECT_EQ(m.sphere.flRadius, 0.0f);

  // Beyond the scan's starting values the far side stays at 1000000.
  const VECTOR3 far[2] = {{2000000, 0, 0}, {3000000, 1, 1}};
  CalcBoundingMesh(far, 2, &m);
  ExpectBox(m, {1000000, 0, 0}, {3000000, 1, 1});
  EXPECT_EQ(m.sphere.v3Centre.x, 2000000.0f);
  EXPECT_EQ(m.sphere.flRadius, 1732050.75f);
}

TEST(CalcBoundingMesh, NoPointsGiveTheInvertedBox) {
  BOUNDING_MESH m;
  std::memset(&m, 0x7F, sizeof m);
  EXPECT_EQ(CalcBoundingMesh(nullptr, 0, &m), 1u);
  ExpectBox(m, {1000000, 1000000, 1000000}, {-1000000, -1000000, -1000000});
  ExpectVector(m.sphere.v3Centre, 0, 0, 0);
  EXPECT_EQ(m.sphere.flRadius, 1732050.75f);
}

// The four-at-a-time scan and the one-at-a-time remainder agree wherever the extremes lie,
// and NaN coordinates never become an extreme.
TEST(CalcBoundingMesh, EveryCountAndEveryPositionOfTheExtremes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t count = 1; count <= 13; ++count) {
    for (uint32_t lowAt = 0; lowAt < count; ++lowAt) {
      for (uint32_t highAt = 0; highAt < count; ++highAt) {
        std::vector<VECTOR3> points(count);
        for (uint32_t i = 0; i < count; ++i) points[i] = {0.5f + 0.125f * i, -0.25f * i, 2.0f - 0.5f * i};
        points[lowAt].x = -30, points[lowAt].z = -70;
        points[highAt].y = 90, points[highAt].z = 110;
        if (count > 2) points[(highAt + 1) % count].y = nan;

        VECTOR3 lo{1e6f, 1e6f, 1e6f}, hi{-1e6f, -1e6f, -1e6f};  // one point at a time
        for (const VECTOR3& p : points) {
          const float c[3] = {p.x, p.y, p.z};
          float* l[3] = {&lo.x, &lo.y, &lo.z};
          float* h[3] = {&hi.x, &hi.y, &hi.z};
          for (int a = 0; a < 3; ++a) {
            if (c[a] < *l[a]) *l[a] = c[a];
            if (c[a] > *h[a]) *h[a] = c[a];
          }
        }
        BOUNDING_MESH m;
        CalcBoundingMesh(points.data(), count, &m);
        SCOPED_TRACE(::testing::Message() << "count " << count << " low " << lowAt << " high " << highAt);
        ExpectBox(m, lo, hi);
        EXPECT_EQ(lo.x, -30.0f);
        EXPECT_EQ(hi.y, 90.0f);
        ExpectVector(m.sphere.v3Centre, lo.x + (hi.x - lo.x) * 0.5f, lo.y + (hi.y - lo.y) * 0.5f,
                     lo.z + (hi.z - lo.z) * 0.5f);
      }
    }
  }
}

TEST(SetTransformBoundingMesh, MovesCornersAndCentreButNotTheRadius) {
  const VECTOR3 two[2] = {{-1, -2, -3}, {1, 2, 3}};
  BOUNDING_MESH in;
  CalcBoundingMesh(two, 2, &in);
  MATRIX4 m = tv::IdentityMatrix();
  m.m[3][0] = 5;
  BOUNDING_MESH out;
  out.sphere.flRadius = 42.0f;
  SetTransformBoundingMesh(&out, &in, &m);
  ExpectBox(out, {4, -2, -3}, {6, 2, 3});
  ExpectVector(out.sphere.v3Centre, 5, 0, 0);
  EXPECT_EQ(out.sphere.flRadius, 42.0f);

  // In place, with a rotation about y by pi/2 ((1, 0, 0) goes to (0, 0, -1)): each index
  // keeps naming the same corner of the object's box.
  const float radius = in.sphere.flRadius;
  const MATRIX4 turn{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
  SetTransformBoundingMesh(&in, &in, &turn);
  ExpectVector(in.v3Corner[3], 3, 2, -1);   // (1, 2, 3)
  ExpectVector(in.v3Corner[5], -3, -2, 1);  // (-1, -2, -3)
  EXPECT_EQ(in.sphere.flRadius, radius);
}

BOUNDING_MESH UnitBox() {
  const VECTOR3 two[2] = {{-1, -1, -1}, {1, 1, 1}};
  BOUNDING_MESH m;
  CalcBoundingMesh(two, 2, &m);
  return m;
}

TEST(CreateVertexListWithBox, PackedAndStridedLists) {
  const VECTOR3 two[2] = {{-1, -2, -3}, {4, 5, 6}};
  BOUNDING_MESH mesh;
  CalcBoundingMesh(two, 2, &mesh);

  VECTOR3 packed[36];
  EXPECT_EQ(CreateVertexListWithBox(packed, 12, &mesh), static_cast<void*>(packed + 36));
  for (int i = 0; i < 36; ++i) EXPECT_EQ(std::memcmp(&packed[i], &mesh.v3Corner[tv::kBoxTriangles[i]], 12), 0) << i;

  // 32-byte vertices, offset by one byte so the floats are not aligned either.
  std::vector<unsigned char> buffer(36 * 32 + 1, 0xCD);
  unsigned char* first = buffer.data() + 1;
  EXPECT_EQ(CreateVertexListWithBox(first, 32, &mesh), static_cast<void*>(first + 36 * 32));
  for (int i = 0; i < 36; ++i) {
    EXPECT_EQ(std::memcmp(first + 32 * i, &mesh.v3Corner[tv::kBoxTriangles[i]], 12), 0) << i;
    for (int b = 12; b < 32; ++b) ASSERT_EQ(first[32 * i + b], 0xCD) << i;
  }
  EXPECT_EQ(buffer[0], 0xCD);
}

// Every triangle faces out of the box, and the two triangles of a face cover it.
TEST(CreateVertexListWithBox, TrianglesFaceOutward) {
  const VECTOR3 two[2] = {{-1, -2, -3}, {4, 5, 6}};
  BOUNDING_MESH mesh;
  CalcBoundingMesh(two, 2, &mesh);
  VECTOR3 v[36];
  CreateVertexListWithBox(v, sizeof(VECTOR3), &mesh);
  float area[6] = {};
  for (int k = 0; k < 12; ++k) {
    const VECTOR3 n = tv::Cross(tv::Sub(v[3 * k + 1], v[3 * k]), tv::Sub(v[3 * k + 2], v[3 * k]));
    const VECTOR3 middle = tv::Scale(tv::Add(tv::Add(v[3 * k], v[3 * k + 1]), v[3 * k + 2]), 1.0f / 3);
    EXPECT_GT(tv::Dot(n, tv::Sub(middle, mesh.sphere.v3Centre)), 0.0f) << "triangle " << k;
    area[k / 2] += tv::Length(n) / 2;
  }
  const float faces[6] = {5 * 7, 5 * 7, 7 * 9, 7 * 9, 5 * 9, 5 * 9};  // z, z, x, x, y, y
  for (int f = 0; f < 6; ++f) EXPECT_FLOAT_EQ(area[f], faces[f]) << "face " << f;
}

TEST(IsCollisionSphereAndBox, SpheresAroundTheUnitBox) {
  const BOUNDING_MESH box = UnitBox();
  struct Case {
    BOUNDING_SPHERE sphere;
    uint32_t touches;
  } cases[] = {
      {{{3, 0, 0}, 1.5f}, 0},   {{{3, 0, 0}, 2.0f}, 1},  // touching counts
      {{{-3, 0, 0}, 1.5f}, 0},  {{{0, 3, 0}, 1.5f}, 0}, {{{0, -3, 0}, 1.5f}, 0},
      {{{0, 0, 3}, 1.5f}, 0},   {{{0, 0, -3}, 1.5f}, 0}, {{{0, 0, -3}, 2.5f}, 1},
      {{{0, 0, 0}, 0.1f}, 1},   {{{1.9f, 1.9f, 0}, 1}, 1},  // misses the box, but no single face rejects it
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsCollisionSphereAndBox(&c.sphere, &box), c.touches)
        << c.sphere.v3Centre.x << ", " << c.sphere.v3Centre.y << ", " << c.sphere.v3Centre.z << " r " << c.sphere.flRadius;

  // A box of one point has zero face planes: every value is 0, so only a negative radius rejects.
  const VECTOR3 point{5, 5, 5};
  BOUNDING_MESH dot;
  CalcBoundingMesh(&point, 1, &dot);
  const BOUNDING_SPHERE away{{100, 0, 0}, 1}, negative{{100, 0, 0}, -1};
  EXPECT_EQ(IsCollisionSphereAndBox(&away, &dot), 1u);
  EXPECT_EQ(IsCollisionSphereAndBox(&negative, &dot), 0u);
}

}  // namespace
