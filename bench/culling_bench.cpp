// Visibility and picking tests against a plain scalar version of the same test, written
// here as an engine would write it without the library (the obvious transcription, in
// single precision, stopping at the first answer):
//  - ClipObjects: ClipRenderObjectWithViewVolume over 100,000 world-space bounding meshes
//    spread around a camera, about half of them visible. Items are objects.
//  - IntersectTriangle: one ray against one triangle, 4,096 different pairs, about half of
//    them hits. Items are rays.
//  - MeshAndRay: IsCollisionMeshAndRay, rays aimed near turned boxes, about half of them
//    hits. Items are rays.
// The inputs are in random order, so the branch predictor cannot learn the answers. The
// scalar versions are compiled noipa: called through the ordinary calling convention, as an
// engine's own function in another file would be (no clone that takes its arguments in
// registers).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "torvane.h"

namespace {

std::mt19937& Rng() {
  static std::mt19937 rng(1234);
  return rng;
}

float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(Rng()); }

VECTOR3 Sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VECTOR3 Add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VECTOR3 Scale(const VECTOR3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float Dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VECTOR3 Cross(const VECTOR3& u, const VECTOR3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
float PlaneValue(const PLANE& p, const VECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

VECTOR3 UnitVector() {
  for (;;) {
    const VECTOR3 v{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.1f && length <= 1) return Scale(v, 1 / length);
  }
}

// A box of random proportions in its own space, turned about a random axis and moved to at.
BOUNDING_MESH TurnedBox(const VECTOR3& at, float size) {
  const VECTOR3 half{Uniform(0.2f, 1) * size, Uniform(0.2f, 1) * size, Uniform(0.2f, 1) * size};
  const VECTOR3 two[2] = {Scale(half, -1), half};
  BOUNDING_MESH local, world;
  CalcBoundingMesh(two, 2, &local);
  const VECTOR3 axis = UnitVector();
  MATRIX4 m;
  SetRotationMatrix(&m, &axis, Uniform(-3.14f, 3.14f));
  m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
  world = local;
  SetTransformBoundingMesh(&world, &local, &m);
  return world;
}

// ---- ClipObjects --------------------------------------------------------------------------

__attribute__((noipa)) uint32_t ScalarClip(const VIEW_VOLUME* volume, const BOUNDING_MESH* mesh, uint32_t) {
  if (mesh == nullptr) return 1;
  const VECTOR3 c = mesh->sphere.v3Centre;
  const float r = mesh->sphere.flRadius;
  const VECTOR3 toEye = Sub(c, volume->v3Eye);
  if (std::sqrt(Dot(toEye, toEye)) > volume->flFar + r) return 0;
  const VECTOR3 depth = Sub(mesh->v3Corner[0], mesh->v3Corner[4]);
  const bool hasDepth = Dot(depth, depth) != 0;
  for (const PLANE& plane : volume->planeSide) {
    if (PlaneValue(plane, c) > r) return 0;
    if (!hasDepth) continue;
    int k = 0;
    while (k < 8 && !(PlaneValue(plane, mesh->v3Corner[k]) < 0)) ++k;
    if (k == 8) return 0;
  }
  return 1;
}

struct ClipScene {
  VIEW_VOLUME volume{};
  std::vector<BOUNDING_MESH> meshes;
};

// A camera at the origin looking along +z, 90 degrees across, 4:3, far 1000; boxes of 1 to
// 40 units spread through a wider pyramid around the view, some behind the eye and some
// beyond the far distance.
const ClipScene& Scene() {
  static const ClipScene scene = [] {
    ClipScene s;
    const VECTOR3 eye{0, 0, 0}, at{0, 0, 10}, up{0, 1, 0};
    MakeViewVolume(&s.volume, &eye, &at, &up, 1.5707964f, 4.0f / 3, 1000.0f);
    s.meshes.resize(100000);
    for (BOUNDING_MESH& m : s.meshes) {
      const float z = Uniform(-100, 1100), reach = std::max(z, 50.0f) * 1.25f;
      m = TurnedBox({Uniform(-reach, reach), 0.75f * Uniform(-reach, reach), z}, Uniform(1, 40));
    }
    return s;
  }();
  return scene;
}

template <uint32_t (*Clip)(const VIEW_VOLUME*, const BOUNDING_MESH*, uint32_t)>
void ClipObjects(benchmark::State& state) {
  const ClipScene& scene = Scene();
  const auto count = static_cast<size_t>(state.range(0));
  uint32_t visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (size_t i = 0; i < count; ++i) visible += Clip(&scene.volume, &scene.meshes[i], 0);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = static_cast<double>(visible) / static_cast<double>(count);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}

// ---- IntersectTriangle ----------------------------------------------------------------------

__attribute__((noipa)) uint32_t ScalarIntersect(VECTOR3* point, const VECTOR3* origin, const VECTOR3* dir,
                                                   const VECTOR3* p0, const VECTOR3* p1, const VECTOR3* p2, float* t,
                                                   float* u, float* v, uint32_t cull) {
  const VECTOR3 e1 = Sub(*p1, *p0), e2 = Sub(*p2, *p0);
  const VECTOR3 pv = Cross(*dir, e2);
  float det = Dot(e1, pv);
  VECTOR3 s;
  if (det > 0) {
    s = Sub(*origin, *p0);
  } else {
    if (cull) return 0;
    s = Sub(*p0, *origin);
    det = -det;
  }
  if (det < 0.0001f) return 0;
  const float uu = Dot(s, pv);
  if (uu < 0 || uu > det) return 0;
  const VECTOR3 qv = Cross(s, e1);
  const float vv = Dot(*dir, qv);
  if (vv < 0 || uu + vv > det) return 0;
  const float inverse = 1 / det;
  *t = Dot(e2, qv) * inverse;
  *u = uu * inverse;
  *v = vv * inverse;
  if (point) *point = Add(*p0, Add(Scale(e1, *u), Scale(e2, *v)));
  return 1;
}

struct RayAndTriangle {
  VECTOR3 origin, direction, p0, p1, p2;
};

// Rays aimed at points around each triangle, from either side: about half of them hit.
const std::vector<RayAndTriangle>& TrianglePairs() {
  static const std::vector<RayAndTriangle> pairs = [] {
    std::vector<RayAndTriangle> v(4096);
    for (RayAndTriangle& r : v) {
      r.p0 = {Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10)};
      r.p1 = Add(r.p0, Scale(UnitVector(), Uniform(1, 10)));
      r.p2 = Add(r.p0, Scale(UnitVector(), Uniform(1, 10)));
      const float a = Uniform(-0.15f, 0.75f), b = Uniform(-0.15f, 0.75f);
      const VECTOR3 target = Add(r.p0, Add(Scale(Sub(r.p1, r.p0), a), Scale(Sub(r.p2, r.p0), b)));
      r.origin = Add(target, Scale(UnitVector(), Uniform(5, 50)));
      r.direction = Sub(target, r.origin);
    }
    return v;
  }();
  return pairs;
}

template <uint32_t (*Intersect)(VECTOR3*, const VECTOR3*, const VECTOR3*, const VECTOR3*, const VECTOR3*,
                                const VECTOR3*, float*, float*, float*, uint32_t)>
void IntersectTriangles(benchmark::State& state) {
  const std::vector<RayAndTriangle>& pairs = TrianglePairs();
  const auto cull = static_cast<uint32_t>(state.range(0));
  uint32_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const RayAndTriangle& r : pairs) {
      VECTOR3 point;
      float t, u, v;
      hits += Intersect(&point, &r.origin, &r.direction, &r.p0, &r.p1, &r.p2, &t, &u, &v, cull);
      benchmark::DoNotOptimize(point);
      benchmark::DoNotOptimize(t);
    }
  }
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(pairs.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pairs.size()));
}

// ---- MeshAndRay ------------------------------------------------------------------------------

__attribute__((noipa)) uint32_t ScalarMeshAndRay(VECTOR3* point, float* distance, const BOUNDING_MESH* mesh,
                                                    const VECTOR3* origin, const VECTOR3* dir) {
  const VECTOR3 c = mesh->sphere.v3Centre;
  const float s = Dot(Sub(c, *origin), *dir) / Dot(*dir, *dir);
  const VECTOR3 nearest = Sub(Add(*origin, Scale(*dir, s)), c);
  if (std::sqrt(Dot(nearest, nearest)) > mesh->sphere.flRadius) return 0;
  VECTOR3 list[36];
  CreateVertexListWithBox(list, sizeof(VECTOR3), mesh);
  float best = 900000.0f;
  uint32_t found = 0;
  for (int k = 0; k < 12; ++k) {
    float t, u, v;
    if (ScalarIntersect(point, origin, dir, &list[3 * k], &list[3 * k + 1], &list[3 * k + 2], &t, &u, &v, 1) &&
        t < best) {
      best = t;
      *distance = t;
      found = 1;
    }
  }
  return found;
}

struct RayAndMesh {
  BOUNDING_MESH mesh;
  VECTOR3 origin, direction;
};

// Rays from up to 100 units away aimed at points within the sphere: most pass the sphere
// test, and about half of them hit the box.
const std::vector<RayAndMesh>& MeshRays() {
  static const std::vector<RayAndMesh> rays = [] {
    std::vector<RayAndMesh> v(4096);
    for (RayAndMesh& r : v) {
      r.mesh = TurnedBox({Uniform(-50, 50), Uniform(-50, 50), Uniform(-50, 50)}, Uniform(1, 10));
      const VECTOR3 target = Add(r.mesh.sphere.v3Centre, Scale(UnitVector(), Uniform(0.5f, 1) * r.mesh.sphere.flRadius));
      r.origin = Add(target, Scale(UnitVector(), Uniform(20, 100)));
      r.direction = Sub(target, r.origin);
    }
    return v;
  }();
  return rays;
}

template <uint32_t (*Pick)(VECTOR3*, float*, const BOUNDING_MESH*, const VECTOR3*, const VECTOR3*)>
void MeshAndRay(benchmark::State& state) {
  const std::vector<RayAndMesh>& rays = MeshRays();
  uint32_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const RayAndMesh& r : rays) {
      VECTOR3 point;
      float distance;
      hits += Pick(&point, &distance, &r.mesh, &r.origin, &r.direction);
      benchmark::DoNotOptimize(point);
      benchmark::DoNotOptimize(distance);
    }
  }
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(rays.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rays.size()));
}

uint32_t TorvaneClip(const VIEW_VOLUME* v, const BOUNDING_MESH* m, uint32_t x) {
  return ClipRenderObjectWithViewVolume(v, m, x);
}
uint32_t TorvaneIntersect(VECTOR3* point, const VECTOR3* o, const VECTOR3* d, const VECTOR3* p0, const VECTOR3* p1,
                          const VECTOR3* p2, float* t, float* u, float* v, uint32_t cull) {
  return IntersectTriangle(point, o, d, p0, p1, p2, t, u, v, cull);
}
uint32_t TorvaneMeshAndRay(VECTOR3* point, float* distance, const BOUNDING_MESH* m, const VECTOR3* o, const VECTOR3* d) {
  return IsCollisionMeshAndRay(point, distance, m, o, d);
}

}  // namespace

BENCHMARK(ClipObjects<TorvaneClip>)->Name("ClipObjects/Torvane")->ArgName("n")->Arg(100000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClipObjects<ScalarClip>)->Name("ClipObjects/Scalar")->ArgName("n")->Arg(100000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(IntersectTriangles<TorvaneIntersect>)->Name("IntersectTriangle/Torvane")->ArgName("cull")->Arg(0)->Arg(1);
BENCHMARK(IntersectTriangles<ScalarIntersect>)->Name("IntersectTriangle/Scalar")->ArgName("cull")->Arg(0)->Arg(1);
BENCHMARK(MeshAndRay<TorvaneMeshAndRay>)->Name("MeshAndRay/Torvane");
BENCHMARK(MeshAndRay<ScalarMeshAndRay>)->Name("MeshAndRay/Scalar");
