// torvane.hpp keeps the C interface in namespace torvane: an engine's own global names that
// share the exports' names (Sin, Clear, GetItem...) and records of its own called as the
// library's are (VECTOR3) compile beside it, and torvane:: reaches the library's functions,
// which are the exports themselves (the program links them by their C names).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "torvane.hpp"

// The engine's own, at global scope, as an engine declares them.
static float Sin(float x) { return x; }  // a cheap approximation of its own
static float Cos(float x) { return 1.0f - 0.5f * x * x; }
static int Clear(int* counter) { return *counter = 0; }
static int GetItem(int index) { return index * 10; }
static int SetType(int type) { return type + 1; }
static int PushItem(int item) { return item + 2; }
static int ResizeImage(int width) { return width / 2; }
struct VECTOR3 {  // the engine's double-precision vector
  double x, y, z;
};

namespace {

TEST(CppNamespace, TheEnginesGlobalNamesStayItsOwn) {
  int counter = 5;
  EXPECT_EQ(Sin(0.5f), 0.5f);
  EXPECT_EQ(Cos(1.0f), 0.5f);
  EXPECT_EQ(Clear(&counter), 0);
  EXPECT_EQ(GetItem(3), 30);
  EXPECT_EQ(SetType(1), 2);
  EXPECT_EQ(PushItem(1), 3);
  EXPECT_EQ(ResizeImage(64), 32);
  const VECTOR3 engineVector{0.25, 0.5, 1.0};
  EXPECT_EQ(sizeof engineVector, 3 * sizeof(double));
  EXPECT_EQ(sizeof(torvane::VECTOR3), 3 * sizeof(float));
}

TEST(CppNamespace, TorvaneNamesReachTheLibrary) {
  EXPECT_NEAR(torvane::Sin(0.5f), std::sin(0.5f), 1e-4f);
  EXPECT_NEAR(torvane::Cos(1.0f), std::cos(1.0f), 1e-4f);

  // The queue's exports called directly, beside the owner's methods that call them.
  auto queue = torvane::ItemQueue::Create();
  ASSERT_TRUE(queue);
  ASSERT_NE(torvane::BeginInitialize(queue.get(), 1), 0u);
  ASSERT_NE(torvane::SetType(queue.get(), 0, sizeof(uint32_t), 7, 4), 0u);
  ASSERT_NE(torvane::EndInitialize(queue.get()), nullptr);
  const uint32_t word = 0xBEEF;
  ASSERT_NE(torvane::PushItem(queue.get(), 0, &word), 0u);
  uint32_t userValue = 0;
  const void* item = torvane::GetItem(queue.get(), &userValue, 0, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(*static_cast<const uint32_t*>(item), word);
  EXPECT_EQ(userValue, 7u);
  torvane::Clear(queue.get());
  EXPECT_EQ(queue.GetItemNum(), 0u);

  // An image of 4 x 2 grey bytes halved to 2 x 1: each output byte is one of its inputs' region.
  const uint8_t source[8] = {10, 10, 30, 30, 10, 10, 30, 30};
  uint8_t halved[2] = {0, 0};
  torvane::ResizeImage(halved, 2, 1, source, 4, 2, 1);
  EXPECT_EQ(halved[0], 10);
  EXPECT_EQ(halved[1], 30);

  // The records, enumerators and constants of torvane_types.h, and the named numbers.
  torvane::VIEW_VOLUME volume{};
  volume.planeSide[torvane::VIEW_VOLUME_TOP].d = 1.0f;
  EXPECT_EQ(volume.planeSide[3].d, 1.0f);
  EXPECT_EQ(torvane::TorvaneDPCQBufferSize(2, 0), 64u);
  EXPECT_EQ(torvane::kNoItemIndex, TORVANE_IT_NO_INDEX);
}

}  // namespace
