/*
 * A character from a model file, in a build made without the asset importer: --model says
 * how to get one.
 */
#include <stdio.h>
#include <string.h>

#include "frame.h"

int ModelLoad(Model* model, CharacterShape* shape, const char* path, char* error, size_t errorSize) {
    memset(model, 0, sizeof *model);
    memset(shape, 0, sizeof *shape);
    snprintf(error, errorSize,
             "--model %s needs the asset importer, which this build was made without: install it (Debian's "
             "libassimp-dev; scripts/setup x64 installs it) and build again",
             path);
    return 0;
}

void ModelAnimate(Model* model, Character* character, float t) {
    (void)model, (void)character, (void)t;
}

void ModelRelease(Model* model) { memset(model, 0, sizeof *model); }
