// Building a camera's VIEW_VOLUME (perspective, orthographic, through a selection rectangle,
// aimed at a sphere), the projection matrix and a light's texture-space matrix.
//
// With eye E, look-at point A and up U: the view vector D = A - E (its length sets where the
// picture rectangle lies), the right vector R along U x D and the picture-up vector V along
// D x R. The side planes are stored left, right, bottom, top, normals pointing out.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv {

// Perspective: fov is the full horizontal angle, aspect is width / height. Leaves the
// orthographic flag and width as they were.
void BuildViewVolume(VIEW_VOLUME* out, const VECTOR3& eye, const VECTOR3& at, const VECTOR3& up, float fov,
                     float aspect, float farDistance);
// Orthographic: width is the full picture width in world units. Sets the flag to 1.
void BuildOrthoViewVolume(VIEW_VOLUME* out, const VECTOR3& eye, const VECTOR3& at, const VECTOR3& up, float width,
                          float aspect, float farDistance);
// Through the selection rectangle's corners, given left-top, right-top, right-bottom,
// left-bottom as seen from the eye. The far distance is the eye's distance to the
// rectangle's plane (negative when the corners turn the other way). Sets the flag to 0.
void BuildSelectionViewVolume(VIEW_VOLUME* out, const VECTOR3& eye, const VECTOR3& p1, const VECTOR3& p2,
                              const VECTOR3& p3, const VECTOR3& p4);
// A square perspective volume from eye aimed at the sphere's centre that just holds the
// sphere. False, with nothing written, when the eye is inside the sphere or on it.
bool BuildViewVolumeAroundSphere(VIEW_VOLUME* out, const VECTOR3& eye, const BOUNDING_SPHERE& sphere,
                                 float farDistance);

// Left-handed perspective projection (depth 0 at near, 1 at far); fov is the full vertical
// angle, aspect scales x (height / width). False, with out untouched, when far and near lie
// closer than 0.01 or |sin(fov / 2)| < 0.01.
bool BuildProjectionMatrix(MATRIX4* out, float fov, float aspect, float nearDistance, float farDistance);

// Maps the sphere (centre, radius) onto [0, 1] in each coordinate.
MATRIX4* BuildLightTextureMatrix(MATRIX4* out, const VECTOR3& centre, float radius);

}  // namespace tv
