/*
 * A C11 caller built the way MSVC builds one: clang-cl for i686-pc-windows-msvc at /W4 /WX,
 * lld-link at its defaults (/SAFESEH included), the Windows zip's CMake package and
 * torvane.lib, and torvane.dll beside it under Wine. It goes through what differs for such
 * callers: every family's create, use and release through the short import library; the
 * callbacks the library calls with the caller-removes convention (the resource cache's load
 * and unload, the variable-key hash's delete callback) and queued calls it makes with the
 * callee-removes convention, written with MSVC's own __cdecl and __stdcall; floats returned
 * and records passed and filled (MATRIX4, VIEW_VOLUME, BOUNDING_MESH); WriteTGA and
 * WriteJPG. Prints what fails; the exit status is the verdict.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <torvane/torvane.h>

/* Counts the checks that failed; main turns any non-zero count into exit status 1. */
static int failures;

/* A failed check prints its message and counts it but does not return early, so every later family
   still runs and reports. */
static void check(int ok, const char* what) {
  if (!ok) {
    printf("msvc_caller: %s\n", what);
    failures++;
  }
}

/* ---- Memory: the static pool, the resource cache, the index creator, the variable heap ---- */

static void StaticPool(void) {
  CStaticMemoryPool* pool = CreateStaticMemoryPool();
  check(pool != NULL && InitializeStaticMemoryPool(pool, 48, 8, 64) == 1, "the static pool was not set up");
  /* The pool was set up for 48-byte blocks, so the memset below may fill the whole block; one
     allocation makes the pool's count 1. */
  unsigned char* block = (unsigned char*)LALAlloc(pool);
  check(block != NULL && LALGetAllocatedNum(pool) == 1, "LALAlloc gave no block");
  if (block != NULL) memset(block, 0x5A, 48);
  LALFree(pool, block);
  check(LALGetAllocatedNum(pool) == 0, "LALFree kept the block");
  ReleaseStaticMemoryPool(pool);
}

/* Shared with the two callbacks below; the cache test reads them to see which resources were
   loaded and unloaded, and how many times. */
static uintptr_t loads, unloads, unloadedSum;

/* The cache calls these with the caller-removes convention. */
static uintptr_t __cdecl LoadTexture(uintptr_t p1, uintptr_t p2, uintptr_t p3, uintptr_t p4) {
  /* Packs the four load arguments into one number, so each resource shows which call made it. The
     cache asks with (i + 1, 2, 3, 4), so i = 0, 1, 2 give 1234, 2234 and 3234. */
  loads++;
  return p1 * 1000 + p2 * 100 + p3 * 10 + p4;
}

static void __cdecl UnloadTexture(uintptr_t resource) {
  unloads++;
  unloadedSum += resource;
}

static void ResourceCache(void) {
  CResourcePool* cache = CreateResourcePool();
  check(cache != NULL && RCPInitialize(cache, 2, LoadTexture, UnloadTexture) == 1, "the cache was not set up");
  uint32_t owners[3] = {0, 0, 0};
  RCP_ENTRY* entries[3] = {NULL, NULL, NULL};
  for (uint32_t i = 0; i < 3; i++) {
    check(RCPAlloc(cache, &owners[i], &entries[i], i + 1, 2, 3, 4) != NULL, "RCPAlloc refused");
    /* Set to 1 after each load, so a 0 later can only be the cache clearing the slot of the entry
       it evicted. */
    owners[i] = 1;
  }
  /* Two entries: the third load unloads the newest, the second. */
  check(loads == 3 && unloads == 1 && unloadedSum == 2234, "the cache loaded or unloaded the wrong resources");
  check(owners[0] == 1 && owners[1] == 0 && owners[2] == 1, "the owner slots are wrong");
  check(entries[2] != NULL && entries[2]->dwResource == 3234, "the entry holds another resource");
  RCPRelease(cache);
  /* The release unloads the two entries still held, 1234 and 3234. The sum only matches if neither
     is unloaded twice and 2234 is not unloaded again. */
  check(unloads == 3 && unloadedSum == 2234 + 1234 + 3234, "the release did not unload each resource once");
}

static void IndexCreator(void) {
  CIndexCreator* indices = ICCreate();
  check(indices != NULL && ICInitialize(indices, 8) == 1, "the index creator was not set up");
  const uint32_t first = ICAllocIndex(indices), second = ICAllocIndex(indices);
  check(first != second && ICGetIndexNum(indices) == 2, "ICAllocIndex gave the same index twice");
  ICFreeIndex(indices, first);
  check(ICGetIndexNum(indices) == 1, "ICFreeIndex kept the index");
  ICRelease(indices);
}

static void VariableHeap(void) {
  CHeap* heap = VHPCreateHeap();
  check(heap != NULL && VHPInitialize(heap, 0x10000, 4096, 64, 16, 0, 0) == 1, "the heap was not set up");
  /* Starts at 99, not at the OK code, so the check sees VHPAlloc write the status. */
  uint32_t status = 99;
  const uint32_t a = VHPAlloc(heap, &status, 100, 1);
  /* The heap starts at 0x10000 with 4096 bytes, so a block must lie in [0x10000, 0x11000). */
  check(a >= 0x10000 && a < 0x11000 && status == TORVANE_VHP_OK, "VHPAlloc gave no block");
  uint32_t size = 0;
  const uint32_t b = VHPAllocUnit(heap, &status, 4, &size, 1);
  /* Four units come back as 64 bytes, so a unit is 16 bytes here. */
  check(b != 0 && b != a && size == 64, "VHPAllocUnit gave no block of 4 units");
  VHPFree(heap, a);
  VHPFree(heap, b);
  /* Only after both frees merge the free space back into one piece can a 4096-byte request get the
     base address. */
  check(VHPAlloc(heap, &status, 4096, 1) == 0x10000, "the freed blocks did not merge back into the chunk");
  VHPReleaseHeap(heap);
}

/* ---- Containers ---------------------------------------------------------------------------- */

static void QuickHash(void) {
  CQuickBucketHash* hash = QBHCreate();
  check(hash != NULL && QBHInitialize(hash, 16, 16) == 1, "the quick hash was not set up");
  int mesh = 7;
  /* The item is the address of a local; it is found under key 1234. */
  check(QBHInsert(hash, (uintptr_t)&mesh, 1234) != NULL, "QBHInsert refused");
  uintptr_t found = 0;
  QBH_ENTRY* entry = NULL;
  /* The select returns the entry as well as the item, and the delete below needs that entry. */
  check(QBHSelect(hash, &entry, &found, 1, 1234) == 1 && found == (uintptr_t)&mesh, "QBHSelect lost the item");
  check(QBHDelete(hash, entry) == 1 && QBHSelect(hash, &entry, &found, 1, 1234) == 0, "QBHDelete kept it");
  QBHRelease(hash);
}

static uintptr_t deletedItems;

/* The hash calls this with the caller-removes convention. */
static void __cdecl OnDelete(uintptr_t item) {
  deletedItems += item;
}

static void VarKeyHash(void) {
  CVarKeyBucketHash* hash = VBHCreate();
  check(hash != NULL && VBHInitialize(hash, 16, 32, 16) == 1, "the variable-key hash was not set up");
  const char* key = "textures/stone.dds";
  const uint32_t length = (uint32_t)strlen(key);
  /* Two items go under the same key, so the hash must keep duplicates. Their sum, 40 + 2 = 42,
     holds in either order. */
  check(VBHInsert(hash, 40, key, length) != NULL && VBHInsert(hash, 2, key, length) != NULL, "VBHInsert refused");
  /* Four slots leave room past the two stored items, so the count of 2 comes from the hash and not
     from the array's end. */
  uintptr_t items[4] = {0, 0, 0, 0};
  check(VBHSelect(hash, items, 4, key, length) == 2 && items[0] + items[1] == 42, "VBHSelect lost the items");
  /* The callback adds each deleted item to deletedItems. 42 means both items were passed, each
     once. */
  check(VBHDeleteWithKey(hash, key, length, OnDelete) == 2 && deletedItems == 42,
        "VBHDeleteWithKey did not call back once per item");
  check(VBHSelect(hash, items, 4, key, length) == 0, "VBHDeleteWithKey kept an item");
  VBHRelease(hash);
}

static void ItemTable(void) {
  CItemTable* table = ITCreate();
  check(table != NULL && ITInitialize(table, 8) == 1, "the item table was not set up");
  const uint32_t index = ITAddItem(table, 0xBEEF);
  check(index != TORVANE_IT_NO_INDEX && ITGetItem(table, index) == 0xBEEF, "the item table lost its item");
  check(ITDeleteItem(table, index) == 1 && ITGetItemNum(table) == 0, "ITDeleteItem kept the item");
  ITRelease(table);
}

/* Eight bytes on i686, a uint32_t and a float with no padding; its size is what SetType stores for
   type 0. */
typedef struct DrawCall {
  uint32_t mesh;
  float depth;
} DrawCall;

static void ItemQueue(void) {
  CItemQueue* queue = CreateItemQueue();
  check(queue != NULL && BeginInitialize(queue, 2) == 1, "the item queue was not set up");
  /* Each type gets its own value, 100 and 200. GetItemSeq hands that value back, which tells the
     reader what the type's items mean. */
  check(SetType(queue, 0, sizeof(DrawCall), 100, 4) == 1 && SetType(queue, 1, sizeof(uint32_t), 200, 4) == 1,
        "SetType refused");
  check(EndInitialize(queue) != NULL, "EndInitialize made no buffer");
  const DrawCall call = {17, 2.5f};
  const uint32_t marker = 99;
  check(PushItem(queue, 0, &call) == 1 && PushItem(queue, 1, &marker) == 1, "PushItem refused");
  /* Preset to values no item has, so the checks see GetItemSeq write both. */
  uint32_t type = 9, value = 0;
  /* Items come back in push order: the DrawCall first, then the marker. */
  const DrawCall* read = (const DrawCall*)GetItemSeq(queue, &type, &value);
  check(read != NULL && type == 0 && value == 100 && read->mesh == 17 && read->depth == 2.5f,
        "the first item came back changed");
  const uint32_t* second = (const uint32_t*)GetItemSeq(queue, &type, &value);
  check(second != NULL && type == 1 && value == 200 && *second == 99, "the second item came back changed");
  ReleaseItemQueue(queue);
}

static void SearchTree(void) {
  CKeyedSearchTree* tree = BSAECreate();
  check(tree != NULL && BSAEInitialize(tree, 16) == 1, "the search tree was not set up");
  /* Keys 10 to 90 hold items 1 to 9, so key k * 10 holds item k. */
  for (uint32_t key = 1; key <= 9; key++) check(BSAEInsertItem(tree, key * 10, key) != NULL, "BSAEInsertItem refused");
  check(BSAESearchItem(tree, 70) == 7 && BSAEGetItemNum(tree) == 9, "the search tree lost an item");
  /* A search finds the smallest key not below the one asked for: 80's item once 70 is gone. */
  check(BSAEDeleteItem(tree, BSAESearchItemContainer(tree, 70)) == 1 && BSAESearchItem(tree, 70) == 8 &&
            BSAEGetItemNum(tree) == 8,
        "BSAEDeleteItem kept the item");
  BSAERelease(tree);
}

/* Queued calls, which the library makes with the callee-removes convention: each pops its
   own arguments, two words and three. */
static uintptr_t __stdcall AddWords(uintptr_t a, uintptr_t b) {
  return a + b;
}

static uintptr_t __stdcall MultiplyWords(uintptr_t a, uintptr_t b, uintptr_t c) {
  return a * b * c;
}

static void DeferredCalls(void) {
  CDeferredCallQueue* calls = DPCQCreate();
  /* The buffer size comes from the library's own helper, not from a size worked out here. */
  check(calls != NULL && DPCQInitialize(calls, TorvaneDPCQBufferSize(4, 3)) == 1, "the call queue was not set up");
  const uintptr_t args[3] = {40, 2, 3};
  uintptr_t sum = 0, product = 0;
  /* With args {40, 2, 3}, MultiplyWords reads all three words (240) and AddWords the first two
     (42). If either popped the wrong number of words, the stack and the results would come out
     wrong. */
  check(DPCQPushDPC(calls, (DPC_FUNCTION)MultiplyWords, 3, args, &product, 5) == 1 &&
            DPCQPushDPC(calls, (DPC_FUNCTION)AddWords, 2, args, &sum, 1) == 1,
        "DPCQPushDPC refused");
  DPCQProcessWithAscSort(calls);
  check(sum == 42 && product == 240, "a queued call gave a wrong result");
  DPCQRelease(calls);
}

static void Sorts(void) {
  SORT_PAIR pairs[5];
  /* Sorted ascending the keys are -3, 0, 2, 5, 9, so the values, which were the original
     positions, read 1, 3, 4, 0, 2. */
  const int32_t keys[5] = {5, -3, 9, 0, 2};
  for (uint32_t i = 0; i < 5; i++) {
    pairs[i].iKey = keys[i];
    pairs[i].dwValue = i;
  }
  QSortIntASC(pairs, 5);
  check(pairs[0].dwValue == 1 && pairs[1].dwValue == 3 && pairs[4].dwValue == 2, "QSortIntASC gave another order");
}

/* ---- Geometry: floats returned, records passed and filled ------------------------------------ */

static void Geometry(void) {
  /* The float results come back through the i686 floating-point return register, which both sides
     must agree on. */
  check(Sin(0.0f) == 0.0f && Cos(0.0f) == 1.0f, "Sin or Cos returned a wrong float");
  const VECTOR3 origin = {0.0f, 0.0f, 0.0f}, point = {3.0f, 4.0f, 0.0f};
  /* A 3-4-5 right triangle gives exactly 5.0f. */
  check(CalcDistance(&origin, &point) == 5.0f, "CalcDistance returned a wrong float");

  MATRIX4 projection;
  check(SetProjectionMatrix(&projection, 1.0f, 0.75f, 1.0f, 100.0f) == 1, "SetProjectionMatrix refused");
  /* These are the cells a perspective projection sets: 1 where z is carried into w, and 0 in the
     last diagonal cell. */
  check(projection.m[2][3] == 1.0f && projection.m[3][3] == 0.0f, "SetProjectionMatrix filled a wrong matrix");

  MATRIX4 rotation;
  const VECTOR3 up = {0.0f, 1.0f, 0.0f};
  /* A rotation by angle 0 should be the identity, so the point must come through the transform
     unchanged. */
  SetRotationMatrix(&rotation, &up, 0.0f);
  VECTOR3 moved = point;
  TransformVector3_VPTR1(&moved, &rotation, 1);
  check(moved.x == 3.0f && moved.y == 4.0f && moved.z == 0.0f, "a rotation by 0 moved the point");

  VIEW_VOLUME volume;
  const VECTOR3 eye = {0.0f, 0.0f, -10.0f}, at = {0.0f, 0.0f, 0.0f};
  /* The eye is 10 units in front of the origin and looks at it. The origin lies between the planes
     at 1 and 100, and the point at z = -20 lies behind the eye. */
  MakeViewVolume(&volume, &eye, &at, &up, 1.0f, 1.0f, 100.0f);
  const VECTOR3 behind = {0.0f, 0.0f, -20.0f};
  check(ClipVertexWithViewVolume(&volume, &at) == 1 && ClipVertexWithViewVolume(&volume, &behind) == 0,
        "the view volume does not hold what the camera sees");

  const VECTOR3 corners[2] = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
  BOUNDING_MESH box;
  /* The two corners give a box from -1 to 1 around the camera's target, so it has to be seen. */
  check(CalcBoundingMesh(corners, 2, &box) == 1 && ClipRenderObjectWithViewVolume(&volume, &box, 0) == 1,
        "the box at the camera's target is not seen");
}

/* ---- Images and files ------------------------------------------------------------------------- */

static uint32_t frame[16 * 8];

/* Compares the first count bytes with the expected ones (count must be at most 32), then reads to
   the end to measure the file. It returns 0 without touching *size if the file will not open. */
static int FileStarts(const char* name, const unsigned char* bytes, size_t count, size_t* size) {
  unsigned char head[32];
  FILE* file = fopen(name, "rb");
  if (file == NULL) return 0;
  size_t total = fread(head, 1, sizeof head, file), more;
  const int same = total >= count && memcmp(head, bytes, count) == 0;
  unsigned char rest[256];
  while ((more = fread(rest, 1, sizeof rest, file)) > 0) total += more;
  fclose(file);
  *size = total;
  return same;
}

static void ImageFiles(void) {
  /* Every pixel has its top byte set, and the low bytes differ from pixel to pixel. */
  for (uint32_t i = 0; i < 16 * 8; i++) frame[i] = (i * 0x0010203u) | 0xFF000000u;
  size_t size = 0;
  const unsigned char tga[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 8, 0, 24, 0};
  /* Rows are 16 * 4 = 64 bytes apart at 32 bits per pixel. */
  check(WriteTGA("msvc_caller.tga", frame, 16, 8, 16 * 4, 32) == 1, "WriteTGA refused");
  /* The file must be the 18-byte header plus 3 bytes per pixel, 18 + 384 = 402 bytes, so the top
     byte of each pixel is dropped. */
  check(FileStarts("msvc_caller.tga", tga, sizeof tga, &size) && size == 18 + 16 * 8 * 3,
        "the TGA file is not the 24-bit image");
  /* Every JPEG stream opens with its start-of-image marker. */
  const unsigned char jpeg[2] = {0xFF, 0xD8};
  check(WriteJPG("msvc_caller.jpg", frame, 16, 8, 16 * 4, 32) == 1, "WriteJPG refused");
  check(FileStarts("msvc_caller.jpg", jpeg, sizeof jpeg, &size) && size > 100, "the JPEG file is not one");
  remove("msvc_caller.tga");
  remove("msvc_caller.jpg");
}

int main(void) {
  ANALYZE_INFO timing;
  /* Zeroed first, so a start count that is still 0 at the end means BeginAnalyze wrote nothing. */
  memset(&timing, 0, sizeof timing);
  BeginAnalyze(&timing);
  StaticPool();
  ResourceCache();
  IndexCreator();
  VariableHeap();
  QuickHash();
  VarKeyHash();
  ItemTable();
  ItemQueue();
  SearchTree();
  DeferredCalls();
  Sorts();
  Geometry();
  ImageFiles();
  EndAnalyze(&timing);
  check(timing.qwStartCount != 0, "BeginAnalyze stored no cycle count");
  if (failures == 0) printf("msvc_caller: every family answered as it should\n");
  /* Returns the verdict as the exit status: 0 when no check failed, 1 otherwise. */
  return failures == 0 ? 0 : 1;
}
