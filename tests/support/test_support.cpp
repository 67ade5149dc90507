#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif

namespace tv::test {

#if defined(_WIN32)

namespace {

std::vector<Shown>* g_shown;  // while a capture runs
void* g_handler;
HHOOK g_hook;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the message's length (its terminating
// zero included) and address. Continuing execution ends the call there, as a debugger that
// has read the message does.
LONG CALLBACK TakeDebugMessage(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (g_shown == nullptr || record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  const size_t size = static_cast<size_t>(record->ExceptionInformation[0]);
  g_shown->push_back({Shown::kDebugMessage, std::string(text, strnlen(text, size)), {}});
  return EXCEPTION_CONTINUE_EXECUTION;
}

// A message box's text is its static control that has text (the icon's has none).
BOOL CALLBACK FindBoxText(HWND child, LPARAM found) {
  char name[16], text[1024];
  if (GetClassNameA(child, name, sizeof name) == 0 || lstrcmpiA(name, "Static") != 0) return TRUE;
  if (GetWindowTextA(child, text, sizeof text) == 0) return TRUE;
  *reinterpret_cast<std::string*>(found) = text;
  return FALSE;
}

// Called on this thread as each window is made active: a message box (a dialog) is read when
// first made active, then closed as its OK button would close it.
LRESULT CALLBACK TakeMessageBox(int code, WPARAM wparam, LPARAM lparam) {
  static HWND s_lastBox;
  const HWND box = reinterpret_cast<HWND>(wparam);
  char name[16];
  if (code == HCBT_ACTIVATE && g_shown != nullptr && box != s_lastBox && GetClassNameA(box, name, sizeof name) != 0 &&
      lstrcmpA(name, "#32770") == 0) {
    s_lastBox = box;
    char caption[256] = {};
    GetWindowTextA(box, caption, sizeof caption);
    std::string text;
    EnumChildWindows(box, FindBoxText, reinterpret_cast<LPARAM>(&text));
    g_shown->push_back({Shown::kMessageBox, text, caption});
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(g_hook, code, wparam, lparam);
}

}  // namespace

void BeginCapture() {
  g_shown = new std::vector<Shown>;
  g_handler = AddVectoredExceptionHandler(1, TakeDebugMessage);
  g_hook = SetWindowsHookExA(WH_CBT, TakeMessageBox, nullptr, GetCurrentThreadId());
  if (g_handler == nullptr || g_hook == nullptr) std::abort();
}

std::vector<Shown> EndCaptureShown() {
  UnhookWindowsHookEx(g_hook);
  RemoveVectoredExceptionHandler(g_handler);
  std::vector<Shown> shown = std::move(*g_shown);
  delete g_shown;
  g_shown = nullptr;
  return shown;
}

std::string EndCapture() {
  std::string text;
  for (const Shown& item : EndCaptureShown()) {
    if (item.kind == Shown::kMessageBox) text += "Error: ";
    text += item.text;
    if (item.text.empty() || item.text.back() != '\n') text += '\n';
  }
  return text;
}

void WriteReport(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

uint64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

int OvercommitPolicy() { return -1; }

#else

namespace {

// Standard error as the program began: a capture points descriptor 2 at a file.
int OriginalStderr() {
  static const int descriptor = dup(2);
  return descriptor;
}

std::FILE* g_capture;  // while a capture runs
int g_saved = -1;

}  // namespace

void BeginCapture() {
  OriginalStderr();
  std::fflush(stderr);
  g_capture = std::tmpfile();
  if (g_capture == nullptr) std::abort();
  g_saved = dup(2);
  dup2(fileno(g_capture), 2);
}

std::string EndCapture() {
  std::fflush(stderr);
  dup2(g_saved, 2);
  close(g_saved);
  std::string text;
  std::rewind(g_capture);
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, g_capture)) != 0) text.append(buffer, n);
  std::fclose(g_capture);
  g_capture = nullptr;
  return text;
}

void WriteReport(const std::string& text) {
  std::fflush(stderr);
  if (write(OriginalStderr(), text.data(), text.size()) < 0) std::_Exit(2);
}

uint64_t ResidentBytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return uint64_t{kib} * 1024;
}

int OvercommitPolicy() {
  FILE* file = std::fopen("/proc/sys/vm/overcommit_memory", "r");
  if (file == nullptr) return -1;
  int policy = -1;
  if (std::fscanf(file, "%d", &policy) != 1) policy = -1;
  std::fclose(file);
  return policy;
}

#endif

std::string Hex(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

}  // namespace tv::test
