// FormatBounded's statuses and truncation, the debug report's output, the breakpoint that
// follows a misuse report, and GetEIP.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag/diag.h"
#include "test_support.h"

#if defined(__linux__)
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

uint32_t Format(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint32_t status = tv::FormatBounded(buffer, size, format, args);
  va_end(args);
  return status;
}

TEST(FormatBounded, StatusAndTextForEachSize) {
  struct Case {
    size_t size;
    const char* text;
    uint32_t status;
    const char* result;
  };
  const Case cases[] = {
      {8, "1234567", tv::kStatusOk, "1234567"},                  // exactly size - 1
      {8, "123", tv::kStatusOk, "123"},                          // fits with room
      {8, "12345678", tv::kStatusInsufficientBuffer, "1234567"}, // one too long
      {4, "abcdefghij", tv::kStatusInsufficientBuffer, "abc"},
      {1, "x", tv::kStatusInsufficientBuffer, ""},
      {1, "", tv::kStatusOk, ""},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(Format(buffer, c.size, "%s", c.text), c.status) << c.text << " in " << c.size;
    EXPECT_STREQ(buffer, c.result);
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
  }
}

TEST(FormatBounded, BadSizesLeaveTheBufferUntouched) {
  for (size_t size : {size_t{0}, size_t{0x80000000u}, size_t{0xFFFFFFFFu}}) {
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Format(buffer, size, "%d", 12), tv::kStatusInvalidParameter) << size;
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
  }
}

TEST(DebugReport, WritesOneLineCutToTheBuffer) {
  const std::string longText(300, 'z');
  const std::string out = tv::test::CaptureDebugOutput(
      [&] { tv::DebugReport(tv::kReportBufferSize, false, "%s", longText.c_str()); });
  EXPECT_EQ(out, std::string(127, 'z') + "\n");

  const std::string leak = tv::test::CaptureDebugOutput(
      [&] { tv::DebugReport(tv::kLeakReportBufferSize, false, "%s", longText.c_str()); });
  EXPECT_EQ(leak, longText + "\n");
}

TEST(DebugReport, AddsNoSecondLineEnd) {
  const std::string out = tv::test::CaptureDebugOutput([] {
    tv::DebugReport(tv::kLeakReportBufferSize, false, "size : %d \n", 42);
    tv::DebugReport(tv::kReportBufferSize, true, "Fail to LALFree,%x is invalid block", 0xabcu);
  });
  // No debugger is attached: the misuse report writes its line and the test goes on.
  EXPECT_EQ(out, "size : 42 \nFail to LALFree,abc is invalid block\n");
}

#if defined(__linux__) || defined(_WIN32)
struct TraceResult {
  bool traced = false;
  int breakpoints = 0;
  bool lineBeforeEveryStop = true;
  int exitCode = -1;
};
#endif

#if defined(__linux__)
// Runs report() in a child that this process traces as a debugger would, and counts the
// breakpoints it stops at. At each stop the child's line must already be written.

template <typename Fn>
TraceResult RunTraced(Fn&& report) {
  TraceResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    raise(SIGSTOP);  // let the tracer see us before we report
    report();
    _exit(0);  // skip the sanitizers' exit work, which needs to trace the process itself
  }
  close(pipeFds[1]);
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  std::string written;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) break;
    if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
      break;
    }
    if (!WIFSTOPPED(status)) break;
    result.traced = true;
    if (WSTOPSIG(status) == SIGTRAP) {
      char chunk[512];
      ssize_t n;
      while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) written.append(chunk, static_cast<size_t>(n));
      ++result.breakpoints;
      if (written.find("invalid block\n") == std::string::npos) result.lineBeforeEveryStop = false;
    }
    ptrace(PTRACE_CONT, child, nullptr, nullptr);  // continue without delivering the signal
  }
  close(pipeFds[0]);
  return result;
}

TEST(DebugReport, StopsAnAttachedDebuggerOncePerMisuseReport) {
  const TraceResult misuse =
      RunTraced([] { tv::DebugReport(tv::kReportBufferSize, true, "Fail to LALFree,%x is invalid block", 0x10u); });
  if (misuse.exitCode == 3) GTEST_SKIP() << "this machine cannot trace a child process (qemu-user has no ptrace)";
  EXPECT_TRUE(misuse.traced);
  EXPECT_EQ(misuse.exitCode, 0);
  EXPECT_EQ(misuse.breakpoints, 1);
  EXPECT_TRUE(misuse.lineBeforeEveryStop);

  const TraceResult leakLine =
      RunTraced([] { tv::DebugReport(tv::kLeakReportBufferSize, false, "Fail to LALFree,%x is invalid block", 0x10u); });
  EXPECT_EQ(leakLine.exitCode, 0);
  EXPECT_EQ(leakLine.breakpoints, 0);
}
#elif defined(_WIN32)
// Windows: the report runs in a copy of this program that this process starts as its
// debugger. The copy sees the variable below at start-up, makes its one report and exits
// before any test runs.
constexpr const char* kReportChild = "TORVANE_DEBUGGED_REPORT";

const bool g_isReportChild = [] {
  char which[16];
  if (GetEnvironmentVariableA(kReportChild, which, sizeof which) == 0) return false;
  const bool misuse = std::strcmp(which, "misuse") == 0;
  tv::DebugReport(misuse ? tv::kReportBufferSize : tv::kLeakReportBufferSize, misuse,
                  "Fail to LALFree,%x is invalid block", 0x10u);
  ExitProcess(0);
}();

// Counts the breakpoints the copy stops at, past the one the system makes as a debugged
// process starts. At each stop the report must already have come through the channel.
TraceResult RunDebugged(const char* which) {
  TraceResult result;
  char program[MAX_PATH];
  if (GetModuleFileNameA(nullptr, program, sizeof program) == 0) return result;
  SetEnvironmentVariableA(kReportChild, which);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessA(program, nullptr, nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableA(kReportChild, nullptr);
  if (!started) return result;
  bool startBreakpointSeen = false;
  std::string written;
  for (bool running = true; running;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, 60000)) {
      TerminateProcess(process.hProcess, 1);
      break;
    }
    DWORD continueStatus = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT: {
        char text[512] = {};
        const SIZE_T length = event.u.DebugString.nDebugStringLength;
        SIZE_T read = 0;
        ReadProcessMemory(process.hProcess, event.u.DebugString.lpDebugStringData, text,
                          length < sizeof text - 1 ? length : sizeof text - 1, &read);
        written += text;
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
          result.traced = true;
          if (!startBreakpointSeen) {
            startBreakpointSeen = true;
          } else {
            ++result.breakpoints;
            if (written.find("invalid block") == std::string::npos) result.lineBeforeEveryStop = false;
          }
        } else {
          continueStatus = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        result.exitCode = static_cast<int>(event.u.ExitProcess.dwExitCode);
        running = false;
        break;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

TEST(DebugReport, StopsAnAttachedDebuggerOncePerMisuseReport) {
  const TraceResult misuse = RunDebugged("misuse");
  // Wine inside qemu-user starts no process under a debugger: the child dies in its start-up.
  if (!misuse.traced) GTEST_SKIP() << "this system cannot debug a child process";
  EXPECT_EQ(misuse.exitCode, 0);
  EXPECT_EQ(misuse.breakpoints, 1);
  EXPECT_TRUE(misuse.lineBeforeEveryStop);

  const TraceResult leakLine = RunDebugged("leak");
  EXPECT_EQ(leakLine.exitCode, 0);
  EXPECT_EQ(leakLine.breakpoints, 0);
}
#endif

__attribute__((noinline)) uintptr_t CallGetEIP() {
  uintptr_t address = 0;
  GetEIP(&address);
  return address;
}

__attribute__((noinline)) uintptr_t CallGetEIPTwice(uintptr_t* second) {
  uintptr_t first = 0;
  GetEIP(&first);
  GetEIP(second);
  return first;
}

TEST(GetEIP, GivesTheInstructionAfterTheCall) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(&CallGetEIP);
  const uintptr_t address = CallGetEIP();
  EXPECT_GT(address, start);
  EXPECT_LT(address, start + 512);
  EXPECT_EQ(CallGetEIP(), address);  // the same call site every time

  uintptr_t second = 0;
  const uintptr_t first = CallGetEIPTwice(&second);
  EXPECT_GT(second, first);  // two call sites, in order
}

}  // namespace
