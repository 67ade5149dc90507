// torvane.h read before torvane.hpp, here through an internal header as the library's own
// tests do: the global C names stay, and torvane:: names the very same records and
// functions, so the two spellings mix. torvane.hpp names each record of torvane_types.h
// for this case by hand; a record added there and not here is caught by the last test.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <type_traits>

#include "containers/item_table.h"  // includes torvane.h
#include "torvane.hpp"

namespace {

static_assert(std::is_same_v<torvane::MATRIX4, ::MATRIX4>);
static_assert(std::is_same_v<torvane::CItemTable, ::CItemTable>);
static_assert(std::is_same_v<torvane::RCP_LOAD_FUNC, ::RCP_LOAD_FUNC>);
static_assert(std::is_same_v<torvane::DPC_FUNCTION, ::DPC_FUNCTION>);
static_assert(torvane::VIEW_VOLUME_RIGHT == ::VIEW_VOLUME_RIGHT);

TEST(CppCFirst, BothSpellingsAreTheSameFunctionsAndRecords) {
  EXPECT_EQ(&torvane::Sin, &::Sin);
  EXPECT_EQ(&torvane::ITAddItem, &::ITAddItem);
  EXPECT_EQ(&torvane::BeginAnalyze, &::BeginAnalyze);

  // A handle made through the global name goes to the owner; a record of either spelling
  // goes to either function.
  torvane::ItemTable<int> table(::ITCreate());
  ASSERT_TRUE(table.Initialize(2));
  EXPECT_EQ(table.AddItem(-5), 0u);
  EXPECT_EQ(::ITGetItemNum(table.get()), 1u);
  ::MATRIX4 projection{};
  ASSERT_NE(torvane::SetProjectionMatrix(&projection, 1.0f, 1.0f, 1.0f, 10.0f), 0u);
  EXPECT_GT(projection.m[1][1], 0.0f);
}

// An identifier at the start of text (after spaces), or "".
std::string IdentifierAt(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '*')) ++at;
  size_t end = at;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  return text.substr(at, end - at);
}

// The records, callback types, enumerators and inline functions torvane_types.h declares,
// read line by line: "typedef struct X X;", "} X;", "typedef R (CONV* X)(...)",
// "    X = n," in an enum and "static inline R X(".
std::set<std::string> TypesHeaderNames(const std::string& text) {
  std::set<std::string> names;
  size_t start = 0;
  bool inEnum = false;
  while (start < text.size()) {
    const size_t stop = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, stop - start);
    start = stop + 1;
    if (line.rfind("typedef struct ", 0) == 0 && line.find(';') != std::string::npos) {
      names.insert(IdentifierAt(line, line.rfind(' ', line.find(';')) + 1));
    } else if (line.rfind("} ", 0) == 0) {
      inEnum = false;
      names.insert(IdentifierAt(line, 2));
    } else if (line.rfind("typedef ", 0) == 0 && line.find('(') != std::string::npos &&
               line.find('*') != std::string::npos) {
      const size_t star = line.find('*', line.find('('));
      names.insert(IdentifierAt(line, star));
    } else if (line.rfind("enum {", 0) == 0) {
      inEnum = true;
    } else if (inEnum && line.find(" = ") != std::string::npos) {
      names.insert(IdentifierAt(line, 0));
    } else if (line.rfind("static inline ", 0) == 0) {
      const size_t paren = line.find('(');
      names.insert(IdentifierAt(line, line.rfind(' ', paren) + 1));
    }
  }
  names.erase("");
  return names;
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

TEST(CppCFirst, EveryNameOfTheTypesHeaderIsNamedInTorvaneWhenTheCHeaderCameFirst) {
  std::string root = __FILE__;
  root.resize(root.rfind("tests") == std::string::npos ? 0 : root.rfind("tests"));
  const std::string types = ReadText(root + "src/exports/torvane_types.h");
  const std::string layer = ReadText(root + "src/exports/torvane.hpp");
  if (types.empty() || layer.empty()) GTEST_SKIP() << "the sources are not readable from here: " << root;
  const std::set<std::string> names = TypesHeaderNames(types);
  EXPECT_GT(names.size(), 45u);
  EXPECT_EQ(names.count("MATRIX4"), 1u);
  EXPECT_EQ(names.count("RCP_UNLOAD_FUNC"), 1u);
  EXPECT_EQ(names.count("VIEW_VOLUME_TOP"), 1u);
  for (const std::string& name : names) {
    EXPECT_NE(layer.find("using ::" + name + ";"), std::string::npos) << name << " is not named in torvane.hpp";
  }
}

}  // namespace
