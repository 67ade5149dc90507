// A camera's VIEW_VOLUME (perspective, orthographic, through a selection rectangle, aimed at a
// sphere), the projection matrix and a light's texture-space matrix (torvane.h, "View
// volumes and projection matrices").
//
// With eye E, look-at point A and up U: the view vector D = A - E (its length sets where the
// picture rectangle lies), the right vector R along U x D and the picture-up vector V along
// D x R. The side planes are stored left, right, bottom, top, normals pointing out.
#include <cmath>

#include "geometry/math_ops.h"
#include "torvane.h"

namespace tv {

namespace {

VECTOR3 Normalized(const VECTOR3& v) {
  VECTOR3 n;
  NormalizeVector3(&n, &v);
  return n;
}

// The half-width R and half-height V of a picture for view vector D and up U.
struct PictureAxes {
  VECTOR3 right, up;
};

PictureAxes Axes(const VECTOR3& d, const VECTOR3& up, float halfWidth, float aspect) {
  const VECTOR3 right = Scale(Normalized(Cross(up, d)), halfWidth);
  const VECTOR3 pictureUp = Scale(Normalized(Cross(d, right)), Length(right) * (1.0f / aspect));
  return {right, pictureUp};
}

// The plane with unit normal n through the point p.
PLANE PlaneThrough(const VECTOR3& n, const VECTOR3& p) { return {n.x, n.y, n.z, -Dot(n, p)}; }

// The body of MakeViewVolume, which MakeViewVolumeIncludingSphere builds its volume with.
void BuildViewVolume(VIEW_VOLUME* out, const VECTOR3& eye, const VECTOR3& at, const VECTOR3& up, float fov,
                     float aspect, float farDistance) {
  const VECTOR3 d = Sub(at, eye);
  const float halfWidth = static_cast<float>(Length(d) * std::tan(static_cast<double>(fov * 0.5f)));
  const PictureAxes axes = Axes(d, up, halfWidth, aspect);
  const VECTOR3 leftBottom = Sub(Sub(at, axes.right), axes.up);
  const VECTOR3 leftTop = Add(Sub(at, axes.right), axes.up);
  const VECTOR3 rightTop = Add(Add(at, axes.right), axes.up);
  const VECTOR3 rightBottom = Sub(Add(at, axes.right), axes.up);

  const VECTOR3 e = eye;  // eye may lie inside *out
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_LEFT], &e, &leftBottom, &leftTop);
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_RIGHT], &e, &rightTop, &rightBottom);
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_BOTTOM], &e, &rightBottom, &leftBottom);
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_TOP], &e, &leftTop, &rightTop);
  out->v3Eye = e;
  out->flFar = farDistance;
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API void TORVANE_CALL MakeViewVolume(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye, const VECTOR3* pv3At,
                                             const VECTOR3* pv3Up, float flFov, float flAspect, float flFar) {
  BuildViewVolume(pVolume, *pv3Eye, *pv3At, *pv3Up, flFov, flAspect, flFar);
}

TORVANE_API void TORVANE_CALL MakeViewVolumeWithOrtho(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye, const VECTOR3* pv3At,
                                                      const VECTOR3* pv3Up, float flWidth, float flAspect,
                                                      float flFar) {
  const VECTOR3 e = *pv3Eye;
  const PictureAxes axes = Axes(Sub(*pv3At, e), *pv3Up, flWidth * 0.5f, flAspect);
  const VECTOR3 left = Normalized(Negate(axes.right)), right = Normalized(axes.right);
  const VECTOR3 bottom = Normalized(Negate(axes.up)), top = Normalized(axes.up);
  pVolume->planeSide[VIEW_VOLUME_LEFT] = PlaneThrough(left, Sub(e, axes.right));
  pVolume->planeSide[VIEW_VOLUME_RIGHT] = PlaneThrough(right, Add(e, axes.right));
  pVolume->planeSide[VIEW_VOLUME_BOTTOM] = PlaneThrough(bottom, Sub(e, axes.up));
  pVolume->planeSide[VIEW_VOLUME_TOP] = PlaneThrough(top, Add(e, axes.up));
  pVolume->v3Eye = e;
  pVolume->flFar = flFar;
  pVolume->bOrtho = 1;
  pVolume->flOrthoWidth = flWidth;
}

TORVANE_API void TORVANE_CALL MakeViewVolumeWithSelectRange(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye,
                                                            const VECTOR3* pv3P1, const VECTOR3* pv3P2,
                                                            const VECTOR3* pv3P3, const VECTOR3* pv3P4) {
  const VECTOR3 e = *pv3Eye, c1 = *pv3P1, c2 = *pv3P2, c3 = *pv3P3, c4 = *pv3P4;  // any may lie inside *pVolume
  PLANE rectangle;
  PlaneFromPoints(&rectangle, &c1, &c2, &c3);
  pVolume->bOrtho = 0;
  pVolume->v3Eye = e;
  PlaneFromPoints(&pVolume->planeSide[VIEW_VOLUME_LEFT], &e, &c4, &c1);
  PlaneFromPoints(&pVolume->planeSide[VIEW_VOLUME_RIGHT], &e, &c2, &c3);
  PlaneFromPoints(&pVolume->planeSide[VIEW_VOLUME_BOTTOM], &e, &c3, &c4);
  PlaneFromPoints(&pVolume->planeSide[VIEW_VOLUME_TOP], &e, &c1, &c2);
  pVolume->flFar = PlaneValue(rectangle, e);
}

TORVANE_API uint32_t TORVANE_CALL MakeViewVolumeIncludingSphere(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye,
                                                                const BOUNDING_SPHERE* pSphere, float flFar) {
  const VECTOR3 centre = pSphere->v3Centre;
  const VECTOR3 d = Sub(centre, *pv3Eye);
  const float distance = Length(d);
  if (distance <= pSphere->flRadius) return 0;
  const float inverse = 1.0f / distance;
  const VECTOR3 n = Scale(d, inverse);
  const VECTOR3 reference = n.y > 0.9f || n.y < -0.9f ? VECTOR3{1.0f, 0.0f, 0.0f} : VECTOR3{0.0f, 1.0f, 0.0f};
  const VECTOR3 up = Cross(n, Cross(reference, n));
  const float fov = static_cast<float>(std::asin(static_cast<double>(pSphere->flRadius * inverse)));
  BuildViewVolume(pVolume, *pv3Eye, centre, up, fov, 1.0f, flFar);
  return 1;
}

TORVANE_API uint32_t TORVANE_CALL SetProjectionMatrix(MATRIX4* pMatrix, float flFov, float flAspect, float flNear,
                                                      float flFar) {
  const double half = flFov * 0.5f;
  const double sinHalf = std::sin(half);
  if (std::fabs(flFar - flNear) < 0.01f || std::fabs(sinHalf) < static_cast<double>(0.01f)) return 0;
  const double c = std::cos(half) / sinHalf;
  const double q = static_cast<double>(flFar) / (static_cast<double>(flFar) - flNear);
  *pMatrix = MATRIX4{};
  pMatrix->m[0][0] = static_cast<float>(flAspect * c);
  pMatrix->m[1][1] = static_cast<float>(c);
  pMatrix->m[2][2] = static_cast<float>(q);
  pMatrix->m[2][3] = 1.0f;
  pMatrix->m[3][2] = static_cast<float>(-q * flNear);
  return 1;
}

TORVANE_API MATRIX4* TORVANE_CALL SetLightTexMatrix(MATRIX4* pMatrix, const VECTOR3* pv3Centre, float flRadius) {
  const float s = 1.0f / (flRadius + flRadius);
  const VECTOR3 c = *pv3Centre;  // the centre may lie inside *pMatrix
  *pMatrix = MATRIX4{};
  pMatrix->m[0][0] = pMatrix->m[1][1] = pMatrix->m[2][2] = s;
  pMatrix->m[3][0] = 0.5f - s * c.x;
  pMatrix->m[3][1] = 0.5f - s * c.y;
  pMatrix->m[3][2] = 0.5f - s * c.z;
  pMatrix->m[3][3] = 1.0f;
  return pMatrix;
}

}  // extern "C"
