// Path and text helpers: the splitting functions as one table of cases, with guard bytes
// after every result; line breaks to spaces; lower-casing with distinct and shared buffers;
// the refusal of null pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "torvane.h"

namespace {

constexpr char kGuard = '~';
constexpr size_t kRoom = 64;

using Split = uint32_t(TORVANE_CALL*)(char* dest, const char* src);  // stdcall on x86, as the exports

uint32_t TORVANE_CALL RemoveExtOf(char* dest, const char* src) { return RemoveExt(dest, 0xDEADBEEF, src); }

struct SplitCase {
  const char* function;
  Split split;
  const char* source;
  const char* expected;  // null: the destination is left unchanged
  uint32_t result;
};

const SplitCase kSplitCases[] = {
    {"RemoveExt", RemoveExtOf, "data\\model.x", "data\\model", 10},
    {"RemoveExt", RemoveExtOf, "d:\\my.dir\\a.tga", "d:\\my", 5},  // the first dot of the whole path
    {"RemoveExt", RemoveExtOf, "readme", "readme", 6},
    {"RemoveExt", RemoveExtOf, ".cfg", "", 0},
    {"RemoveExt", RemoveExtOf, "", "", 0},
    {"RemoveExt", RemoveExtOf, "a.", "a", 1},
    {"GetExt", GetExt, "model.x", ".x", 2},
    {"GetExt", GetExt, "a.b.c", ".b.c", 4},
    {"GetExt", GetExt, "d:\\my.dir\\a.tga", ".dir\\a.tga", 10},
    {"GetExt", GetExt, "a.", ".", 1},
    {"GetExt", GetExt, "readme", nullptr, 6},
    {"GetExt", GetExt, "", nullptr, 0},
    {"GetNamePath", GetNamePath, "data\\tex/stone.tga", "data\\tex/", 9},
    {"GetNamePath", GetNamePath, "data/tex\\stone.tga", "data/tex\\", 9},  // the last of either kind
    {"GetNamePath", GetNamePath, "stone.tga", "", 0},
    {"GetNamePath", GetNamePath, "\\", "\\", 1},
    {"GetNamePath", GetNamePath, "data\\", "data\\", 5},
    {"GetNamePath", GetNamePath, "", "", 0},
    {"GetNameRemovePath", GetNameRemovePath, "data\\tex/stone.tga", "stone.tga", 9},
    {"GetNameRemovePath", GetNameRemovePath, "data/tex\\stone.tga", "stone.tga", 9},
    {"GetNameRemovePath", GetNameRemovePath, "data\\", "", 0},
    {"GetNameRemovePath", GetNameRemovePath, "stone.tga", "stone.tga", 9},
    {"GetNameRemovePath", GetNameRemovePath, "/", "", 0},
    {"GetNameRemovePath", GetNameRemovePath, "", "", 0},
};

TEST(PathText, SplittingFunctionsWriteTheirPartAndNothingElse) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(testing::Message() << c.function << "(\"" << c.source << "\")");
    char dest[kRoom];
    std::memset(dest, kGuard, sizeof dest);
    EXPECT_EQ(c.split(dest, c.source), c.result);
    const size_t written = c.expected ? std::strlen(c.expected) + 1 : 0;
    if (c.expected) {
      EXPECT_STREQ(dest, c.expected);
    }
    for (size_t i = written; i < kRoom; ++i) ASSERT_EQ(dest[i], kGuard) << "byte " << i;
  }
}

// The destination may be the source: the part is moved into place.
TEST(PathText, SplittingInPlace) {
  for (const SplitCase& c : kSplitCases) {
    if (!c.expected) continue;
    SCOPED_TRACE(testing::Message() << c.function << "(\"" << c.source << "\") in place");
    char text[kRoom];
    std::strcpy(text, c.source);
    EXPECT_EQ(c.split(text, text), c.result);
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(PathText, RemoveCRLFTurnsBreaksAndTabsIntoSpaces) {
  char breaks[] = {'\r', '\n', '\t', 'A'};
  EXPECT_EQ(RemoveCRLF(breaks, 4), 1u);
  EXPECT_EQ(std::string(breaks, 4), "   A");

  char plain[] = "no breaks here";
  EXPECT_EQ(RemoveCRLF(plain, sizeof plain - 1), 0u);
  EXPECT_STREQ(plain, "no breaks here");

  // Zero bytes do not stop the walk; the byte at dwLength is not touched.
  char zeros[] = {'a', '\0', '\n', '\0', '\t', '\r'};
  EXPECT_EQ(RemoveCRLF(zeros, 5), 1u);
  EXPECT_EQ(std::string(zeros, 6), std::string("a\0 \0 \r", 6));

  char untouched[] = "\r\n";
  EXPECT_EQ(RemoveCRLF(untouched, 0), 0u);
  EXPECT_STREQ(untouched, "\r\n");
}

TEST(PathText, CharToSmallASCIIChangesOnlyTheCapitalsPositions) {
  const char source[] = {'A', 'b', '1', 'Z'};
  char dest[] = {'.', '.', '.', '.', kGuard};
  CharToSmallASCII(dest, source, 4);
  EXPECT_EQ(std::string(dest, 5), std::string("a..z") + kGuard);

  char text[] = {'A', 'b', '1', 'Z'};
  CharToSmallASCII(text, text, 4);
  EXPECT_EQ(std::string(text, 4), "ab1z");

  // Zero bytes do not stop it and no terminator is written.
  const char withZero[] = {'Q', '\0', 'R'};
  char out[] = {'.', '.', '.', kGuard};
  CharToSmallASCII(out, withZero, 3);
  EXPECT_EQ(std::string(out, 4), std::string("q.r") + kGuard);
}

// Only 0x41 to 0x5A change: their neighbours and the bytes from 0x80 up stay.
TEST(PathText, LowerCasingLeavesEveryOtherByteAlone) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (bool terminated : {false, true}) {
    SCOPED_TRACE(terminated ? "CharToSmallASCIILen" : "CharToSmallASCII");
    std::string text = all;
    if (terminated) {
      CharToSmallASCIILen(&text[0], text.c_str());
    } else {
      CharToSmallASCII(&text[0], text.data(), static_cast<uint32_t>(text.size()));
    }
    for (int b = 1; b < 256; ++b) {
      const int expected = b >= 0x41 && b <= 0x5A ? b + 0x20 : b;
      ASSERT_EQ(static_cast<unsigned char>(text[b - 1]), expected) << "byte " << b;
    }
  }
}

TEST(PathText, CharToSmallASCIILenStopsAtTheTerminator) {
  char dest[] = {'.', '.', '.', '.', '.'};
  CharToSmallASCIILen(dest, "AB\0CD");
  EXPECT_EQ(std::string(dest, 5), "ab...");
  CharToSmallASCIILen(dest, "");
  EXPECT_EQ(std::string(dest, 5), "ab...");
}

// Null pointers are refused: 0, and nothing written.
TEST(PathText, NullPointersAreRefused) {
  char dest[kRoom];
  std::memset(dest, kGuard, sizeof dest);
  EXPECT_EQ(RemoveCRLF(nullptr, 10), 0u);
  EXPECT_EQ(RemoveExt(nullptr, 0, "a.b"), 0u);
  EXPECT_EQ(RemoveExt(dest, 0, nullptr), 0u);
  EXPECT_EQ(GetExt(nullptr, "a.b"), 0u);
  EXPECT_EQ(GetExt(dest, nullptr), 0u);
  EXPECT_EQ(GetNamePath(nullptr, "a/b"), 0u);
  EXPECT_EQ(GetNamePath(dest, nullptr), 0u);
  EXPECT_EQ(GetNameRemovePath(nullptr, "a/b"), 0u);
  EXPECT_EQ(GetNameRemovePath(dest, nullptr), 0u);
  CharToSmallASCII(nullptr, "ABC", 3);
  CharToSmallASCII(dest, nullptr, 3);
  CharToSmallASCIILen(nullptr, "ABC");
  CharToSmallASCIILen(dest, nullptr);
  for (char c : dest) ASSERT_EQ(c, kGuard);
}

}  // namespace
