/*
 * torvane.hpp - a header-only C++17 layer over the Torvane C interface.
 *
 * Owners for every object with a create and a release function, so that C++ callers free
 * each object exactly once without writing the release by hand, and typed methods where the
 * C interface would make them cast (items that are the caller's pointers). Everything here is
 * inline and calls the exports of torvane.h one for one: the layer exports nothing, allocates
 * nothing, throws nothing and adds no behaviour. What each method does is what the export of
 * the same name (with the family's prefix) does; torvane.h is the manual.
 *
 * ==== Contents ===========================================================================
 *
 *   class                     owns                    exports (torvane.h)
 *   Owner                     any handle below        the family's release function
 *   StaticMemoryPool          CStaticMemoryPool       LAL, *StaticMemoryPool
 *   ResourcePool              CResourcePool           RCP, CreateResourcePool
 *   IndexCreator              CIndexCreator           IC
 *   Heap                      CHeap                   VHP
 *   QuickBucketHash<T>        CQuickBucketHash        QBH, QBDeleteAll
 *   VarKeyBucketHash<T>       CVarKeyBucketHash       VBH
 *   ItemTable<T>              CItemTable              IT
 *   ItemQueue                 CItemQueue              *ItemQueue, BeginInitialize, SetType, ...
 *   KeyedSearchTree<T>        CKeyedSearchTree        BSAE
 *   DeferredCallQueue         CDeferredCallQueue      DPCQ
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
 *  - T in the typed classes is what the items point at: a QuickBucketHash<Mesh> stores Mesh*
 *    as the hash's pointer-sized item words. void gives untyped pointers; integer items go
 *    through get() and the C interface.
 *  - Callbacks keep the types of torvane_types.h (RCP_LOAD_FUNC, RCP_UNLOAD_FUNC,
 *    VBH_DELETE_CALLBACK, DPC_FUNCTION), calling conventions included.
 */
#ifndef TORVANE_HPP
#define TORVANE_HPP

#include <type_traits>

#include "torvane.h"

namespace torvane {

// What ItemTable::AddItem gives when the table is full.
constexpr uint32_t kNoItemIndex = 0xFFFFFFFF;

namespace detail {

// Items are pointer-sized words in the C interface; the typed classes store the caller's
// pointers in them. The select and listing exports write words into the caller's T* array,
// which is why the two must have one size.
template <typename T>
uintptr_t ItemWord(T* item) noexcept {
  return reinterpret_cast<uintptr_t>(item);
}

template <typename T>
T* ItemPointer(uintptr_t word) noexcept {
  return reinterpret_cast<T*>(word);
}

template <typename T>
uintptr_t* ItemWords(T** items) noexcept {
  static_assert(sizeof(T*) == sizeof(uintptr_t), "an item word holds exactly one pointer");
  return reinterpret_cast<uintptr_t*>(items);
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

// Resource cache pool: loaded resources, unloaded (each once) by FreeAll and by the
// destructor (RCPRelease). The load and unload functions must not destroy or reset the
// owner of the cache that calls them.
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

// Variable heap: blocks of any size in a range of 32-bit addresses, address 0 for none;
// released with VHPReleaseHeap. (VHPDBG* and VHPHeapCheck add nothing for C++ callers: the
// first are these functions under other names, the last does nothing.)
class Heap : public Owner<CHeap, VHPReleaseHeap> {
 public:
  using Owner::Owner;
  [[nodiscard]] static Heap Create() noexcept { return Heap(VHPCreateHeap()); }

  [[nodiscard]] bool Initialize(uint32_t baseAddress, uint32_t massMemorySize, uint32_t maxBlockNum, uint32_t unitSize,
                                uint32_t alignUnitNum, uint32_t userData) noexcept {
    return VHPInitialize(get(), baseAddress, massMemorySize, maxBlockNum, unitSize, alignUnitNum, userData) != 0;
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

// Quick bucket hash of 32-bit keys to T*; released with QBHRelease. Parameters keep the
// C order (the item before the key).
template <typename T>
class QuickBucketHash : public Owner<CQuickBucketHash, QBHRelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static QuickBucketHash Create() noexcept { return QuickBucketHash(QBHCreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxBucketNum, uint32_t maxItemNum) noexcept {
    return QBHInitialize(get(), maxBucketNum, maxItemNum) != 0;
  }
  QBH_ENTRY* Insert(T* item, uint32_t key) noexcept { return QBHInsert(get(), detail::ItemWord(item), key); }
  uint32_t Select(QBH_ENTRY** entry, T** items, uint32_t maxNum, uint32_t key) const noexcept {
    return QBHSelect(get(), entry, detail::ItemWords(items), maxNum, key);
  }
  bool Delete(QBH_ENTRY* entry) noexcept { return QBHDelete(get(), entry) != 0; }
  void DeleteAll() noexcept { QBDeleteAll(get()); }
  uint32_t GetAllItem(T** items, uint32_t maxNum) const noexcept {
    return QBHGetAllItem(get(), detail::ItemWords(items), maxNum);
  }
  uint32_t GetMaxBucketNum() const noexcept { return QBHGetMaxBucketNum(get()); }
};

// Variable-key bucket hash of byte-string keys to T*; released with VBHRelease (no
// callbacks). A delete callback must not destroy or reset the owner.
template <typename T>
class VarKeyBucketHash : public Owner<CVarKeyBucketHash, VBHRelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static VarKeyBucketHash Create() noexcept { return VarKeyBucketHash(VBHCreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxBucketNum, uint32_t maxKeyLength, uint32_t maxItemNum) noexcept {
    return VBHInitialize(get(), maxBucketNum, maxKeyLength, maxItemNum) != 0;
  }
  VBH_ENTRY* Insert(T* item, const void* key, uint32_t keyLength) noexcept {
    return VBHInsert(get(), detail::ItemWord(item), key, keyLength);
  }
  uint32_t Select(T** items, uint32_t maxNum, const void* key, uint32_t keyLength) const noexcept {
    return VBHSelect(get(), detail::ItemWords(items), maxNum, key, keyLength);
  }
  VBH_ENTRY* GetSearchHandle(const void* key, uint32_t keyLength) const noexcept {
    return VBHGetSearchHandle(get(), key, keyLength);
  }
  bool Delete(VBH_ENTRY* entry) noexcept { return VBHDelete(get(), entry) != 0; }
  uint32_t DeleteWithKey(const void* key, uint32_t keyLength, VBH_DELETE_CALLBACK onDelete) noexcept {
    return VBHDeleteWithKey(get(), key, keyLength, onDelete);
  }
  void DeleteAll() noexcept { VBHDeleteAll(get()); }
  uint32_t GetAllItem(T** items, uint32_t maxNum) const noexcept {
    return VBHGetAllItem(get(), detail::ItemWords(items), maxNum);
  }
  static void* GetKeyPtr(VBH_ENTRY* entry) noexcept { return VBHGetKeyPtr(entry); }
  uint32_t GetMaxBucketNum() const noexcept { return VBHGetMaxBucketNum(get()); }
};

// Item table of T* under small stable indices (kNoItemIndex when full); released with
// ITRelease. GetItem gives null for an index not in use.
template <typename T>
class ItemTable : public Owner<CItemTable, ITRelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static ItemTable Create() noexcept { return ItemTable(ITCreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxItemNum) noexcept { return ITInitialize(get(), maxItemNum) != 0; }
  uint32_t AddItem(T* item) noexcept { return ITAddItem(get(), detail::ItemWord(item)); }
  bool DeleteItem(uint32_t itemIndex) noexcept { return ITDeleteItem(get(), itemIndex) != 0; }
  T* GetItem(uint32_t itemIndex) const noexcept { return detail::ItemPointer<T>(ITGetItem(get(), itemIndex)); }
  T* GetItemSequential(uint32_t seq) const noexcept { return detail::ItemPointer<T>(ITGetItemSequential(get(), seq)); }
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

  [[nodiscard]] bool BeginInitialize(uint32_t typeNum) noexcept { return ::BeginInitialize(get(), typeNum) != 0; }
  [[nodiscard]] bool SetType(uint32_t typeIndex, uint32_t itemSize, uint32_t userValue, uint32_t maxItemNum) noexcept {
    return ::SetType(get(), typeIndex, itemSize, userValue, maxItemNum) != 0;
  }
  // The buffer, or null when it could not be made (every push then fails).
  [[nodiscard]] void* EndInitialize() noexcept { return ::EndInitialize(get()); }
  bool PushItem(uint32_t typeIndex, const void* itemData) noexcept {
    return ::PushItem(get(), typeIndex, itemData) != 0;
  }
  void* GetItemSeq(uint32_t* typeIndex, uint32_t* userValue) noexcept {
    return ::GetItemSeq(get(), typeIndex, userValue);
  }
  void* GetItem(uint32_t* userValue, uint32_t typeIndex, uint32_t index) const noexcept {
    return ::GetItem(get(), userValue, typeIndex, index);
  }
  uint32_t GetItemNum() const noexcept { return ::GetItemNum(get()); }
  uint32_t GetItemNumWithType(uint32_t typeIndex) const noexcept { return ::GetItemNumWithType(get(), typeIndex); }
  void ResetReadPosition() noexcept { ::ResetReadPosition(get()); }
  void Clear() noexcept { ::Clear(get()); }
};

// Keyed search tree of T* under 32-bit keys; released with BSAERelease. ContainerItem
// reads a container's item as T*, for walking the containers of one key.
template <typename T>
class KeyedSearchTree : public Owner<CKeyedSearchTree, BSAERelease> {
 public:
  using Owner::Owner;
  [[nodiscard]] static KeyedSearchTree Create() noexcept { return KeyedSearchTree(BSAECreate()); }

  [[nodiscard]] bool Initialize(uint32_t maxItemNum) noexcept { return BSAEInitialize(get(), maxItemNum) != 0; }
  ITEM_CONTAINER* InsertItem(uint32_t key, T* item) noexcept {
    return BSAEInsertItem(get(), key, detail::ItemWord(item));
  }
  bool DeleteItem(ITEM_CONTAINER* container) noexcept { return BSAEDeleteItem(get(), container) != 0; }
  T* SearchItem(uint32_t key) const noexcept { return detail::ItemPointer<T>(BSAESearchItem(get(), key)); }
  ITEM_CONTAINER* SearchItemContainer(uint32_t key) const noexcept { return BSAESearchItemContainer(get(), key); }
  uint32_t GetItemNum() const noexcept { return BSAEGetItemNum(get()); }
  static T* ContainerItem(const ITEM_CONTAINER* container) noexcept {
    return detail::ItemPointer<T>(container->dwItem);
  }
};

// Deferred call queue; released with DPCQRelease. Destroying or resetting the owner from a
// queued call is allowed: the runs in progress end, and the queue is freed when the
// outermost run returns. PushDPC also takes a function of pointer-sized words directly,
// the argument count taken from its type (args must hold that many words).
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
  void Process() noexcept { DPCQProcess(get()); }
  void ProcessWithAscSort() noexcept { DPCQProcessWithAscSort(get()); }
  void Clear() noexcept { DPCQClear(get()); }
};

}  // namespace torvane

#endif  // TORVANE_HPP
