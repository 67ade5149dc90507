/*
 * frame: plays frames of a small engine through the library's exports only (a few thousand
 * boxes, lights, a skinned character), times every stage with BeginAnalyze/EndAnalyze, and
 * writes the last frame with WriteTGA and WriteJPG. Written in C against torvane.h alone.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime, mkdir */

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#if defined(_WIN32)
#include <direct.h> /* mkdir */
#endif

#include "alloc_count.h"
#include "frame.h"

static const char kUsage[] =
    "usage: frame [--objects N] [--frames N] [--out DIR] [--width W] [--height H] [--help]\n"
    "  --objects N  boxes in the field (default 4096, 1 to 200000)\n"
    "  --frames N   frames to play; the timings are their medians (default 60, 1 to 100000)\n"
    "  --out DIR    folder for frame.tga and frame.jpg, made if missing (default build/frame)\n"
    "  --width W    picture width in pixels (default 960, 16 to 4096)\n"
    "  --height H   picture height in pixels (default 540, 16 to 4096)\n";

static const uint32_t kSceneSeed = 20240611u;
static const float kFramesPerSecond = 30.0f;
static const VECTOR3 kCharacterPosition = {0.0f, 0.0f, 0.0f};
static const float kCharacterFacing = 2.3f; /* three-quarters towards the camera */

typedef struct Options {
    uint32_t objects, frames, width, height;
    const char* out;
} Options;

typedef struct Stage {
    const char* name;
    const char* calls; /* what it asks of the library */
    void (*run)(Engine*);
} Stage;

/* In frame order: the character is posed before culling, since its box moves with it. */
static const Stage kStages[] = {
    {"camera", "SetProjectionMatrix, MakeViewVolume", CameraStage},
    {"skinning", "Quaternion*, PhysiqueTransformPosAndNormalAndUV", SkinStage},
    {"culling", "ClipRenderObjectWithViewVolume per object", CullStage},
    {"lights", "ClipLightWithRS per visible object", LightStage},
    {"front faces", "BuildFaceList, BuildIndexBufferWithFaceIndexList", FaceStage},
    {"picking", "IsCollisionMeshWithScreenCoord, VBHSelect", PickStage},
    {"sorting", "QSortFloatASC, front to back", SortStage},
    {"queueing", "DPCQPushDPC per draw call", QueueStage},
    {"drawing", "DPCQProcessWithAscSort runs the rasteriser", DrawStage},
};
enum { kStageCount = sizeof kStages / sizeof kStages[0] };

/* ---- Options ---- */

/* A one-line complaint and the usage; exit status 2. */
static int Refuse(const char* complaint) {
    fprintf(stderr, "frame: %s\n%s", complaint, kUsage);
    return 2;
}

/* A whole number from low to high, digits only. */
static int ParseCount(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
    if (text == NULL || *text < '0' || *text > '9') return 0;
    char* end;
    errno = 0;
    const unsigned long parsed = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return 0;
    *value = (uint32_t)parsed;
    return 1;
}

/* -1 to go on, or the exit status: 0 after --help, 2 for a bad option. */
static int ParseOptions(int argc, char** argv, Options* options) {
    const Options defaults = {4096, 60, 960, 540, "build/frame"};
    *options = defaults;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        uint32_t* count = NULL;
        uint32_t low = 16, high = 4096;
        if (strcmp(option, "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        } else if (strcmp(option, "--out") == 0) {
            if (value == NULL || *value == '\0') return Refuse("--out needs a folder");
            options->out = value;
            ++i;
            continue;
        } else if (strcmp(option, "--objects") == 0) {
            count = &options->objects, low = 1, high = 200000;
        } else if (strcmp(option, "--frames") == 0) {
            count = &options->frames, low = 1, high = 100000;
        } else if (strcmp(option, "--width") == 0) {
            count = &options->width;
        } else if (strcmp(option, "--height") == 0) {
            count = &options->height;
        } else {
            char complaint[160];
            snprintf(complaint, sizeof complaint, "unknown option '%.100s'", option);
            return Refuse(complaint);
        }
        if (!ParseCount(value, low, high, count)) {
            char complaint[160];
            snprintf(complaint, sizeof complaint, "%s takes a whole number from %u to %u%s%.40s%s", option,
                     (unsigned)low, (unsigned)high, value ? ", not '" : "", value ? value : "", value ? "'" : "");
            return Refuse(complaint);
        }
        ++i;
    }
    return -1;
}

/* ---- Set-up ---- */

static int SetUp(Engine* engine, const Options* options) {
    const uint32_t objects = options->objects;
    FrameState* frame = &engine->frame;
    if (!SceneCreate(&engine->scene, objects, kSceneSeed) ||
        !CharacterCreate(&engine->character, kCharacterPosition, kCharacterFacing) ||
        !RasterCreate(&engine->raster, options->width, options->height))
        return 0;
    /* Rows of lights: one per object, the character's, the ground's. */
    frame->order = calloc(objects + 1, sizeof *frame->order);
    frame->lightLinks = calloc((size_t)(objects + 2) * kLightCount, sizeof *frame->lightLinks);
    frame->lightCounts = calloc(objects + 2, sizeof *frame->lightCounts);
    /* A draw call per object and the character, and four more (clear, lamps, ground, outline). */
    const uint32_t calls = objects + 8;
    frame->drawResults = calloc(calls, sizeof *frame->drawResults);
    engine->drawCalls = DPCQCreate();
    /* Each draw call takes at most two argument words. */
    return frame->order != NULL && frame->lightLinks != NULL && frame->lightCounts != NULL &&
           frame->drawResults != NULL && engine->drawCalls != NULL &&
           DPCQInitialize(engine->drawCalls, TorvaneDPCQBufferSize(calls, 2));
}

static void TearDown(Engine* engine) {
    DPCQRelease(engine->drawCalls);
    free(engine->frame.order);
    free(engine->frame.lightLinks);
    free(engine->frame.lightCounts);
    free(engine->frame.drawResults);
    RasterRelease(&engine->raster);
    CharacterRelease(&engine->character);
    SceneRelease(&engine->scene);
}

/* ---- Report ---- */

static int CompareCycles(const void* a, const void* b) {
    const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    return x < y ? -1 : x > y;
}

static uint64_t Median(uint64_t* values, uint32_t count) {
    qsort(values, count, sizeof *values, CompareCycles);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static void PrintTiming(const char* name, const char* calls, uint64_t* cycles, uint32_t frames, double cyclesPerUs) {
    const uint64_t median = Median(cycles, frames);
    printf("  %-12s %-52s %12llu %10.1f\n", name, calls, (unsigned long long)median, (double)median / cyclesPerUs);
}

static int MakeFolder(const char* path) {
#if defined(_WIN32)
    return mkdir(path);
#else
    return mkdir(path, 0777);
#endif
}

/* The folder and its parents, as mkdir -p makes them. */
static int MakeFolders(const char* path) {
    char partial[4096];
    const size_t length = strlen(path);
    if (length == 0 || length >= sizeof partial) return 0;
    memcpy(partial, path, length + 1);
    for (size_t i = 1; i <= length; ++i) {
        if (partial[i] != '/' && partial[i] != '\0') continue;
        const char kept = partial[i];
        partial[i] = '\0';
        if (MakeFolder(partial) != 0 && errno != EEXIST) return 0;
        partial[i] = kept;
    }
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

static uint32_t TrianglesDrawn(const FrameState* frame) {
    uintptr_t total = 0;
    for (uint32_t i = 0; i < frame->drawCallCount; ++i) total += frame->drawResults[i];
    return (uint32_t)total;
}

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) return parsed;

    static Engine engine;
    if (!SetUp(&engine, &options)) {
        fprintf(stderr, "frame: the scene could not be set up (out of memory, or a set-up call refused)\n");
        TearDown(&engine);
        return 1;
    }
    const Character* character = &engine.character;
    printf("scene: %u boxes in a %u x %u field, %u lights, a character of %u vertices (%u bones, %u to %u "
           "influences a vertex, %u in all) and %u faces\n",
           (unsigned)engine.scene.objectCount, (unsigned)engine.scene.fieldColumns,
           (unsigned)engine.scene.fieldColumns, (unsigned)kLightCount, (unsigned)character->vertexCount,
           (unsigned)kBoneCount, (unsigned)character->fewestInfluences, (unsigned)character->mostInfluences,
           (unsigned)character->influenceCount, (unsigned)character->faceCount);
    printf("frames: %u of %u x %u pixels\n", (unsigned)options.frames, (unsigned)options.width,
           (unsigned)options.height);
    fflush(stdout);

    /* Column s holds stage s's cycles of every frame; the last column the whole frames'. */
    const uint32_t frames = options.frames;
    uint64_t* cycles = malloc(sizeof(uint64_t) * (kStageCount + 1) * frames);
    if (cycles == NULL) {
        TearDown(&engine);
        return 1;
    }
    ANALYZE_INFO run = {0}, whole = {0}, stage = {0};
    struct timespec start, end;
    const uint64_t allocationsBefore = AllocationCount();
    clock_gettime(CLOCK_MONOTONIC, &start);
    BeginAnalyze(&run);
    for (uint32_t f = 0; f < frames; ++f) {
        /* The clock reaches 0 on the last frame, so every run's picture shows the same pose. */
        engine.time = (float)((int64_t)f - (int64_t)(frames - 1)) / kFramesPerSecond;
        BeginAnalyze(&whole);
        for (int s = 0; s < kStageCount; ++s) {
            BeginAnalyze(&stage);
            kStages[s].run(&engine);
            EndAnalyze(&stage);
            cycles[(size_t)s * frames + f] = stage.qwElapsedCount;
        }
        EndAnalyze(&whole);
        cycles[(size_t)kStageCount * frames + f] = whole.qwElapsedCount;
    }
    EndAnalyze(&run);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const uint64_t allocations = AllocationCount() - allocationsBefore;

    /* Cycles to microseconds by the rate the counter ran at over the frames. */
    const double elapsedUs = (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
    const double cyclesPerUs = elapsedUs > 0.0 ? (double)run.qwElapsedCount / elapsedUs : 1.0;
    char title[96];
    snprintf(title, sizeof title, "per frame, median of %u (cycle counter at %.0f MHz)", (unsigned)frames, cyclesPerUs);
    printf("\n%-67s %12s %10s\n", title, "cycles", "us");
    for (int s = 0; s < kStageCount; ++s)
        PrintTiming(kStages[s].name, kStages[s].calls, cycles + (size_t)s * frames, frames, cyclesPerUs);
    PrintTiming("whole frame", "", cycles + (size_t)kStageCount * frames, frames, cyclesPerUs);
    free(cycles);

    const FrameState* frame = &engine.frame;
    const uint32_t characterSeen = frame->characterVisible;
    printf("\nlast frame:\n");
    printf("  objects      %u visible, %u culled\n", (unsigned)(frame->visibleCount - characterSeen),
           (unsigned)frame->culledCount);
    printf("  lights       %u kept (links to the visible objects, the character and the ground)\n",
           (unsigned)frame->lightsKept);
    printf("  character    %s, %u of %u faces front-facing\n", characterSeen ? "visible" : "culled",
           (unsigned)character->frontFaceCount, (unsigned)character->faceCount);
    printf("  draw calls   %u queued and run by priority, %u triangles drawn\n", (unsigned)frame->drawCallCount,
           (unsigned)TrianglesDrawn(frame));
    if (frame->selected != NULL)
        printf("picked: %s under pixel (%d, %d), %.1f units deep\n", frame->selected->name, (int)frame->pickPoint.x,
               (int)frame->pickPoint.y, (double)frame->pickDistance);
    else
        printf("picked: nothing under pixel (%d, %d)\n", (int)frame->pickPoint.x, (int)frame->pickPoint.y);

    int status = 0;
    char tgaPath[4200], jpgPath[4200];
    snprintf(tgaPath, sizeof tgaPath, "%s/frame.tga", options.out);
    snprintf(jpgPath, sizeof jpgPath, "%s/frame.jpg", options.out);
    const int32_t pitch = (int32_t)(options.width * sizeof(uint32_t));
    if (!MakeFolders(options.out)) {
        fprintf(stderr, "frame: cannot make the folder %s\n", options.out);
        status = 1;
    } else if (!WriteTGA(tgaPath, engine.raster.pixels, options.width, options.height, pitch, 32) ||
               !WriteJPG(jpgPath, engine.raster.pixels, options.width, options.height, pitch, 32)) {
        fprintf(stderr, "frame: cannot write %s and %s\n", tgaPath, jpgPath);
        status = 1;
    } else {
        printf("pictures: %s and %s\n", tgaPath, jpgPath);
    }

    if (AllocationsCounted()) {
        printf("general heap during the %u frame%s: %llu allocations (%s)\n", (unsigned)frames, frames == 1 ? "" : "s",
               (unsigned long long)allocations, AllocationsCountedAs());
        if (allocations != 0) status = 1;
    } else {
        printf("general heap during the frames: not counted on this system\n");
    }
    TearDown(&engine);
    return status;
}
