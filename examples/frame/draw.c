/*
 * The frame's draw calls, queued in the deferred call queue with their priorities and run
 * lowest first: the clear, then what is seen nearest first (the depth test then rejects most
 * of what lies behind), the lamps, the ground and sky behind it all, and the selection's
 * outline over everything. Each call returns the triangles it drew.
 */
#include "frame.h"

static const uint32_t kSelectionTint = 0xFFD040;
static const uint32_t kSelectionOutline = 0xFFFFE080;

static LightSet LightsOf(const Engine* engine, uint32_t row) {
    const LightSet set = {engine->frame.lightLinks + (size_t)row * kLightCount, engine->frame.lightCounts[row],
                          engine->scene.lights};
    return set;
}

/* Half the way to the tint, so the selection keeps its own shading. */
static uint32_t Tinted(uint32_t colour) { return ((colour >> 1) & 0x7F7F7F) + ((kSelectionTint >> 1) & 0x7F7F7F); }

static uintptr_t TORVANE_CALL ClearCall(uintptr_t context) {
    RasterClear(&((Engine*)context)->raster);
    return 0;
}

static uintptr_t TORVANE_CALL ObjectCall(uintptr_t context, uintptr_t id) {
    Engine* engine = (Engine*)context;
    const SceneObject* object = SceneObjectById(&engine->scene, (uint32_t)id);
    const LightSet lights = LightsOf(engine, (uint32_t)id);
    const uint32_t colour = object == engine->frame.selected ? Tinted(object->colour) : object->colour;
    return RasterBox(&engine->raster, &object->mesh, colour, &lights);
}

/* The front faces the library wrote, each flat: the mean of its skinned normals, the colour of
   its first corner's material. */
static uintptr_t TORVANE_CALL CharacterCall(uintptr_t context, uintptr_t index) {
    Engine* engine = (Engine*)context;
    Character* character = &engine->characters[index];
    const uint32_t* colours = character->shape->vertexColours;
    Raster* raster = &engine->raster;
    const LightSet lights = LightsOf(engine, engine->scene.objectCount + (uint32_t)index);
    TransformV3TOV4(character->clip, character->positions, &raster->viewProjection, character->shape->vertexCount);
    for (uint32_t f = 0; f < character->frontFaceCount; ++f) {
        const uint16_t* corner = &character->frontIndices[3 * f];
        const SkinnedVertex* a = &character->skinned[corner[0]];
        const SkinnedVertex* b = &character->skinned[corner[1]];
        const SkinnedVertex* c = &character->skinned[corner[2]];
        const VECTOR3 normal = Normalize3(Add3(a->normal, Add3(b->normal, c->normal)));
        const VECTOR3 centre = Scale3(Add3(a->position, Add3(b->position, c->position)), 1.0f / 3.0f);
        const uint32_t colour = RasterShade(raster, colours[corner[0]], &normal, &centre, &lights);
        RasterClipTriangle(raster, &character->clip[corner[0]], &character->clip[corner[1]],
                           &character->clip[corner[2]], colour);
    }
    return character->frontFaceCount;
}

static uintptr_t TORVANE_CALL LampsCall(uintptr_t context) {
    Engine* engine = (Engine*)context;
    const Scene* scene = &engine->scene;
    uintptr_t drawn = 0;
    for (uint32_t j = 0; j < kLightCount; ++j) {
        if (!ClipRenderObjectWithViewVolume(&engine->frame.volume, &scene->postMeshes[j], 0)) continue;
        const LightSet own = {NULL, 0, scene->lights};
        drawn += RasterBox(&engine->raster, &scene->postMeshes[j], 0x303438, &own);
        drawn += RasterGlowBox(&engine->raster, &scene->lampMeshes[j], 0xFF000000u | scene->lights[j].dwLightValue);
    }
    return drawn;
}

static uintptr_t TORVANE_CALL GroundCall(uintptr_t context) {
    Engine* engine = (Engine*)context;
    const LightSet lights = LightsOf(engine, engine->scene.objectCount + engine->characterCount);
    const BOUNDING_SPHERE shadow = {engine->characters[0].position, 0.55f};
    RasterGroundAndSky(&engine->raster, &lights, &shadow);
    return 0;
}

static uintptr_t TORVANE_CALL SelectionCall(uintptr_t context) {
    Engine* engine = (Engine*)context;
    if (engine->frame.selected != NULL) RasterBoxEdges(&engine->raster, &engine->frame.selected->mesh, kSelectionOutline);
    return 0;
}

static void Push(Engine* engine, DPC_FUNCTION call, uint32_t argumentCount, uintptr_t argument, int32_t priority) {
    const uintptr_t arguments[2] = {(uintptr_t)engine, argument};
    FrameState* frame = &engine->frame;
    uintptr_t* result = &frame->drawResults[frame->drawCallCount];
    if (DPCQPushDPC(engine->drawCalls, call, argumentCount, arguments, result, priority)) ++frame->drawCallCount;
}

/* Pushed in priority order, so the sorted run finds them in order already. */
void QueueStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    frame->drawCallCount = 0;
    Push(engine, (DPC_FUNCTION)ClearCall, 1, 0, INT32_MIN);
    for (uint32_t rank = 0; rank < frame->visibleCount; ++rank) {
        const uintptr_t entry = frame->order[rank].dwValue;
        if (IsCharacterEntry(entry))
            Push(engine, (DPC_FUNCTION)CharacterCall, 2, CharacterOfEntry(entry), (int32_t)rank);
        else
            Push(engine, (DPC_FUNCTION)ObjectCall, 2, entry, (int32_t)rank);
    }
    Push(engine, (DPC_FUNCTION)LampsCall, 1, 0, INT32_MAX - 2);
    Push(engine, (DPC_FUNCTION)GroundCall, 1, 0, INT32_MAX - 1);
    Push(engine, (DPC_FUNCTION)SelectionCall, 1, 0, INT32_MAX);
}

void DrawStage(Engine* engine) {
    DPCQProcessWithAscSort(engine->drawCalls);
    DPCQClear(engine->drawCalls);
}
