/*
 * frame: plays frames of a small engine through the library's exports only (a few thousand
 * boxes, lights, skinned characters: the built-in walker or a model file's), times every
 * stage with BeginAnalyze/EndAnalyze, writes the last frame with WriteTGA and WriteJPG, a
 * chart of the stages' times, and on request a trace that profilers open. Written in C
 * against torvane.h alone (and the asset importer, for --model).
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

/* Printed after every complaint by Refuse and alone to standard output for --help; the ranges in
   this text are only words, since ParseOptions checks against its own low and high bounds. */
static const char kUsage[] =
    "usage: frame [--model FILE] [--instances N] [--objects N] [--frames N] [--out DIR] [--width W]\n"
    "             [--height H] [--trace FILE.json] [--help]\n"
    "  --model FILE     a rigged, animated model (any format the asset importer reads) in place of\n"
    "                   the built-in walker: its first animation plays\n"
    "  --instances N    characters in the scene, each at its own point of the animation (default 1,\n"
    "                   1 to 64)\n"
    "  --objects N      boxes in the field (default 4096, 1 to 200000)\n"
    "  --frames N       frames to play; the timings are their medians (default 60, 1 to 100000)\n"
    "  --out DIR        folder for frame.tga, frame.jpg and the chart frame-stages.svg, made if\n"
    "                   missing (default build/frame)\n"
    "  --width W        picture width in pixels (default 960, 16 to 4096)\n"
    "  --height H       picture height in pixels (default 540, 16 to 4096)\n"
    "  --trace FILE     every frame's stages as trace events (JSON), which Perfetto's UI and\n"
    "                   chrome://tracing open\n";

/* A fixed seed, so every run hands SceneCreate the same number along with the object count. */
static const uint32_t kSceneSeed = 20240611u;
/* Divides frame offsets into seconds of engine.time: at 30, one frame is about 0.033 s of
   animation. */
static const float kFramesPerSecond = 30.0f;
static const VECTOR3 kCharacterPosition = {0.0f, 0.0f, 0.0f};
static const float kCharacterFacing = 2.3f; /* three-quarters towards the camera */

/* The three strings point into argv and are never copied; the counts are only set after ParseCount
   has checked their range. */
typedef struct Options {
    uint32_t objects, frames, width, height, instances;
    const char* out;
    const char* model;
    const char* trace;
} Options;

/* One row of kStages: run is called once a frame in table order, name and group go to the chart
   and the trace, and calls is only printed beside the median. */
typedef struct Stage {
    const char* name;
    const char* group; /* the trace's row */
    const char* calls; /* what it asks of the library */
    void (*run)(Engine*);
} Stage;

/* In frame order: the characters are posed before culling, since their boxes move with them. */
static const Stage kStages[] = {
    {"camera", "scene", "SetProjectionMatrix, MakeViewVolume", CameraStage},
    {"skinning", "characters", "Quaternion*, PhysiqueTransformPosAndNormalAndUV", SkinStage},
    {"culling", "scene", "ClipRenderObjectWithViewVolume per object", CullStage},
    {"lights", "scene", "ClipLightWithRS per visible object", LightStage},
    {"front faces", "characters", "BuildFaceList, BuildIndexBufferWithFaceIndexList", FaceStage},
    {"picking", "scene", "IsCollisionMeshWithScreenCoord, VBHSelect", PickStage},
    {"sorting", "scene", "QSortFloatASC, front to back", SortStage},
    {"queueing", "drawing", "DPCQPushDPC per draw call", QueueStage},
    {"drawing", "drawing", "DPCQProcessWithAscSort runs the rasteriser", DrawStage},
};
/* Sizes the timing rows; main keeps one row more than this for the whole frame. */
enum { kStageCount = sizeof kStages / sizeof kStages[0] };

/* ---- Options ---- */

/* A one-line complaint and the usage; exit status 2. */
static int Refuse(const char* complaint) {
    /* Returns 2 so each caller can return the result straight out as the exit status. */
    fprintf(stderr, "frame: %s\n%s", complaint, kUsage);
    return 2;
}

/* A whole number from low to high, digits only. */
static int ParseCount(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
    /* The first character must be a digit because strtoul would also accept leading spaces and a
       sign, and "-1" would wrap to a huge value; a NULL text means the option was the last
       argument. */
    if (text == NULL || *text < '0' || *text > '9') return 0;
    char* end;
    errno = 0;
    const unsigned long parsed = strtoul(text, &end, 10);
    /* errno catches values too large for unsigned long, and *end rejects trailing characters:
       "12x" stops at 'x' and fails, while "0" for --objects fails as below low 1. */
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return 0;
    *value = (uint32_t)parsed;
    return 1;
}

/* -1 to go on, or the exit status: 0 after --help, 2 for a bad option. */
static int ParseOptions(int argc, char** argv, Options* options) {
    /* In field order: 4096 objects, 60 frames, 960 x 540 pixels, 1 instance, the out folder, no
       model and no trace. */
    const Options defaults = {4096, 60, 960, 540, 1, "build/frame", NULL, NULL};
    *options = defaults;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        /* NULL when the option is the last argument; both the string branch and ParseCount refuse
           it. */
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        uint32_t* count = NULL;
        /* Width and height leave these bounds as they are; the other counts replace them. */
        uint32_t low = 16, high = 4096;
        if (strcmp(option, "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        } else if (strcmp(option, "--out") == 0 || strcmp(option, "--model") == 0 || strcmp(option, "--trace") == 0) {
            if (value == NULL || *value == '\0') {
                char complaint[64];
                /* option[2] is the letter after "--": 'o' means --out, which asks for a folder,
                   and the others ask for a file. */
                snprintf(complaint, sizeof complaint, "%s needs a %s", option, option[2] == 'o' ? "folder" : "file");
                return Refuse(complaint);
            }
            *(option[2] == 'o' ? &options->out : option[2] == 'm' ? &options->model : &options->trace) = value;
            /* Skips the value just consumed so it is not read as an option. */
            ++i;
            continue;
        } else if (strcmp(option, "--instances") == 0) {
            count = &options->instances, low = 1, high = kMaxInstances;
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
            /* %.100s caps the echoed option so the complaint fits its 160 bytes. */
            snprintf(complaint, sizeof complaint, "unknown option '%.100s'", option);
            return Refuse(complaint);
        }
        if (!ParseCount(value, low, high, count)) {
            char complaint[160];
            /* With no value the quoted tail is empty; with "--frames abc" it reads "--frames takes
               a whole number from 1 to 100000, not 'abc'". */
            snprintf(complaint, sizeof complaint, "%s takes a whole number from %u to %u%s%.40s%s", option,
                     (unsigned)low, (unsigned)high, value ? ", not '" : "", value ? value : "", value ? "'" : "");
            return Refuse(complaint);
        }
        ++i;
    }
    return -1;
}

/* ---- Set-up ---- */

/* Character i's place: the first where the built-in walker stands, the others on a spiral
   round it, about a metre apart, inside the plaza as far as room allows. */
static VECTOR3 InstancePosition(uint32_t i) {
    /* The radius grows with the square root of i, so the area up to character i grows in step with
       i and the spacing stays even; i = 0 gives radius 0, which is kCharacterPosition itself, and
       i = 4 gives radius 2.5 at angle about 9.6 radians. */
    const float radius = 1.25f * sqrtf((float)i), angle = 2.39996f * (float)i;
    return Add3(kCharacterPosition, V3(radius * cosf(angle), 0.0f, radius * sinf(angle)));
}

/* 0, or the exit status after a one-line complaint on standard error. */
static int SetUp(Engine* engine, const Options* options) {
    const uint32_t objects = options->objects, instances = options->instances;
    FrameState* frame = &engine->frame;
    /* With --model this becomes the file's duration, which is 0 when it has no animation, and then
       every instance starts at the same phase. */
    float cycle = 1.0f; /* seconds of the built-in walk */
    if (options->model != NULL) {
        char error[512];
        /* Zeroed and stored in the engine before loading, so TearDown's ModelRelease and free
           reach it even when ModelLoad fails. */
        engine->model = calloc(1, sizeof *engine->model);
        if (engine->model == NULL) {
            fprintf(stderr, "frame: out of memory\n");
            return 1;
        }
        if (!ModelLoad(engine->model, &engine->shape, options->model, error, sizeof error)) {
            fprintf(stderr, "frame: %s\n", error);
            return 1;
        }
        cycle = engine->model->duration;
    } else if (!BuiltInShapeCreate(&engine->shape)) {
        fprintf(stderr, "frame: out of memory\n");
        return 1;
    }
    /* Short-circuits: the raster is only created once the scene has been. */
    int ok = SceneCreate(&engine->scene, objects, kSceneSeed) && RasterCreate(&engine->raster, options->width, options->height);
    /* Phases are spread evenly over one cycle: 4 instances of a 1 s walk start at 0, 0.25, 0.5 and
       0.75 s. */
    for (uint32_t i = 0; i < instances && ok; ++i, ++engine->characterCount)
        ok = CharacterCreate(&engine->characters[i], &engine->shape, InstancePosition(i), kCharacterFacing,
                             cycle * (float)i / (float)instances);
    /* Rows of lights: one per object, one per character, the ground's. */
    frame->order = calloc(objects + instances, sizeof *frame->order);
    /* kLightCount links per row; with 4096 objects and 1 character that is 4098 rows. */
    frame->lightLinks = calloc((size_t)(objects + instances + 1) * kLightCount, sizeof *frame->lightLinks);
    frame->lightCounts = calloc(objects + instances + 1, sizeof *frame->lightCounts);
    /* A draw call per object and character, and four more (clear, lamps, ground, outline). */
    const uint32_t calls = objects + instances + 4;
    frame->drawResults = calloc(calls, sizeof *frame->drawResults);
    /* None of these results is checked on its own; the one test below covers them all, and
       anything already allocated is left for TearDown. */
    engine->drawCalls = DPCQCreate();
    /* Each draw call takes at most two argument words. */
    if (ok && frame->order != NULL && frame->lightLinks != NULL && frame->lightCounts != NULL &&
        frame->drawResults != NULL && engine->drawCalls != NULL &&
        DPCQInitialize(engine->drawCalls, TorvaneDPCQBufferSize(calls, 2)))
        return 0;
    /* Reached on any failure, including a partial set-up; main then calls TearDown, which frees
       whatever was set. */
    fprintf(stderr, "frame: the scene could not be set up (out of memory, or a set-up call refused)\n");
    return 1;
}

/* Runs after a failed SetUp as well as at the end, so it relies on fields never set still being
   zero, since main's Engine is static; free of a NULL array does nothing. */
static void TearDown(Engine* engine) {
    DPCQRelease(engine->drawCalls);
    free(engine->frame.order);
    free(engine->frame.lightLinks);
    free(engine->frame.lightCounts);
    free(engine->frame.drawResults);
    RasterRelease(&engine->raster);
    for (uint32_t i = 0; i < engine->characterCount; ++i) CharacterRelease(&engine->characters[i]);
    CharacterShapeRelease(&engine->shape);
    if (engine->model != NULL) ModelRelease(engine->model);
    /* ModelRelease empties the Model's contents, and this frees the block SetUp allocated for it. */
    free(engine->model);
    SceneRelease(&engine->scene);
}

/* ---- Report ---- */

static int CompareCycles(const void* a, const void* b) {
    const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    /* Compares rather than subtracting, since unsigned differences would wrap; the result is -1, 0
       or 1. */
    return x < y ? -1 : x > y;
}

static uint64_t Median(uint64_t* values, uint32_t count) {
    qsort(values, count, sizeof *values, CompareCycles);
    /* Sorts the row in place, which is why the chart and trace are written first; an even count
       averages the two middle values, so for 60 frames it uses sorted entries 29 and 30. */
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static void PrintTiming(const char* name, const char* calls, uint64_t* cycles, uint32_t frames, double cyclesPerUs) {
    const uint64_t median = Median(cycles, frames);
    /* Cycles become microseconds by the rate measured in main. */
    printf("  %-12s %-52s %12llu %10.1f\n", name, calls, (unsigned long long)median, (double)median / cyclesPerUs);
}

static int MakeFolder(const char* path) {
#if defined(_WIN32)
    /* The Windows mkdir takes no permission argument. */
    return mkdir(path);
#else
    return mkdir(path, 0777);
#endif
}

/* The folder and its parents, as mkdir -p makes them. */
static int MakeFolders(const char* path) {
    char partial[4096];
    const size_t length = strlen(path);
    /* An empty path, or one of 4096 characters or more, fails at once. */
    if (length == 0 || length >= sizeof partial) return 0;
    memcpy(partial, path, length + 1);
    /* Cuts the copy at each slash and at its end: "build/frame" makes "build" then "build/frame",
       and starting at 1 skips the empty name before a leading "/". */
    for (size_t i = 1; i <= length; ++i) {
        if (partial[i] != '/' && partial[i] != '\0') continue;
        const char kept = partial[i];
        partial[i] = '\0';
        /* An existing folder is fine, so it reports EEXIST and the walk goes on. */
        if (MakeFolder(partial) != 0 && errno != EEXIST) return 0;
        partial[i] = kept;
    }
    struct stat info;
    /* EEXIST is also reported for a plain file of that name, so the final stat checks that the
       path really is a folder. */
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

static uint32_t TrianglesDrawn(const FrameState* frame) {
    uintptr_t total = 0;
    /* Sums the results of the drawCallCount calls the last frame ran. */
    for (uint32_t i = 0; i < frame->drawCallCount; ++i) total += frame->drawResults[i];
    return (uint32_t)total;
}

/* What the characters are, for the scene's lines. */
static void PrintCharacters(const Engine* engine) {
    const CharacterShape* shape = &engine->shape;
    const Model* model = engine->model;
    const uint32_t instances = engine->characterCount;
    /* The walker's lines come only from the shape; a model adds node and animation details and the
       loader's notes. */
    if (model == NULL) {
        printf("character: the built-in walker, %u vertices (%u bones, %u to %u influences a vertex, %u in all), "
               "%u faces, %u instance%s\n",
               (unsigned)shape->vertexCount, (unsigned)shape->boneCount, (unsigned)shape->fewestInfluences,
               (unsigned)shape->mostInfluences, (unsigned)shape->influenceCount, (unsigned)shape->faceCount,
               (unsigned)instances, instances == 1 ? "" : "s");
        return;
    }
    printf("model: %s, %u vertices, %u bones (%u nodes), %u instance%s; %u faces, %u to %u influences a vertex "
           "(%u in all)",
           model->name, (unsigned)shape->vertexCount, (unsigned)model->boneCount, (unsigned)model->nodeCount,
           (unsigned)instances, instances == 1 ? "" : "s", (unsigned)shape->faceCount,
           (unsigned)shape->fewestInfluences, (unsigned)shape->mostInfluences, (unsigned)shape->influenceCount);
    /* Counted when a vertex in the file had more than kMaxInfluencesKept influences. */
    if (model->droppedInfluences != 0)
        printf(", %u dropped (beyond %u on a vertex, the weakest)", (unsigned)model->droppedInfluences,
               (unsigned)kMaxInfluencesKept);
    if (model->unweightedVertices != 0)
        printf(", %u vertices of no bone held to their mesh's node", (unsigned)model->unweightedVertices);
    /* A duration of 0 means there was no animation to use. */
    if (model->duration > 0.0f)
        printf("; animation \"%s\", %.2f s\n", model->animationName, (double)model->duration);
    else
        printf("; no animation: the rest pose\n");
}

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    /* -1 continues; 0 after --help and 2 for a bad option are exit statuses. */
    if (parsed >= 0) return parsed;

    /* Static, so every field starts at zero and TearDown can run on a partly set-up engine. */
    static Engine engine;
    const int refused = SetUp(&engine, &options);
    if (refused != 0) {
        TearDown(&engine);
        return refused;
    }
    /* The field is square, so the column count is printed for both sides. */
    printf("scene: %u boxes in a %u x %u field, %u lights\n", (unsigned)engine.scene.objectCount,
           (unsigned)engine.scene.fieldColumns, (unsigned)engine.scene.fieldColumns, (unsigned)kLightCount);
    PrintCharacters(&engine);
    printf("frames: %u of %u x %u pixels\n", (unsigned)options.frames, (unsigned)options.width,
           (unsigned)options.height);
    /* Flushed so these lines appear before the possibly long run of frames. */
    fflush(stdout);

    /* Row s holds stage s's start and cycles in every frame; the last row the whole frames'. */
    const uint32_t frames = options.frames;
    /* Row s begins at s * frames: the default 9 stages plus the whole-frame row over 60 frames
       make 600 values in each array. */
    uint64_t* starts = malloc(sizeof(uint64_t) * (kStageCount + 1) * frames);
    uint64_t* cycles = malloc(sizeof(uint64_t) * (kStageCount + 1) * frames);
    if (starts == NULL || cycles == NULL) {
        fprintf(stderr, "frame: out of memory\n");
        free(starts);
        free(cycles);
        TearDown(&engine);
        return 1;
    }
    /* run spans the whole loop to measure the counter's rate, whole spans each frame, and stage
       spans each stage. */
    ANALYZE_INFO run = {0}, whole = {0}, stage = {0};
    struct timespec start, end;
    /* Counts only the heap allocations made during the frames; a nonzero total later sets the exit
       status to 1. */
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
            starts[(size_t)s * frames + f] = stage.qwStartCount;
            cycles[(size_t)s * frames + f] = stage.qwElapsedCount;
        }
        EndAnalyze(&whole);
        starts[(size_t)kStageCount * frames + f] = whole.qwStartCount;
        cycles[(size_t)kStageCount * frames + f] = whole.qwElapsedCount;
    }
    EndAnalyze(&run);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const uint64_t allocations = AllocationCount() - allocationsBefore;

    /* Cycles to microseconds by the rate the counter ran at over the frames. */
    const double elapsedUs = (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
    /* Counter ticks over wall-clock microseconds: 3e9 ticks in 1e6 us gives 3000, printed as 3000
       MHz; the fallback of 1 avoids dividing by zero. */
    const double cyclesPerUs = elapsedUs > 0.0 ? (double)run.qwElapsedCount / elapsedUs : 1.0;

    /* The chart and the trace read the frames in order: written before the medians sort them. */
    int status = 0;
    const char* names[kStageCount];
    const char* groups[kStageCount];
    for (int s = 0; s < kStageCount; ++s) names[s] = kStages[s].name, groups[s] = kStages[s].group;
    const StageTimes times = {kStageCount, frames, names, groups, starts, cycles, run.qwStartCount, cyclesPerUs};
    /* Formatted before the folder exists; a path MakeFolders accepts is under 4096 characters, so
       the suffixes still fit. */
    char tgaPath[4200], jpgPath[4200], chartPath[4200];
    snprintf(tgaPath, sizeof tgaPath, "%s/frame.tga", options.out);
    snprintf(jpgPath, sizeof jpgPath, "%s/frame.jpg", options.out);
    snprintf(chartPath, sizeof chartPath, "%s/frame-stages.svg", options.out);
    /* When this fails, the chart and the pictures are skipped, but the trace is still attempted,
       since its path does not depend on --out. */
    const int folder = MakeFolders(options.out);
    if (!folder) {
        fprintf(stderr, "frame: cannot make the folder %s\n", options.out);
        status = 1;
    } else if (!WriteStageChart(chartPath, &times)) {
        fprintf(stderr, "frame: cannot write %s\n", chartPath);
        status = 1;
    }
    if (options.trace != NULL && !WriteTrace(options.trace, &times)) {
        fprintf(stderr, "frame: cannot write the trace %s\n", options.trace);
        status = 1;
    }

    char title[96];
    snprintf(title, sizeof title, "per frame, median of %u (cycle counter at %.0f MHz)", (unsigned)frames, cyclesPerUs);
    printf("\n%-67s %12s %10s\n", title, "cycles", "us");
    for (int s = 0; s < kStageCount; ++s)
        PrintTiming(kStages[s].name, kStages[s].calls, cycles + (size_t)s * frames, frames, cyclesPerUs);
    PrintTiming("whole frame", "", cycles + (size_t)kStageCount * frames, frames, cyclesPerUs);
    free(starts);
    free(cycles);

    const FrameState* frame = &engine.frame;
    const uint32_t charactersSeen = frame->charactersVisible;
    uint32_t frontFaces = 0, facesSeen = 0;
    /* Only the first visibleCount entries of order are the last frame's visible ones; character
       entries are told apart from boxes by their value. */
    for (uint32_t i = 0; i < frame->visibleCount; ++i) {
        if (!IsCharacterEntry(frame->order[i].dwValue)) continue;
        frontFaces += engine.characters[CharacterOfEntry(frame->order[i].dwValue)].frontFaceCount;
        /* Every visible character counts the whole shape's faces, since all instances share one
           shape. */
        facesSeen += engine.shape.faceCount;
    }
    printf("\nlast frame:\n");
    /* visibleCount includes the characters, so they are taken out to leave the boxes. */
    printf("  objects      %u visible, %u culled\n", (unsigned)(frame->visibleCount - charactersSeen),
           (unsigned)frame->culledCount);
    printf("  lights       %u kept (links to the visible objects, the characters and the ground)\n",
           (unsigned)frame->lightsKept);
    printf("  characters   %u of %u visible, %u of their %u faces front-facing\n", (unsigned)charactersSeen,
           (unsigned)engine.characterCount, (unsigned)frontFaces, (unsigned)facesSeen);
    printf("  draw calls   %u queued and run by priority, %u triangles drawn\n", (unsigned)frame->drawCallCount,
           (unsigned)TrianglesDrawn(frame));
    if (frame->selected != NULL)
        printf("picked: %s under pixel (%d, %d), %.1f units deep\n", frame->selected->name, (int)frame->pickPoint.x,
               (int)frame->pickPoint.y, (double)frame->pickDistance);
    else
        printf("picked: nothing under pixel (%d, %d)\n", (int)frame->pickPoint.x, (int)frame->pickPoint.y);

    /* Bytes per row, four per 32-bit pixel: a width of 960 gives 3840. */
    const int32_t pitch = (int32_t)(options.width * sizeof(uint32_t));
    if (!folder) {
        /* said above */
    } else if (!WriteTGA(tgaPath, engine.raster.pixels, options.width, options.height, pitch, 32) ||
               !WriteJPG(jpgPath, engine.raster.pixels, options.width, options.height, pitch, 32)) {
        fprintf(stderr, "frame: cannot write %s and %s\n", tgaPath, jpgPath);
        status = 1;
    } else {
        printf("pictures: %s and %s; stage chart: %s\n", tgaPath, jpgPath, chartPath);
    }
    /* Printed only when no output before it has failed. */
    if (options.trace != NULL && status == 0) printf("trace: %s\n", options.trace);

    if (AllocationsCounted()) {
        printf("general heap during the %u frame%s: %llu allocations (%s)\n", (unsigned)frames, frames == 1 ? "" : "s",
               (unsigned long long)allocations, AllocationsCountedAs());
        /* Any allocation during the frames fails the run, even when every file was written. */
        if (allocations != 0) status = 1;
    } else {
        printf("general heap during the frames: not counted on this system\n");
    }
    /* Reached on every path after a successful SetUp, whatever the status. */
    TearDown(&engine);
    return status;
}
