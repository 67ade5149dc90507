/*
 * frame: one frame of a small engine played through the library's exports. The records the
 * parts of the example share, the small vector and matrix helpers the library does not
 * export (the engine's own math layer), and each part's functions.
 */
#ifndef FRAME_H
#define FRAME_H

#include <math.h>
#include <stdint.h>

#include "torvane.h"

enum {
    kLightCount = 16,     /* LIGHT_RECORDs in the scene */
    kObjectNameSize = 20, /* "crate-" and any 32-bit id, and the terminator */
    kBoneCount = 11
};

/* ---- The scene (scene.c) ---- */

/* A box standing on the ground. Its block comes from the scene's static memory pool. */
typedef struct SceneObject {
    char name[kObjectNameSize]; /* its key in the name hash */
    uint32_t id;                /* its index in the item table */
    uint32_t colour;            /* 0x00RRGGBB before lighting */
    BOUNDING_MESH mesh;         /* world space: the box itself, drawn and picked as it is */
} SceneObject;

/* The static world: the objects, found by name and by id, and the lights. */
typedef struct Scene {
    CStaticMemoryPool* objectPool;
    CVarKeyBucketHash* objectNames;
    CItemTable* objectTable;
    uint32_t objectCount;
    uint32_t fieldColumns; /* the objects stand in a fieldColumns x fieldColumns field */
    LIGHT_RECORD lights[kLightCount];
    BOUNDING_MESH lampMeshes[kLightCount]; /* the glowing box at each light */
    BOUNDING_MESH postMeshes[kLightCount]; /* the post under it */
} Scene;

/* Objects in the pool, named in the hash and numbered in the table, and the lights. Returns 0
   when the library refuses a set-up step or memory runs out. */
int SceneCreate(Scene* scene, uint32_t objectCount, uint32_t seed);
SceneObject* SceneObjectById(const Scene* scene, uint32_t id);
SceneObject* SceneObjectByName(const Scene* scene, const char* name);
void SceneRelease(Scene* scene);

/* ---- The skinned character (character.c) ---- */

typedef struct SkinnedVertex {
    VECTOR3 position; /* byte 0, as the skinning writes it */
    VECTOR3 normal;   /* byte 12 */
    float u, v;       /* byte 24: u round the part; v's whole part the material, its fraction
                         the height up the part (see CharacterColour) */
} SkinnedVertex;

typedef struct Character {
    uint32_t vertexCount, faceCount, influenceCount;
    uint32_t fewestInfluences, mostInfluences; /* of one vertex */
    PHYSIQUE_VERTEX* vertices; /* packed records, written with memcpy */
    BONE_INFLUENCE* influences;
    float* texCoords;          /* two per vertex */
    uint16_t* indices;         /* three per face */
    VECTOR3 joints[kBoneCount]; /* bind pose, model space */
    int parents[kBoneCount];
    VECTOR3 position;          /* where it stands */
    float facing;              /* its turn about the vertical, radians */
    /* Each frame's pose. */
    MATRIX4 bones[kBoneCount];
    SkinnedVertex* skinned;
    VECTOR3* positions;        /* the skinned positions packed, for the face list and the box */
    VECTOR4* clip;             /* the same through the camera, for drawing */
    FACE* faces;
    uint16_t* faceNumbers;     /* 0, 1, 2, ...: every face is offered to the index buffer */
    uint16_t* frontIndices;    /* the front faces' triangles */
    uint32_t frontFaceCount;
    BOUNDING_MESH mesh;        /* around the skinned positions */
} Character;

int CharacterCreate(Character* character, VECTOR3 position, float facing);
/* The bones' matrices for the walk cycle at time t (seconds). */
void CharacterAnimate(Character* character, float t);
/* The skinned vertices of the current bones, and the box around them. */
void CharacterSkin(Character* character);
/* Refreshes the face planes from the skinned positions (the limbs move), then writes the
   triangles of the faces turned to the eye. */
void CharacterFrontFaces(Character* character, const VECTOR3* eye);
/* 0x00RRGGBB of the material at texture row v (u runs round a part and picks nothing). */
uint32_t CharacterColour(float v);
void CharacterRelease(Character* character);

/* ---- The rasteriser (raster.c) ---- */

/* The 32-bit frame buffer (0xAARRGGBB: bytes blue, green, red, alpha, as the file writers
   take 32-bit pixels) and its depth buffer. */
typedef struct Raster {
    uint32_t width, height;
    uint32_t* pixels;
    float* depth;       /* z / w in [0, 1]; 1 where nothing was drawn */
    MATRIX4 viewProjection;
    VECTOR3 eye;
    float farDistance;
    VECTOR3 rayTopLeft; /* the eye's ray through pixel (0, 0), and its steps per pixel */
    VECTOR3 rayStepX, rayStepY;
    float horizonRow;
} Raster;

/* The lights that reach one thing drawn: links from ClipLightWithRS into the scene's lights. */
typedef struct LightSet {
    const LIGHT_LINK* links;
    uint32_t count;
    const LIGHT_RECORD* lights;
} LightSet;

int RasterCreate(Raster* raster, uint32_t width, uint32_t height);
void RasterRelease(Raster* raster);
/* A look-at camera: the view and projection matrices, and the rays of the ground pass. */
void RasterSetCamera(Raster* raster, const VECTOR3* eye, const VECTOR3* at, float fovY, float farDistance,
                     MATRIX4* view, MATRIX4* projection);
void RasterClear(Raster* raster);
/* The colour of a surface point under the sun, the sky and the given lights, hazed with
   distance. */
uint32_t RasterShade(const Raster* raster, uint32_t colour, const VECTOR3* normal, const VECTOR3* point,
                     const LightSet* lights);
/* One triangle of one colour, in clip space (after the view-projection). */
void RasterClipTriangle(Raster* raster, const VECTOR4* a, const VECTOR4* b, const VECTOR4* c, uint32_t colour);
/* A lit box from its mesh; returns the triangles drawn (those turned to the eye). */
uint32_t RasterBox(Raster* raster, const BOUNDING_MESH* mesh, uint32_t colour, const LightSet* lights);
/* An unlit box (a lamp); returns the triangles drawn. */
uint32_t RasterGlowBox(Raster* raster, const BOUNDING_MESH* mesh, uint32_t colour);
/* The twelve edges of a box, bright where seen and dim where hidden. */
void RasterBoxEdges(Raster* raster, const BOUNDING_MESH* mesh, uint32_t colour);
/* The ground y = 0, lit per pixel and darkened softly within the shadow's circle (the
   character's feet), and the sky, wherever nothing was drawn yet. */
void RasterGroundAndSky(Raster* raster, const LightSet* lights, const BOUNDING_SPHERE* shadow);

/* ---- One frame (stages.c, draw.c) ---- */

/* What the stages of one frame work out, in order. */
typedef struct FrameState {
    VECTOR3 eye, at;
    MATRIX4 view, projection;
    VIEW_VOLUME volume;
    SORT_PAIR* order;        /* the visible objects and the character, nearest first once sorted */
    uint32_t visibleCount, culledCount;
    uint32_t characterVisible;
    LIGHT_LINK* lightLinks;  /* kLightCount a row: one row per object id, then the character's,
                                then the ground's */
    uint32_t* lightCounts;
    uint32_t lightsKept;
    SCREEN_POINT pickPoint;
    SCREEN_RECT viewport;
    char selection[kObjectNameSize]; /* the picked object's name, as an editor keeps it */
    SceneObject* selected;           /* the object of that name this frame */
    float pickDistance;
    uint32_t drawCallCount;
    uintptr_t* drawResults;  /* each queued call's result: the triangles it drew */
} FrameState;

typedef struct Engine {
    Scene scene;
    Character character;
    Raster raster;
    FrameState frame;
    CDeferredCallQueue* drawCalls;
    float time; /* seconds; the animation's clock */
} Engine;

/* The stages of a frame, timed one by one. */
void CameraStage(Engine* engine);
void CullStage(Engine* engine);
void LightStage(Engine* engine);
void SkinStage(Engine* engine);
void FaceStage(Engine* engine);
void PickStage(Engine* engine);
void SortStage(Engine* engine);
void QueueStage(Engine* engine);
void DrawStage(Engine* engine);

/* The order value of the character among the objects' ids. */
static const uintptr_t kCharacterEntry = UINTPTR_MAX;

/* ---- Small vector and matrix helpers ---- */

static inline VECTOR3 V3(float x, float y, float z) {
    const VECTOR3 v = {x, y, z};
    return v;
}
static inline VECTOR3 Add3(VECTOR3 a, VECTOR3 b) { return V3(a.x + b.x, a.y + b.y, a.z + b.z); }
static inline VECTOR3 Sub3(VECTOR3 a, VECTOR3 b) { return V3(a.x - b.x, a.y - b.y, a.z - b.z); }
static inline VECTOR3 Scale3(VECTOR3 a, float s) { return V3(a.x * s, a.y * s, a.z * s); }
static inline float Dot3(VECTOR3 a, VECTOR3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline VECTOR3 Cross3(VECTOR3 a, VECTOR3 b) {
    return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
static inline VECTOR3 Normalize3(VECTOR3 a) {
    const float length = sqrtf(Dot3(a, a));
    return length > 0.0f ? Scale3(a, 1.0f / length) : a;
}

/* a x b for row vectors: a acts first. */
static inline MATRIX4 Multiply4(const MATRIX4* a, const MATRIX4* b) {
    MATRIX4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    return r;
}

#endif /* FRAME_H */
