// A C++ caller of the installed library through torvane.hpp, and the README's C++ example
// verbatim from the #include on: owners declared in their safe order, typed items (pointers
// and ids), string keys, queued calls of each kind, the camera. Prints only what fails; the
// exit status is the verdict.
#include <cstdint>
#include <cstdio>

// The short spelling is on a caller's include path as well; the include below then adds nothing.
#include "torvane.hpp"

#include <torvane/torvane.hpp>

struct Mesh {
  int id;
};

// The engine's assets. The cache's unload uses the id table and writes the owner slots, so
// the cache is declared after both: it is destroyed first, while they are alive.
struct Assets {
  torvane::VarKeyBucketHash<Mesh*> names = torvane::VarKeyBucketHash<Mesh*>::Create();
  torvane::ItemTable<uint32_t> ids = torvane::ItemTable<uint32_t>::Create();
  uint32_t loaded[4] = {};  // owner slots: the cache writes 0 when it unloads
  torvane::ResourcePool cache = torvane::ResourcePool::Create();
};

Assets* g_assets = nullptr;

// A load registers the mesh id param1 and gives its index as the resource; an unload drops it.
uintptr_t LoadMesh(uintptr_t id, uintptr_t, uintptr_t, uintptr_t) {
  return g_assets->ids.AddItem(static_cast<uint32_t>(id));
}
void UnloadMesh(uintptr_t index) { g_assets->ids.DeleteItem(static_cast<uint32_t>(index)); }

uintptr_t TORVANE_CALL AddWords(uintptr_t a, uintptr_t b) { return a + b; }

int failures = 0;
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer_cpp: %s\n", what);
    failures++;
  }
}

int main() {
  Assets assets;
  g_assets = &assets;
  Check(assets.names.Initialize(16, 32, 16) && assets.ids.Initialize(16) &&
            assets.cache.Initialize(4, LoadMesh, UnloadMesh),
        "the assets were not set up");
  Mesh rock{7};
  Check(assets.names.Insert(&rock, "meshes/rock.bin") != nullptr, "the name was refused");
  Mesh* found[1] = {};
  Check(assets.names.Select(found, 1, "meshes/rock.bin") == 1 && found[0] == &rock, "the name was lost");
  torvane::RCP_ENTRY* entry = nullptr;
  Check(assets.cache.Alloc(&assets.loaded[0], &entry, 4711, 0, 0, 0) != nullptr, "the mesh was not loaded");
  assets.loaded[0] = 1;
  Check(assets.ids.GetItem(static_cast<uint32_t>(entry->dwResource)) == 4711u, "the id was lost");

  auto calls = torvane::DeferredCallQueue::Create();
  Check(calls && calls.Initialize(torvane::TorvaneDPCQBufferSize(4, 2)), "the call queue was not set up");
  const uintptr_t args[2] = {40, 2};
  uintptr_t sum = 0, product = 0;
  Check(calls.PushDPC(AddWords, args, &sum, 0), "the stdcall function was refused");
  Check(calls.PushDPC([](uintptr_t a, uintptr_t b) -> uintptr_t { return a * b; }, args, &product, 1),
        "the lambda was refused");
  calls.ProcessWithAscSort();
  Check(sum == 42 && product == 80, "a queued call gave a wrong result");

  const torvane::Camera camera{{0, 2, -10}, {0, 0, 0}, {0, 1, 0}, 1.0f, 16.0f / 9.0f, 0.5f, 500.0f};
  const torvane::VIEW_VOLUME volume = torvane::ViewVolume(camera);
  torvane::MATRIX4 projection;
  Check(torvane::ProjectionMatrix(camera, &projection), "no projection");
  const torvane::MATRIX4 viewProjection = torvane::Multiply(torvane::ViewMatrix(camera), projection);
  torvane::MATRIX4 screenToWorld;
  Check(torvane::Inverse(viewProjection, &screenToWorld), "no inverse");
  Check(torvane::ClipVertexWithViewVolume(&volume, &camera.at) == 1, "the camera does not see its target");

  return failures == 0 ? 0 : 1;
}  // assets go: the cache first (its unload drops id 4711, slot 0 to 0), then the table, the hash
