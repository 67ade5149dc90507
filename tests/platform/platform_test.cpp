// The operating-system layer as the library uses it: reservations and commits, the debugger
// channel, the breakpoint after a misuse report, the message box, binary files and the
// counters. Every target runs it on its own calls: Windows on VirtualAlloc,
// OutputDebugStringA, IsDebuggerPresent, MessageBoxA and the C runtime's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"
#include "torvane.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

namespace fs = std::filesystem;

// ---- Reservations and commits ------------------------------------------------------------

TEST(Platform, CommittedPagesAreZeroAndWritable) {
  constexpr size_t kReserved = size_t{1} << 24, kCommitted = size_t{1} << 20;
  auto* base = static_cast<uint8_t*>(tv::platform::ReserveAddressSpace(kReserved));
  ASSERT_NE(base, nullptr);
  // Two commits, the second over the first and past it: pages already committed keep their bytes.
  ASSERT_TRUE(tv::platform::CommitPages(base, kCommitted / 2));
  std::memset(base, 0x5A, kCommitted / 2);
  ASSERT_TRUE(tv::platform::CommitPages(base, kCommitted));
  EXPECT_EQ(base[0], 0x5A);
  EXPECT_EQ(base[kCommitted / 2 - 1], 0x5A);
  EXPECT_EQ(std::count(base + kCommitted / 2, base + kCommitted, 0), static_cast<long>(kCommitted / 2));
  base[kCommitted - 1] = 1;
  tv::platform::ReleaseAddressSpace(base, kReserved);
}

#if defined(__linux__)
// Whether the process's map (/proc/self/maps) holds any page of [base, base + bytes).
bool Mapped(const void* base, size_t bytes) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(base), end = first + bytes;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long start = 0, stop = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &start, &stop) == 2 && start < end && stop > first) return true;
  }
  return false;
}

// Whether the system refuses an mprotect of pages that were unmapped, asked on a page of its
// own. The kernel does; qemu-user, which runs the 32-bit tests where the kernel cannot start
// them, answers 0 for unmapped pages of its guest.
bool SystemRefusesCommitsOfReleasedPages() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return true;
  munmap(page, 4096);
  return mprotect(page, 4096, PROT_READ | PROT_WRITE) != 0;
}
#endif

// What the system will not give comes back as a failure, never as a fault on first touch.
TEST(Platform, ReservationsAndCommitsTheSystemRefusesFail) {
  EXPECT_EQ(tv::platform::ReserveAddressSpace(0), nullptr);
  EXPECT_EQ(tv::platform::ReserveAddressSpace(SIZE_MAX - 0xFFFF), nullptr);  // more than any address space

  // Released address space is no reservation: it leaves the process's map, and committing
  // there is refused wherever the system refuses it.
  constexpr size_t kBytes = size_t{1} << 20;
  void* base = tv::platform::ReserveAddressSpace(kBytes);
  ASSERT_NE(base, nullptr);
  bool systemRefuses = true;
#if defined(__linux__)
  EXPECT_TRUE(Mapped(base, kBytes));
  tv::platform::ReleaseAddressSpace(base, kBytes);
  EXPECT_FALSE(Mapped(base, kBytes));
  systemRefuses = SystemRefusesCommitsOfReleasedPages();
  if (!systemRefuses) {
    std::printf("note: this system (qemu-user) lets an mprotect of unmapped pages through; the release is "
                "checked in the process's map alone\n");
  }
#else
  tv::platform::ReleaseAddressSpace(base, kBytes);
#endif
  if (systemRefuses) {
    EXPECT_FALSE(tv::platform::CommitPages(base, 4096));
  }

  // Through the exports: a pool whose blocks cannot all be reserved is refused with 0.
  CStaticMemoryPool* pool = CreateStaticMemoryPool();
  EXPECT_EQ(InitializeStaticMemoryPool(pool, 0x7FFFFFF0u, 1, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(LALAlloc(pool), nullptr);
  ReleaseStaticMemoryPool(pool);
}

// ---- The debugger channel and the breakpoint ---------------------------------------------

#if defined(_WIN32)
// Each report is one OutputDebugStringA call holding exactly the formatted text: the channel
// adds no line feed and keeps the leak report's carriage return.
TEST(Platform, EachReportIsOneDebuggerMessageExactlyAsFormatted) {
  CStaticMemoryPool* pool = CreateStaticMemoryPool();
  ASSERT_EQ(InitializeStaticMemoryPool(pool, 24, 8, 8), 1u);
  LALEnableBlockCheck(pool, 1);
  void* block = LALAlloc(pool);
  LALFree(pool, block);
  CHeap* heap = VHPCreateHeap();
  ASSERT_EQ(VHPInitialize(heap, 0x1000, 4096, 64, 16, 64, 0), 1u);
  uint32_t status = 0;
  const uint32_t address = VHPAlloc(heap, &status, 100, 0);
  ASSERT_NE(address, 0u);

  const std::vector<tv::test::Shown> shown = tv::test::CaptureShown([&] {
    LALFree(pool, block);
    VHPLeakCheck(heap);
  });
  std::vector<std::string> messages;
  for (const tv::test::Shown& item : shown) {
    EXPECT_EQ(item.kind, tv::test::Shown::kDebugMessage);
    messages.push_back(item.text);
  }
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(messages[0], "Fail to LALFree," + tv::test::Hex(static_cast<uint8_t*>(block) - sizeof(void*)) +
                             " is invalid block");
  EXPECT_EQ(messages[1], "Begin LeakCheck\n");
  char leak[128];
  std::snprintf(leak, sizeof leak, "heap block not freed!!! address: %X , size : %d \n", address, 100);
  EXPECT_EQ(messages[2], leak);
  for (size_t i = 3; i + 2 < messages.size(); ++i) EXPECT_EQ(messages[i].rfind("heap block not freed!!! ", 0), 0u);
  EXPECT_EQ(messages[messages.size() - 2], "End LeakCheck\n");
  EXPECT_EQ(messages.back(), "Leak\r\n");
  VHPReleaseHeap(heap);
  ReleaseStaticMemoryPool(pool);
}

// The variable heap's initialisation shows its refusal in a modal message box with OK.
TEST(Platform, TheMessageBoxCarriesTheTextAndTheCaption) {
  CHeap* heap = VHPCreateHeap();
  const std::vector<tv::test::Shown> shown =
      tv::test::CaptureShown([&] { EXPECT_EQ(VHPInitialize(heap, 0x1000, 1000, 64, 16, 64, 0), 1u); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, tv::test::Shown::kMessageBox);
  EXPECT_EQ(shown[0].text, "CHeap::Initialize, dwAlignBytes > dwMassMemorySize");
  EXPECT_EQ(shown[0].caption, "Error");
  VHPReleaseHeap(heap);
}
#endif

// Breakpoints taken while fn runs; each is counted and stepped over instead of ending the
// program, as no debugger is there to take it.
#if defined(_WIN32)
int g_breakpoints;

LONG CALLBACK CountBreakpoint(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT) return EXCEPTION_CONTINUE_SEARCH;
  ++g_breakpoints;
  ++exception->ContextRecord->Eip;  // past the one-byte int3
  return EXCEPTION_CONTINUE_EXECUTION;
}

template <typename Fn>
int BreakpointsTaken(Fn&& fn) {
  g_breakpoints = 0;
  void* handler = AddVectoredExceptionHandler(1, CountBreakpoint);
  fn();
  RemoveVectoredExceptionHandler(handler);
  return g_breakpoints;
}

bool DebuggerAttached() { return IsDebuggerPresent() != 0; }
#else
volatile std::sig_atomic_t g_breakpoints;

extern "C" void CountBreakpoint(int) { ++g_breakpoints; }

template <typename Fn>
int BreakpointsTaken(Fn&& fn) {
  g_breakpoints = 0;
  void (*previous)(int) = std::signal(SIGTRAP, CountBreakpoint);
  fn();
  std::signal(SIGTRAP, previous);
  return g_breakpoints;
}

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
  return false;
}
#endif

TEST(Platform, AMisuseReportWithoutADebuggerTakesNoBreakpoint) {
  if (DebuggerAttached()) GTEST_SKIP() << "a debugger is attached";
  CItemTable* table = ITCreate();
  ASSERT_EQ(ITInitialize(table, 4), 1u);
  std::string report;
  const int breakpoints = BreakpointsTaken(
      [&] { report = tv::test::CaptureDebugOutput([&] { EXPECT_EQ(ITDeleteItem(table, 3), 0u); }); });
  EXPECT_EQ(report, "Fail to ITDeleteItem,3 is invalid dwItemIndex\n");
  EXPECT_EQ(breakpoints, 0);
  ITRelease(table);
}

// ---- Files ---------------------------------------------------------------------------------

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Line feeds, carriage returns and the byte a text-mode reader takes for the end of the file
// reach the file as they are: the writers open their files in binary mode.
TEST(Platform, TheWritersWriteBinaryFiles) {
  const fs::path folder = fs::temp_directory_path() / ("torvane-platform-" + std::to_string(std::random_device()()));
  ASSERT_TRUE(fs::create_directory(folder));
  const uint8_t textBytes[4] = {'\n', '\r', 0x1A, '\n'};
  std::vector<uint8_t> frame(16 * 16 * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = textBytes[i % 4];

  // 32-bit pixels are written as their blue, green and red bytes.
  const std::string tga = (folder / "lines.tga").string();
  ASSERT_EQ(WriteTGA(tga.c_str(), frame.data(), 16, 16, 64, 32), 1u);
  const std::vector<uint8_t> written = ReadBytes(tga);
  ASSERT_EQ(written.size(), 18u + 16 * 16 * 3);
  for (size_t i = 18; i < written.size(); ++i) ASSERT_EQ(written[i], textBytes[(i - 18) % 3]) << "byte " << i;

  // The JPEG stream holds its own line feeds; the file ends with the end-of-image marker.
  const std::string jpg = (folder / "lines.jpg").string();
  ASSERT_EQ(WriteJPG(jpg.c_str(), frame.data(), 16, 16, 64, 32), 1u);
  const std::vector<uint8_t> stream = ReadBytes(jpg);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(stream[0], 0xFF);
  EXPECT_EQ(stream[1], 0xD8);
  EXPECT_EQ(stream[stream.size() - 2], 0xFF);
  EXPECT_EQ(stream.back(), 0xD9);
  size_t crlf = 0;
  for (size_t i = 1; i < stream.size(); ++i) crlf += stream[i - 1] == '\r' && stream[i] == '\n';
  EXPECT_LT(crlf, std::count(stream.begin(), stream.end(), uint8_t{'\n'})) << "every line feed follows a return";
  fs::remove_all(folder);
}

// ---- Counters ------------------------------------------------------------------------------

TEST(Platform, TheCycleCounterAndTheTickAdvance) {
  const uint64_t cycles = tv::platform::ReadCycleCounter();
  const uint32_t tick = tv::platform::TickCountMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GT(tv::platform::ReadCycleCounter(), cycles);
  const uint32_t elapsed = tv::platform::TickCountMs() - tick;
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 10000u);

  ANALYZE_INFO info{};
  BeginAnalyze(&info);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EndAnalyze(&info);
  EXPECT_GT(info.qwElapsedCount, 0u);
}

}  // namespace
