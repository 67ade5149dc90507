/*
 * A character from a model file, through the asset importer. Every triangle mesh of the file
 * becomes part of one skinned shape: each vertex holds its bones' influences (the strongest
 * kMaxInfluencesKept, weights as the file gives them) with the vertex in each bone's space,
 * and a mesh without bones follows the node that carries it. The node hierarchy and the first
 * animation's keys pose every node each frame; each node is a bone of the shape, so a frame's
 * bone matrices are the nodes' transforms, placed in the world.
 *
 * The importer's data are right-handed with column vectors; the engine is left-handed with
 * row vectors. The importer mirrors the data into a left-handed space (and turns the faces
 * round with it), each matrix is transposed for row vectors, and each rotation conjugated,
 * since the library's MatrixFromQuaternion writes the row-vector matrix of the conjugate's
 * column-vector one.
 */
#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__unix__)
#include <unistd.h>
#endif

#include "frame.h"

static const float kStandingSize = 1.8f; /* the placed model's largest extent, in metres */
enum {
    kMaxNodes = 20000,    /* posed every frame for every instance */
    kMaxVertices = 65536, /* the face list indexes vertices with 16 bits */
    kMaxFaces = 65536     /* and numbers faces with 16 bits */
};

/* What the load works with: the scene, its nodes in the model's order. */
typedef struct Import {
    const struct aiScene* scene;
    const struct aiNode** nodes;
    char* error;
    size_t errorSize;
} Import;

/* ---- Small helpers ---- */

static int Refuse(Import* import, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(import->error, import->errorSize, format, arguments);
    va_end(arguments);
    for (char* c = import->error; *c != '\0'; ++c)
        if ((unsigned char)*c < ' ') *c = ' '; /* one line, whatever the importer said */
    return 0;
}

static int Finite3(VECTOR3 v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

static VECTOR3 FromImporter(const struct aiVector3D* v) { return V3(v->x, v->y, v->z); }

/* The row-vector form of the importer's column-vector matrix. */
static MATRIX4 RowMatrix(const struct aiMatrix4x4* a) {
    const MATRIX4 m = {{{a->a1, a->b1, a->c1, a->d1},
                        {a->a2, a->b2, a->c2, a->d2},
                        {a->a3, a->b3, a->c3, a->d3},
                        {a->a4, a->b4, a->c4, a->d4}}};
    return m;
}

static int FiniteMatrix(const MATRIX4* m) {
    for (int i = 0; i < 4; ++i)
        if (!isfinite(m->m[i][0]) || !isfinite(m->m[i][1]) || !isfinite(m->m[i][2]) || !isfinite(m->m[i][3])) return 0;
    return 1;
}

/* The library's form of the importer's rotation (see the file's comment). */
static QUATERNION LibraryRotation(const struct aiQuaternion* q) {
    const QUATERNION r = {-q->x, -q->y, -q->z, q->w};
    return r;
}

/* p as a point through the matrix (row vector, w = 1). */
static VECTOR3 TransformPoint(VECTOR3 p, const MATRIX4* m) {
    return V3(p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0],
              p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1],
              p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2]);
}

/* d as a direction through the matrix's upper 3 x 3. */
static VECTOR3 TransformDirection(VECTOR3 d, const MATRIX4* m) {
    return V3(d.x * m->m[0][0] + d.y * m->m[1][0] + d.z * m->m[2][0],
              d.x * m->m[0][1] + d.y * m->m[1][1] + d.z * m->m[2][1],
              d.x * m->m[0][2] + d.y * m->m[1][2] + d.z * m->m[2][2]);
}

static MATRIX4 Translation(VECTOR3 offset) {
    MATRIX4 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    m.m[3][0] = offset.x, m.m[3][1] = offset.y, m.m[3][2] = offset.z;
    return m;
}

/* Scale, then turn, then move (row vectors). */
static MATRIX4 Compose(VECTOR3 scale, const QUATERNION* rotation, VECTOR3 position) {
    MATRIX4 m;
    MatrixFromQuaternion(&m, rotation);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.m[i][j] *= s[i];
        m.m[i][3] = 0.0f;
    }
    m.m[3][0] = position.x, m.m[3][1] = position.y, m.m[3][2] = position.z, m.m[3][3] = 1.0f;
    return m;
}

/* ---- The node hierarchy and the animation ---- */

typedef struct NodeAddress {
    const struct aiNode* node;
    uint32_t index;
} NodeAddress;

static int CompareAddresses(const void* a, const void* b) {
    const uintptr_t x = (uintptr_t)((const NodeAddress*)a)->node, y = (uintptr_t)((const NodeAddress*)b)->node;
    return x < y ? -1 : x > y;
}

/* Every node of the tree, found by a walk with a queue of its own (a deep file cannot overflow
   the program's stack). */
static const struct aiNode** CollectNodes(const Model* model, Import* import, uint32_t* count) {
    uint32_t capacity = 64;
    const struct aiNode** nodes = malloc(sizeof *nodes * capacity);
    if (nodes == NULL) return Refuse(import, "out of memory"), NULL;
    *count = 0;
    nodes[(*count)++] = import->scene->mRootNode;
    for (uint32_t i = 0; i < *count; ++i) {
        const struct aiNode* node = nodes[i];
        if (*count + node->mNumChildren > kMaxNodes) {
            free(nodes);
            return Refuse(import, "%s has more than %u nodes, the most this example poses a frame", model->name,
                          (unsigned)kMaxNodes),
                   NULL;
        }
        while (*count + node->mNumChildren > capacity) capacity *= 2;
        const struct aiNode** grown = realloc(nodes, sizeof *grown * capacity);
        if (grown == NULL) {
            free(nodes);
            return Refuse(import, "out of memory"), NULL;
        }
        nodes = grown;
        for (uint32_t c = 0; c < node->mNumChildren; ++c) nodes[(*count)++] = node->mChildren[c];
    }
    return nodes;
}

/* The nodes in the model's order, parents first. A node's parent is the one its transform is
   relative to (mParent), which need not be the node whose children list holds it: some
   importers list a skeleton's bones side by side. */
static int FlattenNodes(Model* model, Import* import) {
    uint32_t count = 0;
    const struct aiNode** found = CollectNodes(model, import, &count);
    if (found == NULL) return 0;
    NodeAddress* addresses = malloc(sizeof *addresses * count);
    int* parents = malloc(sizeof *parents * count);
    uint32_t* depths = malloc(sizeof *depths * count);
    uint32_t* starts = calloc((size_t)count + 1, sizeof *starts);
    uint32_t* place = malloc(sizeof *place * count); /* each node's index in the model's order */
    import->nodes = malloc(sizeof *import->nodes * count);
    model->nodes = calloc(count, sizeof *model->nodes);
    model->nodeGlobals = calloc(count, sizeof *model->nodeGlobals);
    int ok = addresses && parents && depths && starts && place && import->nodes && model->nodes && model->nodeGlobals
                 ? 1
                 : Refuse(import, "out of memory");
    if (ok) {
        /* Each node's parent by its address, then its depth (a broken chain makes a root). */
        for (uint32_t i = 0; i < count; ++i) addresses[i] = (NodeAddress){found[i], i};
        qsort(addresses, count, sizeof *addresses, CompareAddresses);
        for (uint32_t i = 0; i < count; ++i) {
            const NodeAddress key = {found[i]->mParent, 0};
            const NodeAddress* parent =
                key.node != NULL ? bsearch(&key, addresses, count, sizeof *addresses, CompareAddresses) : NULL;
            parents[i] = parent != NULL && parent->index != i ? (int)parent->index : -1;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t depth = 0;
            for (int p = parents[i]; p >= 0 && depth <= count; p = parents[p]) ++depth;
            if (depth > count) parents[i] = -1, depth = 0; /* a cycle */
            depths[i] = depth;
            ++starts[depth + 1 <= count ? depth + 1 : count];
        }
        /* Shallower first, so every parent is posed before its children. */
        for (uint32_t d = 1; d <= count; ++d) starts[d] += starts[d - 1];
        for (uint32_t i = 0; i < count; ++i) place[i] = starts[depths[i]]++;
        for (uint32_t i = 0; i < count && ok; ++i) {
            ModelNode* node = &model->nodes[place[i]];
            import->nodes[place[i]] = found[i];
            node->parent = parents[i] >= 0 ? (int)place[parents[i]] : -1;
            node->rest = RowMatrix(&found[i]->mTransformation);
            if (!FiniteMatrix(&node->rest))
                ok = Refuse(import, "%s holds a node transform that is not a finite number", model->name);
        }
        model->nodeCount = count;
    }
    free(found);
    free(addresses);
    free(parents);
    free(depths);
    free(starts);
    free(place);
    return ok;
}

static int NodeNamed(const Model* model, const Import* import, const struct aiString* name) {
    for (uint32_t i = 0; i < model->nodeCount; ++i) {
        const struct aiString* own = &import->nodes[i]->mName;
        if (own->length == name->length && memcmp(own->data, name->data, name->length) == 0) return (int)i;
    }
    return -1;
}

/* Copies count vector keys (times in seconds); with none, the one key of the rest value. */
static int CopyVectorKeys(VectorKey** out, uint32_t* outCount, const struct aiVectorKey* keys, uint32_t count,
                          double ticksPerSecond, VECTOR3 rest) {
    *out = malloc(sizeof(VectorKey) * (count > 0 ? count : 1));
    if (*out == NULL) return 0;
    for (uint32_t k = 0; k < count; ++k) {
        (*out)[k].time = (float)(keys[k].mTime / ticksPerSecond);
        (*out)[k].value = FromImporter(&keys[k].mValue);
    }
    if (count == 0) (*out)[0].time = 0.0f, (*out)[0].value = rest;
    *outCount = count > 0 ? count : 1;
    return 1;
}

static int CopyRotationKeys(RotationKey** out, uint32_t* outCount, const struct aiQuatKey* keys, uint32_t count,
                            double ticksPerSecond, QUATERNION rest) {
    *out = malloc(sizeof(RotationKey) * (count > 0 ? count : 1));
    if (*out == NULL) return 0;
    for (uint32_t k = 0; k < count; ++k) {
        (*out)[k].time = (float)(keys[k].mTime / ticksPerSecond);
        (*out)[k].value = LibraryRotation(&keys[k].mValue);
    }
    if (count == 0) (*out)[0].time = 0.0f, (*out)[0].value = rest;
    *outCount = count > 0 ? count : 1;
    return 1;
}

static int FiniteKeys(const ModelNode* node) {
    for (uint32_t k = 0; k < node->positionCount; ++k)
        if (!isfinite(node->positions[k].time) || !Finite3(node->positions[k].value)) return 0;
    for (uint32_t k = 0; k < node->scaleCount; ++k)
        if (!isfinite(node->scales[k].time) || !Finite3(node->scales[k].value)) return 0;
    for (uint32_t k = 0; k < node->rotationCount; ++k) {
        const QUATERNION* q = &node->rotations[k].value;
        if (!isfinite(node->rotations[k].time) || !isfinite(q->x) || !isfinite(q->y) || !isfinite(q->z) ||
            !isfinite(q->w))
            return 0;
    }
    return 1;
}

/* The first animation's keys, in seconds, on the nodes they move. */
static int LoadAnimation(Model* model, Import* import) {
    if (import->scene->mNumAnimations == 0) return 1;
    const struct aiAnimation* animation = import->scene->mAnimations[0];
    const double ticksPerSecond = animation->mTicksPerSecond > 0.0 ? animation->mTicksPerSecond : 25.0;
    const double duration = animation->mDuration / ticksPerSecond;
    model->duration = isfinite(duration) && duration > 0.0 && duration < 1e6 ? (float)duration : 0.0f;
    snprintf(model->animationName, sizeof model->animationName, "%.*s", (int)animation->mName.length,
             animation->mName.data);
    for (uint32_t c = 0; c < animation->mNumChannels; ++c) {
        const struct aiNodeAnim* channel = animation->mChannels[c];
        const int index = NodeNamed(model, import, &channel->mNodeName);
        if (index < 0 || model->nodes[index].positions != NULL) continue; /* no such node, or a second channel */
        ModelNode* node = &model->nodes[index];
        struct aiVector3D scale, position;
        struct aiQuaternion rotation;
        aiDecomposeMatrix(&import->nodes[index]->mTransformation, &scale, &rotation, &position);
        if (!CopyVectorKeys(&node->positions, &node->positionCount, channel->mPositionKeys, channel->mNumPositionKeys,
                            ticksPerSecond, FromImporter(&position)) ||
            !CopyRotationKeys(&node->rotations, &node->rotationCount, channel->mRotationKeys,
                              channel->mNumRotationKeys, ticksPerSecond, LibraryRotation(&rotation)) ||
            !CopyVectorKeys(&node->scales, &node->scaleCount, channel->mScalingKeys, channel->mNumScalingKeys,
                            ticksPerSecond, FromImporter(&scale)))
            return Refuse(import, "out of memory");
        if (!FiniteKeys(node)) return Refuse(import, "%s holds an animation key that is not a finite number", model->name);
    }
    return 1;
}

/* The index of the last key at or before time among count keys of the given stride, or 0. */
static uint32_t KeyBefore(const void* keys, size_t stride, uint32_t count, float time) {
    uint32_t low = 0, high = count;
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (*(const float*)((const char*)keys + stride * middle) <= time)
            low = middle;
        else
            high = middle;
    }
    return low;
}

/* How far time lies from key a to key b, from 0 to 1. */
static float Between(float a, float b, float time) {
    if (!(b > a)) return 0.0f;
    const float t = (time - a) / (b - a);
    return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}

static VECTOR3 VectorAt(const VectorKey* keys, uint32_t count, float time) {
    const uint32_t k = KeyBefore(keys, sizeof *keys, count, time);
    if (k + 1 >= count) return keys[k].value;
    const float t = Between(keys[k].time, keys[k + 1].time, time);
    return Add3(keys[k].value, Scale3(Sub3(keys[k + 1].value, keys[k].value), t));
}

/* Between two keys by the library's slerp, made unit length again. */
static QUATERNION RotationAt(const RotationKey* keys, uint32_t count, float time) {
    const uint32_t k = KeyBefore(keys, sizeof *keys, count, time);
    if (k + 1 >= count) return keys[k].value;
    QUATERNION from = keys[k].value, q;
    QuaternionSlerp(&q, &from, &keys[k + 1].value, Between(keys[k].time, keys[k + 1].time, time));
    const float length = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0.0f) q.x /= length, q.y /= length, q.z /= length, q.w /= length;
    return q;
}

/* Every node's transform to the model's space at time t (seconds, looping). */
static void PoseNodes(Model* model, float t) {
    float time = 0.0f;
    if (model->duration > 0.0f) {
        time = fmodf(t, model->duration);
        if (time < 0.0f) time += model->duration;
    }
    for (uint32_t i = 0; i < model->nodeCount; ++i) {
        const ModelNode* node = &model->nodes[i];
        MATRIX4 local = node->rest;
        if (node->positions != NULL) {
            const QUATERNION rotation = RotationAt(node->rotations, node->rotationCount, time);
            local = Compose(VectorAt(node->scales, node->scaleCount, time), &rotation,
                            VectorAt(node->positions, node->positionCount, time));
        }
        model->nodeGlobals[i] = node->parent < 0 ? local : Multiply4(&local, &model->nodeGlobals[node->parent]);
    }
}

void ModelAnimate(Model* model, Character* character, float t) {
    PoseNodes(model, t);
    MATRIX4 turn;
    const VECTOR3 vertical = {0.0f, 1.0f, 0.0f};
    SetRotationMatrix(&turn, &vertical, character->facing);
    const MATRIX4 move = Translation(character->position);
    const MATRIX4 turned = Multiply4(&turn, &move);
    const MATRIX4 world = Multiply4(&model->placement, &turned);
    for (uint32_t i = 0; i < model->nodeCount; ++i) character->bones[i] = Multiply4(&model->nodeGlobals[i], &world);
}

/* ---- The meshes ---- */

/* The meshes to draw, each once, with the node it hangs on: a skinned mesh's vertices go to
   its bones wherever it hangs, a rigid one follows its node (and is drawn again at another
   node that carries it too). Counts what they hold. */
typedef struct MeshUse {
    const struct aiMesh* mesh;
    uint32_t node;
} MeshUse;

static int Triangles(const struct aiMesh* mesh) { return (mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) != 0; }

static MeshUse* ListMeshes(const Model* model, const Import* import, uint32_t* useCount, uint32_t* vertexCount,
                           uint32_t* faceCount) {
    const struct aiScene* scene = import->scene;
    uint32_t uses = 0;
    for (uint32_t i = 0; i < model->nodeCount; ++i) uses += import->nodes[i]->mNumMeshes;
    MeshUse* list = malloc(sizeof *list * (uses > 0 ? uses : 1));
    unsigned char* skinnedSeen = calloc(scene->mNumMeshes > 0 ? scene->mNumMeshes : 1, 1);
    *useCount = *vertexCount = *faceCount = 0;
    if (list == NULL || skinnedSeen == NULL) {
        free(list);
        free(skinnedSeen);
        return NULL;
    }
    uint64_t vertices = 0, faces = 0;
    for (uint32_t i = 0; i < model->nodeCount; ++i)
        for (uint32_t k = 0; k < import->nodes[i]->mNumMeshes; ++k) {
            const uint32_t index = import->nodes[i]->mMeshes[k];
            if (index >= scene->mNumMeshes || !Triangles(scene->mMeshes[index])) continue;
            const struct aiMesh* mesh = scene->mMeshes[index];
            if (mesh->mNumBones > 0) {
                if (skinnedSeen[index]) continue;
                skinnedSeen[index] = 1;
            }
            list[(*useCount)++] = (MeshUse){mesh, i};
            vertices += mesh->mNumVertices;
            faces += mesh->mNumFaces;
        }
    free(skinnedSeen);
    *vertexCount = vertices > UINT32_MAX ? UINT32_MAX : (uint32_t)vertices;
    *faceCount = faces > UINT32_MAX ? UINT32_MAX : (uint32_t)faces;
    return list;
}

/* The colour of the mesh's material: its diffuse colour, or a light grey for a black or
   missing one (a textured material often gives black). */
static uint32_t MeshColour(const struct aiScene* scene, const struct aiMesh* mesh) {
    struct aiColor4D colour;
    if (mesh->mMaterialIndex >= scene->mNumMaterials ||
        aiGetMaterialColor(scene->mMaterials[mesh->mMaterialIndex], "$clr.diffuse", 0, 0, &colour) != aiReturn_SUCCESS)
        return 0xB8B4AC;
    const float channels[3] = {colour.r, colour.g, colour.b};
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
        const float v = isfinite(channels[c]) ? channels[c] : 0.0f;
        rgb = rgb << 8 | (v >= 1.0f ? 255u : v <= 0.0f ? 0u : (uint32_t)(v * 255.0f + 0.5f));
    }
    return rgb < 0x101010 ? 0xB8B4AC : rgb;
}

/* One vertex's influences, strongest first, at most kMaxInfluencesKept of them. */
typedef struct Weight {
    uint32_t bone; /* the bone's index among the mesh's bones */
    float weight;
} Weight;

static void KeepStrongest(Weight* weights, uint32_t* count, Weight candidate, uint32_t* dropped) {
    /* Insertion into a list sorted strongest first; the weakest falls off a full list. */
    uint32_t n = *count;
    if (n == kMaxInfluencesKept) {
        ++*dropped;
        if (candidate.weight <= weights[n - 1].weight) return;
        --n;
    }
    uint32_t at = n;
    while (at > 0 && weights[at - 1].weight < candidate.weight) {
        weights[at] = weights[at - 1];
        --at;
    }
    weights[at] = candidate;
    *count = n + 1;
}

/* The mesh's vertices into the shape: each influence holds the vertex in its bone's space
   (the bone's offset matrix takes the mesh's space to it), a rigid mesh's the vertex as it is
   under its node. */
static int AddMesh(Model* model, CharacterShape* shape, Import* import, const MeshUse* use, Weight* weights,
                   uint32_t* counts, int* boneNodes, unsigned char* isBone) {
    const struct aiMesh* mesh = use->mesh;
    const uint32_t first = shape->vertexCount, vertices = mesh->mNumVertices;
    const uint32_t colour = MeshColour(import->scene, mesh);
    memset(counts, 0, sizeof *counts * vertices);
    for (uint32_t b = 0; b < mesh->mNumBones; ++b) {
        const struct aiBone* bone = mesh->mBones[b];
        boneNodes[b] = NodeNamed(model, import, &bone->mName);
        if (boneNodes[b] < 0) boneNodes[b] = (int)use->node; /* a bone of no node follows the mesh */
        if (!isBone[boneNodes[b]]) isBone[boneNodes[b]] = 1, ++model->boneCount;
        for (uint32_t w = 0; w < bone->mNumWeights; ++w) {
            const struct aiVertexWeight* weight = &bone->mWeights[w];
            if (weight->mVertexId >= vertices || !isfinite(weight->mWeight))
                return Refuse(import, "%s holds a bone weight of no vertex, or not a finite number", model->name);
            const Weight candidate = {b, weight->mWeight};
            KeepStrongest(weights + (size_t)weight->mVertexId * kMaxInfluencesKept, &counts[weight->mVertexId], candidate,
                          &model->droppedInfluences);
        }
    }
    for (uint32_t v = 0; v < vertices; ++v) {
        const VECTOR3 position = FromImporter(&mesh->mVertices[v]);
        const VECTOR3 normal = mesh->mNormals != NULL ? FromImporter(&mesh->mNormals[v]) : V3(0.0f, 1.0f, 0.0f);
        if (!Finite3(position) || !Finite3(normal))
            return Refuse(import, "%s holds a vertex that is not a finite number", model->name);
        BONE_INFLUENCE* influences = shape->influences + shape->influenceCount;
        uint32_t count = counts[v];
        if (count == 0) {
            /* Rigid, or a skinned mesh's vertex of no bone: it follows the mesh's node. */
            if (mesh->mNumBones > 0) ++model->unweightedVertices;
            influences[0].dwBoneIndex = use->node;
            influences[0].flWeight = 1.0f;
            influences[0].v3Position = position;
            influences[0].v3Normal = normal;
            count = 1;
        }
        for (uint32_t k = 0; k < counts[v]; ++k) {
            const Weight* weight = &weights[(size_t)v * kMaxInfluencesKept + k];
            const MATRIX4 offset = RowMatrix(&mesh->mBones[weight->bone]->mOffsetMatrix);
            if (!FiniteMatrix(&offset)) return Refuse(import, "%s holds a bone offset that is not a finite number", model->name);
            influences[k].dwBoneIndex = (uint32_t)boneNodes[weight->bone];
            influences[k].flWeight = weight->weight;
            influences[k].v3Position = TransformPoint(position, &offset);
            influences[k].v3Normal = TransformDirection(normal, &offset);
        }
        const uint32_t i = shape->vertexCount++;
        shape->influenceCount += count;
        if (i == 0 || count < shape->fewestInfluences) shape->fewestInfluences = count;
        if (count > shape->mostInfluences) shape->mostInfluences = count;
        const PHYSIQUE_VERTEX record = {(uint8_t)count, influences};
        memcpy((unsigned char*)shape->vertices + sizeof(PHYSIQUE_VERTEX) * i, &record, sizeof record);
        const struct aiVector3D* uv = mesh->mTextureCoords[0] != NULL ? &mesh->mTextureCoords[0][v] : NULL;
        shape->texCoords[2 * i] = uv != NULL && isfinite(uv->x) ? uv->x : 0.0f;
        shape->texCoords[2 * i + 1] = uv != NULL && isfinite(uv->y) ? uv->y : 0.0f;
        shape->vertexColours[i] = colour;
    }
    for (uint32_t f = 0; f < mesh->mNumFaces; ++f) {
        const struct aiFace* face = &mesh->mFaces[f];
        if (face->mNumIndices != 3) continue; /* points and lines of a mixed mesh */
        if (face->mIndices[0] >= vertices || face->mIndices[1] >= vertices || face->mIndices[2] >= vertices)
            return Refuse(import, "%s holds a face of a vertex it does not have", model->name);
        uint16_t* corners = shape->indices + 3 * shape->faceCount;
        for (int c = 0; c < 3; ++c) corners[c] = (uint16_t)(first + face->mIndices[c]);
        shape->faceNumbers[shape->faceCount] = (uint16_t)shape->faceCount;
        ++shape->faceCount;
    }
    return 1;
}

static int LoadMeshes(Model* model, CharacterShape* shape, Import* import) {
    uint32_t useCount, vertexCount, faceCount;
    MeshUse* uses = ListMeshes(model, import, &useCount, &vertexCount, &faceCount);
    if (uses == NULL) return Refuse(import, "out of memory");
    if (useCount == 0 || faceCount == 0) {
        free(uses);
        return Refuse(import, "%s holds no triangle mesh to draw", model->name);
    }
    if (vertexCount > kMaxVertices || faceCount > kMaxFaces) {
        free(uses);
        return Refuse(import, "%s has %u vertices and %u faces; the face list takes at most %u of each", model->name,
                      (unsigned)vertexCount, (unsigned)faceCount, (unsigned)kMaxVertices);
    }
    uint32_t mostVertices = 0, mostBones = 0;
    for (uint32_t u = 0; u < useCount; ++u) {
        if (uses[u].mesh->mNumVertices > mostVertices) mostVertices = uses[u].mesh->mNumVertices;
        if (uses[u].mesh->mNumBones > mostBones) mostBones = uses[u].mesh->mNumBones;
    }
    shape->boneCount = model->nodeCount;
    shape->vertices = malloc(sizeof(PHYSIQUE_VERTEX) * vertexCount);
    shape->influences = malloc(sizeof(BONE_INFLUENCE) * kMaxInfluencesKept * vertexCount);
    shape->texCoords = malloc(sizeof(float) * 2 * vertexCount);
    shape->vertexColours = malloc(sizeof(uint32_t) * vertexCount);
    shape->indices = malloc(sizeof(uint16_t) * 3 * faceCount);
    shape->faceNumbers = malloc(sizeof(uint16_t) * faceCount);
    Weight* weights = malloc(sizeof(Weight) * kMaxInfluencesKept * mostVertices + 1);
    uint32_t* counts = malloc(sizeof(uint32_t) * mostVertices + 1);
    int* boneNodes = malloc(sizeof(int) * mostBones + 1);
    unsigned char* isBone = calloc(model->nodeCount, 1);
    int ok = shape->vertices && shape->influences && shape->texCoords && shape->vertexColours && shape->indices &&
                     shape->faceNumbers && weights && counts && boneNodes && isBone
                 ? 1
                 : Refuse(import, "out of memory");
    for (uint32_t u = 0; u < useCount && ok; ++u)
        ok = AddMesh(model, shape, import, &uses[u], weights, counts, boneNodes, isBone);
    if (ok && shape->faceCount == 0) ok = Refuse(import, "%s holds no triangle mesh to draw", model->name);
    free(uses);
    free(weights);
    free(counts);
    free(boneNodes);
    free(isBone);
    return ok;
}

/* ---- Standing the model up ---- */

/* The file's up axis (0 x, 1 y, 2 z) if it says, else -1. */
static int UpAxisSaid(const struct aiScene* scene) {
    const struct aiMetadata* data = scene->mMetaData;
    if (data == NULL) return -1;
    for (uint32_t i = 0; i < data->mNumProperties; ++i)
        if (strcmp(data->mKeys[i].data, "UpAxis") == 0 && data->mValues[i].mType == AI_INT32 &&
            data->mValues[i].mData != NULL) {
            const int axis = *(const int32_t*)data->mValues[i].mData;
            return axis >= 0 && axis <= 2 ? axis : -1;
        }
    return -1;
}

/* The turn that stands the model up: y stays up; a z-up model (mirrored, so up is -z) and an
   x-up one are turned to y. */
static MATRIX4 UpTurn(int axis) {
    const MATRIX4 none = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const MATRIX4 zUp = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
    const MATRIX4 xUp = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return axis == 2 ? zUp : axis == 0 ? xUp : none;
}

/* The turn about the vertical that brings a horizontal direction to +z, where the engine's
   characters face (the scene turns them to the camera); none for no direction. A one-sided
   model faces the camera this way instead of turning its back, which draws nothing. */
static MATRIX4 FrontTurn(VECTOR3 direction) {
    MATRIX4 m = Translation(V3(0.0f, 0.0f, 0.0f));
    const float length = sqrtf(direction.x * direction.x + direction.z * direction.z);
    if (!(length > 0.0f)) return m;
    const float c = direction.z / length, s = -direction.x / length;
    m.m[0][0] = c, m.m[0][2] = -s;
    m.m[2][0] = s, m.m[2][2] = c;
    return m;
}

/* The placement from the first pose's skinned vertices: turned up, the largest extent
   kStandingSize, feet on the ground, centred over the origin, an open sheet turned to face
   +z. */
static int PlaceModel(Model* model, CharacterShape* shape, Import* import) {
    Character probe;
    if (!CharacterCreate(&probe, shape, V3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f)) return Refuse(import, "out of memory");
    model->placement = Translation(V3(0.0f, 0.0f, 0.0f));
    ModelAnimate(model, &probe, 0.0f);
    CharacterSkin(&probe);
    VECTOR3 low = probe.positions[0], high = probe.positions[0];
    int finite = 1;
    for (uint32_t i = 0; i < shape->vertexCount; ++i) {
        const VECTOR3 p = probe.positions[i];
        finite &= Finite3(p);
        low = V3(fminf(low.x, p.x), fminf(low.y, p.y), fminf(low.z, p.z));
        high = V3(fmaxf(high.x, p.x), fmaxf(high.y, p.y), fmaxf(high.z, p.z));
    }
    /* The faces' summed area vectors: near zero for a closed body, the way an open sheet
       faces otherwise. */
    VECTOR3 outward = V3(0.0f, 0.0f, 0.0f);
    float area = 0.0f;
    for (uint32_t f = 0; f < shape->faceCount && finite; ++f) {
        const uint16_t* corner = &shape->indices[3 * f];
        const VECTOR3 a = probe.positions[corner[0]];
        const VECTOR3 normal = Cross3(Sub3(probe.positions[corner[1]], a), Sub3(probe.positions[corner[2]], a));
        outward = Add3(outward, normal);
        area += sqrtf(Dot3(normal, normal));
    }
    if (!(sqrtf(Dot3(outward, outward)) > 0.5f * area)) outward = V3(0.0f, 0.0f, 0.0f);
    CharacterRelease(&probe);
    const VECTOR3 size = Sub3(high, low);
    const float largest = fmaxf(size.x, fmaxf(size.y, size.z));
    if (!finite || !Finite3(size) || !isfinite(largest))
        return Refuse(import, "%s is too large to place: its extent is not a finite number", model->name);
    if (!(largest > 0.0f)) return Refuse(import, "%s has no extent: every vertex lies at one point", model->name);
    /* A file that does not say stands on its tallest axis if that is clearly z. */
    int axis = UpAxisSaid(import->scene);
    if (axis < 0) axis = size.z > 1.5f * fmaxf(size.x, size.y) ? 2 : 1;
    const MATRIX4 turn = UpTurn(axis);
    const VECTOR3 turnedLow = TransformPoint(low, &turn), turnedHigh = TransformPoint(high, &turn);
    const VECTOR3 minimum = V3(fminf(turnedLow.x, turnedHigh.x), fminf(turnedLow.y, turnedHigh.y),
                               fminf(turnedLow.z, turnedHigh.z));
    const VECTOR3 maximum = V3(fmaxf(turnedLow.x, turnedHigh.x), fmaxf(turnedLow.y, turnedHigh.y),
                               fmaxf(turnedLow.z, turnedHigh.z));
    const float scale = kStandingSize / largest;
    const MATRIX4 centre = Translation(V3(-0.5f * (minimum.x + maximum.x), -minimum.y, -0.5f * (minimum.z + maximum.z)));
    MATRIX4 resize = Translation(V3(0.0f, 0.0f, 0.0f));
    resize.m[0][0] = resize.m[1][1] = resize.m[2][2] = scale;
    const MATRIX4 front = FrontTurn(TransformDirection(outward, &turn));
    const MATRIX4 turnedCentred = Multiply4(&turn, &centre), facing = Multiply4(&turnedCentred, &front);
    model->placement = Multiply4(&facing, &resize);
    return 1;
}

/* ---- Loading ---- */

/* Some of the importer's parsers write complaints of their own to standard error; the load's
   one-line reason says what matters, so they go nowhere while it reads. */
static int SilenceStandardError(void) {
#if defined(__unix__)
    fflush(stderr);
    const int saved = dup(STDERR_FILENO), nowhere = open("/dev/null", O_WRONLY);
    if (saved >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
    return saved;
#else
    return -1;
#endif
}

static void RestoreStandardError(int saved) {
#if defined(__unix__)
    if (saved < 0) return;
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
#else
    (void)saved;
#endif
}

int ModelLoad(Model* model, CharacterShape* shape, const char* path, char* error, size_t errorSize) {
    memset(model, 0, sizeof *model);
    memset(shape, 0, sizeof *shape);
    const char* slash = strrchr(path, '/');
    snprintf(model->name, sizeof model->name, "%s", slash != NULL ? slash + 1 : path);
    Import import = {NULL, NULL, error, errorSize};
    FILE* file = fopen(path, "rb");
    if (file == NULL) return Refuse(&import, "cannot read %s: %s", path, strerror(errno));
    fclose(file);
    const int standardError = SilenceStandardError();
    import.scene = aiImportFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                                          aiProcess_GenSmoothNormals | aiProcess_MakeLeftHanded |
                                          aiProcess_FlipWindingOrder | aiProcess_ValidateDataStructure);
    RestoreStandardError(standardError);
    if (import.scene == NULL) return Refuse(&import, "the importer refuses %s: %s", path, aiGetErrorString());
    int ok = import.scene->mRootNode != NULL ? 1 : Refuse(&import, "%s holds no scene", model->name);
    ok = ok && FlattenNodes(model, &import) && LoadAnimation(model, &import) && LoadMeshes(model, shape, &import) &&
         PlaceModel(model, shape, &import);
    free(import.nodes);
    aiReleaseImport(import.scene);
    return ok;
}

void ModelRelease(Model* model) {
    for (uint32_t i = 0; model->nodes != NULL && i < model->nodeCount; ++i) {
        free(model->nodes[i].positions);
        free(model->nodes[i].rotations);
        free(model->nodes[i].scales);
    }
    free(model->nodes);
    free(model->nodeGlobals);
    memset(model, 0, sizeof *model);
}
