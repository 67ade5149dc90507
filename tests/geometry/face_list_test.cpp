// Face lists and index buffers: the face record on worked triangles, which faces a
// viewpoint keeps (on the plane, -0, NaN, the shadow sphere), the order of the outputs, and
// the batched exports against the scalar definitions bit for bit, with guard entries after
// every output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "geometry/face_list.h"
#include "geometry/math_ops.h"
#include "test_support.h"
#include "torvane.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint16_t kGuard = 0xA5C3;  // fills the outputs; must stay past the returned count
constexpr size_t kGuardEntries = 8;

FACE FaceOfPlane(const PLANE& plane, uint16_t i0, uint16_t i1, uint16_t i2) {
  FACE face{};
  face.plane = plane;
  face.wIndex[0] = i0;
  face.wIndex[1] = i1;
  face.wIndex[2] = i2;
  face.wMarker = 0xFFFF;
  return face;
}

// z = 0, front side +z: the face of (0,0,0), (1,0,0), (0,1,0).
FACE UpFace(uint16_t first) { return FaceOfPlane({0, 0, 1, 0}, first, first + 1, first + 2); }
FACE DownFace(uint16_t first) { return FaceOfPlane({0, 0, -1, 0}, first, first + 1, first + 2); }

std::vector<uint16_t> Guarded(size_t room) { return std::vector<uint16_t>(room + kGuardEntries, kGuard); }

void ExpectGuardFrom(const std::vector<uint16_t>& out, size_t from) {
  for (size_t i = from; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "written at " << i << ", past " << from;
}

TEST(FaceList, BuildFaceListFillsEachFaceFromItsTriangle) {
  const VECTOR3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e8f, 2, 0}, {-1e8f, 0, 0}, {1, 0, 1}};
  const uint16_t indices[] = {0, 1, 2, 0, 2, 1, 3, 4, 5, 2, 2, 2};
  FACE faces[5];
  std::memset(faces, 0x5A, sizeof faces);
  BuildFaceList(faces, positions, indices, 4);

  EXPECT_EQ(faces[0].v3Centre.x, 0.33333334f);
  EXPECT_EQ(faces[0].v3Centre.y, 0.33333334f);
  EXPECT_EQ(faces[0].v3Centre.z, 0.0f);
  EXPECT_EQ(faces[0].plane.a, 0.0f);
  EXPECT_EQ(faces[0].plane.b, 0.0f);
  EXPECT_EQ(faces[0].plane.c, 1.0f);
  EXPECT_EQ(faces[0].plane.d, 0.0f);
  EXPECT_EQ(faces[0].wIndex[0], 0);
  EXPECT_EQ(faces[0].wIndex[1], 1);
  EXPECT_EQ(faces[0].wIndex[2], 2);
  EXPECT_EQ(faces[0].wMarker, 0xFFFF);

  // The other winding turns the normal round; the indices keep the list's order.
  EXPECT_EQ(faces[1].plane.c, -1.0f);
  EXPECT_EQ(faces[1].wIndex[1], 2);
  EXPECT_EQ(faces[1].wIndex[2], 1);

  // The centre sums P0 + P1 first: 1e8 - 1e8 + 1 is 1 that way (0 the other way round), and
  // the plane is the math layer's.
  EXPECT_EQ(faces[2].v3Centre.x, 0.33333334f);
  EXPECT_EQ(faces[2].v3Centre.y, 2.0f * 0.33333334f);
  PLANE expected;
  tv::PlaneFromPoints(&expected, &positions[3], &positions[4], &positions[5]);
  EXPECT_EQ(std::memcmp(&faces[2].plane, &expected, sizeof expected), 0);

  // A triangle of one point has the zero plane, which every viewpoint faces.
  EXPECT_EQ(faces[3].plane.a, 0.0f);
  EXPECT_EQ(faces[3].plane.b, 0.0f);
  EXPECT_EQ(faces[3].plane.c, 0.0f);
  EXPECT_EQ(faces[3].plane.d, 0.0f);
  const VECTOR3 anywhere{-3, 7, 1e30f};
  uint16_t number = 0;
  EXPECT_EQ(CullBackFace(&number, &faces[3], &anywhere, 1), 1u);

  const unsigned char* untouched = reinterpret_cast<const unsigned char*>(&faces[4]);
  for (size_t i = 0; i < sizeof(FACE); ++i) ASSERT_EQ(untouched[i], 0x5A);
}

// Each viewpoint against the face of z = 0 (front +z), alone (the one-at-a-time path) and
// as 5 copies (a batch of four and one more): the three exports keep it or drop it alike.
TEST(FaceList, ViewpointKeepsTheFaceWhenItsDistanceIsZeroOrMore) {
  struct Case {
    const char* what;
    VECTOR3 viewpoint;
    bool kept;
  };
  const Case cases[] = {
      {"in front", {0, 0, 5}, true},
      {"behind", {0, 0, -5}, false},
      {"on the plane", {0, 0, 0}, true},
      {"on the plane, far off", {-1e30f, 1e30f, 0}, true},
      {"just behind", {0, 0, -1e-30f}, false},
      {"NaN", {kNaN, 0, 5}, false},
      {"infinitely far in front", {0, 0, kInfinity}, true},
  };
  const BOUNDING_SPHERE sphere{{0, 0, 1}, 0};  // in front: the shadow test keeps the face
  for (const Case& c : cases) {
    for (uint32_t count : {1u, 5u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << count << " faces");
      const std::vector<FACE> faces(count, UpFace(10));
      const std::vector<uint16_t> numbers = {0, 1, 2, 3, 4};
      const uint32_t expected = c.kept ? count : 0;
      std::vector<uint16_t> out = Guarded(3 * count);
      EXPECT_EQ(CullBackFace(out.data(), faces.data(), &c.viewpoint, count), expected);
      EXPECT_EQ(BuildIndexBufferWithFaceIndexList(out.data(), faces.data(), numbers.data(), &c.viewpoint, count),
                expected);
      EXPECT_EQ(BuildIndexBufferWithFaceIndexListForShadow(out.data(), faces.data(), numbers.data(), &c.viewpoint,
                                                           &sphere, count),
                expected);
    }
  }
}

// A distance of -0 (every product -0 and d = -0) counts as 0.
TEST(FaceList, NegativeZeroDistanceKeepsTheFace) {
  const VECTOR3 viewpoint{-0.0f, -0.0f, -0.0f};
  const std::vector<FACE> faces(5, FaceOfPlane({0, 0, 1, -0.0f}, 0, 1, 2));
  ASSERT_EQ(tv::PlaneValue(faces[0].plane, viewpoint), 0.0f);
  ASSERT_TRUE(std::signbit(tv::PlaneValue(faces[0].plane, viewpoint)));
  const std::vector<uint16_t> numbers = {0, 1, 2, 3, 4};
  const BOUNDING_SPHERE sphere{viewpoint, 0};
  std::vector<uint16_t> out = Guarded(15);
  for (uint32_t count : {1u, 5u}) {
    EXPECT_EQ(CullBackFace(out.data(), faces.data(), &viewpoint, count), count);
    EXPECT_EQ(BuildIndexBufferWithFaceIndexList(out.data(), faces.data(), numbers.data(), &viewpoint, count), count);
    EXPECT_EQ(BuildIndexBufferWithFaceIndexListForShadow(out.data(), faces.data(), numbers.data(), &viewpoint, &sphere,
                                                         count),
              count);
  }
}

// Seven faces, of which 1, 4 and 6 face away from (0, 0, 5).
std::vector<FACE> SevenFaces() {
  std::vector<FACE> faces;
  for (uint16_t f = 0; f < 7; ++f) faces.push_back(f == 1 || f == 4 || f == 6 ? DownFace(3 * f) : UpFace(3 * f));
  return faces;
}

TEST(FaceList, CullBackFaceWritesTheFrontFaceNumbersAscending) {
  const std::vector<FACE> faces = SevenFaces();
  const VECTOR3 viewpoint{0, 0, 5};
  std::vector<uint16_t> out = Guarded(7);
  ASSERT_EQ(CullBackFace(out.data(), faces.data(), &viewpoint, 7), 4u);
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 4), (std::vector<uint16_t>{0, 2, 3, 5}));
  ExpectGuardFrom(out, 4);

  out = Guarded(0);
  EXPECT_EQ(CullBackFace(out.data(), faces.data(), &viewpoint, 0), 0u);
  ExpectGuardFrom(out, 0);
}

TEST(FaceList, IndexBuffersFollowTheOrderOfTheNumberList) {
  const std::vector<FACE> faces = SevenFaces();
  const VECTOR3 viewpoint{0, 0, 5};
  const BOUNDING_SPHERE sphere{{0, 0, 1}, 1};
  const std::vector<uint16_t> twoNumbers = {5, 2};
  // Repeats and faces turned away, in a batch of four and a tail.
  const std::vector<uint16_t> sixNumbers = {3, 1, 3, 0, 6, 5};
  for (bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "shadow" : "plain");
    auto build = [&](uint16_t* out, const std::vector<uint16_t>& numbers) {
      const auto count = static_cast<uint32_t>(numbers.size());
      return shadow ? BuildIndexBufferWithFaceIndexListForShadow(out, faces.data(), numbers.data(), &viewpoint,
                                                                 &sphere, count)
                    : BuildIndexBufferWithFaceIndexList(out, faces.data(), numbers.data(), &viewpoint, count);
    };
    std::vector<uint16_t> out = Guarded(6);
    ASSERT_EQ(build(out.data(), twoNumbers), 2u);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 6), (std::vector<uint16_t>{15, 16, 17, 6, 7, 8}));
    ExpectGuardFrom(out, 6);

    out = Guarded(18);
    ASSERT_EQ(build(out.data(), sixNumbers), 4u);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 12),
              (std::vector<uint16_t>{9, 10, 11, 9, 10, 11, 0, 1, 2, 15, 16, 17}));
    ExpectGuardFrom(out, 12);
  }
}

// The shadow variant, viewpoint (0, 0, 5) in front of z = 0: a sphere wholly behind the
// plane drops the face; one that reaches the plane or lies in front keeps it.
TEST(FaceList, ShadowDropsFacesWithTheSphereWhollyBehind) {
  struct Case {
    BOUNDING_SPHERE sphere;
    bool kept;
  };
  const Case cases[] = {
      {{{0, 0, -3}, 2}, false}, {{{0, 0, -3}, 3}, true},  {{{0, 0, -3}, 100}, true},
      {{{0, 0, 1}, 0}, true},   {{{0, 0, 1}, -100}, true}, {{{0, 0, 0}, -1}, true},
      {{{0, 0, -1e-30f}, 0}, false},   {{{0, 0, -3}, kNaN}, true},  // NaN compares false: never dropped
  };
  const std::vector<FACE> faces(3, UpFace(0));
  const std::vector<uint16_t> numbers = {0, 1, 2};
  const VECTOR3 front{0, 0, 5}, back{0, 0, -5};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "centre z " << c.sphere.v3Centre.z << ", radius " << c.sphere.flRadius);
    std::vector<uint16_t> out = Guarded(9);
    const uint32_t kept =
        BuildIndexBufferWithFaceIndexListForShadow(out.data(), faces.data(), numbers.data(), &front, &c.sphere, 3);
    EXPECT_EQ(kept, c.kept ? 3u : 0u);
    ExpectGuardFrom(out, c.kept ? 9 : 0);
    EXPECT_EQ(BuildIndexBufferWithFaceIndexListForShadow(out.data(), faces.data(), numbers.data(), &back, &c.sphere, 3),
              0u);  // turned away from the viewpoint, whatever the sphere
  }
}

// Random planes against a viewpoint, with rows the batches must treat as the scalar
// definitions do: exactly on the viewpoint's plane (+0), the zero plane with d = -0 (a
// signed zero, by the viewpoint's signs), NaN and infinite coefficients. The indices and
// markers are random, so a marker copied out would show.
std::vector<FACE> RandomFaces(std::mt19937& rng, uint32_t count, const VECTOR3& v) {
  std::uniform_real_distribution<float> coefficient(-1.0f, 1.0f);
  std::uniform_int_distribution<int> index(0, 0xFFFF);
  std::vector<FACE> faces(count);
  for (uint32_t f = 0; f < count; ++f) {
    PLANE p{coefficient(rng), coefficient(rng), coefficient(rng), 4 * coefficient(rng)};
    switch (index(rng) % 16) {
      case 0:
      case 1: p.d = -(p.a * v.x + p.b * v.y + p.c * v.z); break;  // the distance is exactly +0
      case 2: p = {0, 0, 0, -0.0f}; break;
      case 3: p.d = kNaN; break;
      case 4: p.a = kInfinity; break;
      case 5: p.b = -kInfinity; break;
      default: break;
    }
    faces[f] = FaceOfPlane(p, static_cast<uint16_t>(index(rng)), static_cast<uint16_t>(index(rng)),
                           static_cast<uint16_t>(index(rng)));
    faces[f].wMarker = static_cast<uint16_t>(index(rng));
  }
  return faces;
}

TEST(FaceList, BatchedExportsMatchTheScalarDefinitionsBitForBit) {
  // Every tail of the batches of four, and the ends of the 256-face staging blocks.
  const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 255, 256, 257, 259, 511, 512, 513, 1031};
  const VECTOR3 viewpoints[] = {{0.5f, -2, 3}, {-1, -0.0f, -2}, {0, 0, 0}};
  std::mt19937 rng(11);
  for (const VECTOR3& viewpoint : viewpoints) {
    for (uint32_t count : counts) {
      SCOPED_TRACE(testing::Message() << "count " << count << ", viewpoint x " << viewpoint.x);
      const std::vector<FACE> faces = RandomFaces(rng, count, viewpoint);
      std::vector<uint16_t> batched = Guarded(count), scalar = Guarded(count);
      const uint32_t kept = CullBackFace(batched.data(), faces.data(), &viewpoint, count);
      ASSERT_EQ(kept, tv::scalar::CullBackFace(scalar.data(), faces.data(), viewpoint, 0, count));
      ASSERT_EQ(batched, scalar);
      ExpectGuardFrom(batched, kept);

      // Number lists of other lengths, with repeats, over the same faces.
      for (uint32_t length : {count, count + 3, 2 * count + 1}) {
        if (count == 0) break;
        std::uniform_int_distribution<uint32_t> number(0, count - 1);
        std::vector<uint16_t> numbers(length);
        for (uint16_t& n : numbers) n = static_cast<uint16_t>(number(rng));
        std::vector<uint16_t> batchedIndices = Guarded(3 * size_t{length}), scalarIndices = batchedIndices;
        const uint32_t triangles =
            BuildIndexBufferWithFaceIndexList(batchedIndices.data(), faces.data(), numbers.data(), &viewpoint, length);
        ASSERT_EQ(triangles, tv::scalar::BuildIndexBuffer(scalarIndices.data(), faces.data(), numbers.data(),
                                                          viewpoint, length));
        ASSERT_EQ(batchedIndices, scalarIndices);
        ExpectGuardFrom(batchedIndices, 3 * size_t{triangles});
      }
    }
  }
}

// Face numbers are 16-bit: past 65535 they wrap, in the batches as one at a time.
TEST(FaceList, FaceNumbersWrapPast65535) {
  const uint32_t count = 65536 + 21;
  const VECTOR3 viewpoint{1, 2, 3};
  std::mt19937 rng(12);
  const std::vector<FACE> faces = RandomFaces(rng, count, viewpoint);
  std::vector<uint16_t> batched = Guarded(count), scalar = Guarded(count);
  const uint32_t kept = CullBackFace(batched.data(), faces.data(), &viewpoint, count);
  ASSERT_EQ(kept, tv::scalar::CullBackFace(scalar.data(), faces.data(), viewpoint, 0, count));
  ASSERT_EQ(batched, scalar);
  ASSERT_LT(batched[kept - 1], 21);  // the last kept face is one of 65536 to 65556
}

// Inputs from integers alone, so that nothing but the functions under test does float work.
float Grid(uint32_t i) { return static_cast<float>(static_cast<int32_t>((i * 2654435761u) % 20001u) - 10000) / 64.0f; }

// x86 computes as x86-64 does (SSE, no fused multiply-add): the digest, taken on x86-64,
// must come out the same on x86. The faces are built by BuildFaceList, so it covers the
// planes and centres too.
TEST(SameResults, FaceListDigest) {
  const uint32_t vertexCount = 3001, faceCount = 4099;
  std::vector<VECTOR3> positions(vertexCount);
  for (uint32_t i = 0; i < vertexCount; ++i) positions[i] = {Grid(3 * i), Grid(3 * i + 1), Grid(3 * i + 2)};
  std::vector<uint16_t> triangles(3 * faceCount), numbers(faceCount);
  for (uint32_t i = 0; i < 3 * faceCount; ++i) triangles[i] = static_cast<uint16_t>((i * 40503u + 7u) % vertexCount);
  for (uint32_t i = 0; i < faceCount; ++i) numbers[i] = static_cast<uint16_t>((i * 2017u) % faceCount);
  std::vector<FACE> faces(faceCount);
  BuildFaceList(faces.data(), positions.data(), triangles.data(), faceCount);

  tv::test::Digest d;
  for (const FACE& face : faces) d.Add(face);
  std::vector<uint16_t> out(3 * faceCount);
  for (uint32_t v = 0; v < 16; ++v) {
    const VECTOR3 viewpoint{Grid(50000 + 3 * v), Grid(50001 + 3 * v), Grid(50002 + 3 * v)};
    const BOUNDING_SPHERE sphere{{Grid(60000 + v), Grid(60100 + v), Grid(60200 + v)}, Grid(60300 + v) + 150.0f};
    const uint32_t kept = CullBackFace(out.data(), faces.data(), &viewpoint, faceCount);
    d.Add(kept);
    for (uint32_t i = 0; i < kept; ++i) d.Add(out[i]);
    const uint32_t triangleCount =
        BuildIndexBufferWithFaceIndexList(out.data(), faces.data(), numbers.data(), &viewpoint, faceCount);
    d.Add(triangleCount);
    for (uint32_t i = 0; i < 3 * triangleCount; ++i) d.Add(out[i]);
    const uint32_t shadowCount = BuildIndexBufferWithFaceIndexListForShadow(out.data(), faces.data(), numbers.data(),
                                                                            &viewpoint, &sphere, faceCount);
    d.Add(shadowCount);
    for (uint32_t i = 0; i < 3 * shadowCount; ++i) d.Add(out[i]);
  }
  EXPECT_EQ(d.value, 0xbc08d5118bfdfec8ull) << std::hex << d.value;
}

}  // namespace
