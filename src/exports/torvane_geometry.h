/*
 * torvane_geometry.h - the geometry records that callers build and read byte for byte.
 * Included by torvane.h; usable from C (C11) and C++.
 *
 * Every record is a plain sequence of 32-bit fields (floats, and one flag), so it has the
 * same size and layout on every target, 32-bit and 64-bit alike.
 *
 * Conventions shared by every geometry function:
 *  - Coordinates, lengths and angles are 32-bit floats; angles are in radians.
 *  - Views use x to the right, y up and z forward (a left-handed frame).
 *  - Cross product u x v = (u.y*v.z - u.z*v.y, u.z*v.x - u.x*v.z, u.x*v.y - u.y*v.x).
 *  - Points are row vectors multiplied on the left of a matrix: (x, y, z, 1) x M, so the
 *    translation is in the fourth row and p x A x B applies A first. "Transforming a
 *    point" divides x', y', z' by w'.
 *  - A plane (a, b, c, d) holds the points with a*x + b*y + c*z + d = 0; a point's signed
 *    value a*x + b*y + c*z + d is positive on the side the normal (a, b, c) points to.
 */
#ifndef TORVANE_GEOMETRY_H
#define TORVANE_GEOMETRY_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h> /* static_assert in C11 */
#endif

/* A point, direction or normal. Arrays are packed unless a function takes a stride. */
typedef struct VECTOR3 {
    float x, y, z;
} VECTOR3;

typedef struct VECTOR4 {
    float x, y, z, w;
} VECTOR4;

/* Row by row: m[r][c] is the element of row r + 1 and column c + 1 (m[3][0..2] is the
   translation). */
typedef struct MATRIX4 {
    float m[4][4];
} MATRIX4;

/* The plane a*x + b*y + c*z + d = 0. */
typedef struct PLANE {
    float a, b, c, d;
} PLANE;

/* Vector part first, scalar part last: the rotation by angle t about the unit axis n is
   (n * sin(t/2), cos(t/2)). */
typedef struct QUATERNION {
    float x, y, z, w;
} QUATERNION;

typedef struct BOUNDING_SPHERE {
    VECTOR3 v3Centre;
    float flRadius;
} BOUNDING_SPHERE;

/* Indices of VIEW_VOLUME.planeSide, in their stored order. */
enum {
    VIEW_VOLUME_LEFT = 0,
    VIEW_VOLUME_RIGHT = 1,
    VIEW_VOLUME_BOTTOM = 2,
    VIEW_VOLUME_TOP = 3
};

/*
 * What a camera sees: four side planes whose unit normals point out of the volume (a point
 * is inside the side walls when its signed value is <= 0 for all four), and a far limit
 * that is a plain distance from the eye. There is no near plane. A perspective volume's
 * side planes pass through the eye; an orthographic volume's are parallel to the view
 * direction.
 */
typedef struct VIEW_VOLUME {
    VECTOR3 v3Eye;
    PLANE planeSide[4];  /* left, right, bottom, top */
    float flFar;         /* how far from the eye the volume reaches */
    uint32_t bOrtho;     /* 1: built by MakeViewVolumeWithOrtho; 0: by MakeViewVolumeWithSelectRange */
    float flOrthoWidth;  /* written by MakeViewVolumeWithOrtho only */
} VIEW_VOLUME;

/*
 * An oriented box with a sphere around it. Corner order, for a box from (min, max):
 *   0 (min x, max y, max z)   1 (min x, min y, max z)   2 (max x, min y, max z)   3 (max x, max y, max z)
 *   4 (min x, max y, min z)   5 (min x, min y, min z)   6 (max x, min y, min z)   7 (max x, max y, min z)
 * Corner k + 4 is corner k moved to the smallest z. A transform keeps each index on the
 * same corner of the object's own box.
 */
typedef struct BOUNDING_MESH {
    VECTOR3 v3Corner[8];
    BOUNDING_SPHERE sphere;
} BOUNDING_MESH;

/* A caller's transform record of 46 floats. The library only resets it (ResetTM); the
   meaning of the fields is the caller's. */
typedef struct TM_RECORD {
    float flField1[3];  /* reset to 0, 0, 0 */
    float flField2[4];  /* reset to 0, 0, 0, 0 */
    float flField3[3];  /* reset to 1, 1, 1 */
    float flField4[4];  /* reset to 0, 0, 0, 0 */
    MATRIX4 matrix1;    /* reset to the identity */
    MATRIX4 matrix2;    /* reset to the identity */
} TM_RECORD;

/* ---- Records of light culling and screen picking ------------------------------------- */

/* The caller's description of one light: 22 32-bit fields, passed as a packed array.
   ClipLightWithRS reads the position, the range and the light value; the other fields are
   the caller's own and never read. */
typedef struct LIGHT_RECORD {
    uint32_t dwCallerFields1[3];  /* fields 1-3, not read */
    VECTOR3 v3Position;           /* fields 4-6 */
    float flRange;                /* field 7: radius of the light's sphere of influence */
    uint32_t dwCallerFields2[12]; /* fields 8-19, not read */
    uint32_t dwLightValue;        /* field 20: copied unchanged into the links */
    uint32_t dwCallerFields3[2];  /* fields 21-22, not read */
} LIGHT_RECORD;

/* One light that reaches an object, written by ClipLightWithRS. 8 bytes (3 of padding). */
typedef struct LIGHT_LINK {
    uint32_t dwLightValue;
    uint8_t byLightIndex;
} LIGHT_LINK;

/* A position on the screen in pixels. */
typedef struct SCREEN_POINT {
    int32_t x, y;
} SCREEN_POINT;

/* A viewport on the screen in pixels; right and bottom belong to the rectangle. */
typedef struct SCREEN_RECT {
    int16_t left, top, right, bottom;
} SCREEN_RECT;

static_assert(sizeof(LIGHT_RECORD) == 88, "LIGHT_RECORD is 22 fields");
static_assert(offsetof(LIGHT_RECORD, v3Position) == 12, "LIGHT_RECORD layout");
static_assert(offsetof(LIGHT_RECORD, flRange) == 24, "LIGHT_RECORD layout");
static_assert(offsetof(LIGHT_RECORD, dwLightValue) == 76, "LIGHT_RECORD layout");
static_assert(sizeof(LIGHT_LINK) == 8, "LIGHT_LINK is 8 bytes");
static_assert(offsetof(LIGHT_LINK, byLightIndex) == 4, "LIGHT_LINK layout");
static_assert(sizeof(SCREEN_POINT) == 8, "SCREEN_POINT is 8 bytes");
static_assert(sizeof(SCREEN_RECT) == 8, "SCREEN_RECT is 8 bytes");
static_assert(offsetof(SCREEN_RECT, bottom) == 6, "SCREEN_RECT layout");

/* ---- End of the records of light culling and screen picking -------------------------- */

/* Only 32-bit fields: the same layout on every target. */
static_assert(sizeof(VECTOR3) == 12, "VECTOR3 is 12 bytes");
static_assert(sizeof(VECTOR4) == 16, "VECTOR4 is 16 bytes");
static_assert(sizeof(MATRIX4) == 64, "MATRIX4 is 64 bytes");
static_assert(sizeof(PLANE) == 16, "PLANE is 16 bytes");
static_assert(sizeof(QUATERNION) == 16, "QUATERNION is 16 bytes");
static_assert(sizeof(BOUNDING_SPHERE) == 16, "BOUNDING_SPHERE is 16 bytes");
static_assert(offsetof(BOUNDING_SPHERE, flRadius) == 12, "BOUNDING_SPHERE layout");
static_assert(sizeof(VIEW_VOLUME) == 88, "VIEW_VOLUME is 88 bytes");
static_assert(offsetof(VIEW_VOLUME, planeSide) == 12, "VIEW_VOLUME layout");
static_assert(offsetof(VIEW_VOLUME, flFar) == 76, "VIEW_VOLUME layout");
static_assert(offsetof(VIEW_VOLUME, bOrtho) == 80, "VIEW_VOLUME layout");
static_assert(offsetof(VIEW_VOLUME, flOrthoWidth) == 84, "VIEW_VOLUME layout");
static_assert(sizeof(BOUNDING_MESH) == 112, "BOUNDING_MESH is 112 bytes");
static_assert(offsetof(BOUNDING_MESH, sphere) == 96, "BOUNDING_MESH layout");
static_assert(sizeof(TM_RECORD) == 184, "TM_RECORD is 46 floats");
static_assert(offsetof(TM_RECORD, flField3) == 28, "TM_RECORD layout");
static_assert(offsetof(TM_RECORD, matrix1) == 56, "TM_RECORD layout");
static_assert(offsetof(TM_RECORD, matrix2) == 120, "TM_RECORD layout");

#endif /* TORVANE_GEOMETRY_H */
