// Resource cache pool: a bounded number of loaded resources in entries of a static memory
// pool, listed from the newest to the oldest.
//
// Each entry embeds its RCP_LINK; the list runs through the links, and a link's
// pThisEntry leads back to its entry. When the pool has no block left, the newest entry is
// unloaded to make room, so older entries stay until the caller frees them. Unloading
// zeroes the caller's owner slot and unlinks the entry first, then calls the caller's
// unload function, which may therefore call back into the cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/static_pool.h"
#include "torvane.h"

struct CResourcePool {
  RCP_LINK* pNewestLink;        // null when the cache is empty
  RCP_LINK* pOldestLink;        // null when the cache is empty
  CStaticMemoryPool* pPool;     // the entries' pool; null until initialised
  RCP_LOAD_FUNC pfnLoad;
  RCP_UNLOAD_FUNC pfnUnload;
};

#ifdef TORVANE_32BIT
static_assert(sizeof(CResourcePool) == 20, "CResourcePool is five 32-bit fields");
#endif

namespace tv {

// Creating the object is ITCreate's work (see item_table.cpp); the cache starts from it.

// Stores the functions and sets up the entry pool. False, changing nothing, when the cache
// already has a pool, a function is null, or the pool cannot be created or initialised.
bool CacheInitialize(CResourcePool* cache, uint32_t maxEntryNum, RCP_LOAD_FUNC load, RCP_UNLOAD_FUNC unload);

// A loaded entry, making room by unloading the newest entries; null when the pool gives
// nothing and the cache is empty.
RCP_ENTRY* CacheAlloc(CResourcePool* cache, uint32_t* ownerSlot, RCP_ENTRY** entryOut, uintptr_t param1,
                      uintptr_t param2, uintptr_t param3, uintptr_t param4);

// Zeroes the owner slot, unlinks the entry, calls unload and returns the entry to the pool.
// Does nothing for an entry that is being unloaded or was unloaded and not handed out again.
void CacheUnload(CResourcePool* cache, RCP_ENTRY* entry);

// Unloads every entry, newest first.
void CacheUnloadAll(CResourcePool* cache);

// Unloads everything, releases the pool, clears the fields and frees the object.
void CacheRelease(CResourcePool* cache);

}  // namespace tv
