// The public header from C and C++ agree on the records callers lay out, and its version is
// the project's.
#include <gtest/gtest.h>

#include <string>

#include "torvane.h"

extern "C" int torvane_header_compiles_as_c(void);

TEST(PublicHeader, RecordsHaveTheSameSizeInC) {
  EXPECT_EQ(torvane_header_compiles_as_c(), static_cast<int>(sizeof(ANALYZE_INFO)));
}

// The headers' version is the one project() gives the library built with them.
TEST(PublicHeader, VersionIsTheProjectVersion) {
  const std::string version = std::to_string(TORVANE_VERSION_MAJOR) + "." + std::to_string(TORVANE_VERSION_MINOR) +
                              "." + std::to_string(TORVANE_VERSION_PATCH);
  EXPECT_EQ(version, TORVANE_PROJECT_VERSION);
}
