// Bulk transforms, the engine's per-frame vertex paths, against a plain scalar loop of the
// same formula (the obvious code an engine would otherwise write), and the large array
// against memcpy of the same bytes in and out (the memory bandwidth limit).
//
// The matrix is a general one with a varying w (a world-view-projection), so every point
// is divided; the affine variant shows the path where w is 1 and the divisions go away.
// Items are vectors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "torvane.h"

namespace {

MATRIX4 Multiply(const MATRIX4& a, const MATRIX4& b) {
  MATRIX4 p{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) p.m[r][c] += a.m[r][k] * b.m[k][c];
  return p;
}

// A rotation R (orthonormal rows) followed by P, which makes w' = 1 + p*z, and the inverse
// P^-1 R^T, so that in-place benchmarks can go back and forth without drifting.
struct MatrixPair {
  MATRIX4 forward, backward;
};

MatrixPair Matrices(bool affine) {
  const float c = 0.8f, s = 0.6f;
  const MATRIX4 rotation{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
  const MATRIX4 rotationBack{{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}}};
  const float p = affine ? 0.0f : 0.01f;
  const MATRIX4 project{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, p}, {0, 0, 0, 1}}};
  const MATRIX4 projectBack{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -p}, {0, 0, 0, 1}}};
  return {Multiply(rotation, project), Multiply(projectBack, rotationBack)};
}

std::vector<VECTOR3> RandomPoints(size_t count) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f);
  std::vector<VECTOR3> v(count);
  for (VECTOR3& p : v) p = {value(rng), value(rng), value(rng)};
  return v;
}

// The plain loops, as an engine would write them without the library.
__attribute__((noinline)) void ScalarPoints(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t count) {
  const float (*e)[4] = m->m;
  for (uint32_t i = 0; i < count; ++i) {
    const float x = in[i].x, y = in[i].y, z = in[i].z;
    const float px = x * e[0][0] + y * e[1][0] + z * e[2][0] + e[3][0];
    const float py = x * e[0][1] + y * e[1][1] + z * e[2][1] + e[3][1];
    const float pz = x * e[0][2] + y * e[1][2] + z * e[2][2] + e[3][2];
    const float pw = x * e[0][3] + y * e[1][3] + z * e[2][3] + e[3][3];
    out[i] = {px / pw, py / pw, pz / pw};
  }
}

__attribute__((noinline)) void ScalarVector4s(VECTOR4* out, const VECTOR4* in, const MATRIX4* m, uint32_t count) {
  const float (*e)[4] = m->m;
  for (uint32_t i = 0; i < count; ++i) {
    const float x = in[i].x, y = in[i].y, z = in[i].z, w = in[i].w;
    out[i] = {x * e[0][0] + y * e[1][0] + z * e[2][0] + w * e[3][0], x * e[0][1] + y * e[1][1] + z * e[2][1] + w * e[3][1],
              x * e[0][2] + y * e[1][2] + z * e[2][2] + w * e[3][2], x * e[0][3] + y * e[1][3] + z * e[2][3] + w * e[3][3]};
  }
}

struct Vertex {  // 32 bytes: position, normal, texture coordinates
  VECTOR3 position, normal;
  float u, v;
};

__attribute__((noinline)) void ScalarStrided(Vertex* v, const MATRIX4* m, uint32_t count) {
  const float (*e)[4] = m->m;
  for (uint32_t i = 0; i < count; ++i) {
    const float x = v[i].position.x, y = v[i].position.y, z = v[i].position.z;
    const float px = x * e[0][0] + y * e[1][0] + z * e[2][0] + e[3][0];
    const float py = x * e[0][1] + y * e[1][1] + z * e[2][1] + e[3][1];
    const float pz = x * e[0][2] + y * e[1][2] + z * e[2][2] + e[3][2];
    const float pw = x * e[0][3] + y * e[1][3] + z * e[2][3] + e[3][3];
    v[i].position = {px / pw, py / pw, pz / pw};
  }
}

struct Torvane {
  static void Points(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t n) { TransformVector3_VPTR2(out, in, m, n); }
  static void Vector4s(VECTOR4* out, const VECTOR4* in, const MATRIX4* m, uint32_t n) { TransformVector4_VPTR2(out, in, m, n); }
  static void Strided(Vertex* v, const MATRIX4* m, uint32_t n) { TransformNSizeVector3_VPTR1(&v->position, sizeof(Vertex), m, n); }
};

struct ScalarLoop {
  static void Points(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t n) { ScalarPoints(out, in, m, n); }
  static void Vector4s(VECTOR4* out, const VECTOR4* in, const MATRIX4* m, uint32_t n) { ScalarVector4s(out, in, m, n); }
  static void Strided(Vertex* v, const MATRIX4* m, uint32_t n) { ScalarStrided(v, m, n); }
};

// Stands in for the transform at the memory bandwidth limit: the same bytes in and out.
struct Memcpy {
  static void Points(VECTOR3* out, const VECTOR3* in, const MATRIX4*, uint32_t n) { std::memcpy(out, in, sizeof(VECTOR3) * n); }
};

template <typename Impl>
void TransformPoints(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const MatrixPair m = Matrices(state.range(1) != 0);
  const std::vector<VECTOR3> in = RandomPoints(count);
  std::vector<VECTOR3> out(count);
  Impl::Points(out.data(), in.data(), &m.forward, count);  // touch every page once
  for (auto _ : state) {
    Impl::Points(out.data(), in.data(), &m.forward, count);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * 2 * sizeof(VECTOR3));
}

template <typename Impl>
void TransformVector4s(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const MatrixPair m = Matrices(false);
  const std::vector<VECTOR3> points = RandomPoints(count);
  std::vector<VECTOR4> in(count), out(count);
  for (uint32_t i = 0; i < count; ++i) in[i] = {points[i].x, points[i].y, points[i].z, 1.0f};
  for (auto _ : state) {
    Impl::Vector4s(out.data(), in.data(), &m.forward, count);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// In place, so the passes alternate between the matrix and its inverse.
template <typename Impl>
void TransformStrided(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const MatrixPair m = Matrices(false);
  const std::vector<VECTOR3> points = RandomPoints(count);
  std::vector<Vertex> vertices(count);
  for (uint32_t i = 0; i < count; ++i) vertices[i] = {points[i], {0, 1, 0}, 0.5f, 0.25f};
  bool back = false;
  for (auto _ : state) {
    Impl::Strided(vertices.data(), back ? &m.backward : &m.forward, count);
    back = !back;
    benchmark::DoNotOptimize(vertices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void CacheResident(benchmark::internal::Benchmark* b) { b->ArgNames({"n", "affine"})->Args({1000, 0})->Args({1000, 1}); }
void LargeArray(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "affine"})->Args({4000000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(TransformPoints, Torvane)->Apply(CacheResident);
BENCHMARK_TEMPLATE(TransformPoints, ScalarLoop)->Apply(CacheResident);
BENCHMARK_TEMPLATE(TransformPoints, Torvane)->Apply(LargeArray);
BENCHMARK_TEMPLATE(TransformPoints, Memcpy)->Apply(LargeArray);
BENCHMARK_TEMPLATE(TransformVector4s, Torvane)->ArgName("n")->Arg(1000);
BENCHMARK_TEMPLATE(TransformVector4s, ScalarLoop)->ArgName("n")->Arg(1000);
BENCHMARK_TEMPLATE(TransformStrided, Torvane)->ArgName("n")->Arg(1000);
BENCHMARK_TEMPLATE(TransformStrided, ScalarLoop)->ArgName("n")->Arg(1000);

}  // namespace
