// The C++ layer's matrices and camera: Multiply, Inverse and LookAt against double-precision
// references, and one Camera whose view volume and projection agree at the screen's edges
// (a box there is inside the volume exactly when it projects inside the screen).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "torvane.hpp"

namespace {

using torvane::MATRIX4;
using torvane::VECTOR3;

using Matrix = double[4][4];

void Widen(const MATRIX4& m, Matrix out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = m.m[r][c];
}

MATRIX4 RandomMatrix(std::mt19937& random) {
  std::uniform_real_distribution<float> element(-4.0f, 4.0f);
  MATRIX4 m;
  for (auto& row : m.m)
    for (float& x : row) x = element(random);
  return m;
}

// (x, y, z, 1) x m in double, all four components.
void TransformPoint(const Matrix m, const double p[3], double out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

TEST(CppMatrix, MultiplyIsTheRowVectorProductAppliedLeftFirst) {
  std::mt19937 random(20);
  for (int trial = 0; trial < 50; ++trial) {
    const MATRIX4 a = RandomMatrix(random), b = RandomMatrix(random);
    Matrix wa, wb;
    Widen(a, wa);
    Widen(b, wb);
    const MATRIX4 product = torvane::Multiply(a, b);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        double expected = 0;
        for (int k = 0; k < 4; ++k) expected += wa[r][k] * wb[k][c];
        EXPECT_NEAR(product.m[r][c], expected, 1e-5 * 64) << r << "," << c;
      }
    }
  }
  // A translation then a scale: the point moves first, then scales.
  MATRIX4 move{}, scale{};
  for (int i = 0; i < 4; ++i) move.m[i][i] = 1.0f, scale.m[i][i] = i < 3 ? 2.0f : 1.0f;
  move.m[3][0] = 1.0f;
  torvane::VECTOR3 p{1.0f, 1.0f, 1.0f};
  const MATRIX4 both = torvane::Multiply(move, scale);
  torvane::TransformVector3_VPTR1(&p, &both, 1);
  EXPECT_FLOAT_EQ(p.x, 4.0f);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
}

TEST(CppMatrix, InverseTimesTheMatrixIsTheIdentityAndSingularIsRefused) {
  std::mt19937 random(21);
  for (int trial = 0; trial < 50; ++trial) {
    const MATRIX4 m = RandomMatrix(random);
    MATRIX4 inverse;
    ASSERT_TRUE(torvane::Inverse(m, &inverse));
    Matrix wm, wi;
    Widen(m, wm);
    Widen(inverse, wi);
    double determinantScale = 0;  // how ill-conditioned: the largest element of the inverse
    for (auto& row : wi)
      for (double x : row) determinantScale = std::fmax(determinantScale, std::fabs(x));
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        double product = 0;
        for (int k = 0; k < 4; ++k) product += wm[r][k] * wi[k][c];
        EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-6 * 16 * (1 + determinantScale)) << trial;
      }
    }
  }
  MATRIX4 singular = RandomMatrix(random), untouched{};
  untouched.m[0][0] = 9.0f;
  for (int c = 0; c < 4; ++c) singular.m[2][c] = 2.0f * singular.m[1][c];  // two dependent rows
  MATRIX4 out = untouched;
  EXPECT_FALSE(torvane::Inverse(singular, &out));
  EXPECT_EQ(out.m[0][0], 9.0f);
  MATRIX4 zero{};
  EXPECT_FALSE(torvane::Inverse(zero, &out));
}

TEST(CppMatrix, LookAtPutsTheEyeAtTheOriginAndTheTargetOnPositiveZ) {
  struct Case {
    VECTOR3 eye, at, up;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 5}, {0, 1, 0}},
      {{3, -2, 7}, {-1, 4, 2}, {0, 1, 0}},
      {{10, 10, 10}, {0, 0, 0}, {0, 0, 1}},
      {{-5, 1, 0}, {-5, 1, 9}, {1, 1, 0}},  // an up that is not at right angles to the view
  };
  for (const Case& c : cases) {
    const MATRIX4 view = torvane::LookAt(c.eye, c.at, c.up);
    Matrix w;
    Widen(view, w);
    const double eye[3] = {c.eye.x, c.eye.y, c.eye.z}, at[3] = {c.at.x, c.at.y, c.at.z};
    double e[4], a[4];
    TransformPoint(w, eye, e);
    TransformPoint(w, at, a);
    const double distance = std::sqrt((at[0] - eye[0]) * (at[0] - eye[0]) + (at[1] - eye[1]) * (at[1] - eye[1]) +
                                      (at[2] - eye[2]) * (at[2] - eye[2]));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], 0.0, 1e-5 * (1 + distance));
    EXPECT_NEAR(a[0], 0.0, 1e-5 * distance);
    EXPECT_NEAR(a[1], 0.0, 1e-5 * distance);
    EXPECT_NEAR(a[2], distance, 1e-5 * distance);
    // Rows 0 to 2 hold an orthonormal basis, and the up direction maps to view y >= 0 with
    // view x = 0 (it lies in the picture's up-forward plane).
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += w[k][i] * w[k][j];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6);
      }
    }
    const double upX = c.up.x * w[0][0] + c.up.y * w[1][0] + c.up.z * w[2][0];
    const double upY = c.up.x * w[0][1] + c.up.y * w[1][1] + c.up.z * w[2][1];
    EXPECT_NEAR(upX, 0.0, 1e-6);
    EXPECT_GT(upY, 0.0);
    // Left-handed: right x up = forward.
    const double cross[3] = {w[1][0] * w[2][1] - w[2][0] * w[1][1], w[2][0] * w[0][1] - w[0][0] * w[2][1],
                             w[0][0] * w[1][1] - w[1][0] * w[0][1]};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(cross[k], w[k][2], 1e-6);
  }
}

// A small box at view depth z around the view-space point (x, y), in world space.
torvane::BOUNDING_MESH WorldBox(const MATRIX4& viewToWorld, float x, float y, float z, float half) {
  const VECTOR3 corners[2] = {{x - half, y - half, z - half}, {x + half, y + half, z + half}};
  torvane::BOUNDING_MESH local, world;
  torvane::CalcBoundingMesh(corners, 2, &local);
  world = local;  // the radius, which the transform does not write: a rigid motion keeps it
  torvane::SetTransformBoundingMesh(&world, &local, &viewToWorld);
  return world;
}

// Where the view-space point lands on the screen: x and y in [-1, 1] inside.
void Project(const MATRIX4& viewProjection, const VECTOR3& world, double* screenX, double* screenY) {
  Matrix w;
  Widen(viewProjection, w);
  const double p[3] = {world.x, world.y, world.z};
  double clip[4];
  TransformPoint(w, p, clip);
  *screenX = clip[0] / clip[3];
  *screenY = clip[1] / clip[3];
}

TEST(CppCamera, ABoxAtTheScreensEdgeIsInTheVolumeExactlyWhenItProjectsOnScreen) {
  struct Case {
    float verticalFovDegrees, aspect;
    VECTOR3 eye, at, up;
  };
  const Case cameras[] = {
      {60.0f, 16.0f / 9.0f, {0, 2, -10}, {1, 0, 0}, {0, 1, 0}},
      {90.0f, 1.0f, {5, 5, 5}, {0, 0, 0}, {0, 1, 0}},
      {45.0f, 0.5f, {-3, 1, 4}, {-3, 1, 20}, {0, 1, 0}},  // a portrait screen
      {100.0f, 2.35f, {0, 0, 0}, {2, -1, 3}, {0, 0, 1}},
  };
  for (const Case& c : cameras) {
    const float fov = c.verticalFovDegrees * 3.14159265f / 180.0f;
    const torvane::Camera camera{c.eye, c.at, c.up, fov, c.aspect, 0.5f, 1000.0f};
    const torvane::VIEW_VOLUME volume = torvane::ViewVolume(camera);
    MATRIX4 projection;
    ASSERT_TRUE(torvane::ProjectionMatrix(camera, &projection));
    const MATRIX4 view = torvane::ViewMatrix(camera);
    MATRIX4 viewToWorld;
    ASSERT_TRUE(torvane::Inverse(view, &viewToWorld));
    const MATRIX4 viewProjection = torvane::Multiply(view, projection);

    // The screen's edges at depth z in view space: x = +-z aspect tan(fov/2), y = +-z tan(fov/2).
    const float z = 20.0f, half = 0.05f;
    const float edgeY = z * std::tan(fov / 2), edgeX = edgeY * c.aspect;
    struct Edge {
      float dx, dy;  // the outward direction in the picture
    };
    const Edge edges[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const Edge& edge : edges) {
      // Box centres from well inside to well outside the edge: reaching over it by a margin,
      // or lying beyond it by a margin.
      for (const float offset : {-4 * half, -half / 2, half / 2, 4 * half}) {
        const float x = edge.dx * (edgeX + offset), y = edge.dy * (edgeY + offset);
        const torvane::BOUNDING_MESH box = WorldBox(viewToWorld, x, y, z, half);
        bool projectsOnScreen = false;  // any corner projected inside the screen
        for (const VECTOR3& corner : box.v3Corner) {
          double sx, sy;
          Project(viewProjection, corner, &sx, &sy);
          projectsOnScreen |= std::fabs(sx) < 1.0 && std::fabs(sy) < 1.0;
        }
        EXPECT_EQ(projectsOnScreen, offset < half) << c.verticalFovDegrees << " " << edge.dx << "," << edge.dy;
        EXPECT_EQ(torvane::ClipRenderObjectWithViewVolume(&volume, &box, 0) != 0, projectsOnScreen)
            << "fov " << c.verticalFovDegrees << " aspect " << c.aspect << " edge " << edge.dx << "," << edge.dy
            << " offset " << offset;
      }
      // Points just inside and just outside the edge.
      for (const float offset : {-0.01f, 0.01f}) {
        const VECTOR3 local{edge.dx * (edgeX + offset), edge.dy * (edgeY + offset), z};
        VECTOR3 world = local;
        torvane::TransformVector3_VPTR1(&world, &viewToWorld, 1);
        double sx, sy;
        Project(viewProjection, world, &sx, &sy);
        const bool onScreen = std::fabs(sx) <= 1.0 && std::fabs(sy) <= 1.0;
        EXPECT_EQ(onScreen, offset < 0);
        EXPECT_EQ(torvane::ClipVertexWithViewVolume(&volume, &world) != 0, onScreen)
            << "fov " << c.verticalFovDegrees << " aspect " << c.aspect;
      }
    }
  }
}

TEST(CppCamera, TheProjectionKeepsTheExportsRefusal) {
  torvane::Camera camera{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 1.5f, 1.0f, 1.005f};  // depths too close
  MATRIX4 projection{};
  projection.m[0][0] = 3.0f;
  EXPECT_FALSE(torvane::ProjectionMatrix(camera, &projection));
  EXPECT_EQ(projection.m[0][0], 3.0f);
  camera.farDistance = 100.0f;
  ASSERT_TRUE(torvane::ProjectionMatrix(camera, &projection));
  EXPECT_NEAR(projection.m[1][1], 1.0 / std::tan(0.5), 1e-5);        // the vertical scale from the angle
  EXPECT_NEAR(projection.m[0][0], projection.m[1][1] / 1.5f, 1e-5);  // the horizontal one over the aspect
  EXPECT_EQ(torvane::ViewVolume(camera).bOrtho, 0u);
}

}  // namespace
