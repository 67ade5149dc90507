#include "geometry/view_volume.h"

#include <cmath>

#include "geometry/math_ops.h"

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

}  // namespace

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

void BuildOrthoViewVolume(VIEW_VOLUME* out, const VECTOR3& eye, const VECTOR3& at, const VECTOR3& up, float width,
                          float aspect, float farDistance) {
  const VECTOR3 e = eye;
  const PictureAxes axes = Axes(Sub(at, e), up, width * 0.5f, aspect);
  const VECTOR3 left = Normalized(Negate(axes.right)), right = Normalized(axes.right);
  const VECTOR3 bottom = Normalized(Negate(axes.up)), top = Normalized(axes.up);
  out->planeSide[VIEW_VOLUME_LEFT] = PlaneThrough(left, Sub(e, axes.right));
  out->planeSide[VIEW_VOLUME_RIGHT] = PlaneThrough(right, Add(e, axes.right));
  out->planeSide[VIEW_VOLUME_BOTTOM] = PlaneThrough(bottom, Sub(e, axes.up));
  out->planeSide[VIEW_VOLUME_TOP] = PlaneThrough(top, Add(e, axes.up));
  out->v3Eye = e;
  out->flFar = farDistance;
  out->bOrtho = 1;
  out->flOrthoWidth = width;
}

void BuildSelectionViewVolume(VIEW_VOLUME* out, const VECTOR3& eye, const VECTOR3& p1, const VECTOR3& p2,
                              const VECTOR3& p3, const VECTOR3& p4) {
  const VECTOR3 e = eye, c1 = p1, c2 = p2, c3 = p3, c4 = p4;
  PLANE rectangle;
  PlaneFromPoints(&rectangle, &c1, &c2, &c3);
  out->bOrtho = 0;
  out->v3Eye = e;
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_LEFT], &e, &c4, &c1);
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_RIGHT], &e, &c2, &c3);
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_BOTTOM], &e, &c3, &c4);
  PlaneFromPoints(&out->planeSide[VIEW_VOLUME_TOP], &e, &c1, &c2);
  out->flFar = PlaneValue(rectangle, e);
}

bool BuildViewVolumeAroundSphere(VIEW_VOLUME* out, const VECTOR3& eye, const BOUNDING_SPHERE& sphere,
                                 float farDistance) {
  const VECTOR3 centre = sphere.v3Centre;
  const VECTOR3 d = Sub(centre, eye);
  const float distance = Length(d);
  if (distance <= sphere.flRadius) return false;
  const float inverse = 1.0f / distance;
  const VECTOR3 n = Scale(d, inverse);
  const VECTOR3 reference = n.y > 0.9f || n.y < -0.9f ? VECTOR3{1.0f, 0.0f, 0.0f} : VECTOR3{0.0f, 1.0f, 0.0f};
  const VECTOR3 up = Cross(n, Cross(reference, n));
  const float fov = static_cast<float>(std::asin(static_cast<double>(sphere.flRadius * inverse)));
  BuildViewVolume(out, eye, centre, up, fov, 1.0f, farDistance);
  return true;
}

bool BuildProjectionMatrix(MATRIX4* out, float fov, float aspect, float nearDistance, float farDistance) {
  const double half = fov * 0.5f;
  const double sinHalf = std::sin(half);
  if (std::fabs(farDistance - nearDistance) < 0.01f || std::fabs(sinHalf) < static_cast<double>(0.01f)) return false;
  const double c = std::cos(half) / sinHalf;
  const double q = static_cast<double>(farDistance) / (static_cast<double>(farDistance) - nearDistance);
  *out = MATRIX4{};
  out->m[0][0] = static_cast<float>(aspect * c);
  out->m[1][1] = static_cast<float>(c);
  out->m[2][2] = static_cast<float>(q);
  out->m[2][3] = 1.0f;
  out->m[3][2] = static_cast<float>(-q * nearDistance);
  return true;
}

MATRIX4* BuildLightTextureMatrix(MATRIX4* out, const VECTOR3& centre, float radius) {
  const float s = 1.0f / (radius + radius);
  const VECTOR3 c = centre;
  *out = MATRIX4{};
  out->m[0][0] = out->m[1][1] = out->m[2][2] = s;
  out->m[3][0] = 0.5f - s * c.x;
  out->m[3][1] = 0.5f - s * c.y;
  out->m[3][2] = 0.5f - s * c.z;
  out->m[3][3] = 1.0f;
  return out;
}

}  // namespace tv

extern "C" {

TORVANE_API void TORVANE_CALL MakeViewVolume(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye, const VECTOR3* pv3At,
                                             const VECTOR3* pv3Up, float flFov, float flAspect, float flFar) {
  tv::BuildViewVolume(pVolume, *pv3Eye, *pv3At, *pv3Up, flFov, flAspect, flFar);
}

TORVANE_API void TORVANE_CALL MakeViewVolumeWithOrtho(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye, const VECTOR3* pv3At,
                                                      const VECTOR3* pv3Up, float flWidth, float flAspect,
                                                      float flFar) {
  tv::BuildOrthoViewVolume(pVolume, *pv3Eye, *pv3At, *pv3Up, flWidth, flAspect, flFar);
}

TORVANE_API void TORVANE_CALL MakeViewVolumeWithSelectRange(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye,
                                                            const VECTOR3* pv3P1, const VECTOR3* pv3P2,
                                                            const VECTOR3* pv3P3, const VECTOR3* pv3P4) {
  tv::BuildSelectionViewVolume(pVolume, *pv3Eye, *pv3P1, *pv3P2, *pv3P3, *pv3P4);
}

TORVANE_API uint32_t TORVANE_CALL MakeViewVolumeIncludingSphere(VIEW_VOLUME* pVolume, const VECTOR3* pv3Eye,
                                                                const BOUNDING_SPHERE* pSphere, float flFar) {
  return tv::BuildViewVolumeAroundSphere(pVolume, *pv3Eye, *pSphere, flFar) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL SetProjectionMatrix(MATRIX4* pMatrix, float flFov, float flAspect, float flNear,
                                                      float flFar) {
  return tv::BuildProjectionMatrix(pMatrix, flFov, flAspect, flNear, flFar) ? 1 : 0;
}

TORVANE_API MATRIX4* TORVANE_CALL SetLightTexMatrix(MATRIX4* pMatrix, const VECTOR3* pv3Centre, float flRadius) {
  return tv::BuildLightTextureMatrix(pMatrix, *pv3Centre, flRadius);
}

}  // extern "C"
