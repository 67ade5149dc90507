/*
 * The frame example's test: runs it on a tiny scene, then checks its exit status, the object
 * it picked, that the frames took nothing from the general heap, and that both pictures
 * decode (stb_image) to the size asked for, with the sky in a corner and something drawn in
 * the middle.
 *
 * usage: check_frame FRAME OUT_DIR WIDTH HEIGHT OBJECTS FRAMES EXPECTED_PICK
 */
#define _POSIX_C_SOURCE 200809L /* fork, pipe */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#include <stb_image.h>

/* The sky's colour at the top row, as raster.c's kSkyTopColour. */
static const unsigned char kSkyTop[3] = {0x1F, 0x3A, 0x6B};
/* Its colour at the horizon (raster.c's kSkyHorizon, 0.78, 0.70, 0.66). */
static const unsigned char kSkyHorizon[3] = {199, 179, 168};

static int s_failures;

static void Fail(const char* what, const char* detail) {
    fprintf(stderr, "check_frame: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    ++s_failures;
}

/* Runs the program with its arguments and returns what it printed (standard output), and its
   exit status through *status (-1 when it did not exit normally). */
#if defined(_WIN32)
/* Through the command processor, which takes a whole line in quotes: ""program" "argument" ...". */
static char* Run(char* const argv[], int* status) {
    size_t length = 3;
    for (int i = 0; argv[i] != NULL; ++i) length += strlen(argv[i]) + 3;
    char* command = malloc(length);
    if (command == NULL) return NULL;
    strcpy(command, "\"");
    for (int i = 0; argv[i] != NULL; ++i) {
        strcat(command, i == 0 ? "\"" : " \"");
        strcat(command, argv[i]);
        strcat(command, "\"");
    }
    strcat(command, "\"");
    FILE* channel = _popen(command, "rb");
    free(command);
    if (channel == NULL) return NULL;
    size_t size = 0, capacity = 1 << 16;
    char* output = malloc(capacity);
    size_t got;
    while (output != NULL && (got = fread(output + size, 1, capacity - 1 - size, channel)) > 0) {
        size += got;
        if (size + 1 == capacity) output = realloc(output, capacity *= 2);
    }
    *status = _pclose(channel);
    if (output != NULL) output[size] = '\0';
    return output;
}
#else
static char* Run(char* const argv[], int* status) {
    int channel[2];
    if (pipe(channel) != 0) return NULL;
    const pid_t child = fork();
    if (child < 0) return NULL;
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        execv(argv[0], argv);
        _exit(127);
    }
    close(channel[1]);
    size_t size = 0, capacity = 1 << 16;
    char* output = malloc(capacity);
    ssize_t got;
    while (output != NULL && (got = read(channel[0], output + size, capacity - 1 - size)) > 0) {
        size += (size_t)got;
        if (size + 1 == capacity) output = realloc(output, capacity *= 2);
    }
    close(channel[0]);
    int wait;
    *status = waitpid(child, &wait, 0) == child && WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    if (output != NULL) output[size] = '\0';
    return output;
}
#endif

static int Near(const unsigned char* pixel, const unsigned char* colour, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (abs(pixel[c] - colour[c]) > tolerance) return 0;
    return 1;
}

/* Decodes one picture and checks its size, its top-left corner and its middle. */
static void CheckPicture(const char* path, int width, int height, int tolerance) {
    int w, h, channels;
    unsigned char* pixels = stbi_load(path, &w, &h, &channels, 3);
    if (pixels == NULL) {
        Fail("cannot decode", path);
        return;
    }
    if (w != width || h != height) Fail("wrong size", path);
    const unsigned char* corner = pixels;
    if (!Near(corner, kSkyTop, tolerance)) Fail("the top-left corner is not the sky", path);
    const unsigned char* middle = pixels + 3 * ((size_t)(h / 2) * (size_t)w + (size_t)(w / 2));
    if (Near(middle, kSkyTop, 40) || Near(middle, kSkyHorizon, 40)) Fail("nothing drawn in the middle", path);
    stbi_image_free(pixels);
}

int main(int argc, char** argv) {
    if (argc != 8) {
        fprintf(stderr, "usage: check_frame FRAME OUT_DIR WIDTH HEIGHT OBJECTS FRAMES EXPECTED_PICK\n");
        return 2;
    }
    const char* outDir = argv[2];
    const int width = atoi(argv[3]), height = atoi(argv[4]);
    const char* expectedPick = argv[7];
    char tga[4096], jpg[4096];
    snprintf(tga, sizeof tga, "%s/frame.tga", outDir);
    snprintf(jpg, sizeof jpg, "%s/frame.jpg", outDir);
    remove(tga); /* a picture left by an earlier run must not pass for this one's */
    remove(jpg);

    char* const run[] = {argv[1], "--objects", argv[5], "--frames", argv[6], "--width", argv[3], "--height",
                         argv[4], "--out", (char*)outDir, NULL};
    int status;
    char* output = Run(run, &status);
    if (output == NULL) {
        Fail("cannot run", argv[1]);
        return 1;
    }
    fputs(output, stdout);
    if (status != 0) Fail("the frame program failed", NULL);

    char expected[256];
    snprintf(expected, sizeof expected, "\npicked: %s ", expectedPick);
    if (strstr(output, expected) == NULL) Fail("the pick is not", expectedPick);
    const char* heap = strstr(output, "\ngeneral heap during the ");
    const char* heapEnd = heap != NULL ? strchr(heap + 1, '\n') : NULL;
    const char* zero = heap != NULL ? strstr(heap, ": 0 allocations ") : NULL;
    if (zero == NULL || (heapEnd != NULL && zero > heapEnd)) Fail("the frames allocated from the general heap", NULL);
    free(output);

    CheckPicture(tga, width, height, 0); /* lossless */
    CheckPicture(jpg, width, height, 12);
    if (s_failures == 0) printf("check_frame: all checks passed\n");
    return s_failures == 0 ? 0 : 1;
}
