// Profiling: the one-second window of EndAnalyze, driven with chosen ticks, and the real
// counter path.
#include <gtest/gtest.h>

#include "diag/diag.h"

namespace {

struct WindowStep {
  uint32_t tick;
  uint32_t closes;
};

TEST(EndAnalyzeWindow, CountsCallsUntilOneSecondHasPassed) {
  ANALYZE_INFO info{};
  const WindowStep steps[] = {{0, 0}, {200, 0}, {400, 0}, {999, 0}, {1000, 1}};
  for (const WindowStep& step : steps) {
    EXPECT_EQ(tv::EndAnalyzeAt(&info, 0, step.tick), step.closes) << "tick " << step.tick;
  }
  EXPECT_EQ(info.dwCallsPerSecond, 4u);
  EXPECT_EQ(info.dwCallNum, 0u);
  EXPECT_EQ(info.dwWindowStartTick, 1000u);

  // The closing call counted in neither window: the next window starts from zero.
  EXPECT_EQ(tv::EndAnalyzeAt(&info, 0, 1500), 0u);
  EXPECT_EQ(info.dwCallNum, 1u);
  EXPECT_EQ(info.dwCallsPerSecond, 4u);
}

TEST(EndAnalyzeWindow, ZeroRecordClosesAtOnceForTicksOfOneSecondAndMore) {
  for (uint32_t tick : {1000u, 123456u, 0x7FFFFFFFu}) {
    ANALYZE_INFO info{};
    EXPECT_EQ(tv::EndAnalyzeAt(&info, 0, tick), 1u) << tick;
    EXPECT_EQ(info.dwCallsPerSecond, 0u);
    EXPECT_EQ(info.dwWindowStartTick, tick);
  }
}

TEST(EndAnalyzeWindow, DifferenceIsSignedAcrossTheTickWrap) {
  // 0x80000000 after the window start reads as negative: counted, not closed.
  ANALYZE_INFO info{};
  EXPECT_EQ(tv::EndAnalyzeAt(&info, 0, 0x80000000u), 0u);
  EXPECT_EQ(info.dwCallNum, 1u);

  // A window that began just before the 32-bit tick wrapped still closes 1000 ms later.
  ANALYZE_INFO wrapped{};
  wrapped.dwWindowStartTick = 0xFFFFFF00u;
  EXPECT_EQ(tv::EndAnalyzeAt(&wrapped, 0, 0x000000E0u), 0u);  // 480 ms later
  EXPECT_EQ(tv::EndAnalyzeAt(&wrapped, 0, 0x000002E8u), 1u);  // 1000 ms later
  EXPECT_EQ(wrapped.dwCallsPerSecond, 1u);
}

TEST(EndAnalyzeElapsed, IsTheFull64BitDifference) {
  ANALYZE_INFO info{};
  info.qwStartCount = 0x00000001FFFFFFF0ull;
  tv::EndAnalyzeAt(&info, 0x0000000200000010ull, 0);
  EXPECT_EQ(info.qwElapsedCount, 0x20u);
  EXPECT_EQ(info.qwStartCount, 0x00000001FFFFFFF0ull);  // EndAnalyze measures, never restarts
}

TEST(Analyze, MeasuresARealSection) {
  ANALYZE_INFO info{};
  BeginAnalyze(&info);
  EXPECT_NE(info.qwStartCount, 0u);
  volatile uint32_t sink = 0;
  for (uint32_t i = 0; i < 10000; ++i) sink = sink + i;
  EndAnalyze(&info);
  EXPECT_GT(info.qwElapsedCount, 0u);
  EXPECT_LT(info.qwElapsedCount, 1ull << 40);  // the counter never runs backwards

  // Without a new BeginAnalyze, EndAnalyze measures from the same start again.
  const uint64_t first = info.qwElapsedCount;
  EndAnalyze(&info);
  EXPECT_GE(info.qwElapsedCount, first);
}

}  // namespace
