// Resource cache against a model of its newest-to-oldest list, with load and unload
// functions that call back into the cache at random (RCPAlloc, RCPFree of other entries or
// of one whose unload is running, RCPFreeAll).
//
// The model follows every call as it happens: a stack of the cache calls in progress says
// which callback must come next. RCPAlloc unloads the newest entry while no block is free,
// then loads into a block and links the entry as the newest when the load returns.
// RCPFree unloads its entry; RCPFreeAll and RCPRelease unload the newest until none is
// left. An unload unlinks the entry and zeroes its owner slot before the unload function
// runs; the block is free again when the function returns. RCPFree of an entry whose unload
// is running does nothing, and so does RCPFree of an entry freed before whose block no
// load has taken since. Checked: every loaded resource is unloaded exactly once, owner
// slots, that no entry is handed out while it holds a resource, and the list itself.
#include <algorithm>
#include <map>

#include "stress.h"

namespace stress {

namespace {

constexpr int kSlotNum = 48;
constexpr int kNoSlot = -1;

struct CachedEntry {
  uintptr_t resource;
  RCP_ENTRY* entry;
  int slot;  // index into the owner slots, or kNoSlot
};

// A cache call in progress.
struct CacheCall {
  enum Kind { kAlloc, kFree, kFreeAll, kRelease, kNothing } kind;
  uintptr_t params[4] = {};
  bool loaded = false;     // kAlloc: the load function has been called
  uintptr_t resource = 0;  // kAlloc: what it returned; kFree: the entry's resource
  bool done = false;       // kFree: the unload came
};

class ResourceCacheFamily;
ResourceCacheFamily* g_family = nullptr;
uintptr_t TORVANE_CDECL LoadResource(uintptr_t p1, uintptr_t p2, uintptr_t p3, uintptr_t p4);
void TORVANE_CDECL UnloadResource(uintptr_t resource);

class ResourceCacheFamily : public Family {
 public:
  ResourceCacheFamily() {
    g_family = this;
    for (int s = 0; s < kSlotNum; ++s) freeSlots_.push_back(s);
    Recreate();
  }
  ~ResourceCacheFamily() override {
    Release();
    g_family = nullptr;
  }
  const char* Name() const override { return "resource cache"; }

  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 2) {
      OpScope scope("recreate");
      Release();
      Recreate();
    } else if (op < 85) {
      if (r.Percent(fillPercent_) || linked_.empty()) {
        Alloc();
      } else {
        Free(linked_[r.Below(static_cast<uint32_t>(linked_.size()))]);
      }
    } else if (op < 90) {
      FreeAll();
    } else if (op < 95) {
      FreeStale();
    } else {
      OpScope scope("RCPInitialize again");
      if (initialised_) {
        ExpectEq("a second initialisation is refused", 0u, RCPInitialize(cache_, 9, LoadResource, UnloadResource));
      }
    }
    CheckAll();
  }

  // ---- The cache's callbacks -----------------------------------------------------------

  uintptr_t OnLoad(const uintptr_t params[4]) {
    OpScope scope("load");
    Expect(!calls_.empty() && calls_.back().kind == CacheCall::kAlloc && !calls_.back().loaded,
           "the load function is called by RCPAlloc, once");
    const size_t call = calls_.size() - 1;
    for (int k = 0; k < 4; ++k) ExpectEq("load parameter", calls_[call].params[k], params[k]);
    if (FreeBlocks() == 0) {
      Fail("a load with every block taken (the newest entry should have been unloaded first)", "an unload", "a load");
    }
    ++loading_;
    const uintptr_t resource = DistinctWord(nextResource_++);
    calls_[call].loaded = true;
    calls_[call].resource = resource;
    unloadCount_[resource] = 0;
    CallBackIn();
    return resource;
  }

  void OnUnload(uintptr_t resource) {
    OpScope scope("unload");
    Expect(!calls_.empty(), "an unload comes only from a cache call");
    const CacheCall call = calls_.back();  // a copy: callbacks push further calls
    CachedEntry expected{};
    switch (call.kind) {
      case CacheCall::kAlloc:
        Expect(!call.loaded, "RCPAlloc unloads only before its load");
        if (FreeBlocks() != 0) Fail("RCPAlloc unloaded an entry although a block was free", "a load", "an unload");
        Expect(!linked_.empty(), "RCPAlloc unloads only an entry that is loaded");
        expected = linked_.back();
        break;
      case CacheCall::kFree:
        Expect(!call.done, "RCPFree unloads its entry once");
        expected = *std::find_if(linked_.begin(), linked_.end(),
                                 [&](const CachedEntry& e) { return e.resource == call.resource; });
        break;
      case CacheCall::kFreeAll:
      case CacheCall::kRelease:
        Expect(!linked_.empty(), "an unload while entries are loaded");
        expected = linked_.back();
        break;
      case CacheCall::kNothing:
        Fail("an unload from a call that unloads nothing", "no unload", Text(resource));
    }
    ExpectEq("resource unloaded (the newest, or the entry freed)", expected.resource, resource);
    ExpectEq("unloads of this resource before", 0, unloadCount_[resource]++);
    if (expected.slot != kNoSlot) {
      ExpectEq("owner slot zeroed before the unload runs", 0u, slots_[expected.slot]);
      slotValues_[expected.slot] = 0;
    }
    linked_.erase(
        std::find_if(linked_.begin(), linked_.end(), [&](const CachedEntry& e) { return e.resource == resource; }));
    for (const CachedEntry& e : linked_) {
      if (e.entry->link.pNewer == &expected.entry->link || e.entry->link.pOlder == &expected.entry->link) {
        Fail("the entry is unlinked before its unload runs", "no link to it", "a link from " + Text(e.entry));
      }
    }
    if (call.kind == CacheCall::kFree) calls_.back().done = true;
    unloading_.push_back(expected);

    if (call.kind != CacheCall::kRelease) CallBackIn();

    unloading_.erase(std::find_if(unloading_.begin(), unloading_.end(),
                                  [&](const CachedEntry& e) { return e.resource == resource; }));
    if (expected.slot != kNoSlot) freeSlots_.push_back(expected.slot);
    if (std::find(freed_.begin(), freed_.end(), expected.entry) == freed_.end()) freed_.push_back(expected.entry);
  }

 private:
  uint32_t FreeBlocks() const {
    const size_t held = linked_.size() + unloading_.size() + loading_;
    if (held > capacity_) {
      Fail("blocks held by the cache", "at most " + std::to_string(capacity_), std::to_string(held));
    }
    return static_cast<uint32_t>(capacity_ - held);
  }

  void Recreate() {
    Rng& r = Random();
    cache_ = CreateResourcePool();
    Expect(cache_ != nullptr, "CreateResourcePool gives a cache");
    initialised_ = false;
    capacity_ = 0;
    if (r.OneIn(6)) {
      OpScope scope("RCPInitialize refused");
      ExpectEq("a maximum of 0 is refused", 0u, RCPInitialize(cache_, 0, LoadResource, UnloadResource));
      ExpectEq("a null unload function is refused", 0u, RCPInitialize(cache_, 4, LoadResource, nullptr));
      Alloc();  // nothing to load into
    }
    if (r.OneIn(12)) return;  // never initialised: every RCPAlloc gives null
    fillPercent_ = FillPercent();
    const uint32_t maxNum = r.Range(1, 14);
    const uint32_t step = maxNum / 4 + 1;
    capacity_ = maxNum / step * step;
    OpScope scope("RCPInitialize(" + std::to_string(maxNum) + ")");
    ExpectEq("initialisation", 1u, RCPInitialize(cache_, maxNum, LoadResource, UnloadResource));
    initialised_ = true;
  }

  // Calls a cache function with the call on the model's stack.
  template <typename Fn>
  CacheCall Run(CacheCall call, Fn&& fn) {
    calls_.push_back(call);
    fn();
    const CacheCall done = calls_.back();
    calls_.pop_back();
    return done;
  }

  void Alloc() {
    Rng& r = Random();
    CacheCall call{CacheCall::kAlloc};
    for (uintptr_t& p : call.params) p = r.Word();
    int slot = kNoSlot;
    if (!freeSlots_.empty() && !r.OneIn(5)) {
      slot = freeSlots_.back();
      freeSlots_.pop_back();
      slots_[slot] = slotValues_[slot] = 0xC0000000u | static_cast<uint32_t>(nextResource_);
    }
    uint32_t* slotAddress = slot == kNoSlot ? nullptr : &slots_[slot];
    const bool wantOut = !r.OneIn(4);
    RCP_ENTRY* const untouched = reinterpret_cast<RCP_ENTRY*>(uintptr_t{0x0DD});
    RCP_ENTRY* out = untouched;
    RCP_ENTRY* entry = nullptr;
    OpScope scope("RCPAlloc");
    const CacheCall done = Run(call, [&] {
      entry = RCPAlloc(cache_, slotAddress, wantOut ? &out : nullptr, call.params[0], call.params[1], call.params[2],
                       call.params[3]);
    });
    if (!done.loaded) {
      if (FreeBlocks() != 0 || !linked_.empty()) {
        Fail("RCPAlloc gave up although it could unload or had a free block", "an entry", Text(entry));
      }
      ExpectEq("RCPAlloc with nothing to load into", static_cast<RCP_ENTRY*>(nullptr), entry);
      ExpectEq("*ppEntry when nothing is loaded", untouched, out);
      if (slot != kNoSlot) {
        slots_[slot] = slotValues_[slot] = 0;
        freeSlots_.push_back(slot);
      }
      return;
    }
    Expect(entry != nullptr, "RCPAlloc gives the entry it loaded");
    for (const auto* list : {&linked_, &unloading_}) {
      for (const CachedEntry& e : *list) {
        if (e.entry == entry) Fail("an entry handed out while it holds a resource", "another entry", Text(entry));
      }
    }
    ExpectEq("the resource of the new entry", done.resource, entry->dwResource);
    ExpectEq("the owner slot of the new entry", slotAddress, entry->pdwOwnerSlot);
    if (wantOut) ExpectEq("*ppEntry", entry, out);
    ExpectEq("the new entry's link names it", entry, entry->link.pThisEntry);
    ExpectEq("the new entry is the newest", static_cast<RCP_LINK*>(nullptr), entry->link.pNewer);
    ExpectEq("the next older link", linked_.empty() ? nullptr : &linked_.back().entry->link, entry->link.pOlder);
    --loading_;
    linked_.push_back({done.resource, entry, slot});
  }

  void Free(CachedEntry target) {  // a copy: the lists change under the call
    const bool unloadRunning = std::any_of(unloading_.begin(), unloading_.end(),
                                           [&](const CachedEntry& e) { return e.resource == target.resource; });
    OpScope scope(unloadRunning ? "RCPFree of an entry whose unload runs" : "RCPFree");
    CacheCall call{unloadRunning ? CacheCall::kNothing : CacheCall::kFree};
    call.resource = target.resource;
    RCP_ENTRY* entry = target.entry;
    const CacheCall done = Run(call, [&] { RCPFree(cache_, entry); });
    if (!unloadRunning) Expect(done.done, "RCPFree unloads its entry");
  }

  void FreeAll() {
    OpScope scope("RCPFreeAll");
    Run(CacheCall{CacheCall::kFreeAll}, [&] { RCPFreeAll(cache_); });
    ExpectEq("entries left by RCPFreeAll", size_t{0}, linked_.size());
  }

  // Between steps: a null entry, or one freed before. Its block may hold a newer entry (then
  // that one goes) or be free (then nothing happens).
  void FreeStale() {
    Rng& r = Random();
    if (freed_.empty() || r.OneIn(4)) return FreeNull();
    RCP_ENTRY* entry = freed_[r.Below(static_cast<uint32_t>(freed_.size()))];
    for (const CachedEntry& e : linked_) {
      if (e.entry == entry) return Free(e);
    }
    OpScope scope("RCPFree of an entry freed before");
    Run(CacheCall{CacheCall::kNothing}, [&] { RCPFree(cache_, entry); });
  }

  void FreeNull() {
    OpScope scope("RCPFree(null)");
    Run(CacheCall{CacheCall::kNothing}, [&] { RCPFree(cache_, nullptr); });
  }

  void Release() {
    OpScope scope("RCPRelease");
    Run(CacheCall{CacheCall::kRelease}, [&] { RCPRelease(cache_); });
    cache_ = nullptr;
    freed_.clear();
    ExpectEq("entries left by RCPRelease", size_t{0}, linked_.size());
    for (const auto& [resource, count] : unloadCount_) {
      if (count != 1) Fail("unloads of resource " + Text(resource), "1", std::to_string(count));
    }
    unloadCount_.clear();
  }

  // From a load or unload function: call back into the cache at random.
  void CallBackIn() {
    Rng& r = Random();
    if (callbackDepth_ >= 3 || !r.Percent(40)) return;
    ++callbackDepth_;
    for (uint32_t n = r.Range(1, 2); n > 0; --n) {
      const uint32_t op = r.Below(100);
      if (op < 40) {
        Alloc();
      } else if (op < 65) {
        if (!linked_.empty()) Free(linked_[r.Below(static_cast<uint32_t>(linked_.size()))]);
      } else if (op < 80) {
        // From an unload: its own entry, or one further out whose unload also runs. Ignored.
        if (!unloading_.empty()) Free(unloading_[r.Below(static_cast<uint32_t>(unloading_.size()))]);
      } else if (op < 92) {
        FreeAll();
      } else {
        FreeNull();
      }
    }
    --callbackDepth_;
  }

  void CheckAll() {
    OpScope scope("check");
    Expect(calls_.empty() && loading_ == 0 && unloading_.empty(), "no cache call in progress between steps");
    for (int s = 0; s < kSlotNum; ++s) {
      if (slots_[s] != slotValues_[s]) Fail("owner slot " + std::to_string(s), Text(slotValues_[s]), Text(slots_[s]));
    }
    // The list from the newest entry to the oldest, as the caller may walk it.
    const RCP_LINK* newer = nullptr;
    for (auto it = linked_.rbegin(); it != linked_.rend(); ++it) {
      const RCP_LINK* link = &it->entry->link;
      if (newer != nullptr) ExpectEq("link of the next older entry", link, newer->pOlder);
      ExpectEq("link of the next newer entry", newer, link->pNewer);
      ExpectEq("the entry a link names", it->entry, link->pThisEntry);
      ExpectEq("resource of a loaded entry", it->resource, it->entry->dwResource);
      ExpectEq("owner slot of a loaded entry", it->slot == kNoSlot ? nullptr : &slots_[it->slot],
               it->entry->pdwOwnerSlot);
      newer = link;
    }
    if (newer != nullptr) ExpectEq("the oldest entry has no older", static_cast<RCP_LINK*>(nullptr), newer->pOlder);
  }

  CResourcePool* cache_ = nullptr;
  bool initialised_ = false;
  uint32_t capacity_ = 0;
  uint32_t fillPercent_ = 50;
  std::vector<CachedEntry> linked_;     // oldest first
  std::vector<CachedEntry> unloading_;  // unlinked, unload function running, block still taken
  uint32_t loading_ = 0;                // blocks taken by loads not yet linked
  std::vector<CacheCall> calls_;        // cache calls in progress, innermost last
  std::vector<RCP_ENTRY*> freed_;       // entries unloaded since the cache was set up
  std::map<uintptr_t, int> unloadCount_;
  uint32_t slots_[kSlotNum] = {};       // the owner slots the cache writes
  uint32_t slotValues_[kSlotNum] = {};  // what they must hold
  std::vector<int> freeSlots_;
  uint64_t nextResource_ = 1;
  int callbackDepth_ = 0;
};

uintptr_t TORVANE_CDECL LoadResource(uintptr_t p1, uintptr_t p2, uintptr_t p3, uintptr_t p4) {
  const uintptr_t params[4] = {p1, p2, p3, p4};
  return g_family->OnLoad(params);
}

void TORVANE_CDECL UnloadResource(uintptr_t resource) { g_family->OnUnload(resource); }

}  // namespace

std::unique_ptr<Family> MakeResourceCacheFamily() { return std::make_unique<ResourceCacheFamily>(); }

}  // namespace stress
