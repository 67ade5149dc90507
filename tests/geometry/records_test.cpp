// The geometry records are byte-exact on every target and the same from C and C++.
#include <gtest/gtest.h>

#include "torvane.h"

// Defined in the C test file, so the sizes and offsets it reports are the ones the C compiler
// sees.
extern "C" void torvane_geometry_layout_from_c(unsigned* out);

TEST(GeometryRecords, LayoutIsTheSameFromCAndOnEveryTarget) {
  // Slot order matches both fillers: entries 7, 9 and 11 are the offsets of flFar, sphere and
  // matrix2, and the rest are sizes.
  const unsigned expected[12] = {12, 16, 64, 16, 16, 16, 88, 76, 112, 96, 184, 120};
  unsigned fromC[12] = {};
  torvane_geometry_layout_from_c(fromC);
  const unsigned fromCpp[12] = {sizeof(VECTOR3),         sizeof(VECTOR4),    sizeof(MATRIX4),
                                sizeof(PLANE),           sizeof(QUATERNION), sizeof(BOUNDING_SPHERE),
                                sizeof(VIEW_VOLUME),     offsetof(VIEW_VOLUME, flFar),
                                sizeof(BOUNDING_MESH),   offsetof(BOUNDING_MESH, sphere),
                                sizeof(TM_RECORD),       offsetof(TM_RECORD, matrix2)};
  // Streaming the index into each failure names the slot that differs.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(fromC[i], expected[i]) << i;
    EXPECT_EQ(fromCpp[i], expected[i]) << i;
  }
}
