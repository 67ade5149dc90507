/*
 * The stages of a frame before drawing: the camera and its view volume, culling, the lights
 * of what is seen, the characters' poses, skins and front faces, the pick under a screen
 * point, and the sort front to back.
 */
#include <string.h>

#include "frame.h"

static const VECTOR3 kEye = {-2.3f, 2.4f, -5.2f};
static const VECTOR3 kLookAt = {0.6f, 1.35f, 1.6f};
static const float kFovY = 0.96f; /* 55 degrees */
static const float kFarDistance = 150.0f;

/* The selection point, as a fraction of the picture: over the boxes right of the character. */
static const float kPickX = 0.74f, kPickY = 0.47f;

static LIGHT_LINK* LightRow(FrameState* frame, uint32_t row) { return frame->lightLinks + (size_t)row * kLightCount; }

void CameraStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    Raster* raster = &engine->raster;
    frame->eye = kEye;
    frame->at = kLookAt;
    RasterSetCamera(raster, &frame->eye, &frame->at, kFovY, kFarDistance, &frame->view, &frame->projection);
    /* MakeViewVolume takes the full horizontal angle and width / height. */
    const float aspect = (float)raster->width / (float)raster->height;
    const float fovX = 2.0f * atanf(tanf(0.5f * kFovY) * aspect);
    const VECTOR3 up = {0.0f, 1.0f, 0.0f};
    MakeViewVolume(&frame->volume, &frame->eye, &frame->at, &up, fovX, aspect, kFarDistance);
    frame->viewport.left = 0;
    frame->viewport.top = 0;
    frame->viewport.right = (int16_t)raster->width;
    frame->viewport.bottom = (int16_t)raster->height;
    frame->pickPoint.x = (int32_t)(kPickX * (float)raster->width);
    frame->pickPoint.y = (int32_t)(kPickY * (float)raster->height);
}

/* The box of an entry of the order: an object's, or a character's skinned box. */
static const BOUNDING_MESH* EntryMesh(const Engine* engine, uintptr_t entry) {
    return IsCharacterEntry(entry) ? &engine->characters[CharacterOfEntry(entry)].mesh
                                   : &SceneObjectById(&engine->scene, (uint32_t)entry)->mesh;
}

/* Every object by its place in the item table, and each character by its skinned box. */
void CullStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    const Scene* scene = &engine->scene;
    uint32_t visible = 0;
    const uint32_t count = ITGetItemNum(scene->objectTable);
    for (uint32_t seq = 0; seq < count; ++seq) {
        const SceneObject* object = (const SceneObject*)ITGetItemSequential(scene->objectTable, seq);
        if (ClipRenderObjectWithViewVolume(&frame->volume, &object->mesh, 0)) frame->order[visible++].dwValue = object->id;
    }
    frame->culledCount = count - visible;
    frame->charactersVisible = 0;
    for (uint32_t i = 0; i < engine->characterCount; ++i) {
        if (!ClipRenderObjectWithViewVolume(&frame->volume, &engine->characters[i].mesh, 0)) continue;
        frame->order[visible++].dwValue = kCharacterEntry - i;
        ++frame->charactersVisible;
    }
    frame->visibleCount = visible;
}

/* The lights that reach each thing seen, and those over the ground within the far distance. */
void LightStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    const Scene* scene = &engine->scene;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < frame->visibleCount; ++i) {
        const uintptr_t entry = frame->order[i].dwValue;
        const uint32_t row = IsCharacterEntry(entry) ? scene->objectCount + CharacterOfEntry(entry) : (uint32_t)entry;
        frame->lightCounts[row] =
            ClipLightWithRS(LightRow(frame, row), EntryMesh(engine, entry), scene->lights, kLightCount, 0);
        kept += frame->lightCounts[row];
    }
    BOUNDING_MESH ground;
    const VECTOR3 reach[2] = {Sub3(frame->eye, V3(kFarDistance, frame->eye.y, kFarDistance)),
                              Add3(frame->eye, V3(kFarDistance, -frame->eye.y, kFarDistance))};
    CalcBoundingMesh(reach, 2, &ground);
    const uint32_t groundRow = scene->objectCount + engine->characterCount;
    frame->lightCounts[groundRow] = ClipLightWithRS(LightRow(frame, groundRow), &ground, scene->lights, kLightCount, 0);
    frame->lightsKept = kept + frame->lightCounts[groundRow];
}

/* The characters are skinned before culling: their boxes come from this frame's poses. */
void SkinStage(Engine* engine) {
    for (uint32_t i = 0; i < engine->characterCount; ++i) {
        Character* character = &engine->characters[i];
        const float t = engine->time + character->clockOffset;
        if (engine->model != NULL)
            ModelAnimate(engine->model, character, t);
        else
            BuiltInAnimate(character, t);
        CharacterSkin(character);
    }
}

/* Only the characters that are seen. */
void FaceStage(Engine* engine) {
    const FrameState* frame = &engine->frame;
    for (uint32_t i = 0; i < frame->visibleCount; ++i)
        if (IsCharacterEntry(frame->order[i].dwValue))
            CharacterFrontFaces(&engine->characters[CharacterOfEntry(frame->order[i].dwValue)], &frame->eye);
}

/* The nearest object under the selection point becomes the selection, kept by name; the
   name is then looked up as it would be on any frame (a selection outlives the pick). */
void PickStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    const Scene* scene = &engine->scene;
    const SceneObject* nearest = NULL;
    float nearestDistance = 0.0f;
    for (uint32_t i = 0; i < frame->visibleCount; ++i) {
        if (IsCharacterEntry(frame->order[i].dwValue)) continue;
        const SceneObject* object = SceneObjectById(scene, (uint32_t)frame->order[i].dwValue);
        VECTOR3 hit;
        float distance;
        if (IsCollisionMeshWithScreenCoord(&hit, &distance, &object->mesh, &frame->view, &frame->projection,
                                           &frame->pickPoint, &frame->viewport) &&
            distance >= 0.0f && (nearest == NULL || distance < nearestDistance)) {
            nearest = object;
            nearestDistance = distance;
        }
    }
    if (nearest != NULL) {
        memcpy(frame->selection, nearest->name, sizeof frame->selection);
        frame->pickDistance = nearestDistance;
    }
    frame->selected = frame->selection[0] != '\0' ? SceneObjectByName(scene, frame->selection) : NULL;
}

/* Nearest first, by the distance of each bounding sphere's centre from the eye. */
void SortStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    for (uint32_t i = 0; i < frame->visibleCount; ++i) {
        const BOUNDING_MESH* mesh = EntryMesh(engine, frame->order[i].dwValue);
        const VECTOR3 toCentre = Sub3(mesh->sphere.v3Centre, frame->eye);
        frame->order[i].flKey = sqrtf(Dot3(toCentre, toCentre));
    }
    QSortFloatASC(frame->order, frame->visibleCount);
}
