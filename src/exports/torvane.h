/*
 * torvane.h - the public interface of the Torvane support library, and its manual.
 *
 * One flat C interface for a real-time engine: fixed-size block pools, containers,
 * geometry, image and text helpers. Usable from C (C11) and C++. This file declares every
 * exported function; the module definition torvane.def and scripts/check-exports follow
 * its list. The types the functions take (object handles, byte-exact records, callback
 * types) are declared in torvane_types.h, included below.
 *
 * ==== Contents ===========================================================================
 *
 *   family                                 names                           source (under src/)
 *   diagnostics and profiling              BeginAnalyze, EndAnalyze,       diag/diag.cpp
 *                                          GetEIP
 *   static memory pool                     LAL, *StaticMemoryPool          memory/static_pool.cpp
 *   resource cache pool                    RCP, CreateResourcePool         memory/resource_cache.cpp
 *   index creator                          IC                              memory/index_creator.cpp
 *   variable heap                          VHP                             memory/variable_heap.cpp,
 *                                                                          memory/heap_address_index.cpp
 *   quick bucket hash (32-bit keys)        QBH, QBDeleteAll                containers/quick_hash.cpp
 *   variable-key bucket hash (byte keys)   VBH                             containers/var_hash.cpp
 *     the chains of both hashes                                            containers/bucket_chain.h
 *   item table                             IT                              containers/item_table.cpp
 *   typed item queue                       *ItemQueue, BeginInitialize,    containers/item_queue.cpp
 *                                          SetType, EndInitialize,
 *                                          PushItem, GetItem*,
 *                                          ResetReadPosition, Clear
 *   keyed search tree                      BSAE                            containers/search_tree.cpp
 *   deferred call queue                    DPCQ                            containers/deferred_calls.cpp
 *   sorts and sort links                   QSort*, *SortLink               containers/sort.cpp
 *   geometry parts (no prefix)                                             geometry/
 *     scalar math                          Sin, Cos, ASin, ACos, IsValid*, scalar_math.cpp
 *                                          CalcDistance, Calc*Angle
 *     vector and matrix operations         none (used by the parts below)  math_ops.cpp
 *     bulk transforms                      Transform*                      bulk_transforms.cpp
 *     rotations and quaternions            SetRotationMatrix, Quaternion*, rotations.cpp
 *                                          MatrixFromQuaternion, ResetTM,
 *                                          ConvertFromTo2YPR,
 *                                          RotatePositionWithPivot
 *     view volumes, projection matrices    MakeViewVolume*, Set*Matrix     view_volume.cpp
 *     plane tests, view-volume clipping    ComparePlane, IsCollision*,     culling.cpp
 *                                          DistanceFromSphereAndPlane,
 *                                          Clip*
 *     bounding meshes and boxes            CalcBoundingMesh, ...           bounding_mesh.cpp
 *     ray picking and intersection         CalcRay, IntersectTriangle, ... picking.cpp
 *     skinning                             Physique*                       skinning.cpp
 *     face lists and index buffers         BuildFaceList, CullBackFace,    face_list.cpp
 *                                          BuildIndexBuffer*
 *   images and image files (no prefix)                                     image/
 *     two-bit images                       Convert*BitImage*,              two_bit_image.cpp
 *                                          *Pixel2BitImage
 *     image maps and resizing              Create8BitsAttenuationMap,      image_maps.cpp
 *                                          SetOutLineBorder*,
 *                                          SetBitmapFromTexturePlane,
 *                                          ResizeImage, Set2PowValueLess
 *     TGA writer                           WriteTGA                        tga_writer.cpp
 *     JPEG writer                          WriteJPG                        jpeg_writer.cpp,
 *                                                                          jpeg_driver.c
 *   path and text helpers (no prefix)      RemoveCRLF, RemoveExt, GetExt,  text/path_text.cpp
 *                                          GetName*, CharToSmallASCII*
 *
 * Functions that several families share are one function under several names, defined in
 * src/exports/shared.cpp: QBHGetMaxBucketNum = VBHGetMaxBucketNum = ITGetItemNum (the
 * object's third field), ITCreate = CreateResourcePool (a five-field object), ICCreate =
 * DPCQCreate (a six-field object).
 *
 * ==== Rules that hold for every object ==================================================
 *
 * The memory and container families, from the static memory pool to the deferred call
 * queue, each keep their state in an object: the family's create function makes it, its
 * initialise function sets it up, the other functions use it, and its release function frees
 * it. The object's address is its handle and is passed first. Records the caller owns
 * (ANALYZE_INFO, sort arrays and links, geometry records) are not objects.
 *
 *  - Create gives a new object with every field zero, or null when memory runs out.
 *  - Before it is initialised, an object acts as one with room for nothing: adds and
 *    allocations fail, lookups find nothing, counts are 0.
 *  - Initialise once. A second initialisation of an object that the first one set up is
 *    refused: it returns 0 and leaves the object exactly as it was, contents included. An
 *    initialisation that set nothing up (refused, out of memory, or a size of 0 where the
 *    family accepts one) leaves the object as created, and it may be initialised again.
 *    Where a failed initialisation still counts as the one initialisation:
 *      static memory pool: once it holds a reservation (a second reservation or the first
 *        commit failed);
 *      quick and variable-key bucket hashes: once the buckets are attached (the entry pool
 *        failed);
 *      variable heap: once its record pools exist, which is every initialisation that does
 *        not run out of memory at once; the heap then stays empty until it is released.
 *    The typed item queue is set up by three calls: BeginInitialize succeeds once; SetType
 *    may define a type again until EndInitialize succeeds; a second EndInitialize returns
 *    the buffer the first one made.
 *  - After initialisation no object takes anything from the general heap: the pools, and the
 *    families built on them, grow only by committing pages of the address space they
 *    reserved at initialisation.
 *  - What an object keeps of the caller's, and until when. The resource cache keeps its load
 *    and unload functions until RCPRelease returns (the release unloads every entry through
 *    them), and each entry's owner slot (the address given to RCPAlloc) until that entry is
 *    unloaded, when it writes 0 there: a slot must outlive its entry, and whatever the
 *    unload function uses must outlive the cache. The deferred call queue keeps each call's
 *    function and result address until the call is cleared (DPCQClear, DPCQRelease), since
 *    every run makes the calls again: a result slot must outlive its queued call. The
 *    variable-key hash copies its keys, VBHDeleteWithKey's callback is kept during the call
 *    only, and the typed item queue copies its items' bytes. Every other object keeps values
 *    only (items, keys, indices, addresses of the heap's range); an item that is a pointer
 *    is the caller's to keep valid while it is stored.
 *  - Release frees the object and all it holds, whether it was initialised or not (an
 *    object never initialised is simply freed). The handle and everything the object handed
 *    out (blocks, entries, containers, indices, addresses) are invalid from then on.
 *  - A null handle is refused: nothing happens, and the result is the function's failure
 *    value (0, null; ITAddItem's TORVANE_IT_NO_INDEX). This holds for every function that takes an
 *    object handle. Entry handles (QBH_ENTRY, VBH_ENTRY, RCP_ENTRY, ITEM_CONTAINER) and all
 *    other pointers are checked only where a function says so; a handle of another family,
 *    or one already released, is undefined.
 *  - Threads: no function takes a lock. One object is used by one thread at a time;
 *    different objects may be used on different threads at once, since objects share no
 *    state. Callbacks run on the thread of the call that makes them, before it returns.
 *  - Results: 1 for success and 0 for failure; null for "no object, block, entry or item";
 *    counts, indices and sizes as unsigned 32-bit values. Exceptions are stated where they
 *    occur: ITAddItem gives TORVANE_IT_NO_INDEX (0xFFFFFFFF) for no index, VHPAlloc the
 *    address 0 for no block, and lookups that return an item give 0 for none.
 *  - "Choice:" in a function's comment marks how it handles an input whose result the
 *    interface leaves open (a zero count, a degenerate vector, an argument out of range): the
 *    behaviour chosen, which holds on every target and is tested like the rest.
 *  - Misuse that a function reports (its comment gives the line) is written as one line to
 *    the debugger channel (standard error outside Windows) and stops an attached debugger.
 *    A report never ends the program.
 *
 * ==== Calling conventions, sizes and callbacks ===========================================
 *
 *  - On 32-bit x86 every export is stdcall (the callee pops its arguments), except
 *    BeginAnalyze and EndAnalyze, which are cdecl. On x86-64 the platform's one convention
 *    applies. On Windows the DLL exports the decorated stdcall names (_LALAlloc@4) that the
 *    module definition torvane.def lists.
 *  - On x86-64, values that callers may use to carry their own pointers (items, resource
 *    values and load parameters, callback arguments, deferred-call arguments and results,
 *    code addresses) are pointer-sized (uintptr_t). Keys, counts, indices, sizes and the
 *    variable heap's addresses are 32-bit on every target.
 *  - Records that callers lay out or read byte for byte are in torvane_types.h, with their
 *    layouts checked at compile time.
 *  - Callbacks: the resource cache's load and unload functions (RCP_LOAD_FUNC,
 *    RCP_UNLOAD_FUNC) and VBHDeleteWithKey's callback (VBH_DELETE_CALLBACK) are cdecl on
 *    32-bit x86. Queued deferred calls (DPC_FUNCTION) are stdcall there, and cdecl
 *    functions of the same parameters serve as well. Their arguments, and the results of
 *    load functions and queued calls, are pointer-sized. What a callback may do with the
 *    object that calls it is in that family's section.
 */
#ifndef TORVANE_H
#define TORVANE_H

#include "torvane_types.h"

#if defined(_WIN32)
#define TORVANE_API
#else
#define TORVANE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Diagnostics and profiling ========================================================== */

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
 * a stack (the block freed last is handed out next).
 */

TORVANE_API CStaticMemoryPool* TORVANE_CALL CreateStaticMemoryPool(void);

/*
 * Reserves room for dwMaxBlockNum blocks of dwBlockSize bytes and commits the first
 * growth step. A dwGrowNum of 0 commits nothing now and grows one block at a time.
 * A commit is charged to the system at once (and fails, refusing the step, when the system
 * cannot back it), but a step's pages are written only as its blocks are first handed out.
 * Growth is in whole steps only, so the pool holds at most the largest multiple of the
 * step that fits in dwMaxBlockNum; a step larger than dwMaxBlockNum commits dwMaxBlockNum
 * blocks at once, and the pool holds those. Returns 0 when a reservation or the first commit fails,
 * and when dwMaxBlockNum is 0.
 */
TORVANE_API uint32_t TORVANE_CALL InitializeStaticMemoryPool(CStaticMemoryPool* pPool, uint32_t dwBlockSize,
                                                             uint32_t dwGrowNum, uint32_t dwMaxBlockNum);

TORVANE_API void TORVANE_CALL ReleaseStaticMemoryPool(CStaticMemoryPool* pPool);

/*
 * A block of dwBlockSize bytes, or null when the pool is exhausted. Blocks are
 * pointer-aligned only when dwBlockSize is a multiple of the pointer size.
 */
TORVANE_API void* TORVANE_CALL LALAlloc(CStaticMemoryPool* pPool);

/*
 * Returns a block to the pool. A null block: nothing happens. With the block check on, a
 * block that is already free is reported ("Fail to LALFree,<slot> is invalid block") and
 * the pool is left unchanged. Freeing a block twice with the check off, or a pointer from
 * elsewhere, is undefined.
 */
TORVANE_API void TORVANE_CALL LALFree(CStaticMemoryPool* pPool, void* pBlock);

/* As LALFree, but always runs the block check first (twice when the check is also on). */
TORVANE_API void TORVANE_CALL LALFreeWithCheck(CStaticMemoryPool* pPool, void* pBlock);

/* Turns the block check of every LALFree on (non-zero) or off. Off after creation. */
TORVANE_API void TORVANE_CALL LALEnableBlockCheck(CStaticMemoryPool* pPool, uint32_t bEnable);

/* Blocks handed out and not yet returned. */
TORVANE_API uint32_t TORVANE_CALL LALGetAllocatedNum(CStaticMemoryPool* pPool);

/* ==== Resource cache pool ================================================================ */

/*
 * A bounded cache of loaded resources (RCP_ENTRY records). The caller gives a load and an
 * unload function; each RCPAlloc loads one resource into an entry. When no entry is free,
 * the cache first unloads its most recently loaded resource (not the oldest) and reuses
 * that entry. Unloading an entry sets the caller's owner slot to 0, so the caller can tell
 * that its resource is gone. Entries come from a static memory pool set up at
 * initialisation.
 * The load and unload functions may call RCPAlloc, RCPFree and RCPFreeAll on their own
 * cache (an unload that loads, while the cache is full, unloads the next newest entry), but
 * not RCPRelease. Every loaded resource is unloaded exactly once.
 *
 * Example: textures asked for by name every frame. Each name's record holds the owner slot,
 * which the caller sets once its texture is loaded and the cache sets to 0 when it unloads
 * it (an eviction included); the next Acquire loads it again. A load that fails gives 0,
 * which the cache stores as it would a texture: the entry goes back at once (its unload
 * gets 0 and must take it).
 *
 *     typedef struct Texture { const char* name; uint32_t loaded; RCP_ENTRY* entry; } Texture;
 *
 *     uintptr_t Acquire(CResourcePool* cache, Texture* t) {
 *         if (t->loaded) return t->entry->dwResource;  // still in the cache
 *         if (RCPAlloc(cache, &t->loaded, &t->entry, (uintptr_t)t->name, 0, 0, 0) == NULL) return 0;
 *         if (t->entry->dwResource == 0) {             // the load failed
 *             RCPFree(cache, t->entry);
 *             return 0;
 *         }
 *         t->loaded = 1;
 *         return t->entry->dwResource;
 *     }
 */

/* The same function as ITCreate (both objects are five fields). */
TORVANE_API CResourcePool* TORVANE_CALL CreateResourcePool(void);

/*
 * Stores the two functions and sets up the entry pool: room for dwMaxEntryNum entries,
 * committed dwMaxEntryNum / 4 + 1 at a time. Growth is in whole steps, so the cache holds
 * at most the largest multiple of that step within dwMaxEntryNum (78 for 100, 9 for 10, 4
 * for 5; exactly dwMaxEntryNum up to 3).
 * Returns 0 and sets up nothing when dwMaxEntryNum is 0, when a function is null, or when
 * the entry pool cannot be created or initialised.
 */
TORVANE_API uint32_t TORVANE_CALL RCPInitialize(CResourcePool* pCache, uint32_t dwMaxEntryNum, RCP_LOAD_FUNC pfnLoad,
                                                RCP_UNLOAD_FUNC pfnUnload);

/*
 * Takes an entry (unloading the newest entries one by one while none is free), calls
 * pfnLoad(dwParam1..dwParam4), links the entry as the newest and remembers pdwOwnerSlot
 * (may be null). Stores the entry through ppEntry when that is not null, and returns it.
 * The load result is stored as it comes; a failed load is not detected.
 * Returns null, without calling load and leaving *ppEntry untouched, when no entry can be
 * had and the cache is empty (maximum reached with nothing loaded, or a failed commit).
 */
TORVANE_API RCP_ENTRY* TORVANE_CALL RCPAlloc(CResourcePool* pCache, uint32_t* pdwOwnerSlot, RCP_ENTRY** ppEntry,
                                             uintptr_t dwParam1, uintptr_t dwParam2, uintptr_t dwParam3,
                                             uintptr_t dwParam4);

/*
 * Unloads one entry: sets its owner slot to 0, unlinks it, calls pfnUnload(dwResource) and
 * then gives the entry back. A null entry does nothing, and so does the entry whose unload
 * is running, or one already freed that no load has taken since. An entry of another
 * cache is undefined.
 */
TORVANE_API void TORVANE_CALL RCPFree(CResourcePool* pCache, RCP_ENTRY* pEntry);

/* Unloads every entry, newest first, each once. An empty cache calls nothing. */
TORVANE_API void TORVANE_CALL RCPFreeAll(CResourcePool* pCache);

/* Unloads every entry as RCPFreeAll does before it frees the cache. */
TORVANE_API void TORVANE_CALL RCPRelease(CResourcePool* pCache);

/* ==== Index creator ====================================================================== */

/*
 * Small integer indices from 1 to a fixed maximum, handed out and taken back in constant
 * time. 0 is never handed out and stands for "no index". Returned indices queue up behind
 * those still waiting: a fresh creator hands out 1, 2, 3, ..., and an index freed just now
 * is the last to come back.
 */

/* The same function as DPCQCreate (both objects are six fields). */
TORVANE_API CIndexCreator* TORVANE_CALL ICCreate(void);

/*
 * Makes indices 1 to dwMaxIndexNum free. A maximum of 0 sets nothing up and returns 1;
 * every ICAllocIndex then gives 0. Returns 0 when the creator's arrays cannot be allocated.
 */
TORVANE_API uint32_t TORVANE_CALL ICInitialize(CIndexCreator* pIC, uint32_t dwMaxIndexNum);

/* The next free index, or 0 when every index is in use. */
TORVANE_API uint32_t TORVANE_CALL ICAllocIndex(CIndexCreator* pIC);

/*
 * Returns an index in use to the end of the free queue. An index that is not in use (0,
 * any above dwMaxIndexNum, or one already freed) is ignored: nothing changes.
 */
TORVANE_API void TORVANE_CALL ICFreeIndex(CIndexCreator* pIC, uint32_t dwIndex);

/* Indices in use. */
TORVANE_API uint32_t TORVANE_CALL ICGetIndexNum(CIndexCreator* pIC);

TORVANE_API void TORVANE_CALL ICRelease(CIndexCreator* pIC);

/* ==== Variable heap ====================================================================== */

/*
 * Blocks of any size carved from one range of 32-bit addresses that the caller names by
 * a base and a size. The heap manages numbers only: it never reads or writes the memory
 * the addresses stand for, so it may manage a buffer, offsets inside a device buffer, or
 * any other space. The range is cut into equal chunks of dwAlignBytes and a block never
 * spans two chunks. An allocation takes the low end of the best-fitting free block (the
 * smallest free size not below the request; among equal sizes the block freed or split
 * off last); a free merges the block with free neighbours in its chunk. A free finds its
 * block through an address index (a hash table that grows with the blocks in use, at one
 * bucket per step) in constant expected time, not by walking the blocks, and the best fit
 * through a free-size index of size classes with a two-level bitmap. Below 4096 bytes a
 * class is one size; above, a class keeps its distinct sizes in a bitwise tree of at most
 * log2(size) - 6 levels (6 for 4 KiB to 8 KiB, 24 at 1 GiB). So no allocation or free
 * walks more than that many levels, however many blocks are free or in use.
 */

TORVANE_API CHeap* TORVANE_CALL VHPCreateHeap(void);

/*
 * Sets up a heap for dwMaxBlockNum block records and cuts the range into free chunks.
 *  - dwUnitSize 0 is taken as 1; dwBaseAddress 0 is taken as the unit size (an address
 *    is never 0, so 0 can mean failure).
 *  - dwAlignBytes = dwUnitSize * dwAlignUnitNum, or dwMassMemorySize when dwAlignUnitNum
 *    is 0. A product beyond 32 bits counts as 0xFFFFFFFF (it never wraps to a small chunk).
 *  - The range holds dwMassMemorySize / dwAlignBytes chunks; a rest shorter than a chunk
 *    is never handed out. The highest chunk serves first.
 *  - Each chunk needs one info record and three link records; each further block one of
 *    each. The info pool holds up to dwMaxBlockNum records, in whole steps of
 *    dwMaxBlockNum / 4 (so 48 for 50); the link pool up to 3 x dwMaxBlockNum, in whole
 *    steps of (3 x dwMaxBlockNum) / 4 (so 148 for 50, but 28 for 10: ten chunks would need
 *    30, and initialisation fails).
 * Returns 1 on success. Also returns 1 (once the records are set up), with no chunk built
 * (every allocation then fails with TORVANE_VHP_NO_FIT, or TORVANE_VHP_SIZE_ABOVE_CHUNK with
 * bCheckSize), when:
 *  - dwAlignBytes > dwMassMemorySize: first the message box "CHeap::Initialize,
 *    dwAlignBytes > dwMassMemorySize" with caption "Error" (on Linux one line
 *    "Error: <text>" on standard error), then initialisation goes on;
 *  - dwAlignBytes is 0 (a range of size 0 as one chunk).
 * Otherwise, returns 0 with no chunk built when dwMassMemorySize is 2^31 or more, when the
 * chunks would reach past address 0xFFFFFFFF, or when the pools, the indexes or the
 * records for every chunk cannot be had (dwMaxBlockNum 0, or too small for the chunks).
 */
TORVANE_API uint32_t TORVANE_CALL VHPInitialize(CHeap* pHeap, uint32_t dwBaseAddress, uint32_t dwMassMemorySize,
                                                uint32_t dwMaxBlockNum, uint32_t dwUnitSize, uint32_t dwAlignUnitNum,
                                                uint32_t dwUserData);

/*
 * A block of dwSize bytes: its address, or 0 on failure. *pdwError (when pdwError is not
 * null) receives the status of every call on a heap:
 *   TORVANE_VHP_OK (0) success;
 *   TORVANE_VHP_SIZE_ABOVE_CHUNK (1) bCheckSize is non-zero and dwSize > dwAlignBytes;
 *   TORVANE_VHP_NO_FIT (2) no free block is large enough (always for dwSize of 2^31 or
 *     more, and without bCheckSize for dwSize > dwAlignBytes);
 *   TORVANE_VHP_NO_RECORD (4) the block found must be split and no record for the rest can
 *     be had; that block stays free, as the newest of its size.
 * A failed allocation changes no block. dwSize 0 succeeds with the start address of the
 * smallest free block, which stays free at that address with its full size. Several
 * blocks may then share an address; VHPFree of it frees the size-0 blocks there first and
 * the block with a size last.
 */
TORVANE_API uint32_t TORVANE_CALL VHPAlloc(CHeap* pHeap, uint32_t* pdwError, uint32_t dwSize, uint32_t bCheckSize);

/*
 * VHPAlloc of dwUnitNum * dwUnitSize bytes. The size is stored through pdwSize (when not
 * null) before the attempt, also when it then fails; a product beyond 32 bits is stored
 * and requested as 0xFFFFFFFF (TORVANE_VHP_SIZE_ABOVE_CHUNK with bCheckSize, TORVANE_VHP_NO_FIT
 * without).
 */
TORVANE_API uint32_t TORVANE_CALL VHPAllocUnit(CHeap* pHeap, uint32_t* pdwError, uint32_t dwUnitNum, uint32_t* pdwSize,
                                               uint32_t bCheckSize);

/*
 * Frees the block at dwAddress and merges it with free neighbours in its chunk. An
 * address that is not a block in use (never returned, already freed, 0) changes nothing
 * and is not reported.
 */
TORVANE_API void TORVANE_CALL VHPFree(CHeap* pHeap, uint32_t dwAddress);

/* The same functions as VHPAlloc, VHPAllocUnit and VHPFree, under a second name. */
TORVANE_API uint32_t TORVANE_CALL VHPDBGAlloc(CHeap* pHeap, uint32_t* pdwError, uint32_t dwSize, uint32_t bCheckSize);
TORVANE_API uint32_t TORVANE_CALL VHPDBGAllocUnit(CHeap* pHeap, uint32_t* pdwError, uint32_t dwUnitNum,
                                                  uint32_t* pdwSize, uint32_t bCheckSize);
TORVANE_API void TORVANE_CALL VHPDBGFree(CHeap* pHeap, uint32_t dwAddress);

/* Does nothing. */
TORVANE_API void TORVANE_CALL VHPHeapCheck(CHeap* pHeap);

/*
 * Writes the leak report to the debugger output: "Begin LeakCheck\n"; for every block of
 * every chunk (highest chunk first, ascending addresses within one) whose size is not
 * the whole chunk, in use or free, "heap block not freed!!! address: %X , size : %d \n";
 * then "End LeakCheck\n", and "Leak\r\n" when any block was listed. A chunk that is one
 * whole block, free or in use, lists nothing.
 */
TORVANE_API void TORVANE_CALL VHPLeakCheck(CHeap* pHeap);

TORVANE_API void TORVANE_CALL VHPReleaseHeap(CHeap* pHeap);

/* ==== Quick bucket hash ================================================================== */

/*
 * 32-bit keys to items (values the caller may use for its own pointers) in a chained table
 * whose bucket count is fixed at initialisation; the bucket of a key is key mod bucket
 * count. A key may be stored any number of times; each chain keeps its newest entry
 * first. Entries (QBH_ENTRY) come from a static memory pool of the hash's own; an entry
 * handle stays valid until the entry is deleted. The hash copies the item only and never
 * frees what it points to.
 */

TORVANE_API CQuickBucketHash* TORVANE_CALL QBHCreate(void);

/*
 * Allocates dwMaxBucketNum empty buckets and an entry pool for dwMaxItemNum entries,
 * committed in growth steps of dwMaxItemNum / 4. Growth is in whole steps only, so the
 * hash holds the largest multiple of the step that fits (1000 entries for 1000 or 1001,
 * 8 for 9; exactly dwMaxItemNum below 8).
 * Returns 0 and sets up nothing for a dwMaxBucketNum of 0 or when the bucket array cannot
 * be allocated.
 * Returns 0 with the buckets attached (every insert then fails; QBHRelease frees them)
 * when the entry pool cannot reserve or commit its memory, and for a dwMaxItemNum of 0.
 */
TORVANE_API uint32_t TORVANE_CALL QBHInitialize(CQuickBucketHash* hQBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxItemNum);

/*
 * Stores dwItem under dwKey in front of the key's other entries (no search for an equal
 * key) and returns the entry's handle. Returns null, changing nothing, when the pool has
 * no block left. Note: the item comes before the key.
 */
TORVANE_API QBH_ENTRY* TORVANE_CALL QBHInsert(CQuickBucketHash* hQBH, uintptr_t dwItem, uint32_t dwKey);

/*
 * Writes the items stored under dwKey, newest first, to pdwItems (at most dwMaxNum) and
 * returns how many it wrote. The handle of the last entry written is stored through
 * ppEntry (with dwMaxNum 1: the key's newest entry); when nothing is written, *ppEntry is
 * left as it was. ppEntry may be null. dwMaxNum 0 gives 0.
 */
TORVANE_API uint32_t TORVANE_CALL QBHSelect(CQuickBucketHash* hQBH, QBH_ENTRY** ppEntry, uintptr_t* pdwItems,
                                            uint32_t dwMaxNum, uint32_t dwKey);

/*
 * Removes the entry and returns its block to the pool; returns 1. Returns 0 and changes
 * nothing for a null entry, a pointer that is not an entry of this hash (another hash's
 * entry, for one), and an entry already deleted whose block has not been handed out
 * again. A stale handle whose block a later insert reused names that newer entry.
 */
TORVANE_API uint32_t TORVANE_CALL QBHDelete(CQuickBucketHash* hQBH, QBH_ENTRY* pEntry);

/* Removes every entry; buckets and pool stay, and the hash can be filled again. */
TORVANE_API void TORVANE_CALL QBDeleteAll(CQuickBucketHash* hQBH);

/*
 * Writes up to dwMaxNum items to pdwItems in bucket order, each bucket newest first, and
 * returns how many it wrote.
 */
TORVANE_API uint32_t TORVANE_CALL QBHGetAllItem(CQuickBucketHash* hQBH, uintptr_t* pdwItems, uint32_t dwMaxNum);

/*
 * The bucket count the hash was set up with. The same function as VBHGetMaxBucketNum and
 * ITGetItemNum: it returns the third field of the object.
 */
TORVANE_API uint32_t TORVANE_CALL QBHGetMaxBucketNum(CQuickBucketHash* hQBH);

TORVANE_API void TORVANE_CALL QBHRelease(CQuickBucketHash* hQBH);

/* ==== Variable-key bucket hash =========================================================== */

/*
 * Byte-string keys of 1 to a fixed maximum length to items (values the caller may use for
 * its own pointers). Shaped like the quick bucket hash: fixed bucket count, chains newest
 * first, duplicate keys allowed, entries (VBH_ENTRY) from a pool of the hash's own, handles
 * valid until the entry is deleted.
 * Each entry keeps a copy of its key; keys are equal when their lengths and bytes are
 * (zero bytes included, no terminator). The bucket of a key is h mod bucket count, where
 * h is the OR of: the first byte if the length is odd, then the next two bytes as a
 * little-endian 16-bit value if the remaining length has bit 1 set, then every following
 * little-endian 32-bit word. Keys whose words share most of their bits (text, random
 * bytes) therefore crowd into a few buckets; the buckets fix only the order VBHGetAllItem
 * reports. Lookups (VBHSelect, VBHGetSearchHandle, VBHDeleteWithKey) go through a second
 * index by a strong hash of the whole key and walk only the entries of their own key.
 */

TORVANE_API CVarKeyBucketHash* TORVANE_CALL VBHCreate(void);

/*
 * Allocates dwMaxBucketNum empty buckets and an entry pool for dwMaxItemNum entries with
 * room for keys of dwMaxKeyLength bytes, committed in growth steps of dwMaxItemNum / 4
 * (whole steps only, as for QBHInitialize: 1000 entries for 1001).
 * Returns 0 and sets up nothing for a dwMaxBucketNum of 0, for a dwMaxKeyLength too large
 * for one pool block, or when the bucket array cannot be allocated.
 * Returns 0 with the buckets attached (every insert then fails; VBHRelease frees them)
 * when the entry pool cannot reserve or commit its memory, and for a dwMaxItemNum of 0.
 * Each entry takes a 16-byte header (32 bytes on x86-64) and dwMaxKeyLength bytes, rounded
 * up to a multiple of the pointer size, plus the pool's per-block overhead; the key index
 * adds 16 bytes per entry and 8 to 16 bytes per item of dwMaxItemNum for its chains (two
 * chains per item, rounded up to a power of two), allocated here. If the index cannot be
 * allocated, the result is as when the entry pool fails.
 */
TORVANE_API uint32_t TORVANE_CALL VBHInitialize(CVarKeyBucketHash* hVBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxKeyLength, uint32_t dwMaxItemNum);

/*
 * Stores dwItem under a copy of the dwKeyLength bytes at pKey, in front of the key's other
 * entries (no search for an equal key), and returns the entry's handle. Returns null,
 * changing nothing, for a key of length 0 or longer than dwMaxKeyLength, and when the pool
 * has no block left.
 */
TORVANE_API VBH_ENTRY* TORVANE_CALL VBHInsert(CVarKeyBucketHash* hVBH, uintptr_t dwItem, const void* pKey,
                                              uint32_t dwKeyLength);

/*
 * Writes the items stored under the key, newest first, to pdwItems (at most dwMaxNum) and
 * returns how many it wrote. A key of length 0 or longer than dwMaxKeyLength, and
 * dwMaxNum 0, give 0 (the key is not read).
 */
TORVANE_API uint32_t TORVANE_CALL VBHSelect(CVarKeyBucketHash* hVBH, uintptr_t* pdwItems, uint32_t dwMaxNum,
                                            const void* pKey, uint32_t dwKeyLength);

/* The handle of the key's newest entry, or null when there is none (as for VBHSelect). */
TORVANE_API VBH_ENTRY* TORVANE_CALL VBHGetSearchHandle(CVarKeyBucketHash* hVBH, const void* pKey,
                                                       uint32_t dwKeyLength);

/*
 * Removes the entry and returns its block to the pool; returns 1. Returns 0 and changes
 * nothing for a null entry, a pointer that is not an entry of this hash (another hash's
 * entry, for one), and an entry already deleted whose block has not been handed out
 * again. A stale handle whose block a later insert reused names that newer entry.
 */
TORVANE_API uint32_t TORVANE_CALL VBHDelete(CVarKeyBucketHash* hVBH, VBH_ENTRY* pEntry);

/*
 * Removes every entry that holds the key when the call begins, newest first, and returns
 * how many it removed (0 for a key not present, of length 0, or too long). Before each
 * removal pfnOnDelete (may be null) is called with the entry's item while the entry is
 * still stored.
 * The callback may use this hash, this call included: an entry it deletes (its own or
 * another) is neither called back for nor removed again nor counted, and entries it
 * inserts, of this key or another, stay in the hash. An entry whose callback is running
 * is left to the call that runs it, so a callback that deletes its own key calls back
 * once per entry. The callback must not release the hash.
 * pKey may point at a stored key (VBHGetKeyPtr) while the callback inserts nothing.
 */
TORVANE_API uint32_t TORVANE_CALL VBHDeleteWithKey(CVarKeyBucketHash* hVBH, const void* pKey, uint32_t dwKeyLength,
                                                   VBH_DELETE_CALLBACK pfnOnDelete);

/* Removes every entry without callbacks; buckets and pool stay, and the hash can be filled again. */
TORVANE_API void TORVANE_CALL VBHDeleteAll(CVarKeyBucketHash* hVBH);

/*
 * Writes up to dwMaxNum items to pdwItems in bucket order, each bucket newest first, and
 * returns how many it wrote.
 */
TORVANE_API uint32_t TORVANE_CALL VBHGetAllItem(CVarKeyBucketHash* hVBH, uintptr_t* pdwItems, uint32_t dwMaxNum);

/*
 * The stored key bytes of a live entry (its length is the length it was inserted with),
 * just behind the entry's header. Needs no hash; the entry is not checked.
 */
TORVANE_API void* TORVANE_CALL VBHGetKeyPtr(VBH_ENTRY* pEntry);

/* The bucket count. The same function as QBHGetMaxBucketNum. */
TORVANE_API uint32_t TORVANE_CALL VBHGetMaxBucketNum(CVarKeyBucketHash* hVBH);

/* Frees every entry without callbacks. */
TORVANE_API void TORVANE_CALL VBHRelease(CVarKeyBucketHash* hVBH);

/* ==== Item table ========================================================================= */

/*
 * Up to a fixed number of items (values the caller may use for its own pointers), each
 * with a small stable index from 0 to the capacity - 1 by which it is found or removed in
 * constant time. The items in use are also kept packed at positions 0 to the item count
 * - 1 for ITGetItemSequential. Indices come from an index creator: a fresh table hands out
 * 0, 1, 2, ..., and after that the indices deleted earliest come back first. The table
 * copies the item only.
 */

/* The same function as CreateResourcePool (both objects are five fields). */
TORVANE_API CItemTable* TORVANE_CALL ITCreate(void);

/*
 * Sets the capacity and allocates the slots, the packed list and the index creator. A
 * capacity of 0 sets nothing up and returns 1 (every add then fails). Returns 0, leaving
 * the table at capacity 0, when its arrays cannot be allocated.
 */
TORVANE_API uint32_t TORVANE_CALL ITInitialize(CItemTable* hIT, uint32_t dwMaxItemNum);

/*
 * Stores dwItem (any value, 0 included) and returns its index, or TORVANE_IT_NO_INDEX when
 * the table is full; nothing changes then. The item takes the last position of the packed list.
 */
TORVANE_API uint32_t TORVANE_CALL ITAddItem(CItemTable* hIT, uintptr_t dwItem);

/*
 * Removes the item at dwItemIndex and returns 1; the item at the last packed position
 * moves into the removed item's position. Returns 0 and changes nothing when dwItemIndex
 * is not below the capacity, and also when it is below the capacity but not in use (for
 * example deleted twice); both are reported as "Fail to ITDeleteItem,<index> is invalid
 * dwItemIndex".
 */
TORVANE_API uint32_t TORVANE_CALL ITDeleteItem(CItemTable* hIT, uint32_t dwItemIndex);

/* The item at dwItemIndex; 0 for an index not in use or not below the capacity. */
TORVANE_API uintptr_t TORVANE_CALL ITGetItem(CItemTable* hIT, uint32_t dwItemIndex);

/* The item at packed position dwSeq; 0 when dwSeq is not below the item count. */
TORVANE_API uintptr_t TORVANE_CALL ITGetItemSequential(CItemTable* hIT, uint32_t dwSeq);

/* Items in use. The same function as QBHGetMaxBucketNum (the object's third field). */
TORVANE_API uint32_t TORVANE_CALL ITGetItemNum(CItemTable* hIT);

TORVANE_API void TORVANE_CALL ITRelease(CItemTable* hIT);

/* ==== Typed item queue =================================================================== */

/*
 * Fixed-size records of several types collected in one buffer, in push order. They are
 * read back either one after another whatever their type (GetItemSeq), or as the n-th
 * item of a type (GetItem). The caller declares every type once (item size, most items,
 * and a 32-bit value of its own that comes back with every item of the type); the buffer
 * is then sized for every type at its maximum. The queue copies the item bytes; the
 * addresses it hands out point into its buffer and stay valid until Clear or
 * ReleaseItemQueue.
 *
 * The buffer holds records back to back with no gap and no alignment: a 32-bit type
 * number in the machine's byte order, then the item's bytes. An item's address is its
 * record's start + 4, so items whose sizes are not multiples of 4 leave later items
 * unaligned.
 *
 * Calling order: CreateItemQueue, BeginInitialize, SetType for each type that is to hold
 * items, EndInitialize, then pushes, reads, resets and clears in any order,
 * ReleaseItemQueue.
 */

TORVANE_API CItemQueue* TORVANE_CALL CreateItemQueue(void);

/*
 * Sets the number of types, each undefined (room for no item). Returns 0, changing
 * nothing, once the queue has its types (a second call) or EndInitialize has made its
 * buffer, and when the type array cannot be allocated.
 */
TORVANE_API uint32_t TORVANE_CALL BeginInitialize(CItemQueue* hItemQueue, uint32_t dwTypeNum);

/*
 * Defines type dwTypeIndex: items of dwItemSize bytes, at most dwMaxItemNum of them, and
 * dwUserValue returned with each. Returns 0, changing nothing, when dwTypeIndex is not
 * below the type count, once EndInitialize has made the buffer (it is sized), or when the
 * type's pointer array cannot be allocated. Defining a type again before EndInitialize
 * replaces its earlier definition.
 */
TORVANE_API uint32_t TORVANE_CALL SetType(CItemQueue* hItemQueue, uint32_t dwTypeIndex, uint32_t dwItemSize,
                                          uint32_t dwUserValue, uint32_t dwMaxItemNum);

/*
 * Allocates the buffer: the sum over the types of (dwItemSize + 4) x dwMaxItemNum bytes.
 * Returns its address. Returns null, and the queue refuses every push, when that sum does
 * not fit 32 bits or the buffer cannot be allocated. A second call returns the buffer it
 * already has and adds nothing.
 */
TORVANE_API void* TORVANE_CALL EndInitialize(CItemQueue* hItemQueue);

/*
 * Copies dwItemSize bytes from pItemData into the buffer as the newest item of its type.
 * Returns 0, changing nothing, when the type holds its maximum, was never defined, is not
 * below the type count, or EndInitialize has not succeeded.
 */
TORVANE_API uint32_t TORVANE_CALL PushItem(CItemQueue* hItemQueue, uint32_t dwTypeIndex, const void* pItemData);

/*
 * The next item in push order, all types together: stores its type through pdwTypeIndex
 * and its type's value through pdwUserValue (either may be null) and returns the address
 * of its bytes. Returns null, writing nothing, when every item pushed so far has been read.
 * Items pushed after earlier reads are read in their turn.
 */
TORVANE_API void* TORVANE_CALL GetItemSeq(CItemQueue* hItemQueue, uint32_t* pdwTypeIndex, uint32_t* pdwUserValue);

/*
 * Item dwIndex (from 0, in push order since the last Clear) of type dwTypeIndex: stores the
 * type's value through pdwUserValue (may be null) and returns the address of its bytes.
 * Returns null, writing nothing, when the type is not below the type count or dwIndex is
 * not below the type's item count.
 */
TORVANE_API void* TORVANE_CALL GetItem(CItemQueue* hItemQueue, uint32_t* pdwUserValue, uint32_t dwTypeIndex,
                                       uint32_t dwIndex);

/* Items pushed since the last Clear, all types together. */
TORVANE_API uint32_t TORVANE_CALL GetItemNum(CItemQueue* hItemQueue);

/* Items of one type pushed since the last Clear; 0 for a type not below the type count. */
TORVANE_API uint32_t TORVANE_CALL GetItemNumWithType(CItemQueue* hItemQueue, uint32_t dwTypeIndex);

/* GetItemSeq starts again at the first item; the items stay. */
TORVANE_API void TORVANE_CALL ResetReadPosition(CItemQueue* hItemQueue);

/*
 * Forgets every item (all counts and positions 0). Types and buffer stay, so the next
 * pushes land at the same addresses as the first batch.
 */
TORVANE_API void TORVANE_CALL Clear(CItemQueue* hItemQueue);

TORVANE_API void TORVANE_CALL ReleaseItemQueue(CItemQueue* hItemQueue);

/* ==== Keyed search tree ================================================================== */

/*
 * Items (values the caller may use for its own pointers) stored under unsigned 32-bit
 * keys, answering one question: which items lie under the smallest stored key that is not
 * below a given key. Any number of items may share a key; they hang in a list on the
 * key, newest first, and each is held by an ITEM_CONTAINER the caller may read. A plain
 * binary search tree without rebalancing: keys inserted in ascending or descending order
 * build a chain. All records come from arrays allocated at initialisation.
 */

TORVANE_API CKeyedSearchTree* TORVANE_CALL BSAECreate(void);

/*
 * Allocates the records for dwMaxItemNum items. A capacity of 0 sets nothing up and
 * returns 1 (every insert then returns null). Returns 0 when the records cannot be
 * allocated.
 */
TORVANE_API uint32_t TORVANE_CALL BSAEInitialize(CKeyedSearchTree* pTree, uint32_t dwMaxItemNum);

/*
 * Stores dwItem under dwKey as the newest item of that key and returns its container.
 * Returns null, changing nothing, when all dwMaxItemNum containers are in use.
 */
TORVANE_API ITEM_CONTAINER* TORVANE_CALL BSAEInsertItem(CKeyedSearchTree* pTree, uint32_t dwKey, uintptr_t dwItem);

/*
 * Removes the item of pContainer; a key whose last item goes is removed from the tree.
 * Returns 1. Returns 0, changing nothing, for a container that is not in use in this tree:
 * null, already deleted, or not one of this tree's containers.
 */
TORVANE_API uint32_t TORVANE_CALL BSAEDeleteItem(CKeyedSearchTree* pTree, ITEM_CONTAINER* pContainer);

/*
 * The newest item under the smallest stored key that is not below dwKey (unsigned
 * comparison); 0 when every stored key is below dwKey or the tree is empty. An item of
 * value 0 looks like "none" here; BSAESearchItemContainer tells the two apart.
 */
TORVANE_API uintptr_t TORVANE_CALL BSAESearchItem(CKeyedSearchTree* pTree, uint32_t dwKey);

/* As BSAESearchItem, but returns the item's container; null when there is none. */
TORVANE_API ITEM_CONTAINER* TORVANE_CALL BSAESearchItemContainer(CKeyedSearchTree* pTree, uint32_t dwKey);

/* Items stored (not keys: three items under one key count 3). */
TORVANE_API uint32_t TORVANE_CALL BSAEGetItemNum(CKeyedSearchTree* pTree);

TORVANE_API void TORVANE_CALL BSAERelease(CKeyedSearchTree* pTree);

/* ==== Deferred call queue ================================================================ */

/*
 * Function calls recorded now and made later, on the caller's thread, inside DPCQProcess
 * (in push order) or DPCQProcessWithAscSort (lowest priority first). A call is a function,
 * up to TORVANE_DPCQ_MAX_ARG_NUM (16380) argument words copied at push time, and optionally
 * an address that receives the function's result. The records lie back to back in one buffer allocated at
 * initialisation. A run leaves the calls queued, so they can be made again until
 * DPCQClear.
 *
 * Queued functions take n pointer-sized integer words and return one:
 *     uintptr_t TORVANE_CALL Fn(uintptr_t dwArg1, ..., uintptr_t dwArgN);
 * cast to DPC_FUNCTION for DPCQPushDPC. The run puts the stack pointer back after every
 * call, which is why a cdecl function serves as well as a stdcall one on 32-bit x86. On
 * x86-64 they take the platform's convention (System V: the first six words in registers,
 * the rest on the stack). With a result address, a function on x86-64 must return the
 * whole word: one declared to return uint32_t leaves the upper half undefined.
 *
 * Capacity, the same on every target: dwBufferSize is a budget from which each call takes
 * 12 + 4 x n bytes for n arguments (its record size with 32-bit words), and the queue holds
 * at most dwBufferSize / 32 calls, whichever limit is reached first. A 1024-byte queue
 * holds 32 calls of 0 to 5 arguments, or 19 calls of 10 arguments (988 bytes).
 * TorvaneDPCQBufferSize(calls, words) gives the least dwBufferSize for a number of calls of
 * a number of words each. On x86-64
 * a record holds 8-byte words (20 + 8 x n bytes), so the queue allocates twice dwBufferSize
 * for its records.
 *
 * A queued function may use the queue that is running it:
 *  - DPCQPushDPC queues calls behind the others; a run makes only the calls that were
 *    queued when it began.
 *  - DPCQClear ends every run of the queue in progress as soon as the clearing call
 *    returns: no call queued before the clear is made again, and calls pushed after it
 *    stay queued for the next run.
 *  - DPCQRelease likewise ends the runs in progress; the queue is freed when the outermost
 *    run returns. The handle is invalid from the release on.
 *  - DPCQProcess or DPCQProcessWithAscSort makes the queue's calls (its own included, so
 *    take care not to recurse without end) and returns to the outer run, which goes on.
 *    A sorted inner run reorders what an outer sorted run walks: the outer run then makes
 *    the calls that stand at its remaining places.
 */

/* The same function as ICCreate (both objects are six fields). */
TORVANE_API CDeferredCallQueue* TORVANE_CALL DPCQCreate(void);

/*
 * Allocates the record buffer and the order array for dwBufferSize bytes of calls (see
 * Capacity above). A dwBufferSize below 32 holds no call: nothing is set up, the call
 * returns 1, and every push returns 0. Returns 0 when the buffers cannot be allocated.
 */
TORVANE_API uint32_t TORVANE_CALL DPCQInitialize(CDeferredCallQueue* hDPCQ, uint32_t dwBufferSize);

/*
 * Queues a call of pfnFunction with the dwArgNum words of pdwArgs (copied: the array may be
 * reused at once), whose result goes to *pdwResult when it is made (null: dropped), at
 * priority dwPriority (signed; lower runs first in DPCQProcessWithAscSort).
 * Returns 0, leaving the queue unchanged, when it holds dwBufferSize / 32 calls already,
 * when the call's 12 + 4 x dwArgNum bytes do not fit the rest of the budget (a call that
 * uses it up exactly is queued), when dwArgNum is above 16380, when pfnFunction is null,
 * and when pdwArgs is null with a dwArgNum above 0.
 */
TORVANE_API uint32_t TORVANE_CALL DPCQPushDPC(CDeferredCallQueue* hDPCQ, DPC_FUNCTION pfnFunction, uint32_t dwArgNum,
                                              const uintptr_t* pdwArgs, uintptr_t* pdwResult, int32_t dwPriority);

/*
 * Makes the queued calls one after another in push order, priorities aside, storing each
 * result through its pdwResult. The calls stay queued.
 */
TORVANE_API void TORVANE_CALL DPCQProcess(CDeferredCallQueue* hDPCQ);

/*
 * Sorts the calls by priority with the quicksort of QSortIntASC and makes them, lowest
 * priority first (0x80000000 is the lowest), storing each result through its pdwResult.
 * Equal priorities run in the order that the sort leaves them, which need not be push
 * order: calls A, B, C pushed at priorities 5, 5, 3 run as C, B, A. The calls stay queued
 * and keep that order as the starting point of the next sorted run; DPCQProcess still
 * makes them in push order.
 */
TORVANE_API void TORVANE_CALL DPCQProcessWithAscSort(CDeferredCallQueue* hDPCQ);

/* Forgets every call; the buffers stay and take the next pushes. */
TORVANE_API void TORVANE_CALL DPCQClear(CDeferredCallQueue* hDPCQ);

/* Inside a run of the queue, the freeing waits for the outermost run (see above). */
TORVANE_API void TORVANE_CALL DPCQRelease(CDeferredCallQueue* hDPCQ);

/* ==== Sorting and sort links ============================================================= */

/*
 * Four in-place quicksorts of key-value pairs (SORT_PAIR), and an intrusive doubly linked
 * list of SORT_LINK nodes whose two ends the caller keeps. Nothing here allocates memory or
 * keeps state.
 */

/*
 * The four sorts order dwNum pairs in place, each pair moving as a whole:
 *   QSortIntASC   signed integer key, smallest first
 *   QSortIntDSC   signed integer key, largest first
 *   QSortFloatASC float key, smallest first
 *   QSortFloatDSC float key, largest first
 * They are one quicksort (the last pair of a range is its pivot) and are not stable; the
 * order of equal keys is the one that quicksort leaves, the same on every target:
 * ascending, (5, a), (5, b), (3, c) becomes (3, c), (5, b), (5, a); descending,
 * (3, a), (1, b), (2, c), (1, d) becomes (3, a), (2, c), (1, b), (1, d).
 * A null array or a dwNum of 0 or 1 does nothing. No memory is taken; the pending ranges
 * (at most 32) live on the stack. Time is linear in dwNum for an array already in the
 * wanted order (equal neighbours allowed; all keys equal included), which is left
 * unchanged, and for one in the opposite order with no two keys equal, which comes out
 * reversed (a NaN key rules both out). Every other array goes through the quicksort:
 * n log n on average for keys in random order, quadratic at worst (the opposite order
 * with some keys equal, for example).
 * Float keys compare as IEEE values: -0.0 and +0.0 are equal. With NaN keys the sort still
 * ends and keeps every pair; the other pairs come out in order, with the NaN pairs at
 * unspecified places among them.
 */
TORVANE_API void TORVANE_CALL QSortIntASC(SORT_PAIR* pPairs, uint32_t dwNum);
TORVANE_API void TORVANE_CALL QSortIntDSC(SORT_PAIR* pPairs, uint32_t dwNum);
TORVANE_API void TORVANE_CALL QSortFloatASC(SORT_PAIR* pPairs, uint32_t dwNum);
TORVANE_API void TORVANE_CALL QSortFloatDSC(SORT_PAIR* pPairs, uint32_t dwNum);

/*
 * Puts pLink at the head of the list whose head and tail pointers are *ppHead and *ppTail
 * (both null for an empty list); the tail changes only when the list was empty. pLink must
 * not be in a list already. A null pLink does nothing. (The name is spelled with a t after
 * "Link".)
 */
TORVANE_API void TORVANE_CALL LinktToSortLink(SORT_LINK** ppHead, SORT_LINK** ppTail, SORT_LINK* pLink);

/*
 * Takes pLink out of the list, joining its neighbours (or moving the head or tail), and
 * sets its pPrev and pNext to null. A node that is not in the list (its neighbours, or the
 * head or tail where it has no neighbour, do not point back at it: for example a node
 * unlinked already) is left alone and the list is unchanged. A null pLink does nothing.
 */
TORVANE_API void TORVANE_CALL UnLinkFromSortLink(SORT_LINK** ppHead, SORT_LINK** ppTail, SORT_LINK* pLink);

/* ==== Geometry =========================================================================== */

/*
 * The geometry records (VECTOR3, VECTOR4, MATRIX4, PLANE, QUATERNION, BOUNDING_SPHERE,
 * VIEW_VOLUME, BOUNDING_MESH, TM_RECORD, LIGHT_RECORD, LIGHT_LINK, SCREEN_POINT,
 * SCREEN_RECT) are in torvane_types.h. Conventions shared by every geometry function:
 *  - Coordinates, lengths and angles are 32-bit floats; angles are in radians. Floats are
 *    passed by value (4 bytes each), records by address.
 *  - Views use x to the right, y up and z forward (a left-handed frame).
 *  - Cross product u x v = (u.y*v.z - u.z*v.y, u.z*v.x - u.x*v.z, u.x*v.y - u.y*v.x).
 *  - Points are row vectors multiplied on the left of a matrix: (x, y, z, 1) x M, so the
 *    translation is in the fourth row and p x A x B applies A first. "Transforming a
 *    point" is (x, y, z, 1) x M followed by division of x', y', z' by w'.
 *  - A plane (a, b, c, d) holds the points with a*x + b*y + c*z + d = 0; a point's signed
 *    value a*x + b*y + c*z + d is positive on the side the normal (a, b, c) points to.
 *  - The geometry functions keep no state and check no addresses.
 *  - Each function below says the precision it computes in: the scalar math, rotations and
 *    view volumes carry double and round once to float when they store; the bulk
 *    transforms, plane values and triangle tests run in single precision in the order
 *    written. No multiply-add is ever fused, so x86 and x86-64 give the same results.
 */

/* -- Scalar math -- */

/*
 * Fast sine and cosine: n = trunc(x * 0.31830987) (taken in single precision); when n is
 * not 0, x - n * 6.2831855; then x - x^3/6 + x^5/120, or 1 - x^2/2 + x^4/24 - x^6/720, with
 * single-precision coefficients, evaluated in double and rounded once. Within (-2pi, 2pi)
 * this is the whole definition; accurate for small angles only (error 0.0045 for Sin and
 * 0.0009 for Cos over [-pi/2, pi/2], up to 0.52 and 0.21 near +-pi).
 * Choice: an argument of magnitude 2pi or more (and infinities, NaN) is first reduced by
 * whole turns into [-pi, pi] (IEEE remainder by 2pi in double), so the result still
 * follows the sine and cosine; infinities and NaN give NaN.
 */
TORVANE_API float TORVANE_CALL Sin(float x);
TORVANE_API float TORVANE_CALL Cos(float x);

/*
 * ASin: x + x^3/6 + 0.075 x^5; ACos: 1.5707964 minus that. The polynomials are evaluated
 * for any x (no clamping), so ASin(1) = 1.2416667, not pi/2.
 */
TORVANE_API float TORVANE_CALL ASin(float x);
TORVANE_API float TORVANE_CALL ACos(float x);

/* 0 when x has the bit pattern 0xFFC00000 (the FPU's invalid-operation NaN), else 1. Other
   NaNs and the infinities count as valid. */
TORVANE_API uint32_t TORVANE_CALL IsValidFloat(float x);

/* 0 when any of the 3 * dwCount components is 0xFFC00000, else 1.
   Choice: a dwCount of 0 returns 1 and reads nothing. */
TORVANE_API uint32_t TORVANE_CALL IsValidVector3(const VECTOR3* pv3, uint32_t dwCount);

/* 0 when two of the points are equal component by component as floats (so -0 equals +0,
   and a NaN component makes its pair unequal), else 1. Collinear points give 1. */
TORVANE_API uint32_t TORVANE_CALL IsValidTri(const VECTOR3* pv3P0, const VECTOR3* pv3P1, const VECTOR3* pv3P2);

/* |b - a|. */
TORVANE_API float TORVANE_CALL CalcDistance(const VECTOR3* pv3A, const VECTOR3* pv3B);

/* (a . b) / (|a| |b|); NaN when either vector has length 0. */
TORVANE_API float TORVANE_CALL CalcCosAngle(const VECTOR3* pv3A, const VECTOR3* pv3B);

/* The angle between a and b in [0, pi], from the runtime's accurate arc cosine; NaN when
   either vector has length 0. Choice: the cosine is clamped into [-1, 1] first, so
   parallel and opposite vectors give 0 and pi, never NaN from rounding. */
TORVANE_API float TORVANE_CALL CalcAngle(const VECTOR3* pv3A, const VECTOR3* pv3B);

/* -- Transforms, rotations and quaternions -- */

/*
 * Bulk transforms, the per-frame vertex paths. Elements 0 to dwCount - 1 in order; a count
 * of 0 does nothing. SIMD (SSE2) paths give bit for bit the results of the per-element
 * single-precision definition. A w of 0 gives infinities or NaN, stored as computed.
 * Arrays are packed.
 */
/* Each pv3InOut[i] becomes itself transformed as a point. */
TORVANE_API void TORVANE_CALL TransformVector3_VPTR1(VECTOR3* pv3InOut, const MATRIX4* pMatrix, uint32_t dwCount);
/* In place, the VECTOR3 at pv3First + i * dwStride bytes is transformed as a point; only its
   12 bytes are written, the rest of each stride is untouched. Any stride is accepted (the
   floats need not be aligned); a stride below 12 overlaps the vectors, which are then
   handled strictly one after the other. */
TORVANE_API void TORVANE_CALL TransformNSizeVector3_VPTR1(VECTOR3* pv3First, uint32_t dwStride, const MATRIX4* pMatrix,
                                                          uint32_t dwCount);
/* pv4Out[i] = (pv3In[i], 1) x M, all four components, no division. */
TORVANE_API void TORVANE_CALL TransformV3TOV4(VECTOR4* pv4Out, const VECTOR3* pv3In, const MATRIX4* pMatrix,
                                              uint32_t dwCount);
/* pv3Out[i] = pv3In[i] transformed as a point. pv3Out may equal pv3In; arrays that overlap
   otherwise give the element-by-element result too. Choice: an output of 8 MiB or more that
   does not overlap the input is written with streaming stores, around the caches. */
TORVANE_API void TORVANE_CALL TransformVector3_VPTR2(VECTOR3* pv3Out, const VECTOR3* pv3In, const MATRIX4* pMatrix,
                                                     uint32_t dwCount);
/* pv4Out[i] = pv4In[i] x M (all four components). pv4Out may equal pv4In. */
TORVANE_API void TORVANE_CALL TransformVector4_VPTR2(VECTOR4* pv4Out, const VECTOR4* pv4In, const MATRIX4* pMatrix,
                                                     uint32_t dwCount);

/*
 * Rotation about the axis as passed (expected of unit length, not normalised) by flAngle,
 * with the accurate sine and cosine. Returns pMatrix. The same matrix as
 * MatrixFromQuaternion(QuaternionFromRotation(axis, angle)); for row vectors it turns
 * (1, 0, 0) about (0, 1, 0) by pi/2 to (0, 0, 1).
 */
TORVANE_API MATRIX4* TORVANE_CALL SetRotationMatrix(MATRIX4* pMatrix, const VECTOR3* pv3Axis, float flAngle);

/* The rotation matrix of the quaternion as passed (expected of unit length). Returns pMatrix. */
TORVANE_API MATRIX4* TORVANE_CALL MatrixFromQuaternion(MATRIX4* pMatrix, const QUATERNION* pQuat);

/* (axis * sin(angle/2), cos(angle/2)) with the accurate sine and cosine. Returns pQuat. */
TORVANE_API QUATERNION* TORVANE_CALL QuaternionFromRotation(QUATERNION* pQuat, const VECTOR3* pv3Axis, float flAngle);

/* The Hamilton product B.A (as a rotation q v q*, A acts first). For the row-vector
   matrices of MatrixFromQuaternion, M(result) = M(B) x M(A). pOut may be pA or pB.
   Returns pOut. */
TORVANE_API QUATERNION* TORVANE_CALL QuaternionMultiply(QUATERNION* pOut, const QUATERNION* pA, const QUATERNION* pB);

/*
 * Interpolates from A (t = 0) to B (t = 1) with the fast ACos polynomial and Sin; linear
 * when A . B > 0.95. When A . B < 0 the caller's *pA is negated in place first (the same
 * rotation) so the shorter way is taken. The result is not normalised. pOut may be pA or
 * pB. Returns pOut.
 */
TORVANE_API QUATERNION* TORVANE_CALL QuaternionSlerp(QUATERNION* pOut, QUATERNION* pA, const QUATERNION* pB, float flT);

/* Sets the 46 floats to 0,0,0, 0,0,0,0, 1,1,1, 0,0,0,0 and both matrices to the identity.
   Returns 0. */
TORVANE_API uint32_t TORVANE_CALL ResetTM(TM_RECORD* pTM);

/*
 * Writes (yaw, pitch, 0) of the direction: yaw in [0, 2pi) from the accurate atan2
 * (0 along +z, pi/2 along +x), pitch = -asin(y) of the normalised direction (negative
 * looking up); (0, -pi/2, 0) when the normalised y exceeds 0.999, (0, pi/2, 0) below
 * -0.999. The zero vector gives (0, 0, 0).
 * Choice: a yaw that rounds up to 2pi once 2pi is added to a tiny negative angle is stored
 * as 0, so the yaw always lies in [0, 2pi).
 */
TORVANE_API void TORVANE_CALL ConvertFromTo2YPR(const VECTOR3* pv3Direction, VECTOR3* pv3Angles);

/*
 * Orbits pv3Position around pv3Pivot and writes the new position: first a pitch step of
 * flPitch about the viewer's horizontal right axis (taken from the current yaw
 * pv3Angles->y), skipped when the current pitch pv3Angles->x is at or beyond +-1.5707964;
 * then a yaw step of flYaw about the world's y axis. pv3Angles->z is not read.
 */
TORVANE_API void TORVANE_CALL RotatePositionWithPivot(VECTOR3* pv3Out, const VECTOR3* pv3Pivot, const VECTOR3* pv3Position,
                                                      const VECTOR3* pv3Angles, float flYaw, float flPitch);

/* -- View volumes and projection matrices -- */

/*
 * Perspective view volume from eye to at: flFov is the full horizontal angle, flAspect is
 * width / height. The picture rectangle is built around the look-at point at the distance
 * |at - eye|; each side plane passes through the eye. Writes the eye, the four planes and
 * flFar; the orthographic flag and width keep their values. Degenerate input (eye = at, up
 * parallel to the view) gives zero normals or NaN, stored as computed.
 */
TORVANE_API void TORVANE_CALL MakeViewVolume(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye, const VECTOR3* pv3At,
                                             const VECTOR3* pv3Up, float flFov, float flAspect, float flFar);

/* Orthographic view volume flWidth world units wide (height flWidth / flAspect); the side
   planes are parallel to the view direction. Writes everything, the flag as 1. */
TORVANE_API void TORVANE_CALL MakeViewVolumeWithOrtho(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye, const VECTOR3* pv3At,
                                                      const VECTOR3* pv3Up, float flWidth, float flAspect,
                                                      float flFar);

/*
 * View volume from the eye through a selection rectangle with corners left-top, right-top,
 * right-bottom, left-bottom as seen from the eye. flFar becomes the eye's distance to the
 * rectangle's plane; the flag 0; the orthographic width keeps its value. Corners given in
 * the opposite turning order give inward normals and a negative far distance (not checked).
 */
TORVANE_API void TORVANE_CALL MakeViewVolumeWithSelectRange(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye,
                                                            const VECTOR3* pv3P1, const VECTOR3* pv3P2,
                                                            const VECTOR3* pv3P3, const VECTOR3* pv3P4);

/* A square perspective volume (aspect 1) from the eye aimed at the sphere's centre, with
   the full angle asin(radius / distance), as MakeViewVolume builds it. Returns 1; returns 0
   and writes nothing when the eye lies inside the sphere or on it. */
TORVANE_API uint32_t TORVANE_CALL MakeViewVolumeIncludingSphere(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye,
                                                                const BOUNDING_SPHERE* pSphere, float flFar);

/*
 * Left-handed perspective projection: flFov the full vertical angle, flAspect the factor of
 * the horizontal scale (height / width); m11 = aspect * cot(fov/2), m22 = cot(fov/2),
 * m33 = far / (far - near), m34 = 1, m43 = -m33 * near, all else 0 (depth 0 at near, 1 at
 * far). Returns 1; returns 0 with the matrix untouched when |far - near| < 0.01 or
 * |sin(fov/2)| < 0.01. far below near is accepted.
 */
TORVANE_API uint32_t TORVANE_CALL SetProjectionMatrix(MATRIX4* pMatrix, float flFov, float flAspect, float flNear,
                                                      float flFar);

/* The matrix that maps the sphere (centre, radius) onto [0, 1] per coordinate:
   0.5 + (p - centre) / (2 radius). Returns pMatrix. */
TORVANE_API MATRIX4* TORVANE_CALL SetLightTexMatrix(MATRIX4* pMatrix, const VECTOR3* pv3Centre, float flRadius);

/* -- Plane tests and view-volume clipping -- */

/*
 * The signed value of a point p against a plane is s(p) = a*p.x + b*p.y + c*p.z + d, taken in
 * single precision in that order. A view volume's side planes have unit normals pointing
 * out, so s(p) > 0 is outside. Distances between points are compared exactly (squared, in
 * double), so a sphere that just touches never counts as overlapping. A NaN makes every
 * comparison false. The tests are conservative: they may keep an object or a light that
 * is outside, and never drop one that reaches into the volume.
 */

/* 1 when p.abc . q.abc >= 0.95 (normals within about 18.2 degrees) and |p.d - q.d| <= 1. */
TORVANE_API uint32_t TORVANE_CALL ComparePlane(const PLANE* pPlaneP, const PLANE* pPlaneQ);

/* 1 when |s(centre)| < flRadius: the sphere cuts the plane; touching gives 0. */
TORVANE_API uint32_t TORVANE_CALL IsCollisionSphereAndPlane(const VECTOR3* pv3Centre, float flRadius,
                                                            const PLANE* pPlane);

/* s(centre), with its sign. A BOUNDING_SPHERE may be passed as the centre (its radius is not
   read). */
TORVANE_API float TORVANE_CALL DistanceFromSphereAndPlane(const VECTOR3* pv3Centre, const PLANE* pPlane);

/* 1 when flRadius1 + flRadius2 > |centre2 - centre1|; touching spheres give 0. */
TORVANE_API uint32_t TORVANE_CALL IsCollisionSpherAndSphere(const VECTOR3* pv3Centre1, float flRadius1,
                                                            const VECTOR3* pv3Centre2, float flRadius2);

/*
 * Whether the object of the world-space bounding mesh may be seen from the volume: 0 when
 * |eye - centre| > far + radius, or for one side plane s(centre) > radius, or for one side
 * plane no corner has s(corner) < 0 (the box lies outside the plane or on it); else 1. A box
 * whose corners 0 and 4 coincide (no depth) is judged by its sphere alone. A null pMesh
 * gives 1. Corners whose values are NaN never count as inside; a NaN centre passes the far
 * and sphere tests. dwUnused is not read.
 */
TORVANE_API uint32_t TORVANE_CALL ClipRenderObjectWithViewVolume(const VIEW_VOLUME* pVolume,
                                                                 const BOUNDING_MESH* pMesh, uint32_t dwUnused);

/* 1 when s(point) <= 0 for all four side planes (a point on a plane is inside); the far
   distance is not tested. A point behind a perspective volume's eye gives 0. */
TORVANE_API uint32_t TORVANE_CALL ClipVertexWithViewVolume(const VIEW_VOLUME* pVolume, const VECTOR3* pv3Point);

/*
 * Collects the lights whose sphere of influence reaches the mesh's sphere: for j = 0 to
 * dwLightNum - 1, when pLights[j].flRange + radius > |pLights[j].v3Position - centre|, writes
 * the next link with the value of pLights[j] and the index (dwIndexBase + j) mod 256. Links
 * keep the lights' order; pLinks needs room for dwLightNum links. Returns the number
 * written; 0, with nothing written, when pLinks, pMesh or pLights is null. A light with a
 * NaN position is not linked.
 * Choice: with a non-zero base, both the test and the value use record j, so exactly
 * dwLightNum records are read (the value is not taken from record base + j).
 */
TORVANE_API uint32_t TORVANE_CALL ClipLightWithRS(LIGHT_LINK* pLinks, const BOUNDING_MESH* pMesh,
                                                  const LIGHT_RECORD* pLights, uint32_t dwLightNum,
                                                  uint32_t dwIndexBase);

/* -- Bounding meshes and boxes -- */

/*
 * Box corner order as in BOUNDING_MESH (torvane_types.h). The box triangle table, twelve
 * triangles of corner indices, (p1 - p0) x (p2 - p0) pointing out of the box:
 *   0,1,2  0,2,3 (largest z)   4,6,5  4,7,6 (smallest z)   0,4,1  4,5,1 (smallest x)
 *   2,7,3  7,2,6 (largest x)   0,3,7  0,7,4 (largest y)    1,6,2  5,6,1 (smallest y)
 */

/*
 * The box of the dwCount points from their smallest and largest coordinates per axis, the
 * scan starting from 1000000 and -1000000 (so coordinates beyond +-1000000 do not move the
 * far side; NaN coordinates are skipped), and the sphere around its centre with radius
 * sqrt(3) * (largest half extent), which holds the box whatever its proportions. A count of
 * 0 gives the inverted box (minima 1000000, maxima -1000000), centre 0, radius 1732050.75.
 * Returns 1.
 */
TORVANE_API uint32_t TORVANE_CALL CalcBoundingMesh(const VECTOR3* pv3Points, uint32_t dwCount, BOUNDING_MESH* pMesh);

/* pMeshOut's centre and corners become pMeshIn's transformed as points by pMatrix; corner k
   still names the same corner. pMeshOut's radius is NOT written (it keeps its value; under a
   scaling it no longer holds the box). pMeshOut may be pMeshIn. */
TORVANE_API void TORVANE_CALL SetTransformBoundingMesh(BOUNDING_MESH* pMeshOut, const BOUNDING_MESH* pMeshIn,
                                                       const MATRIX4* pMatrix);

/* Copies the corners of the box triangle table's 36 entries, in order, to pOut, pOut +
   dwStride, ... (12 bytes at each place, no alignment needed; the rest of each place is left
   alone). Returns pOut + 36 * dwStride. */
TORVANE_API void* TORVANE_CALL CreateVertexListWithBox(void* pOut, uint32_t dwStride, const BOUNDING_MESH* pMesh);

/* 0 when the sphere lies wholly outside one of the box's six face planes (s(centre) >
   radius; touching gives 1), else 1. Conservative: a sphere outside near an edge or corner
   may still give 1. Coincident corners make a face plane 0, whose value is then 0. */
TORVANE_API uint32_t TORVANE_CALL IsCollisionSphereAndBox(const BOUNDING_SPHERE* pSphere, const BOUNDING_MESH* pMesh);

/* -- Ray picking and intersection -- */

/*
 * A ray is an origin and a direction of any length; its point at t is origin + t * direction
 * and t may be negative (points behind the origin count). Triangle and mesh tests run in
 * single precision, except that a triangle whose float products overflow (coordinates near
 * 1e13 and beyond) is decided again by the same steps in double; CalcRay,
 * FindNearestVertexOnLine, CalcIntersectPointLineAndPlane and CalcXZ carry doubles and
 * round once when they store.
 */

/*
 * The pick ray through pixel (dwX, dwY) of a dwWidth x dwHeight viewport (x from the left, y
 * from the top, no half-pixel offset): camera direction (vx, vy, 1) with
 * vx = (2x/width - 1) / proj11, vy = -(2y/height - 1) / proj22, turned into world space by
 * the inverse of pView; origin the camera position (row 4 of the inverse). The direction is
 * not normalised. Only elements 11 and 22 of pProjection are read. Returns pv3Origin.
 * Choices: a zero width or height (or a zero proj11 / proj22) takes the viewport's middle on
 * that axis (vx or vy = 0); a view matrix that cannot be inverted gives the origin (0, 0, 0)
 * and the direction (0, 0, 0), a ray that no test below hits.
 */
TORVANE_API VECTOR3* TORVANE_CALL CalcRay(VECTOR3* pv3Origin, VECTOR3* pv3Direction, uint32_t dwX, uint32_t dwY,
                                          uint32_t dwWidth, uint32_t dwHeight, const MATRIX4* pProjection,
                                          const MATRIX4* pView);

/*
 * Ray against triangle (P0, P1, P2): returns 1 on a hit and writes t, u, v (the hit is
 * P0 + u (P1 - P0) + v (P2 - P0)) and, when pv3Point is not null, the hit point. Edges and
 * corners count as hits. With bCull non-zero only the front side can be hit: a ray whose
 * direction has a negative dot product with (P1 - P0) x (P2 - P0). A determinant below
 * 0.0001 (a ray parallel to the triangle, a zero direction, a degenerate triangle) is a
 * miss. Choices: a miss writes nothing at all; NaN or infinite input gives a miss; a hit
 * always has finite t, u, v, and a hit whose t does not fit a float is a miss.
 */
TORVANE_API uint32_t TORVANE_CALL IntersectTriangle(VECTOR3* pv3Point, const VECTOR3* pv3Origin,
                                                    const VECTOR3* pv3Direction, const VECTOR3* pv3P0,
                                                    const VECTOR3* pv3P1, const VECTOR3* pv3P2, float* pflT,
                                                    float* pflU, float* pflV, uint32_t bCull);

/*
 * Ray against the mesh: 0 at once, nothing written, when the ray's line passes farther than
 * the radius from the sphere's centre; otherwise the twelve box triangles with cull on,
 * each exactly as IntersectTriangle. Returns 1 when a triangle is hit at t < 900000 and
 * writes the smallest such t to *pflDistance (which must not be null); the distance is
 * written only then. pv3Point (may be null) receives the hit point where the ray's line
 * enters the box (the last triangle hit), and may be written by a call that returns 0 (a
 * hit at 900000 or beyond): ignore it then. With the origin inside the box, t is negative.
 * A zero direction returns 0 and writes nothing.
 */
TORVANE_API uint32_t TORVANE_CALL IsCollisionMeshAndRay(VECTOR3* pv3Point, float* pflDistance,
                                                        const BOUNDING_MESH* pMesh, const VECTOR3* pv3Origin,
                                                        const VECTOR3* pv3Direction);

/* The pick at a screen position: 0 without building a ray when the point lies outside the
   rectangle (right and bottom belong to it); else IsCollisionMeshAndRay with the ray of
   CalcRay for (x - left, y - top) in a viewport of (right - left) x (bottom - top), the
   differences taken as unsigned 16-bit values. */
TORVANE_API uint32_t TORVANE_CALL IsCollisionMeshWithScreenCoord(VECTOR3* pv3Point, float* pflDistance,
                                                                 const BOUNDING_MESH* pMesh, const MATRIX4* pView,
                                                                 const MATRIX4* pProjection,
                                                                 const SCREEN_POINT* pPoint,
                                                                 const SCREEN_RECT* pRect);

/* The point of the line through A and B nearest P: t = ((P - A) . (B - A)) / |B - A|^2, not
   clamped, and the point A + t (B - A). Returns pv3Point.
   Choice: A = B gives t = 0 and the point A. */
TORVANE_API VECTOR3* TORVANE_CALL FindNearestVertexOnLine(VECTOR3* pv3Point, float* pflT, const VECTOR3* pv3A,
                                                          const VECTOR3* pv3B, const VECTOR3* pv3P);

/* The line A + t (B - A) against the plane: 1 with the point and t (not restricted to the
   segment) written; 0 with nothing written when the normal . (B - A) is exactly 0. */
TORVANE_API uint32_t TORVANE_CALL CalcIntersectPointLineAndPlane(VECTOR3* pv3Point, const PLANE* pPlane,
                                                                 const VECTOR3* pv3A, const VECTOR3* pv3B,
                                                                 float* pflT);

/* *pflX = flXOrigin + flXExtent * dwColumn / dwColumns, *pflZ = flZOrigin + flZExtent * dwRow /
   dwRows (integers unsigned). dwUnused1 and dwUnused2 are not read.
   Choice: a dwColumns (dwRows) of 0 gives the origin. */
TORVANE_API void TORVANE_CALL CalcXZ(float* pflX, float* pflZ, uint32_t dwColumn, uint32_t dwRow, float flZOrigin,
                                     float flXOrigin, uint32_t dwUnused1, uint32_t dwUnused2, float flXExtent,
                                     float flZExtent, uint32_t dwColumns, uint32_t dwRows);

/* ==== Skinning =========================================================================== */

/*
 * The four functions turn skinned vertices (PHYSIQUE_VERTEX: per bone, a bone-space position
 * and normal and a weight) into ordinary vertices: each influence's position is transformed
 * by its bone's matrix as a point with the divide by w and added weighted; in the normal
 * variants each normal is turned by the matrix's upper 3 x 3 (no translation), added
 * weighted, and the sum normalised (a zero sum stays zero). A vertex without influences gets
 * the position, and the normal, (0, 0, 0). Output vertex i lies dwStride bytes after vertex
 * i - 1; within it the position is at byte 0, the normal at byte 12 and the texture pair
 * (copied bit for bit from pflTexCoords[2i], [2i + 1]) at byte 24. Bytes a function does not
 * write keep their contents. Nothing is checked (bone indices, pointers); a count of 0
 * writes nothing. Each returns 0. */

/* Positions only. */
TORVANE_API uint32_t TORVANE_CALL PhysiqueTransform(void* pOutVertices, const PHYSIQUE_VERTEX* pVertices,
                                                    uint32_t dwCount, uint32_t dwStride, const MATRIX4* pBones);

/* Positions, and the texture pairs copied. */
TORVANE_API uint32_t TORVANE_CALL PhysiqueTransformPosAndWriteUV(void* pOutVertices, const PHYSIQUE_VERTEX* pVertices,
                                                                 const float* pflTexCoords, uint32_t dwCount,
                                                                 uint32_t dwStride, const MATRIX4* pBones);

/* Positions and normals. */
TORVANE_API uint32_t TORVANE_CALL PhysiqueTransformPosAndNormal(void* pOutVertices, const PHYSIQUE_VERTEX* pVertices,
                                                                uint32_t dwCount, uint32_t dwStride,
                                                                const MATRIX4* pBones);

/* Positions, normals, and the texture pairs copied. */
TORVANE_API uint32_t TORVANE_CALL PhysiqueTransformPosAndNormalAndUV(void* pOutVertices,
                                                                     const PHYSIQUE_VERTEX* pVertices,
                                                                     const float* pflTexCoords, uint32_t dwCount,
                                                                     uint32_t dwStride, const MATRIX4* pBones);

/* ==== Face lists and index buffers ======================================================= */

/*
 * A face list (FACE records, a face's number being its place in the list) is built once;
 * each frame the faces that turn their front to a viewpoint are found, or written straight
 * into a 16-bit triangle-list index buffer. A face faces the viewpoint when the viewpoint's
 * signed distance to its plane is 0 or more (-0 included); a NaN distance (a NaN viewpoint
 * or face) is not, so all three drop such a face. Nothing is checked (face numbers,
 * indices, room in the outputs: count face numbers, or count x 3 indices, at most). */

/* Fills dwCount faces from dwCount triangles of pwIndices (three indices each) over
   pv3Positions: the plane through the corners, the centre (P0 + P1, then + P2, times
   0.33333334), the indices, and the marker 0xFFFF. */
TORVANE_API void TORVANE_CALL BuildFaceList(FACE* pFaces, const VECTOR3* pv3Positions, const uint16_t* pwIndices,
                                            uint32_t dwCount);

/* Writes the numbers of the faces 0 to dwCount - 1 that face the viewpoint, ascending, and
   returns how many it wrote. */
TORVANE_API uint32_t TORVANE_CALL CullBackFace(uint16_t* pwFaceNumbers, const FACE* pFaces, const VECTOR3* pv3Viewpoint,
                                               uint32_t dwCount);

/* For the dwCount faces that pwFaceNumbers names, in its order: writes the three indices of
   each face that faces the viewpoint; returns the number of triangles written. */
TORVANE_API uint32_t TORVANE_CALL BuildIndexBufferWithFaceIndexList(uint16_t* pwIndexBuffer, const FACE* pFaces,
                                                                    const uint16_t* pwFaceNumbers,
                                                                    const VECTOR3* pv3Viewpoint, uint32_t dwCount);

/* As BuildIndexBufferWithFaceIndexList, and a face is also dropped when the whole sphere lies
   behind its plane (the centre's signed distance s < 0 and s + radius < 0). */
TORVANE_API uint32_t TORVANE_CALL BuildIndexBufferWithFaceIndexListForShadow(uint16_t* pwIndexBuffer,
                                                                             const FACE* pFaces,
                                                                             const uint16_t* pwFaceNumbers,
                                                                             const VECTOR3* pv3Viewpoint,
                                                                             const BOUNDING_SPHERE* pSphere,
                                                                             uint32_t dwCount);

/* ==== Two-bit images, image maps, image files ============================================ */

/* These functions keep no state and allocate nothing, except the two file writers, which
 * take one pixel buffer from the general heap for the length of the call. Sizes, coordinates
 * and pitches are unsigned 32-bit; a pitch is in bytes, from the start of one row to the
 * start of the next. Apart from what each comment says, nothing is checked: pointers are
 * taken as valid and coordinates as inside the caller's image. */

/* ==== Two-bit images ===================================================================== */

/*
 * Four pixels a byte, levels 0 to 3; pixel k = y * width + x lies in byte k / 4 at bits
 * 2 * (k % 4) and up (the first pixel of a byte in its two low bits). Rows follow one another
 * with no gap; the width of an image that is edited or expanded is a multiple of 4. Level L
 * is the 8-bit pixel L * 64 and the 16-bit 4-4-4-4 pixel (L << 14) | (L << 12) | 0x0FFF
 * (white, alpha 5 * L); an 8-bit pixel becomes the level pixel / 64. The conversions handle
 * whole groups of four pixels: the last (width * height) % 4 pixels are not converted, and an
 * image of fewer than four pixels converts nothing. */

/* width * height 8-bit pixels into (width * height) / 4 bytes. */
TORVANE_API void TORVANE_CALL Convert8BitTo2BitImage(uint8_t* pDest, const uint8_t* pSrc, uint32_t dwWidth,
                                                     uint32_t dwHeight);

/* The inverse: each level to L * 64. */
TORVANE_API void TORVANE_CALL Convert2BitTo8BitImage(uint8_t* pDest, const uint8_t* pSrc, uint32_t dwWidth,
                                                     uint32_t dwHeight);

/* Into 16-bit pixels, row by row, the destination rows dwPitch bytes apart (a locked texture);
   the bytes between a row's 2 * width bytes and the next row keep their contents. A width
   below 4 or a height of 0 writes nothing. */
TORVANE_API void TORVANE_CALL Convert2BitTo16BitImageWithPitch(void* pDest, const uint8_t* pSrc, uint32_t dwWidth,
                                                               uint32_t dwHeight, uint32_t dwPitch);

/* The three edits change one pixel, reading and writing one byte; only dwValue & 3 is used
   and dwHeight is not read. Set writes the level; add and subtract saturate at 3 and 0. */
TORVANE_API void TORVANE_CALL SetPixel2BitImage(uint8_t* pImage, uint32_t dwX, uint32_t dwY, uint32_t dwWidth,
                                                uint32_t dwHeight, uint32_t dwValue);
TORVANE_API void TORVANE_CALL AddPixel2BitImage(uint8_t* pImage, uint32_t dwX, uint32_t dwY, uint32_t dwWidth,
                                                uint32_t dwHeight, uint32_t dwValue);
TORVANE_API void TORVANE_CALL SubPixel2BitImage(uint8_t* pImage, uint32_t dwX, uint32_t dwY, uint32_t dwWidth,
                                                uint32_t dwHeight, uint32_t dwValue);

/* ==== Image maps and resizing ============================================================ */

/* A radial falloff, one byte a pixel, rows with no gap: with the centre (width / 2,
   height / 2), R2 = radius * radius and D2 a pixel's squared distance to the centre, the pixel
   becomes (R2 - D2) / R2 * 255 truncated where D2 < R2, and 0 elsewhere (so the centre is 255
   and the radius 0). Only the interior is written: the first and last rows and columns keep
   their contents, and a map narrower or lower than 3 pixels is left as it is. */
TORVANE_API void TORVANE_CALL Create8BitsAttenuationMap(uint8_t* pMap, uint32_t dwWidth, uint32_t dwHeight,
                                                        int32_t iRadius);

/* The one-pixel frame of an image set to dwPixel: the top row, the bottom row, then the first
   and the last pixel of every row; the interior is left alone. A width or height of 0 writes
   nothing. The 4-byte variant writes 32-bit pixels, the 2-byte variant 16-bit pixels (the low
   16 bits of dwPixel). */
TORVANE_API void TORVANE_CALL SetOutLineBorder4Bytes(void* pImage, uint32_t dwWidth, uint32_t dwHeight,
                                                     uint32_t dwPitch, uint32_t dwPixel);
TORVANE_API void TORVANE_CALL SetOutLineBorder2Bytes(void* pImage, uint32_t dwWidth, uint32_t dwHeight,
                                                     uint32_t dwPitch, uint32_t dwPixel);

/* Every texel of dwPlaneNum planes, in order, written as a 5-6-5 pixel (the top 5, 6 and 5
   bits of red, green and blue of its 0xAARRGGBB colour) at byte y * dwPitch + x * 2 of the
   16-bit bitmap; later texels overwrite earlier ones. Returns 0. */
TORVANE_API uint32_t TORVANE_CALL SetBitmapFromTexturePlane(void* pBitmap, uint32_t dwPitch,
                                                            const TEXTURE_PLANE* pPlanes, uint32_t dwPlaneNum);

/* A nearest-neighbour scatter of the source (rows with no gap, dwBytesPerPixel bytes a pixel,
   copied byte by byte) onto the destination: with the float scales sx = destination width /
   source width and sy likewise, source pixel (j, i) goes to (trunc(j * sx), trunc(i * sy)),
   in memory order of the source, so the last one to land on a pixel stays. Where the
   destination is larger, the pixels between those landed on keep their contents. A
   destination or source of no pixels writes nothing. Returns 1. */
TORVANE_API uint32_t TORVANE_CALL ResizeImage(void* pDest, uint32_t dwDestWidth, uint32_t dwDestHeight,
                                              const void* pSrc, uint32_t dwSrcWidth, uint32_t dwSrcHeight,
                                              uint32_t dwBytesPerPixel);

/* The largest power of two not above dwValue, and at least 2 (2^31 for 2^31 and more); stored
   at *pdwResult and returned. */
TORVANE_API uint32_t TORVANE_CALL Set2PowValueLess(uint32_t* pdwResult, uint32_t dwValue);

/* ==== Image files ======================================================================== */

/*
 * Both writers take a frame in memory: dwHeight rows of dwWidth pixels, pPixels at the first
 * byte of the top row, each next row iPitch bytes on (a negative pitch walks up through
 * memory). 16-bit pixels are little-endian 5-6-5 (red in the top bits); 24- and 32-bit pixels
 * hold blue, green, red (and a fourth byte, dropped) in memory order. The file is created or
 * overwritten. They return 1 when the whole file was written and closed, and 0 otherwise;
 * after a 0 the file may be missing, empty or short. */

/* An uncompressed 24-bit TGA file (image type 2, bottom-up rows, no identification field,
   colour map or footer), from 16-, 24- or 32-bit pixels. Refused with 0 before the file is
   created: a depth other than 16, 24 or 32, a width or height above 65535 (the header cannot
   hold it). A width or height of 0 writes the 18-byte header alone. A failed write or close
   (a full disk) gives 0. */
TORVANE_API uint32_t TORVANE_CALL WriteTGA(const char* szFileName, const void* pPixels, uint32_t dwWidth,
                                           uint32_t dwHeight, int32_t iPitch, uint32_t dwDepth);

/* A baseline JFIF file at quality 100 with optimised Huffman tables and the default 4:2:0
   chroma subsampling, from 16- or 32-bit pixels. Refused with 0 before anything is allocated
   or opened, and without reading a pixel: a depth other than 16 or 32, a width or height
   above 65500 (the most the encoder takes), a frame of more pixels than the target can
   address at 3 bytes each (about what the encoder keeps of the image). A width or height of
   0, any failure of the encoder (a write error or memory it cannot have among them) and a
   failed close give 0, with the file created; an encoder failure never ends the process. */
TORVANE_API uint32_t TORVANE_CALL WriteJPG(const char* szFileName, const void* pPixels, uint32_t dwWidth,
                                           uint32_t dwHeight, int32_t iPitch, uint32_t dwDepth);

/* ==== Path and text helpers ============================================================== */

/* Single-byte text. A terminated string ends at its first zero byte. The backslash and '/' are
 * path separators; the first '.' of the whole text starts the extension. The functions
 * allocate nothing and write only into the destination, which the caller sizes for the
 * result (never longer than the source and its terminator). A null destination or source is
 * refused: nothing is written, and the result is 0. */

/* Each carriage return, line feed and tab among the first dwLength bytes (zero bytes do not
   stop it) becomes a space. Returns 1 when a byte was replaced, else 0. */
TORVANE_API uint32_t TORVANE_CALL RemoveCRLF(char* pszText, uint32_t dwLength);

/* The text before its first '.' (all of it when there is none), terminated; returns its
   length. dwUnused is not read. */
TORVANE_API uint32_t TORVANE_CALL RemoveExt(char* pszDest, uint32_t dwUnused, const char* pszSrc);

/* The text from its first '.' (included) to the end, terminated; returns its length. Without
   a '.', pszDest is left unchanged and the source's length is returned: a caller that must
   tell prepares pszDest (for example as an empty string). */
TORVANE_API uint32_t TORVANE_CALL GetExt(char* pszDest, const char* pszSrc);

/* The directory part, up to and including the last separator (empty when there is none),
   terminated; returns its length. */
TORVANE_API uint32_t TORVANE_CALL GetNamePath(char* pszDest, const char* pszSrc);

/* The name part, after the last separator (all of the text when there is none), terminated;
   returns its length. */
TORVANE_API uint32_t TORVANE_CALL GetNameRemovePath(char* pszDest, const char* pszSrc);

/* For each of the dwLength positions (zero bytes do not stop it), a capital 'A' to 'Z' of
   pszSrc is written to pszDest in its small form; the other positions of pszDest are left as
   they were, and no terminator is written. The same buffer for both lower-cases in place. */
TORVANE_API void TORVANE_CALL CharToSmallASCII(char* pszDest, const char* pszSrc, uint32_t dwLength);

/* As CharToSmallASCII, over the bytes of pszSrc before its terminator. */
TORVANE_API void TORVANE_CALL CharToSmallASCIILen(char* pszDest, const char* pszSrc);

#ifdef __cplusplus
}
#endif

#endif /* TORVANE_H */
