/*
 * The stages of a frame before drawing: the camera and its view volume, culling, the lights
 * of what is seen, the character's pose, skin and front faces, the pick under a screen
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

/* Every object by its place in the item table, and the character by its skinned box. */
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
    frame->characterVisible = ClipRenderObjectWithViewVolume(&frame->volume, &engine->character.mesh, 0);
    if (frame->characterVisible) frame->order[visible++].dwValue = kCharacterEntry;
    frame->visibleCount = visible;
}

/* The lights that reach each thing seen, and those over the ground within the far distance. */
void LightStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    const Scene* scene = &engine->scene;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < frame->visibleCount; ++i) {
        const uintptr_t entry = frame->order[i].dwValue;
        const uint32_t row = entry == kCharacterEntry ? scene->objectCount : (uint32_t)entry;
        const BOUNDING_MESH* mesh =
            entry == kCharacterEntry ? &engine->character.mesh : &SceneObjectById(scene, row)->mesh;
        frame->lightCounts[row] = ClipLightWithRS(LightRow(frame, row), mesh, scene->lights, kLightCount, 0);
        kept += frame->lightCounts[row];
    }
    BOUNDING_MESH ground;
    const VECTOR3 reach[2] = {Sub3(frame->eye, V3(kFarDistance, frame->eye.y, kFarDistance)),
                              Add3(frame->eye, V3(kFarDistance, -frame->eye.y, kFarDistance))};
    CalcBoundingMesh(reach, 2, &ground);
    const uint32_t groundRow = scene->objectCount + 1;
    frame->lightCounts[groundRow] = ClipLightWithRS(LightRow(frame, groundRow), &ground, scene->lights, kLightCount, 0);
    frame->lightsKept = kept + frame->lightCounts[groundRow];
}

/* The character is skinned before culling: its box comes from this frame's pose. */
void SkinStage(Engine* engine) {
    CharacterAnimate(&engine->character, engine->time);
    CharacterSkin(&engine->character);
}

void FaceStage(Engine* engine) { CharacterFrontFaces(&engine->character, &engine->frame.eye); }

/* The nearest object under the selection point becomes the selection, kept by name; the
   name is then looked up as it would be on any frame (a selection outlives the pick). */
void PickStage(Engine* engine) {
    FrameState* frame = &engine->frame;
    const Scene* scene = &engine->scene;
    const SceneObject* nearest = NULL;
    float nearestDistance = 0.0f;
    for (uint32_t i = 0; i < frame->visibleCount; ++i) {
        if (frame->order[i].dwValue == kCharacterEntry) continue;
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
        const uintptr_t entry = frame->order[i].dwValue;
        const BOUNDING_MESH* mesh = entry == kCharacterEntry ? &engine->character.mesh
                                                             : &SceneObjectById(&engine->scene, (uint32_t)entry)->mesh;
        const VECTOR3 toCentre = Sub3(mesh->sphere.v3Centre, frame->eye);
        frame->order[i].flKey = sqrtf(Dot3(toCentre, toCentre));
    }
    QSortFloatASC(frame->order, frame->visibleCount);
}
