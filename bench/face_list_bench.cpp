// The per-frame face-list passes against plain scalar versions written here as an engine
// would write them without the library (the obvious loop, one face at a time):
//  - CullFaces: CullBackFace over every face.
//  - IndexBuffer: BuildIndexBufferWithFaceIndexList over a number list naming every face in
//    order (the faces of one material).
// A scene of 100,000 faces in 4 meshes of 25,000 (face numbers and vertex indices are
// 16-bit), each built by BuildFaceList from random triangles whose winding is set so that
// half of them face away from the viewpoint: in a random pattern (random:1), or in runs of
// 64 faces alike (random:0), nearer a real mesh, whose neighbouring faces mostly turn the
// same way. Items are faces. The scalar versions are compiled noipa, as an engine's own
// function in another file would be.
#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kMeshes = 4, kFacesPerMesh = 25000, kVerticesPerMesh = 16384;
constexpr uint32_t kFaces = kMeshes * kFacesPerMesh;

struct Scene {
  VECTOR3 viewpoint{1, 2, 3};
  std::vector<std::vector<FACE>> meshes;
  std::vector<uint16_t> everyFace;  // 0 to kFacesPerMesh - 1
};

float PlaneValue(const PLANE& p, const VECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

Scene MakeScene(bool random) {
  std::mt19937 rng(random ? 77 : 78);
  std::uniform_real_distribution<float> coordinate(-50, 50);
  std::uniform_int_distribution<uint32_t> vertex(0, kVerticesPerMesh - 1), bit(0, 1);
  Scene scene;
  for (uint32_t m = 0; m < kMeshes; ++m) {
    std::vector<VECTOR3> positions(kVerticesPerMesh);
    for (VECTOR3& p : positions) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
    std::vector<uint16_t> triangles(3 * kFacesPerMesh);
    for (uint16_t& k : triangles) k = static_cast<uint16_t>(vertex(rng));
    std::vector<FACE> faces(kFacesPerMesh);
    BuildFaceList(faces.data(), positions.data(), triangles.data(), kFacesPerMesh);
    bool front = false;
    for (uint32_t f = 0; f < kFacesPerMesh; ++f) {
      if (random || f % 64 == 0) front = bit(rng) != 0;
      const bool builtFront = PlaneValue(faces[f].plane, scene.viewpoint) >= 0;
      if (builtFront != front) std::swap(triangles[3 * f + 1], triangles[3 * f + 2]);  // the other winding
    }
    BuildFaceList(faces.data(), positions.data(), triangles.data(), kFacesPerMesh);
    scene.meshes.push_back(std::move(faces));
  }
  for (uint32_t f = 0; f < kFacesPerMesh; ++f) scene.everyFace.push_back(static_cast<uint16_t>(f));
  return scene;
}

const Scene& TheScene(bool random) {
  static const Scene scenes[2] = {MakeScene(false), MakeScene(true)};
  return scenes[random ? 1 : 0];
}

// ---- The plain loops ------------------------------------------------------------------------

__attribute__((noipa)) uint32_t ScalarCull(uint16_t* out, const FACE* faces, const VECTOR3* viewpoint, uint32_t count) {
  const VECTOR3 v = *viewpoint;
  uint32_t kept = 0;
  for (uint32_t f = 0; f < count; ++f)
    if (PlaneValue(faces[f].plane, v) >= 0) out[kept++] = static_cast<uint16_t>(f);
  return kept;
}

__attribute__((noipa)) uint32_t ScalarIndexBuffer(uint16_t* out, const FACE* faces, const uint16_t* numbers,
                                                     const VECTOR3* viewpoint, uint32_t count) {
  const VECTOR3 v = *viewpoint;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FACE& face = faces[numbers[i]];
    if (PlaneValue(face.plane, v) < 0) continue;
    out[3 * kept] = face.wIndex[0];
    out[3 * kept + 1] = face.wIndex[1];
    out[3 * kept + 2] = face.wIndex[2];
    ++kept;
  }
  return kept;
}

uint32_t TorvaneCull(uint16_t* out, const FACE* faces, const VECTOR3* viewpoint, uint32_t count) {
  return CullBackFace(out, faces, viewpoint, count);
}

uint32_t TorvaneIndexBuffer(uint16_t* out, const FACE* faces, const uint16_t* numbers, const VECTOR3* viewpoint,
                            uint32_t count) {
  return BuildIndexBufferWithFaceIndexList(out, faces, numbers, viewpoint, count);
}

// ---- Benchmarks -----------------------------------------------------------------------------

template <uint32_t (*Cull)(uint16_t*, const FACE*, const VECTOR3*, uint32_t)>
void CullFaces(benchmark::State& state) {
  const Scene& scene = TheScene(state.range(0) != 0);
  std::vector<uint16_t> out(kFacesPerMesh);
  uint32_t kept = 0;
  for (auto _ : state) {
    kept = 0;
    for (const std::vector<FACE>& mesh : scene.meshes)
      kept += Cull(out.data(), mesh.data(), &scene.viewpoint, kFacesPerMesh);
    benchmark::DoNotOptimize(kept);
    benchmark::ClobberMemory();
  }
  state.counters["kept"] = static_cast<double>(kept) / kFaces;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFaces);
}

template <uint32_t (*Build)(uint16_t*, const FACE*, const uint16_t*, const VECTOR3*, uint32_t)>
void IndexBuffer(benchmark::State& state) {
  const Scene& scene = TheScene(state.range(0) != 0);
  std::vector<uint16_t> out(3 * kFacesPerMesh);
  uint32_t kept = 0;
  for (auto _ : state) {
    kept = 0;
    for (const std::vector<FACE>& mesh : scene.meshes)
      kept += Build(out.data(), mesh.data(), scene.everyFace.data(), &scene.viewpoint, kFacesPerMesh);
    benchmark::DoNotOptimize(kept);
    benchmark::ClobberMemory();
  }
  state.counters["kept"] = static_cast<double>(kept) / kFaces;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFaces);
}

void BothPatterns(benchmark::internal::Benchmark* b) {
  b->ArgName("random")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(CullFaces<TorvaneCull>)->Name("CullFaces/Torvane")->Apply(BothPatterns);
BENCHMARK(CullFaces<ScalarCull>)->Name("CullFaces/Scalar")->Apply(BothPatterns);
BENCHMARK(IndexBuffer<TorvaneIndexBuffer>)->Name("IndexBuffer/Torvane")->Apply(BothPatterns);
BENCHMARK(IndexBuffer<ScalarIndexBuffer>)->Name("IndexBuffer/Scalar")->Apply(BothPatterns);

}  // namespace
