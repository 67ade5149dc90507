/*
 * A C caller of the installed library: a static memory pool, a quick bucket hash and the
 * profiling pair around them. On x86 the first two are stdcall and the pair is cdecl, so a
 * header whose conventions disagree with the library's corrupts the stack here. Prints
 * only what fails; the exit status is the verdict.
 *
 * Built as strict C11 (-Wpedantic -Werror) on x64 and x86, it is also where every record's
 * size and offsets are checked as C sees them: the headers state them as static_asserts,
 * which this compilation runs, as every C++ compilation of the library and tests does.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <torvane/torvane.h>
/* The short spelling is on a caller's include path as well, and adds nothing after the first. */
#include "torvane.h"

static int failures;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "consumer_c: %s\n", what);
    failures++;
  }
}

int main(void) {
  ANALYZE_INFO timing;
  memset(&timing, 0, sizeof timing);
  BeginAnalyze(&timing);

  CStaticMemoryPool* pool = CreateStaticMemoryPool();
  check(pool != NULL, "CreateStaticMemoryPool gave null");
  check(InitializeStaticMemoryPool(pool, 64, 16, 256) == 1, "InitializeStaticMemoryPool refused");
  unsigned char* block = (unsigned char*)LALAlloc(pool);
  check(block != NULL, "LALAlloc gave null");
  if (block != NULL) memset(block, 0xA5, 64);
  check(LALGetAllocatedNum(pool) == 1, "the pool does not count its block");
  LALFree(pool, block);
  check(LALGetAllocatedNum(pool) == 0, "the pool still counts a freed block");
  ReleaseStaticMemoryPool(pool);

  int mesh = 7;
  CQuickBucketHash* hash = QBHCreate();
  check(hash != NULL, "QBHCreate gave null");
  check(QBHInitialize(hash, 64, 64) == 1, "QBHInitialize refused");
  check(QBHInsert(hash, (uintptr_t)&mesh, 1234) != NULL, "QBHInsert refused");
  uintptr_t found = 0;
  QBH_ENTRY* entry = NULL;
  check(QBHSelect(hash, &entry, &found, 1, 1234) == 1, "QBHSelect found nothing");
  check(found == (uintptr_t)&mesh && entry != NULL, "QBHSelect gave another item");
  QBHRelease(hash);

  EndAnalyze(&timing);
  check(timing.qwStartCount != 0, "BeginAnalyze stored no cycle count");
  return failures == 0 ? 0 : 1;
}
