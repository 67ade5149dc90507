/*
 * The skinned characters: the built-in walker (eleven bones, a body of lathed parts whose
 * vertices follow the two or three bones nearest them, a walk cycle of quaternions), and what
 * every instance of a shape does each frame: skin its pose, box it, find its front faces.
 */
#include <stdlib.h>
#include <string.h>

#include "frame.h"

/* Bone numbers index kSkeleton and the bone arrays. Every bone's parent has a lower number than
   the bone itself (hips 0, chest 1 under hips, forearms under upper arms, shins under thighs), and
   BuiltInAnimate depends on that order: it composes each bone onto its parent's matrix in a single
   pass. */
enum { kHips, kChest, kHead, kUpperArmL, kForeArmL, kUpperArmR, kForeArmR, kThighL, kShinL, kThighR, kShinR };
/* A vertex's material is the integer part of its texture row v, and MaterialColour indexes its
   colour table with it, so this order must match that table. */
enum { kSkin, kShirt, kTrousers, kShoes, kHair, kMaterialCount };
/* Influences keeps at most this many bones per vertex, and BuiltInShapeCreate reserves this many
   influence records for every vertex before it knows the real counts. */
enum { kMaxInfluences = 4 };

/* Bind pose: upright, facing +z, every bone unturned, so a vertex in a bone's space is its
   offset from the bone's joint. */
static const struct {
    /* Joint position in model space; the root has parent -1. */
    float x, y, z;
    int parent;
} kSkeleton[kBuiltInBoneCount] = {
    {0.0f, 0.95f, 0.0f, -1},          {0.0f, 1.12f, 0.0f, kHips},       {0.0f, 1.55f, 0.0f, kChest},
    {0.26f, 1.45f, 0.0f, kChest},     {0.26f, 1.16f, 0.0f, kUpperArmL}, {-0.26f, 1.45f, 0.0f, kChest},
    {-0.26f, 1.16f, 0.0f, kUpperArmR}, {0.1f, 0.93f, 0.0f, kHips},      {0.1f, 0.5f, 0.0f, kThighL},
    {-0.1f, 0.93f, 0.0f, kHips},      {-0.1f, 0.5f, 0.0f, kThighR},
};

/* A lathed part: cross-sections (ellipses) up its vertical axis, the bones that lead it at
   heights along it, and its materials by height. */
typedef struct Section {
    /* Cross-section at height y, with its half-widths along x and z. */
    float y, radiusX, radiusZ;
} Section;
/* The bone's weight peaks at height y and falls off in a bell around it. */
typedef struct BoneMark {
    int bone;
    float y;
} BoneMark;
/* Heights below `below` take this material. MaterialAt takes the first band that matches, so bands
   must ascend. */
typedef struct MaterialBand {
    float below;
    int material;
} MaterialBand;
/* (x, z) is where the part's vertical axis stands; rings is the number of vertex rings from bottom
   to top, and sides is the number of vertices per ring. */
typedef struct Part {
    float x, z;
    int rings, sides;
    const Section* sections;
    int sectionCount;
    const BoneMark* marks;
    int markCount;
    const MaterialBand* bands;
    int bandCount;
} Part;

/* Heights must ascend, and each part needs at least two sections, because SectionAt always reads
   sections[i + 1]. */
static const Section kLeg[] = {{0.0f, 0.055f, 0.08f}, {0.1f, 0.05f, 0.05f},  {0.45f, 0.058f, 0.058f},
                               {0.7f, 0.075f, 0.075f}, {0.96f, 0.09f, 0.09f}};
static const Section kTorso[] = {{0.86f, 0.15f, 0.10f}, {1.0f, 0.16f, 0.105f}, {1.1f, 0.15f, 0.10f},
                                 {1.3f, 0.18f, 0.11f},  {1.44f, 0.19f, 0.11f}, {1.5f, 0.12f, 0.09f},
                                 {1.58f, 0.05f, 0.05f}};
static const Section kArm[] = {{0.8f, 0.035f, 0.04f}, {0.86f, 0.045f, 0.05f}, {0.95f, 0.038f, 0.038f},
                               {1.15f, 0.048f, 0.048f}, {1.35f, 0.06f, 0.06f}, {1.47f, 0.065f, 0.065f}};
static const Section kHeadShape[] = {{1.56f, 0.04f, 0.04f},   {1.60f, 0.085f, 0.09f}, {1.66f, 0.11f, 0.115f},
                                     {1.72f, 0.115f, 0.12f},  {1.78f, 0.10f, 0.105f}, {1.82f, 0.06f, 0.065f},
                                     {1.84f, 0.02f, 0.02f}};
static const BoneMark kLegLMarks[] = {{kShinL, 0.22f}, {kThighL, 0.72f}, {kHips, 0.98f}};
static const BoneMark kLegRMarks[] = {{kShinR, 0.22f}, {kThighR, 0.72f}, {kHips, 0.98f}};
static const BoneMark kTorsoMarks[] = {{kHips, 0.92f}, {kChest, 1.3f}, {kHead, 1.62f}};
static const BoneMark kArmLMarks[] = {{kForeArmL, 1.0f}, {kUpperArmL, 1.3f}, {kChest, 1.5f}};
static const BoneMark kArmRMarks[] = {{kForeArmR, 1.0f}, {kUpperArmR, 1.3f}, {kChest, 1.5f}};
static const BoneMark kHeadMarks[] = {{kChest, 1.45f}, {kHead, 1.72f}};
/* The last band of each part ends at 2.0, above every part's top (at most 1.84), so MaterialAt's
   loop always finds a band. */
static const MaterialBand kLegBands[] = {{0.12f, kShoes}, {2.0f, kTrousers}};
static const MaterialBand kTorsoBands[] = {{1.0f, kTrousers}, {1.5f, kShirt}, {2.0f, kSkin}};
static const MaterialBand kArmBands[] = {{1.22f, kSkin}, {2.0f, kShirt}};
static const MaterialBand kHeadBands[] = {{1.75f, kSkin}, {2.0f, kHair}};

/* Counts of the tables above, for the part records below. */
enum {
    kLegCount = sizeof kLeg / sizeof kLeg[0],
    kTorsoCount = sizeof kTorso / sizeof kTorso[0],
    kArmCount = sizeof kArm / sizeof kArm[0],
    kHeadShapeCount = sizeof kHeadShape / sizeof kHeadShape[0],
    kLegLMarksCount = sizeof kLegLMarks / sizeof kLegLMarks[0],
    kLegRMarksCount = sizeof kLegRMarks / sizeof kLegRMarks[0],
    kTorsoMarksCount = sizeof kTorsoMarks / sizeof kTorsoMarks[0],
    kArmLMarksCount = sizeof kArmLMarks / sizeof kArmLMarks[0],
    kArmRMarksCount = sizeof kArmRMarks / sizeof kArmRMarks[0],
    kHeadMarksCount = sizeof kHeadMarks / sizeof kHeadMarks[0],
    kLegBandsCount = sizeof kLegBands / sizeof kLegBands[0],
    kTorsoBandsCount = sizeof kTorsoBands / sizeof kTorsoBands[0],
    kArmBandsCount = sizeof kArmBands / sizeof kArmBands[0],
    kHeadBandsCount = sizeof kHeadBands / sizeof kHeadBands[0]
};
/* Each part adds rings*sides+2 vertices: legs 542 each, torso 842, arms 366 each, head 434, for
   3092 in all. Indices are uint16_t, so the total must stay below 65536. */
static const Part kParts[] = {
    {0.1f, 0.0f, 30, 18, kLeg, kLegCount, kLegLMarks, kLegLMarksCount, kLegBands, kLegBandsCount},
    {-0.1f, 0.0f, 30, 18, kLeg, kLegCount, kLegRMarks, kLegRMarksCount, kLegBands, kLegBandsCount},
    {0.0f, 0.0f, 30, 28, kTorso, kTorsoCount, kTorsoMarks, kTorsoMarksCount, kTorsoBands, kTorsoBandsCount},
    {0.26f, 0.0f, 26, 14, kArm, kArmCount, kArmLMarks, kArmLMarksCount, kArmBands, kArmBandsCount},
    {-0.26f, 0.0f, 26, 14, kArm, kArmCount, kArmRMarks, kArmRMarksCount, kArmBands, kArmBandsCount},
    {0.0f, 0.01f, 18, 24, kHeadShape, kHeadShapeCount, kHeadMarks, kHeadMarksCount, kHeadBands, kHeadBandsCount},
};
enum { kPartCount = sizeof kParts / sizeof kParts[0] };

/* 0x00RRGGBB of the material at texture row v (u runs round a part and picks nothing). */
static uint32_t MaterialColour(float v) {
    /* Out-of-range material numbers fall back to skin. */
    static const uint32_t kColours[kMaterialCount] = {0xE0AC85, 0xD94F3A, 0x34476B, 0x2B2420, 0x3B2A1E};
    const int material = (int)v;
    const uint32_t colour = kColours[material < 0 || material >= kMaterialCount ? kSkin : material];
    /* Stripes round the shirt. */
    if (material == kShirt && ((int)((v - (float)material) * 12.0f) & 1)) return colour - 0x201010;
    return colour;
}

/* The section at height y (between the two nearest) and the slope of the radius there. */
static Section SectionAt(const Part* part, float y, float* slope) {
    /* i stops at the second-to-last section, so b always exists. Example: leg at y = 0.3 skips 0.1
       and stops before 0.45, giving t = 0.2/0.35 = 0.571, radiusX ≈ 0.0546 and slope ≈ 0.0229. */
    int i = 0;
    while (i + 2 < part->sectionCount && y > part->sections[i + 1].y) ++i;
    const Section* a = &part->sections[i];
    const Section* b = &part->sections[i + 1];
    const float t = (y - a->y) / (b->y - a->y);
    const Section s = {y, a->radiusX + (b->radiusX - a->radiusX) * t, a->radiusZ + (b->radiusZ - a->radiusZ) * t};
    *slope = 0.5f * ((b->radiusX - a->radiusX) + (b->radiusZ - a->radiusZ)) / (b->y - a->y);
    return s;
}

/* The bones whose marks lie nearest in height (at most four), weighted by a bell round each
   mark and summing to one. Every vertex keeps the two strongest, even where the second barely
   pulls, so that no seam shows where a part passes from one bone to the next. */
static int Influences(const Part* part, float y, BONE_INFLUENCE* out) {
    /* Each mark gets weight e^(-d²) + 0.001 with d in units of 0.16, and an insertion step keeps
       out[] strongest first. The 0.001 floor keeps the total above zero. */
    int count = 0;
    for (int m = 0; m < part->markCount && count < kMaxInfluences; ++m) {
        const float d = (y - part->marks[m].y) / 0.16f;
        out[count].dwBoneIndex = (uint32_t)part->marks[m].bone;
        out[count].flWeight = expf(-d * d) + 1e-3f;
        for (int i = count++; i > 0 && out[i].flWeight > out[i - 1].flWeight; --i) {
            const BONE_INFLUENCE stronger = out[i];
            out[i] = out[i - 1];
            out[i - 1] = stronger;
        }
    }
    while (count > 2 && out[count - 1].flWeight < 0.02f * out[0].flWeight) --count;
    float total = 0.0f;
    for (int i = 0; i < count; ++i) total += out[i].flWeight;
    for (int i = 0; i < count; ++i) out[i].flWeight /= total;
    return count;
}

/* Returns the first band whose limit lies above y; the last band is the fallback. */
static int MaterialAt(const Part* part, float y) {
    for (int b = 0; b < part->bandCount; ++b)
        if (y < part->bands[b].below) return part->bands[b].material;
    return part->bands[part->bandCount - 1].material;
}

static VECTOR3 Joint(int bone) { return V3(kSkeleton[bone].x, kSkeleton[bone].y, kSkeleton[bone].z); }

/* One bind-pose vertex: its influences carry the position and normal into each bone's space. */
static void AddVertex(CharacterShape* c, const Part* part, VECTOR3 position, VECTOR3 normal, float u) {
    /* Influence records are appended in place after those of earlier vertices, and the vertex
       record points into them. Positions are stored relative to each bone's joint, and normals are
       copied unchanged, since every bone is unturned in the bind pose. */
    const uint32_t i = c->vertexCount++;
    BONE_INFLUENCE* influences = c->influences + c->influenceCount;
    const int count = Influences(part, position.y, influences);
    for (int k = 0; k < count; ++k) {
        influences[k].v3Position = Sub3(position, Joint((int)influences[k].dwBoneIndex));
        influences[k].v3Normal = normal;
    }
    c->influenceCount += (uint32_t)count;
    /* The first vertex seeds fewestInfluences, because the memset left it 0. */
    if (i == 0 || (uint32_t)count < c->fewestInfluences) c->fewestInfluences = (uint32_t)count;
    if ((uint32_t)count > c->mostInfluences) c->mostInfluences = (uint32_t)count;
    const PHYSIQUE_VERTEX record = {(uint8_t)count, influences};
    memcpy((unsigned char*)c->vertices + sizeof(PHYSIQUE_VERTEX) * i, &record, sizeof record);
    const float bottom = part->sections[0].y, top = part->sections[part->sectionCount - 1].y;
    const int material = MaterialAt(part, position.y);
    c->texCoords[2 * i] = u;
    /* v is the material number plus 0.999 of the fraction of the part's height, so its fraction
       stays below 1 and never rolls into the next material. Leg at y = 0.48: trousers (2) +
       0.999*0.5 = 2.4995. */
    c->texCoords[2 * i + 1] = (float)material + 0.999f * (position.y - bottom) / (top - bottom);
    c->vertexColours[i] = MaterialColour(c->texCoords[2 * i + 1]);
}

static void AddFace(CharacterShape* c, uint32_t a, uint32_t b, uint32_t d) {
    /* faceCount advances per triangle; indices holds three entries per face. */
    uint16_t* f = c->indices + 3 * c->faceCount++;
    f[0] = (uint16_t)a;
    f[1] = (uint16_t)b;
    f[2] = (uint16_t)d;
}

/* Rings of vertices up the part, closed by a fan at each end; faces wound so that
   (p1 - p0) x (p2 - p0) points out. */
static void AddPart(CharacterShape* c, const Part* part) {
    /* first is the part's first vertex. The index arithmetic below assumes its vertices run ring
       by ring in side order from there. */
    const uint32_t first = c->vertexCount;
    const float bottom = part->sections[0].y, top = part->sections[part->sectionCount - 1].y;
    for (int ring = 0; ring < part->rings; ++ring) {
        /* Rings span bottom to top inclusive, which needs rings >= 2. */
        const float y = bottom + (top - bottom) * (float)ring / (float)(part->rings - 1);
        float slope;
        const Section s = SectionAt(part, y, &slope);
        const float mean = 0.5f * (s.radiusX + s.radiusZ);
        for (int side = 0; side < part->sides; ++side) {
            const float angle = 6.2831853f * (float)side / (float)part->sides;
            const float cosine = cosf(angle), sine = sinf(angle);
            const VECTOR3 p = {part->x + s.radiusX * cosine, y, part->z + s.radiusZ * sine};
            /* Ellipse normal (cos/rx, sin/rz), scaled by the mean radius so neither term
               dominates. The y term -slope tilts it downward where the part widens upward. */
            const VECTOR3 n = Normalize3(V3(cosine * mean / s.radiusX, -slope, sine * mean / s.radiusZ));
            /* u runs from 0 to (sides-1)/sides. The seam is not duplicated; the face loop wraps to
               side 0 with a modulo. */
            AddVertex(c, part, p, n, (float)side / (float)part->sides);
        }
    }
    const uint32_t sides = (uint32_t)part->sides;
    for (uint32_t ring = 0; ring + 1 < (uint32_t)part->rings; ++ring)
        for (uint32_t side = 0; side < sides; ++side) {
            const uint32_t a = first + ring * sides + side, b = first + ring * sides + (side + 1) % sides;
            const uint32_t aAbove = a + sides, bAbove = b + sides;
            /* Each quad between ring and ring + 1 becomes two triangles wound outward. */
            AddFace(c, a, aAbove, bAbove);
            AddFace(c, a, bAbove, b);
        }
    const uint32_t lastRing = first + (uint32_t)(part->rings - 1) * sides;
    const uint32_t bottomCentre = c->vertexCount;
    /* The two cap centres come after all ring vertices, with straight down and straight up
       normals. */
    AddVertex(c, part, V3(part->x, bottom, part->z), V3(0.0f, -1.0f, 0.0f), 0.0f);
    const uint32_t topCentre = c->vertexCount;
    AddVertex(c, part, V3(part->x, top, part->z), V3(0.0f, 1.0f, 0.0f), 0.0f);
    for (uint32_t side = 0; side < sides; ++side) {
        /* The bottom fan runs in the opposite direction to the top fan, so both caps face out. */
        AddFace(c, bottomCentre, first + side, first + (side + 1) % sides);
        AddFace(c, topCentre, lastRing + (side + 1) % sides, lastRing + side);
    }
}

int BuiltInShapeCreate(CharacterShape* c) {
    memset(c, 0, sizeof *c);
    uint32_t vertices = 0, faces = 0;
    for (int p = 0; p < kPartCount; ++p) {
        /* Exact counts: rings*sides+2 vertices, plus (rings-1)*sides*2 side triangles and 2*sides
           cap triangles per part, which together make rings*sides*2 faces. */
        vertices += (uint32_t)(kParts[p].rings * kParts[p].sides + 2);
        faces += (uint32_t)((kParts[p].rings - 1) * kParts[p].sides * 2 + 2 * kParts[p].sides);
    }
    c->boneCount = kBuiltInBoneCount;
    c->vertices = malloc(sizeof(PHYSIQUE_VERTEX) * vertices);
    c->influences = malloc(sizeof(BONE_INFLUENCE) * kMaxInfluences * vertices);
    c->texCoords = malloc(sizeof(float) * 2 * vertices);
    c->vertexColours = malloc(sizeof(uint32_t) * vertices);
    c->indices = malloc(sizeof(uint16_t) * 3 * faces);
    c->faceNumbers = malloc(sizeof(uint16_t) * faces);
    /* Pointers that failed stay null from the memset, so CharacterShapeRelease can free whatever
       was allocated. */
    if (!c->vertices || !c->influences || !c->texCoords || !c->vertexColours || !c->indices || !c->faceNumbers)
        return 0;
    for (int p = 0; p < kPartCount; ++p) AddPart(c, &kParts[p]);
    /* faceNumbers is the identity list 0..faceCount-1, passed to
       BuildIndexBufferWithFaceIndexList. */
    for (uint32_t f = 0; f < c->faceCount; ++f) c->faceNumbers[f] = (uint16_t)f;
    return 1;
}

/* The bone's turn between two keys, at t from 0 to 1. */
static QUATERNION Swing(VECTOR3 axis, float from, float to, float t) {
    /* Both keys turn about the same axis; t picks a point between them. */
    QUATERNION a, b, q;
    QuaternionFromRotation(&a, &axis, from);
    QuaternionFromRotation(&b, &axis, to);
    QuaternionSlerp(&q, &a, &b, t);
    const float length = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); /* slerp leaves it unnormalised */
    q.x /= length, q.y /= length, q.z /= length, q.w /= length;
    return q;
}

/* A walk on the spot, one stride a second: legs and arms swing in opposition, the knee of the
   leg coming forward bends, the chest turns against the hips. */
void BuiltInAnimate(Character* c, float t) {
    /* t is in seconds with one full cycle per unit. At t = 0, s = 0 and k = 1: both thighs sit
       midway, the left shin is fully bent at -0.9, and the right shin is straight. */
    const VECTOR3 across = {1.0f, 0.0f, 0.0f}, vertical = {0.0f, 1.0f, 0.0f};
    const float phase = 6.2831853f * t;
    const float s = sinf(phase), k = cosf(phase);
    QUATERNION turns[kBuiltInBoneCount];
    const QUATERNION unturned = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int b = 0; b < kBuiltInBoneCount; ++b) turns[b] = unturned;
    /* The left and right limbs use 0.5 ± 0.5s, so they swing in opposite directions. Each arm
       follows the opposite leg. */
    turns[kThighL] = Swing(across, -0.45f, 0.5f, 0.5f + 0.5f * s);
    turns[kThighR] = Swing(across, -0.45f, 0.5f, 0.5f - 0.5f * s);
    /* Each knee bends only during its half of the cycle, the left one while cos is positive. */
    turns[kShinL] = Swing(across, 0.0f, -0.9f, k > 0.0f ? k : 0.0f);
    turns[kShinR] = Swing(across, 0.0f, -0.9f, k < 0.0f ? -k : 0.0f);
    turns[kUpperArmL] = Swing(across, -0.4f, 0.4f, 0.5f - 0.5f * s);
    turns[kUpperArmR] = Swing(across, -0.4f, 0.4f, 0.5f + 0.5f * s);
    turns[kForeArmL] = Swing(across, 0.25f, 0.7f, 0.5f - 0.5f * s);
    turns[kForeArmR] = Swing(across, 0.25f, 0.7f, 0.5f + 0.5f * s);
    turns[kChest] = Swing(vertical, -0.12f, 0.12f, 0.5f + 0.5f * s);
    turns[kHead] = Swing(vertical, 0.08f, -0.08f, 0.5f + 0.5f * s);
    /* The hips turn with the stride, on top of the character's facing. */
    const QUATERNION stride = Swing(vertical, 0.08f, -0.08f, 0.5f + 0.5f * s);
    QUATERNION facing;
    QuaternionFromRotation(&facing, &vertical, c->facing);
    /* Stride is applied on top of facing, and the result becomes the root's rotation. */
    QuaternionMultiply(&turns[kHips], &stride, &facing);

    for (int b = 0; b < kBuiltInBoneCount; ++b) {
        MATRIX4 local;
        MatrixFromQuaternion(&local, &turns[b]);
        const int parent = kSkeleton[b].parent;
        /* The root sits at the character's position lifted to hip height, dipping by up to 0.03
           twice per stride. Every other bone is offset from its parent's joint. */
        const VECTOR3 offset = parent < 0 ? Add3(c->position, V3(0.0f, Joint(b).y - 0.03f * fabsf(s), 0.0f))
                                          : Sub3(Joint(b), Joint(parent));
        /* Translation goes in row 3, so matrices compose local-then-parent: bones[b] = local *
           bones[parent]. */
        local.m[3][0] = offset.x;
        local.m[3][1] = offset.y;
        local.m[3][2] = offset.z;
        c->bones[b] = parent < 0 ? local : Multiply4(&local, &c->bones[parent]);
    }
}

/* The shape is kept by pointer and must outlive the character. The arrays are sized from its
   vertex and face counts. Returns 0 if any allocation fails; CharacterRelease frees the others. */
int CharacterCreate(Character* c, const CharacterShape* shape, VECTOR3 position, float facing, float clockOffset) {
    memset(c, 0, sizeof *c);
    c->shape = shape;
    c->position = position;
    c->facing = facing;
    c->clockOffset = clockOffset;
    c->bones = malloc(sizeof(MATRIX4) * shape->boneCount);
    c->skinned = malloc(sizeof(SkinnedVertex) * shape->vertexCount);
    c->positions = malloc(sizeof(VECTOR3) * shape->vertexCount);
    c->clip = malloc(sizeof(VECTOR4) * shape->vertexCount);
    c->faces = malloc(sizeof(FACE) * shape->faceCount);
    c->frontIndices = malloc(sizeof(uint16_t) * 3 * shape->faceCount);
    return c->bones && c->skinned && c->positions && c->clip && c->faces && c->frontIndices;
}

void CharacterSkin(Character* c) {
    const CharacterShape* shape = c->shape;
    /* Reads the bone matrices, so BuiltInAnimate must run first in each frame. */
    PhysiqueTransformPosAndNormalAndUV(c->skinned, shape->vertices, shape->texCoords, shape->vertexCount,
                                       sizeof(SkinnedVertex), c->bones);
    /* skinned has a stride of sizeof(SkinnedVertex); the positions are copied into a packed array
       for the box and for CharacterFrontFaces. */
    for (uint32_t i = 0; i < shape->vertexCount; ++i) c->positions[i] = c->skinned[i].position;
    CalcBoundingMesh(c->positions, shape->vertexCount, &c->mesh);
}

/* Uses the positions from this frame's CharacterSkin, so it must run after it. */
void CharacterFrontFaces(Character* c, const VECTOR3* eye) {
    const CharacterShape* shape = c->shape;
    BuildFaceList(c->faces, c->positions, shape->indices, shape->faceCount);
    c->frontFaceCount =
        BuildIndexBufferWithFaceIndexList(c->frontIndices, c->faces, shape->faceNumbers, eye, shape->faceCount);
}

void CharacterRelease(Character* c) {
    free(c->bones);
    free(c->skinned);
    free(c->positions);
    free(c->clip);
    free(c->faces);
    free(c->frontIndices);
    /* Zeroing makes a second release free only null pointers. */
    memset(c, 0, sizeof *c);
}

void CharacterShapeRelease(CharacterShape* c) {
    free(c->vertices);
    free(c->influences);
    free(c->texCoords);
    free(c->vertexColours);
    free(c->indices);
    free(c->faceNumbers);
    /* Zeroing makes a second release free only null pointers. */
    memset(c, 0, sizeof *c);
}
