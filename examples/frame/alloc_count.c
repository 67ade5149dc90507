/*
 * Counts the general-heap calls made while the frames run, the library's among them.
 *
 * Linux: by interposing malloc and its family. A program's own definitions come first in the
 * dynamic linker's search, so every call from the library (libtorvane.so), the C++ runtime and
 * the C library lands here; each is counted and passed on to the next definition in the
 * search (the C library's, or the address sanitizer's in a sanitized build).
 *
 * Windows: by redirecting imports. The program and torvane.dll call the C runtime's malloc
 * and its family through their import address tables; the first call of a function below
 * points those entries of both modules at counting functions that pass each call on.
 *
 * Elsewhere nothing is counted.
 */
#if defined(__linux__)
#define _GNU_SOURCE /* RTLD_NEXT */
#include <dlfcn.h>
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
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
const char* AllocationsCountedAs(void) {
    return "malloc, calloc, realloc, aligned_alloc and posix_memalign, counted by interposing them in this program";
}
uint64_t AllocationCount(void) { return s_allocations; }
uint64_t FreeCount(void) { return s_frees; }

#elif defined(_WIN32)

static uint64_t s_allocations, s_frees;

static void* (*s_nextMalloc)(size_t);
static void* (*s_nextCalloc)(size_t, size_t);
static void* (*s_nextRealloc)(void*, size_t);
static void* (*s_nextAlignedMalloc)(size_t, size_t);
static void (*s_nextFree)(void*);

static void* CountedMalloc(size_t size) {
    ++s_allocations;
    return s_nextMalloc(size);
}

static void* CountedCalloc(size_t count, size_t size) {
    ++s_allocations;
    return s_nextCalloc(count, size);
}

static void* CountedRealloc(void* block, size_t size) {
    ++s_allocations;
    return s_nextRealloc(block, size);
}

static void* CountedAlignedMalloc(size_t size, size_t alignment) {
    ++s_allocations;
    return s_nextAlignedMalloc(size, alignment);
}

static void CountedFree(void* block) {
    if (block != NULL) ++s_frees;
    s_nextFree(block);
}

typedef struct Redirect {
    const char* name;
    void* counted;
    void** next;
} Redirect;

static const Redirect kRedirects[] = {
    {"malloc", (void*)CountedMalloc, (void**)&s_nextMalloc},
    {"calloc", (void*)CountedCalloc, (void**)&s_nextCalloc},
    {"realloc", (void*)CountedRealloc, (void**)&s_nextRealloc},
    {"_aligned_malloc", (void*)CountedAlignedMalloc, (void**)&s_nextAlignedMalloc},
    {"free", (void*)CountedFree, (void**)&s_nextFree},
};

/* Points the module's imports of the C runtime's heap functions at the counting ones. */
static void RedirectImports(HMODULE module) {
    if (module == NULL) return;
    unsigned char* base = (unsigned char*)module;
    const IMAGE_NT_HEADERS* headers = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.Size == 0) return;
    for (const IMAGE_IMPORT_DESCRIPTOR* dll = (const void*)(base + imports.VirtualAddress); dll->Name != 0; ++dll) {
        if (lstrcmpiA((const char*)(base + dll->Name), "msvcrt.dll") != 0) continue;
        const IMAGE_THUNK_DATA* names =
            (const void*)(base + (dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk));
        IMAGE_THUNK_DATA* entries = (void*)(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = (const char*)((const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData))->Name;
            for (size_t r = 0; r < sizeof kRedirects / sizeof kRedirects[0]; ++r) {
                if (strcmp(name, kRedirects[r].name) != 0) continue;
                DWORD protection;
                if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE, &protection))
                    break;
                if (*kRedirects[r].next == NULL) *kRedirects[r].next = (void*)entries->u1.Function;
                entries->u1.Function = (ULONG_PTR)kRedirects[r].counted;
                VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, protection, &protection);
            }
        }
    }
}

static void StartCounting(void) {
    static int s_started;
    if (s_started) return;
    s_started = 1;
    RedirectImports(GetModuleHandleA(NULL));
    RedirectImports(GetModuleHandleA("torvane.dll"));
}

int AllocationsCounted(void) {
    StartCounting();
    return 1;
}
const char* AllocationsCountedAs(void) {
    return "malloc, calloc, realloc and _aligned_malloc of this program and torvane.dll, counted by redirecting "
           "their imports";
}
uint64_t AllocationCount(void) {
    StartCounting();
    return s_allocations;
}
uint64_t FreeCount(void) {
    StartCounting();
    return s_frees;
}

#else

int AllocationsCounted(void) { return 0; }
const char* AllocationsCountedAs(void) { return "not counted on this system"; }
uint64_t AllocationCount(void) { return 0; }
uint64_t FreeCount(void) { return 0; }

#endif
