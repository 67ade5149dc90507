/*
 * Allocation tracer for the heap benchmark's recorded traces: preloaded into a program, it
 * logs every malloc, calloc, realloc and free as one text line to the file named by
 * TORVANE_TRACE_OUT with ".PID" appended, and bench/traces/record turns the largest log
 * into a trace file. Not part of
 * any build; bench/traces/record compiles it.
 *
 *   m SIZE RESULT        malloc, and calloc (SIZE is the product)
 *   r OLD SIZE RESULT    realloc
 *   f POINTER            free
 *
 * The real functions are found with dlsym; dlsym may itself call calloc before it knows
 * them, which is served from a small static arena and never logged. Lines are built by
 * hand into a buffer written with write(2), since formatting or stdio could allocate and
 * come back here. A lock keeps the lines of threads whole.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void* (*realMalloc)(size_t);
static void* (*realCalloc)(size_t, size_t);
static void* (*realRealloc)(void*, size_t);
static void (*realFree)(void*);

static char arena[65536];
static size_t arenaUsed;
static int traceFd = -2; /* -2: not opened yet, -1: no trace wanted */
static int resolving;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static __thread int inside; /* a call made while logging is not logged */

static char buffer[1 << 16];
static size_t bufferUsed;

static void Flush(void) {
  size_t done = 0;
  while (done < bufferUsed) {
    const ssize_t n = write(traceFd, buffer + done, bufferUsed - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  bufferUsed = 0;
}

static void Put(char c) { buffer[bufferUsed++] = c; }

/* Writes value in decimal at out (at most 20 characters) and returns how many it wrote. */
static size_t FormatDecimal(char* out, uintptr_t value) {
  char digits[24];
  size_t n = 0, written = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out[written++] = digits[--n];
  return written;
}

static void PutNumber(uintptr_t value) { bufferUsed += FormatDecimal(buffer + bufferUsed, value); }

static void Resolve(void) {
  resolving = 1;
  realMalloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  realCalloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
  realRealloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  realFree = (void (*)(void*))dlsym(RTLD_NEXT, "free");
  resolving = 0;
}

static void Log(char op, uintptr_t a, uintptr_t b, uintptr_t c, int fields) {
  if (inside) return;
  inside = 1;
  pthread_mutex_lock(&lock);
  if (traceFd == -2) {
    /* One log per process: a program that starts others (a compiler driver) gives one log
       for each, since their addresses are unrelated. */
    const char* path = getenv("TORVANE_TRACE_OUT");
    traceFd = -1;
    if (path != NULL && strlen(path) < 4000) {
      char name[4096 + 24];
      size_t n = strlen(path);
      memcpy(name, path, n);
      name[n++] = '.';
      n += FormatDecimal(name + n, (uintptr_t)getpid());
      name[n] = 0;
      traceFd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  if (traceFd >= 0) {
    if (bufferUsed > sizeof buffer - 128) Flush();
    Put(op);
    Put(' ');
    PutNumber(a);
    if (fields > 1) {
      Put(' ');
      PutNumber(b);
    }
    if (fields > 2) {
      Put(' ');
      PutNumber(c);
    }
    Put('\n');
  }
  pthread_mutex_unlock(&lock);
  inside = 0;
}

static int FromArena(const void* p) { return (const char*)p >= arena && (const char*)p < arena + sizeof arena; }

void* malloc(size_t size) {
  if (realMalloc == NULL) Resolve();
  void* p = realMalloc(size);
  Log('m', size, (uintptr_t)p, 0, 2);
  return p;
}

void* calloc(size_t count, size_t size) {
  if (realCalloc == NULL) {
    if (resolving) {
      /* dlsym's own allocation, before calloc is known: zeroed static memory. */
      const size_t bytes = (count * size + 15) & ~(size_t)15;
      void* p = arena + arenaUsed;
      arenaUsed += bytes;
      return p;
    }
    Resolve();
  }
  void* p = realCalloc(count, size);
  Log('m', count * size, (uintptr_t)p, 0, 2);
  return p;
}

void* realloc(void* old, size_t size) {
  if (realRealloc == NULL) Resolve();
  if (FromArena(old)) {
    void* p = malloc(size);
    if (p != NULL) memcpy(p, old, size);
    return p;
  }
  void* p = realRealloc(old, size);
  Log('r', (uintptr_t)old, size, (uintptr_t)p, 3);
  return p;
}

void free(void* p) {
  if (p == NULL || FromArena(p)) return;
  if (realFree == NULL) Resolve();
  Log('f', (uintptr_t)p, 0, 0, 1);
  realFree(p);
}

__attribute__((destructor)) static void Finish(void) {
  pthread_mutex_lock(&lock);
  if (traceFd >= 0) Flush();
  pthread_mutex_unlock(&lock);
}
