/*
 * torvane_types.h - every type of the Torvane interface: the object handles, the records
 * that callers lay out or read byte for byte, and the callback types.
 *
 * Included at the top of torvane.h, which declares the functions and is the manual: the
 * rules for objects, calling conventions and callbacks are in its opening section, and each
 * family's section there says how its functions use these types, and the numbers those
 * functions give or take by name. It declares no exported function. Usable from C (C11) and
 * C++ (C++11; torvane.hpp needs C++17).
 *
 * Layouts: the geometry records and ANALYZE_INFO are made of fields of fixed size and have
 * the same layout on every target. The other records hold pointers or pointer-sized values,
 * which are 8 bytes on x86-64; their 32-bit x86 layouts are the ones callers rely on and are
 * checked below at compile time.
 */
#ifndef TORVANE_TYPES_H
#define TORVANE_TYPES_H

#if defined(__cplusplus)
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201103L
#error "torvane.h needs C++11 or later"
#endif
#elif !defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L
#error "torvane.h needs C11 or later: compile with -std=c11"
#endif

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h> /* static_assert in C11 */
#endif

/* The version of these headers, the same as the library's built with them. */
#define TORVANE_VERSION_MAJOR 0
#define TORVANE_VERSION_MINOR 1
#define TORVANE_VERSION_PATCH 0

/* Calling conventions on 32-bit x86: TORVANE_CALL is stdcall, TORVANE_CDECL is cdecl. Both
   are empty on x86-64, whose platform has one convention. */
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

/* Defined on 32-bit x86, where the layouts of the records that hold pointers are checked. */
#if defined(__i386__) || defined(_M_IX86)
#define TORVANE_32BIT 1
#endif

/* ==== Object handles ===================================================================== */

/* Opaque: an object is made by its family's create function and reached through its handle
   only. */
typedef struct CStaticMemoryPool CStaticMemoryPool;   /* static memory pool (LAL) */
typedef struct CResourcePool CResourcePool;           /* resource cache pool (RCP) */
typedef struct CIndexCreator CIndexCreator;           /* index creator (IC) */
typedef struct CHeap CHeap;                           /* variable heap (VHP) */
typedef struct CQuickBucketHash CQuickBucketHash;     /* quick bucket hash (QBH) */
typedef struct CVarKeyBucketHash CVarKeyBucketHash;   /* variable-key bucket hash (VBH) */
typedef struct CItemTable CItemTable;                 /* item table (IT) */
typedef struct CItemQueue CItemQueue;                 /* typed item queue */
typedef struct CKeyedSearchTree CKeyedSearchTree;     /* keyed search tree (BSAE) */
typedef struct CDeferredCallQueue CDeferredCallQueue; /* deferred call queue (DPCQ) */

/* Opaque entries of the two hashes, as their inserts return them. */
typedef struct QBH_ENTRY QBH_ENTRY;
typedef struct VBH_ENTRY VBH_ENTRY;

/* One node per distinct key of a keyed search tree; internal, reached only through
   ITEM_CONTAINER.pKeyNode. */
typedef struct KEY_NODE KEY_NODE;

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

/* ==== Resource cache pool ================================================================ */

/* The three list words inside an entry. List pointers point at links, not entry starts. */
typedef struct RCP_LINK {
    struct RCP_LINK* pNewer;       /* link of the next newer entry; null for the newest */
    struct RCP_ENTRY* pThisEntry;  /* the entry that holds this link */
    struct RCP_LINK* pOlder;       /* link of the next older entry; null for the oldest */
} RCP_LINK;

/* One loaded resource, as RCPAlloc returns it: five words, 20 bytes on 32-bit x86. */
typedef struct RCP_ENTRY {
    uint32_t* pdwOwnerSlot; /* the caller's slot, set to 0 when this resource is unloaded */
    RCP_LINK link;          /* the entry's place in the cache's newest-to-oldest list */
    uintptr_t dwResource;   /* what the load function returned */
} RCP_ENTRY;

#ifdef TORVANE_32BIT
static_assert(sizeof(RCP_LINK) == 12, "RCP_LINK is three 32-bit words");
static_assert(sizeof(RCP_ENTRY) == 20, "RCP_ENTRY is five 32-bit words");
static_assert(offsetof(RCP_ENTRY, link) == 4, "RCP_ENTRY layout");
static_assert(offsetof(RCP_ENTRY, link) + offsetof(RCP_LINK, pThisEntry) == 8, "RCP_ENTRY layout");
static_assert(offsetof(RCP_ENTRY, link) + offsetof(RCP_LINK, pOlder) == 12, "RCP_ENTRY layout");
static_assert(offsetof(RCP_ENTRY, dwResource) == 16, "RCP_ENTRY layout");
#endif

/* The caller's load and unload functions (cdecl on 32-bit x86). Load gets RCPAlloc's four
   parameters and returns the resource; unload gets that resource back. */
typedef uintptr_t (TORVANE_CDECL* RCP_LOAD_FUNC)(uintptr_t dwParam1, uintptr_t dwParam2, uintptr_t dwParam3,
                                                 uintptr_t dwParam4);
typedef void (TORVANE_CDECL* RCP_UNLOAD_FUNC)(uintptr_t dwResource);

/* ==== Variable heap ====================================================================== */

/* What VHPAlloc and VHPAllocUnit store through pdwError. */
#define TORVANE_VHP_OK 0u                /* a block was allocated */
#define TORVANE_VHP_SIZE_ABOVE_CHUNK 1u  /* bCheckSize was set and the size exceeds a chunk */
#define TORVANE_VHP_NO_FIT 2u            /* no free block is large enough */
#define TORVANE_VHP_NO_RECORD 4u         /* the block found could not be split: no record for the rest */

/* ==== Variable-key bucket hash =========================================================== */

/* Called by VBHDeleteWithKey with the item of each entry it removes (cdecl on 32-bit x86:
   the caller removes the argument). Its result, if any, is ignored. */
typedef void(TORVANE_CDECL* VBH_DELETE_CALLBACK)(uintptr_t dwItem);

/* ==== Item table ========================================================================= */

/* What ITAddItem gives when the table is full. */
#define TORVANE_IT_NO_INDEX 0xFFFFFFFFu

/* ==== Keyed search tree ================================================================== */

/*
 * ITEM_CONTAINER: one stored item, as BSAEInsertItem and BSAESearchItemContainer return
 * it. The caller may read it and follow pNext to every older item under the same key.
 * 20 bytes on 32-bit x86, no padding.
 */
typedef struct ITEM_CONTAINER {
    KEY_NODE* pKeyNode;            /* the key's node; null while the container is free */
    struct ITEM_CONTAINER* pPrev;  /* newer item under the same key; null for the newest */
    struct ITEM_CONTAINER* pNext;  /* older item under the same key; null for the oldest */
    uintptr_t dwItem;              /* the caller's item; 0 while the container is free */
    uint32_t dwKey;                /* the item's key */
} ITEM_CONTAINER;

#ifdef TORVANE_32BIT
static_assert(sizeof(ITEM_CONTAINER) == 20, "ITEM_CONTAINER is five 32-bit words");
static_assert(offsetof(ITEM_CONTAINER, pPrev) == 4, "ITEM_CONTAINER layout");
static_assert(offsetof(ITEM_CONTAINER, pNext) == 8, "ITEM_CONTAINER layout");
static_assert(offsetof(ITEM_CONTAINER, dwItem) == 12, "ITEM_CONTAINER layout");
static_assert(offsetof(ITEM_CONTAINER, dwKey) == 16, "ITEM_CONTAINER layout");
#endif

/* ==== Deferred call queue ================================================================ */

/* A queued function, whatever its parameters: cast to this type for DPCQPushDPC. What such
   functions take and return is in the deferred call queue's section of torvane.h. */
typedef void(TORVANE_CALL* DPC_FUNCTION)(void);

/* The most argument words of one queued call. */
#define TORVANE_DPCQ_MAX_ARG_NUM 16380u

/*
 * The dwBufferSize for DPCQInitialize that holds dwCallNum calls of dwWordNum argument words
 * each: the least size that meets both of the queue's limits, dwBufferSize / 32 calls and
 * 12 + 4 x dwWordNum bytes of the buffer a call. 0 when no size does (dwWordNum above
 * TORVANE_DPCQ_MAX_ARG_NUM, or a size beyond 32 bits).
 */
static inline uint32_t TorvaneDPCQBufferSize(uint32_t dwCallNum, uint32_t dwWordNum) {
    const uint32_t callBytes = 12u + 4u * dwWordNum;
    const uint32_t perCall = callBytes > 32u ? callBytes : 32u;
    if (dwWordNum > TORVANE_DPCQ_MAX_ARG_NUM || dwCallNum > 0xFFFFFFFFu / perCall) return 0u;
    return dwCallNum * perCall;
}

/* ==== Sorting and sort links ============================================================= */

/*
 * SORT_PAIR: one element of the arrays the sorts take. The key is read as a signed 32-bit
 * integer by the QSortInt functions and as a float by the QSortFloat functions; the value
 * is never read, only moved with its key. 8 bytes on 32-bit x86, no padding.
 */
typedef struct SORT_PAIR {
    union {
        int32_t iKey; /* key of QSortIntASC and QSortIntDSC */
        float flKey;  /* key of QSortFloatASC and QSortFloatDSC */
    };
    uintptr_t dwValue; /* the caller's value (a pointer, an index, ...) */
} SORT_PAIR;

/*
 * SORT_LINK: the caller's list node, usually the start of a larger record. The link
 * functions read and write pPrev and pNext only. 12 bytes on 32-bit x86: pPrev at offset
 * 0, pNext at offset 8.
 */
typedef struct SORT_LINK {
    struct SORT_LINK* pPrev; /* node nearer the head; null at the head */
    uintptr_t dwUserValue;   /* the caller's; never read or written by the link functions */
    struct SORT_LINK* pNext; /* node nearer the tail; null at the tail */
} SORT_LINK;

#ifdef TORVANE_32BIT
static_assert(sizeof(SORT_PAIR) == 8, "SORT_PAIR is a 32-bit key and a 32-bit value");
static_assert(offsetof(SORT_PAIR, dwValue) == 4, "SORT_PAIR layout");
static_assert(sizeof(SORT_LINK) == 12, "SORT_LINK is three 32-bit words");
static_assert(offsetof(SORT_LINK, dwUserValue) == 4, "SORT_LINK layout");
static_assert(offsetof(SORT_LINK, pNext) == 8, "SORT_LINK layout");
#endif

/* ==== Geometry records =================================================================== */

/*
 * Fields of fixed size only (most of them 32-bit floats), so every record has the same size
 * and layout on every target, 32-bit and 64-bit alike. Their conventions (frame, row
 * vectors, planes) are in the geometry section of torvane.h.
 */

/* A point, direction or normal. Arrays are packed unless a function takes a stride. */
typedef struct VECTOR3 {
    float x, y, z;
} VECTOR3;

typedef struct VECTOR4 {
    float x, y, z, w;
} VECTOR4;

/* Row by row: m[r][c] is the element of row r + 1 and column c + 1 (m[3][0..2] is the
   translation). */
typedef struct MATRIX4 {
    float m[4][4];
} MATRIX4;

/* The plane a*x + b*y + c*z + d = 0. */
typedef struct PLANE {
    float a, b, c, d;
} PLANE;

/* Vector part first, scalar part last: the rotation by angle t about the unit axis n is
   (n * sin(t/2), cos(t/2)). */
typedef struct QUATERNION {
    float x, y, z, w;
} QUATERNION;

typedef struct BOUNDING_SPHERE {
    VECTOR3 v3Centre;
    float flRadius;
} BOUNDING_SPHERE;

/* Indices of VIEW_VOLUME.planeSide, in their stored order. */
enum {
    VIEW_VOLUME_LEFT = 0,
    VIEW_VOLUME_RIGHT = 1,
    VIEW_VOLUME_BOTTOM = 2,
    VIEW_VOLUME_TOP = 3
};

/*
 * What a camera sees: four side planes whose unit normals point out of the volume (a point
 * is inside the side walls when its signed value is <= 0 for all four), and a far limit
 * that is a plain distance from the eye. There is no near plane. A perspective volume's
 * side planes pass through the eye; an orthographic volume's are parallel to the view
 * direction.
 */
typedef struct VIEW_VOLUME {
    VECTOR3 v3Eye;
    PLANE planeSide[4];  /* left, right, bottom, top */
    float flFar;         /* how far from the eye the volume reaches */
    uint32_t bOrtho;     /* 1: built by MakeViewVolumeWithOrtho; 0: by MakeViewVolumeWithSelectRange */
    float flOrthoWidth;  /* written by MakeViewVolumeWithOrtho only */
} VIEW_VOLUME;

/*
 * An oriented box with a sphere around it. Corner order, for a box from (min, max):
 *   0 (min x, max y, max z)   1 (min x, min y, max z)   2 (max x, min y, max z)   3 (max x, max y, max z)
 *   4 (min x, max y, min z)   5 (min x, min y, min z)   6 (max x, min y, min z)   7 (max x, max y, min z)
 * Corner k + 4 is corner k moved to the smallest z. A transform keeps each index on the
 * same corner of the object's own box.
 */
typedef struct BOUNDING_MESH {
    VECTOR3 v3Corner[8];
    BOUNDING_SPHERE sphere;
} BOUNDING_MESH;

/* A caller's transform record of 46 floats. The library only resets it (ResetTM); the
   meaning of the fields is the caller's. */
typedef struct TM_RECORD {
    float flField1[3];  /* reset to 0, 0, 0 */
    float flField2[4];  /* reset to 0, 0, 0, 0 */
    float flField3[3];  /* reset to 1, 1, 1 */
    float flField4[4];  /* reset to 0, 0, 0, 0 */
    MATRIX4 matrix1;    /* reset to the identity */
    MATRIX4 matrix2;    /* reset to the identity */
} TM_RECORD;

/* Only 32-bit fields: the same layout on every target. */
static_assert(sizeof(VECTOR3) == 12, "VECTOR3 is 12 bytes");
static_assert(sizeof(VECTOR4) == 16, "VECTOR4 is 16 bytes");
static_assert(sizeof(MATRIX4) == 64, "MATRIX4 is 64 bytes");
static_assert(sizeof(PLANE) == 16, "PLANE is 16 bytes");
static_assert(sizeof(QUATERNION) == 16, "QUATERNION is 16 bytes");
static_assert(sizeof(BOUNDING_SPHERE) == 16, "BOUNDING_SPHERE is 16 bytes");
static_assert(offsetof(BOUNDING_SPHERE, flRadius) == 12, "BOUNDING_SPHERE layout");
static_assert(sizeof(VIEW_VOLUME) == 88, "VIEW_VOLUME is 88 bytes");
static_assert(offsetof(VIEW_VOLUME, planeSide) == 12, "VIEW_VOLUME layout");
static_assert(offsetof(VIEW_VOLUME, flFar) == 76, "VIEW_VOLUME layout");
static_assert(offsetof(VIEW_VOLUME, bOrtho) == 80, "VIEW_VOLUME layout");
static_assert(offsetof(VIEW_VOLUME, flOrthoWidth) == 84, "VIEW_VOLUME layout");
static_assert(sizeof(BOUNDING_MESH) == 112, "BOUNDING_MESH is 112 bytes");
static_assert(offsetof(BOUNDING_MESH, sphere) == 96, "BOUNDING_MESH layout");
static_assert(sizeof(TM_RECORD) == 184, "TM_RECORD is 46 floats");
static_assert(offsetof(TM_RECORD, flField3) == 28, "TM_RECORD layout");
static_assert(offsetof(TM_RECORD, matrix1) == 56, "TM_RECORD layout");
static_assert(offsetof(TM_RECORD, matrix2) == 120, "TM_RECORD layout");

/* ---- Records of light culling and screen picking ---------------------------------------- */

/* The caller's description of one light: 22 32-bit fields, passed as a packed array.
   ClipLightWithRS reads the position, the range and the light value; the other fields are
   the caller's own and never read. */
typedef struct LIGHT_RECORD {
    uint32_t dwCallerFields1[3];  /* fields 1-3, not read */
    VECTOR3 v3Position;           /* fields 4-6 */
    float flRange;                /* field 7: radius of the light's sphere of influence */
    uint32_t dwCallerFields2[12]; /* fields 8-19, not read */
    uint32_t dwLightValue;        /* field 20: copied unchanged into the links */
    uint32_t dwCallerFields3[2];  /* fields 21-22, not read */
} LIGHT_RECORD;

/* One light that reaches an object, written by ClipLightWithRS. 8 bytes (3 of padding). */
typedef struct LIGHT_LINK {
    uint32_t dwLightValue;
    uint8_t byLightIndex;
} LIGHT_LINK;

/* A position on the screen in pixels. */
typedef struct SCREEN_POINT {
    int32_t x, y;
} SCREEN_POINT;

/* A viewport on the screen in pixels; right and bottom belong to the rectangle. */
typedef struct SCREEN_RECT {
    int16_t left, top, right, bottom;
} SCREEN_RECT;

static_assert(sizeof(LIGHT_RECORD) == 88, "LIGHT_RECORD is 22 fields");
static_assert(offsetof(LIGHT_RECORD, v3Position) == 12, "LIGHT_RECORD layout");
static_assert(offsetof(LIGHT_RECORD, flRange) == 24, "LIGHT_RECORD layout");
static_assert(offsetof(LIGHT_RECORD, dwLightValue) == 76, "LIGHT_RECORD layout");
static_assert(sizeof(LIGHT_LINK) == 8, "LIGHT_LINK is 8 bytes");
static_assert(offsetof(LIGHT_LINK, byLightIndex) == 4, "LIGHT_LINK layout");
static_assert(sizeof(SCREEN_POINT) == 8, "SCREEN_POINT is 8 bytes");
static_assert(sizeof(SCREEN_RECT) == 8, "SCREEN_RECT is 8 bytes");
static_assert(offsetof(SCREEN_RECT, bottom) == 6, "SCREEN_RECT layout");

/* ---- Skinning ---------------------------------------------------------------------------- */

/* One bone's copy of a skinned vertex: 32 bytes on every target. */
typedef struct BONE_INFLUENCE {
    uint32_t dwBoneIndex;  /* index into the bone matrix array */
    float flWeight;        /* applied as it is: neither normalised nor checked */
    VECTOR3 v3Position;    /* the vertex in this bone's space */
    VECTOR3 v3Normal;      /* its normal in this bone's space (read by the normal variants) */
} BONE_INFLUENCE;

/*
 * One skinned vertex: its influence count and the address of its influences. Packed with
 * no gaps, so records follow one another every 5 bytes on 32-bit x86 (9 on x86-64) and the
 * address is unaligned: read and write it with a byte copy, never through a pointer to it.
 */
#pragma pack(push, 1)
typedef struct PHYSIQUE_VERTEX {
    uint8_t byInfluenceNum;        /* 0 to 255 */
    BONE_INFLUENCE* pInfluences;   /* byInfluenceNum records, one after another */
} PHYSIQUE_VERTEX;
#pragma pack(pop)

static_assert(sizeof(BONE_INFLUENCE) == 32, "BONE_INFLUENCE is 32 bytes");
static_assert(offsetof(BONE_INFLUENCE, v3Position) == 8, "BONE_INFLUENCE layout");
static_assert(offsetof(BONE_INFLUENCE, v3Normal) == 20, "BONE_INFLUENCE layout");
static_assert(sizeof(PHYSIQUE_VERTEX) == 1 + sizeof(void*), "PHYSIQUE_VERTEX is packed");
static_assert(offsetof(PHYSIQUE_VERTEX, pInfluences) == 1, "PHYSIQUE_VERTEX layout");

/* ---- Face lists -------------------------------------------------------------------------- */

/* One triangle of a face list: 36 bytes on every target. */
typedef struct FACE {
    VECTOR3 v3Centre;   /* the mean of the three corners */
    PLANE plane;        /* unit normal along (P1 - P0) x (P2 - P0), d = -normal . P0 */
    uint16_t wIndex[3]; /* the vertex indices, in the order of the index list */
    uint16_t wMarker;   /* 0xFFFF from BuildFaceList; read by nothing */
} FACE;

static_assert(sizeof(FACE) == 36, "FACE is 36 bytes");
static_assert(offsetof(FACE, plane) == 12, "FACE layout");
static_assert(offsetof(FACE, wIndex) == 28, "FACE layout");
static_assert(offsetof(FACE, wMarker) == 34, "FACE layout");

/* ---- Image maps -------------------------------------------------------------------------- */

/* One texel of a texture plane: 36 bytes on every target; SetBitmapFromTexturePlane reads the
   colour and the place, the rest is the caller's. */
typedef struct PLANE_TEXEL {
    uint32_t dwColour;           /* 0xAARRGGBB */
    uint8_t abyOwn0[12];
    uint16_t wX;                 /* column in the bitmap */
    uint16_t wY;                 /* row in the bitmap */
    uint8_t abyOwn1[16];
} PLANE_TEXEL;

/* A texture plane: 100 bytes on 32-bit x86 (112 on x86-64, the address being 8 bytes and
   8-aligned); SetBitmapFromTexturePlane reads the texel count and address. */
typedef struct TEXTURE_PLANE {
    uint8_t abyOwn0[88];
    uint32_t dwTexelNum;
    PLANE_TEXEL* pTexels;        /* dwTexelNum records, one after another */
    uint32_t dwOwn1;
} TEXTURE_PLANE;

static_assert(sizeof(PLANE_TEXEL) == 36, "PLANE_TEXEL is 36 bytes");
static_assert(offsetof(PLANE_TEXEL, wX) == 16 && offsetof(PLANE_TEXEL, wY) == 18, "PLANE_TEXEL layout");
static_assert(offsetof(TEXTURE_PLANE, dwTexelNum) == 88, "TEXTURE_PLANE layout");
static_assert(offsetof(TEXTURE_PLANE, pTexels) == (sizeof(void*) == 4 ? 92 : 96), "TEXTURE_PLANE layout");
static_assert(sizeof(TEXTURE_PLANE) == (sizeof(void*) == 4 ? 100 : 112), "TEXTURE_PLANE is 100 bytes on x86");

#endif /* TORVANE_TYPES_H */
