/*
 * torvane.hpp - a header-only C++17 layer over the Torvane C interface.
 *
 * Owners for every object with a create and a release function, so that C++ callers free
 * each object exactly once without writing the release by hand; typed methods where the C
 * interface would make them cast (items that are the caller's pointers or ids, string keys,
 * queued functions of any calling convention); a camera record and the matrix steps a camera
 * needs. Everything here is inline and calls the exports of torvane.h one for one: the layer
 * exports nothing, allocates nothing, throws nothing and adds no behaviour. What each method
 * does is what the export of the same name (with the family's prefix) does; torvane.h is the
 * manual.
 *
 * ==== Names ==============================================================================
 *
 *  - Everything torvane.h and torvane_types.h declare is in namespace torvane: the exports
 *    (torvane::Sin, torvane::LALAlloc), the records and handles (torvane::MATRIX4,
 *    torvane::CHeap), the callback types, the VIEW_VOLUME_* enumerators and
 *    torvane::TorvaneDPCQBufferSize. Including torvane.hpp alone adds no name to the global
 *    namespace (beyond those of <stddef.h> and <stdint.h>, which it includes), so an
 *    engine's own Sin, Clear or GetItem stays its own. The macros stay macros (TORVANE_CALL,
 *    TORVANE_CDECL, TORVANE_VERSION_*, TORVANE_IT_NO_INDEX, TORVANE_VHP_*,
 *    TORVANE_DPCQ_MAX_ARG_NUM).
 *  - The exports in torvane:: are the library's functions themselves: a function declared
 *    extern "C" in a namespace keeps its C link name and its calling convention.
 *  - Rule: a translation unit that also uses the global C names includes torvane.h (itself,
 *    or through any header that includes it; torvane_types.h alone counts as well) BEFORE
 *    torvane.hpp. torvane.hpp then makes torvane:: name those same records and functions,
 *    and both spellings may be mixed. When torvane.hpp comes first, the C declarations exist
 *    only inside torvane::, and a later #include "torvane.h" adds nothing (its include guard
 *    is already set): the first use of a global C name then fails to compile, never
 *    silently. The library's own tests that reach internal headers (which include
 *    torvane.h) include those first. (A second reading at global scope cannot serve: its records would be other
 *    types, and a C function is one function whatever namespace declares it, so its two
 *    declarations would conflict.)
 *
 * ==== Contents ===========================================================================
 *
 *   class or function          owns / gives            exports (torvane.h)
 *   Owner                      any handle below        the family's release function
 *   StaticMemoryPool           CStaticMemoryPool       LAL, *StaticMemoryPool
 *   ResourcePool               CResourcePool           RCP, CreateResourcePool
 *   IndexCreator               CIndexCreator           IC
 *   Heap, HeapAllocation       CHeap                   VHP
 *   QuickBucketHash<Item>      CQuickBucketHash        QBH, QBDeleteAll
 *   VarKeyBucketHash<Item>     CVarKeyBucketHash       VBH
 *   ItemTable<Item>            CItemTable              IT
 *   ItemQueue                  CItemQueue              *ItemQueue, BeginInitialize, SetType, ...
 *   KeyedSearchTree<Item>      CKeyedSearchTree        BSAE
 *   DeferredCallQueue          CDeferredCallQueue      DPCQ
 *   Multiply, Inverse, LookAt  MATRIX4                 none (inline arithmetic)
 *   Camera, ViewMatrix,        VIEW_VOLUME, MATRIX4    MakeViewVolume, SetProjectionMatrix
 *   ViewVolume, ProjectionMatrix
 *
 * ==== How the owners behave ==============================================================
 *
 *  - Create() makes the object and returns its owner, which is null (false in a test) when
 *    memory ran out. Nothing else creates: a default-constructed owner is null, and one
 *    constructed from a handle adopts it.
 *  - The destructor releases the object. An owner moves and never copies: the owner moved
 *    from holds null and releases nothing; assigning over a live owner releases the object
 *    it held first. reset() releases early; release() gives the handle up unreleased; get()
 *    is the handle, for any export the layer does not wrap.
 *  - Initialisation and every other result come back as the export gives them (1 or 0 as
 *    bool). Initialisers are [[nodiscard]]: a failed one is never silently passed over.
 *  - Methods on a null owner pass the null handle on, and the export refuses it (torvane.h,
 *    "Rules that hold for every object").
 *  - Item in the typed classes is what is stored: a pointer (Mesh*, const Mesh*) or an
 *    integer or enumeration id no wider than a pointer. Items travel as the C interface's
 *    pointer-sized item words and come back exactly as stored (a signed id keeps its sign).
 *    Select and GetAllItem write item words to the caller's array: an Item array for
 *    pointers, a uintptr_t array for ids (read each back with static_cast<Item>), so the
 *    same code compiles for 32-bit and 64-bit targets.
 *  - Callbacks keep the types of torvane_types.h (RCP_LOAD_FUNC, RCP_UNLOAD_FUNC,
 *    VBH_DELETE_CALLBACK, DPC_FUNCTION), calling conventions included; PushDPC takes more
 *    (see DeferredCallQueue).
 *
 * ==== Lifetimes: which owner is declared after which =====================================
 *
 * Owners that are members of one record, or locals of one scope, are destroyed in the
 * reverse order of their declaration. Some objects keep the caller's things past the call
 * that gave them (torvane.h, "What an object keeps of the caller's"), and use them later:
 *
 *  - the resource cache keeps its load and unload functions until its release returns, and
 *    each resource's owner slot (the uint32_t* of RCPAlloc) until the resource is unloaded,
 *    which RCPFree, RCPFreeAll, evictions and the release (the owner's destructor) do: the
 *    release calls unload for every resource still loaded and writes 0 to its slot;
 *  - the deferred call queue keeps each call's function and result address until the call is
 *    cleared, and every run writes the results again;
 *  - every other object keeps values only (a pointer item is the caller's to keep valid).
 *
 * So declare a ResourcePool AFTER everything its unload function uses (the heap whose blocks
 * it frees, the hash whose entries it deletes, the pool of its records) and after the owner
 * slots: it is destroyed first, while they are all still alive. Declared before them, its
 * release would run the unloads on freed objects and write through freed slots. Likewise a
 * DeferredCallQueue is declared after what its queued calls use and after their result
 * words, so that no run can outlive them. Nothing may destroy or reset an owner from a
 * callback of that same object, except the deferred call queue's (see DeferredCallQueue).
 *
 *   struct AssetManager {                       // destroyed bottom to top
 *     torvane::StaticMemoryPool records;        // Asset records (unload frees them)
 *     torvane::VarKeyBucketHash<Asset*> names;  // names (unload deletes them)
 *     torvane::Heap heap;                       // asset memory (unload frees it)
 *     uint32_t slots[kMaxAssets];               // owner slots (the cache writes 0 to them)
 *     torvane::ResourcePool cache;              // last: released first, all above alive
 *   };
 *
 * ==== Matrices and the camera ============================================================
 *
 * MATRIX4 holds row vectors' matrices as the library's transforms use them (torvane.h,
 * geometry): p' = (x, y, z, 1) x M, translation in m[3][0..2], views left-handed (x right,
 * y up, z forward). Multiply(a, b) applies a first. MakeViewVolume takes the full horizontal
 * angle and width / height, SetProjectionMatrix the full vertical angle and height / width;
 * Camera holds one vertical angle and one width / height aspect and converts for each, so
 * the volume and the projection see the same picture.
 */
#ifndef TORVANE_HPP
#define TORVANE_HPP

#if !defined(__cplusplus) || (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "torvane.hpp needs C++17 or later: compile with -std=c++17"
#endif

// The C headers' own includes, made first at global scope: inside namespace torvane below,
// their include guards then keep them out.
#include <stddef.h>
#include <stdint.h>

#include <cmath>
#include <string_view>
#include <type_traits>

#ifdef TORVANE_TYPES_H
// torvane.h (or torvane_types.h alone) came first: its records are global. torvane:: names
// the same records, and the second reading of torvane.h below redeclares its functions in
// torvane:: with those very types (torvane_types.h is not read again), so they are the same
// C functions.
namespace torvane {
using ::ANALYZE_INFO;
using ::BONE_INFLUENCE;
using ::BOUNDING_MESH;
using ::BOUNDING_SPHERE;
using ::CDeferredCallQueue;
using ::CHeap;
using ::CIndexCreator;
using ::CItemQueue;
using ::CItemTable;
using ::CKeyedSearchTree;
using ::CQuickBucketHash;
using ::CResourcePool;
using ::CStaticMemoryPool;
using ::CVarKeyBucketHash;
using ::DPC_FUNCTION;
using ::FACE;
using ::ITEM_CONTAINER;
using ::KEY_NODE;
using ::LIGHT_LINK;
using ::LIGHT_RECORD;
using ::MATRIX4;
using ::PHYSIQUE_VERTEX;
using ::PLANE;
using ::PLANE_TEXEL;
using ::QBH_ENTRY;
using ::QUATERNION;
using ::RCP_ENTRY;
using ::RCP_LINK;
using ::RCP_LOAD_FUNC;
using ::RCP_UNLOAD_FUNC;
using ::SCREEN_POINT;
using ::SCREEN_RECT;
using ::SORT_LINK;
using ::SORT_PAIR;
using ::TEXTURE_PLANE;
using ::TM_RECORD;
using ::TorvaneDPCQBufferSize;
using ::VBH_DELETE_CALLBACK;
using ::VBH_ENTRY;
using ::VECTOR3;
using ::VECTOR4;
using ::VIEW_VOLUME;
using ::VIEW_VOLUME_BOTTOM;
using ::VIEW_VOLUME_LEFT;
using ::VIEW_VOLUME_RIGHT;
using ::VIEW_VOLUME_TOP;
}  // namespace torvane
#undef TORVANE_H
#endif

namespace torvane {
#include "torvane.h"  // NOLINT(bugprone-suspicious-include): declared inside the namespace on purpose
}  // namespace torvane

namespace torvane {

// What ItemTable::AddItem gives when the table is full.
constexpr uint32_t kNoItemIndex = TORVANE_IT_NO_INDEX;

namespace detail {

// An item type: a pointer, or an integer or enumeration that fits an item word.
template <typename Item>
constexpr bool kIsItem =
    (std::is_pointer_v<Item> || std::is_integral_v<Item> || std::is_enum_v<Item>) && sizeof(Item) <= sizeof(uintptr_t);

// What the select and listing exports write for each item: the pointer itself (an item
// word holds exactly one pointer), or for ids the word, which may be wider than the id.
template <typename Item>
using ItemSlot = std::conditional_t<std::is_pointer_v<Item>, Item, uintptr_t>;

template <typename Item>
uintptr_t ItemWord(Item item) noexcept {
  static_assert(kIsItem<Item>, "items are pointers, or integer or enumeration ids no wider than a pointer");
  if constexpr (std::is_pointer_v<Item>) {
    return reinterpret_cast<uintptr_t>(item);
  } else {
    return static_cast<uintptr_t>(item);
  }
}

template <typename Item>
Item ItemFromWord(uintptr_t word) noexcept {
  if constexpr (std::is_pointer_v<Item>) {
    return reinterpret_cast<Item>(word);
  } else {
    return static_cast<Item>(word);
  }
}

template <typename Item>
uintptr_t* ItemWords(ItemSlot<Item>* slots) noexcept {
  static_assert(sizeof(ItemSlot<Item>) == sizeof(uintptr_t), "an item word holds exactly one pointer");
  return reinterpret_cast<uintptr_t*>(slots);
}

// Key lengths are 32-bit; a longer view is passed as the longest length, which every hash
// refuses (its keys are at most dwMaxKeyLength bytes).
inline uint32_t KeyLength(std::string_view key) noexcept {
  return key.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(key.size());
}

// The plain (default convention) function pointer a captureless lambda converts to.
template <typename Lambda, typename Result, typename... Words>
auto PlainFunction(const Lambda& lambda, Result (Lambda::*)(Words...) const) noexcept -> Result (*)(Words...) {
  return lambda;
}

}  // namespace detail

// Sole owner of one object handle, released by ReleaseFunction; the base of every class
// below. Move-only. A null owner releases nothing.
template <typename Handle, void(TORVANE_CALL* ReleaseFunction)(Handle*)>
class Owner {
 public:
  Owner() noexcept = default;
  explicit Owner(Handle* handle) noexcept : handle_(handle) {}
  Owner(Owner&& other) noexcept : handle_(other.release()) {}
  // Safe on itself: the handle is taken before anything is released.
  Owner& operator=(Owner&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { reset(); }

  Handle* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // Gives the handle up without releasing it; the caller releases it from now on.
  [[nodiscard]] Handle* release() noexcept {
    Handle* handle = handle_;
    handle_ = nullptr;
    return handle;
  }

  // Releases the object held (if any) and holds handle instead.
  void reset(Handle* handle = nullptr) noexcept {
    Handle* old = handle_;
    handle_ = handle;
    if (old != nullptr) ReleaseFunction(old);
  }

 private:
  Handle* handle_ = nullptr;
};

// Static memory pool: fixed-size blocks, released with ReleaseStaticMemoryPool. Alloc<T>()
// is Alloc() cast to T*: the block's bytes, not a constructed T, and aligned for T only
// when the block size is a multiple of the pointer size (torvane.h, LALAlloc).
class StaticMemoryPool : public Owner<CStaticMemoryPool, ReleaseStaticMemoryPool> {
 public:
  using Owner::Owner;
  [[nodiscard]] static StaticMemoryPool Create() noexcept { return StaticMemoryPool(CreateStaticMemoryPool()); }

  [[nodiscard]] bool Initialize(uint32_t blockSize, uint32_t growNum, uint32_t maxBlockNum) noexcept {
    return InitializeStaticMemoryPool(get(), blockSize, growNum, maxBlockNum) != 0;
  }
  [[nodiscard]] void* Alloc() noexcept { return LALAlloc(get()); }
  template <typename T>
  [[nodiscard]] T* Alloc() noexcept {
    return static_cast<T*>(LALAlloc(get()));
  }
  void Free(void* block) noexcept { LALFree(get(), block); }
  void FreeWithCheck(void* block) noexcept { LALFreeWithCheck(get(), block); }
  void EnableBlockCheck(bool enable) noexcept { LALEnableBlockCheck(get(), enable ? 1 : 0); }
  uint32_t GetAllocatedNum() const noexcept { return LALGetAllocatedNum(get()); }
};

// Resource cache pool: loaded resources, unloaded (each once) by Free, FreeAll and the
// destructor (RCPRelease), each unload writing 0 to the resource's owner slot. Declare it
// after the owner slots and after every owner its load and unload functions use
// ("Lifetimes" above). The load and unload functions must not destroy or reset this owner.
class ResourcePool : public Owner<CResourcePool, RCPRelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static ResourcePool Create() noexcept { return ResourcePool(CreateResourcePool()); }

  [[nodiscard]] bool Initialize(uint32_t maxEntryNum, RCP_LOAD_FUNC load, RCP_UNLOAD_FUNC unload) noexcept {
    return RCPInitialize(get(), maxEntryNum, load, unload) != 0;
  }
  RCP_ENTRY* Alloc(uint32_t* ownerSlot, RCP_ENTRY** entry, uintptr_t param1, uintptr_t param2, uintptr_t param3,
                   uintptr_t param4) noexcept {
    return RCPAlloc(get(), ownerSlot, entry, param1, param2, param3, param4);
  }
  void Free(RCP_ENTRY* entry) noexcept { RCPFree(get(), entry); }
  void FreeAll() noexcept { RCPFreeAll(get()); }
};

// Index creator: indices 1 to a maximum, 0 for none; released with ICRelease.
class IndexCreator : public Owner<CIndexCreator, ICRelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static IndexCreator Create() noexcept { return IndexCreator(ICCreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxIndexNum) noexcept { return ICInitialize(get(), maxIndexNum) != 0; }
  [[nodiscard]] uint32_t AllocIndex() noexcept { return ICAllocIndex(get()); }
  void FreeIndex(uint32_t index) noexcept { ICFreeIndex(get(), index); }
  uint32_t GetIndexNum() const noexcept { return ICGetIndexNum(get()); }
};

// One allocation of the variable heap: the address (0 for none), the status VHPAlloc stores
// (TORVANE_VHP_OK, TORVANE_VHP_SIZE_ABOVE_CHUNK, TORVANE_VHP_NO_FIT, TORVANE_VHP_NO_RECORD)
// and the size requested in bytes.
struct HeapAllocation {
  uint32_t address;
  uint32_t status;
  uint32_t size;
};

// Variable heap: blocks of any size in a range of 32-bit addresses, address 0 for none;
// released with VHPReleaseHeap. Allocate and AllocateUnits give address and status together;
// a null owner, whose export stores no status, gives address 0 and TORVANE_VHP_NO_FIT.
// (VHPDBG* and VHPHeapCheck add nothing for C++ callers: the first are these functions under
// other names, the last does nothing.)
class Heap : public Owner<CHeap, VHPReleaseHeap> {
 public:
  using Owner::Owner;
  [[nodiscard]] static Heap Create() noexcept { return Heap(VHPCreateHeap()); }

  [[nodiscard]] bool Initialize(uint32_t baseAddress, uint32_t massMemorySize, uint32_t maxBlockNum, uint32_t unitSize,
                                uint32_t alignUnitNum, uint32_t userData) noexcept {
    return VHPInitialize(get(), baseAddress, massMemorySize, maxBlockNum, unitSize, alignUnitNum, userData) != 0;
  }
  [[nodiscard]] HeapAllocation Allocate(uint32_t size, bool checkSize) noexcept {
    HeapAllocation allocation{0, TORVANE_VHP_NO_FIT, size};
    allocation.address = VHPAlloc(get(), &allocation.status, size, checkSize ? 1 : 0);
    return allocation;
  }
  // unitNum units of the heap's unit size; the size is the product (0xFFFFFFFF beyond 32 bits).
  [[nodiscard]] HeapAllocation AllocateUnits(uint32_t unitNum, bool checkSize) noexcept {
    HeapAllocation allocation{0, TORVANE_VHP_NO_FIT, 0};
    allocation.address = VHPAllocUnit(get(), &allocation.status, unitNum, &allocation.size, checkSize ? 1 : 0);
    return allocation;
  }
  [[nodiscard]] uint32_t Alloc(uint32_t* error, uint32_t size, bool checkSize) noexcept {
    return VHPAlloc(get(), error, size, checkSize ? 1 : 0);
  }
  [[nodiscard]] uint32_t AllocUnit(uint32_t* error, uint32_t unitNum, uint32_t* size, bool checkSize) noexcept {
    return VHPAllocUnit(get(), error, unitNum, size, checkSize ? 1 : 0);
  }
  void Free(uint32_t address) noexcept { VHPFree(get(), address); }
  void LeakCheck() const noexcept { VHPLeakCheck(get()); }
};

// Quick bucket hash of 32-bit keys to items; released with QBHRelease. Parameters keep the
// C order (the item before the key).
template <typename Item>
class QuickBucketHash : public Owner<CQuickBucketHash, QBHRelease> {
 public:
  using Slot = detail::ItemSlot<Item>;
  using Owner::Owner;
  [[nodiscard]] static QuickBucketHash Create() noexcept { return QuickBucketHash(QBHCreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxBucketNum, uint32_t maxItemNum) noexcept {
    return QBHInitialize(get(), maxBucketNum, maxItemNum) != 0;
  }
  QBH_ENTRY* Insert(Item item, uint32_t key) noexcept { return QBHInsert(get(), detail::ItemWord(item), key); }
  uint32_t Select(QBH_ENTRY** entry, Slot* items, uint32_t maxNum, uint32_t key) const noexcept {
    return QBHSelect(get(), entry, detail::ItemWords<Item>(items), maxNum, key);
  }
  bool Delete(QBH_ENTRY* entry) noexcept { return QBHDelete(get(), entry) != 0; }
  void DeleteAll() noexcept { QBDeleteAll(get()); }
  uint32_t GetAllItem(Slot* items, uint32_t maxNum) const noexcept {
    return QBHGetAllItem(get(), detail::ItemWords<Item>(items), maxNum);
  }
  uint32_t GetMaxBucketNum() const noexcept { return QBHGetMaxBucketNum(get()); }
};

// Variable-key bucket hash of byte-string keys to items; released with VBHRelease (no
// callbacks). Keys as string views (their bytes, no terminator) or as address and length. A
// delete callback must not destroy or reset the owner.
template <typename Item>
class VarKeyBucketHash : public Owner<CVarKeyBucketHash, VBHRelease> {
 public:
  using Slot = detail::ItemSlot<Item>;
  using Owner::Owner;
  [[nodiscard]] static VarKeyBucketHash Create() noexcept { return VarKeyBucketHash(VBHCreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxBucketNum, uint32_t maxKeyLength, uint32_t maxItemNum) noexcept {
    return VBHInitialize(get(), maxBucketNum, maxKeyLength, maxItemNum) != 0;
  }
  VBH_ENTRY* Insert(Item item, std::string_view key) noexcept {
    return VBHInsert(get(), detail::ItemWord(item), key.data(), detail::KeyLength(key));
  }
  VBH_ENTRY* Insert(Item item, const void* key, uint32_t keyLength) noexcept {
    return VBHInsert(get(), detail::ItemWord(item), key, keyLength);
  }
  uint32_t Select(Slot* items, uint32_t maxNum, std::string_view key) const noexcept {
    return VBHSelect(get(), detail::ItemWords<Item>(items), maxNum, key.data(), detail::KeyLength(key));
  }
  uint32_t Select(Slot* items, uint32_t maxNum, const void* key, uint32_t keyLength) const noexcept {
    return VBHSelect(get(), detail::ItemWords<Item>(items), maxNum, key, keyLength);
  }
  VBH_ENTRY* GetSearchHandle(std::string_view key) const noexcept {
    return VBHGetSearchHandle(get(), key.data(), detail::KeyLength(key));
  }
  VBH_ENTRY* GetSearchHandle(const void* key, uint32_t keyLength) const noexcept {
    return VBHGetSearchHandle(get(), key, keyLength);
  }
  bool Delete(VBH_ENTRY* entry) noexcept { return VBHDelete(get(), entry) != 0; }
  uint32_t DeleteWithKey(std::string_view key, VBH_DELETE_CALLBACK onDelete) noexcept {
    return VBHDeleteWithKey(get(), key.data(), detail::KeyLength(key), onDelete);
  }
  uint32_t DeleteWithKey(const void* key, uint32_t keyLength, VBH_DELETE_CALLBACK onDelete) noexcept {
    return VBHDeleteWithKey(get(), key, keyLength, onDelete);
  }
  void DeleteAll() noexcept { VBHDeleteAll(get()); }
  uint32_t GetAllItem(Slot* items, uint32_t maxNum) const noexcept {
    return VBHGetAllItem(get(), detail::ItemWords<Item>(items), maxNum);
  }
  static void* GetKeyPtr(VBH_ENTRY* entry) noexcept { return VBHGetKeyPtr(entry); }
  uint32_t GetMaxBucketNum() const noexcept { return VBHGetMaxBucketNum(get()); }
};

// Item table of items under small stable indices (kNoItemIndex when full); released with
// ITRelease. GetItem gives a null or 0 item for an index not in use.
template <typename Item>
class ItemTable : public Owner<CItemTable, ITRelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static ItemTable Create() noexcept { return ItemTable(ITCreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxItemNum) noexcept { return ITInitialize(get(), maxItemNum) != 0; }
  uint32_t AddItem(Item item) noexcept { return ITAddItem(get(), detail::ItemWord(item)); }
  bool DeleteItem(uint32_t itemIndex) noexcept { return ITDeleteItem(get(), itemIndex) != 0; }
  Item GetItem(uint32_t itemIndex) const noexcept { return detail::ItemFromWord<Item>(ITGetItem(get(), itemIndex)); }
  Item GetItemSequential(uint32_t seq) const noexcept {
    return detail::ItemFromWord<Item>(ITGetItemSequential(get(), seq));
  }
  uint32_t GetItemNum() const noexcept { return ITGetItemNum(get()); }
};

// Typed item queue: records of several types in one buffer; released with
// ReleaseItemQueue. Set up by BeginInitialize, SetType for each type and EndInitialize,
// each result returned. The item addresses stay void*: records lie back to back without
// alignment, so a T* to one could be misaligned.
class ItemQueue : public Owner<CItemQueue, ReleaseItemQueue> {
 public:
  using Owner::Owner;
  [[nodiscard]] static ItemQueue Create() noexcept { return ItemQueue(CreateItemQueue()); }

  [[nodiscard]] bool BeginInitialize(uint32_t typeNum) noexcept {
    return torvane::BeginInitialize(get(), typeNum) != 0;
  }
  [[nodiscard]] bool SetType(uint32_t typeIndex, uint32_t itemSize, uint32_t userValue, uint32_t maxItemNum) noexcept {
    return torvane::SetType(get(), typeIndex, itemSize, userValue, maxItemNum) != 0;
  }
  // The buffer, or null when it could not be made (every push then fails).
  [[nodiscard]] void* EndInitialize() noexcept { return torvane::EndInitialize(get()); }
  bool PushItem(uint32_t typeIndex, const void* itemData) noexcept {
    return torvane::PushItem(get(), typeIndex, itemData) != 0;
  }
  void* GetItemSeq(uint32_t* typeIndex, uint32_t* userValue) noexcept {
    return torvane::GetItemSeq(get(), typeIndex, userValue);
  }
  void* GetItem(uint32_t* userValue, uint32_t typeIndex, uint32_t index) const noexcept {
    return torvane::GetItem(get(), userValue, typeIndex, index);
  }
  uint32_t GetItemNum() const noexcept { return torvane::GetItemNum(get()); }
  uint32_t GetItemNumWithType(uint32_t typeIndex) const noexcept {
    return torvane::GetItemNumWithType(get(), typeIndex);
  }
  void ResetReadPosition() noexcept { torvane::ResetReadPosition(get()); }
  void Clear() noexcept { torvane::Clear(get()); }
};

// Keyed search tree of items under 32-bit keys; released with BSAERelease. ContainerItem
// reads a container's item, for walking the containers of one key.
template <typename Item>
class KeyedSearchTree : public Owner<CKeyedSearchTree, BSAERelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static KeyedSearchTree Create() noexcept { return KeyedSearchTree(BSAECreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxItemNum) noexcept { return BSAEInitialize(get(), maxItemNum) != 0; }
  ITEM_CONTAINER* InsertItem(uint32_t key, Item item) noexcept {
    return BSAEInsertItem(get(), key, detail::ItemWord(item));
  }
  bool DeleteItem(ITEM_CONTAINER* container) noexcept { return BSAEDeleteItem(get(), container) != 0; }
  Item SearchItem(uint32_t key) const noexcept { return detail::ItemFromWord<Item>(BSAESearchItem(get(), key)); }
  ITEM_CONTAINER* SearchItemContainer(uint32_t key) const noexcept { return BSAESearchItemContainer(get(), key); }
  uint32_t GetItemNum() const noexcept { return BSAEGetItemNum(get()); }
  static Item ContainerItem(const ITEM_CONTAINER* container) noexcept {
    return detail::ItemFromWord<Item>(container->dwItem);
  }
};

// Deferred call queue; released with DPCQRelease. Destroying or resetting the owner from a
// queued call is allowed: the runs in progress end, and the queue is freed when the
// outermost run returns.
//
// PushDPC takes a DPC_FUNCTION with an argument count, or directly a function of
// pointer-sized words returning one, its argument count taken from its type (args must hold
// that many words): a TORVANE_CALL (stdcall) function, a plain function, or a lambda
// without captures. On 32-bit x86 a plain function is cdecl; the queue serves it as well,
// since a run restores the stack pointer after each call (torvane.h, calling conventions).
class DeferredCallQueue : public Owner<CDeferredCallQueue, DPCQRelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static DeferredCallQueue Create() noexcept { return DeferredCallQueue(DPCQCreate()); }

  [[nodiscard]] bool Initialize(uint32_t bufferSize) noexcept { return DPCQInitialize(get(), bufferSize) != 0; }
  bool PushDPC(DPC_FUNCTION function, uint32_t argNum, const uintptr_t* args, uintptr_t* result,
               int32_t priority) noexcept {
    return DPCQPushDPC(get(), function, argNum, args, result, priority) != 0;
  }
  template <typename... Words>
  bool PushDPC(uintptr_t(TORVANE_CALL* function)(Words...), const uintptr_t* args, uintptr_t* result,
               int32_t priority) noexcept {
    static_assert((std::is_same_v<Words, uintptr_t> && ...), "queued functions take pointer-sized words");
    return DPCQPushDPC(get(), reinterpret_cast<DPC_FUNCTION>(function), sizeof...(Words), args, result, priority) != 0;
  }
#ifdef TORVANE_32BIT
  // A plain function: a type of its own only where the conventions differ.
  template <typename... Words>
  bool PushDPC(uintptr_t(TORVANE_CDECL* function)(Words...), const uintptr_t* args, uintptr_t* result,
               int32_t priority) noexcept {
    static_assert((std::is_same_v<Words, uintptr_t> && ...), "queued functions take pointer-sized words");
    return DPCQPushDPC(get(), reinterpret_cast<DPC_FUNCTION>(function), sizeof...(Words), args, result, priority) != 0;
  }
#endif
  template <typename Lambda, typename = decltype(&Lambda::operator())>
  bool PushDPC(const Lambda& function, const uintptr_t* args, uintptr_t* result, int32_t priority) noexcept {
    return PushDPC(detail::PlainFunction(function, &Lambda::operator()), args, result, priority);
  }
  void Process() noexcept { DPCQProcess(get()); }
  void ProcessWithAscSort() noexcept { DPCQProcessWithAscSort(get()); }
  void Clear() noexcept { DPCQClear(get()); }
};

// ---- Matrices ------------------------------------------------------------------------------

// The product a x b: for row vectors, p x Multiply(a, b) = (p x a) x b, so a acts first.
inline MATRIX4 Multiply(const MATRIX4& a, const MATRIX4& b) noexcept {
  MATRIX4 product{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[row][k] * b.m[k][column];
      product.m[row][column] = sum;
    }
  }
  return product;
}

// The inverse of m into *inverse, by cofactors in double precision, rounded once to float.
// Returns false, leaving *inverse untouched, when m is singular: its determinant is not finite
// or below 1e-12 of the product of its rows' lengths (the largest it could be).
inline bool Inverse(const MATRIX4& m, MATRIX4* inverse) noexcept {
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = static_cast<double>(m.m[i / 4][i % 4]);
  // The 2x2 minors of the top two rows (s) and the bottom two rows (c).
  const double s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
  const double s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
  const double c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11];
  const double c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
  const double c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
  const double determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // |determinant| is at most the product of the rows' lengths; far below it, what is left is
  // rounding, and the matrix is singular for floats.
  double rowLengths = 1.0;
  for (int row = 0; row < 4; ++row) {
    const double* r = a + 4 * row;
    rowLengths *= std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  }
  if (!(std::fabs(determinant) > 1e-12 * rowLengths) || !std::isfinite(determinant)) return false;
  const double r = 1.0 / determinant;
  const double b[16] = {
      (a[5] * c5 - a[6] * c4 + a[7] * c3) * r,   (-a[1] * c5 + a[2] * c4 - a[3] * c3) * r,
      (a[13] * s5 - a[14] * s4 + a[15] * s3) * r, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * r,
      (-a[4] * c5 + a[6] * c2 - a[7] * c1) * r,  (a[0] * c5 - a[2] * c2 + a[3] * c1) * r,
      (-a[12] * s5 + a[14] * s2 - a[15] * s1) * r, (a[8] * s5 - a[10] * s2 + a[11] * s1) * r,
      (a[4] * c4 - a[5] * c2 + a[7] * c0) * r,   (-a[0] * c4 + a[1] * c2 - a[3] * c0) * r,
      (a[12] * s4 - a[13] * s2 + a[15] * s0) * r, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * r,
      (-a[4] * c3 + a[5] * c1 - a[6] * c0) * r,  (a[0] * c3 - a[1] * c1 + a[2] * c0) * r,
      (-a[12] * s3 + a[13] * s1 - a[14] * s0) * r, (a[8] * s3 - a[9] * s1 + a[10] * s0) * r};
  for (int i = 0; i < 16; ++i) inverse->m[i / 4][i % 4] = static_cast<float>(b[i]);
  return true;
}

// The view matrix of an eye at eye looking at at, up the picture's up direction: world to
// view space (x right, y up, z forward, left-handed), for row vectors. Its rows are the
// view's axes, as MakeViewVolume builds them: right along up x (at - eye), then up along
// (at - eye) x right. eye = at, or up parallel to the view, gives NaN, stored as computed.
inline MATRIX4 LookAt(const VECTOR3& eye, const VECTOR3& at, const VECTOR3& up) noexcept {
  const auto normalized = [](float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    return VECTOR3{x / length, y / length, z / length};
  };
  const VECTOR3 z = normalized(at.x - eye.x, at.y - eye.y, at.z - eye.z);
  const VECTOR3 x = normalized(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x);
  const VECTOR3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
  const auto dot = [&eye](const VECTOR3& v) { return v.x * eye.x + v.y * eye.y + v.z * eye.z; };
  MATRIX4 view{};
  const VECTOR3 axes[3] = {x, y, z};
  for (int column = 0; column < 3; ++column) {
    view.m[0][column] = axes[column].x;
    view.m[1][column] = axes[column].y;
    view.m[2][column] = axes[column].z;
    view.m[3][column] = -dot(axes[column]);
  }
  view.m[3][3] = 1.0f;
  return view;
}

// ---- The camera ----------------------------------------------------------------------------

// A perspective camera: where it is, what it looks at, and one picture for the view volume
// and the projection alike.
struct Camera {
  VECTOR3 eye;
  VECTOR3 at;
  VECTOR3 up;
  float verticalFov;    // the full vertical angle, in radians
  float aspect;         // the picture's width / height
  float nearDistance;   // the projection's near depth (the view volume has no near plane)
  float farDistance;    // the projection's far depth, and how far from the eye the volume reaches
};

// World to view space: LookAt(eye, at, up).
inline MATRIX4 ViewMatrix(const Camera& camera) noexcept { return LookAt(camera.eye, camera.at, camera.up); }

// MakeViewVolume of the camera: its full horizontal angle 2 atan(aspect tan(verticalFov / 2))
// and the aspect as width / height. The orthographic flag and width are 0.
inline VIEW_VOLUME ViewVolume(const Camera& camera) noexcept {
  const double halfHeight = std::tan(0.5 * static_cast<double>(camera.verticalFov));
  const float horizontalFov = static_cast<float>(2.0 * std::atan(halfHeight * static_cast<double>(camera.aspect)));
  VIEW_VOLUME volume{};
  MakeViewVolume(&volume, &camera.eye, &camera.at, &camera.up, horizontalFov, camera.aspect, camera.farDistance);
  return volume;
}

// SetProjectionMatrix of the camera into *projection: the vertical angle as it is, the
// aspect as height / width. Its result: false (the matrix untouched) when the depths are
// closer than 0.01 or the angle is near 0.
inline bool ProjectionMatrix(const Camera& camera, MATRIX4* projection) noexcept {
  return SetProjectionMatrix(projection, camera.verticalFov, 1.0f / camera.aspect, camera.nearDistance,
                             camera.farDistance) != 0;
}

}  // namespace torvane

#endif  // TORVANE_HPP
