/*
 * The example's own small rasteriser: flat-shaded triangles with a depth buffer into a 32-bit
 * frame buffer, lit by a low sun, a sky ambient and the point lights that ClipLightWithRS
 * gathered for the thing drawn; then the ground and the sky behind whatever is not covered.
 */
#include <stdlib.h>
#include <string.h>

#include "frame.h"

static const uint32_t kSkyTopColour = 0x1F3A6B; /* row 0 of every frame; check_frame.c looks for it */
static const VECTOR3 kSkyHorizon = {0.78f, 0.70f, 0.66f};
static const VECTOR3 kAmbient = {0.13f, 0.15f, 0.24f};
static const VECTOR3 kSunColour = {0.62f, 0.46f, 0.32f};
static const VECTOR3 kSunDirection = {-0.7035f, 0.5025f, -0.5025f}; /* towards a low sun, unit length */
static const float kLightStrength = 2.2f;
static const float kNearDistance = 0.1f;
static const float kFogStart = 25.0f;

static VECTOR3 ColourVector(uint32_t rgb) {
    return V3((float)((rgb >> 16) & 0xFF) / 255.0f, (float)((rgb >> 8) & 0xFF) / 255.0f, (float)(rgb & 0xFF) / 255.0f);
}

static uint32_t Channel(float c) { return c >= 1.0f ? 255u : c <= 0.0f ? 0u : (uint32_t)(c * 255.0f + 0.5f); }

static uint32_t PackColour(VECTOR3 c) { return 0xFF000000u | Channel(c.x) << 16 | Channel(c.y) << 8 | Channel(c.z); }

static VECTOR3 Mix3(VECTOR3 a, VECTOR3 b, float t) { return Add3(a, Scale3(Sub3(b, a), t)); }

static float Clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }

int RasterCreate(Raster* raster, uint32_t width, uint32_t height) {
    memset(raster, 0, sizeof *raster);
    raster->width = width;
    raster->height = height;
    raster->pixels = malloc(sizeof(uint32_t) * width * height);
    raster->depth = malloc(sizeof(float) * width * height);
    return raster->pixels != NULL && raster->depth != NULL;
}

void RasterRelease(Raster* raster) {
    free(raster->pixels);
    free(raster->depth);
    memset(raster, 0, sizeof *raster);
}

/*
 * A left-handed look-at view (x right, y up, z forward, row vectors) and the library's
 * projection; the per-pixel rays of the ground pass come from the same camera.
 */
void RasterSetCamera(Raster* raster, const VECTOR3* eye, const VECTOR3* at, float fovY, float farDistance,
                     MATRIX4* view, MATRIX4* projection) {
    const VECTOR3 forward = Normalize3(Sub3(*at, *eye));
    const VECTOR3 right = Normalize3(Cross3(V3(0.0f, 1.0f, 0.0f), forward));
    const VECTOR3 up = Cross3(forward, right);
    const MATRIX4 lookAt = {{{right.x, up.x, forward.x, 0.0f},
                             {right.y, up.y, forward.y, 0.0f},
                             {right.z, up.z, forward.z, 0.0f},
                             {-Dot3(right, *eye), -Dot3(up, *eye), -Dot3(forward, *eye), 1.0f}}};
    *view = lookAt;
    const float aspect = (float)raster->height / (float)raster->width;
    SetProjectionMatrix(projection, fovY, aspect, kNearDistance, farDistance);
    raster->viewProjection = Multiply4(view, projection);
    raster->eye = *eye;
    raster->farDistance = farDistance;

    const float tanY = 1.0f / projection->m[1][1], tanX = 1.0f / projection->m[0][0];
    raster->rayStepX = Scale3(right, 2.0f * tanX / (float)raster->width);
    raster->rayStepY = Scale3(up, -2.0f * tanY / (float)raster->height);
    raster->rayTopLeft = Add3(forward, Add3(Scale3(right, -tanX), Scale3(up, tanY)));
    raster->rayTopLeft = Add3(raster->rayTopLeft, Scale3(Add3(raster->rayStepX, raster->rayStepY), 0.5f));
    /* The horizon's row: where a level direction lands. Above it the sky darkens upwards. */
    const float pitch = forward.y / sqrtf(forward.x * forward.x + forward.z * forward.z);
    raster->horizonRow = (0.5f + 0.5f * pitch / tanY) * (float)raster->height;
}

/* Only the depth: every pixel is written each frame, by a triangle or by the ground and sky. */
void RasterClear(Raster* raster) {
    const size_t count = (size_t)raster->width * raster->height;
    for (size_t i = 0; i < count; ++i) raster->depth[i] = 1.0f;
}

/* A gathered light as the shading reads it. */
typedef struct PointLight {
    VECTOR3 position, colour;
    float range, rangeSquared;
} PointLight;

static uint32_t GatherLights(const LightSet* set, PointLight* out) {
    uint32_t count = 0;
    for (uint32_t k = 0; set != NULL && k < set->count; ++k) {
        const LIGHT_RECORD* source = &set->lights[set->links[k].byLightIndex];
        const PointLight light = {source->v3Position, ColourVector(set->links[k].dwLightValue), source->flRange,
                                  source->flRange * source->flRange};
        out[count++] = light;
    }
    return count;
}

/* The light falling on a surface point: sky, sun, and each point light fading to nothing at
   its range. */
static VECTOR3 Irradiance(VECTOR3 normal, VECTOR3 point, const PointLight* lights, uint32_t count) {
    VECTOR3 light = kAmbient;
    const float sun = Dot3(normal, kSunDirection);
    if (sun > 0.0f) light = Add3(light, Scale3(kSunColour, sun));
    for (uint32_t k = 0; k < count; ++k) {
        const VECTOR3 toLight = Sub3(lights[k].position, point);
        const float squared = Dot3(toLight, toLight);
        if (squared >= lights[k].rangeSquared) continue;
        const float distance = sqrtf(squared);
        const float facing = distance > 0.0f ? Dot3(normal, toLight) / distance : 1.0f;
        if (facing <= 0.0f) continue;
        const float falloff = 1.0f - distance / lights[k].range;
        light = Add3(light, Scale3(lights[k].colour, kLightStrength * facing * falloff * falloff));
    }
    return light;
}

/* The lit colour, hazed towards the horizon's colour with distance. */
static uint32_t Finish(const Raster* raster, VECTOR3 albedo, VECTOR3 light, float distance) {
    const VECTOR3 lit = V3(albedo.x * light.x, albedo.y * light.y, albedo.z * light.z);
    const float haze = Clamp01((distance - kFogStart) / (raster->farDistance - kFogStart));
    return PackColour(Mix3(lit, kSkyHorizon, haze * haze));
}

typedef struct ScreenVertex {
    float x, y, z;
} ScreenVertex;

static float Edge(const ScreenVertex* a, const ScreenVertex* b, float px, float py) {
    return (b->x - a->x) * (py - a->y) - (b->y - a->y) * (px - a->x);
}

/* The pixel column or row of a coordinate, kept within the picture (clamped as a float: a
   coordinate far outside must not overflow the conversion). */
static int PixelIndex(float coordinate, uint32_t size) {
    return coordinate <= 0.0f ? 0 : coordinate >= (float)(size - 1) ? (int)size - 1 : (int)coordinate;
}

/* Pixel centres inside the triangle (edges included) that are nearer than the depth buffer. */
static void FillTriangle(Raster* raster, ScreenVertex a, ScreenVertex b, ScreenVertex c, uint32_t colour) {
    float area = Edge(&a, &b, c.x, c.y);
    if (area == 0.0f) return;
    if (area < 0.0f) {
        const ScreenVertex t = b;
        b = c;
        c = t;
        area = -area;
    }
    const float minX = fminf(a.x, fminf(b.x, c.x)), maxX = fmaxf(a.x, fmaxf(b.x, c.x));
    const float minY = fminf(a.y, fminf(b.y, c.y)), maxY = fmaxf(a.y, fmaxf(b.y, c.y));
    const int x0 = PixelIndex(minX, raster->width), x1 = PixelIndex(maxX, raster->width);
    const int y0 = PixelIndex(minY, raster->height), y1 = PixelIndex(maxY, raster->height);
    const float inverseArea = 1.0f / area;
    /* The edge values step by a constant per pixel along a row. */
    const float stepA = -(c.y - b.y), stepB = -(a.y - c.y), stepC = -(b.y - a.y);
    for (int y = y0; y <= y1; ++y) {
        const float px = (float)x0 + 0.5f, py = (float)y + 0.5f;
        float wa = Edge(&b, &c, px, py), wb = Edge(&c, &a, px, py), wc = Edge(&a, &b, px, py);
        uint32_t* pixels = raster->pixels + (size_t)y * raster->width;
        float* depth = raster->depth + (size_t)y * raster->width;
        for (int x = x0; x <= x1; ++x, wa += stepA, wb += stepB, wc += stepC) {
            if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
            const float z = (wa * a.z + wb * b.z + wc * c.z) * inverseArea;
            if (z < depth[x] && z >= 0.0f) {
                depth[x] = z;
                pixels[x] = colour;
            }
        }
    }
}

static ScreenVertex ToScreen(const Raster* raster, const VECTOR4* clip) {
    const float inverseW = 1.0f / clip->w;
    const ScreenVertex s = {(clip->x * inverseW * 0.5f + 0.5f) * (float)raster->width,
                            (0.5f - clip->y * inverseW * 0.5f) * (float)raster->height, clip->z * inverseW};
    return s;
}

static VECTOR4 Lerp4(const VECTOR4* a, const VECTOR4* b, float t) {
    const VECTOR4 r = {a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t,
                       a->w + (b->w - a->w) * t};
    return r;
}

/* A triangle in clip space, cut at the near plane (z >= 0 keeps) before it is projected. */
void RasterClipTriangle(Raster* raster, const VECTOR4* a, const VECTOR4* b, const VECTOR4* c, uint32_t colour) {
    const VECTOR4* corners[3] = {a, b, c};
    VECTOR4 kept[4];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const VECTOR4* p = corners[i];
        const VECTOR4* q = corners[(i + 1) % 3];
        if (p->z >= 0.0f) kept[count++] = *p;
        if ((p->z >= 0.0f) != (q->z >= 0.0f)) kept[count++] = Lerp4(p, q, p->z / (p->z - q->z));
    }
    if (count < 3) return;
    const ScreenVertex first = ToScreen(raster, &kept[0]);
    for (int i = 1; i + 1 < count; ++i)
        FillTriangle(raster, first, ToScreen(raster, &kept[i]), ToScreen(raster, &kept[i + 1]), colour);
}

uint32_t RasterShade(const Raster* raster, uint32_t colour, const VECTOR3* normal, const VECTOR3* point,
                     const LightSet* lights) {
    PointLight gathered[kLightCount];
    const uint32_t count = GatherLights(lights, gathered);
    const VECTOR3 toEye = Sub3(*point, raster->eye);
    return Finish(raster, ColourVector(colour), Irradiance(*normal, *point, gathered, count), sqrtf(Dot3(toEye, toEye)));
}

uint32_t RasterBox(Raster* raster, const BOUNDING_MESH* mesh, uint32_t colour, const LightSet* lights) {
    VECTOR3 corners[36];
    VECTOR4 clip[36];
    CreateVertexListWithBox(corners, sizeof(VECTOR3), mesh);
    TransformV3TOV4(clip, corners, &raster->viewProjection, 36);
    uint32_t drawn = 0;
    /* The table lists each side of the box as two triangles in a row: one colour for both,
       taken at the side's middle (the mean of the six corners, the shared diagonal twice). */
    for (int t = 0; t < 36; t += 6) {
        const VECTOR3 normal = Normalize3(Cross3(Sub3(corners[t + 1], corners[t]), Sub3(corners[t + 2], corners[t])));
        if (Dot3(normal, Sub3(raster->eye, corners[t])) <= 0.0f) continue; /* turned away */
        VECTOR3 middle = corners[t];
        for (int k = 1; k < 6; ++k) middle = Add3(middle, corners[t + k]);
        middle = Scale3(middle, 1.0f / 6.0f);
        const uint32_t shaded = RasterShade(raster, colour, &normal, &middle, lights);
        RasterClipTriangle(raster, &clip[t], &clip[t + 1], &clip[t + 2], shaded);
        RasterClipTriangle(raster, &clip[t + 3], &clip[t + 4], &clip[t + 5], shaded);
        drawn += 2;
    }
    return drawn;
}

uint32_t RasterGlowBox(Raster* raster, const BOUNDING_MESH* mesh, uint32_t colour) {
    VECTOR3 corners[36];
    VECTOR4 clip[36];
    CreateVertexListWithBox(corners, sizeof(VECTOR3), mesh);
    TransformV3TOV4(clip, corners, &raster->viewProjection, 36);
    for (int t = 0; t < 36; t += 3) RasterClipTriangle(raster, &clip[t], &clip[t + 1], &clip[t + 2], colour);
    return 12;
}

/* The part of the segment from p to q that lies over the picture, give or take a pixel, so
   that a line is stepped only where it shows. Returns 0 when none of it does. */
static int ClipToPicture(const Raster* raster, ScreenVertex* p, ScreenVertex* q) {
    const float start[2] = {p->x, p->y}, delta[2] = {q->x - p->x, q->y - p->y};
    const float limit[2] = {(float)raster->width + 1.0f, (float)raster->height + 1.0f};
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 2; ++axis) {
        if (delta[axis] == 0.0f) {
            if (start[axis] < -1.0f || start[axis] > limit[axis]) return 0;
            continue;
        }
        const float low = (-1.0f - start[axis]) / delta[axis], high = (limit[axis] - start[axis]) / delta[axis];
        enter = fmaxf(enter, fminf(low, high));
        leave = fminf(leave, fmaxf(low, high));
    }
    if (enter > leave) return 0;
    const ScreenVertex from = *p, to = *q;
    const ScreenVertex clippedFrom = {from.x + (to.x - from.x) * enter, from.y + (to.y - from.y) * enter,
                                      from.z + (to.z - from.z) * enter};
    const ScreenVertex clippedTo = {from.x + (to.x - from.x) * leave, from.y + (to.y - from.y) * leave,
                                    from.z + (to.z - from.z) * leave};
    *p = clippedFrom;
    *q = clippedTo;
    return 1;
}

/* A line of about two pixels, tested against the depth buffer with a little slack so that
   the edges of the box it outlines count as seen. */
static void DrawLine(Raster* raster, VECTOR4 a, VECTOR4 b, uint32_t seen, uint32_t hidden) {
    if (a.z < 0.0f && b.z < 0.0f) return;
    if (a.z < 0.0f) a = Lerp4(&a, &b, a.z / (a.z - b.z));
    if (b.z < 0.0f) b = Lerp4(&b, &a, b.z / (b.z - a.z));
    ScreenVertex p = ToScreen(raster, &a), q = ToScreen(raster, &b);
    if (!ClipToPicture(raster, &p, &q)) return;
    const float length = fmaxf(fabsf(q.x - p.x), fabsf(q.y - p.y));
    const int steps = length < 1.0f ? 1 : (int)length;
    for (int i = 0; i <= steps; ++i) {
        const float t = (float)i / (float)steps;
        const float x = p.x + (q.x - p.x) * t, y = p.y + (q.y - p.y) * t, z = p.z + (q.z - p.z) * t;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int px = (int)x + dx, py = (int)y + dy;
                if (px < 0 || py < 0 || px >= (int)raster->width || py >= (int)raster->height) continue;
                const size_t at = (size_t)py * raster->width + (size_t)px;
                raster->pixels[at] = z <= raster->depth[at] + 0.0005f ? seen : hidden;
            }
    }
}

void RasterBoxEdges(Raster* raster, const BOUNDING_MESH* mesh, uint32_t colour) {
    static const uint8_t kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    VECTOR4 clip[8];
    TransformV3TOV4(clip, mesh->v3Corner, &raster->viewProjection, 8);
    const uint32_t hidden = 0xFF000000u | ((colour >> 1) & 0x7F7F7F);
    for (int e = 0; e < 12; ++e) DrawLine(raster, clip[kEdges[e][0]], clip[kEdges[e][1]], colour, hidden);
}

/* Stone on the plaza round the character, grass beyond, in two-unit tiles. */
static VECTOR3 GroundColour(float x, float z) {
    const int tile = ((int)floorf(x * 0.5f) + (int)floorf(z * 0.5f)) & 1;
    if (x * x + z * z < 49.0f) return tile ? V3(0.58f, 0.55f, 0.50f) : V3(0.52f, 0.49f, 0.45f);
    return tile ? V3(0.30f, 0.42f, 0.22f) : V3(0.27f, 0.38f, 0.21f);
}

/* The lights whose pool on the ground reaches the segment from a to b (points of y = 0): the
   ground pass lights each row with these alone. */
static uint32_t LightsOverSegment(const PointLight* lights, uint32_t count, VECTOR3 a, VECTOR3 b, PointLight* out) {
    uint32_t kept = 0;
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float lengthSquared = dx * dx + dz * dz;
    for (uint32_t k = 0; k < count; ++k) {
        const VECTOR3 p = lights[k].position;
        const float reachSquared = lights[k].rangeSquared - p.y * p.y;
        if (reachSquared <= 0.0f) continue;
        float along = lengthSquared > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / lengthSquared : 0.0f;
        along = Clamp01(along);
        const float ox = a.x + dx * along - p.x, oz = a.z + dz * along - p.z;
        if (ox * ox + oz * oz < reachSquared) out[kept++] = lights[k];
    }
    return kept;
}

/* With the camera level from side to side, every ray of a row falls equally steeply: a row is
   all ground or all sky, and its ground points lie on one line. */
/* The soft dark patch under something standing at (x, z): 1 outside the radius, less within. */
static float ContactShade(VECTOR3 point, const BOUNDING_SPHERE* shadow) {
    const float dx = point.x - shadow->v3Centre.x, dz = point.z - shadow->v3Centre.z;
    const float t = Clamp01((dx * dx + dz * dz) / (shadow->flRadius * shadow->flRadius));
    return 0.35f + 0.65f * t;
}

void RasterGroundAndSky(Raster* raster, const LightSet* lights, const BOUNDING_SPHERE* shadow) {
    PointLight gathered[kLightCount], overRow[kLightCount];
    const uint32_t count = GatherLights(lights, gathered);
    const VECTOR3 top = ColourVector(kSkyTopColour);
    const VECTOR3 up = V3(0.0f, 1.0f, 0.0f);
    for (uint32_t y = 0; y < raster->height; ++y) {
        const float skyT = raster->horizonRow > 0.0f ? Clamp01((float)y / raster->horizonRow) : 1.0f;
        const uint32_t sky = PackColour(Mix3(top, kSkyHorizon, sqrtf(skyT)));
        const VECTOR3 first = Add3(raster->rayTopLeft, Scale3(raster->rayStepY, (float)y));
        uint32_t* pixels = raster->pixels + (size_t)y * raster->width;
        const float* depth = raster->depth + (size_t)y * raster->width;
        if (first.y >= 0.0f) {
            for (uint32_t x = 0; x < raster->width; ++x)
                if (depth[x] == 1.0f) pixels[x] = sky;
            continue;
        }
        const float t = -raster->eye.y / first.y;
        const VECTOR3 step = Scale3(raster->rayStepX, t);
        const VECTOR3 start = Add3(raster->eye, Scale3(first, t));
        const uint32_t lit = LightsOverSegment(gathered, count, start,
                                               Add3(start, Scale3(step, (float)raster->width)), overRow);
        for (uint32_t x = 0; x < raster->width; ++x) {
            if (depth[x] < 1.0f) continue;
            const VECTOR3 ray = Add3(first, Scale3(raster->rayStepX, (float)x));
            const float distance = t * sqrtf(Dot3(ray, ray));
            if (distance >= raster->farDistance) {
                pixels[x] = sky;
                continue;
            }
            const VECTOR3 point = Add3(start, Scale3(step, (float)x));
            const VECTOR3 light = Scale3(Irradiance(up, point, overRow, lit), ContactShade(point, shadow));
            pixels[x] = Finish(raster, GroundColour(point.x, point.z), light, distance);
        }
    }
}
