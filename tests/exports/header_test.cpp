// The public header from C and C++ agree on the records callers lay out.
#include <gtest/gtest.h>

#include "torvane.h"

extern "C" int torvane_header_compiles_as_c(void);

TEST(PublicHeader, RecordsHaveTheSameSizeInC) {
  EXPECT_EQ(torvane_header_compiles_as_c(), static_cast<int>(sizeof(ANALYZE_INFO)));
}
