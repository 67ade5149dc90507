/*
 * Counts the general-heap allocations of the whole process, the library's among them, by
 * interposing malloc and its family. A program's own definitions come first in the dynamic
 * linker's search, so every call from the library (libtorvane.so), the C++ runtime and the C
 * library lands here; each is counted and passed on to the next definition in the search
 * (the C library's, or the address sanitizer's in a sanitized build). Linux only; elsewhere
 * nothing is counted.
 */
#if defined(__linux__)
#define _GNU_SOURCE /* RTLD_NEXT */
#include <dlfcn.h>
#endif

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "alloc_count.h"

#if defined(__linux__)

static uint64_t s_allocations, s_frees;

static void* (*s_nextMalloc)(size_t);
static void* (*s_nextCalloc)(size_t, size_t);
static void* (*s_nextRealloc)(void*, size_t);
static void* (*s_nextAlignedAlloc)(size_t, size_t);
static int (*s_nextPosixMemalign)(void**, size_t, size_t);
static void (*s_nextFree)(void*);

/* dlsym may itself allocate while the next definitions are being found: those few requests
   are served from this block and never freed. */
static _Alignas(16) unsigned char s_bootstrap[8192];
static size_t s_bootstrapUsed;
static int s_resolving;

static void* BootstrapAlloc(size_t size) {
    const size_t rounded = (size + 15) & ~(size_t)15;
    if (rounded > sizeof s_bootstrap - s_bootstrapUsed) return NULL;
    void* block = s_bootstrap + s_bootstrapUsed;
    s_bootstrapUsed += rounded;
    return block; /* zero: the block is static and handed out once */
}

static int FromBootstrap(const void* block) {
    const unsigned char* p = block;
    return p >= s_bootstrap && p < s_bootstrap + sizeof s_bootstrap;
}

static void Resolve(void) {
    s_resolving = 1;
    s_nextMalloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
    s_nextCalloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    s_nextRealloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
    s_nextAlignedAlloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "aligned_alloc");
    s_nextPosixMemalign = (int (*)(void**, size_t, size_t))dlsym(RTLD_NEXT, "posix_memalign");
    s_nextFree = (void (*)(void*))dlsym(RTLD_NEXT, "free");
    s_resolving = 0;
}

/* True when the call must be served from the bootstrap block. */
static int Bootstrapping(void) {
    if (s_nextFree != NULL) return 0;
    if (s_resolving) return 1;
    Resolve();
    return 0;
}

void* malloc(size_t size) {
    if (Bootstrapping()) return BootstrapAlloc(size);
    ++s_allocations;
    return s_nextMalloc(size);
}

void* calloc(size_t count, size_t size) {
    if (Bootstrapping()) return size != 0 && count > SIZE_MAX / size ? NULL : BootstrapAlloc(count * size);
    ++s_allocations;
    return s_nextCalloc(count, size);
}

void* realloc(void* block, size_t size) {
    if (Bootstrapping()) return NULL;
    ++s_allocations;
    if (FromBootstrap(block)) {
        void* moved = s_nextMalloc(size);
        /* The block's own size is not kept: copy what the request asks, within the static block. */
        const size_t available = (size_t)(s_bootstrap + sizeof s_bootstrap - (unsigned char*)block);
        if (moved != NULL) memcpy(moved, block, size < available ? size : available);
        return moved;
    }
    return s_nextRealloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (Bootstrapping()) return NULL;
    ++s_allocations;
    return s_nextAlignedAlloc(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
    if (Bootstrapping()) return 12; /* ENOMEM */
    ++s_allocations;
    return s_nextPosixMemalign(block, alignment, size);
}

void free(void* block) {
    if (block == NULL || FromBootstrap(block)) return;
    if (Bootstrapping()) return;
    ++s_frees;
    s_nextFree(block);
}

int AllocationsCounted(void) { return 1; }
uint64_t AllocationCount(void) { return s_allocations; }
uint64_t FreeCount(void) { return s_frees; }

#else

int AllocationsCounted(void) { return 0; }
uint64_t AllocationCount(void) { return 0; }
uint64_t FreeCount(void) { return 0; }

#endif
