#include "memory/resource_cache.h"

#include "memory/static_pool.h"
#include "platform/general_heap.h"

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

extern "C" {

// CreateResourcePool is ITCreate under a second name (exports/shared.cpp).

TORVANE_API uint32_t TORVANE_CALL RCPInitialize(CResourcePool* pCache, uint32_t dwMaxEntryNum, RCP_LOAD_FUNC pfnLoad,
                                                RCP_UNLOAD_FUNC pfnUnload) {
  if (pCache == nullptr || pCache->pPool != nullptr) return 0;  // none, or already set up
  if (pfnLoad == nullptr || pfnUnload == nullptr) return 0;
  CStaticMemoryPool* pool = tv::PoolCreate();
  if (pool == nullptr) return 0;
  if (!tv::PoolInitialize(pool, sizeof(RCP_ENTRY), dwMaxEntryNum / 4 + 1, dwMaxEntryNum)) {
    tv::PoolRelease(pool);
    return 0;
  }
  pCache->pfnLoad = pfnLoad;
  pCache->pfnUnload = pfnUnload;
  pCache->pPool = pool;
  return 1;
}

TORVANE_API RCP_ENTRY* TORVANE_CALL RCPAlloc(CResourcePool* pCache, uint32_t* pdwOwnerSlot, RCP_ENTRY** ppEntry,
                                             uintptr_t dwParam1, uintptr_t dwParam2, uintptr_t dwParam3,
                                             uintptr_t dwParam4) {
  if (pCache == nullptr) return nullptr;
  void* block;
  while ((block = tv::PoolAlloc(pCache->pPool)) == nullptr) {
    if (pCache->pNewestLink == nullptr) return nullptr;
    RCPFree(pCache, pCache->pNewestLink->pThisEntry);
  }
  auto* entry = static_cast<RCP_ENTRY*>(block);
  entry->dwResource = pCache->pfnLoad(dwParam1, dwParam2, dwParam3, dwParam4);
  entry->link.pThisEntry = entry;
  LinkAsNewest(pCache, entry);
  entry->pdwOwnerSlot = pdwOwnerSlot;
  if (ppEntry != nullptr) *ppEntry = entry;
  return entry;
}

// The entry leaves the list, and its link stops naming it, before the caller's unload runs:
// an unload that frees, loads or frees everything in this cache then never meets it again.
// Its block goes back to the pool only once the unload has returned.
TORVANE_API void TORVANE_CALL RCPFree(CResourcePool* pCache, RCP_ENTRY* pEntry) {
  if (pCache == nullptr || pEntry == nullptr) return;
  if (pEntry->link.pThisEntry != pEntry) return;  // being unloaded, or unloaded already
  if (pEntry->pdwOwnerSlot != nullptr) *pEntry->pdwOwnerSlot = 0;
  Unlink(pCache, pEntry);
  pEntry->link.pThisEntry = nullptr;
  pCache->pfnUnload(pEntry->dwResource);
  tv::PoolFree(pCache->pPool, pEntry);
}

TORVANE_API void TORVANE_CALL RCPFreeAll(CResourcePool* pCache) {
  if (pCache == nullptr) return;
  while (pCache->pNewestLink != nullptr) RCPFree(pCache, pCache->pNewestLink->pThisEntry);
}

TORVANE_API void TORVANE_CALL RCPRelease(CResourcePool* pCache) {
  if (pCache == nullptr) return;
  RCPFreeAll(pCache);
  if (pCache->pPool != nullptr) tv::PoolRelease(pCache->pPool);
  *pCache = CResourcePool{};
  tv::GeneralFree(pCache);
}

}  // extern "C"
