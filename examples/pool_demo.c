/*
 * pool_demo: a frame's worth of particle records from a static memory pool, timed with
 * BeginAnalyze/EndAnalyze. Written in C against the public header only.
 */
#include <stdio.h>
#include <string.h>

#include "torvane.h"

typedef struct Particle {
    float position[3];
    float velocity[3];
    uint32_t life;
} Particle;

enum { kParticles = 4096, kFrames = 200 };

int main(void) {
    CStaticMemoryPool* pool = CreateStaticMemoryPool();
    /* The pool is set up for blocks of sizeof(Particle). If creating or initialising it fails, the
       demo exits with status 1 before any allocation. */
    if (pool == NULL || !InitializeStaticMemoryPool(pool, sizeof(Particle), 1024, kParticles)) {
        fprintf(stderr, "pool_demo: could not set up the particle pool\n");
        return 1;
    }

    /* Static storage keeps the 4096 particle pointers off main's stack. */
    static Particle* live[kParticles];
    ANALYZE_INFO timing;
    memset(&timing, 0, sizeof timing);
    uint64_t totalCycles = 0;

    for (int frame = 0; frame < kFrames; ++frame) {
        BeginAnalyze(&timing);
        /* Spawn a full set of particles, age them, and return them all. */
        uint32_t count = 0;
        Particle* particle;
        /* Spawning stops at kParticles or at the first NULL from LALAlloc, so count is the number
           of blocks actually obtained. Only those are moved and freed. */
        while (count < kParticles && (particle = (Particle*)LALAlloc(pool)) != NULL) {
            memset(particle, 0, sizeof *particle);
            particle->velocity[1] = 1.0f;
            /* Example: frame 3, count 100 gives (3 + 100) % 60 = 43. */
            particle->life = (uint32_t)(frame + count) % 60u;
            live[count++] = particle;
        }
        for (uint32_t i = 0; i < count; ++i) live[i]->position[1] += live[i]->velocity[1];
        /* Blocks go back in reverse allocation order, last taken first. */
        for (uint32_t i = count; i > 0; --i) LALFree(pool, live[i - 1]);
        EndAnalyze(&timing);
        /* Only the elapsed count from this frame's Begin/End pair is added. */
        totalCycles += timing.qwElapsedCount;
    }

    printf("particles per frame:      %u\n", (unsigned)kParticles);
    printf("blocks still allocated:   %u\n", (unsigned)LALGetAllocatedNum(pool));
    printf("cycles per frame (mean):  %llu\n", (unsigned long long)(totalCycles / kFrames));
    /* Total cycles divided by both 200 frames and 4096 particles, in floating point. */
    printf("cycles per particle:      %.1f\n", (double)totalCycles / kFrames / kParticles);

    uintptr_t here = 0;
    GetEIP(&here);
    printf("called GetEIP from:       %#llx\n", (unsigned long long)here);

    ReleaseStaticMemoryPool(pool);
    return 0;
}
