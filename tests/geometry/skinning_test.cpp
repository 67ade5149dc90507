// Skinning: the four exports on cases worked by hand, the bytes each may and may not write,
// and against the scalar definition bit for bit on random meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/math_ops.h"
#include "geometry/skinning.h"
#include "test_support.h"
#include "torvane.h"

namespace {

// One skinned mesh as the engine lays it out: every vertex's influences one after another
// in a single array, the packed records pointing into it.
struct Mesh {
  std::vector<BONE_INFLUENCE> influences;
  std::vector<PHYSIQUE_VERTEX> records;
  std::vector<float> texCoords;  // a pair per vertex
};

// perVertex[i] holds vertex i's influences; a vertex without any gets a null address.
Mesh MakeMesh(const std::vector<std::vector<BONE_INFLUENCE>>& perVertex) {
  Mesh mesh;
  for (const auto& v : perVertex) mesh.influences.insert(mesh.influences.end(), v.begin(), v.end());
  mesh.records.resize(perVertex.size());
  size_t first = 0;
  for (size_t i = 0; i < perVertex.size(); ++i) {
    const uint8_t n = static_cast<uint8_t>(perVertex[i].size());
    BONE_INFLUENCE* address = n ? &mesh.influences[first] : nullptr;
    first += n;
    unsigned char* record = reinterpret_cast<unsigned char*>(&mesh.records[i]);
    std::memcpy(record + offsetof(PHYSIQUE_VERTEX, byInfluenceNum), &n, 1);
    std::memcpy(record + offsetof(PHYSIQUE_VERTEX, pInfluences), &address, sizeof address);
    mesh.texCoords.push_back(0.5f + i);
    mesh.texCoords.push_back(-0.25f - i);
  }
  return mesh;
}

// The four exports behind one signature, with what each writes.
struct Variant {
  const char* name;
  bool normals, texCoords;
  uint32_t (*run)(void* out, const Mesh& mesh, uint32_t count, uint32_t stride, const MATRIX4* bones);
  uint32_t fieldsEnd;  // the least stride
};

const Variant kVariants[] = {
    {"PhysiqueTransform", false, false,
     [](void* out, const Mesh& m, uint32_t n, uint32_t stride, const MATRIX4* bones) {
       return PhysiqueTransform(out, m.records.data(), n, stride, bones);
     },
     12},
    {"PhysiqueTransformPosAndWriteUV", false, true,
     [](void* out, const Mesh& m, uint32_t n, uint32_t stride, const MATRIX4* bones) {
       return PhysiqueTransformPosAndWriteUV(out, m.records.data(), m.texCoords.data(), n, stride, bones);
     },
     32},
    {"PhysiqueTransformPosAndNormal", true, false,
     [](void* out, const Mesh& m, uint32_t n, uint32_t stride, const MATRIX4* bones) {
       return PhysiqueTransformPosAndNormal(out, m.records.data(), n, stride, bones);
     },
     24},
    {"PhysiqueTransformPosAndNormalAndUV", true, true,
     [](void* out, const Mesh& m, uint32_t n, uint32_t stride, const MATRIX4* bones) {
       return PhysiqueTransformPosAndNormalAndUV(out, m.records.data(), m.texCoords.data(), n, stride, bones);
     },
     32},
};

void RunScalar(const Variant& variant, void* out, const Mesh& m, uint32_t count, uint32_t stride, const MATRIX4* bones) {
  tv::scalar::SkinVertices(out, m.records.data(), variant.texCoords ? m.texCoords.data() : nullptr, count, stride, bones,
                           variant.normals);
}

// Byte `at` of an output vertex belongs to the variant's fields.
bool Owned(const Variant& variant, uint32_t at) {
  return at < 12 || (variant.normals && at >= 12 && at < 24) || (variant.texCoords && at >= 24 && at < 32);
}

VECTOR3 ReadVector3(const unsigned char* p) {
  VECTOR3 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

MATRIX4 Translation(float x, float y, float z) {
  MATRIX4 m = tv::IdentityMatrix();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

// ---- Worked cases ---------------------------------------------------------------------------

struct WorkedCase {
  const char* what;
  std::vector<BONE_INFLUENCE> influences;  // of the one vertex
  VECTOR3 position, normal;                // expected
};

TEST(Skinning, WorkedCases) {
  // Bone 0 the identity, 1 a move by (0, 10, 0), 2 a projection with w' = 2 (halves a
  // point), 3 a bone scaled to nothing (a hidden part).
  MATRIX4 bones[4] = {tv::IdentityMatrix(), Translation(0, 10, 0), tv::IdentityMatrix(), {}};
  bones[2].m[3][3] = 2;
  bones[3].m[3][3] = 1;
  const WorkedCase cases[] = {
      {"one influence of weight 1, the identity", {{0, 1, {1, 2, 3}, {0, 3, 4}}}, {1, 2, 3}, {0, 0.6f, 0.8f}},
      {"half and half", {{0, 0.5f, {0, 0, 0}, {1, 0, 0}}, {0, 0.5f, {2, 0, 0}, {1, 0, 0}}}, {1, 0, 0}, {1, 0, 0}},
      {"a move shifts the position, not the normal", {{1, 1, {1, 2, 3}, {0, 0, 2}}}, {1, 12, 3}, {0, 0, 1}},
      {"weights 1 and 1 double the position", {{0, 1, {1, 2, 3}, {0.6f, 0.8f, 0}}, {0, 1, {1, 2, 3}, {0.6f, 0.8f, 0}}},
       {2, 4, 6}, {0.6f, 0.8f, 0}},
      {"each influence divided by its own w'", {{2, 0.5f, {2, 4, 6}, {0, 1, 0}}, {0, 0.5f, {3, 3, 3}, {0, 1, 0}}},
       {2, 2.5f, 3}, {0, 1, 0}},
      {"weights taken as they are", {{0, 3, {1, -1, 2}, {0, 0, -1}}}, {3, -3, 6}, {0, 0, -1}},
      {"opposite normals sum to zero and stay zero", {{0, 1, {1, 1, 1}, {0, 1, 0}}, {0, 1, {1, 1, 1}, {0, -1, 0}}},
       {2, 2, 2}, {0, 0, 0}},
      {"no influences", {}, {0, 0, 0}, {0, 0, 0}},
      {"sums start from +0: 0 + (-0) is +0", {{3, -1, {1, 2, 3}, {0, 1, 0}}}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const WorkedCase& c : cases) {
    const Mesh mesh = MakeMesh({c.influences});
    for (const Variant& variant : kVariants) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << variant.name);
      unsigned char out[32];
      std::memset(out, 0x5A, sizeof out);
      EXPECT_EQ(variant.run(out, mesh, 1, 32, bones), 0u);
      const VECTOR3 p = ReadVector3(out);  // exact to the bit, the sign of zero included
      EXPECT_EQ(std::memcmp(&p, &c.position, sizeof p), 0) << p.x << ", " << p.y << ", " << p.z;
      if (variant.normals) {
        const VECTOR3 n = ReadVector3(out + 12);
        EXPECT_FLOAT_EQ(n.x, c.normal.x);
        EXPECT_FLOAT_EQ(n.y, c.normal.y);
        EXPECT_FLOAT_EQ(n.z, c.normal.z);
      }
    }
  }
}

// ---- What each variant writes ---------------------------------------------------------------

// Every byte outside the variant's fields of vertices 0 to count - 1 keeps its contents:
// before the first vertex, between the fields, after the last vertex. The texture pairs are
// copied bit for bit, a signalling NaN pattern included.
TEST(Skinning, WritesOnlyItsOwnFields) {
  std::vector<std::vector<BONE_INFLUENCE>> perVertex;
  for (int i = 0; i < 5; ++i)
    perVertex.push_back(i == 2 ? std::vector<BONE_INFLUENCE>{}
                               : std::vector<BONE_INFLUENCE>{{0, 1, {1.0f + i, 2, 3}, {0, 1, 0}}});
  Mesh mesh = MakeMesh(perVertex);
  const uint32_t signallingNaN = 0x7F800001u, payloadNaN = 0xFFC12345u;
  std::memcpy(&mesh.texCoords[2], &signallingNaN, 4);
  std::memcpy(&mesh.texCoords[3], &payloadNaN, 4);
  const MATRIX4 identity = tv::IdentityMatrix();
  const unsigned char kUntouched = 0xA5;
  for (const Variant& variant : kVariants) {
    for (uint32_t stride : {32u, 37u}) {
      for (uint32_t count : {0u, 5u}) {
        for (size_t offset : {0u, 1u}) {  // offset 1: every field unaligned
          SCOPED_TRACE(testing::Message() << variant.name << " stride " << stride << " count " << count << " offset "
                                          << offset);
          std::vector<unsigned char> buffer(16 + 5 * stride + 16, kUntouched);
          unsigned char* out = buffer.data() + 16 + offset;
          EXPECT_EQ(variant.run(out, mesh, count, stride, &identity), 0u);
          for (size_t i = 0; i < buffer.size(); ++i) {
            const ptrdiff_t at = buffer.data() + i - out;  // from the first vertex
            const bool written = at >= 0 && size_t(at) / stride < count && Owned(variant, uint32_t(size_t(at) % stride));
            if (!written) {
              ASSERT_EQ(buffer[i], kUntouched) << "byte " << at;
            }
          }
          for (uint32_t v = 0; v < count; ++v) {
            EXPECT_EQ(ReadVector3(out + v * stride).x, v == 2 ? 0.0f : 1.0f + v);
            if (variant.texCoords) {
              EXPECT_EQ(std::memcmp(out + v * stride + 24, &mesh.texCoords[2 * v], 8), 0) << v;
            }
          }
        }
      }
    }
  }
}

TEST(Skinning, CountZeroReadsAndWritesNothing) {
  unsigned char out[64];
  std::memset(out, 0x33, sizeof out);
  EXPECT_EQ(PhysiqueTransform(out, nullptr, 0, 32, nullptr), 0u);
  EXPECT_EQ(PhysiqueTransformPosAndWriteUV(out, nullptr, nullptr, 0, 32, nullptr), 0u);
  EXPECT_EQ(PhysiqueTransformPosAndNormal(out, nullptr, 0, 32, nullptr), 0u);
  EXPECT_EQ(PhysiqueTransformPosAndNormalAndUV(out, nullptr, nullptr, 0, 32, nullptr), 0u);
  for (unsigned char b : out) ASSERT_EQ(b, 0x33);
}

// ---- Against the scalar definition ---------------------------------------------------------

// Bones 0-7 affine (w' = 1), 8-13 general (every w' differs, so every influence is divided),
// 14 with w' = p.z (p.z = 0 gives infinities and NaN), 15 the identity.
std::vector<MATRIX4> RandomBones(std::mt19937& rng) {
  std::uniform_real_distribution<float> entry(-2.0f, 2.0f);
  std::vector<MATRIX4> bones(16);
  for (int b = 0; b < 14; ++b) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) bones[b].m[r][c] = entry(rng);
    if (b < 8) bones[b].m[0][3] = bones[b].m[1][3] = bones[b].m[2][3] = 0, bones[b].m[3][3] = 1;
  }
  bones[14] = tv::IdentityMatrix();
  bones[14].m[2][3] = 1, bones[14].m[3][3] = 0;
  bones[15] = tv::IdentityMatrix();
  return bones;
}

// 0 to 8 influences per vertex, now and then 100 to 255 (so that the exports' batches of
// vertices end early), some bone-space positions on z = 0 for bone 14.
Mesh RandomMesh(std::mt19937& rng, uint32_t count) {
  std::uniform_real_distribution<float> value(-100.0f, 100.0f), unit(-1.0f, 1.0f), weight(-0.25f, 1.25f);
  std::uniform_int_distribution<int> influenceCount(0, 8), manyInfluences(100, 255), bone(0, 15);
  std::vector<std::vector<BONE_INFLUENCE>> perVertex(count);
  for (auto& v : perVertex) {
    v.resize(rng() % 32 == 0 ? manyInfluences(rng) : influenceCount(rng));
    for (BONE_INFLUENCE& b : v) {
      b = {static_cast<uint32_t>(bone(rng)), weight(rng), {value(rng), value(rng), value(rng)}, {unit(rng), unit(rng), unit(rng)}};
      if (rng() % 16 == 0) b.v3Position.z = 0;
    }
  }
  Mesh mesh = MakeMesh(perVertex);
  for (float& t : mesh.texCoords) t = value(rng);
  return mesh;
}

TEST(Skinning, ExportsAgreeWithTheScalarDefinitionBitForBit) {
  std::mt19937 rng(7);
  const std::vector<MATRIX4> bones = RandomBones(rng);
  std::uniform_int_distribution<int> noise(0, 255);
  for (uint32_t count : {1u, 3u, 7u, 33u, 257u}) {
    const Mesh mesh = RandomMesh(rng, count);
    for (const Variant& variant : kVariants) {
      for (int trial = 0; trial < 4; ++trial) {
        const uint32_t stride = std::uniform_int_distribution<uint32_t>(variant.fieldsEnd, 64)(rng);
        const size_t offset = trial;  // 0 to 3: aligned and unaligned bases
        SCOPED_TRACE(testing::Message() << variant.name << " count " << count << " stride " << stride << " offset "
                                        << offset);
        std::vector<unsigned char> simd(offset + size_t{stride} * count + 16);
        for (unsigned char& b : simd) b = static_cast<unsigned char>(noise(rng));
        std::vector<unsigned char> scalar = simd;
        ASSERT_EQ(variant.run(simd.data() + offset, mesh, count, stride, bones.data()), 0u);
        RunScalar(variant, scalar.data() + offset, mesh, count, stride, bones.data());
        ASSERT_EQ(std::memcmp(simd.data(), scalar.data(), simd.size()), 0);
      }
    }
  }
}

}  // namespace

// ---- The same bits on every target --------------------------------------------------------

namespace {

using tv::test::Digest;

// Inputs from integers alone, so that nothing but the functions under test does float work.
float Grid(uint32_t i) { return static_cast<float>(static_cast<int32_t>((i * 2654435761u) % 20001u) - 10000) / 256.0f; }

// x86 computes as x86-64 does (SSE, no fused multiply-add): the digest, taken on x86-64,
// must come out the same on x86. Half the bones are general matrices, so the divisions count.
TEST(SameResults, SkinningDigest) {
  MATRIX4 bones[16];
  for (uint32_t b = 0; b < 16; ++b)
    for (uint32_t k = 0; k < 16; ++k) bones[b].m[k / 4][k % 4] = Grid(1000 + 16 * b + k) / 20.0f;
  for (uint32_t b = 0; b < 8; ++b) bones[b].m[0][3] = bones[b].m[1][3] = bones[b].m[2][3] = 0, bones[b].m[3][3] = 1;

  const uint32_t count = 999;
  std::vector<std::vector<BONE_INFLUENCE>> perVertex(count);
  uint32_t k = 0;
  for (uint32_t i = 0; i < count; ++i) {
    perVertex[i].resize(i % 6);
    for (BONE_INFLUENCE& b : perVertex[i]) {
      b = {(i * 7 + k) % 16, Grid(k) / 40.0f, {Grid(3 * k), Grid(3 * k + 1), Grid(3 * k + 2)},
           {Grid(50000 + 3 * k), Grid(50001 + 3 * k), Grid(50002 + 3 * k)}};
      ++k;
    }
  }
  const Mesh mesh = MakeMesh(perVertex);

  Digest d;
  std::vector<unsigned char> out(size_t{count} * 32);
  for (const Variant& variant : kVariants) {
    std::memset(out.data(), 0, out.size());
    variant.run(out.data(), mesh, count, 32, bones);
    for (unsigned char b : out) d.Add(b);
  }
  EXPECT_EQ(d.value, 0x0e7071f68210b3cbull) << std::hex << d.value;
}

}  // namespace
