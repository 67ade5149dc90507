// A C++ caller of the installed library through torvane.hpp: owners that release in their
// destructors, a move, an early release, typed items, and a stdcall function queued in the
// deferred call queue (its convention checked on x86). Prints only what fails; the exit
// status is the verdict.
#include <cstdint>
#include <cstdio>
#include <utility>

#include "torvane.hpp"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer_cpp: %s\n", what);
    failures++;
  }
}

struct Mesh {
  int id;
};

uintptr_t TORVANE_CALL AddWords(uintptr_t a, uintptr_t b) { return a + b; }

}  // namespace

int main() {
  torvane::StaticMemoryPool pool = torvane::StaticMemoryPool::Create();
  Check(pool && pool.Initialize(sizeof(Mesh), 8, 64), "the pool was not set up");
  Mesh* block = pool.Alloc<Mesh>();
  Check(block != nullptr, "the pool gave no block");
  torvane::StaticMemoryPool moved = std::move(pool);
  Check(!pool && moved && moved.GetAllocatedNum() == 1, "the move did not carry the pool");
  moved.Free(block);
  moved.reset();
  Check(!moved, "reset left the pool held");

  Mesh meshes[2] = {{1}, {2}};
  auto table = torvane::ItemTable<Mesh>::Create();
  Check(table && table.Initialize(4), "the item table was not set up");
  uint32_t index = table.AddItem(&meshes[1]);
  Check(index != torvane::kNoItemIndex && table.GetItem(index) == &meshes[1], "the item table lost its item");

  auto hash = torvane::QuickBucketHash<Mesh>::Create();
  Check(hash && hash.Initialize(16, 16), "the hash was not set up");
  Check(hash.Insert(&meshes[0], 42) != nullptr, "the hash refused an item");
  Mesh* found[2] = {};
  Check(hash.Select(nullptr, found, 2, 42) == 1 && found[0] == &meshes[0], "the hash lost its item");

  auto calls = torvane::DeferredCallQueue::Create();
  Check(calls && calls.Initialize(1024), "the call queue was not set up");
  const uintptr_t args[2] = {40, 2};
  uintptr_t sum = 0;
  Check(calls.PushDPC(AddWords, args, &sum, 0), "the call queue refused a call");
  calls.Process();
  Check(sum == 42, "the queued call gave a wrong result");

  return failures == 0 ? 0 : 1;
}
