// Skinning, run over a whole mesh every frame, against plain scalar loops of the same
// formula (the code an engine would otherwise write): 10,000 vertices of 1 to 4 influences
// on bones drawn from 64, written into 32-byte vertices (position, normal, texture pair).
//
// The bones are rigid moves (w' = 1, as skeletons are) or carry a perspective row (every w'
// differs); both paths divide every influence, so the two show what the divisions cost.
// Items are vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "torvane.h"

namespace {

struct Vertex {  // 32 bytes: the layout the exports write
  VECTOR3 position, normal;
  float u, v;
};

struct Mesh {
  std::vector<BONE_INFLUENCE> influences;
  std::vector<PHYSIQUE_VERTEX> records;
  std::vector<float> texCoords;
  std::vector<MATRIX4> bones;
};

MATRIX4 RandomBone(std::mt19937& rng, bool affine) {
  std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f), offset(-5.0f, 5.0f);
  const float a = angle(rng), b = angle(rng), ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // A turn about y, then about x, then a move; the perspective row makes w' = 1 + z / 50.
  MATRIX4 m{{{ca, sa * sb, -sa * cb, 0}, {0, cb, sb, 0}, {sa, -ca * sb, ca * cb, 0}, {offset(rng), offset(rng), offset(rng), 1}}};
  if (!affine) m.m[2][3] = 0.02f;
  return m;
}

Mesh RandomMesh(uint32_t count, bool affine) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f), unit(-1.0f, 1.0f), share(0.1f, 1.0f);
  std::uniform_int_distribution<int> influenceCount(1, 4);
  std::uniform_int_distribution<uint32_t> bone(0, 63);
  Mesh mesh;
  for (int b = 0; b < 64; ++b) mesh.bones.push_back(RandomBone(rng, affine));
  std::vector<uint8_t> counts(count);
  for (uint8_t& n : counts) n = static_cast<uint8_t>(influenceCount(rng));
  for (uint8_t& n : counts) {
    float shares[4], total = 0;
    for (int j = 0; j < n; ++j) total += shares[j] = share(rng);
    for (int j = 0; j < n; ++j)
      mesh.influences.push_back({bone(rng), shares[j] / total, {value(rng), value(rng), value(rng)},
                                 {unit(rng), unit(rng), unit(rng)}});
  }
  mesh.records.resize(count);
  BONE_INFLUENCE* next = mesh.influences.data();
  for (uint32_t i = 0; i < count; ++i) {
    mesh.records[i].byInfluenceNum = counts[i];
    std::memcpy(reinterpret_cast<unsigned char*>(&mesh.records[i]) + 1, &next, sizeof next);
    next += counts[i];
    mesh.texCoords.push_back(value(rng));
    mesh.texCoords.push_back(value(rng));
  }
  return mesh;
}

// The plain loop: the point transform with its divide, weighted sums, the normal turned by
// the upper 3 x 3 and normalised in double, as the library defines it.
template <bool kNormalsAndUV>
__attribute__((noinline)) void ScalarSkin(Vertex* out, const PHYSIQUE_VERTEX* in, const float* uv, uint32_t count,
                                          const MATRIX4* bones) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t n = in[i].byInfluenceNum;
    const BONE_INFLUENCE* b;
    std::memcpy(&b, reinterpret_cast<const unsigned char*>(&in[i]) + 1, sizeof b);
    float px = 0, py = 0, pz = 0, nx = 0, ny = 0, nz = 0;
    for (uint8_t j = 0; j < n; ++j, ++b) {
      const float (*e)[4] = bones[b->dwBoneIndex].m;
      const float x = b->v3Position.x, y = b->v3Position.y, z = b->v3Position.z, w = b->flWeight;
      const float tx = x * e[0][0] + y * e[1][0] + z * e[2][0] + e[3][0];
      const float ty = x * e[0][1] + y * e[1][1] + z * e[2][1] + e[3][1];
      const float tz = x * e[0][2] + y * e[1][2] + z * e[2][2] + e[3][2];
      const float tw = x * e[0][3] + y * e[1][3] + z * e[2][3] + e[3][3];
      px += w * (tx / tw), py += w * (ty / tw), pz += w * (tz / tw);
      if (kNormalsAndUV) {
        const float qx = b->v3Normal.x, qy = b->v3Normal.y, qz = b->v3Normal.z;
        nx += w * (qx * e[0][0] + qy * e[1][0] + qz * e[2][0]);
        ny += w * (qx * e[0][1] + qy * e[1][1] + qz * e[2][1]);
        nz += w * (qx * e[0][2] + qy * e[1][2] + qz * e[2][2]);
      }
    }
    out[i].position = {px, py, pz};
    if (kNormalsAndUV) {
      const double length = std::sqrt(double(nx) * nx + double(ny) * ny + double(nz) * nz);
      out[i].normal = length == 0 ? VECTOR3{0, 0, 0}
                                  : VECTOR3{float(nx / length), float(ny / length), float(nz / length)};
      out[i].u = uv[2 * i], out[i].v = uv[2 * i + 1];
    }
  }
}

struct Torvane {
  static void Positions(Vertex* out, const Mesh& m, uint32_t n) {
    PhysiqueTransform(out, m.records.data(), n, sizeof(Vertex), m.bones.data());
  }
  static void PosNormalUV(Vertex* out, const Mesh& m, uint32_t n) {
    PhysiqueTransformPosAndNormalAndUV(out, m.records.data(), m.texCoords.data(), n, sizeof(Vertex), m.bones.data());
  }
};

struct ScalarLoop {
  static void Positions(Vertex* out, const Mesh& m, uint32_t n) {
    ScalarSkin<false>(out, m.records.data(), nullptr, n, m.bones.data());
  }
  static void PosNormalUV(Vertex* out, const Mesh& m, uint32_t n) {
    ScalarSkin<true>(out, m.records.data(), m.texCoords.data(), n, m.bones.data());
  }
};

template <typename Impl, bool kNormalsAndUV>
void Skin(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const Mesh mesh = RandomMesh(count, state.range(1) != 0);
  std::vector<Vertex> out(count);
  for (auto _ : state) {
    if (kNormalsAndUV) {
      Impl::PosNormalUV(out.data(), mesh, count);
    } else {
      Impl::Positions(out.data(), mesh, count);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

template <typename Impl>
void PhysiquePositions(benchmark::State& state) {
  Skin<Impl, false>(state);
}

template <typename Impl>
void PhysiquePosNormalUV(benchmark::State& state) {
  Skin<Impl, true>(state);
}

void Mesh10k(benchmark::internal::Benchmark* b) { b->ArgNames({"n", "affine"})->Args({10000, 1})->Args({10000, 0}); }

BENCHMARK_TEMPLATE(PhysiquePositions, Torvane)->Apply(Mesh10k);
BENCHMARK_TEMPLATE(PhysiquePositions, ScalarLoop)->Apply(Mesh10k);
BENCHMARK_TEMPLATE(PhysiquePosNormalUV, Torvane)->Apply(Mesh10k);
BENCHMARK_TEMPLATE(PhysiquePosNormalUV, ScalarLoop)->Apply(Mesh10k);

}  // namespace
