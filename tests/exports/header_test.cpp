// The public header from C and C++ agree on the records callers lay out, and its version is
// the project's, as is the version resource of the Windows DLL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "torvane.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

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

#if defined(_WIN32)
// What a file's properties and an installer read: the fixed version numbers and the strings,
// through GetFileVersionInfo, from the torvane.dll beside this program.
TEST(PublicHeader, TheDllsVersionResourceIsTheProjectVersion) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(length, 0u);
  std::string dll(path, length);
  dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "torvane.dll";

  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &handle);
  ASSERT_GT(size, 0u) << dll << " has no version resource";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(dll.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength));
  const DWORD high = (TORVANE_VERSION_MAJOR << 16) | TORVANE_VERSION_MINOR, low = TORVANE_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  const auto text = [&](const char* name) {
    char* value = nullptr;
    UINT valueLength = 0;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &valueLength)) return std::string();
    return std::string(value);
  };
  EXPECT_EQ(text("FileVersion"), TORVANE_PROJECT_VERSION);
  EXPECT_EQ(text("ProductVersion"), TORVANE_PROJECT_VERSION);
  EXPECT_EQ(text("ProductName"), "Torvane");
  EXPECT_EQ(text("OriginalFilename"), "torvane.dll");
}
#endif
