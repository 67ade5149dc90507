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
    kLightCount = 16,       /* LIGHT_RECORDs in the scene */
    kObjectNameSize = 20,   /* "crate-" and any 32-bit id, and the terminator */
    kBuiltInBoneCount = 11, /* the made-up character's skeleton */
    kMaxInstances = 64      /* characters in the scene */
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

/* ---- The skinned characters (character.c) ---- */

typedef struct SkinnedVertex {
    VECTOR3 position; /* byte 0, as the skinning writes it */
    VECTOR3 normal;   /* byte 12 */
    float u, v;       /* byte 24: the texture pair, copied */
} SkinnedVertex;

/* A skinned mesh as made (the built-in walker) or loaded (a model file): what every instance
   of it shares. Each influence holds the vertex in its bone's space. */
typedef struct CharacterShape {
    uint32_t vertexCount, faceCount, influenceCount, boneCount;
    uint32_t fewestInfluences, mostInfluences; /* of one vertex */
    PHYSIQUE_VERTEX* vertices; /* packed records, written with memcpy */
    BONE_INFLUENCE* influences;
    float* texCoords;          /* two per vertex */
    uint32_t* vertexColours;   /* 0x00RRGGBB of each vertex's material */
    uint16_t* indices;         /* three per face */
    uint16_t* faceNumbers;     /* 0, 1, 2, ...: every face is offered to the index buffer */
} CharacterShape;

/* One figure in the scene: where it stands, and each frame's pose and what the frame made of it. */
typedef struct Character {
    const CharacterShape* shape;
    VECTOR3 position;          /* where it stands */
    float facing;              /* its turn about the vertical, radians */
    float clockOffset;         /* seconds ahead of the scene's clock in its animation */
    MATRIX4* bones;            /* shape->boneCount matrices: bone space to the world */
    SkinnedVertex* skinned;
    VECTOR3* positions;        /* the skinned positions packed, for the face list and the box */
    VECTOR4* clip;             /* the same through the camera, for drawing */
    FACE* faces;
    uint16_t* frontIndices;    /* the front faces' triangles */
    uint32_t frontFaceCount;
    BOUNDING_MESH mesh;        /* around the skinned positions */
} Character;

/* The built-in walker: eleven bones, lathed parts, striped materials. */
int BuiltInShapeCreate(CharacterShape* shape);
/* The walker's bones for its walk cycle at time t (seconds). */
void BuiltInAnimate(Character* character, float t);

/* Room for one instance's pose and its results; 0 when memory runs out. */
int CharacterCreate(Character* character, const CharacterShape* shape, VECTOR3 position, float facing,
                    float clockOffset);
/* The skinned vertices of the current bones, and the box around them. */
void CharacterSkin(Character* character);
/* Refreshes the face planes from the skinned positions (the limbs move), then writes the
   triangles of the faces turned to the eye. */
void CharacterFrontFaces(Character* character, const VECTOR3* eye);
void CharacterRelease(Character* character);
void CharacterShapeRelease(CharacterShape* shape);

/* ---- A character from a model file (model.c, through the asset importer) ---- */

enum { kMaxInfluencesKept = 8 }; /* of one vertex: the weakest beyond are dropped */

typedef struct VectorKey {
    float time; /* seconds */
    VECTOR3 value;
} VectorKey;

typedef struct RotationKey {
    float time;
    QUATERNION value; /* as the library's quaternion functions take it */
} RotationKey;

/* A node of the model's hierarchy, parents before children. Every node is a bone of the
   shape: a skinned vertex's influences name the nodes of its bones, a rigid mesh's vertices
   the node that carries the mesh. */
typedef struct ModelNode {
    int parent;            /* -1 for the root */
    MATRIX4 rest;          /* its transform to its parent's space where no keys move it */
    uint32_t positionCount, rotationCount, scaleCount; /* the first animation's keys, if any */
    VectorKey* positions;
    RotationKey* rotations;
    VectorKey* scales;
} ModelNode;

typedef struct Model {
    char name[64];         /* the file's name, for the summary */
    uint32_t nodeCount;
    ModelNode* nodes;
    MATRIX4* nodeGlobals;  /* each pose's node transforms to the model's space (scratch) */
    MATRIX4 placement;     /* the model's space to a standing figure: up axis up, feet on the
                              ground, centred, about 1.8 units tall */
    float duration;        /* seconds of the first animation; 0 for none (the rest pose plays) */
    char animationName[64];
    uint32_t boneCount;    /* nodes that skin vertices */
    uint32_t droppedInfluences; /* beyond kMaxInfluencesKept on a vertex */
    uint32_t unweightedVertices; /* of skinned meshes, held to their mesh's node instead */
} Model;

/* Loads the model file into the shape and the model. Returns 0 with a one-line reason in
   error when the file cannot be read or used. */
int ModelLoad(Model* model, CharacterShape* shape, const char* path, char* error, size_t errorSize);
/* The instance's bones at time t (seconds) of the model's animation. */
void ModelAnimate(Model* model, Character* character, float t);
void ModelRelease(Model* model);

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
    SORT_PAIR* order;        /* the visible objects and characters, nearest first once sorted */
    uint32_t visibleCount, culledCount;
    uint32_t charactersVisible;
    LIGHT_LINK* lightLinks;  /* kLightCount a row: one row per object id, then one per character,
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
    CharacterShape shape;  /* the built-in walker's, or the loaded model's */
    Model* model;          /* null for the built-in walker */
    Character characters[kMaxInstances];
    uint32_t characterCount;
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

/* The order values of the characters among the objects' ids: the last kMaxInstances values,
   character i at kCharacterEntry - i. */
static const uintptr_t kCharacterEntry = UINTPTR_MAX;

static inline int IsCharacterEntry(uintptr_t entry) { return entry > UINTPTR_MAX - kMaxInstances; }
static inline uint32_t CharacterOfEntry(uintptr_t entry) { return (uint32_t)(kCharacterEntry - entry); }

/* ---- The stages' times: a chart and a trace (trace.c) ---- */

typedef struct StageTimes {
    uint32_t stageCount, frameCount;
    const char* const* names;  /* of each stage */
    const char* const* groups; /* the trace's row of each stage */
    const uint64_t* starts;    /* [stage][frame]: the cycle counter as the stage began; the row
                                  after the last stage holds the whole frames' */
    const uint64_t* cycles;    /* [stage][frame]: the cycles the stage took; likewise */
    uint64_t origin;           /* the counter as the run began */
    double cyclesPerUs;        /* the counter's rate over the run */
} StageTimes;

/* An SVG chart of each frame's stage times, stacked: frames across, microseconds up. */
int WriteStageChart(const char* path, const StageTimes* times);
/* The trace-event JSON of every frame: one complete event a frame and one a stage inside it,
   a row (thread) per stage group, the frame's number in each event's arguments. */
int WriteTrace(const char* path, const StageTimes* times);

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
