/* The geometry records seen from C: the same sizes and offsets as from C++. */
#include "torvane.h"

/* These two sizes are also checked at compile time, so a C build with a different layout fails to
   build before any runtime comparison. */
static_assert(sizeof(VIEW_VOLUME) == 88, "VIEW_VOLUME seen from C");
static_assert(sizeof(BOUNDING_MESH) == 112, "BOUNDING_MESH seen from C");

/* Fills twelve slots in the order the C++ test lists its expected values, so out must hold at
   least twelve unsigned values. */
void torvane_geometry_layout_from_c(unsigned* out) {
    out[0] = (unsigned)sizeof(VECTOR3);
    out[1] = (unsigned)sizeof(VECTOR4);
    out[2] = (unsigned)sizeof(MATRIX4);
    out[3] = (unsigned)sizeof(PLANE);
    out[4] = (unsigned)sizeof(QUATERNION);
    out[5] = (unsigned)sizeof(BOUNDING_SPHERE);
    out[6] = (unsigned)sizeof(VIEW_VOLUME);
    out[7] = (unsigned)offsetof(VIEW_VOLUME, flFar);
    out[8] = (unsigned)sizeof(BOUNDING_MESH);
    out[9] = (unsigned)offsetof(BOUNDING_MESH, sphere);
    out[10] = (unsigned)sizeof(TM_RECORD);
    out[11] = (unsigned)offsetof(TM_RECORD, matrix2);
}
