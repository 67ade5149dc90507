#include "memory/resource_cache.h"

#include "platform/general_heap.h"

namespace tv {

namespace {

// Makes the entry's link the newest of the list.
void LinkAsNewest(CResourcePool* cache, RCP_ENTRY* entry) {
  RCP_LINK* link = &entry->link;
  link->pNewer = nullptr;
  link->pOlder = cache->pNewestLink;
  if (cache->pNewestLink != nullptr) {
    cache->pNewestLink->pNewer = link;
  } else {
    cache->pOldestLink = link;
  }
  cache->pNewestLink = link;
}

void Unlink(CResourcePool* cache, RCP_ENTRY* entry) {
  RCP_LINK* link = &entry->link;
  if (link->pNewer != nullptr) {
    link->pNewer->pOlder = link->pOlder;
  } else {
    cache->pNewestLink = link->pOlder;
  }
  if (link->pOlder != nullptr) {
    link->pOlder->pNewer = link->pNewer;
  } else {
    cache->pOldestLink = link->pNewer;
  }
  link->pNewer = nullptr;
  link->pOlder = nullptr;
}

}  // namespace

bool CacheInitialize(CResourcePool* cache, uint32_t maxEntryNum, RCP_LOAD_FUNC load, RCP_UNLOAD_FUNC unload) {
  if (cache->pPool != nullptr) return false;  // already set up
  if (load == nullptr || unload == nullptr) return false;
  CStaticMemoryPool* pool = PoolCreate();
  if (pool == nullptr) return false;
  if (!PoolInitialize(pool, sizeof(RCP_ENTRY), maxEntryNum / 4 + 1, maxEntryNum)) {
    PoolRelease(pool);
    return false;
  }
  cache->pfnLoad = load;
  cache->pfnUnload = unload;
  cache->pPool = pool;
  return true;
}

RCP_ENTRY* CacheAlloc(CResourcePool* cache, uint32_t* ownerSlot, RCP_ENTRY** entryOut, uintptr_t param1,
                      uintptr_t param2, uintptr_t param3, uintptr_t param4) {
  void* block;
  while ((block = PoolAlloc(cache->pPool)) == nullptr) {
    if (cache->pNewestLink == nullptr) return nullptr;
    CacheUnload(cache, cache->pNewestLink->pThisEntry);
  }
  auto* entry = static_cast<RCP_ENTRY*>(block);
  entry->dwResource = cache->pfnLoad(param1, param2, param3, param4);
  entry->link.pThisEntry = entry;
  LinkAsNewest(cache, entry);
  entry->pdwOwnerSlot = ownerSlot;
  if (entryOut != nullptr) *entryOut = entry;
  return entry;
}

// The entry leaves the list, and its link stops naming it, before the caller's unload runs:
// an unload that frees, loads or frees everything in this cache then never meets it again.
// Its block goes back to the pool only once the unload has returned.
void CacheUnload(CResourcePool* cache, RCP_ENTRY* entry) {
  if (entry->link.pThisEntry != entry) return;  // being unloaded, or unloaded already
  if (entry->pdwOwnerSlot != nullptr) *entry->pdwOwnerSlot = 0;
  Unlink(cache, entry);
  entry->link.pThisEntry = nullptr;
  cache->pfnUnload(entry->dwResource);
  PoolFree(cache->pPool, entry);
}

void CacheUnloadAll(CResourcePool* cache) {
  while (cache->pNewestLink != nullptr) CacheUnload(cache, cache->pNewestLink->pThisEntry);
}

void CacheRelease(CResourcePool* cache) {
  CacheUnloadAll(cache);
  if (cache->pPool != nullptr) PoolRelease(cache->pPool);
  *cache = CResourcePool{};
  GeneralFree(cache);
}

}  // namespace tv

extern "C" {

// CreateResourcePool is ITCreate under a second name (exports/shared.cpp).

TORVANE_API uint32_t TORVANE_CALL RCPInitialize(CResourcePool* pCache, uint32_t dwMaxEntryNum, RCP_LOAD_FUNC pfnLoad,
                                                RCP_UNLOAD_FUNC pfnUnload) {
  return tv::CacheInitialize(pCache, dwMaxEntryNum, pfnLoad, pfnUnload) ? 1 : 0;
}

TORVANE_API RCP_ENTRY* TORVANE_CALL RCPAlloc(CResourcePool* pCache, uint32_t* pdwOwnerSlot, RCP_ENTRY** ppEntry,
                                             uintptr_t dwParam1, uintptr_t dwParam2, uintptr_t dwParam3,
                                             uintptr_t dwParam4) {
  return tv::CacheAlloc(pCache, pdwOwnerSlot, ppEntry, dwParam1, dwParam2, dwParam3, dwParam4);
}

TORVANE_API void TORVANE_CALL RCPFree(CResourcePool* pCache, RCP_ENTRY* pEntry) {
  if (pEntry != nullptr) tv::CacheUnload(pCache, pEntry);
}

TORVANE_API void TORVANE_CALL RCPFreeAll(CResourcePool* pCache) { tv::CacheUnloadAll(pCache); }

TORVANE_API void TORVANE_CALL RCPRelease(CResourcePool* pCache) {
  if (pCache != nullptr) tv::CacheRelease(pCache);
}

}  // extern "C"
