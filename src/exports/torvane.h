/*
 * torvane.h - the public interface of the Torvane support library.
 *
 * One flat C interface for a real-time engine: fixed-size block pools, containers,
 * geometry, image and text helpers. Usable from C (C11) and C++.
 *
 * Conventions that hold for every function below:
 *  - Objects are created by the family's create function (all fields zero), initialised
 *    once, used, and released by the family's release function. A handle is the object's
 *    address and is passed first.
 *  - Results: 1 for success and 0 for failure; null for "no object/entry/item".
 *  - On 32-bit x86 every export is stdcall (the callee pops its arguments), except
 *    BeginAnalyze and EndAnalyze, which are cdecl. On x86-64 the platform's one convention
 *    applies. Records that callers lay out byte for byte are declared here and their
 *    32-bit layouts are checked at compile time.
 *  - On x86-64, values that callers may use to carry their own pointers (items, resource
 *    values, callback arguments, code addresses) are pointer-sized (uintptr_t).
 *  - No function takes a lock. One object is used by one thread at a time.
 *  - On Windows the DLL exports decorated stdcall names (_LALAlloc@4); the module
 *    definition torvane.def lists them all.
 */
#ifndef TORVANE_H
#define TORVANE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h> /* static_assert in C11 */
#endif

#if defined(_WIN32)
#define TORVANE_API
#else
#define TORVANE_API __attribute__((visibility("default")))
#endif

#if defined(_MSC_VER) && defined(_M_IX86)
#define TORVANE_CALL __stdcall
#define TORVANE_CDECL __cdecl
#elif defined(__i386__)
#define TORVANE_CALL __attribute__((stdcall))
#define TORVANE_CDECL __attribute__((cdecl))
#else
#define TORVANE_CALL
#define TORVANE_CDECL
#endif

#if defined(__i386__) || defined(_M_IX86)
#define TORVANE_32BIT 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Diagnostics and profiling ========================================================== */

/*
 * ANALYZE_INFO: timing record owned by the caller, zero-filled before first use.
 * 28 bytes on every target, no padding.
 */
#pragma pack(push, 4)
typedef struct ANALYZE_INFO {
    uint64_t qwStartCount;      /* cycle counter stored by BeginAnalyze */
    uint64_t qwElapsedCount;    /* cycles from the last BeginAnalyze to the last EndAnalyze */
    uint32_t dwWindowStartTick; /* millisecond tick at which the current one-second window began */
    uint32_t dwCallNum;         /* EndAnalyze calls counted in the current window */
    uint32_t dwCallsPerSecond;  /* dwCallNum of the last window that closed */
} ANALYZE_INFO;
#pragma pack(pop)

static_assert(sizeof(ANALYZE_INFO) == 28, "ANALYZE_INFO is 28 bytes");
static_assert(offsetof(ANALYZE_INFO, qwElapsedCount) == 8, "ANALYZE_INFO layout");
static_assert(offsetof(ANALYZE_INFO, dwWindowStartTick) == 16, "ANALYZE_INFO layout");
static_assert(offsetof(ANALYZE_INFO, dwCallNum) == 20, "ANALYZE_INFO layout");
static_assert(offsetof(ANALYZE_INFO, dwCallsPerSecond) == 24, "ANALYZE_INFO layout");

/* Stores the cycle counter in qwStartCount. */
TORVANE_API void TORVANE_CDECL BeginAnalyze(ANALYZE_INFO* pInfo);

/*
 * Stores the cycles since the last BeginAnalyze in qwElapsedCount and counts the call in
 * the current one-second window. Returns 1 when this call closed a window (then
 * dwCallsPerSecond holds the count of the window that closed, and this call is counted in
 * neither window), otherwise 0.
 */
TORVANE_API uint32_t TORVANE_CDECL EndAnalyze(ANALYZE_INFO* pInfo);

/* Stores the caller's return address: the instruction right after the call to GetEIP. */
TORVANE_API void TORVANE_CALL GetEIP(uintptr_t* pdwEIP);

/* ==== Static memory pool ================================================================= */

/*
 * Fixed-size blocks over one reserved range of address space, committed in whole growth
 * steps and never moved. Allocation and release are a few pointer moves; the free list is
 * a stack (the block freed last is handed out next). Nothing is taken from the general heap
 * after initialisation.
 */
typedef struct CStaticMemoryPool CStaticMemoryPool;

/* A new pool with every field zero, or null when memory runs out. */
TORVANE_API CStaticMemoryPool* TORVANE_CALL CreateStaticMemoryPool(void);

/*
 * Reserves room for dwMaxBlockNum blocks of dwBlockSize bytes and commits the first
 * growth step. A dwGrowNum of 0 commits nothing now and grows one block at a time.
 * Growth is in whole steps only, so the pool holds at most the largest multiple of the
 * step that fits in dwMaxBlockNum. Returns 1 on success; 0 when a reservation or the first
 * commit fails, and when dwMaxBlockNum is 0.
 * A pool that already holds its reservations (a second initialisation) is left exactly
 * as it was and the call returns 0; a pool whose earlier initialisation reserved nothing
 * may be initialised again.
 */
TORVANE_API uint32_t TORVANE_CALL InitializeStaticMemoryPool(CStaticMemoryPool* pPool, uint32_t dwBlockSize,
                                                             uint32_t dwGrowNum, uint32_t dwMaxBlockNum);

/* Frees both reserved ranges and the pool. Blocks still held become invalid. */
TORVANE_API void TORVANE_CALL ReleaseStaticMemoryPool(CStaticMemoryPool* pPool);

/*
 * A block of dwBlockSize bytes, or null when the pool is exhausted, uninitialised or null.
 * Blocks are pointer-aligned only when dwBlockSize is a multiple of the pointer size.
 */
TORVANE_API void* TORVANE_CALL LALAlloc(CStaticMemoryPool* pPool);

/*
 * Returns a block to the pool. Null pool or block: nothing happens. With the block check
 * on, a block that is already free is reported ("Fail to LALFree,<slot> is invalid block")
 * and the pool is left unchanged. Freeing a block twice with the check off, or a pointer
 * from elsewhere, is undefined.
 */
TORVANE_API void TORVANE_CALL LALFree(CStaticMemoryPool* pPool, void* pBlock);

/* As LALFree, but always runs the block check first (twice when the check is also on). */
TORVANE_API void TORVANE_CALL LALFreeWithCheck(CStaticMemoryPool* pPool, void* pBlock);

/* Turns the block check of every LALFree on (non-zero) or off. Off after creation. */
TORVANE_API void TORVANE_CALL LALEnableBlockCheck(CStaticMemoryPool* pPool, uint32_t bEnable);

/* Blocks handed out and not yet returned. */
TORVANE_API uint32_t TORVANE_CALL LALGetAllocatedNum(CStaticMemoryPool* pPool);

/* ==== Resource cache pool ================================================================ */

/* ==== Index creator ====================================================================== */

/* ==== Variable heap ====================================================================== */

/* ==== Quick bucket hash ================================================================== */

/* ==== Variable-key bucket hash =========================================================== */

/* ==== Item table ========================================================================= */

/* ==== Typed item queue =================================================================== */

/* ==== Keyed search tree ================================================================== */

/* ==== Deferred call queue ================================================================ */

/* ==== Sorting and sort links ============================================================= */

/* ==== Geometry =========================================================================== */

/* ==== Two-bit images, image maps, image files ============================================ */

/* ==== Path and text helpers ============================================================== */

#ifdef __cplusplus
}
#endif

#endif /* TORVANE_H */
