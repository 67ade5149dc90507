// Bulk transforms: the exports against the scalar definitions bit for bit (random data, odd
// lengths, strides and overlaps), and on worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "geometry/bulk_transforms.h"
#include "geometry/math_ops.h"
#include "torvane.h"

namespace {

// Copies the literal entry for entry, so e[r] becomes row r; the worked cases below keep the
// translation in row 3, as scaleMove's {1, 2, 3, 1} shows.
MATRIX4 Rows(const float (&e)[4][4]) {
  MATRIX4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = e[r][c];
  return m;
}

// Each call draws count more values in [-100, 100) from the shared generator, so successive calls
// in one test give different data while the fixed seed repeats the whole run.
std::vector<float> RandomFloats(std::mt19937& rng, size_t count) {
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  std::vector<float> f(count);
  for (float& x : f) x = value(rng);
  return f;
}

// A general matrix (w' varies, so every point is divided), an affine one (w' = 1: the
// division may be skipped), and one whose w' = z so that z = 0 gives infinities and NaN.
std::vector<MATRIX4> Matrices(std::mt19937& rng) {
  // Entries lie in [-2, 2); general and affine receive the same draws, and only affine's fourth
  // column is reset afterwards.
  std::uniform_real_distribution<float> entry(-2.0f, 2.0f);
  MATRIX4 general, affine;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) general.m[r][c] = affine.m[r][c] = entry(rng);
  // Fourth column (0, 0, 0, 1): w' = 0 * x + 0 * y + 0 * z + 1 = 1 for every point.
  affine.m[0][3] = affine.m[1][3] = affine.m[2][3] = 0.0f;
  affine.m[3][3] = 1.0f;
  // Its fourth column is (0, 0, 1, 0), so w' is the input z, and a z of 0 placed by
  // AddSpecialValues makes that point's division one by zero.
  const MATRIX4 byZ = Rows({{1.5f, 0.25f, 0, 0}, {0, 2, 0.5f, 0}, {0.1f, 0, 1, 1}, {3, -2, 1, 0}});
  return {general, affine, byZ};
}

// Sprinkles the special values a vertex stream can carry: zeros (w' = 0 with byZ), -0,
// infinities and the FPU's invalid NaN.
void AddSpecialValues(std::vector<float>& f) {
  // Every eleventh float from index 5 gets the next special in turn, and because 11 is not a
  // multiple of 3 the slot moves between x, y and z: index 5 is the z of point 1 and gets 0, index
  // 16 the y of point 5 and gets -0, index 27 the x of point 9 and gets infinity. 1e-40 is below
  // the smallest normal float, so it is stored subnormal. Arrays of 5 floats or fewer are left as
  // drawn.
  const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), 0.0f, 1e-40f};
  for (size_t i = 5; i < f.size(); i += 11) f[i] = specials[(i / 11) % 5];
}

// Every count from 0 to 9 means blocks of 2, 4 or 8 points each meet every possible leftover, and
// the larger odd counts end in partial blocks after long runs.
const uint32_t kCounts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 64, 257, 1001, 4099};  // 4099: prefetching too

TEST(BulkTransforms, PackedPointsAgreeBitForBit) {
  std::mt19937 rng(1);
  for (const MATRIX4& m : Matrices(rng)) {
    for (uint32_t count : kCounts) {
      SCOPED_TRACE(testing::Message() << "count " << count);
      // Three spare floats past the points the call reads; size_t{count} keeps the product in
      // size_t.
      std::vector<float> data = RandomFloats(rng, 3 * size_t{count} + 3);
      AddSpecialValues(data);
      const VECTOR3* in = reinterpret_cast<const VECTOR3*>(data.data());
      // One slot past the count holds the same sentinel in both vectors and the memcmp spans count
      // + 1 elements, so a write beyond the last point shows up as a mismatch.
      std::vector<VECTOR3> simd(count + 1), scalar(count + 1);
      simd[count] = scalar[count] = {7, 7, 7};  // must stay untouched
      TransformVector3_VPTR2(simd.data(), in, &m, count);
      tv::scalar::TransformPoints(scalar.data(), in, &m, count);
      ASSERT_EQ(std::memcmp(simd.data(), scalar.data(), simd.size() * sizeof(VECTOR3)), 0);

      // A fresh copy of the same input, transformed over itself, must match the out-of-place
      // scalar result; only count points are compared because the copy has no sentinel.
      std::vector<float> inPlace = data;  // in place
      TransformVector3_VPTR1(reinterpret_cast<VECTOR3*>(inPlace.data()), &m, count);
      ASSERT_EQ(std::memcmp(inPlace.data(), scalar.data(), size_t{count} * sizeof(VECTOR3)), 0);
    }
  }
}

// Outputs of 8 MiB and more are streamed after a head that aligns them: every alignment of
// the output, the general and the affine matrix.
TEST(BulkTransforms, LargeArraysAgreeBitForBit) {
  std::mt19937 rng(8);
  const std::vector<MATRIX4> matrices = Matrices(rng);
  // 12 * 700001 = 8400012 bytes against 8 MiB = 8388608, and the odd count leaves a partial block
  // at the end.
  const uint32_t count = 700001;  // 12 * count is just over 8 MiB
  std::vector<float> data = RandomFloats(rng, 3 * size_t{count});
  AddSpecialValues(data);
  const VECTOR3* in = reinterpret_cast<const VECTOR3*>(data.data());
  std::vector<VECTOR3> scalar(count);
  // Eight spare floats let the output start 0 to 3 floats into the buffer, moving its address by 4
  // bytes each step.
  std::vector<float> simd(3 * size_t{count} + 8);
  // Only the general and the affine matrix; byZ is left out here.
  for (int m = 0; m < 2; ++m) {
    // The scalar result depends only on the matrix, so it is computed once and reused for every
    // offset.
    tv::scalar::TransformPoints(scalar.data(), in, &matrices[m], count);
    for (size_t offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(testing::Message() << "matrix " << m << " offset " << offset);
      VECTOR3* out = reinterpret_cast<VECTOR3*>(simd.data() + offset);
      TransformVector3_VPTR2(out, in, &matrices[m], count);
      ASSERT_EQ(std::memcmp(out, scalar.data(), size_t{count} * sizeof(VECTOR3)), 0);
    }
  }
}

// Output overlapping the input at an offset: the element-by-element definition decides.
TEST(BulkTransforms, OverlappingArraysGiveTheElementByElementResult) {
  std::mt19937 rng(2);
  const MATRIX4 m = Matrices(rng)[0];
  for (int shift : {-5, -4, -3, -1, 1, 2, 3, 4, 7}) {
    SCOPED_TRACE(shift);
    const uint32_t count = 23;
    // count + 16 points: the input starts at point 8, so shifts from -5 to 7 keep the output
    // inside points 3 to 37 of the 39 available.
    std::vector<float> base = RandomFloats(rng, 3 * (count + 16));
    std::vector<float> simd = base, scalar = base;
    VECTOR3* simdIn = reinterpret_cast<VECTOR3*>(simd.data()) + 8;
    VECTOR3* scalarIn = reinterpret_cast<VECTOR3*>(scalar.data()) + 8;
    TransformVector3_VPTR2(simdIn + shift, simdIn, &m, count);
    // The reference runs in increasing index order, so with shift 1 the input of element i is the
    // result already written for element i - 1; the exported routine must reproduce that chain.
    for (uint32_t i = 0; i < count; ++i) tv::TransformPoint(scalarIn + shift + i, scalarIn + i, &m);
    // The whole buffer is compared, so any write outside the shifted output range also fails.
    ASSERT_EQ(std::memcmp(simd.data(), scalar.data(), simd.size() * sizeof(float)), 0);
  }
  // Vector4 output over Vector3 input.
  for (int shiftFloats : {-8, -3, 0, 2, 5}) {
    SCOPED_TRACE(shiftFloats);
    const uint32_t count = 17;
    // 4 * 17 + 64 floats: the input spans floats 24 to 74, and the 68-float output starts anywhere
    // from float 16 to 29.
    std::vector<float> base = RandomFloats(rng, 4 * count + 64);
    std::vector<float> simd = base, scalar = base;
    // The output steps 4 floats per element and the input 3, so even with no shift the output of
    // element 0 (floats 24 to 27) overwrites the x of input element 1 at float 27.
    TransformV3TOV4(reinterpret_cast<VECTOR4*>(simd.data() + 24 + shiftFloats),
                    reinterpret_cast<VECTOR3*>(simd.data() + 24), &m, count);
    for (uint32_t i = 0; i < count; ++i)
      tv::TransformPointToVector4(reinterpret_cast<VECTOR4*>(scalar.data() + 24 + shiftFloats) + i,
                                  reinterpret_cast<VECTOR3*>(scalar.data() + 24) + i, &m);
    ASSERT_EQ(std::memcmp(simd.data(), scalar.data(), simd.size() * sizeof(float)), 0);
  }
}

TEST(BulkTransforms, StridedPointsAgreeBitForBitAndKeepTheRestOfEachStride) {
  std::mt19937 rng(3);
  for (const MATRIX4& m : Matrices(rng)) {
    // Strides below 12, including 0, make successive positions overlap, so the scalar's order of
    // writes decides the expected bytes; odd strides and offset 1 leave the floats unaligned.
    for (uint32_t stride : {0u, 4u, 11u, 12u, 13u, 16u, 20u, 32u, 33u, 44u}) {
      for (size_t offset : {0u, 1u, 4u}) {  // offset 1: every float unaligned
        for (uint32_t count : {0u, 1u, 3u, 4u, 5u, 9u, 130u}) {
          SCOPED_TRACE(testing::Message() << "stride " << stride << " offset " << offset << " count " << count);
          // Room for the offset, count strides and one more 12-byte position, plus 8 bytes of
          // slack; the noise vector rounds this up to whole floats.
          const size_t bytes = offset + size_t{stride} * count + 12 + 8;
          std::vector<float> noise = RandomFloats(rng, bytes / 4 + 1);
          std::vector<unsigned char> simd(bytes), scalar(bytes);
          std::memcpy(simd.data(), noise.data(), bytes);
          std::memcpy(scalar.data(), noise.data(), bytes);
          TransformNSizeVector3_VPTR1(reinterpret_cast<VECTOR3*>(simd.data() + offset), stride, &m, count);
          tv::scalar::TransformPointsStrided(scalar.data() + offset, stride, &m, count);
          ASSERT_EQ(std::memcmp(simd.data(), scalar.data(), bytes), 0);
          // With a stride of 12 or more the positions do not overlap, so each byte outside a
          // position must still hold its noise; for stride 32 and offset 1, byte 13 lies 12 into
          // the first vertex and so belongs to the caller.
          if (stride >= 12 && count > 0) {  // the bytes between the positions are the caller's
            for (size_t i = 0; i < bytes; ++i) {
              const size_t at = i - offset;
              // i >= offset is tested first, since at wraps around for bytes before the offset.
              const bool inPosition = i >= offset && at / stride < count && at % stride < 12;
              if (!inPosition) {
                ASSERT_EQ(simd[i], reinterpret_cast<unsigned char*>(noise.data())[i]) << i;
              }
            }
          }
        }
      }
    }
  }
}

TEST(BulkTransforms, PointsToVector4AndVector4sAgreeBitForBit) {
  std::mt19937 rng(4);
  for (const MATRIX4& m : Matrices(rng)) {
    for (uint32_t count : kCounts) {
      SCOPED_TRACE(testing::Message() << "count " << count);
      // 4 * count + 4 floats, read both as count points (the first 3 * count floats) and as count
      // VECTOR4s.
      std::vector<float> data = RandomFloats(rng, 4 * size_t{count} + 4);
      AddSpecialValues(data);
      std::vector<VECTOR4> simd(count + 1), scalar(count + 1);
      // Both sentinels sit in the range each memcmp below covers, so a write past the count fails
      // either comparison.
      simd[count] = scalar[count] = {7, 7, 7, 7};
      TransformV3TOV4(simd.data(), reinterpret_cast<const VECTOR3*>(data.data()), &m, count);
      tv::scalar::TransformPointsToVector4(scalar.data(), reinterpret_cast<const VECTOR3*>(data.data()), &m, count);
      ASSERT_EQ(std::memcmp(simd.data(), scalar.data(), simd.size() * sizeof(VECTOR4)), 0);

      const VECTOR4* in = reinterpret_cast<const VECTOR4*>(data.data());
      // simd and scalar are reused; each routine overwrites the first count elements of its own
      // vector.
      TransformVector4_VPTR2(simd.data(), in, &m, count);
      tv::scalar::TransformVector4s(scalar.data(), in, &m, count);
      ASSERT_EQ(std::memcmp(simd.data(), scalar.data(), simd.size() * sizeof(VECTOR4)), 0);

      std::vector<float> inPlace = data;
      // Transformed over itself and compared with the scalar VECTOR4 result just computed.
      TransformVector4_VPTR2(reinterpret_cast<VECTOR4*>(inPlace.data()), reinterpret_cast<VECTOR4*>(inPlace.data()), &m,
                             count);
      ASSERT_EQ(std::memcmp(inPlace.data(), scalar.data(), size_t{count} * sizeof(VECTOR4)), 0);
    }
  }
}

// The exported entry points on cases worked by hand.
TEST(BulkTransforms, ExportsOnWorkedCases) {
  const MATRIX4 identity = tv::IdentityMatrix();
  std::vector<VECTOR3> v = {{1, 2, 3}, {-4, 5.5f, 6}, {7, 8, -9}, {0.1f, 0.2f, 0.3f}, {1e6f, -1e-6f, 0}};
  const std::vector<VECTOR3> original = v;

  // A count of 0 must leave the array alone; the identity then reproduces every bit, since each
  // coordinate is multiplied by 1, summed with zeros and divided by w' = 1.
  TransformVector3_VPTR1(v.data(), &identity, 0);
  TransformVector3_VPTR1(v.data(), &identity, static_cast<uint32_t>(v.size()));
  EXPECT_EQ(std::memcmp(v.data(), original.data(), v.size() * sizeof(VECTOR3)), 0);

  // Fourth column (0, 0, 1, 0): w' is the input z.
  const MATRIX4 byZ = Rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}});
  std::vector<VECTOR3> out(5);
  // With byZ and no translation z' equals z, so z' / w' is 1 for the first four points, while the
  // fifth, with z = 0, divides by zero.
  TransformVector3_VPTR2(out.data(), original.data(), &byZ, 5);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(out[i].x, original[i].x / original[i].z);
    EXPECT_FLOAT_EQ(out[i].y, original[i].y / original[i].z);
    EXPECT_EQ(out[i].z, 1.0f);
  }
  // 1e6 / 0 is infinity.
  EXPECT_TRUE(std::isinf(out[4].x));
  EXPECT_TRUE(std::isnan(out[4].z));  // 0 / 0

  // Scale by 2, translate by (1, 2, 3).
  const MATRIX4 scaleMove = Rows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}});
  v = original;
  // Count 4: point 1's y becomes 5.5 * 2 + 2 = 13 and point 2's z becomes -9 * 2 + 3 = -15.
  TransformVector3_VPTR1(v.data(), &scaleMove, 4);
  EXPECT_EQ(v[0].x, 3.0f);
  EXPECT_EQ(v[1].y, 13.0f);
  EXPECT_EQ(v[2].z, -15.0f);
  EXPECT_EQ(v[4].x, original[4].x);  // beyond the count

  VECTOR4 h[2];
  // The identity on (1, 2, 3) gives w = 1, the implied w of a point.
  TransformV3TOV4(h, original.data(), &identity, 2);
  EXPECT_EQ(h[0].x, 1.0f);
  EXPECT_EQ(h[0].y, 2.0f);
  EXPECT_EQ(h[0].z, 3.0f);
  EXPECT_EQ(h[0].w, 1.0f);
  // With byZ, w' is the input z of 3, stored rather than divided out.
  TransformV3TOV4(h, original.data(), &byZ, 1);
  EXPECT_EQ(h[0].w, 3.0f);

  VECTOR4 q[1] = {{1, 2, 3, 2}};
  // The VECTOR4's own w of 2 scales the translation row, and x is not divided by w', so it stays 4
  // rather than 2.
  TransformVector4_VPTR2(q, q, &scaleMove, 1);
  EXPECT_EQ(q[0].x, 4.0f);  // 2 + 2 * 1
  EXPECT_EQ(q[0].y, 8.0f);  // 4 + 2 * 2
  EXPECT_EQ(q[0].z, 12.0f);
  EXPECT_EQ(q[0].w, 2.0f);
}

// Interleaved vertices of 32 bytes: position, normal, texture coordinates.
TEST(BulkTransforms, StridedExportChangesOnlyThePositions) {
  struct Vertex {
    VECTOR3 position, normal;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 32, "interleaved vertex");
  Vertex vertices[7];
  for (int i = 0; i < 7; ++i) vertices[i] = {{float(i), float(2 * i), 1}, {0, 1, 0}, 0.25f * i, 0.5f};
  const MATRIX4 move = Rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}});
  // The first position with the vertex size as stride; only 6 of the 7 vertices are moved, so the
  // last one checks the count.
  TransformNSizeVector3_VPTR1(&vertices[0].position, sizeof(Vertex), &move, 6);
  for (int i = 0; i < 7; ++i) {
    // moved is 1 for the six transformed vertices and 0 for the last; normals and texture
    // coordinates must stay as set for all seven.
    const float moved = i < 6 ? 1.0f : 0.0f;
    EXPECT_EQ(vertices[i].position.x, i + 10 * moved);
    EXPECT_EQ(vertices[i].position.y, 2 * i + 20 * moved);
    EXPECT_EQ(vertices[i].position.z, 1 + 30 * moved);
    EXPECT_EQ(vertices[i].normal.y, 1.0f);
    EXPECT_EQ(vertices[i].u, 0.25f * i);
    EXPECT_EQ(vertices[i].v, 0.5f);
  }
}

}  // namespace
