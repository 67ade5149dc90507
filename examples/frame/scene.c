/*
 * The static world: boxes on a field around a paved plaza, each in a block of the static
 * memory pool, named in the variable-key hash and numbered in the item table, with its
 * bounding mesh from CalcBoundingMesh; and the lights, each with a lamp on a post.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frame.h"

static const float kCellSize = 5.0f;      /* one box per cell of the field */
static const float kPlazaClearance = 8.0f; /* no box stands nearer the centre than this */

/* xorshift32: the same field from the same seed on every machine. */
static uint32_t NextRandom(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

static float RandomBetween(uint32_t* state, float low, float high) {
    return low + (high - low) * (float)(NextRandom(state) >> 8) * (1.0f / 16777216.0f);
}

static VECTOR3 CellCentre(uint32_t columns, uint32_t column, uint32_t row) {
    const float middle = (float)(columns - 1) * 0.5f;
    return V3(((float)column - middle) * kCellSize, 0.0f, ((float)row - middle) * kCellSize);
}

static int InPlaza(VECTOR3 p) { return p.x * p.x + p.z * p.z < kPlazaClearance * kPlazaClearance; }

/* The side of the smallest square field with room for count boxes outside the plaza. */
static uint32_t FieldColumns(uint32_t count) {
    uint32_t columns = 1;
    while ((uint64_t)columns * columns < count) ++columns;
    for (;; ++columns) {
        uint32_t usable = 0;
        for (uint32_t row = 0; row < columns; ++row)
            for (uint32_t column = 0; column < columns; ++column) usable += !InPlaza(CellCentre(columns, column, row));
        if (usable >= count) return columns;
    }
}

static uint32_t BoxColour(uint32_t* random) {
    static const uint32_t kPalette[] = {0xB08A5A, 0x4F8C8A, 0xA24A3C, 0x5A6E9A, 0xC9A245, 0xD8D2C4, 0x7A9A5A};
    const uint32_t base = kPalette[NextRandom(random) % (sizeof kPalette / sizeof kPalette[0])];
    const float shade = RandomBetween(random, 0.8f, 1.1f);
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float channel = (float)((base >> shift) & 0xFF) * shade;
        colour |= (channel > 255.0f ? 255u : (uint32_t)channel) << shift;
    }
    return colour;
}

/* The box from its own corners (CalcBoundingMesh), turned and moved into the world. A turn
   and a move keep its size, so the sphere's radius carries over as it is. */
static void PlaceBox(BOUNDING_MESH* mesh, VECTOR3 size, VECTOR3 position, float turn) {
    VECTOR3 corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = V3((k & 1 ? 0.5f : -0.5f) * size.x, k & 2 ? size.y : 0.0f, (k & 4 ? 0.5f : -0.5f) * size.z);
    BOUNDING_MESH local;
    CalcBoundingMesh(corners, 8, &local);
    MATRIX4 world;
    const VECTOR3 vertical = {0.0f, 1.0f, 0.0f};
    SetRotationMatrix(&world, &vertical, turn);
    world.m[3][0] = position.x;
    world.m[3][1] = position.y;
    world.m[3][2] = position.z;
    SetTransformBoundingMesh(mesh, &local, &world);
    mesh->sphere.flRadius = local.sphere.flRadius;
}

static int AddObject(Scene* scene, VECTOR3 position, uint32_t* random) {
    SceneObject* object = LALAlloc(scene->objectPool);
    if (object == NULL) return 0;
    memset(object, 0, sizeof *object);
    object->id = ITAddItem(scene->objectTable, (uintptr_t)object);
    if (object->id == TORVANE_IT_NO_INDEX) return 0;
    snprintf(object->name, sizeof object->name, "crate-%04u", (unsigned)object->id);
    if (VBHInsert(scene->objectNames, (uintptr_t)object, object->name, (uint32_t)strlen(object->name)) == NULL) return 0;
    object->colour = BoxColour(random);
    const VECTOR3 size = {RandomBetween(random, 0.8f, 2.6f), RandomBetween(random, 0.6f, 3.8f),
                          RandomBetween(random, 0.8f, 2.6f)};
    const VECTOR3 jitter = {RandomBetween(random, -0.6f, 0.6f), 0.0f, RandomBetween(random, -0.6f, 0.6f)};
    PlaceBox(&object->mesh, size, Add3(position, jitter), RandomBetween(random, 0.0f, 1.5707964f));
    return 1;
}

/* Eight lights round the plaza, the rest at cell corners out in the field (between boxes). */
static void AddLights(Scene* scene, uint32_t* random) {
    static const uint32_t kColours[] = {0xFFB060, 0x40E0D0, 0xFF50C0, 0x9CFF50,
                                        0xFFD27F, 0x6FA8FF, 0xFF6048, 0xB080FF};
    for (uint32_t j = 0; j < kLightCount; ++j) {
        LIGHT_RECORD* light = &scene->lights[j];
        memset(light, 0, sizeof *light);
        VECTOR3 base;
        if (j < 8) {
            const float angle = -0.6f + (float)j * 0.62f; /* the camera's side of the plaza stays open */
            base = V3(6.6f * cosf(angle), 0.0f, 6.6f * sinf(angle));
        } else {
            const uint32_t column = NextRandom(random) % scene->fieldColumns;
            const uint32_t row = NextRandom(random) % scene->fieldColumns;
            base = Add3(CellCentre(scene->fieldColumns, column, row), V3(0.5f * kCellSize, 0.0f, 0.5f * kCellSize));
        }
        light->v3Position = Add3(base, V3(0.0f, 2.9f, 0.0f));
        light->flRange = j < 8 ? 9.0f : 12.0f;
        light->dwLightValue = kColours[j % 8];
        PlaceBox(&scene->lampMeshes[j], V3(0.4f, 0.4f, 0.4f), Add3(base, V3(0.0f, 2.7f, 0.0f)), 0.0f);
        PlaceBox(&scene->postMeshes[j], V3(0.1f, 2.7f, 0.1f), base, 0.0f);
    }
}

int SceneCreate(Scene* scene, uint32_t objectCount, uint32_t seed) {
    memset(scene, 0, sizeof *scene);
    scene->fieldColumns = FieldColumns(objectCount);
    scene->objectPool = CreateStaticMemoryPool();
    scene->objectNames = VBHCreate();
    scene->objectTable = ITCreate();
    if (scene->objectPool == NULL || scene->objectNames == NULL || scene->objectTable == NULL) return 0;
    /* One growth step of every block: the field never grows after set-up. The hash grows in
       steps of a quarter of its maximum, so four more entries make room for every name. */
    if (!InitializeStaticMemoryPool(scene->objectPool, sizeof(SceneObject), objectCount, objectCount) ||
        !VBHInitialize(scene->objectNames, objectCount, kObjectNameSize, objectCount + 4) ||
        !ITInitialize(scene->objectTable, objectCount))
        return 0;

    /* The usable cells in a shuffled order, so that the object order says nothing of depth. */
    const uint32_t cellCount = scene->fieldColumns * scene->fieldColumns;
    uint32_t* cells = malloc(sizeof(uint32_t) * cellCount);
    if (cells == NULL) return 0;
    uint32_t usable = 0;
    for (uint32_t cell = 0; cell < cellCount; ++cell)
        if (!InPlaza(CellCentre(scene->fieldColumns, cell % scene->fieldColumns, cell / scene->fieldColumns)))
            cells[usable++] = cell;
    uint32_t random = seed;
    for (uint32_t i = usable; i > 1; --i) {
        const uint32_t j = NextRandom(&random) % i, swap = cells[i - 1];
        cells[i - 1] = cells[j];
        cells[j] = swap;
    }
    int ok = 1;
    for (uint32_t i = 0; i < objectCount && ok; ++i)
        ok = AddObject(scene, CellCentre(scene->fieldColumns, cells[i] % scene->fieldColumns,
                                         cells[i] / scene->fieldColumns), &random);
    free(cells);
    scene->objectCount = objectCount;
    AddLights(scene, &random);
    return ok;
}

SceneObject* SceneObjectById(const Scene* scene, uint32_t id) {
    return (SceneObject*)ITGetItem(scene->objectTable, id);
}

SceneObject* SceneObjectByName(const Scene* scene, const char* name) {
    uintptr_t item = 0;
    if (VBHSelect(scene->objectNames, &item, 1, name, (uint32_t)strlen(name)) == 0) return NULL;
    return (SceneObject*)item;
}

void SceneRelease(Scene* scene) {
    ITRelease(scene->objectTable);
    VBHRelease(scene->objectNames);
    ReleaseStaticMemoryPool(scene->objectPool);
    memset(scene, 0, sizeof *scene);
}
