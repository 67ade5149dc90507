// Resource cache pool: a bounded number of loaded resources in entries of a static memory
// pool, listed from the newest to the oldest. What each export does is in torvane.h (RCP).
//
// Each entry embeds its RCP_LINK; the list runs through the links, and a link's
// pThisEntry leads back to its entry. When the pool has no block left, the newest entry is
// unloaded to make room, so older entries stay until the caller frees them. Unloading
// zeroes the caller's owner slot and unlinks the entry first, then calls the caller's
// unload function, which may therefore call back into the cache.
#pragma once

#include <cstddef>
#include <cstdint>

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
