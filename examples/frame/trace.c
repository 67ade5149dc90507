/*
 * Where a frame's time goes, in two forms written after the frames: a chart of every frame's
 * stage times (SVG, beside the pictures) for a glance, and a trace of trace events (JSON) that
 * Perfetto's UI and chrome://tracing open, for a closer look. Times are the cycle counter's,
 * in microseconds at the rate it ran over the frames.
 */
#include <stdio.h>
#include <string.h>

#include "frame.h"

enum { kMaxGroups = 8 };

/* One colour per stage, in stage order; distinct enough side by side. */
static const char* const kStageColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                            "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};
enum { kColourCount = sizeof kStageColours / sizeof kStageColours[0] };

static double Microseconds(const StageTimes* times, uint64_t cycles) { return (double)cycles / times->cyclesPerUs; }

static uint64_t CyclesOf(const StageTimes* times, uint32_t stage, uint32_t frame) {
    return times->cycles[(size_t)stage * times->frameCount + frame];
}

static uint64_t StartOf(const StageTimes* times, uint32_t stage, uint32_t frame) {
    return times->starts[(size_t)stage * times->frameCount + frame];
}

/* The least of 1, 2 or 5 times a power of ten that is at least value. */
static double NiceCeiling(double value) {
    double step = 1.0;
    while (step * 10.0 <= value) step *= 10.0;
    while (step > value * 10.0 && step > 1e-3) step /= 10.0;
    return value <= step ? step : value <= 2.0 * step ? 2.0 * step : value <= 5.0 * step ? 5.0 * step : 10.0 * step;
}

/* The stage with the most cycles over all frames. */
static uint32_t LargestStage(const StageTimes* times) {
    uint32_t largest = 0;
    uint64_t most = 0;
    for (uint32_t s = 0; s < times->stageCount; ++s) {
        uint64_t total = 0;
        for (uint32_t f = 0; f < times->frameCount; ++f) total += CyclesOf(times, s, f);
        if (total > most) most = total, largest = s;
    }
    return largest;
}

/* One panel: each frame a column of its stages, the first at the bottom, leaving one stage
   out (or none, with stageCount). */
static void WritePanel(FILE* file, const StageTimes* times, double plotTop, uint32_t leftOut, const char* title) {
    const uint32_t frames = times->frameCount, stages = times->stageCount;
    const double left = 70.0, plotWidth = 800.0, plotHeight = 260.0;
    double tallest = 0.0;
    for (uint32_t f = 0; f < frames; ++f) {
        double total = 0.0;
        for (uint32_t s = 0; s < stages; ++s)
            if (s != leftOut) total += Microseconds(times, CyclesOf(times, s, f));
        if (total > tallest) tallest = total;
    }
    const double top = NiceCeiling(tallest > 0.0 ? tallest : 1.0);
    const double barWidth = plotWidth / (double)frames, scale = plotHeight / top;
    fprintf(file, "<text x=\"%.0f\" y=\"%.0f\" font-size=\"14\">%s</text>\n", left, plotTop - 12.0, title);
    for (int line = 0; line <= 5; ++line) {
        const double value = top * line / 5.0, y = plotTop + plotHeight - value * scale;
        fprintf(file, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", left, y,
                left + plotWidth, y);
        fprintf(file, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", left - 6.0, y + 4.0, value);
    }
    for (uint32_t f = 0; f < frames; ++f) {
        double base = plotTop + plotHeight;
        for (uint32_t s = 0; s < stages; ++s) {
            if (s == leftOut) continue;
            const double height = Microseconds(times, CyclesOf(times, s, f)) * scale;
            base -= height;
            fprintf(file, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>\n",
                    left + barWidth * f, base, barWidth > 1.5 ? barWidth - 0.5 : barWidth, height,
                    kStageColours[s % kColourCount]);
        }
    }
    fprintf(file, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">frame (1 to %u)</text>\n",
            left + plotWidth / 2.0, plotTop + plotHeight + 22.0, (unsigned)frames);
    fprintf(file, "<text transform=\"translate(18 %.1f) rotate(-90)\" text-anchor=\"middle\">microseconds</text>\n",
            plotTop + plotHeight / 2.0);
}

/* Two panels: every stage, and every stage but the largest, so that a stage that dwarfs the
   others (the example's own rasteriser) does not hide them. */
int WriteStageChart(const char* path, const StageTimes* times) {
    FILE* file = fopen(path, "w");
    if (file == NULL) return 0;
    const uint32_t stages = times->stageCount, largest = LargestStage(times);
    const double legendX = 894.0;
    fprintf(file,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1070\" height=\"720\" font-family=\"sans-serif\" "
            "font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    char title[160];
    snprintf(title, sizeof title, "Stage times of each frame, microseconds (cycle counter at %.0f MHz)",
             times->cyclesPerUs);
    WritePanel(file, times, 40.0, stages, title);
    snprintf(title, sizeof title, "The same without %s, the largest", times->names[largest]);
    WritePanel(file, times, 390.0, largest, title);
    /* The legend, top stage first, as the columns stack. */
    for (uint32_t k = 0; k < stages; ++k) {
        const uint32_t s = stages - 1 - k;
        const double y = 40.0 + 18.0 * k;
        fprintf(file, "<rect x=\"%.0f\" y=\"%.0f\" width=\"12\" height=\"12\" fill=\"%s\"/>", legendX, y,
                kStageColours[s % kColourCount]);
        fprintf(file, "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", legendX + 18.0, y + 10.0, times->names[s]);
    }
    fputs("</svg>\n", file);
    const int written = !ferror(file);
    return fclose(file) == 0 && written;
}

/* The row (thread id) of a stage's group: 2 for the first group named, then 3, ...; 1 holds
   the frames. */
static uint32_t GroupRow(const StageTimes* times, uint32_t stage, const char** groups, uint32_t* groupCount) {
    const char* group = times->groups[stage];
    for (uint32_t g = 0; g < *groupCount; ++g)
        if (strcmp(groups[g], group) == 0) return 2 + g;
    if (*groupCount == kMaxGroups) return 2 + kMaxGroups - 1;
    groups[*groupCount] = group;
    return 2 + (*groupCount)++;
}

static void WriteEvent(FILE* file, const char* name, const char* category, double start, double duration,
                       uint32_t row, uint32_t frame) {
    fprintf(file,
            ",\n{\"name\": \"%s\", \"cat\": \"%s\", \"ph\": \"X\", \"ts\": %.3f, \"dur\": %.3f, \"pid\": 1, "
            "\"tid\": %u, \"args\": {\"frame\": %u}}",
            name, category, start, duration, (unsigned)row, (unsigned)frame);
}

int WriteTrace(const char* path, const StageTimes* times) {
    FILE* file = fopen(path, "w");
    if (file == NULL) return 0;
    const char* groups[kMaxGroups];
    uint32_t groupCount = 0;
    uint32_t rows[64];
    const uint32_t stages = times->stageCount < 64 ? times->stageCount : 64;
    for (uint32_t s = 0; s < stages; ++s) rows[s] = GroupRow(times, s, groups, &groupCount);
    fputs("{\"displayTimeUnit\": \"ms\", \"traceEvents\": [\n", file);
    fputs("{\"name\": \"process_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 1, \"args\": {\"name\": \"frame\"}}", file);
    fputs(",\n{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 1, \"args\": {\"name\": \"frames\"}}",
          file);
    for (uint32_t g = 0; g < groupCount; ++g)
        fprintf(file, ",\n{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": %u, \"args\": {\"name\": \"%s\"}}",
                (unsigned)(2 + g), groups[g]);
    for (uint32_t f = 0; f < times->frameCount; ++f) {
        const uint64_t frameStart = StartOf(times, times->stageCount, f);
        WriteEvent(file, "frame", "frame", Microseconds(times, frameStart - times->origin),
                   Microseconds(times, CyclesOf(times, times->stageCount, f)), 1, f);
        for (uint32_t s = 0; s < stages; ++s)
            WriteEvent(file, times->names[s], times->groups[s], Microseconds(times, StartOf(times, s, f) - times->origin),
                       Microseconds(times, CyclesOf(times, s, f)), rows[s], f);
    }
    fputs("\n]}\n", file);
    const int written = !ferror(file);
    return fclose(file) == 0 && written;
}
